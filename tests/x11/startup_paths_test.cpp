// The real program on a real X server, started the ways users start it: a
// file on the command line (a file manager, a double click), a bare start
// and then the recent-file list, a file dropped on the window. Whatever the
// way and whatever keys follow, the window must show what it shows once it
// is drawn anew at the same size, and the same as the other ways.
#include "x11_harness.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// n Motorola S1 records of 16 data bytes.
std::string Records(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "S1130000285F245F2212226A000424290008237C2A\n";
    return text;
}

const char* const kUntitled = "\xE7\x84\xA1\xE9\xA1\x8C - zem_view";  // 無題 - zem_view

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << server.Error(); }

    // Keeps the picture for a look when a comparison fails.
    std::string Keep(const CWindowImage& image, const std::string& name)
    {
        const std::string path = ::testing::TempDir() + "zem_x11_" + name + ".ppm";
        image.SavePpm(path);
        return path;
    }

    // The window after the keys, checked against a full repaint at the same
    // size; empty on failure.
    CWindowImage AfterKeys(CViewerProcess& viewer, XWindowId window, const std::vector<std::string>& keys,
                           const std::string& name)
    {
        const CWindowImage before = viewer.GrabSettled(window);
        viewer.Keys(keys);
        const CWindowImage shown = viewer.GrabSettled(window);
        EXPECT_FALSE(before.Empty() || shown.Empty()) << "the window did not settle";
        if (!keys.empty()) {
            EXPECT_NE(shown, before) << "the keys changed nothing";
        }
        const CWindowImage repainted = viewer.GrabAfterFullRepaint(window);
        EXPECT_FALSE(repainted.Empty()) << "the window did not settle after the repaint";
        EXPECT_TRUE(shown == repainted) << "rows " << shown.DifferingRows(repainted) << " differ from a full repaint; "
                                        << Keep(shown, name + "_shown") << " "
                                        << Keep(repainted, name + "_repainted");
        return shown;
    }

    CXServer server;
    CTempDir dir;
};

struct KeysCase {
    const char* name;
    int records;
    std::vector<std::string> keys;
};

class FileOnTheCommandLine : public StartUpTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(FileOnTheCommandLine, ShowsWhatAFullRepaintShows)
{
    const KeysCase& c = GetParam();
    const std::string path = dir.Write("records.mot", Records(c.records));
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("records.mot - zem_view");
    ASSERT_NE(window, 0UL) << "no main window";
    viewer.Focus(window);
    AfterKeys(viewer, window, c.keys, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    X11, FileOnTheCommandLine,
    ::testing::Values(
        // The partly visible last row is drawn from the first paint on.
        KeysCase{"FirstPaint", 500, {}},
        // Each line down draws the uncovered rows whole.
        KeysCase{"LinesDown", 500, {"Down", "Down", "Down"}},
        // A page is as many lines as whole rows show; the bottom as far as
        // they allow.
        KeysCase{"PageDownThenBottom", 500, {"Next", "ctrl+End"}},
        // The right end as far as the whole columns allow.
        KeysCase{"RightEndOfAShortFile", 5, {"End"}}),
    [](const ::testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, EveryWayOfOpeningShowsTheSameWindow)
{
    const std::string path = dir.Write("records.mot", Records(500));
    const std::string title = "records.mot - zem_view";
    const std::vector<std::string> keys{"Down", "Down", "Down", "Next", "End"};

    CWindowImage fromCommandLine;
    {
        CViewerProcess viewer(server, {path}, dir.Path("cmdline.ini"));
        const XWindowId window = viewer.WaitForMainWindow(title);
        ASSERT_NE(window, 0UL);
        viewer.Focus(window);
        fromCommandLine = AfterKeys(viewer, window, keys, "cmdline");
    }

    CWindowImage fromRecentFiles;
    {
        const std::string profile = dir.Write("recent.ini", "[Recent File List]\nFile1=" + path + "\n");
        CViewerProcess viewer(server, {}, profile);
        const XWindowId window = viewer.WaitForMainWindow(kUntitled);
        ASSERT_NE(window, 0UL);
        viewer.Focus(window);
        viewer.GrabSettled(window);
        // The File menu, then its first recent file.
        viewer.Keys({"alt+f"});
        viewer.GrabSettled(window);
        viewer.Keys({"1"});
        ASSERT_TRUE(viewer.WaitForTitle(window, title)) << viewer.Title(window);
        fromRecentFiles = AfterKeys(viewer, window, keys, "recent");
    }

    CWindowImage fromDrop;
    {
        CViewerProcess viewer(server, {}, dir.Path("drop.ini"));
        const XWindowId window = viewer.WaitForMainWindow(kUntitled);
        ASSERT_NE(window, 0UL);
        viewer.Focus(window);
        viewer.GrabSettled(window);
        ASSERT_TRUE(viewer.DropFile(window, path));
        ASSERT_TRUE(viewer.WaitForTitle(window, title)) << viewer.Title(window);
        fromDrop = AfterKeys(viewer, window, keys, "drop");
    }

    EXPECT_TRUE(fromRecentFiles == fromCommandLine)
        << "rows " << fromRecentFiles.DifferingRows(fromCommandLine) << " differ; " << Keep(fromRecentFiles, "recent")
        << " " << Keep(fromCommandLine, "cmdline");
    EXPECT_TRUE(fromDrop == fromCommandLine)
        << "rows " << fromDrop.DifferingRows(fromCommandLine) << " differ; " << Keep(fromDrop, "drop") << " "
        << Keep(fromCommandLine, "cmdline");
}

} // namespace
