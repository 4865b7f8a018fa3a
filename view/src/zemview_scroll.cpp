// Scrolling in whole lines and columns, the scroll bars, the keys, and
// synchronized scrolling of the two panes.
#include "view/zemview.h"

#include "document/zemdoc.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// Qt's actions as the scroll request codes. Dragging (SliderMove) does no
// work: only the release of the thumb scrolls.
UINT CodeOfAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
        return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
        return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return SB_BOTTOM;
    case QAbstractSlider::SliderMove:
        return SB_THUMBTRACK;
    default:
        return SB_ENDSCROLL;
    }
}

// The keys of the pane as the platform's virtual key codes; 0 for the rest.
UINT VirtualKeyOf(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return 0;
    }
}

// How far a scroll request moves a position `current` along `count` lines or
// columns of which `visible` fit, by `page` for a page. The position goes no
// lower than the start and no higher than one past the point where the last
// line or column comes into view; THUMBTRACK, ENDSCROLL and unknown codes do
// not move it, though a position beyond the limit comes back within it.
int ScrollDistance(UINT code, int pos, int current, int count, int visible, int page)
{
    int d = 0;
    switch (code) {
    case SB_LINEUP:
        d = -1;
        break;
    case SB_LINEDOWN:
        d = 1;
        break;
    case SB_PAGEUP:
        d = -page;
        break;
    case SB_PAGEDOWN:
        d = page;
        break;
    case SB_THUMBPOSITION:
        d = pos - current;
        break;
    case SB_TOP:
        d = -current;
        break;
    case SB_BOTTOM:
        d = count - current;
        break;
    default:
        break;
    }
    const int hi = count - visible - current + 1;
    const int lo = -current;
    d = std::min(d, hi);
    if (d < lo)
        d = lo;
    return d;
}

} // namespace

void CZemView::ConnectScrollBar(QScrollBar* bar, bool bVertical)
{
    // Positions count lines or columns; the thumb scrolls on release only.
    bar->setTracking(false);
    bar->setSingleStep(1);
    bar->installEventFilter(this);
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bVertical](int action) { OnScrollBarAction(bVertical, action); });
    connect(bar, &QAbstractSlider::sliderReleased, this,
            [this, bar, bVertical] { OnScrollBarPosition(bVertical, bar->sliderPosition()); });
    // The pane sets its bars with signals blocked, so a change seen here came
    // from the bar itself without an action ("Scroll here" of its menu).
    connect(bar, &QAbstractSlider::valueChanged, this, [this, bVertical](int value) {
        if (value != (bVertical ? m_nTopLine : m_nLeftColumn))
            OnScrollBarPosition(bVertical, value);
    });
}

void CZemView::OnScrollBarAction(bool bVertical, int action)
{
    const UINT code = CodeOfAction(action);
    if (bVertical)
        OnVScroll(code, 0);
    else
        OnHScroll(code, 0);
    // Qt has already moved the thumb where it thought best; the pane decides.
    SetScrollBarPos(bVertical, bVertical ? m_nTopLine : m_nLeftColumn);
}

void CZemView::OnScrollBarPosition(bool bVertical, int pos)
{
    const UINT position = static_cast<UINT>(std::max(0, pos));
    if (bVertical)
        OnVScroll(SB_THUMBPOSITION, position);
    else
        OnHScroll(SB_THUMBPOSITION, position);
    SetScrollBarPos(bVertical, bVertical ? m_nTopLine : m_nLeftColumn);
}

void CZemView::SetScrollBar(bool bVertical, int maximum, int page, int pos)
{
    QScrollBar* bar = bVertical ? verticalScrollBar() : horizontalScrollBar();
    {
        const QSignalBlocker blocker(bar);
        // The platform's maximum includes the page; Qt's is the last position.
        const int qtMaximum = maximum > 0 ? maximum - page + 1 : 0;
        bar->setRange(0, std::max(0, qtMaximum));
        bar->setPageStep(page);
        bar->setValue(pos);
    }
    // A bar with nothing to scroll is hidden. Showing or hiding it resizes
    // the client area at once, and that size change comes back to OnSize.
    const Qt::ScrollBarPolicy policy = maximum > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    bool switched = false;
    if (bVertical && verticalScrollBarPolicy() != policy) {
        setVerticalScrollBarPolicy(policy);
        switched = true;
    } else if (!bVertical && horizontalScrollBarPolicy() != policy) {
        setHorizontalScrollBarPolicy(policy);
        switched = true;
    }
    if (switched)
        FollowClientSize();
}

void CZemView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Qt lays out a bar switched on or off only while the pane is visible. A
    // file opened while the pane was hidden (behind the print preview) has
    // switched them since, and the pane may come back at its old size, with no
    // size change to lay them out: set the policies again, now that it shows.
    setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
    FollowClientSize();
}

void CZemView::SetScrollBarPos(bool bVertical, int pos)
{
    QScrollBar* bar = bVertical ? verticalScrollBar() : horizontalScrollBar();
    const QSignalBlocker blocker(bar);
    bar->setValue(pos);
}

void CZemView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // The pane moves its contents itself, in whole lines and columns.
}

void CZemView::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

bool CZemView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel
        && (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        event->ignore();
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CZemView::OnVScroll(UINT nSBCode, UINT nPos)
{
    ScrollVertical(nSBCode, static_cast<int>(nPos));
}

void CZemView::OnHScroll(UINT nSBCode, UINT nPos)
{
    ScrollHorizontal(nSBCode, static_cast<int>(nPos));
}

void CZemView::ScrollVertical(UINT code, int pos)
{
    // A page is the whole lines in view, and at least one line.
    const int d = ScrollDistance(code, pos, m_nTopLine, m_nLineCount, m_nVisibleLines, std::max(m_nVisibleLines, 1));
    ScrollLines(d);
    KeepPlace();
    if (d != 0 && m_bSyncScroll) {
        if (CZemView* other = GetOtherZemPane())
            other->ScrollLines(m_nTopLine - other->GetTopLine());
    }
}

void CZemView::ScrollLines(int n)
{
    if (n == 0)
        return;
    m_nTopLine += n;
    KeepPlace();
    const int nSlots = m_nVisibleLines + m_bPartialLine;
    // A move of a whole pane or more leaves nothing to keep, and after a
    // paint that failed what is on screen may be blank: all is redrawn.
    if (m_bPaintIncomplete || std::abs(static_cast<long long>(n)) > nSlots)
        viewport()->update();
    else
        viewport()->scroll(0, -n * m_nLineHeight);
    SetScrollBarPos(true, m_nTopLine);
    if (n < 0) {
        m_nPaintFirst = 0;
        m_nPaintEnd = std::min(-n, nSlots);
    } else {
        m_nPaintFirst = std::max(0, m_nVisibleLines - n);
        m_nPaintEnd = nSlots;
    }
}

void CZemView::ScrollHorizontal(UINT code, int pos)
{
    // A page across is eight columns, however wide the pane.
    const int d = ScrollDistance(code, pos, m_nLeftColumn, m_nPaneWidth, m_nVisibleColumns, 8);
    KeepPlace();
    if (d == 0)
        return;
    m_nLeftColumn += d;
    KeepPlace();
    SetScrollBarPos(false, m_nLeftColumn);
    if (m_bPaintIncomplete || std::abs(static_cast<long long>(d)) > m_nVisibleColumns + 1)
        viewport()->update();
    else
        viewport()->scroll(-d * m_nCharWidth, 0);
}

void CZemView::keyPressEvent(QKeyEvent* event)
{
    // Keys the pane does not know end here too: nothing passes them on.
    event->accept();
    const UINT key = VirtualKeyOf(event->key());
    if (key != 0)
        OnKeyDown(key, 1, 0, (event->modifiers() & Qt::ControlModifier) != 0);
}

bool CZemView::focusNextPrevChild(bool /*next*/)
{
    return false;
}

void CZemView::OnKeyDown(UINT nChar, UINT /*nRepCnt*/, UINT /*nFlags*/, bool bCtrl)
{
    CZemView* other = GetOtherZemPane();
    auto across = [this, other](UINT code) {
        ScrollHorizontal(code, 0);
        if (other)
            other->ScrollHorizontal(code, 0);
    };
    auto vertical = [this, other](UINT code) {
        ScrollVertical(code, 0);
        // With synchronized scrolling the first call has moved the other pane.
        if (!m_bSyncScroll && other)
            other->ScrollVertical(code, 0);
    };
    switch (nChar) {
    case VK_PRIOR:
        vertical(SB_PAGEUP);
        break;
    case VK_NEXT:
        vertical(SB_PAGEDOWN);
        break;
    case VK_END:
        bCtrl ? vertical(SB_BOTTOM) : across(SB_BOTTOM);
        break;
    case VK_HOME:
        bCtrl ? vertical(SB_TOP) : across(SB_TOP);
        break;
    case VK_LEFT:
        across(SB_LINEUP);
        break;
    case VK_UP:
        vertical(SB_LINEUP);
        break;
    case VK_RIGHT:
        across(SB_LINEDOWN);
        break;
    case VK_DOWN:
        vertical(SB_LINEDOWN);
        break;
    default:
        break;
    }
}

void CZemView::OnWindowSyncScroll()
{
    CZemView* other = GetOtherZemPane();
    m_bSyncScroll = !m_bSyncScroll;
    CopyStateToOtherPane();
    if (!m_bSyncScroll || !other)
        return;
    const int otherTop = other->GetTopLine();
    CZemDoc* doc = GetZemDoc();
    // The left pane follows the right one, whichever pane got the command.
    if (doc && FromView(doc->GetRightPane()) == this)
        other->ScrollLines(m_nTopLine - otherTop);
    else
        ScrollLines(otherTop - m_nTopLine);
}

void CZemView::OnUpdateWindowSyncScroll(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(m_bSyncScroll ? 1 : 0);
}

void CZemView::CopyStateToOtherPane()
{
    CZemView* other = GetOtherZemPane();
    if (!other)
        return;
    other->TakeSharedState(m_bSyncScroll, m_pFindDialog, m_bSearchLeft);
}

void CZemView::TakeSharedState(BOOL bSyncScroll, CFindReplaceDialog* pFindDialog, BOOL bSearchLeft)
{
    m_bSyncScroll = bSyncScroll;
    m_pFindDialog = pFindDialog;
    m_bSearchLeft = bSearchLeft;
}
