// The dialogs of the record check: the list of faults, which scrolls both
// panes to a fault's line when one is chosen, and the progress of a long
// pass over the file with its Cancel button.
#pragma once

#include "records/record_check.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QTableView;
class CFaultListModel;

class CFaultListDialog : public QDialog {
    Q_OBJECT

public:
    // onChoose gets the line (from 0) of the fault chosen.
    CFaultListDialog(QWidget* parent, std::function<void(int)> onChoose);
    ~CFaultListDialog() override;

    // Shows the faults of a check: those kept, and how many there were.
    void SetResult(std::shared_ptr<const CRecordCheckResult> result);
    QTableView* GetTable() const { return m_pTable; }
    QString GetSummary() const;

private:
    void Choose(const QModelIndex& index);

    std::function<void(int)> m_onChoose;
    QLabel* m_pSummary;
    QTableView* m_pTable;
    CFaultListModel* m_pModel;
};

