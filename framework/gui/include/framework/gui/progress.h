// The progress of long work in the status bar: nothing for work that ends
// quickly; past a moment, the work's text in the message pane and the share
// done as a bar, the window kept painted, input held back, and Esc to cancel.
// Closing the window meanwhile cancels the work and closes the window once
// the work has unwound.
#pragma once

#include "framework/services.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class CStatusBar;
class QProgressBar;

class CStatusBarProgress : public QObject, public IProgressIndicator {
public:
    CStatusBarProgress(CStatusBar* statusBar, QString label);
    ~CStatusBarProgress() override;

    bool Update(FileOffset done, FileOffset total) override;

    // How long work runs before its progress shows (milliseconds).
    static void SetShowDelay(int ms);
    // The bar, while it shows; for tests.
    QProgressBar* GetBar() const { return m_pBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();

    QPointer<CStatusBar> m_pStatusBar;
    QString m_strLabel;
    QString m_strIdleBefore;  // what the message pane showed before the work
    QElapsedTimer m_started;
    QElapsedTimer m_lastPump;
    QProgressBar* m_pBar = nullptr;
    bool m_bCancelled = false;
    bool m_bCloseRequested = false;
};
