// The real program on a real X server while a build rewrites the file it
// shows: in place, written elsewhere and renamed over it, or deleted and
// written again. Once the file has settled the window shows what a fresh
// start on the new content shows at the same place.
#include "x11_harness.h"

#include "support/rewrite_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// n numbered S1 lines, so that each line of each version is told apart.
std::string Lines(int n, const std::string& word)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 " + word + " line " + std::to_string(i) + "\n";
    return text;
}

// The picture without its bottom rows, where the status bar says when the
// file was read again.
CWindowImage WithoutStatusBar(const CWindowImage& image)
{
    constexpr int kStatusRows = 40;
    CWindowImage top = image;
    if (top.height > kStatusRows) {
        top.height -= kStatusRows;
        top.pixels.resize(static_cast<std::size_t>(top.width) * static_cast<std::size_t>(top.height));
    }
    return top;
}

struct RewriteCase {
    const char* name;
    Rewrite how;
    int newLines;
};

class FileRewritten : public ::testing::TestWithParam<RewriteCase> {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

    // The window of a viewer started on path, scrolled down by the keys.
    CWindowImage StartAndScroll(CViewerProcess& viewer, XWindowId* pWindow)
    {
        *pWindow = viewer.WaitForMainWindow("f.mot - zem_view");
        if (*pWindow == 0)
            return CWindowImage();
        viewer.Focus(*pWindow);
        viewer.GrabSettled(*pWindow);
        viewer.Keys({"Next", "Next", "Down"});
        return viewer.GrabSettled(*pWindow);
    }

    CXServer server;
    CTempDir dir;
};

TEST_P(FileRewritten, ShowsWhatAFreshStartShowsAtTheSamePlace)
{
    const RewriteCase& c = GetParam();
    const std::string path = dir.Write("f.mot", Lines(300, "old"));
    const std::string newContent = Lines(c.newLines, "new");
    CWindowImage reloaded;
    {
        CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
        XWindowId window = 0;
        const CWindowImage before = StartAndScroll(viewer, &window);
        ASSERT_NE(window, 0UL) << "no main window";
        ASSERT_FALSE(before.Empty());
        ASSERT_NO_FATAL_FAILURE(RewriteFile(dir, "f.mot", c.how, newContent));
        // Polled with a deadline: the program says nothing when it is done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            reloaded = viewer.GrabSettled(window);
        } while (WithoutStatusBar(reloaded) == WithoutStatusBar(before) && std::chrono::steady_clock::now() < deadline);
        ASSERT_NE(WithoutStatusBar(reloaded), WithoutStatusBar(before)) << "the new content never showed";
    }
    CViewerProcess fresh(server, {path}, dir.Path("profile2.ini"));
    XWindowId window = 0;
    const CWindowImage started = StartAndScroll(fresh, &window);
    ASSERT_FALSE(started.Empty());
    EXPECT_TRUE(WithoutStatusBar(reloaded) == WithoutStatusBar(started))
        << "rows " << WithoutStatusBar(reloaded).DifferingRows(WithoutStatusBar(started)) << " differ";
}

INSTANTIATE_TEST_SUITE_P(Ways, FileRewritten,
                         ::testing::Values(RewriteCase{"InPlaceLonger", Rewrite::inPlace, 400},
                                           RewriteCase{"RenamedOverShorter", Rewrite::renameOver, 120},
                                           RewriteCase{"DeletedAndWrittenAgain", Rewrite::deleteAndRecreate, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// n S1 records of 16 bytes each, their data shifted by seed; the lines in
// faulty (from 1) get a wrong checksum.
std::string Records(int n, const std::vector<int>& faulty = {}, int seed = 0)
{
    std::string text;
    for (int i = 1; i <= n; ++i) {
        const unsigned address = static_cast<unsigned>(i) * 16;
        unsigned sum = 0x13 + ((address >> 8) & 0xFF) + (address & 0xFF);
        char line[64];
        int at = std::snprintf(line, sizeof line, "S113%04X", address & 0xFFFF);
        for (int b = 0; b < 16; ++b) {
            const unsigned byte = static_cast<unsigned>(i + b + seed) & 0xFF;
            sum += byte;
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X", byte);
        }
        unsigned check = ~sum & 0xFF;
        for (int f : faulty)
            if (f == i)
                check ^= 0x5A;
        std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X\n", check);
        text += line;
    }
    return text;
}

// What is shown after a file changes while a viewer shows it, against a
// fresh start on the file's final content given the same keys.
class ChangedFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

    // Starts a viewer on path and presses keys once it shows.
    XWindowId Start(CViewerProcess& viewer, const std::string& title, const std::vector<std::string>& keys)
    {
        const XWindowId window = viewer.WaitForMainWindow(title);
        if (window == 0)
            return 0;
        viewer.Focus(window);
        viewer.GrabSettled(window);
        PressKeys(viewer, window, keys);
        return window;
    }

    // Presses keys one at a time, each once the window has settled; the
    // keyboard comes back to the main window after a dialog has gone.
    void PressKeys(CViewerProcess& viewer, XWindowId window, const std::vector<std::string>& keys)
    {
        for (const std::string& key : keys) {
            viewer.Keys({key});
            viewer.GrabSettled(window);
            if (key == "Escape")
                viewer.Focus(window);
        }
    }

    // The settled picture once it differs from `from`, status bar aside; an
    // empty one when it never does within the deadline.
    CWindowImage WaitForChange(CViewerProcess& viewer, XWindowId window, const CWindowImage& from)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            CWindowImage now = viewer.GrabSettled(window);
            if (WithoutStatusBar(now) != WithoutStatusBar(from))
                return now;
        } while (std::chrono::steady_clock::now() < deadline);
        return CWindowImage();
    }

    // A fresh start on path with keys, against shown.
    void ExpectAFreshStartShows(const std::string& path, const std::string& title,
                                const std::vector<std::string>& keys, const CWindowImage& shown)
    {
        CViewerProcess fresh(server, {path}, dir.Path("fresh.ini"));
        const XWindowId window = Start(fresh, title, keys);
        ASSERT_NE(window, 0UL);
        const CWindowImage started = fresh.GrabSettled(window);
        ASSERT_FALSE(started.Empty());
        // ZEM_DEBUG_PPM=/tmp/x keeps both pictures, for a look at a failure.
        if (const char* debug = std::getenv("ZEM_DEBUG_PPM")) {
            shown.SavePpm(std::string(debug) + "_shown.ppm");
            started.SavePpm(std::string(debug) + "_fresh.ppm");
        }
        EXPECT_TRUE(WithoutStatusBar(shown) == WithoutStatusBar(started))
            << "rows " << WithoutStatusBar(shown).DifferingRows(WithoutStatusBar(started)) << " differ";
    }

    CXServer server;
    CTempDir dir;
};

// The record check's marks, list and keys follow the content: checked, then
// rewritten with the other kind of content, and F8 pressed.
struct CheckCase {
    const char* name;
    std::vector<int> before;  // faulty lines before and after
    std::vector<int> after;
};

class CheckedFileChanged : public ChangedFile, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckedFileChanged, MarksAndFaultKeysFollowTheNewContent)
{
    const CheckCase& c = GetParam();
    const std::string path = dir.Write("f.mot", Records(300, c.before));
    const std::vector<std::string> check = {"ctrl+k", "Escape"};
    CWindowImage shown;
    {
        CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
        const XWindowId window = Start(viewer, "f.mot - zem_view", check);
        ASSERT_NE(window, 0UL);
        const CWindowImage before = viewer.GrabSettled(window);
        dir.Write("f.mot", Records(300, c.after));
        ASSERT_FALSE(WaitForChange(viewer, window, before).Empty()) << "the new content never showed";
        PressKeys(viewer, window, {"F8"});
        shown = viewer.GrabSettled(window);
    }
    std::vector<std::string> keys = check;
    keys.push_back("F8");
    ExpectAFreshStartShows(path, "f.mot - zem_view", keys, shown);
}

INSTANTIATE_TEST_SUITE_P(Ways, CheckedFileChanged,
                         ::testing::Values(CheckCase{"FaultyBecomesIntact", {3, 5, 40, 120, 250}, {}},
                                           CheckCase{"IntactBecomesFaulty", {}, {7, 9, 60}},
                                           CheckCase{"OtherFaults", {2, 4}, {11, 13}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The place the user chose survives a rewrite that pauses with the file
// short: emptied, or a valid part of it written, for a moment.
struct PauseCase {
    const char* name;
    int shortLines;
};

class RewriteThatPauses : public ChangedFile, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(RewriteThatPauses, ComesBackToThePlaceChosen)
{
    const std::string full = Records(300);
    const std::string path = dir.Write("f.mot", full);
    const std::vector<std::string> keys = {"Next", "Next", "Next", "Next", "Next", "Next", "Down", "End"};
    CWindowImage shown;
    {
        CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
        const XWindowId window = Start(viewer, "f.mot - zem_view", keys);
        ASSERT_NE(window, 0UL);
        const CWindowImage before = viewer.GrabSettled(window);
        const std::string part = Records(GetParam().shortLines);
        dir.Write("f.mot", part);
        const CWindowImage shortened = WaitForChange(viewer, window, before);
        ASSERT_FALSE(shortened.Empty()) << "the short content never showed";
        dir.Write("f.mot", full);
        shown = WaitForChange(viewer, window, shortened);
        ASSERT_FALSE(shown.Empty()) << "the whole content never showed";
    }
    ExpectAFreshStartShows(path, "f.mot - zem_view", keys, shown);
}

INSTANTIATE_TEST_SUITE_P(Ways, RewriteThatPauses,
                         ::testing::Values(PauseCase{"Emptied", 0}, PauseCase{"ValidPartWritten", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file deleted, or replaced by a file that is no download file, stays
// whole and scrollable, past the lines the cache held.
struct GoneCase {
    const char* name;
    bool bReplacedByText;
};

class FileGoneWhileShown : public ChangedFile, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(FileGoneWhileShown, StaysWholeAndScrollable)
{
    const std::string content = Records(3000);
    const std::string path = dir.Write("f.mot", content);
    const std::vector<std::string> before = {"ctrl+End", "Prior"};
    const std::vector<std::string> after = {"Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Up"};
    CWindowImage shown;
    {
        CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
        const XWindowId window = Start(viewer, "f.mot - zem_view", before);
        ASSERT_NE(window, 0UL);
        const CWindowImage seen = viewer.GrabSettled(window);
        if (GetParam().bReplacedByText)
            ASSERT_NO_FATAL_FAILURE(RewriteFile(dir, "f.mot", Rewrite::renameOver, "hello\n"));
        else
            ASSERT_EQ(unlink(path.c_str()), 0);
        // The note of the status bar says when the watch has seen it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (viewer.GrabSettled(window) == seen && std::chrono::steady_clock::now() < deadline) {
        }
        PressKeys(viewer, window, after);
        shown = viewer.GrabSettled(window);
    }
    // The same content, under the same name elsewhere.
    std::filesystem::create_directory(dir.Path("again"));
    const std::string again = dir.Write("again/f.mot", content);
    std::vector<std::string> keys = before;
    keys.insert(keys.end(), after.begin(), after.end());
    ExpectAFreshStartShows(again, "f.mot - zem_view", keys, shown);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileGoneWhileShown,
                         ::testing::Values(GoneCase{"Deleted", false}, GoneCase{"RenamedOverByText", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The watch follows the path: once it names another file, writes in place
// to that file are seen.
struct RepointCase {
    const char* name;
    bool bLink;  // a symbolic link pointed elsewhere; else a file renamed over one with another name
};

class PathNamesAnotherFile : public ChangedFile, public ::testing::WithParamInterface<RepointCase> {};

TEST_P(PathNamesAnotherFile, LaterWritesInPlaceAreSeen)
{
    std::filesystem::create_directory(dir.Path("out"));
    const std::string a = dir.Write("out/a.mot", Records(300, {}, 1));
    const std::string b = dir.Write("out/b.mot", Records(300, {}, 2));
    std::string path = dir.Path("f.mot");
    if (GetParam().bLink) {
        ASSERT_EQ(symlink(a.c_str(), path.c_str()), 0);
    } else {
        path = dir.Write("f.mot", Records(300, {}, 1));
        ASSERT_EQ(link(path.c_str(), dir.Path("other-name.mot").c_str()), 0);
    }
    const std::vector<std::string> keys = {"Next", "Down"};
    const std::string final = Records(300, {}, 3);
    CWindowImage shown;
    {
        CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
        const XWindowId window = Start(viewer, "f.mot - zem_view", keys);
        ASSERT_NE(window, 0UL);
        const CWindowImage before = viewer.GrabSettled(window);
        if (GetParam().bLink) {
            // As ln -sfn does: a new link renamed over the old one.
            ASSERT_EQ(symlink(b.c_str(), dir.Path("f.tmp").c_str()), 0);
            ASSERT_EQ(rename(dir.Path("f.tmp").c_str(), path.c_str()), 0);
        } else {
            ASSERT_NO_FATAL_FAILURE(RewriteFile(dir, "f.mot", Rewrite::renameOver, Records(300, {}, 2)));
        }
        const CWindowImage repointed = WaitForChange(viewer, window, before);
        ASSERT_FALSE(repointed.Empty()) << "the other file never showed";
        // Written in place, through the path.
        dir.Write("f.mot", final);
        shown = WaitForChange(viewer, window, repointed);
        ASSERT_FALSE(shown.Empty()) << "the write in place was not seen";
    }
    std::filesystem::create_directory(dir.Path("again"));
    ExpectAFreshStartShows(dir.Write("again/f.mot", final), "f.mot - zem_view", keys, shown);
}

INSTANTIATE_TEST_SUITE_P(Ways, PathNamesAnotherFile,
                         ::testing::Values(RepointCase{"LinkPointedElsewhere", true},
                                           RepointCase{"RenamedOverAFileWithAnotherName", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
