// The marks of faulty lines found by the record check and of lines whose
// data differ from another file's, and scrolling a pane to put a line at its
// top.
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
// A difference from another file: the same band and tint in blue, so that a
// faulty line among differing ones still shows as faulty.
const QColor kDiffBand(214, 230, 255);
const QColor kDiffNumber(140, 180, 244);

} // namespace

const std::shared_ptr<const std::vector<int>>& CZemView::GetFaultLines() const
{
    static const std::shared_ptr<const std::vector<int>> none;
    const CZemDoc* doc = GetZemDoc();
    return doc ? doc->GetResults().GetFaultLines() : none;
}

bool CZemView::IsFaultLine(int line) const
{
    const CZemDoc* doc = GetZemDoc();
    return doc && doc->GetResults().IsFaultLine(line);
}

const std::shared_ptr<const std::vector<CLineSpan>>& CZemView::GetDiffLines() const
{
    static const std::shared_ptr<const std::vector<CLineSpan>> none;
    const CZemDoc* doc = GetZemDoc();
    return doc ? doc->GetResults().GetDiffLines() : none;
}

bool CZemView::IsDiffLine(int line) const
{
    const CZemDoc* doc = GetZemDoc();
    return doc && doc->GetResults().IsDiffLine(line);
}

void CZemView::PaintLineMark(QPainter& painter, int line, const QColor& band, const QColor& number)
{
    const int width = viewport()->width();
    const std::int64_t left = -static_cast<std::int64_t>(m_nLeftColumn) * m_nCharWidth;
    const int y = (line - m_nTopLine) * m_nLineHeight;
    painter.fillRect(0, y, width, m_nLineHeight, band);
    // The number's digits, not the blank after them; scrolled out of sight
    // across, the band alone marks the row.
    const std::int64_t numberEnd = left + static_cast<std::int64_t>(PaneTextPrefixWidth(line) - 1) * m_nCharWidth;
    if (numberEnd > 0)
        painter.fillRect(QRect(QPoint(static_cast<int>(std::max<std::int64_t>(left, 0)), y),
                               QPoint(static_cast<int>(std::min<std::int64_t>(numberEnd, width)) - 1,
                                      y + m_nLineHeight - 1)),
                         number);
}

void CZemView::PaintFaultMarks(QPainter& painter, const QRegion& dirty)
{
    const std::shared_ptr<const std::vector<int>>& faultLines = GetFaultLines();
    const std::shared_ptr<const std::vector<CLineSpan>>& diffLines = GetDiffLines();
    const bool faults = faultLines && !faultLines->empty();
    const bool diffs = diffLines && !diffLines->empty();
    if ((!faults && !diffs) || m_nLineHeight <= 0)
        return;
    const QRect area = dirty.boundingRect();
    const int firstSlot = std::max(0, area.top() / m_nLineHeight);
    const int endSlot = std::min(m_nVisibleLines + m_bPartialLine, area.bottom() / m_nLineHeight + 1);
    const int first = m_nTopLine + firstSlot;
    const int end = m_nTopLine + endSlot;
    if (diffs) {
        // The spans are sorted and apart: from the first that reaches the
        // slots painted, each clipped to them.
        auto it = std::lower_bound(diffLines->begin(), diffLines->end(), first,
                                   [](const CLineSpan& span, int l) { return span.nLast < l; });
        for (; it != diffLines->end() && it->nFirst < end; ++it)
            for (LineIndex line = std::max<LineIndex>(it->nFirst, first); line <= it->nLast && line < end; ++line)
                PaintLineMark(painter, static_cast<int>(line), kDiffBand, kDiffNumber);
    }
    if (faults) {
        // The faulty lines are sorted: walk those inside the slots painted.
        auto it = std::lower_bound(faultLines->begin(), faultLines->end(), first);
        for (; it != faultLines->end() && *it < end; ++it)
            PaintLineMark(painter, *it, kMarkBand, kMarkNumber);
    }
}

void CZemView::ScrollToTopLine(int line)
{
    ScrollVertical(SB_THUMBPOSITION, std::max(0, line));
}
