// The main window of the viewer: the splitter with the left and the right
// pane, the tool bar and the status bar, built from the command table.
#pragma once

#include "framework/gui/frame.h"

class CElfTools;
class CFileWatch;
class CRecordTools;
class CStatusBar;
class CZemView;
class QSplitter;
class QToolBar;

class CMainFrame : public CFrameWnd {
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // The left pane's first width for a client area w pixels wide: half of
    // it, less 16 while that stays above 16.
    static int InitialLeftWidth(int w);

    QSplitter* GetSplitter() const { return m_wndSplitter; }
    // Pane (0,0) is the left pane, pane (0,1) the right pane.
    CZemView* GetPane(int row, int col) const;
    // Follows the file on show; null without a document.
    CFileWatch* GetFileWatch() const { return m_pFileWatch; }
    // The record check, the address map and "go to".
    CRecordTools* GetRecordTools() const { return m_pRecordTools; }
    // The build's ELF file that names the addresses.
    CElfTools* GetElfTools() const { return m_pElfTools; }

protected:
    int OnCreate() override;
    BOOL OnCreateClient() override;
    // Makes one pane of the splitter.
    virtual CZemView* CreatePane();

    CStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QSplitter* m_wndSplitter = nullptr;
    CFileWatch* m_pFileWatch = nullptr;
    CRecordTools* m_pRecordTools = nullptr;
    CElfTools* m_pElfTools = nullptr;
};
