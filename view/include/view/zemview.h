// One pane of the main window: the left pane lists the source lines, the
// right pane the decoded lines, both as numbered pane text lines in a
// fixed-pitch font. The pane keeps its own position in whole lines and
// columns; its scroll bars count lines and columns, never pixels.
//
// The class is split over several files: zemview.cpp (metrics and painting),
// zemview_scroll.cpp (scrolling, keys, synchronized scrolling),
// zemview_find.cpp (find dialog and highlight), zemview_font.cpp (font
// selection), zemview_print.cpp (printing) and zemview_reload.cpp (a file
// read again while shown).
#pragma once

#include "document/zemdoc.h"
#include "framework/document.h"
#include "framework/gui/dc.h"
#include "framework/types.h"

#include "records/image_diff.h"

#include <QAbstractScrollArea>

#include <memory>
#include <vector>

class CCmdUI;
class CFindReplaceDialog;
class QColor;
class QPainter;
class QRect;
class QRegion;
class QScrollBar;
class CPrintInfo;
class CZemDoc;

// Scroll request codes shared by the scroll bars, the keys and the search.
enum : UINT {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// Virtual key codes of the keys the pane answers.
enum : UINT {
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
};

class CZemView : public QAbstractScrollArea, public CView, public IDocumentObserver {
    Q_OBJECT

public:
    explicit CZemView(QWidget* parent = nullptr);
    ~CZemView() override;

    // The pane behind a CView pointer of the document (null stays null).
    static CZemView* FromView(CView* view);
    CZemDoc* GetZemDoc() const;

    // Metrics and painting.
    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    // The document's one notice: a reload, or new results to mark.
    void OnDocumentEvent(CZemDoc::FileEvent event) override;
    void OnDraw(CDC* pDC);
    void OnSize(UINT nType, int cx, int cy);
    void UpdateFontMetrics();
    void UpdateVScrollBar();
    void UpdateHScrollBar();
    void ResetPaneWidth();
    // Where the pane stands and how much of the file it shows: the first
    // line and column in view and the whole lines and columns that fit.
    int GetTopLine() const { return m_nTopLine; }
    int GetLeftColumn() const { return m_nLeftColumn; }
    int GetVisibleLines() const { return m_nVisibleLines; }
    int GetVisibleColumns() const { return m_nVisibleColumns; }
    // The cell of one character in the screen font, in pixels.
    int GetLineHeight() const { return m_nLineHeight; }
    int GetCharWidth() const { return m_nCharWidth; }
    // The document read its file again: take the new counts and widths and
    // go to the place the user chose, as far as the new file reaches
    // (zemview_reload.cpp). The place chosen stays until the user moves, so
    // a file that comes back longer brings the view back to it.
    void OnFileReloaded();
    int GetChosenTopLine() const { return m_nChosenTop; }
    int GetChosenLeftColumn() const { return m_nChosenLeft; }

    // Scrolling, keys and synchronized scrolling.
    void OnVScroll(UINT nSBCode, UINT nPos);
    void OnHScroll(UINT nSBCode, UINT nPos);
    void ScrollVertical(UINT code, int pos);
    void ScrollLines(int n);
    void ScrollHorizontal(UINT code, int pos);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags, bool bCtrl);
    void OnWindowSyncScroll();
    void OnUpdateWindowSyncScroll(CCmdUI* pCmdUI);
    void CopyStateToOtherPane();
    // Synchronized scrolling is on (the ticked menu item).
    BOOL IsSyncScroll() const { return m_bSyncScroll; }

    // Find dialog and highlight.
    void OnSearchPane(UINT nID);
    void OnUpdateSearchPane(CCmdUI* pCmdUI);
    // A notification of the find dialog: its flags and find text.
    void OnFindReplace(UINT flags, const CString& findText);
    void FindNext(const CString& text, BOOL bDown);
    CZemView* GetSearchPane();

    // Font selection.
    void OnViewFont();
    void ApplyFont(const LOGFONT* pLogFont, int nSize);

    // Marks of the record check and going to a line (zemview_marks.cpp). The
    // faulty lines are the document's results (CRecordResults), the same
    // for both panes, sorted, from 0; a new content drops them.
    const std::shared_ptr<const std::vector<int>>& GetFaultLines() const;
    bool IsFaultLine(int line) const;
    // The lines whose data differ from another file's, as spans sorted and
    // apart, in a colour of their own; from the document's results too.
    const std::shared_ptr<const std::vector<CLineSpan>>& GetDiffLines() const;
    bool IsDiffLine(int line) const;
    // Scrolls this pane so that line is its top line, as far as the pane
    // can scroll.
    void ScrollToTopLine(int line);

    // Printing.
    BOOL OnPreparePrinting(CPrintInfo* pInfo);
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo);
    void OnPrint(CDC* pDC, CPrintInfo* pInfo);
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo);
    void PrintHeader(CDC* pDC);
    void PrintBody(CDC* pDC);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab are keys like any other the pane does not know: they
    // do not move the focus (F6 and Shift+F6 switch panes).
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    // The pane handles no mouse wheel, neither over its text nor over its bars.
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests that must look inside the pane do it through this one peer.
    friend class CZemViewTestPeer;

    // The state both panes share, as the other pane tells it
    // (CopyStateToOtherPane): synchronized scrolling and the one find dialog
    // with the side it searches.
    void TakeSharedState(BOOL bSyncScroll, CFindReplaceDialog* pFindDialog, BOOL bSearchLeft);

    // Scroll bars: Qt's actions become the scroll request codes, and the bars
    // take their range, page and position from the pane alone.
    void ConnectScrollBar(QScrollBar* bar, bool bVertical);
    void OnScrollBarAction(bool bVertical, int action);
    void OnScrollBarPosition(bool bVertical, int pos);
    void SetScrollBar(bool bVertical, int maximum, int page, int pos);
    void SetScrollBarPos(bool bVertical, int pos);
    // Tints the rows of differing and faulty lines in the visible slots,
    // under the text (a faulty line's own tint over a difference's).
    void PaintFaultMarks(QPainter& painter, const QRegion& dirty);
    void PaintLineMark(QPainter& painter, int line, const QColor& band, const QColor& number);
    // Hatches the rows of lines the document cannot show now (their file was
    // written over in place), right of their numbers.
    void PaintUnavailableLines(QPainter& painter, const QRegion& dirty);
    // The left pane with the records' fields shown: line's visible text,
    // part from column textFirst of the line, in the fields' colours, with
    // a wrong byte count or checksum on the fault colour (zemview_marks.cpp).
    void DrawRecordFields(CDC* pDC, int line, int y, const CString& part, FileOffset textFirst);
    // The place now shown is the one the user chose: a move of the user's
    // (a scroll, a key, a search, "go to") calls this, a clamp does not.
    void KeepPlace()
    {
        m_nChosenTop = m_nTopLine;
        m_nChosenLeft = m_nLeftColumn;
    }
    // A paint whose dirty area reaches beyond the slots of the paint range
    // draws all slots, so nothing the platform erased is left blank.
    void WidenPaintRange(const QRect& dirty);
    // After a paint that could not draw its lines; out of memory is said
    // once, after the paint, until a paint succeeds again.
    void OnPaintFailed(bool bOutOfMemory);
    CZemView* GetOtherZemPane() const;
    // The document's pane width, widened by the columns the file's last line
    // number takes beyond the usual prefix.
    int ReadPaneWidth();
    // Runs OnSize with the client area's real size when it differs from the
    // size last reported.
    void FollowClientSize();

    // The pane's geometry: its place in the file in whole lines and columns,
    // what fits in the client area, the cell size in pixels, and the slots
    // the next paint draws (a scroll asks only for the uncovered ones).
    int m_nTopLine = 0;
    int m_nLeftColumn = 0;
    // Where the user put the pane, which a shorter file may not reach.
    int m_nChosenTop = 0;
    int m_nChosenLeft = 0;
    int m_nVisibleLines = 0;
    int m_nVisibleColumns = 0;
    // A slot at the bottom only partly visible: painted, not counted as shown.
    BOOL m_bPartialLine = 0;
    int m_nLineHeight = 0;
    int m_nCharWidth = 0;
    int m_nClientHeight = 0;
    int m_nClientWidth = 0;
    int m_nLineCount = 0;
    int m_nPaneWidth = 0;
    int m_nPaintFirst = 0;
    int m_nPaintEnd = 0;

    // The screen font, its size in tenths of a point, and what it was made of.
    int m_nFontSize = 130;
    LOGFONT m_logFont;
    std::unique_ptr<CFont> m_pFont;

    // The find state: the dialog both panes share (owned by itself), the
    // pane it searches, and the last match, highlighted while in view.
    CFindReplaceDialog* m_pFindDialog = nullptr;
    BOOL m_bSearchLeft = FALSE;
    int m_nFoundLine = 0;
    int m_nFoundColumn = 0;
    CString m_strFound;
    BOOL m_bFound = FALSE;

    // The print state, from the start of a print job to its end: the
    // printer's font and the page's measures in device pixels.
    std::unique_ptr<CFont> m_pPrintFont;
    BOOL m_bPrintFromTop = FALSE;
    unsigned int m_nPrintLineHeight = 0;
    int m_nPrintLeft = 0;
    unsigned int m_nPrintLines = 0;

    // Both panes scroll together.
    BOOL m_bSyncScroll = FALSE;

    // A paint ended without drawing all its slots (the file could not be
    // read, memory ran out): whatever a scroll would keep of the screen may
    // be blank, so the next paint draws every slot of the whole pane.
    bool m_bPaintIncomplete = false;
    bool m_bMemoryReported = false;
    // The painter of the paint under way, for the colours of the fields.
    QPainter* m_pPainter = nullptr;
};
