// A stand-in for the user in tests of the layers without a window: records
// every message box and answers the save dialog from a queue.
#pragma once

#include "framework/services.h"
#include "framework/strings.h"

#include <deque>
#include <string>
#include <vector>

class CFakeUserInterface : public IUserInterface {
public:
    CFakeUserInterface() { AfxSetUserInterface(this); }
    ~CFakeUserInterface() override { AfxSetUserInterface(nullptr); }

    int MessageBox(const CString& text, UINT) override
    {
        messages.push_back(Utf8FromSjis(text));
        return IDOK;
    }
    bool PromptForSaveName(const CString& proposed, CString* pChosen) override
    {
        proposedNames.push_back(proposed);
        if (saveNames.empty())
            return false;
        *pChosen = saveNames.front();
        saveNames.pop_front();
        return true;
    }
    void SetWaitCursor(bool on) override
    {
        waitCursorOn = on;
        if (on)
            ++waitCursorShown;
    }
    void AddToRecentFileList(const CString& path) override { recentFiles.push_back(path); }

    std::vector<std::string> messages;  // UTF-8
    std::deque<CString> saveNames;
    std::vector<CString> proposedNames;
    std::vector<CString> recentFiles;
    bool waitCursorOn = false;
    int waitCursorShown = 0;
};
