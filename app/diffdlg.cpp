/*
 * Lists the differences of a comparison in a table whose model holds the comparison behind a
 * shared pointer and makes each cell only when shown, with an optional last column supplied from
 * outside. SetComparison writes the summary (the count, the other file's name, how many rows are
 * kept, what the comparison read) and selects the first row. Choosing a row sends its line in the
 * shown file to onChoose, or, when it has none, the whole run to onNoLine, or beeps without one.
 */
#include "diffdlg.h"
#include "hex_text.h"

#include "listdlg.h"

#include "framework/gui/resstrings.h"
#include "base/strings.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTableView>

namespace {

// colCount is both the number of fixed columns and the index of the extra column when there is
// one.
enum Column { colFirst, colLast, colBytes, colKind, colLine, colOtherLine, colCount };

} // namespace

QString DescribeComparisonReading(const CFileComparison& comparison)
{
    QStringList parts;
    // Each note is added only when it applies, and they are joined by two spaces; with neither the
    // text is empty.
    if (comparison.bBinary)
        parts << AfxLoadMessage(MessageId::compareBinaryBaseNote).arg(Hex8(comparison.nBase));
    if (comparison.bFill)
        parts << AfxLoadMessage(MessageId::compareFillNote)
                     .arg(QStringLiteral("%1").arg(comparison.nFill, 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QStringLiteral("  "));
}

// The runs as rows; texts are made only for the rows shown.
class CDiffListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetComparison(std::shared_ptr<const CFileComparison> comparison)
    {
        beginResetModel();
        m_pComparison = std::move(comparison);
        endResetModel();
    }
    const CImageDifference* At(int row) const
    {
        if (!m_pComparison || row < 0 || static_cast<std::size_t>(row) >= m_pComparison->differences.size())
            return nullptr;
        return &m_pComparison->differences[static_cast<std::size_t>(row)];
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // Rows only at the top level: a valid parent has none, as has a null comparison.
        return parent.isValid() || !m_pComparison ? 0 : static_cast<int>(m_pComparison->differences.size());
    }
    // A column after the others from outside (the symbols), or none.
    void SetExtraColumn(CExtraColumn column)
    {
        beginResetModel();
        m_extra = std::move(column);
        // A reset, since the column count changes with it.
        endResetModel();
    }

    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : colCount + (m_extra ? 1 : 0); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const CImageDifference* d = At(index.row());
        if (!d)
            return QVariant();
        // The extra column answers every role itself, before the alignment below.
        if (index.column() == colCount && m_extra)
            return m_extra.data(d->nFirst, d->nLast, role);
        // Every fixed column but the kind is right-aligned.
        if (role == Qt::TextAlignmentRole && index.column() != colKind)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return QVariant();
        auto lineText = [](LineIndex line) { return line < 0 ? QVariant(QString()) : QVariant(qlonglong(line + 1)); };
        // A faulty record whose count or address cannot be read has no range.
        switch (index.column()) {
        case colFirst:
            return d->bHasRange ? QVariant(Hex8(d->nFirst)) : QVariant(QString());
        case colLast:
            return d->bHasRange ? QVariant(Hex8(d->nLast)) : QVariant(QString());
        case colBytes:
            return d->bHasRange ? QVariant(qulonglong(d->GetSize())) : QVariant(QString());
        case colKind:
            // Both faulty kinds share one text with the fault described; any kind not named reads
            // as differing.
            switch (d->GetKind()) {
            case CImageDifference::onlyA:
                return AfxLoadMessage(MessageId::diffOnlyThis);
            case CImageDifference::onlyB:
                return AfxLoadMessage(MessageId::diffOnlyOther);
            case CImageDifference::faultyA:
            case CImageDifference::faultyB:
                return AfxLoadMessage(MessageId::diffListFault)
                    .arg(QString::fromStdString(Utf8FromSjis(DescribeFault(d->fault))));
            default:
                return AfxLoadMessage(MessageId::diffDiffers);
            }
        case colLine:
            return lineText(d->nLineA);
        case colOtherLine:
            return lineText(d->nLineB);
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        if (section == colCount && m_extra)
            return m_extra.head;
        switch (section) {
        case colFirst:
            return AfxLoadMessage(MessageId::mapFirstAddress);
        case colLast:
            return AfxLoadMessage(MessageId::mapLastAddress);
        case colBytes:
            return AfxLoadMessage(MessageId::mapByteCount);
        case colKind:
            return AfxLoadMessage(MessageId::diffListKind);
        case colLine:
            return AfxLoadMessage(MessageId::diffListThisLine);
        // default is the other file's line column.
        default:
            return AfxLoadMessage(MessageId::diffListOtherLine);
        }
    }

private:
    std::shared_ptr<const CFileComparison> m_pComparison;
    // Tested as a bool for whether there is an extra column; head gives its title, data its cells.
    CExtraColumn m_extra;
};

CDiffListDialog::CDiffListDialog(QWidget* parent, std::function<void(int)> onChoose,
                                 std::function<void(const CImageDifference&)> onNoLine)
    : QDialog(parent), m_onChoose(std::move(onChoose)), m_onNoLine(std::move(onNoLine))
{
    setWindowTitle(AfxLoadMessage(MessageId::diffListTitle));
    m_pSummary = new QLabel(this);
    m_pModel = new CDiffListModel(this);
    m_pTable = new QTableView(this);
    m_pTable->setModel(m_pModel);
    SetUpRowTable(m_pTable);
    // Double-click and Enter both activate a row.
    connect(m_pTable, &QTableView::activated, this, &CDiffListDialog::Choose);

    LayOutListDialog(this, m_pSummary, m_pTable);
    resize(640, 360);
}

CDiffListDialog::~CDiffListDialog() = default;

void CDiffListDialog::SetComparison(std::shared_ptr<const CFileComparison> comparison)
{
    QString summary;
    if (comparison) {
        // A comparison with the previous content names that, not a path; a path is turned to a
        // QString by QFile::decodeName.
        const QString other = comparison->bPrevious
                                  ? AfxLoadMessage(MessageId::previousContentName)
                                  : QFile::decodeName(QByteArray::fromStdString(comparison->strOtherPath));
        summary = AfxLoadMessage(MessageId::diffListSummary).arg(comparison->result.nDifferences).arg(other);
        // Fewer runs kept than counted adds the head note: 300 found, 100 kept shows 100.
        if (static_cast<long long>(comparison->differences.size()) < comparison->result.nDifferences)
            summary += AfxLoadMessage(MessageId::diffListHead).arg(comparison->differences.size());
        const QString reading = DescribeComparisonReading(*comparison);
        if (!reading.isEmpty())
            summary += QStringLiteral("\n") + reading;
    }
    m_pSummary->setText(summary);
    m_pModel->SetComparison(std::move(comparison));
    // Counted after the reset, so an empty comparison selects nothing.
    if (m_pModel->rowCount(QModelIndex()) > 0)
        m_pTable->setCurrentIndex(m_pModel->index(0, 0));
}

QString CDiffListDialog::GetSummary() const
{
    return m_pSummary->text();
}

void CDiffListDialog::Choose(const QModelIndex& index)
{
    const CImageDifference* d = m_pModel->At(index.row());
    if (!d)
        return;
    // A run only the other file holds, or its faulty record, names no line
    // here: the line holding its address is looked for.
    if (d->nLineA < 0) {
        if (m_onNoLine)
            m_onNoLine(*d);
        else
            QApplication::beep();
        return;
    }
    if (m_onChoose)
        m_onChoose(static_cast<int>(d->nLineA));
}

void CDiffListDialog::SetExtraColumn(CExtraColumn column)
{
    m_pModel->SetExtraColumn(std::move(column));
}
