#include "mapdlg.h"

#include "framework/gui/resstrings.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString Hex8(LoadAddress a)
{
    return QStringLiteral("%1").arg(static_cast<qulonglong>(a), 8, 16, QLatin1Char('0')).toUpper();
}

constexpr int kMargin = 8;
constexpr int kBarTop = 6;
constexpr int kBarHeight = 26;

} // namespace

CAddressMapPicture::CAddressMapPicture(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(kBarTop + kBarHeight + 36);
    setCursor(Qt::PointingHandCursor);
}

QSize CAddressMapPicture::sizeHint() const
{
    return QSize(560, kBarTop + kBarHeight + 40);
}

void CAddressMapPicture::SetRanges(std::vector<CAddressRange> ranges)
{
    m_ranges = std::move(ranges);
    m_nSelected = -1;
    update();
}

void CAddressMapPicture::SetSelected(int index)
{
    m_nSelected = index;
    update();
}

std::vector<std::pair<int, int>> CAddressMapPicture::Layout(int width) const
{
    // Gaps are folded to a fixed width whatever their size; each range gets a
    // minimum width, and the rest of the strip is shared by size. A range of
    // 2 bytes beside one of 2 MiB thus stays visible.
    std::vector<std::pair<int, int>> layout;
    const int n = static_cast<int>(m_ranges.size());
    if (n == 0)
        return layout;
    const int usable = std::max(n, width - 2 * kMargin);
    const int gap = n > 1 ? std::clamp(usable / 4 / (n - 1), 0, 18) : 0;
    const int minWidth = std::clamp(usable / 4 / n, 1, 10);
    const int spare = std::max(0, usable - gap * (n - 1) - minWidth * n);
    long double total = 0;
    for (const CAddressRange& r : m_ranges)
        total += std::sqrt(static_cast<long double>(r.nLast - r.nFirst + 1));
    long double x = kMargin;
    for (const CAddressRange& r : m_ranges) {
        // By the square root of the size: large ranges are wider, small ones
        // are not crushed to nothing.
        const long double w = minWidth + spare * std::sqrt(static_cast<long double>(r.nLast - r.nFirst + 1)) / total;
        const int left = static_cast<int>(std::lround(x));
        const int right = std::max(left + 1, static_cast<int>(std::lround(x + w)));
        layout.emplace_back(left, right);
        x += w + gap;
    }
    return layout;
}

int CAddressMapPicture::RangeAt(int x) const
{
    const auto layout = Layout(width());
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (x >= layout[i].first - 1 && x < layout[i].second + 1)
            return static_cast<int>(i);
    return -1;
}

void CAddressMapPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const auto layout = Layout(width());
    const QColor fill(70, 120, 200);
    const QColor selected(230, 120, 30);
    const int baseline = kBarTop + kBarHeight / 2;
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(kMargin, baseline, width() - kMargin, baseline);
    QFontMetrics metrics(font());
    int labelRight = -1000;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const auto [left, right] = layout[i];
        // More ranges than pixels: those past the edge are in the list only.
        if (left >= width())
            break;
        // A folded gap: a break mark between two ranges.
        if (i > 0 && left - layout[i - 1].second >= 6) {
            const int mid = (layout[i - 1].second + left) / 2;
            painter.setPen(pal.color(QPalette::Text));
            painter.drawLine(mid - 3, baseline + 5, mid - 1, baseline - 5);
            painter.drawLine(mid + 1, baseline + 5, mid + 3, baseline - 5);
        }
        painter.fillRect(QRect(left, kBarTop, right - left, kBarHeight),
                         static_cast<int>(i) == m_nSelected ? selected : fill);
        // The first address under each range, where there is room for it;
        // the last one is moved in from the right edge.
        const QString label = Hex8(m_ranges[i].nFirst);
        const int labelWidth = metrics.horizontalAdvance(label);
        const int labelLeft = std::min(left, width() - kMargin - labelWidth);
        if (labelLeft >= labelRight + 4) {
            painter.setPen(pal.color(QPalette::Text));
            painter.drawLine(left, kBarTop + kBarHeight, left, kBarTop + kBarHeight + 4);
            painter.drawText(labelLeft, kBarTop + kBarHeight + 4 + metrics.ascent(), label);
            labelRight = labelLeft + labelWidth;
        }
    }
    if (layout.empty()) {
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, AfxLoadMessage(MessageId::noData));
    }
}

void CAddressMapPicture::mousePressEvent(QMouseEvent* event)
{
    const int index = RangeAt(static_cast<int>(event->position().x()));
    if (index >= 0)
        emit rangeClicked(index);
}

CAddressMapDialog::CAddressMapDialog(QWidget* parent, std::function<void(int)> onChoose)
    : QDialog(parent), m_onChoose(std::move(onChoose))
{
    setWindowTitle(QStringLiteral("ｱﾄﾞﾚｽ ﾏｯﾌﾟ"));
    m_pEntry = new QLabel(this);
    m_pNote = new QLabel(this);
    m_pPicture = new CAddressMapPicture(this);
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setHeaderLabels({QStringLiteral("先頭ｱﾄﾞﾚｽ"), QStringLiteral("最終ｱﾄﾞﾚｽ"), QStringLiteral("ﾊﾞｲﾄ数"),
                              QStringLiteral("行")});
    m_pList->header()->setStretchLastSection(true);

    connect(m_pPicture, &CAddressMapPicture::rangeClicked, this, [this](int index) {
        m_pList->setCurrentItem(m_pList->topLevelItem(index));
        Choose(index);
    });
    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        m_pPicture->SetSelected(item ? m_pList->indexOfTopLevelItem(item) : -1);
    });
    // Double-click and Enter.
    connect(m_pList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { Choose(m_pList->indexOfTopLevelItem(item)); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pEntry);
    layout->addWidget(m_pPicture);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pNote);
    layout->addWidget(buttons);
    resize(600, 400);
}

void CAddressMapDialog::SetMap(const std::vector<CAddressRange>& ranges, bool bHasEntry, std::uint32_t entry,
                               long long faults)
{
    m_ranges = ranges;
    m_pEntry->setText(bHasEntry ? QStringLiteral("開始ｱﾄﾞﾚｽ: %1").arg(Hex8(entry)) : QStringLiteral("開始ｱﾄﾞﾚｽなし"));
    m_pNote->setText(faults > 0 ? AfxLoadMessage(MessageId::faultyLinesLeftOut).arg(faults) : QString());
    m_pNote->setVisible(faults > 0);
    m_pPicture->SetRanges(ranges);
    m_pList->clear();
    QList<QTreeWidgetItem*> items;
    for (const CAddressRange& r : ranges) {
        auto* item = new QTreeWidgetItem(
            {Hex8(r.nFirst), Hex8(r.nLast), QString::number(static_cast<qulonglong>(r.nLast - r.nFirst + 1)),
             QStringLiteral("%1-%2").arg(r.nFirstLine + 1).arg(r.nLastLine + 1)});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    m_pList->addTopLevelItems(items);
    for (int c = 0; c < 3; ++c)
        m_pList->resizeColumnToContents(c);
}

QString CAddressMapDialog::GetEntryText() const
{
    return m_pEntry->text();
}

void CAddressMapDialog::Choose(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_ranges.size())
        return;
    m_pPicture->SetSelected(index);
    if (m_onChoose)
        m_onChoose(m_ranges[static_cast<std::size_t>(index)].nFirstLine);
}
