// The find dialog, one for both panes, and the search steps it drives.
#include "view/zemview.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "base/file.h"
#include "framework/gui/finddialog.h"
#include "framework/gui/resstrings.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "view/pane_text.h"

#include <QScrollBar>

#include <algorithm>
#include <new>

// Picks the document's left or right pane by m_bSearchLeft; the document is used without a null
// check, so a pane without one must not get here.
CZemView* CZemView::GetSearchPane()
{
    CZemDoc* doc = GetZemDoc();
    return FromView(m_bSearchLeft ? doc->GetLeftPane() : doc->GetRightPane());
}

// Puts the chosen side in place, then either brings the open dialog forward, if the side is
// unchanged, or replaces it with a new dialog for the new side.
void CZemView::OnSearchPane(UINT nID)
{
    const BOOL wasLeft = m_bSearchLeft;
    m_bSearchLeft = nID == ID_SEARCH_LEFT;
    // Called once with the new side and again at the end, after the dialog has been opened,
    // replaced or dropped.
    CopyStateToOtherPane();
    if (m_pFindDialog) {
        if (wasLeft == m_bSearchLeft) {
            m_pFindDialog->show();
            m_pFindDialog->raise();
            m_pFindDialog->activateWindow();
            return;
        }
        // Closing reports to the dialog's owner, which forgets it in both panes.
        m_pFindDialog->CloseDialog();
    }
    CZemView* target = GetSearchPane();
    m_pFindDialog = new CFindReplaceDialog(this);
    // The dialog opens with the search pane's last search text, falling back to this pane's when
    // there is no search pane.
    const CString initial = target ? target->m_strFound : m_strFound;
    if (!m_pFindDialog->Create(initial, FR_DOWN | FR_HIDEMATCHCASE | FR_HIDEWHOLEWORD,
                               [this](UINT flags, const CString& text) { OnFindReplace(flags, text); })) {
        delete m_pFindDialog;
        m_pFindDialog = nullptr;
    } else {
        m_pFindDialog->show();
        m_pFindDialog->raise();
        m_pFindDialog->activateWindow();
    }
    CopyStateToOtherPane();
}

// Neither side is checked without an open dialog; with one, only the side being searched is.
void CZemView::OnUpdateSearchPane(CCmdUI* pCmdUI)
{
    if (!m_pFindDialog) {
        pCmdUI->SetCheck(0);
        return;
    }
    const bool left = pCmdUI->m_nID == ID_SEARCH_LEFT;
    pCmdUI->SetCheck(left == (m_bSearchLeft != FALSE) ? 1 : 0);
}

void CZemView::OnFindReplace(UINT flags, const CString& findText)
{
    // The dialog is gone, so the pointer is cleared here and in the state handed on.
    if (flags & FR_DIALOGTERM) {
        m_pFindDialog = nullptr;
        CopyStateToOtherPane();
    } else if (flags & FR_FINDNEXT) {
        FindNext(findText, (flags & FR_DOWN) ? TRUE : FALSE);
    }
}

// Searches run in the search pane, which keeps the match state. Any cancelled, failed or fruitless
// search restores the previous match.
void CZemView::FindNext(const CString& text, BOOL bDown)
{
    CZemView* target = GetSearchPane();
    if (target && target != this) {
        target->FindNext(text, bDown);
        return;
    }
    // A file that changed on disk is read again first, so that the match is
    // found in, and highlighted on, the lines the panes show.
    if (CZemDoc* doc = GetZemDoc(); doc && !doc->EnsureCurrentForCommand())
        return;
    // A new text drops the old match, so the search starts from the visible area.
    if (text != m_strFound) {
        m_strFound = text;
        m_bFound = FALSE;
    }
    const BOOL oldFound = m_bFound;
    const int oldColumn = m_nFoundColumn;
    const int oldLine = m_nFoundLine;

    // A match still on screen is searched on from. Going down, it starts one column past it so the
    // same match is not found again.
    if (m_bFound && m_nTopLine <= m_nFoundLine && m_nFoundLine < m_nTopLine + m_nVisibleLines) {
        if (bDown)
            ++m_nFoundColumn;
    } else if (bDown) {
        m_nFoundLine = m_nTopLine;
        // The column excludes the line-number prefix: left column 10 with a prefix of 7 starts at
        // text column 3.
        m_nFoundColumn = std::max(0, m_nLeftColumn - PaneTextPrefixWidth(m_nFoundLine));
    } else {
        m_nFoundLine = std::min(m_nLineCount - 1, m_nTopLine + m_nVisibleLines - 1);
        m_nFoundColumn = std::min(m_nPaneWidth, m_nLeftColumn + m_nVisibleColumns - PaneTextPrefixWidth(m_nFoundLine));
    }

    CWaitCursor wait;
    BOOL found = FALSE;
    PassResult pass = PassResult::done;
    try {
        // SearchText moves the found column and line in place and reports a cancel through pass.
        found = GetZemDoc()->SearchText(this, m_strFound, bDown, &m_nFoundColumn, &m_nFoundLine, &pass);
    } catch (const CFileException& e) {
        m_bFound = oldFound;
        m_nFoundColumn = oldColumn;
        m_nFoundLine = oldLine;
        AfxMessageBox(e.GetErrorMessage());
        return;
    } catch (const std::bad_alloc&) {
        m_bFound = oldFound;
        m_nFoundColumn = oldColumn;
        m_nFoundLine = oldLine;
        AfxMessageBox(AfxLoadSjisString(AFX_IDP_OUT_OF_MEMORY));
        return;
    }
    if (pass == PassResult::cancelled) {
        // The user stopped the search: back to where it started, quietly
        // (the status bar's indicator has said so).
        m_bFound = oldFound;
        m_nFoundColumn = oldColumn;
        m_nFoundLine = oldLine;
        return;
    }
    m_bFound = found;
    if (!found) {
        m_bFound = oldFound;
        m_nFoundColumn = oldColumn;
        m_nFoundLine = oldLine;
        AfxMessageBox(MessageText(MessageId::textNotFound));
        return;
    }

    if (m_nFoundLine < m_nTopLine || m_nFoundLine >= m_nTopLine + m_nVisibleLines) {
        const int top = bDown ? m_nFoundLine - 1 : m_nFoundLine - m_nVisibleLines + 1;
        ScrollVertical(SB_THUMBPOSITION, std::max(0, top));
    }
    const int prefix = PaneTextPrefixWidth(m_nFoundLine);
    // A match outside the visible columns scrolls so that its end meets the right edge: column
    // 100, length 4, prefix 7 and 80 visible columns give left column 31.
    if (m_nFoundColumn < m_nLeftColumn - prefix || m_nFoundColumn >= m_nLeftColumn + m_nVisibleColumns - prefix) {
        const int length = static_cast<int>(m_strFound.size());
        ScrollHorizontal(SB_THUMBPOSITION, m_nFoundColumn + length + prefix - m_nVisibleColumns);
    }
    // A match found is where the user is now, scrolled to or not.
    KeepPlace();
    // Repaints so that the highlight is drawn at the new match.
    viewport()->update();
}
