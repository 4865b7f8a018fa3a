// The status bar: a message pane that stretches over the free width and shows
// the idle text or the prompt of the highlighted command, followed by the key
// indicator panes, each as wide as its text and showing it only while its
// lock is on.
#pragma once

#include "framework/types.h"

#include <QStatusBar>

#include <utility>
#include <vector>

class QLabel;
struct CLockKeyState;

class CStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit CStatusBar(QWidget* parent = nullptr);
    ~CStatusBar() override;

    // The panes, ID_SEPARATOR standing for the message pane; the texts come
    // from the framework's strings. FALSE for an unknown indicator.
    BOOL SetIndicators(const UINT* ids, int count);

    // What the message pane shows now: a prompt, or the idle text.
    QString GetMessageText() const;
    // Makes text what the message pane shows when no prompt covers it; an
    // empty text brings back the idle text.
    void SetIdleMessage(const QString& text);
    // What the message pane shows when no prompt covers it.
    QString GetIdleMessage() const;
    // A short note ("中止しました") over the message pane until the next
    // prompt, the next note or a few seconds have passed.
    void ShowNote(const QString& text);
    // The height the panes have in the bar as it is laid out now: what a
    // widget put in it must not exceed, or the bar grows and the window's
    // client area above it shrinks.
    int GetPaneHeight() const;
    // What indicator nID shows now (its text, or nothing).
    QString GetIndicatorText(UINT nID) const;

    void ShowLockState(const CLockKeyState& state);
    // Reads the lock keys again and shows them.
    void UpdateIndicators();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_pMessagePane = nullptr;
    std::vector<std::pair<UINT, QLabel*>> m_indicators;
};
