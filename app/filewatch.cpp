#include "filewatch.h"

#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/services.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

// Status-bar notes, in the manner of the other texts of the status bar.
QString DecodeName(const CString& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool SameInode(const CFileIdentity& a, const CFileIdentity& b)
{
    return a.bExists == b.bExists && a.nDevice == b.nDevice && a.nInode == b.nInode;
}

// The folder of the file the path leads to, also when that file is gone
// for now (a link left dangling while the file is written anew).
QString FolderOfLinkTarget(const QFileInfo& info)
{
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return QFileInfo(canonical).absolutePath();
    QFileInfo at = info;
    for (int depth = 0; depth < 40 && at.isSymLink(); ++depth)
        at = QFileInfo(at.symLinkTarget());
    return at.absolutePath();
}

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
    case CZemDoc::reloadPartial:
        return AfxLoadMessage(MessageId::showingBeforePartial).arg(time);
    default:
        return AfxLoadMessage(MessageId::showingBeforeFailed).arg(time);
    }
}

} // namespace

CFileWatch::CFileWatch(CZemDoc* pDocument, CStatusBar* pStatusBar, QWidget* window)
    : QObject(window), m_pDocument(pDocument), m_pStatusBar(pStatusBar), m_pWindow(window)
{
    m_clock = [] {
        return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    };
    // Named, so that a test can tell when the watch looked at its clock.
    m_settle.setParent(this);
    m_settle.setObjectName(QStringLiteral("SettleTimer"));
    m_partial.setParent(this);
    m_partial.setObjectName(QStringLiteral("PartialRecordTimer"));
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &CFileWatch::OnSettled);
    m_partial.setSingleShot(true);
    connect(&m_partial, &QTimer::timeout, this, &CFileWatch::OnPartialWaited);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { OnNotice(true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnNotice(false); });
    if (window)
        window->installEventFilter(this);
    if (m_pDocument) {
        m_pDocument->AddObserver(this);
        Arm();
    }
}

CFileWatch::~CFileWatch()
{
    if (m_pDocument)
        m_pDocument->RemoveObserver(this);
}

void CFileWatch::OnDocumentEvent(CZemDoc::FileEvent event)
{
    switch (event) {
    case CZemDoc::fileOpened:
        // Another file, or the same one opened again: a note about the
        // previous state no longer applies.
        m_settle.stop();
        m_partial.stop();
        m_bPartialPending = false;
        Arm();
        ShowNote(QString());
        emit fileOpened();
        break;
    case CZemDoc::fileReloaded:
    case CZemDoc::fileReloadFailed:
        // A reload may have come from a search, an export or a print as
        // well; a change still awaited is now read.
        m_settle.stop();
        FollowPath();
        m_lastSeen = CFileIdentity::Of(m_strPath);
        if (m_pDocument->GetLastReload() == CZemDoc::reloadPartial) {
            // Taken as it is once it has stayed so: the wait counts from the
            // change that made it so, and starts again with any other.
            if (!m_bPartialPending || m_lastSeen != m_partialSeen) {
                m_bPartialPending = true;
                m_partialSeen = m_lastSeen;
                // A reload of a command's may come before the notice of
                // the write: the wait then counts from now.
                m_nPartialSince = m_bSettledReload ? m_nLastChange : Now();
            }
            m_partial.start(static_cast<int>(std::max<qint64>(1, m_nPartialDelay - (Now() - m_nPartialSince))));
        } else {
            m_bPartialPending = false;
            m_partial.stop();
        }
        ShowNote(ReloadNote(m_pDocument->GetLastReload()));
        break;
    case CZemDoc::resultsChanged:
        break;
    }
}

qint64 CFileWatch::Now() const
{
    return m_clock();
}

void CFileWatch::Arm()
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_watchedFile = CFileIdentity();
    m_strPath = m_pDocument->GetPathName();
    m_lastSeen = m_pDocument->GetFileIdentity();
    FollowPath();
}

void CFileWatch::FollowPath()
{
    if (m_strPath.empty())
        return;
    const QString path = DecodeName(m_strPath);
    // A watch stays on the inode it was set on, whatever name it was set
    // by: once the path names another file (a link pointed elsewhere, a
    // file renamed over one that lives on under another name), it is set
    // again, or writes in place to the new file would go unseen.
    const CFileIdentity now = CFileIdentity::Of(m_strPath);
    const bool watching = m_watcher.files().contains(path);
    if (now.bExists && (!watching || !SameInode(now, m_watchedFile))) {
        if (watching)
            m_watcher.removePath(path);
        m_watcher.addPath(path);
        m_watchedFile = now;
    }
    // The folders where a file renamed over the path, or over the file a
    // link leads to, shows up.
    const QFileInfo info(path);
    QStringList folders{info.absolutePath()};
    const QString targetFolder = FolderOfLinkTarget(info);
    if (!folders.contains(targetFolder))
        folders.append(targetFolder);
    const QStringList watchedFolders = m_watcher.directories();
    for (const QString& folder : watchedFolders)
        if (!folders.contains(folder))
            m_watcher.removePath(folder);
    for (const QString& folder : folders)
        if (!watchedFolders.contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
}

void CFileWatch::OnNotice(bool bAboutTheFile)
{
    if (m_strPath.empty())
        return;
    FollowPath();
    const CFileIdentity now = CFileIdentity::Of(m_strPath);
    if (!bAboutTheFile && now == m_lastSeen)
        return;
    m_lastSeen = now;
    NoteChange();
}

void CFileWatch::NoteChange()
{
    m_nLastChange = Now();
    m_settle.start(std::max(1, m_nSettleDelay));
    emit changeNoticed();
}

void CFileWatch::CheckNow()
{
    if (m_pDocument && m_pDocument->CheckFile() != CZemDoc::fileCurrent) {
        m_lastSeen = CFileIdentity::Of(m_strPath);
        NoteChange();
    }
}

void CFileWatch::OnSettled()
{
    if (!m_pDocument)
        return;
    // Long work (a search, an export) lets the window paint while it runs,
    // and holds the line index a reload would replace: the file is read
    // again only after it.
    if (CProgress::IsRunning()) {
        m_settle.start(std::max(1, m_nSettleDelay));
        return;
    }
    // The timer only wakes the watch: quiet is what the clock says.
    const qint64 quiet = Now() - m_nLastChange;
    if (quiet < m_nSettleDelay) {
        m_settle.start(static_cast<int>(m_nSettleDelay - quiet));
        return;
    }
    // A file that is back as it was is left alone; anything else is read
    // again (or tried, and noted).
    if (m_pDocument->CheckFile() == CZemDoc::fileCurrent)
        return;
    m_bSettledReload = true;
    m_pDocument->Reload();
    m_bSettledReload = false;
}

void CFileWatch::OnPartialWaited()
{
    if (!m_pDocument || !m_bPartialPending)
        return;
    if (CProgress::IsRunning() || m_settle.isActive()) {
        // Later; a change meanwhile is read first, and judged again.
        m_partial.start(std::max(1, m_nSettleDelay));
        return;
    }
    const qint64 waited = Now() - m_nPartialSince;
    if (waited < m_nPartialDelay) {
        m_partial.start(static_cast<int>(m_nPartialDelay - waited));
        return;
    }
    // Unchanged all this while: the last record is what the file holds.
    if (CFileIdentity::Of(m_strPath) != m_partialSeen || m_pDocument->CheckFile() == CZemDoc::fileCurrent)
        return;
    m_pDocument->Reload(true);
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
