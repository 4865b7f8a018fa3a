#include "framework/services.h"

#include "framework/strings.h"

#include <cstdio>

const char kOutOfMemoryText[] = "メモリが不足しています。";
const char kSameFileText[] = "入力ファイルと出力ファイルが同じです！";

namespace {

class CConsoleUserInterface : public IUserInterface {
public:
    int MessageBox(const CString& text, UINT) override
    {
        std::fprintf(stderr, "%s\n", Utf8FromSjis(text).c_str());
        return IDOK;
    }
    bool PromptForSaveName(const CString&, CString*) override { return false; }
    void SetWaitCursor(bool) override {}
    void AddToRecentFileList(const CString&) override {}
};

CConsoleUserInterface g_console;
IUserInterface* g_ui = &g_console;
int g_waitDepth = 0;

} // namespace

IUserInterface* AfxGetUserInterface()
{
    return g_ui;
}

void AfxSetUserInterface(IUserInterface* ui)
{
    g_ui = ui ? ui : &g_console;
}

const CString& AfxGetAppName()
{
    static const CString name = "zem_view";
    return name;
}

int AfxMessageBox(const CString& text, UINT type)
{
    return g_ui->MessageBox(text, type);
}

CWaitCursor::CWaitCursor()
{
    if (g_waitDepth++ == 0)
        g_ui->SetWaitCursor(true);
}

CWaitCursor::~CWaitCursor()
{
    if (--g_waitDepth == 0)
        g_ui->SetWaitCursor(false);
}
