/*
 * Registers the about box, new, open and print-setup commands, and runs start-up: base
 * initialisation, a recent-file list of four, one single-document template built around a single
 * CZemDoc, then the command line. Only after the command line succeeds does the main window accept
 * dropped files. FilesReadHere adds the file being compared to the base class's list, and
 * command-line printing first makes the right pane the active view.
 */
#include "zemapp.h"

#include "aboutdlg.h"
#include "mainfrm.h"
#include "recordtools.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "framework/document.h"
#include "framework/gui/print.h"
#include "framework/gui/qtui.h"
#include "framework/gui/resstrings.h"

CZemApp::CZemApp()
{
    AddMessageMap({
        ::OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); }),
        ::OnCommand(ID_FILE_NEW, [this] { OnFileNew(); }),
        ::OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); }),
        ::OnCommand(ID_FILE_PRINT_SETUP, [] { RunPrintSetup(AfxGetDialogParent()); }),
    });
}

BOOL CZemApp::InitInstance()
{
    if (!CWinApp::InitInstance())
        return FALSE;
    // Dialogs draw in the toolkit's own style; no three-dimensional look to
    // switch on.

    LoadStdProfileSettings(4);

    auto* document = new CZemDoc;
    AddDocTemplate(new CSingleDocTemplate(document, AfxLoadString(AFX_IDS_UNTITLED).toStdString()), document);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    // A failed shell command ends start-up before m_pMainWnd is used below.
    if (!ProcessShellCommand(cmdInfo))
        return FALSE;

    m_pMainWnd->DragAcceptFiles();
    return TRUE;
}

CFrameWnd* CZemApp::CreateMainFrame()
{
    return new CMainFrame;
}

std::vector<CString> CZemApp::FilesReadHere() const
{
    std::vector<CString> names = CWinApp::FilesReadHere();
    // The compared file counts only when the main window is a CMainFrame with record tools. An
    // empty name means no comparison, so nothing is added.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->GetRecordTools()) {
        const CString compared = frame->GetRecordTools()->GetComparedFileName();
        if (!compared.empty())
            names.push_back(compared);
    }
    return names;
}

BOOL CZemApp::PrintFromCommandLine(CCommandLineInfo& rCmdInfo)
{
    // The listing on paper is the right pane's, so the print runs there.
    if (auto* document = dynamic_cast<CZemDoc*>(GetDocTemplate()->GetDocument()))
        m_pMainWnd->SetActiveView(document->GetRightPane(), false);
    return CWinApp::PrintFromCommandLine(rCmdInfo);
}

void CZemApp::OnAppAbout()
{
    CAboutDlg about(AfxGetDialogParent());
    about.exec();
}
