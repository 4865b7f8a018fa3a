#include "filewatch.h"

#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/services.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QWidget>

namespace {

// Status-bar notes, in the manner of the other texts of the status bar.
QString ReloadNote(CZemDoc::ReloadResult result)
{
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    switch (result) {
    case CZemDoc::reloadDone:
        return AfxLoadMessage(MessageId::reloadedChanged).arg(time);
    case CZemDoc::reloadMissing:
        return AfxLoadMessage(MessageId::showingDeleted).arg(time);
    case CZemDoc::reloadRefused:
        return AfxLoadMessage(MessageId::showingBeforeRefused).arg(time);
    default:
        return AfxLoadMessage(MessageId::showingBeforeFailed).arg(time);
    }
}

} // namespace

CFileWatch::CFileWatch(CZemDoc* pDocument, CStatusBar* pStatusBar, QWidget* window)
    : QObject(window), m_pDocument(pDocument), m_pStatusBar(pStatusBar), m_pWindow(window)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kDefaultSettleDelay);
    connect(&m_settle, &QTimer::timeout, this, &CFileWatch::OnSettled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { OnNotice(true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnNotice(false); });
    if (window)
        window->installEventFilter(this);
    if (m_pDocument) {
        m_pDocument->SetFileListener([this](CZemDoc::FileEvent event) { OnFileEvent(event); });
        Arm();
    }
}

CFileWatch::~CFileWatch()
{
    if (m_pDocument)
        m_pDocument->SetFileListener(nullptr);
}

void CFileWatch::OnFileEvent(CZemDoc::FileEvent event)
{
    switch (event) {
    case CZemDoc::fileOpened:
        // Another file, or the same one opened again: a note about the
        // previous state no longer applies.
        m_settle.stop();
        Arm();
        ShowNote(QString());
        break;
    case CZemDoc::fileReloaded:
    case CZemDoc::fileReloadFailed:
        // A reload may have come from a search, an export or a print as
        // well; a change still awaited is now read.
        m_settle.stop();
        WatchFileAgain();
        m_lastSeen = CFileIdentity::Of(m_strPath);
        ShowNote(ReloadNote(m_pDocument->GetLastReload()));
        emit reloadFinished();
        break;
    }
}

void CFileWatch::Arm()
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_strPath = m_pDocument->GetPathName();
    m_lastSeen = m_pDocument->GetFileIdentity();
    if (m_strPath.empty())
        return;
    const QString path = QFile::decodeName(QByteArray::fromStdString(m_strPath));
    m_watcher.addPath(QFileInfo(path).absolutePath());
    WatchFileAgain();
}

void CFileWatch::WatchFileAgain()
{
    if (m_strPath.empty())
        return;
    const QString path = QFile::decodeName(QByteArray::fromStdString(m_strPath));
    if (!m_watcher.files().contains(path) && QFileInfo::exists(path))
        m_watcher.addPath(path);
}

void CFileWatch::OnNotice(bool bAboutTheFile)
{
    if (m_strPath.empty())
        return;
    // After a rename over the path or a new file, the old inode's watch is gone.
    WatchFileAgain();
    const CFileIdentity now = CFileIdentity::Of(m_strPath);
    if (!bAboutTheFile && now == m_lastSeen)
        return;
    m_lastSeen = now;
    m_settle.start();
    emit changeNoticed();
}

void CFileWatch::CheckNow()
{
    if (m_pDocument && m_pDocument->CheckFile() != CZemDoc::fileCurrent) {
        m_lastSeen = CFileIdentity::Of(m_strPath);
        m_settle.start();
        emit changeNoticed();
    }
}

void CFileWatch::OnSettled()
{
    if (!m_pDocument)
        return;
    // Long work (a search, an export) lets the window paint while it runs;
    // the file is read again only after it.
    if (CProgress::IsRunning()) {
        m_settle.start();
        return;
    }
    // Quiet since the last notice. A file that is back as it was is left
    // alone; anything else is read again (or tried, and noted).
    if (m_pDocument->CheckFile() == CZemDoc::fileCurrent)
        return;
    m_pDocument->Reload();
}

void CFileWatch::ShowNote(const QString& text)
{
    m_strNote = text;
    if (m_pStatusBar)
        m_pStatusBar->SetIdleMessage(text);
}

bool CFileWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pWindow && event->type() == QEvent::WindowActivate)
        CheckNow();
    return QObject::eventFilter(watched, event);
}
