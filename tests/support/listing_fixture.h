// A document over the download file in.mot with its two panes, and the
// save-as command as the user gives it: for the tests that hold what the
// export writes against what the panes show, and that check which files an
// export leaves alone.
#pragma once

#include "support/child_process.h"
#include "support/doc_fixture.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr char kSameFileMessage[] = "入力ファイルと出力ファイルが同じです！";
inline constexpr char kSaveFailedHead[] = "ファイルを保存できませんでした。\n";

class ListingFixture : public DocumentFixture {
protected:
    void Open(const std::string& bytes) { DocumentFixture::Open(bytes, "in.mot"); }

    // The save-as command with the name the user types.
    void ExportAs(const std::string& name)
    {
        ui.saveNames.push_back(name);
        doc.OnSaveDecodedListing();
    }

    // Exports to a new file and answers its bytes.
    std::string Export()
    {
        const std::string out = dir.Path("listing.txt");
        ExportAs(out);
        std::string bytes = CTempDir::Read(out);
        std::filesystem::remove(out);
        return bytes;
    }

    // The export to name in a child whose files may not grow past 64 KiB:
    // its writes then fail as they do on a full disk, after part of the
    // listing was written. Answers the messages the child's user was shown,
    // joined; nothing when the child did not end normally.
    std::optional<std::string> ExportOntoAFullDisk(const std::string& name)
    {
        return RunInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            ExportAs(name);
            return Joined(ui.messages);
        });
    }

    // The right pane's first count lines (all by default) joined with LF.
    std::string RightPaneText(int count = -1)
    {
        std::string text;
        for (int n = 0; n < (count < 0 ? doc.GetLineCount() : count); ++n)
            text += doc.GetLine(&right, n) + "\n";
        return text;
    }
};
