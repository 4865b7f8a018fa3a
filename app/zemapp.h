// The application object of the viewer: start-up in the order the program
// has always followed, and the about box.
#pragma once

#include "framework/gui/winapp.h"

class CZemApp : public CWinApp {
public:
    CZemApp();

    BOOL InitInstance() override;
    void OnAppAbout();

protected:
    CFrameWnd* CreateMainFrame() override;
    BOOL PrintFromCommandLine(CCommandLineInfo& rCmdInfo) override;
    std::vector<CString> FilesReadHere() const override;
};
