// The main window: a QMainWindow that is also a command target. It builds one
// QAction per command from the command table, routes every command and every
// question of state along active pane, document, frame and application, asks
// the state of the menu's commands when a menu opens and of the tool bar's and
// keys' commands when the program is idle, keeps the active pane, shows the
// document's title and opens files dropped on it.
#pragma once

#include "framework/cmdtarget.h"
#include "framework/types.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <utility>
#include <vector>

class CDocument;
class CStatusBar;
class CView;
class QMenu;
class QMenuBar;
class QToolBar;
class QUrl;
struct CCommandInfo;
struct CMenuInfo;

class CFrameWnd : public QMainWindow, public CCmdTarget {
    Q_OBJECT

public:
    explicit CFrameWnd(QWidget* parent = nullptr);
    ~CFrameWnd() override;

    // Creates the window's parts for pDocument at the given size: OnCreate,
    // which makes the client area first. FALSE when a part failed.
    BOOL LoadFrame(CDocument* pDocument, const QSize& size);
    // The size a new main window takes: most of the screen, as the system
    // places a new window.
    static QSize DefaultFrameSize();

    CView* GetActiveView() const { return m_pActiveView; }
    // Makes pView the pane that receives pane commands; with bFocus the
    // keyboard goes to it as well.
    void SetActiveView(CView* pView, bool bFocus = true);
    CDocument* GetActiveDocument() const;
    CDocument* GetDocument() const { return m_pDocument; }

    // Active pane, its document, this frame, the application.
    CCommandRoute GetCommandRoute() const;
    // Runs a command as its menu item or key would: asks its state first and
    // does nothing while it is disabled. A file error that escapes the
    // handler is shown in a message box. TRUE when a handler ran.
    BOOL SendCommand(UINT nID);
    QAction* GetAction(UINT nID) const;
    void UpdateAction(QAction* action);
    // The state of every command of a popup, before it opens.
    void UpdateMenu(QMenu* menu);
    // At idle: the state of the tool bar's commands and of the keys, the
    // title after the document's.
    void OnIdleUpdateCmdUI();
    void OnUpdateFrameTitle();
    QString GetFrameTitle() const;

    // Lets files be dropped on the window and on its child windows.
    void DragAcceptFiles(bool bAccept = true);
    // Opens the dropped files in the order given.
    void OnDropFiles(const QList<QUrl>& urls);

    QToolBar* GetToolBar() const { return m_pToolBar; }
    CStatusBar* GetStatusBar() const { return m_pStatusBar; }

protected:
    // Creates the client area (OnCreateClient) and the bars; -1 on failure.
    virtual int OnCreate();
    virtual BOOL OnCreateClient();

    // Command table walks.
    void CreateCommands(const CCommandInfo* table, size_t count);
    QMenuBar* CreateMenuBar(const CMenuInfo* menus, size_t count);
    QToolBar* CreateToolBar(UINT nID, const UINT* buttons, size_t count, const QPixmap& images, const QSize& imageSize);
    CStatusBar* CreateStatusBar(UINT nID, const UINT* indicators, int count);

    // A pane of the client area: focus in widget makes view the active pane.
    void AddPane(QWidget* widget, CView* view);

    // Text shown after the document's title.
    virtual QString GetBaseTitle() const;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QMenu* createPopupMenu() override;

    CDocument* m_pDocument = nullptr;

private:
    void OnBarCheck(UINT nID);
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
    void OnNextPane(UINT nID);
    void OnUpdateNextPane(CCmdUI* pCmdUI);
    void OnFocusChanged(QWidget* now);
    void OnActionTriggered(QAction* action);
    QWidget* GetControlBar(UINT nID) const;

    std::map<UINT, QAction*> m_actions;
    std::vector<std::pair<QPointer<QWidget>, CView*>> m_panes;
    CView* m_pActiveView = nullptr;
    QToolBar* m_pToolBar = nullptr;
    CStatusBar* m_pStatusBar = nullptr;
    bool m_bInIdle = false;
};
