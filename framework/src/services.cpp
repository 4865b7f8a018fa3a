#include "framework/services.h"

#include "base/strings.h"

#include <cstdio>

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
int g_progressDepth = 0;
// The outermost work's indicator: work inside it reports there too, so that
// it can be cancelled as well.
IProgressIndicator* g_pProgressIndicator = nullptr;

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

CProgress::CProgress(const CString& label)
{
    if (g_progressDepth++ == 0) {
        m_pIndicator = g_ui->BeginProgress(label);
        g_pProgressIndicator = m_pIndicator.get();
    }
}

CProgress::~CProgress()
{
    // The indicator goes before the depth drops, so that nothing it lets run
    // while it closes sees the work as ended.
    if (m_pIndicator) {
        g_pProgressIndicator = nullptr;
        m_pIndicator.reset();
    }
    --g_progressDepth;
}

bool CProgress::Update(FileOffset done, FileOffset total)
{
    return !g_pProgressIndicator || g_pProgressIndicator->Update(done, total);
}

bool CProgress::IsRunning()
{
    return g_progressDepth > 0;
}
