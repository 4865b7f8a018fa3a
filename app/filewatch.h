// Follows the download file on show while the window is open. A build
// rewrites it in place, renames a new file over it, or deletes it and writes
// it again, often in bursts of many writes. The watch notices each change
// (from the file system's notices, and by looking at the file whenever the
// window is activated, since notices can be missed on network file systems),
// waits until the file has been quiet for a moment, and then has the document
// read it again. The status bar says what came of it.
#pragma once

#include "document/file_identity.h"
#include "document/zemdoc.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

class CStatusBar;
class QWidget;

class CFileWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultSettleDelay = 200;  // milliseconds

    // window: its activation looks at the file; bar: where the notes go.
    CFileWatch(CZemDoc* pDocument, CStatusBar* pStatusBar, QWidget* window);
    ~CFileWatch() override;

    // How long the file must stay unchanged before it is read again.
    void SetSettleDelay(int ms) { m_settle.setInterval(ms); }
    int GetSettleDelay() const { return m_settle.interval(); }
    // A change was noticed and the watch waits for the file to settle.
    bool IsSettling() const { return m_settle.isActive(); }

    // Looks at the file now; a change starts the wait.
    void CheckNow();

    // The note the status bar shows for the last reload, or "" for none.
    QString GetNote() const { return m_strNote; }

signals:
    // A change of the file was noticed (the wait starts again).
    void changeNoticed();
    // The document read the file again, or tried to (see GetLastReload).
    void reloadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFileEvent(CZemDoc::FileEvent event);
    // Watches the document's file and its folder: a file renamed over the
    // path or written anew is another inode, which only the folder reports.
    void Arm();
    void WatchFileAgain();
    void OnNotice(bool bAboutTheFile);
    void OnSettled();
    void ShowNote(const QString& text);

    CZemDoc* m_pDocument;
    QPointer<CStatusBar> m_pStatusBar;
    QPointer<QWidget> m_pWindow;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    CString m_strPath;
    // The file as the last notice found it: notices about other files of
    // the folder leave it alone and are let go.
    CFileIdentity m_lastSeen;
    QString m_strNote;
};
