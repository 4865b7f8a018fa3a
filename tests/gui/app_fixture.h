// The viewer's application object started as from a command line, inside
// the test's QApplication on the offscreen platform. Message boxes go to a
// fake user that also keeps the recent-file list as the window's user
// interface does; the profile file lives in a scratch folder.
#pragma once

#include "mainfrm.h"
#include "zemapp.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "base/file.h"
#include "framework/gui/commandtable.h"
#include "framework/gui/recentfiles.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "view/zemview.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

inline void ProcessAppEvents()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// A few records of each kind; the document checks only the first character.
inline std::string SampleRecords(int dataLines = 3)
{
    std::string text = "S00600004844521B\n";
    for (int i = 0; i < dataLines; ++i)
        text += "S1130000285F245F2212226A000424290008237C2A\n";
    return text + "S9030000FC\n";
}

// The fake user, who also hands each recorded path to the application's
// recent-file list, as the window's own user interface does.
class CAppFakeUserInterface : public CFakeUserInterface {
public:
    void AddToRecentFileList(const CString& path) override
    {
        CFakeUserInterface::AddToRecentFileList(path);
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(path);
    }
    // Whether the main window showed when each message box and each piece
    // of long work began.
    int MessageBox(const CString& text, UINT type) override
    {
        windowShownAtMessages.push_back(MainWindowShown());
        return CFakeUserInterface::MessageBox(text, type);
    }
    std::unique_ptr<IProgressIndicator> BeginProgress(const CString& label) override
    {
        windowShownAtProgress.push_back(MainWindowShown());
        return CFakeUserInterface::BeginProgress(label);
    }
    static bool MainWindowShown() { return AfxGetMainWnd() && AfxGetMainWnd()->isVisible(); }

    std::vector<bool> windowShownAtMessages;
    std::vector<bool> windowShownAtProgress;
};

// A pane that records the commands it takes ahead of the real pane's own
// handlers, and one command whose handler fails with a file error.
class CRecordingPane : public CZemView {
public:
    static constexpr UINT kFailingCommand = ID_EDIT_CUT;

    CRecordingPane()
    {
        auto record = [this](UINT id) {
            commands.push_back(id);
            if (id == ID_FILE_PRINT_DIRECT && AfxGetApp()->m_pCmdInfo)
                printerName = AfxGetApp()->m_pCmdInfo->m_strPrinterName;
        };
        AddMessageMap({
            ::OnCommandRange(ID_VIEW_WORD_BOUNDARY, ID_VIEW_WORD_BOUNDARY, record),
            ::OnCommandRange(ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_DIRECT, record),
            ::OnCommand(kFailingCommand, [] { throw CFileException(CFileException::fileNotFound, 2, "gone.mot"); }),
        });
    }

    std::vector<UINT> commands;
    CString printerName;
};

class CTestFrame : public CMainFrame {
public:
    explicit CTestFrame(bool recordingPanes) : m_bRecording(recordingPanes) {}

protected:
    CZemView* CreatePane() override { return m_bRecording ? new CRecordingPane : CMainFrame::CreatePane(); }

private:
    bool m_bRecording;
};

class CTestApp : public CZemApp {
public:
    CTestApp(std::vector<std::string> args, bool recordingPanes)
        : m_args(std::move(args)), m_bRecording(recordingPanes)
    {
        m_args.insert(m_args.begin(), "zem_view");
        for (std::string& arg : m_args)
            m_argPointers.push_back(arg.data());
        m_argPointers.push_back(nullptr);
        m_argc = static_cast<int>(m_args.size());
        m_argv = m_argPointers.data();
    }

    int Argc() const { return m_argc; }
    char** Argv() const { return m_argv; }
    CMainFrame* Frame() const { return static_cast<CMainFrame*>(m_pMainWnd); }
    CZemDoc* Doc() const { return static_cast<CZemDoc*>(GetDocTemplate()->GetDocument()); }
    CRecordingPane* RecordingPane(int col) const { return dynamic_cast<CRecordingPane*>(Frame()->GetPane(0, col)); }

    // Paths the open dialog answers with, in turn; Cancel when none is left.
    std::deque<CString> openNames;

protected:
    std::unique_ptr<IUserInterface> CreateUserInterface() override { return nullptr; }
    CFrameWnd* CreateMainFrame() override { return new CTestFrame(m_bRecording); }
    BOOL DoPromptOpenFileName(CString* pPath) override
    {
        if (openNames.empty())
            return FALSE;
        *pPath = openNames.front();
        openNames.pop_front();
        return TRUE;
    }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argPointers;
    bool m_bRecording;
};

class AppTest : public ::testing::Test {
protected:
    AppTest() { qputenv("ZEM_VIEW_PROFILE", QByteArray::fromStdString(ProfilePath())); }
    ~AppTest() override { qunsetenv("ZEM_VIEW_PROFILE"); }

    std::string ProfilePath() const { return dir.Path("config/zem_view.ini"); }

    // Starts the program with args; the answer of InitInstance.
    BOOL Start(std::vector<std::string> args = {}, bool recordingPanes = false)
    {
        app = std::make_unique<CTestApp>(std::move(args), recordingPanes);
        const BOOL started = app->InitInstance();
        ProcessAppEvents();
        return started;
    }

    CMainFrame* Frame() const { return app->Frame(); }
    QAction* Action(UINT id) const { return Frame()->GetAction(id); }

    // The state the menu shows once its popup opens.
    QMenu* OpenMenu(int index) const
    {
        QMenu* menu = Frame()->menuBar()->actions().at(index)->menu();
        emit menu->aboutToShow();
        return menu;
    }

    std::string Write(const std::string& name, const std::string& bytes = SampleRecords())
    {
        return dir.Write(name, bytes);
    }

    CTempDir dir;
    CAppFakeUserInterface ui;
    std::unique_ptr<CTestApp> app;
};
