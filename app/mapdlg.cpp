/*
 * Shows the address map of a checked download file. The model hands the ranges of a CAddressSet to
 * a table row by row, making text only for rows asked for. The picture draws all ranges as a
 * strip, mapping each pixel column to the range indexes on it and caching that mapping for the
 * current width. The dialog ties them together: a click in the strip or list chooses a range and
 * reports its first line through m_onChoose, the list's current row highlights the strip, and the
 * selected rows' span feeds an optional checksum dialog. Both views borrow the set from the result
 * that SetMap keeps alive.
 */
#include "mapdlg.h"
#include "hex_text.h"

#include "framework/gui/resstrings.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Pixels kept clear at each side of the strip.
constexpr int kMargin = 8;
// Distance of the bar from the widget's top; the address labels go below the bar.
constexpr int kBarTop = 6;
constexpr int kBarHeight = 26;

} // namespace

// The ranges as rows, made from the set only for the rows the list shows.
class CAddressMapModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model borrows the set, owned by the result the dialog holds; the reset makes the views
    // drop every row of the old set.
    void SetSet(const CAddressSet* set)
    {
        beginResetModel();
        m_pSet = set;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.isValid() || !m_pSet)
            return 0;
        // Rows are int, so a set of more than INT_MAX ranges shows only the first INT_MAX.
        return static_cast<int>(std::min<std::size_t>(m_pSet->GetCount(), INT_MAX));
    }
    // A sixth column from outside (the sections), or none.
    void SetExtraColumn(CExtraColumn column)
    {
        beginResetModel();
        m_extra = std::move(column);
        endResetModel();
    }

    // Five fixed columns (first and last address, byte count, lines, CRC), and a sixth only while
    // an extra column is set.
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_extra ? 6 : 5; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is bounded first, so no role reaches GetRange for a row past the set.
        if (!m_pSet || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_pSet->GetCount())
            return QVariant();
        if (index.column() == 5 && m_extra) {
            const CAddressRange r = m_pSet->GetRange(static_cast<std::size_t>(index.row()));
            // The extra column answers every role itself, alignment included, from the range's
            // first and last address.
            return m_extra.data(r.nFirst, r.nLast, role);
        }
        if (role == Qt::TextAlignmentRole)
            return index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole)
            return QVariant();
        const CAddressRange r = m_pSet->GetRange(static_cast<std::size_t>(index.row()));
        switch (index.column()) {
        case 0:
            return Hex8(r.nFirst);
        case 1:
            return Hex8(r.nLast);
        case 2:
            // The count includes both ends: 0x1000 to 0x1FFF gives 4096.
            return QString::number(static_cast<qulonglong>(r.nLast - r.nFirst + 1));
        case 3:
            // Lines are counted from 0 in the range and shown from 1: 0 and 9 show as "1-10".
            return QStringLiteral("%1-%2").arg(r.nFirstLine + 1).arg(r.nLastLine + 1);
        default:
            // Column 4, the range's CRC.
            return Hex8(r.nCrc);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        if (section == 5 && m_extra)
            return m_extra.head;
        static const MessageId kHeaders[] = {MessageId::mapFirstAddress, MessageId::mapLastAddress,
                                             MessageId::mapByteCount, MessageId::mapLines, MessageId::mapCrc};
        // Sections past the fifth without an extra column get no header.
        return section >= 0 && section < 5 ? AfxLoadMessage(kHeaders[section]) : QVariant();
    }

private:
    const CAddressSet* m_pSet = nullptr;
    CExtraColumn m_extra;
};

CAddressMapPicture::CAddressMapPicture(QWidget* parent) : QWidget(parent)
{
    // Room for the bar and a row of labels below it: 6 + 26 + 36 = 68 pixels.
    setMinimumHeight(kBarTop + kBarHeight + 36);
    setCursor(Qt::PointingHandCursor);
}

QSize CAddressMapPicture::sizeHint() const
{
    return QSize(560, kBarTop + kBarHeight + 40);
}

// A new set drops the selection, and the width -1 makes the next Columns call build the mapping
// again.
void CAddressMapPicture::SetRanges(const CAddressSet* set)
{
    m_pSet = set;
    m_nSelected = -1;
    m_nColumnsWidth = -1;
    update();
}

void CAddressMapPicture::SetSelected(long long index)
{
    m_nSelected = index;
    update();
}

// Each CColumn holds the lowest and highest range index drawn on that pixel, with first below 0
// for an empty pixel. The mapping is rebuilt only when the width differs from the one it was built
// for, or after SetRanges.
const std::vector<CAddressMapPicture::CColumn>& CAddressMapPicture::Columns() const
{
    const int w = std::max(0, width());
    if (m_nColumnsWidth == w)
        return m_columns;
    m_nColumnsWidth = w;
    m_columns.assign(static_cast<std::size_t>(w), CColumn());
    const long long n = m_pSet ? static_cast<long long>(m_pSet->GetCount()) : 0;
    if (n == 0 || w == 0)
        return m_columns;
    // Gaps are folded to a fixed width whatever their size; each range gets a
    // minimum width, and the rest of the strip is shared by the square root
    // of the sizes, so large ranges are wider and small ones are not crushed:
    // a range of 2 bytes beside one of 2 MiB stays visible. When the ranges
    // are too many for pixels of their own, half the strip is shared by count
    // and half by size, without gaps, and a pixel column shows all the ranges
    // that fall on it.
    const int usable = std::max(1, w - 2 * kMargin);
    // Ranges stand apart when there are at most one for every four usable pixels. For w = 576 the
    // usable width is 560, so up to 140 ranges are drawn apart.
    const bool apart = n <= usable / 4;
    double gap = 0;
    // Packed, half of the strip goes to equal shares: 1000 ranges on 560 pixels get 0.28 pixel
    // each, and the other 280 pixels are shared by size.
    double minWidth = usable / 2.0 / static_cast<double>(n);
    if (apart) {
        // Integer division. With 3 ranges on 560 pixels the gap is 140 / 2 = 70, clamped to 18,
        // and the minimum width is 140 / 3 = 46, clamped to 10, leaving 560 - 36 - 30 = 494 pixels
        // to share.
        gap = n > 1 ? std::clamp(usable / 4 / static_cast<int>(n - 1), 0, 18) : 0;
        minWidth = std::clamp(usable / 4 / static_cast<int>(n), 1, 10);
    }
    const double spare = std::max(0.0, usable - gap * static_cast<double>(n - 1) - minWidth * static_cast<double>(n));
    long double total = 0;
    // Sizes of 4, 16 and 64 bytes give square roots 2, 4 and 8, a total of 14, so the three widths
    // come to 10 + 494 * 2 / 14 = 80.6, 151.1 and 292.3, and with the two gaps fill all 560
    // pixels.
    for (const CAddressRange r : *m_pSet)
        total += std::sqrt(static_cast<long double>(r.nLast - r.nFirst + 1));
    long double x = kMargin;
    long long i = 0;
    for (const CAddressRange r : *m_pSet) {
        const long double size = std::sqrt(static_cast<long double>(r.nLast - r.nFirst + 1));
        const long double rangeWidth = minWidth + spare * size / total;
        // Apart, edges round to the nearest pixel; packed, they are floored, so neighbouring
        // ranges can land on one pixel column.
        const int left = static_cast<int>(apart ? std::lround(x) : std::floor(x));
        // Every range covers at least one pixel, however small its share.
        const int right = std::max(left + 1, static_cast<int>(apart ? std::lround(x + rangeWidth) : std::floor(x + rangeWidth)));
        // Pixels outside the widget are dropped.
        for (int px = std::max(0, left); px < std::min(right, w); ++px) {
            CColumn& column = m_columns[static_cast<std::size_t>(px)];
            // Ranges come in order, so first keeps the lowest index that touches the pixel and
            // last ends as the highest.
            if (column.first < 0)
                column.first = i;
            column.last = i;
        }
        x += rangeWidth + gap;
        ++i;
    }
    return m_columns;
}

long long CAddressMapPicture::RangeAt(int x) const
{
    // Answers the lowest range on the pixel, or -1 when neither it nor its neighbours hold one.
    const auto& columns = Columns();
    // A pixel either side counts, so a range one pixel wide can be hit.
    for (int px : {x, x - 1, x + 1})
        if (px >= 0 && px < static_cast<int>(columns.size()) && columns[static_cast<std::size_t>(px)].first >= 0)
            return columns[static_cast<std::size_t>(px)].first;
    return -1;
}

long long CAddressMapPicture::RangesSharing(int x) const
{
    const auto& columns = Columns();
    // How many ranges share the hit pixel column, by the same search as RangeAt; 0 where RangeAt
    // finds nothing.
    for (int px : {x, x - 1, x + 1})
        if (px >= 0 && px < static_cast<int>(columns.size()) && columns[static_cast<std::size_t>(px)].first >= 0)
            return columns[static_cast<std::size_t>(px)].last - columns[static_cast<std::size_t>(px)].first + 1;
    return 0;
}

std::pair<int, int> CAddressMapPicture::GetSpan(long long index) const
{
    const auto& columns = Columns();
    int left = -1;
    int right = -1;
    // Every pixel column whose index span holds the range counts, so a range packed with others
    // gets the pixels it shares; the result runs from left up to but not including right, or (0,
    // 0) when the range has no pixel.
    for (int px = 0; px < static_cast<int>(columns.size()); ++px) {
        const CColumn& column = columns[static_cast<std::size_t>(px)];
        if (column.first <= index && index <= column.last) {
            if (left < 0)
                left = px;
            right = px + 1;
        }
    }
    return left < 0 ? std::make_pair(0, 0) : std::make_pair(left, right);
}

QString CAddressMapPicture::ToolTipAt(int x) const
{
    // No range at or beside x gives an empty text, which hides the tool tip.
    const long long index = RangeAt(x);
    if (index < 0)
        return QString();
    const CAddressRange r = m_pSet->GetRange(static_cast<std::size_t>(index));
    QString text = AfxLoadMessage(MessageId::mapRangeTip)
                       .arg(Hex8(r.nFirst), Hex8(r.nLast))
                       .arg(static_cast<qulonglong>(r.nLast - r.nFirst + 1))
                       .arg(r.nFirstLine + 1)
                       .arg(r.nLastLine + 1);
    const long long sharing = RangesSharing(x);
    // With several ranges on one pixel the tip names the lowest and adds how many others share it.
    if (sharing > 1)
        text += AfxLoadMessage(MessageId::mapMoreRanges).arg(sharing - 1);
    return text;
}

bool CAddressMapPicture::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos().x());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The event is consumed in both cases, so no other tool tip shows over the strip.
        return true;
    }
    return QWidget::event(event);
}

void CAddressMapPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const auto& columns = Columns();
    const QColor fill(70, 120, 200);
    const QColor shared(35, 70, 140);  // a pixel column of several ranges
    const QColor selected(230, 120, 30);
    const int baseline = kBarTop + kBarHeight / 2;
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(kMargin, baseline, width() - kMargin, baseline);
    QFontMetrics metrics(font());
    // Starts far to the left, so the first label always has room.
    int labelRight = -1000;
    int lastFilled = -1;
    const int w = static_cast<int>(columns.size());
    for (int px = 0; px < w; ++px) {
        const CColumn& column = columns[static_cast<std::size_t>(px)];
        if (column.first < 0)
            continue;
        // A folded gap: a break mark between two ranges.
        if (lastFilled >= 0 && px - lastFilled - 1 >= 5) {
            const int mid = (lastFilled + 1 + px) / 2;
            painter.setPen(pal.color(QPalette::Text));
            painter.drawLine(mid - 3, baseline + 5, mid - 1, baseline - 5);
            painter.drawLine(mid + 1, baseline + 5, mid + 3, baseline - 5);
        }
        // A pixel shared by several ranges counts as selected when the selected index lies among
        // them.
        const bool isSelected = column.first <= m_nSelected && m_nSelected <= column.last;
        painter.fillRect(QRect(px, kBarTop, 1, kBarHeight),
                         isSelected ? selected : column.first != column.last ? shared : fill);
        // The first address of a range that begins on this column, where
        // there is room for it; the last one is moved in from the right edge.
        const bool begins = lastFilled != px - 1 || columns[static_cast<std::size_t>(px - 1)].last < column.first;
        if (begins) {
            const QString label = Hex8(m_pSet->GetRange(static_cast<std::size_t>(column.first)).nFirst);
            const int labelWidth = metrics.horizontalAdvance(label);
            // A label that would run past the right margin is moved left to end there.
            const int labelLeft = std::min(px, width() - kMargin - labelWidth);
            // A label is drawn only if it starts at least 4 pixels after the last one drawn;
            // otherwise both its tick and its text are left out.
            if (labelLeft >= labelRight + 4) {
                painter.setPen(pal.color(QPalette::Text));
                painter.drawLine(px, kBarTop + kBarHeight, px, kBarTop + kBarHeight + 4);
                painter.drawText(labelLeft, kBarTop + kBarHeight + 4 + metrics.ascent(), label);
                labelRight = labelLeft + labelWidth;
            }
        }
        lastFilled = px;
    }
    // No filled pixel at all: no set, an empty set, or a zero width.
    if (lastFilled < 0) {
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, AfxLoadMessage(MessageId::noData));
    }
}

void CAddressMapPicture::mousePressEvent(QMouseEvent* event)
{
    // The pointer's position is fractional; it is truncated to a pixel column.
    const long long index = RangeAt(static_cast<int>(event->position().x()));
    if (index >= 0)
        emit rangeClicked(index);
}

CAddressMapDialog::CAddressMapDialog(QWidget* parent, std::function<void(int)> onChoose)
    : QDialog(parent), m_onChoose(std::move(onChoose))
{
    setWindowTitle(AfxLoadMessage(MessageId::mapTitle));
    m_pEntry = new QLabel(this);
    m_pImageCrc = new QLabel(this);
    m_pImageCrc->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pNote = new QLabel(this);
    m_pPicture = new CAddressMapPicture(this);
    m_pModel = new CAddressMapModel(this);
    m_pList = new QTableView(this);
    m_pList->setModel(m_pModel);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several ranges may be selected: the checksum takes the span of them.
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setWordWrap(false);
    m_pList->verticalHeader()->hide();
    m_pList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get one fixed height from the font, so the table does not measure them.
    m_pList->verticalHeader()->setDefaultSectionSize(m_pList->fontMetrics().height() + 6);
    m_pList->horizontalHeader()->setStretchLastSection(true);
    // Columns sized from the widest text they can hold, not from the rows,
    // which are made only when shown.
    const QFontMetrics metrics = m_pList->horizontalHeader()->fontMetrics();
    // Widest texts per column: eight hex digits for both addresses, ten digits for a byte count,
    // and a pair of nine-digit line numbers.
    const char* const samples[] = {"DDDDDDDD", "DDDDDDDD", "4294967296", "999999999-999999999"};
    for (int c = 0; c < 4; ++c)
        m_pList->setColumnWidth(c, std::max(metrics.horizontalAdvance(m_pModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()),
                                            metrics.horizontalAdvance(QLatin1String(samples[c])))
                                       + 24);

    // One click on a range chooses it, in the strip as in the list; Enter
    // and a double-click in the list choose too. Moving through the list
    // with the keys only shows the range in the strip.
    connect(m_pPicture, &CAddressMapPicture::rangeClicked, this, [this](long long index) {
        // Ranges past INT_MAX have no row in the list, so a click on them is ignored.
        if (index > INT_MAX)
            return;
        const QModelIndex row = m_pModel->index(static_cast<int>(index), 0);
        // Making the row current also selects it in the strip through currentRowChanged, before
        // Choose reports it.
        m_pList->setCurrentIndex(row);
        m_pList->scrollTo(row);
        Choose(index);
    });
    connect(m_pList, &QTableView::clicked, this, [this](const QModelIndex& index) { Choose(index.row()); });
    connect(m_pList, &QTableView::activated, this, [this](const QModelIndex& index) { Choose(index.row()); });
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_pPicture->SetSelected(current.isValid() ? current.row() : -1); });

    auto* buttons = new QDialogButtonBox(this);
    m_pChecksumButton = buttons->addButton(AfxLoadMessage(MessageId::checksumButton), QDialogButtonBox::ActionRole);
    m_pChecksumButton->setAutoDefault(false);
    m_pChecksumButton->setEnabled(false);
    connect(m_pChecksumButton, &QPushButton::clicked, this, &CAddressMapDialog::OpenChecksum);
    // An open checksum dialog follows the list's selection as it changes.
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_pChecksum)
            m_pChecksum->SetSelectedRange(GetSelectedSpan());
    });
    QPushButton* close = buttons->addButton(AfxLoadMessage(MessageId::buttonClose), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_pEntry);
    top->addStretch(1);
    top->addWidget(m_pImageCrc);
    layout->addLayout(top);
    layout->addWidget(m_pPicture);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pNote);
    layout->addWidget(buttons);
    resize(600, 400);
}

CAddressMapDialog::~CAddressMapDialog() = default;

void CAddressMapDialog::SetMap(std::shared_ptr<const CRecordCheckResult> result)
{
    // The views let go of the old set before it goes.
    const std::shared_ptr<const CRecordCheckResult> old = std::move(m_pResult);
    m_pResult = std::move(result);
    const CAddressSet* set = m_pResult ? &m_pResult->ranges : nullptr;
    const bool hasEntry = m_pResult && m_pResult->bHasEntry;
    m_pEntry->setText(hasEntry ? AfxLoadMessage(MessageId::mapEntry).arg(Hex8(m_pResult->nEntry))
                               : AfxLoadMessage(MessageId::mapNoEntry));
    m_pImageCrc->setText(set ? AfxLoadMessage(MessageId::mapImageCrc).arg(Hex8(set->GetImageCrc())) : QString());
    const long long faults = m_pResult ? m_pResult->nFaults : 0;
    m_pNote->setText(faults > 0 ? AfxLoadMessage(MessageId::faultyLinesLeftOut).arg(faults) : QString());
    m_pNote->setVisible(faults > 0);
    m_pPicture->SetRanges(set);
    m_pModel->SetSet(set);
    // Results of the old map's file mean nothing for the new one.
    if (m_pChecksum) {
        m_pChecksum->ClearResult();
        m_pChecksum->SetSelectedRange(QString());
    }
    // The checksum button works only with both a map and a computation.
    m_pChecksumButton->setEnabled(m_pResult && m_checksumCompute);
}

void CAddressMapDialog::SetChecksumCompute(CChecksumDialog::Compute compute)
{
    m_checksumCompute = std::move(compute);
    m_pChecksumButton->setEnabled(m_pResult && m_checksumCompute);
}

// The span runs from the first address of the topmost selected row to the last address of the
// bottommost, rows between them included: rows 2 and 5 selected give range 2's first address to
// range 5's last.
QString CAddressMapDialog::GetSelectedSpan() const
{
    if (!m_pResult)
        return QString();
    // The selection's row ranges, not its rows: a map of millions of ranges
    // selected whole is one range of rows.
    long long top = -1;
    long long bottom = -1;
    for (const QItemSelectionRange& r : m_pList->selectionModel()->selection()) {
        if (top < 0 || r.top() < top)
            top = r.top();
        if (r.bottom() > bottom)
            bottom = r.bottom();
    }
    const std::size_t count = m_pResult->ranges.GetCount();
    // An empty selection, or rows beyond the current set, give no span.
    if (top < 0 || static_cast<std::size_t>(bottom) >= count)
        return QString();
    return Hex8(m_pResult->ranges.GetRange(static_cast<std::size_t>(top)).nFirst) + QLatin1Char('-')
           + Hex8(m_pResult->ranges.GetRange(static_cast<std::size_t>(bottom)).nLast);
}

void CAddressMapDialog::OpenChecksum()
{
    if (!m_checksumCompute)
        return;
    // The checksum dialog is made once and then shown again; it deletes itself when closed.
    if (!m_pChecksum) {
        // The dialog asks through the map, which holds the computation of
        // the file now shown.
        m_pChecksum = new CChecksumDialog(this, [this](const CChecksumRequest& request, CImageChecksumResult* pResult) {
            // m_checksumCompute is looked up at each call, so a computation set later reaches a
            // checksum dialog already open.
            return m_checksumCompute && m_checksumCompute(request, pResult);
        });
        m_pChecksum->setAttribute(Qt::WA_DeleteOnClose);
    }
    const QString span = GetSelectedSpan();
    m_pChecksum->SetSelectedRange(span);
    // The range field is filled only when rows are selected; otherwise it keeps what it held.
    if (!span.isEmpty())
        m_pChecksum->GetRangeEdit()->setText(span);
    m_pChecksum->show();
    m_pChecksum->raise();
    m_pChecksum->activateWindow();
}

QString CAddressMapDialog::GetEntryText() const
{
    return m_pEntry->text();
}

QString CAddressMapDialog::GetImageCrcText() const
{
    return m_pImageCrc->text();
}

void CAddressMapDialog::Choose(long long index)
{
    // Indexes outside the current set, such as a click on a map since replaced, are ignored.
    if (!m_pResult || index < 0 || static_cast<std::size_t>(index) >= m_pResult->ranges.GetCount())
        return;
    m_pPicture->SetSelected(index);
    if (m_onChoose)
        m_onChoose(m_pResult->ranges.GetRange(static_cast<std::size_t>(index)).nFirstLine);
}

void CAddressMapDialog::SetExtraColumn(CExtraColumn column)
{
    // The model resets, so every view rebuilds its columns.
    m_pModel->SetExtraColumn(std::move(column));
}
