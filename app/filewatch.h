// Follows the download file on show while the window is open. A build
// rewrites it in place, renames a new file over it, or deletes it and writes
// it again, often in bursts of many writes. The watch notices each change
// (from the file system's notices, and by looking at the file whenever the
// window is activated, since notices can be missed on network file systems),
// waits until the file has been quiet for a moment, and then has the document
// read it again. The status bar says what came of it. A file whose last
// record is still being written is read again until it is whole, or taken as
// it is once it has not changed for a while.
#pragma once

#include "document/file_identity.h"
#include "document/zemdoc.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class CStatusBar;
class QWidget;

class CFileWatch : public QObject, public IDocumentObserver {
    Q_OBJECT

public:
    static constexpr int kDefaultSettleDelay = 200;  // milliseconds
    // How long a last record that is still being written may stay so before
    // the file is taken as it is.
    static constexpr int kDefaultPartialDelay = 2000;  // milliseconds
    // Milliseconds from any fixed start; the watch measures the quiet with it.
    using Clock = std::function<qint64()>;

    // window: its activation looks at the file; bar: where the notes go.
    CFileWatch(CZemDoc* pDocument, CStatusBar* pStatusBar, QWidget* window);
    ~CFileWatch() override;

    // How long the file must stay unchanged before it is read again.
    void SetSettleDelay(int ms) { m_nSettleDelay = ms; }
    int GetSettleDelay() const { return m_nSettleDelay; }
    void SetPartialDelay(int ms) { m_nPartialDelay = ms; }
    // The clock the quiet is measured by (a steady clock unless set): the
    // timers only wake the watch, which then asks the clock how long the
    // file has been quiet.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // A change was noticed and the watch waits for the file to settle.
    bool IsSettling() const { return m_settle.isActive(); }

    // Looks at the file now; a change starts the wait.
    void CheckNow();

    // The note the status bar shows for the last reload, or "" for none.
    QString GetNote() const { return m_strNote; }

signals:
    // The document opened a file (another one, or the same one again).
    void fileOpened();
    // A change of the file was noticed (the wait starts again).
    void changeNoticed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The document's notice: a file opened, read again, or not.
    void OnDocumentEvent(CZemDoc::FileEvent event) override;
    // Watches the document's file and its folder: a file renamed over the
    // path or written anew is another inode, which only the folder reports.
    void Arm();
    // Watches the file the path names now (another one after a link was
    // pointed elsewhere or a file renamed over it), the path's folder and
    // the folder of the file a link leads to.
    void FollowPath();
    void OnNotice(bool bAboutTheFile);
    // Starts the wait for quiet from now.
    void NoteChange();
    void OnSettled();
    void OnPartialWaited();
    void ShowNote(const QString& text);
    qint64 Now() const;

    CZemDoc* m_pDocument;
    QPointer<CStatusBar> m_pStatusBar;
    QPointer<QWidget> m_pWindow;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    int m_nSettleDelay = kDefaultSettleDelay;
    // When the last change was noticed, by m_clock.
    qint64 m_nLastChange = 0;
    Clock m_clock;
    // A last record being written: the file as it was found so, and since when.
    QTimer m_partial;
    int m_nPartialDelay = kDefaultPartialDelay;
    bool m_bPartialPending = false;
    bool m_bSettledReload = false;
    CFileIdentity m_partialSeen;
    qint64 m_nPartialSince = 0;
    CString m_strPath;
    // The inode the file watch is on.
    CFileIdentity m_watchedFile;
    // The file as the last notice found it: notices about other files of
    // the folder leave it alone and are let go.
    CFileIdentity m_lastSeen;
    QString m_strNote;
};
