// The pane: construction, the screen font and its metrics, the visible lines
// and columns with the scroll-bar settings, and painting with the highlight.
#include "view/zemview.h"
#include "pane_coordinates.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "base/file.h"
#include "framework/gui/print.h"
#include "framework/gui/printpreview.h"
#include "framework/gui/resstrings.h"
#include "framework/services.h"
#include "view/pane_text.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

CZemView::CZemView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The splitter draws the border between the panes; the pane has none.
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Both bars stay hidden until a file gives them something to count.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ConnectScrollBar(verticalScrollBar(), true);
    ConnectScrollBar(horizontalScrollBar(), false);

    AddMessageMap({
        ::OnCommand(ID_WINDOW_SYNC_SCROLL, [this] { OnWindowSyncScroll(); }),
        ::OnUpdate(ID_WINDOW_SYNC_SCROLL, [this](CCmdUI* ui) { OnUpdateWindowSyncScroll(ui); }),
        ::OnCommand(ID_VIEW_FONT, [this] { OnViewFont(); }),
        ::OnCommandRange(ID_SEARCH_LEFT, ID_SEARCH_RIGHT, [this](UINT id) { OnSearchPane(id); }),
        ::OnUpdateRange(ID_SEARCH_LEFT, ID_SEARCH_RIGHT, [this](CCmdUI* ui) { OnUpdateSearchPane(ui); }),
    });
    // The framework's print, direct print and preview, through the pane's
    // printing steps (zemview_print.cpp). The pages come from the file on
    // show, which a print to a file must not name either.
    auto steps = [this] {
        CPrintSteps printSteps = PrintStepsOf(this);
        printSteps.shownSource = [this] {
            const CZemDoc* doc = GetZemDoc();
            return doc ? doc->GetShownFileName() : CString();
        };
        return printSteps;
    };
    AddMessageMap({
        ::OnCommand(ID_FILE_PRINT, [steps] { RunPrintJob(steps(), FALSE); }),
        ::OnCommand(ID_FILE_PRINT_DIRECT, [steps] { RunPrintJob(steps(), TRUE); }),
        ::OnCommand(ID_FILE_PRINT_PREVIEW, [steps] { RunPrintPreview(steps()); }),
    });
}

CZemView::~CZemView()
{
    // The document must not hand out a pane that is gone.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CZemView* CZemView::FromView(CView* view)
{
    return dynamic_cast<CZemView*>(view);
}

CZemDoc* CZemView::GetZemDoc() const
{
    return dynamic_cast<CZemDoc*>(m_pDocument);
}

CZemView* CZemView::GetOtherZemPane() const
{
    CZemDoc* doc = GetZemDoc();
    CZemView* other = doc ? FromView(doc->GetOtherPane(this)) : nullptr;
    return other == this ? nullptr : other;
}

void CZemView::OnInitialUpdate()
{
    viewport()->update();
    if (!m_pFont) {
        m_logFont = LOGFONT();
        CPainterDC dc(nullptr, viewport());
        const int dpi = dc.GetDeviceCaps(LOGPIXELSY);
        m_logFont.lfHeight = -MulDiv(m_nFontSize, dpi, 720);
        m_logFont.lfCharSet = SHIFTJIS_CHARSET;
        m_logFont.lfPitchAndFamily = FIXED_PITCH;
        std::strcpy(m_logFont.lfFaceName, "Fixedsys");
        m_pFont = std::make_unique<CFont>();
        m_pFont->CreateFontIndirect(&m_logFont, dpi);
        UpdateFontMetrics();
    }
    // A pane not shown yet has had no size change reported, though its
    // client area may have its size already.
    FollowClientSize();
    CZemDoc* doc = GetZemDoc();
    m_nLineCount = doc ? doc->GetLineCount() : 0;
    m_nPaneWidth = ReadPaneWidth();
    m_nLeftColumn = 0;
    m_nTopLine = 0;
    KeepPlace();
    UpdateHScrollBar();
    UpdateVScrollBar();
    m_bFound = FALSE;
}

void CZemView::OnUpdate(CView* /*pSender*/, LPARAM lHint, CObject* /*pHint*/)
{
    if (lHint == CZemDoc::HINT_PANE_WIDTH)
        ResetPaneWidth();
    else
        viewport()->update();
}

void CZemView::OnDocumentEvent(CZemDoc::FileEvent event)
{
    if (event == CZemDoc::fileReloaded)
        OnFileReloaded();
    else if (event == CZemDoc::resultsChanged)
        viewport()->update();
}

void CZemView::UpdateFontMetrics()
{
    CPainterDC dc(nullptr, viewport());
    CFont* previous = dc.SelectObject(m_pFont.get());
    TEXTMETRIC metrics;
    dc.GetTextMetrics(&metrics);
    dc.SelectObject(previous);
    m_nLineHeight = std::max(1, metrics.tmHeight + metrics.tmExternalLeading);
    m_nCharWidth = std::max(1, metrics.tmAveCharWidth);
    UpdateHScrollBar();
    UpdateVScrollBar();
}

void CZemView::UpdateVScrollBar()
{
    const int lineHeight = std::max(1, m_nLineHeight);
    m_nVisibleLines = m_nClientHeight / lineHeight;
    m_bPartialLine = m_nClientHeight % lineHeight != 0 ? 1 : 0;
    const int maxTop = m_nLineCount - m_nVisibleLines + 1;
    m_nTopLine = std::max(0, std::min(m_nTopLine, maxTop));
    if (m_nVisibleLines < m_nLineCount)
        SetScrollBar(true, m_nLineCount, m_nVisibleLines, m_nTopLine);
    else
        SetScrollBar(true, 0, 0, 0);
}

void CZemView::UpdateHScrollBar()
{
    const int charWidth = std::max(1, m_nCharWidth);
    m_nVisibleColumns = m_nClientWidth / charWidth;
    const int maxLeft = m_nPaneWidth - m_nVisibleColumns + 1;
    m_nLeftColumn = std::max(0, std::min(m_nLeftColumn, maxLeft));
    if (m_nVisibleColumns < m_nPaneWidth - 1)
        SetScrollBar(false, m_nPaneWidth, m_nVisibleColumns, m_nLeftColumn);
    else
        SetScrollBar(false, 0, 0, 0);
}

void CZemView::resizeEvent(QResizeEvent* /*event*/)
{
    // Only the viewport's size changes arrive here. The event's size can be
    // stale: a size change delivered late, when the pane is first shown, is
    // measured before the bars it switches are laid out.
    FollowClientSize();
}

void CZemView::FollowClientSize()
{
    // Qt does not always report a size change of the client area: one made
    // while the first, delayed size change of a newly shown pane is being
    // handled (a scroll bar switched on or off there) is dropped. The counts
    // of visible lines and columns follow the real size all the same.
    const QSize client = viewport()->size();
    if (client.width() != m_nClientWidth || client.height() != m_nClientHeight)
        OnSize(0, client.width(), client.height());
}

void CZemView::OnSize(UINT /*nType*/, int cx, int cy)
{
    const int oldWidth = m_nClientWidth;
    const int oldHeight = m_nClientHeight;
    m_nClientWidth = cx;
    m_nClientHeight = cy;
    if (!m_pFont)
        return;
    if (cy != oldHeight)
        UpdateVScrollBar();
    if (cx != oldWidth)
        UpdateHScrollBar();
}

int CZemView::ReadPaneWidth()
{
    CZemDoc* doc = GetZemDoc();
    const int width = doc ? doc->GetPaneWidth(this) : 0;
    if (width <= 0 || m_nLineCount <= 0)
        return width;
    // The document counts a number prefix of 6 columns; the file's last line
    // number may need more, and the end of the widest line must stay within
    // reach of End however long the file.
    return width + PaneTextPrefixWidth(m_nLineCount - 1) - PaneTextPrefixWidth(0);
}

void CZemView::ResetPaneWidth()
{
    m_nPaneWidth = ReadPaneWidth();
    UpdateHScrollBar();
    m_bFound = FALSE;
    viewport()->update();
}

void CZemView::paintEvent(QPaintEvent* event)
{
    if (!m_pFont)
        return;
    QPainter painter(viewport());
    // Drawing is limited to what needs it; TextOut skips what lies outside.
    painter.setClipRegion(event->region());
    painter.setPen(viewport()->palette().color(QPalette::Text));
    WidenPaintRange(event->region().boundingRect());
    PaintFaultMarks(painter, event->region());
    CPainterDC dc(&painter, viewport());
    struct PainterInUse {
        QPainter*& kept;
        ~PainterInUse() { kept = nullptr; }
    } inUse{m_pPainter = &painter};
    try {
        OnDraw(&dc);
        PaintUnavailableLines(painter, event->region());
    } catch (const CFileException&) {
        // The line cannot be read now; the paint ends without a word, and the
        // next one draws every slot again.
        OnPaintFailed(false);
        return;
    } catch (const std::bad_alloc&) {
        OnPaintFailed(true);
        return;
    }
    if (!m_bPaintIncomplete)
        return;
    // Only a paint of the whole pane makes up for the failed one.
    if (QRegion(viewport()->rect()).subtracted(event->region()).isEmpty()) {
        m_bPaintIncomplete = false;
        m_bMemoryReported = false;
    } else {
        viewport()->update();
    }
}

void CZemView::OnPaintFailed(bool bOutOfMemory)
{
    m_nPaintFirst = m_nPaintEnd;
    m_bPaintIncomplete = true;
    if (!bOutOfMemory || m_bMemoryReported)
        return;
    // Not from inside the paint: a message box there would paint again.
    m_bMemoryReported = true;
    QTimer::singleShot(0, this, [] { AfxMessageBox(AfxLoadSjisString(AFX_IDP_OUT_OF_MEMORY)); });
}

void CZemView::WidenPaintRange(const QRect& dirty)
{
    if (m_nPaintFirst >= m_nPaintEnd || dirty.isEmpty())
        return;
    const int lineHeight = std::max(1, m_nLineHeight);
    const int firstSlot = std::max(0, dirty.top()) / lineHeight;
    const int endSlot = std::max(0, dirty.bottom()) / lineHeight + 1;
    // Two scrolls before one paint, a scroll across after one down, or a
    // window uncovered meanwhile: the range would miss rows that were erased.
    if (firstSlot < m_nPaintFirst || endSlot > m_nPaintEnd)
        m_nPaintFirst = m_nPaintEnd;
}

void CZemView::OnDraw(CDC* pDC)
{
    if (m_nPaintFirst >= m_nPaintEnd || m_pFindDialog || m_bPaintIncomplete) {
        m_nPaintFirst = 0;
        m_nPaintEnd = m_nVisibleLines + m_bPartialLine;
    }
    const int previousMode = pDC->SetBkMode(TRANSPARENT);
    CFont* previousFont = pDC->SelectObject(m_pFont.get());
    struct Restore {
        CDC* dc;
        int mode;
        CFont* font;
        ~Restore()
        {
            dc->SelectObject(font);
            dc->SetBkMode(mode);
        }
    } restore{pDC, previousMode, previousFont};

    CZemDoc* doc = GetZemDoc();
    const bool bFields = doc && m_pPainter && doc->IsRecordFieldsShown() && doc->GetLeftPane() == this;
    const int x = ClampCoordinate(-static_cast<std::int64_t>(m_nLeftColumn) * m_nCharWidth);
    while (m_nPaintFirst < m_nPaintEnd) {
        const int line = m_nTopLine + m_nPaintFirst;
        if (doc) {
            // Only the visible columns of a long line are asked for; a line
            // of usual length comes whole and is drawn as it always was.
            const int prefix = PaneTextPrefixWidth(line);
            const FileOffset first = std::max<FileOffset>(0, static_cast<FileOffset>(m_nLeftColumn) - prefix);
            FileOffset textFirst = 0;
            const CString part = doc->GetLineColumns(this, line, first, m_nVisibleColumns + 1, &textFirst);
            const int y = m_nPaintFirst * m_nLineHeight;
            if (part.empty() && doc->IsLineUnavailable(line)) {
                // Its number; the row is hatched after the text is drawn.
                pDC->TextOut(x, y, PaneTextLine(line, " "));
            } else if (bFields && !part.empty()) {
                DrawRecordFields(pDC, line, y, part, textFirst);
            } else if (textFirst == 0) {
                const CString text = PaneTextLine(line, part);
                if (!text.empty())
                    pDC->TextOut(x, y, text);
            } else {
                // The number lies left of the visible columns.
                pDC->TextOut(ClampCoordinate((prefix + textFirst - static_cast<std::int64_t>(m_nLeftColumn))
                                             * m_nCharWidth),
                             y, part);
            }
        }
        ++m_nPaintFirst;
    }

    if (m_bFound) {
        if (m_nFoundLine < m_nTopLine || m_nFoundLine >= m_nTopLine + m_nVisibleLines) {
            m_bFound = FALSE;
        } else {
            // The match sits after the line's own number prefix, which grows
            // by a column from line 100000 on.
            const std::int64_t column =
                static_cast<std::int64_t>(m_nFoundColumn) - m_nLeftColumn + PaneTextPrefixWidth(m_nFoundLine);
            const std::int64_t length = static_cast<std::int64_t>(m_strFound.size());
            CRect rect;
            rect.left = ClampCoordinate(column * m_nCharWidth);
            rect.top = (m_nFoundLine - m_nTopLine) * m_nLineHeight;
            rect.right = ClampCoordinate((column + length) * m_nCharWidth);
            rect.bottom = (m_nFoundLine - m_nTopLine + 1) * m_nLineHeight;
            pDC->InvertRect(rect);
        }
    }
}
