// The marks of faulty lines found by the record check, and scrolling a pane
// to put a line at its top.
#include "view/zemview.h"

#include "view/pane_text.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdint>

namespace {

// A pale band under the text and a stronger tint behind the line number:
// the text and its columns stay as they are, every digit stays legible, and
// the row still catches the eye.
const QColor kMarkBand(255, 222, 222);
const QColor kMarkNumber(244, 150, 150);

} // namespace

void CZemView::SetFaultLines(std::shared_ptr<const std::vector<int>> lines)
{
    m_pFaultLines = std::move(lines);
    viewport()->update();
}

bool CZemView::IsFaultLine(int line) const
{
    return m_pFaultLines && std::binary_search(m_pFaultLines->begin(), m_pFaultLines->end(), line);
}

void CZemView::PaintFaultMarks(QPainter& painter, const QRegion& dirty)
{
    if (!m_pFaultLines || m_pFaultLines->empty() || m_nLineHeight <= 0)
        return;
    const QRect area = dirty.boundingRect();
    const int firstSlot = std::max(0, area.top() / m_nLineHeight);
    const int endSlot = std::min(m_nVisibleLines + m_bPartialLine, area.bottom() / m_nLineHeight + 1);
    // The faulty lines are sorted: walk those inside the slots painted.
    auto it = std::lower_bound(m_pFaultLines->begin(), m_pFaultLines->end(), m_nTopLine + firstSlot);
    const int width = viewport()->width();
    const std::int64_t left = -static_cast<std::int64_t>(m_nLeftColumn) * m_nCharWidth;
    for (; it != m_pFaultLines->end() && *it < m_nTopLine + endSlot; ++it) {
        const int y = (*it - m_nTopLine) * m_nLineHeight;
        painter.fillRect(0, y, width, m_nLineHeight, kMarkBand);
        // The number's digits, not the blank after them; scrolled out of
        // sight across, the band alone marks the row.
        const std::int64_t numberEnd = left + static_cast<std::int64_t>(PaneTextPrefixWidth(*it) - 1) * m_nCharWidth;
        if (numberEnd > 0)
            painter.fillRect(QRect(QPoint(static_cast<int>(std::max<std::int64_t>(left, 0)), y),
                                   QPoint(static_cast<int>(std::min<std::int64_t>(numberEnd, width)) - 1,
                                          y + m_nLineHeight - 1)),
                             kMarkNumber);
    }
}

void CZemView::ScrollToTopLine(int line)
{
    ScrollVertical(SB_THUMBPOSITION, std::max(0, line));
}
