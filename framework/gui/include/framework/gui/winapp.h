// The application object: start-up and shutdown, the single-document
// template, the main window, the profile file with the recent-file list, and
// the application's own commands (new, open, recent files, exit).
#pragma once

#include "framework/cmdtarget.h"
#include "framework/cmdline.h"
#include "framework/types.h"

#include <QTranslator>

#include <memory>

class CDocument;
class CFrameWnd;
class CFileDialogFixer;
class CProfileFile;
class CRecentFileList;
class CSingleDocTemplate;
class IUserInterface;

// Japanese for the texts of Qt's dialogs that Qt's own Japanese leaves in
// English: some of the print dialog's, paper names, the file dialog's types.
class CPrintDialogTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;
};

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    // Runs the program: InitInstance, then the message loop while it answered
    // TRUE, then ExitInstance. Answers the process's exit code.
    int Run(int argc, char** argv);

    // Answers TRUE to enter the message loop, FALSE to end at once.
    virtual BOOL InitInstance();
    // Writes the profile file (unless the program unregistered itself).
    virtual int ExitInstance();

    // Start-up services.
    // Reads the recent-file list of nMaxMRU entries and "PreviewPages".
    void LoadStdProfileSettings(int nMaxMRU = 4);
    void SaveStdProfileSettings();
    // Registers the one template and the document it serves; takes both.
    void AddDocTemplate(CSingleDocTemplate* pTemplate, CDocument* pDocument);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // Carries out the start-up command; FALSE ends the program.
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

    // The profile file: ZEM_VIEW_PROFILE when set, else "<program>.ini" in
    // the user's configuration directory.
    static CString DefaultProfilePath();
    CProfileFile& GetProfile();

    // Opens path through the template (nullptr: a new, untitled document).
    // Errors have been reported when this answers nullptr.
    CDocument* OpenDocumentFile(const CString* path);
    void AddToRecentFileList(const CString& path);
    CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
    CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate.get(); }

    // The application's commands.
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(UINT nID);
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);
    void OnAppExit();

    // Asks for a file to open with the open dialog; FALSE on Cancel.
    virtual BOOL DoPromptOpenFileName(CString* pPath);

    // The main window; null until the first document made it.
    CFrameWnd* m_pMainWnd = nullptr;
    // The start-up command while it runs (printing reads the printer from it).
    CCommandLineInfo* m_pCmdInfo = nullptr;
    // Pages the print preview shows side by side: 1 or 2; 0 for its default.
    int m_nNumPreviewPages = 0;

protected:
    // Makes the main window for the first document; null on failure.
    virtual CFrameWnd* CreateMainFrame() = 0;
    // The user interface of the window (message boxes, dialogs, wait
    // cursor), installed by InitInstance; null keeps the one installed.
    virtual std::unique_ptr<IUserInterface> CreateUserInterface();
    // Prints the file of a "p" or "pt" start without showing the window;
    // FALSE when nothing was printed.
    virtual BOOL PrintFromCommandLine(CCommandLineInfo& rCmdInfo);
    // Names that lead to every file the program holds open for reading:
    // the document's, and what the window adds (a compared file). The
    // profile is never saved over one of them.
    virtual std::vector<CString> FilesReadHere() const;

    int m_argc = 0;
    char** m_argv = nullptr;
    // Set by the "Unregister" flag: the profile file is left as it was.
    BOOL m_bUnregistered = FALSE;
    int m_nExitCode = 0;

private:
    BOOL EnsureMainFrame();
    void LoadTranslations();
    void DestroyMainFrame();
    void ReleaseWindowObjects();

    std::unique_ptr<CProfileFile> m_pProfile;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::unique_ptr<CDocument> m_pDocument;
    std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
    std::unique_ptr<IUserInterface> m_pUserInterface;
    std::unique_ptr<QTranslator> m_pTranslator;
    std::unique_ptr<CPrintDialogTranslator> m_pPrintDialogTranslator;
    std::unique_ptr<CFileDialogFixer> m_pFileDialogFixer;
};

// The one application object; null before it exists.
CWinApp* AfxGetApp();
// The application's main window; null before it exists.
CFrameWnd* AfxGetMainWnd();
