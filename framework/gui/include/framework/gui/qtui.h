// What the document layer asks of the user, answered with Qt's dialogs: the
// message box, the save dialog of the decoded listing, the wait cursor; the
// recent-file list goes to the application. Also the open dialog.
#pragma once

#include "framework/services.h"

#include <QObject>

class QFileDialog;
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
// the file system's encoding. title: the dialog's own, else the open's.
BOOL PromptForOpenName(QWidget* parent, CString* pPath, const QString& title = QString());

// The window that dialogs belong to: the main window while it is shown.
QWidget* AfxGetDialogParent();

// Qt's file dialogs, wherever they open (open, save, the print dialog's file
// name), in Japanese whatever the user's locale: sizes and dates as the
// program's locale writes them, and columns wide enough for them. Watches
// the application for file dialogs about to show.
class CFileDialogFixer : public QObject {
public:
    static void Prepare(QFileDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
