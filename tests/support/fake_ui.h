// A stand-in for the user in tests of the layers without a window: records
// every message box, answers the save dialog from a queue, and can cancel
// long work after a number of progress reports.
#pragma once

#include "framework/services.h"
#include "base/strings.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

    // Records each report of long work; answers cancel from the report with
    // number cancelAt (counted from 1 over the whole test) on.
    class CIndicator : public IProgressIndicator {
    public:
        explicit CIndicator(CFakeUserInterface& ui) : m_ui(ui) {}
        bool Update(FileOffset done, FileOffset total) override
        {
            m_ui.progress.emplace_back(done, total);
            if (m_ui.onProgress)
                m_ui.onProgress(done, total);
            return m_ui.cancelAt == 0 || static_cast<int>(m_ui.progress.size()) < m_ui.cancelAt;
        }

    private:
        CFakeUserInterface& m_ui;
    };
    std::unique_ptr<IProgressIndicator> BeginProgress(const CString& label) override
    {
        progressLabels.push_back(Utf8FromSjis(label));
        return std::make_unique<CIndicator>(*this);
    }

    std::vector<std::string> messages;  // UTF-8
    std::deque<CString> saveNames;
    std::vector<CString> proposedNames;
    std::vector<CString> recentFiles;
    bool waitCursorOn = false;
    int waitCursorShown = 0;
    std::vector<std::string> progressLabels;  // UTF-8, one for each piece of long work
    std::vector<std::pair<FileOffset, FileOffset>> progress;
    int cancelAt = 0;  // 0: never
    // Called with each report, after it is recorded: a test's way to act at
    // a known point of long work (the end of a pass, say).
    std::function<void(FileOffset done, FileOffset total)> onProgress;
};

// The messages a test's user was shown, as "[first][second]", for a
// failure's output and for messages that come back from a child process.
inline std::string Joined(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& m : messages)
        text += "[" + m + "]";
    return text;
}
