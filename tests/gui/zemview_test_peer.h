// The one way the window tests look inside a pane: what the pane keeps to
// itself (its paint range, client size, find and print state, fonts) read,
// and set only where a test prepares a state no user action reaches as
// directly (a highlight at a chosen place, the print range's choice).
#pragma once

#include "base/strings.h"
#include "view/zemview.h"

class CFindReplaceDialog;

class CZemViewTestPeer {
public:
    // The geometry beyond what the pane shows of itself.
    static int ClientWidth(const CZemView* pane) { return pane->m_nClientWidth; }
    static int ClientHeight(const CZemView* pane) { return pane->m_nClientHeight; }
    static int LineCount(const CZemView* pane) { return pane->m_nLineCount; }
    static int PaneWidth(const CZemView* pane) { return pane->m_nPaneWidth; }
    static BOOL PartialLine(const CZemView* pane) { return pane->m_bPartialLine; }
    static int PaintFirst(const CZemView* pane) { return pane->m_nPaintFirst; }
    static int PaintEnd(const CZemView* pane) { return pane->m_nPaintEnd; }

    // The fonts.
    static int FontSize(const CZemView* pane) { return pane->m_nFontSize; }
    static const LOGFONT& LogFont(const CZemView* pane) { return pane->m_logFont; }
    static CFont* Font(const CZemView* pane) { return pane->m_pFont.get(); }
    static CFont* PrintFont(const CZemView* pane) { return pane->m_pPrintFont.get(); }

    // The find state.
    static CFindReplaceDialog* FindDialog(const CZemView* pane) { return pane->m_pFindDialog; }
    static BOOL SearchLeft(const CZemView* pane) { return pane->m_bSearchLeft; }
    static BOOL Found(const CZemView* pane) { return pane->m_bFound; }
    static int FoundLine(const CZemView* pane) { return pane->m_nFoundLine; }
    static int FoundColumn(const CZemView* pane) { return pane->m_nFoundColumn; }
    static const CString& FoundText(const CZemView* pane) { return pane->m_strFound; }
    // The text a pane last searched for, as if it had searched for it.
    static void SetFoundText(CZemView* pane, const CString& text) { pane->m_strFound = text; }
    // A match highlighted at line and column (from 0, the number prefix left
    // out), or the highlight's flag alone.
    static void SetFound(CZemView* pane, int line, int column)
    {
        pane->m_nFoundLine = line;
        pane->m_nFoundColumn = column;
        pane->m_bFound = TRUE;
    }
    static void SetFoundFlag(CZemView* pane, BOOL found) { pane->m_bFound = found; }

    // The print state of a job.
    static BOOL PrintFromTop(const CZemView* pane) { return pane->m_bPrintFromTop; }
    static void SetPrintFromTop(CZemView* pane, BOOL fromTop) { pane->m_bPrintFromTop = fromTop; }
    static unsigned int PrintLineHeight(const CZemView* pane) { return pane->m_nPrintLineHeight; }
    static int PrintLeft(const CZemView* pane) { return pane->m_nPrintLeft; }
    static unsigned int PrintLines(const CZemView* pane) { return pane->m_nPrintLines; }
};
