// The real program on a real X server while a build rewrites the file it
// shows: in place, written elsewhere and renamed over it, or deleted and
// written again. Once the file has settled the window shows what a fresh
// start on the new content shows at the same place.
#include "x11_harness.h"

#include "support/rewrite_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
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

} // namespace
