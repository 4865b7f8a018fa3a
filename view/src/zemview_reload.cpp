// The pane after its document read the file again: the line count and the
// widths are the new file's, the place the user chose is shown as far as the
// new file reaches, and the highlight goes, since the text under it may be
// another. And the lines of a file written over in place that cannot be
// shown any more.
#include "view/zemview.h"

#include "document/zemdoc.h"
#include "view/pane_text.h"

#include <QBrush>
#include <QPainter>
#include <QRegion>

#include <algorithm>

void CZemView::OnFileReloaded()
{
    CZemDoc* doc = GetZemDoc();
    m_nLineCount = doc ? doc->GetLineCount() : 0;
    // After the count: the width counts the new last line number's digits.
    m_nPaneWidth = ReadPaneWidth();
    m_bFound = FALSE;
    // The place chosen, not the one a shorter file left: a file cut short
    // while it is written comes back to it once it is long enough again.
    // Both clamp the position the way scrolling does. A bar they switch on
    // or off changes what fits, and so the clamp: the second round clamps
    // with the bars as they end up.
    for (int round = 0; round < 2; ++round) {
        m_nTopLine = m_nChosenTop;
        m_nLeftColumn = m_nChosenLeft;
        UpdateHScrollBar();
        UpdateVScrollBar();
    }
    m_nPaintFirst = m_nPaintEnd;
    viewport()->update();
}

void CZemView::PaintUnavailableLines(QPainter& painter, const QRegion& dirty)
{
    CZemDoc* doc = GetZemDoc();
    if (!doc || m_nLineHeight <= 0)
        return;
    const QRect area = dirty.boundingRect();
    const int firstSlot = std::max(0, area.top() / m_nLineHeight);
    const int endSlot = std::min(m_nVisibleLines + m_bPartialLine, area.bottom() / m_nLineHeight + 1);
    const QBrush hatch(palette().color(QPalette::Mid), Qt::BDiagPattern);
    for (int slot = firstSlot; slot < endSlot; ++slot) {
        const int line = m_nTopLine + slot;
        if (!doc->IsLineUnavailable(line))
            continue;
        const int x = (PaneTextPrefixWidth(line) - m_nLeftColumn) * m_nCharWidth;
        painter.fillRect(std::max(0, x), slot * m_nLineHeight, viewport()->width(), m_nLineHeight, hatch);
    }
}
