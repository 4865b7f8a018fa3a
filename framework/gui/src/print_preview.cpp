/*
 * The print preview takes over a main window's central area. RunPrintPreview prepares the view's
 * printing steps and builds a CPrintPreview; Open moves the client area and visible toolbars out
 * of sight, and ClosePreview puts them back and runs the end step once. QPrintPreviewWidget asks
 * for pages through paintRequested, and OnPaintRequested runs the begin step only on the first
 * request, then prints from the minimum to the maximum page. The buttons, and Page Up, Page Down
 * and Esc (caught by filters on the view and its children), turn pages, switch between one and two
 * pages, zoom through three states and close.
 */
#include "framework/gui/printpreview.h"

#include "framework/gui/dc.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/winapp.h"
#include "framework/services.h"

#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include <new>

namespace {

// Without an application object (tests, tools) the choice lives here.
int g_nPreviewPages = 0;

// Returns a reference, so callers read and write the same stored choice whichever place holds it.
int& PreviewPagesSetting()
{
    CWinApp* pApp = AfxGetApp();
    return pApp ? pApp->m_nNumPreviewPages : g_nPreviewPages;
}

// How much closer each zoom step shows the page than the whole-page view.
constexpr double kZoomSteps[] = {1.0, 2.0, 4.0};
// Highest index into kZoomSteps; state 0 is the fitted whole-page view, so state 2 shows the page
// four times closer than the fit.
constexpr int kMaxZoomState = 2;

} // namespace

BOOL RunPrintPreview(const CPrintSteps& steps)
{
    auto* pFrame = steps.pWidget ? qobject_cast<QMainWindow*>(steps.pWidget->window()) : nullptr;
    // One preview per main window: a window whose central widget is already a preview refuses a
    // second, and a widget outside any QMainWindow has no frame to take over.
    if (!pFrame || CPrintPreview::Find(pFrame))
        return FALSE;
    CPrintInfo info;
    info.m_bPreview = TRUE;
    info.m_pParent = pFrame;
    // When prepare refuses, nothing has been built yet, so no end step is owed.
    if (!steps.prepare(&info))
        return FALSE;
    // The frame owns the preview as its parent; ClosePreview schedules its deletion.
    auto* pPreview = new CPrintPreview(steps, info, pFrame);
    pPreview->Open();
    return TRUE;
}

CPrintPreview::CPrintPreview(const CPrintSteps& steps, const CPrintInfo& info, QMainWindow* pFrame)
    : QWidget(pFrame), m_steps(steps), m_info(info), m_pFrame(pFrame)
{
    setObjectName(QStringLiteral("zem_print_preview"));
    // Any stored value other than 2, including 0, starts with a single page.
    m_nPages = PreviewPagesSetting() == 2 ? 2 : 1;

    // GetButton indexes m_buttons by the Button value, so this order must match the order of those
    // values.
    static const MessageId kTexts[] = {MessageId::previewPrint,   MessageId::previewNextPage,
                                       MessageId::previewPrevPage, MessageId::previewTwoPages,
                                       MessageId::previewZoomIn,   MessageId::previewZoomOut,
                                       MessageId::previewClose};
    auto* pBar = new QHBoxLayout;
    for (MessageId text : kTexts) {
        auto* pButton = new QPushButton(AfxLoadMessage(text), this);
        // Tab focus only, so a click on a button leaves the keyboard with the page view, where the
        // key filter works.
        pButton->setFocusPolicy(Qt::TabFocus);
        pBar->addWidget(pButton);
        m_buttons.push_back(pButton);
    }
    pBar->addStretch(1);

    // Draws on the shared application printer, so the page layout shown is the one a print job
    // from this view would use.
    m_pView = new QPrintPreviewWidget(&AfxGetPrinter(), this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addLayout(pBar);
    pLayout->addWidget(m_pView, 1);

    connect(m_pView, &QPrintPreviewWidget::paintRequested, this, &CPrintPreview::OnPaintRequested);
    connect(m_pView, &QPrintPreviewWidget::previewChanged, this, &CPrintPreview::UpdateBar);
    connect(GetButton(buttonPrint), &QPushButton::clicked, this, &CPrintPreview::OnPrint);
    connect(GetButton(buttonNext), &QPushButton::clicked, this, [this] { TurnPage(+1); });
    connect(GetButton(buttonPrev), &QPushButton::clicked, this, [this] { TurnPage(-1); });
    connect(GetButton(buttonTwoPage), &QPushButton::clicked, this, &CPrintPreview::TogglePages);
    connect(GetButton(buttonZoomIn), &QPushButton::clicked, this, [this] { SetZoom(m_nZoomState + 1); });
    connect(GetButton(buttonZoomOut), &QPushButton::clicked, this, [this] { SetZoom(m_nZoomState - 1); });
    connect(GetButton(buttonClose), &QPushButton::clicked, this, &CPrintPreview::ClosePreview);
}

CPrintPreview::~CPrintPreview()
{
    // A main window that goes away with the preview open: the view's end step
    // still runs, while the view (kept below this widget) is alive.
    if (!m_bClosed) {
        m_bClosed = true;
        // m_bClosed makes the end step run once, whether ClosePreview or destruction comes first.
        m_steps.end(nullptr, &m_info);
    }
}

CPrintPreview* CPrintPreview::Find(const QMainWindow* pFrame)
{
    // qobject_cast gives null when the central widget is not a preview.
    return pFrame ? qobject_cast<CPrintPreview*>(pFrame->centralWidget()) : nullptr;
}

int CPrintPreview::GetPreviewPages()
{
    return PreviewPagesSetting();
}

void CPrintPreview::SetPreviewPages(int nPages)
{
    PreviewPagesSetting() = nPages == 1 || nPages == 2 ? nPages : 0;
}

QPushButton* CPrintPreview::GetButton(Button which) const
{
    return m_buttons[static_cast<size_t>(which)];
}

void CPrintPreview::Open()
{
    // The client area is kept below the preview, hidden, so that it lives
    // and dies with the window even if the window closes during the preview.
    m_pClientArea = m_pFrame->takeCentralWidget();
    m_pFrame->setCentralWidget(this);
    if (m_pClientArea) {
        m_pClientArea->setParent(this);
        m_pClientArea->hide();
    }
    // Only visible direct-child toolbars are hidden and remembered, so ClosePreview shows again
    // just those it hid.
    for (QToolBar* pBar : m_pFrame->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (pBar->isVisible()) {
            pBar->hide();
            m_hiddenBars.push_back(pBar);
        }
    }
    m_pView->setViewMode(m_nPages == 2 ? QPrintPreviewWidget::AllPagesView : QPrintPreviewWidget::SinglePageView);
    m_pView->fitInView();
    m_pView->updatePreview();
    show();
    m_pView->setFocus();
    // Key presses reach the focused inner widget first, so every existing child gets the filter as
    // well as the view; children made later do not.
    for (QWidget* pChild : m_pView->findChildren<QWidget*>())
        pChild->installEventFilter(this);
    m_pView->installEventFilter(this);
    UpdateBar();
}

void CPrintPreview::ClosePreview()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_steps.end(nullptr, &m_info);

    hide();
    // Taken out first because setCentralWidget deletes the widget it replaces, which would destroy
    // this preview while the method runs.
    if (m_pFrame->centralWidget() == this)
        m_pFrame->takeCentralWidget();
    if (m_pClientArea) {
        m_pFrame->setCentralWidget(m_pClientArea);
        m_pClientArea->show();
    }
    for (QToolBar* pBar : m_hiddenBars)
        pBar->show();
    if (m_steps.pWidget)
        m_steps.pWidget->setFocus();
    // takeCentralWidget leaves the preview without a parent; reparenting keeps it owned by the
    // frame until deleteLater runs.
    setParent(m_pFrame);
    deleteLater();
    Q_EMIT closed();
}

void CPrintPreview::OnPaintRequested(QPrinter* pPrinter)
{
    // Every request repaints all pages with a fresh painter; m_bBegun keeps the begin step to the
    // first request only.
    QPainter painter(pPrinter);
    CPainterDC dc(&painter, pPrinter);
    try {
        if (!m_bBegun) {
            m_steps.begin(&dc, &m_info);
            m_bBegun = true;
        }
        for (UINT nPage = m_info.GetMinPage(); nPage <= m_info.GetMaxPage(); ++nPage) {
            if (nPage > m_info.GetMinPage())
                pPrinter->newPage();
            m_info.m_nCurPage = nPage;
            m_steps.print(&dc, &m_info);
            // Stops at the maximum before incrementing, so a maximum equal to the largest UINT
            // cannot wrap the counter to 0 and loop forever.
            if (nPage == m_info.GetMaxPage())
                break;
        }
    } catch (const std::bad_alloc&) {
        // Said once, and not from inside the paint.
        if (!m_bMemoryReported) {
            m_bMemoryReported = true;
            // A zero-delay timer opens the box from the event loop once the paint has finished.
            QTimer::singleShot(0, this, [] { AfxMessageBox(AfxLoadSjisString(AFX_IDP_OUT_OF_MEMORY)); });
        }
    } catch (const std::exception&) {
        // Like a paint of the screen, a page that cannot be read ends its
        // drawing without a message; the preview shows what was drawn.
    }
}

void CPrintPreview::OnPrint()
{
    // A copy, so the job does not depend on this preview, which ClosePreview ends and schedules
    // for deletion before the job starts.
    const CPrintSteps steps = m_steps;
    ClosePreview();
    RunPrintJob(steps, FALSE);
}

void CPrintPreview::TurnPage(int nDelta)
{
    // Steps by the number of pages shown: in two-page mode, page 3 forward goes to 5; a target
    // outside 1 to pageCount leaves the page unchanged.
    const int nPage = m_pView->currentPage() + nDelta * m_nPages;
    if (nPage >= 1 && nPage <= m_pView->pageCount())
        m_pView->setCurrentPage(nPage);
    UpdateBar();
}

void CPrintPreview::TogglePages()
{
    m_nPages = m_nPages == 1 ? 2 : 1;
    PreviewPagesSetting() = m_nPages;
    m_pView->setViewMode(m_nPages == 2 ? QPrintPreviewWidget::AllPagesView : QPrintPreviewWidget::SinglePageView);
    // Going back to state 0 refits the new layout and resets the zoom buttons.
    SetZoom(0);
}

void CPrintPreview::SetZoom(int nState)
{
    if (nState < 0 || nState > kMaxZoomState)
        return;
    if (nState == 0) {
        m_pView->fitInView();
    } else {
        if (m_nZoomState == 0)
            m_dFitFactor = m_pView->zoomFactor();
        m_pView->setZoomFactor(m_dFitFactor * kZoomSteps[nState]);
        // Closer views start at the top left of the page, where the header
        // is, rather than in the middle of the empty lower half.
        if (auto* pGraphics = m_pView->findChild<QGraphicsView*>()) {
            pGraphics->horizontalScrollBar()->setValue(pGraphics->horizontalScrollBar()->minimum());
            pGraphics->verticalScrollBar()->setValue(pGraphics->verticalScrollBar()->minimum());
        }
    }
    m_nZoomState = nState;
    UpdateBar();
}

void CPrintPreview::UpdateBar()
{
    const int nCount = m_pView->pageCount();
    const int nCurrent = m_pView->currentPage();
    // Next is on while the last shown page lies before the end: with 5 pages, two shown and
    // current page 4, 4 + 2 - 1 = 5 is not below 5, so it is off.
    GetButton(buttonNext)->setEnabled(nCurrent + m_nPages - 1 < nCount);
    GetButton(buttonPrev)->setEnabled(nCurrent > 1);
    QPushButton* pToggle = GetButton(buttonTwoPage);
    pToggle->setText(AfxLoadMessage(m_nPages == 1 ? MessageId::previewTwoPages : MessageId::previewOnePage));
    // Two pages side by side only make sense for a longer document; showing
    // two of a one-page document can still be switched back.
    pToggle->setEnabled(m_nPages == 2 || nCount > 1);
    GetButton(buttonZoomIn)->setEnabled(m_nZoomState < kMaxZoomState);
    GetButton(buttonZoomOut)->setEnabled(m_nZoomState > 0);
}

bool CPrintPreview::HandleKey(int key)
{
    switch (key) {
    case Qt::Key_PageDown:
        TurnPage(+1);
        return true;
    case Qt::Key_PageUp:
        TurnPage(-1);
        return true;
    case Qt::Key_Escape:
        ClosePreview();
        return true;
    default:
        return false;
    }
}

bool CPrintPreview::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Keys HandleKey knows are consumed here; all other events go on to the watched widget.
    if (pEvent->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(pEvent)->key()))
        return true;
    return QWidget::eventFilter(pWatched, pEvent);
}

void CPrintPreview::keyPressEvent(QKeyEvent* pEvent)
{
    if (!HandleKey(pEvent->key()))
        QWidget::keyPressEvent(pEvent);
}
