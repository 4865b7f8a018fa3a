// Parts the window's small dialogs share.
#pragma once

#include "base/messages.h"
#include "framework/gui/resstrings.h"

#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

// The line that says why an entry cannot be taken, in the warning colour;
// hidden until there is something to say.
inline QLabel* MakeProblemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette warning = label->palette();
    warning.setColor(QPalette::WindowText, QColor(192, 0, 0));
    label->setPalette(warning);
    label->hide();
    return label;
}

// OK, the default button, and Cancel, which accept and reject dialog; the
// OK button into *ppOk when asked.
inline QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ppOk = nullptr)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(AfxLoadMessage(MessageId::buttonOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(AfxLoadMessage(MessageId::buttonCancel), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (ppOk)
        *ppOk = ok;
    return buttons;
}
