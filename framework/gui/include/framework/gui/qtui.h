// What the document layer asks of the user, answered with Qt's dialogs: the
// message box, the save dialog of the decoded listing, the wait cursor; the
// recent-file list goes to the application. Also the open dialog.
#pragma once

#include "framework/services.h"

class QWidget;

class CQtUserInterface : public IUserInterface {
public:
    CQtUserInterface() = default;
    ~CQtUserInterface() override;

    int MessageBox(const CString& text, UINT type) override;
    bool PromptForSaveName(const CString& proposed, CString* pChosen) override;
    void SetWaitCursor(bool on) override;
    void AddToRecentFileList(const CString& path) override;
    std::unique_ptr<IProgressIndicator> BeginProgress(const CString& label) override;

private:
    bool m_bWaitCursor = false;
};

// The open dialog: an existing file; FALSE on Cancel. The path comes back in
// the file system's encoding.
BOOL PromptForOpenName(QWidget* parent, CString* pPath);

// The window that dialogs belong to: the main window while it is shown.
QWidget* AfxGetDialogParent();
