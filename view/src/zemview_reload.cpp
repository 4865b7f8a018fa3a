// The pane after its document read the file again: the line count and the
// widths are the new file's, the place is kept as far as the new file
// reaches, and the highlight goes, since the text under it may be another.
#include "view/zemview.h"

#include "document/zemdoc.h"

void CZemView::OnFileReloaded()
{
    CZemDoc* doc = GetZemDoc();
    m_nLineCount = doc ? doc->GetLineCount() : 0;
    // After the count: the width counts the new last line number's digits.
    m_nPaneWidth = ReadPaneWidth();
    m_bFound = FALSE;
    // Both clamp the position the way scrolling does.
    UpdateHScrollBar();
    UpdateVScrollBar();
    m_nPaintFirst = m_nPaintEnd;
    viewport()->update();
}
