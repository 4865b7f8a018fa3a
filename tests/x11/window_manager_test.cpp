// The real program under a window manager (openbox), where the window
// manager decides what a user meets: which window has the keyboard after a
// message box, what the close box does while long work runs, what shows
// while a file named on the command line is opened.
#include "x11_harness.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kUntitled = "\xE7\x84\xA1\xE9\xA1\x8C - zem_view";  // 無題 - zem_view
const char* const kFindTitle = "\xE6\xA4\x9C\xE7\xB4\xA2";            // 検索
const char* const kCaption = "zem_view";                               // every message box

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running()) << server.Error();
        ASSERT_TRUE(manager.Running()) << "openbox cannot be started (is the openbox package installed?)";
    }

    // lines identical S1 records: each after the first writes an address
    // written before, so the record check finds a fault on every one and
    // takes its time over a large file. They hold 15 data bytes, one short of
    // a full row, so that each decoded line is put together byte by byte, not
    // by the batch decoder's way for full rows, and a search of the right
    // pane takes its time too.
    std::string WriteRecords(const std::string& name, int lines)
    {
        const std::string path = dir.Path(name);
        std::ofstream out(path, std::ios::binary);
        const std::string line = "S1120000285F245F2212226A00042429000823A7\n";
        std::string block;
        for (int i = 0; i < 4096; ++i)
            block += line;
        for (int i = 0; i < lines / 4096; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        for (int i = 0; i < lines % 4096; ++i)
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
        return path;
    }

    CXServer server;
    CWindowManager manager{server};
    CTempDir dir;
};

TEST_F(WindowManagerTest, TheFindDialogHasTheKeyboardBackAfterTextNotFound)
{
    const std::string path = WriteRecords("f.mot", 50);
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("f.mot - zem_view");
    ASSERT_NE(window, 0UL);
    viewer.GrabSettled(window);
    // Search, then search left: the find dialog opens with the keyboard.
    viewer.Keys({"alt+s"});
    viewer.GrabSettled(window);
    viewer.Keys({"f"});
    const XWindowId find = viewer.WaitForWindow(kFindTitle);
    ASSERT_NE(find, 0UL);
    ASSERT_TRUE(viewer.WaitForFocus(find)) << viewer.FocusedWindow();

    viewer.Keys({"z", "z", "z", "Return"});
    const XWindowId box = viewer.WaitForWindow(kCaption, window);
    ASSERT_NE(box, 0UL) << "no message box";
    ASSERT_TRUE(viewer.WaitForFocus(box));
    viewer.Keys({"Return"});
    // A new text can be typed at once, as before the box.
    EXPECT_TRUE(viewer.WaitForFocus(find)) << "the keyboard went to " << viewer.FocusedWindow() << ", not the dialog "
                                           << find << " (main window " << window << ")";
}

TEST_F(WindowManagerTest, TheCloseBoxDuringLongWorkCancelsItAndClosesTheWindowAndThePanesStayPut)
{
    const std::string path = WriteRecords("big.mot", 16 * 1024 * 1024);
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("big.mot - zem_view");
    ASSERT_NE(window, 0UL);
    viewer.GrabSettled(window);
    // A search of the right pane for a text it does not hold decodes every
    // line: over 16 million lines it runs for well over a second on a quick
    // machine, and its progress shows in the status bar after half a second.
    // It must not end before the close box meets it: its "not found" box
    // would then cover the panes and hold the close back.
    viewer.Keys({"alt+s"});
    viewer.GrabSettled(window);
    viewer.Keys({"r"});
    const XWindowId find = viewer.WaitForWindow(kFindTitle);
    ASSERT_NE(find, 0UL);
    ASSERT_TRUE(viewer.WaitForFocus(find));
    viewer.Keys({"z", "z", "z"});
    const CWindowImage before = viewer.GrabSettled(window);
    ASSERT_FALSE(before.Empty());
    // The find dialog lies over the window; what it covers is not the
    // window's to compare.
    int dx = 0;
    int dy = 0;
    int dw = 0;
    int dh = 0;
    ASSERT_TRUE(viewer.Place(find, window, &dx, &dy, &dw, &dh));
    auto rowsDiffer = [&](const CWindowImage& a, int y) {
        for (int x = 0; x < before.width; ++x)
            if ((x < dx || x >= dx + dw || y < dy || y >= dy + dh)
                && a.pixels[static_cast<size_t>(y * a.width + x)] != before.pixels[static_cast<size_t>(y * before.width + x)])
                return true;
        return false;
    };
    viewer.Keys({"Return"});
    CWindowImage during;
    bool changed = false;
    for (int i = 0; i < 1000 && !changed; ++i) {
        during = viewer.Grab(window);
        for (int y = before.height - 30; y < before.height && !changed && during.height == before.height; ++y)
            changed = !std::equal(during.pixels.begin() + y * during.width, during.pixels.begin() + (y + 1) * during.width,
                                  before.pixels.begin() + y * before.width);
    }
    // Once the progress has been laid out, painted and pumped for a while,
    // the program is held still, so that it is surely in the middle of the
    // work when it meets the close box.
    const auto shown = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - shown < std::chrono::milliseconds(150))
        during = viewer.Grab(window);
    viewer.Suspend();
    ASSERT_TRUE(changed) << "no progress showed";
    // Only the status bar changes: it keeps its height, so the panes above
    // it, their partial bottom row and scroll bars, stay where they were.
    int moved = -1;
    for (int y = 0; y < before.height - 30 && moved < 0; ++y)
        if (rowsDiffer(during, y))
            moved = y;
    EXPECT_EQ(moved, -1) << "of " << before.height << " rows, " << during.DifferingRows(before) << " differ";

    viewer.RequestClose(window);
    viewer.Resume();
    EXPECT_TRUE(viewer.WaitForExit(std::chrono::seconds(20))) << "the window stayed open";
}

TEST_F(WindowManagerTest, AFileThatCannotBeLoadedIsRefusedInTheShownWindowThenTheProgramEnds)
{
    const std::string path = dir.Write("notes.txt", "not a download file\n");
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    // The window shows first, as for a file that loads ...
    const XWindowId window = viewer.WaitForMainWindow(kUntitled);
    ASSERT_NE(window, 0UL) << "no window before the message";
    // ... then the document's message, over it.
    const XWindowId box = viewer.WaitForWindow(kCaption, window);
    ASSERT_NE(box, 0UL) << "no message";
    EXPECT_FALSE(viewer.Exited());
    viewer.GrabSettled(box);
    viewer.Keys({"Return"});
    EXPECT_TRUE(viewer.WaitForExit()) << "the program did not end";
}

} // namespace
