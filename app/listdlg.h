// The frame the record tools' lists share: a summary line over a read-only
// table of whole rows, and a close button.
#pragma once

#include "base/messages.h"
#include "framework/gui/resstrings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Sets table up to show whole rows, one chosen at a time, none edited.
inline void SetUpRowTable(QTableView* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(true);
}

// Lays dialog out as summary, table and a close button that is not the
// default, so that Enter in the table chooses a row instead of closing.
inline void LayOutListDialog(QDialog* dialog, QLabel* summary, QTableView* table)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* close = buttons->addButton(AfxLoadMessage(MessageId::buttonClose), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(summary);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
}
