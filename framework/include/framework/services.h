// What the document layer asks of the user and of the application: message
// boxes, the save dialog, the wait cursor, the progress of long work and the
// recent-file list. The window
// installs its implementation; tests install a fake; without either, messages
// go to standard error and no dialog is ever answered.
#pragma once

#include "framework/types.h"

#include <memory>

enum : UINT {
    MB_OK = 0x00000000,
    MB_ICONHAND = 0x00000010,
    MB_ICONQUESTION = 0x00000020,
    MB_ICONEXCLAMATION = 0x00000030,
    MB_ICONASTERISK = 0x00000040,
    MB_ICONMASK = 0x000000F0,
    // No icon at all (the default box carries an exclamation mark).
    MB_NOICON = 0x10000000,
};
enum { IDOK = 1, IDCANCEL = 2 };

// How long work ended: done (at its end, or where its caller had what it
// wanted) or cancelled by the user, when nothing of it counts. This is the
// one answer of a cancel: every pass answers it, nothing throws for it, and
// whoever started the work (the view, the tools, the framework's save) puts
// things back as they were. The indicator below is where a cancel comes
// from; the status bar's indicator turns Esc into it.
enum class PassResult { done, cancelled };

// Shows how far one piece of long work has come and tells whether the user
// asked to stop it.
class IProgressIndicator {
public:
    virtual ~IProgressIndicator() = default;
    // done of total units; false once the user has asked to cancel.
    virtual bool Update(FileOffset done, FileOffset total) = 0;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // A modal box with an OK button; text is Shift-JIS.
    virtual int MessageBox(const CString& text, UINT type) = 0;
    // The save dialog of the decoded listing: proposes a name, answers the
    // chosen one (file-system encoding) or false on Cancel.
    virtual bool PromptForSaveName(const CString& proposed, CString* pChosen) = 0;
    virtual void SetWaitCursor(bool on) = 0;
    virtual void AddToRecentFileList(const CString& path) = 0;
    // An indicator for long work described by label (Shift-JIS), or null
    // where nothing shows progress and nothing can cancel.
    virtual std::unique_ptr<IProgressIndicator> BeginProgress(const CString& /*label*/) { return nullptr; }
};

IUserInterface* AfxGetUserInterface();
// Installs ui (not owned); nullptr restores the console fallback.
void AfxSetUserInterface(IUserInterface* ui);

// The application's name, the caption of every message box.
const CString& AfxGetAppName();

int AfxMessageBox(const CString& text, UINT type = MB_OK);

// Shows the wait cursor for its lifetime; nests.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// The progress of long work for as long as it lives. Only the outermost one
// asks for an indicator; work that runs inside other work reports to that
// one, and can be cancelled with it.
class CProgress : public IProgressIndicator {
public:
    explicit CProgress(const CString& label);
    ~CProgress() override;
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // done of total units; false once the user has cancelled.
    bool Update(FileOffset done, FileOffset total) override;

    // Whether long work is under way: what would start other work on the
    // same document (a timer, say) waits until it ends.
    static bool IsRunning();

private:
    std::unique_ptr<IProgressIndicator> m_pIndicator;
};
