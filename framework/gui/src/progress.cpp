#include "framework/gui/progress.h"

#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>

namespace {

int g_nShowDelay = 500;

// The events by which a user could start other work while this runs.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

CStatusBarProgress::CStatusBarProgress(CStatusBar* statusBar, QString label)
    : m_pStatusBar(statusBar), m_strLabel(std::move(label))
{
    m_started.start();
}

CStatusBarProgress::~CStatusBarProgress()
{
    if (!m_pBar)
        return;
    qApp->removeEventFilter(this);
    if (!m_pStatusBar)
        return;
    delete m_pBar;
    m_pStatusBar->SetIdleMessage(m_strIdleBefore);
    if (m_bCancelled)
        m_pStatusBar->ShowNote(AfxLoadMessage(MessageId::workCancelled));
    if (m_bCloseRequested) {
        // Not from here: the work that ends with this indicator is still
        // unwinding, and the window and its panes must outlive it.
        QPointer<QWidget> window = m_pStatusBar->window();
        QTimer::singleShot(0, window, [window] {
            if (window)
                window->close();
        });
    }
}

void CStatusBarProgress::SetShowDelay(int ms)
{
    g_nShowDelay = ms;
}

bool CStatusBarProgress::Update(FileOffset done, FileOffset total)
{
    // Work that ends quickly behaves as it always did.
    if (m_started.elapsed() < g_nShowDelay || !m_pStatusBar)
        return true;
    if (!m_pBar)
        Show();
    else if (m_lastPump.elapsed() < 30)
        return !m_bCancelled;
    const int permille = total > 0 ? static_cast<int>(std::min<FileOffset>(done, total) * 1000 / total) : 0;
    m_pBar->setValue(permille);
    m_lastPump.start();
    // Paints and timers run; the filter holds back input, and notes Esc.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_bCancelled;
}

void CStatusBarProgress::Show()
{
    // The message pane says what runs, in place of the idle text; a note
    // left from earlier work goes.
    const int paneHeight = m_pStatusBar->GetPaneHeight();
    m_strIdleBefore = m_pStatusBar->GetIdleMessage();
    m_pStatusBar->clearMessage();
    m_pStatusBar->SetIdleMessage(m_strLabel + AfxLoadMessage(MessageId::pressEscToCancel));
    m_pBar = new QProgressBar(m_pStatusBar);
    m_pBar->setRange(0, 1000);
    m_pBar->setTextVisible(true);
    m_pBar->setFormat(QStringLiteral("%p%"));
    m_pBar->setMaximumWidth(200);
    // No taller than the panes beside it: the status bar keeps its height,
    // so the panes above neither shrink nor lose their partial bottom row.
    if (paneHeight > 0)
        m_pBar->setFixedHeight(paneHeight);
    // After the message pane, before the key indicators.
    m_pStatusBar->insertWidget(1, m_pBar);
    qApp->installEventFilter(this);
    m_lastPump.start();
}

bool CStatusBarProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsUserInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_bCancelled = true;
    if (event->type() == QEvent::Close && m_pStatusBar) {
        // The close box of the main window (its platform window is told
        // first): the work stops, and the window closes after it. Another
        // window's close waits, as other input does.
        QWidget* window = m_pStatusBar->window();
        if (watched == window || (window->windowHandle() && watched == window->windowHandle())) {
            m_bCancelled = true;
            m_bCloseRequested = true;
        }
        event->ignore();
    }
    return true;
}
