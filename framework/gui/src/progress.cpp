#include "framework/gui/progress.h"

#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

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
    if (m_pBar) {
        qApp->removeEventFilter(this);
        delete m_pLabel;
        delete m_pBar;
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
    m_pLabel = new QLabel(m_strLabel + AfxLoadMessage(MessageId::pressEscToCancel), m_pStatusBar);
    m_pBar = new QProgressBar(m_pStatusBar);
    m_pBar->setRange(0, 1000);
    m_pBar->setTextVisible(true);
    m_pBar->setFormat(QStringLiteral("%p%"));
    m_pBar->setMaximumWidth(200);
    // After the message pane, before the key indicators.
    m_pStatusBar->insertWidget(1, m_pLabel);
    m_pStatusBar->insertWidget(2, m_pBar);
    qApp->installEventFilter(this);
    m_lastPump.start();
}

bool CStatusBarProgress::eventFilter(QObject* /*watched*/, QEvent* event)
{
    if (!IsUserInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        m_bCancelled = true;
    return true;
}
