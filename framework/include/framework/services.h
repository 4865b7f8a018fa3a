// What the document layer asks of the user and of the application: message
// boxes, the save dialog, the wait cursor and the recent-file list. The window
// installs its implementation; tests install a fake; without either, messages
// go to standard error and no dialog is ever answered.
#pragma once

#include "framework/types.h"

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
};

IUserInterface* AfxGetUserInterface();
// Installs ui (not owned); nullptr restores the console fallback.
void AfxSetUserInterface(IUserInterface* ui);

// The application's name, the caption of every message box.
const CString& AfxGetAppName();

int AfxMessageBox(const CString& text, UINT type = MB_OK);

// Texts that the document, the window and the command-line tool all show
// (UTF-8, as the window's string table keeps its texts).
extern const char kOutOfMemoryText[];
extern const char kSameFileText[];

// Shows the wait cursor for its lifetime; nests.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
