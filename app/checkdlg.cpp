/*
 * Shows the faults of a record check in a table whose model holds the result behind a shared
 * pointer and makes each cell only when the view asks for it. SetResult writes the summary, resets
 * the model and selects the first row; activating a row looks its fault up again by row and hands
 * its line to the owner's callback.
 */
#include "checkdlg.h"

#include "listdlg.h"

#include "framework/gui/resstrings.h"
#include "base/strings.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QTableView>

#include <algorithm>

// The faults as rows: line number and description. Descriptions are made
// only for the rows shown, so a list of a million faults opens at once.
class CFaultListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetResult(std::shared_ptr<const CRecordCheckResult> result)
    {
        beginResetModel();
        m_pResult = std::move(result);
        endResetModel();
    }
    // Null for no result or a row outside the faults; data and Choose both go through here, so a
    // stale index does nothing.
    const CRecordFault* FaultAt(int row) const
    {
        if (!m_pResult || row < 0 || static_cast<std::size_t>(row) >= m_pResult->faults.size())
            return nullptr;
        return &m_pResult->faults[static_cast<std::size_t>(row)];
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !m_pResult ? 0 : static_cast<int>(m_pResult->faults.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const CRecordFault* fault = FaultAt(index.row());
        if (!fault)
            return QVariant();
        // Lines are kept from 0 and shown from 1: a fault at nLine 4 reads 5. The description is
        // built anew at each call, and passes through Utf8FromSjis before it becomes a QString.
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QVariant(fault->nLine + 1)
                                       : QVariant(QString::fromStdString(Utf8FromSjis(DescribeFault(*fault))));
        if (role == Qt::TextAlignmentRole && index.column() == 0)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return section == 0 ? AfxLoadMessage(MessageId::faultListLine) : AfxLoadMessage(MessageId::faultListText);
    }

private:
    std::shared_ptr<const CRecordCheckResult> m_pResult;
};

CFaultListDialog::CFaultListDialog(QWidget* parent, std::function<void(int)> onChoose)
    : QDialog(parent), m_onChoose(std::move(onChoose))
{
    setWindowTitle(AfxLoadMessage(MessageId::faultListTitle));
    m_pSummary = new QLabel(this);
    m_pModel = new CFaultListModel(this);
    m_pTable = new QTableView(this);
    m_pTable->setModel(m_pModel);
    SetUpRowTable(m_pTable);
    m_pTable->setColumnWidth(0, 90);
    // Double-click and Enter both activate a row.
    connect(m_pTable, &QTableView::activated, this, &CFaultListDialog::Choose);

    LayOutListDialog(this, m_pSummary, m_pTable);
    resize(560, 360);
}

CFaultListDialog::~CFaultListDialog() = default;

void CFaultListDialog::SetResult(std::shared_ptr<const CRecordCheckResult> result)
{
    QString summary;
    if (result) {
        // nFaults counts every fault, faults holds those kept: with 5000 found and 1000 kept the
        // summary adds the head note with 1000.
        summary = AfxLoadMessage(MessageId::faultyLinesSummary).arg(result->nFaults);
        if (static_cast<long long>(result->faults.size()) < result->nFaults)
            summary += AfxLoadMessage(MessageId::faultListHead).arg(result->faults.size());
    }
    m_pSummary->setText(summary);
    m_pModel->SetResult(std::move(result));
    // Rows are counted after the reset, so an empty or null result selects nothing.
    if (m_pModel->rowCount(QModelIndex()) > 0)
        m_pTable->setCurrentIndex(m_pModel->index(0, 0));
}

QString CFaultListDialog::GetSummary() const
{
    return m_pSummary->text();
}

void CFaultListDialog::Choose(const QModelIndex& index)
{
    // An unknown row or a missing callback leaves the activation unanswered.
    if (const CRecordFault* fault = m_pModel->FaultAt(index.row()))
        if (m_onChoose)
            m_onChoose(fault->nLine);
}

