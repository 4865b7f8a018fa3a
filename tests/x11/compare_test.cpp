// The real program on a real X server compares the file it shows with
// another, as a user does: the ﾚｺｰﾄﾞ menu by its keys, the open dialog
// answered by typing the name, the compare dialog by Enter, and the
// differing lines marked in their own colour.
#include "x11_harness.h"

#include "support/record_lines.h"
#include "support/rewrite_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// n S1 records of 16 bytes from 0x0010 on; the records (from 1) in changed
// have their first byte changed.
std::string Records(int n, const std::vector<int>& changed = {})
{
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::vector<unsigned> data = Bytes(16, static_cast<unsigned>(i));
        for (int c : changed)
            if (c == i)
                data[0] ^= 0xFF;
        text += S1(static_cast<unsigned>(i) * 16 & 0xFFFF, data) + "\n";
    }
    return text;
}

// The keys that type text on a US keyboard.
std::vector<std::string> Typing(const std::string& text)
{
    std::vector<std::string> keys;
    for (char c : text) {
        if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
            keys.emplace_back(1, c);
        else if (std::isupper(static_cast<unsigned char>(c)))
            keys.push_back("shift+" + std::string(1, c));
        else if (c == '/')
            keys.push_back("slash");
        else if (c == '.')
            keys.push_back("period");
        else if (c == '-')
            keys.push_back("minus");
        else if (c == '_')
            keys.push_back("shift+underscore");
        else
            ADD_FAILURE() << "no key for " << c;
    }
    return keys;
}

// The rows of the picture whose right part is the band of a differing line.
int DiffRows(const CWindowImage& image)
{
    constexpr std::uint32_t kDiffBand = 0xD6E6FF;
    int rows = 0;
    for (int y = 0; y < image.height; ++y)
        rows += image.pixels[static_cast<std::size_t>(y * image.width + image.width * 3 / 4)] == kDiffBand;
    return rows;
}

// Opens the ﾚｺｰﾄﾞ menu by its key and goes down to its item at index (the
// arrow keys stop on disabled items too), without choosing it.
void GoToRecordMenuItem(CViewerProcess& viewer, XWindowId window, int index)
{
    viewer.Keys({"alt+r"});
    viewer.GrabSettled(window);
    for (int i = 0; i < index; ++i) {
        viewer.Keys({"Down"});
        viewer.GrabSettled(window);
    }
}

// The list of the differences has come up with the keyboard; closes it and
// answers the window's picture and the marked pixel rows in it, three lines'
// worth (lines 3, 4 and 9 of the tests' files).
void CloseTheList(CViewerProcess& viewer, XWindowId window, CWindowImage* pMarked, int* pRows)
{
    const XWindowId list = viewer.WaitForWindow("違いの一覧", window);
    ASSERT_NE(list, 0UL) << "no list of the differences";
    ASSERT_TRUE(viewer.WaitForFocus(list));
    viewer.Keys({"Escape"});
    ASSERT_TRUE(viewer.WaitForFocus(window));
    *pMarked = viewer.GrabSettled(window);
    *pRows = DiffRows(*pMarked);
    EXPECT_GT(*pRows, 0);
    EXPECT_EQ(*pRows % 3, 0) << *pRows;
}

// "ﾌｧｲﾙと比較..." by the keys: the file named in the open dialog, the
// compare dialog taken as it comes.
void CompareWith(CViewerProcess& viewer, XWindowId window, const std::string& other)
{
    // The ﾚｺｰﾄﾞ menu opens on its first item; the compare is the seventh
    // (the arrow keys stop on disabled items too).
    GoToRecordMenuItem(viewer, window, 6);
    viewer.Keys({"Return"});
    // The compare's open dialog has its own title.
    const XWindowId open = viewer.WaitForWindow("比較するﾌｧｲﾙを開く", window);
    ASSERT_NE(open, 0UL) << "no open dialog";
    ASSERT_TRUE(viewer.WaitForFocus(open));
    viewer.Keys(Typing(other));
    // The name is in, and the completion it brings up has come, before
    // Return takes it.
    viewer.GrabSettled(open);
    viewer.Keys({"Return"});
    // Then the compare dialog, its OK the default button.
    const XWindowId settings = viewer.WaitForWindow("ﾌｧｲﾙと比較", window);
    ASSERT_NE(settings, 0UL) << "no compare dialog";
    ASSERT_TRUE(viewer.WaitForFocus(settings));
    viewer.Keys({"Return"});
}

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running()) << server.Error();
        ASSERT_TRUE(manager.Running());
    }

    CXServer server;
    CWindowManager manager{server};
    CTempDir dir;
};

TEST_F(CompareTest, TheMenuCommandMarksTheLinesThatDiffer)
{
    const std::string path = dir.Write("f.mot", Records(200, {3, 4, 9}));
    const std::string other = dir.Write("g.mot", Records(200));
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("f.mot - zem_view");
    ASSERT_NE(window, 0UL);
    ASSERT_TRUE(viewer.WaitForFocus(window));
    const CWindowImage before = viewer.GrabSettled(window);
    ASSERT_EQ(DiffRows(before), 0);

    ASSERT_NO_FATAL_FAILURE(CompareWith(viewer, window, other));
    CWindowImage marked;
    int rows = 0;
    ASSERT_NO_FATAL_FAILURE(CloseTheList(viewer, window, &marked, &rows));

    // Ctrl+F8 goes to line 3, then to line 9: the marked rows move up.
    viewer.Keys({"ctrl+F8"});
    const CWindowImage first = viewer.GrabSettled(window);
    viewer.Keys({"ctrl+F8"});
    const CWindowImage second = viewer.GrabSettled(window);
    EXPECT_NE(first, marked);
    EXPECT_NE(second, first);
    EXPECT_EQ(DiffRows(second), rows / 3);
}

// A raw binary (a read-back) is compared from the lowest address the shown
// file writes, which the compare dialog proposes: the same lines are marked.
TEST_F(CompareTest, ARawBinaryIsComparedFromTheShownFilesLowestAddress)
{
    const std::string path = dir.Write("f.mot", Records(200, {3, 4, 9}));
    std::string image;
    for (int i = 1; i <= 200; ++i)
        for (unsigned b : Bytes(16, static_cast<unsigned>(i)))
            image += static_cast<char>(b);
    const std::string other = dir.Write("g.bin", image);
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("f.mot - zem_view");
    ASSERT_NE(window, 0UL);
    ASSERT_TRUE(viewer.WaitForFocus(window));
    ASSERT_NO_FATAL_FAILURE(CompareWith(viewer, window, other));
    CWindowImage marked;
    int rows = 0;
    ASSERT_NO_FATAL_FAILURE(CloseTheList(viewer, window, &marked, &rows));
    // Lines 3, 4 and 9 are the marked ones: from line 9 on, one is.
    viewer.Keys({"ctrl+F8"});
    viewer.GrabSettled(window);
    viewer.Keys({"ctrl+F8"});
    EXPECT_EQ(DiffRows(viewer.GrabSettled(window)), rows / 3);
}

// A build renames a new file over the one shown, or writes it over in
// place (as srec_cat and objcopy do: the same inode); once it shows, the
// "前回との違い" of the ﾚｺｰﾄﾞ menu marks the lines it changed.
class PreviousContentTest : public CompareTest, public ::testing::WithParamInterface<Rewrite> {};

TEST_P(PreviousContentTest, ThePreviousContentCommandMarksWhatTheRebuildChanged)
{
    const std::string path = dir.Write("f.mot", Records(200));
    CViewerProcess viewer(server, {path}, dir.Path("profile.ini"));
    const XWindowId window = viewer.WaitForMainWindow("f.mot - zem_view");
    ASSERT_NE(window, 0UL);
    ASSERT_TRUE(viewer.WaitForFocus(window));
    const CWindowImage before = viewer.GrabSettled(window);
    ASSERT_NO_FATAL_FAILURE(RewriteFile(dir, "f.mot", GetParam(), Records(200, {3, 4, 9})));
    // Polled with a deadline: the program says nothing when it has read it.
    CWindowImage reloaded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        reloaded = viewer.GrabSettled(window);
    } while (reloaded == before && std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(reloaded, before) << "the new content never showed";
    ASSERT_EQ(DiffRows(reloaded), 0);

    // The command is the eleventh item of the menu.
    GoToRecordMenuItem(viewer, window, 10);
    viewer.Keys({"Return"});
    CWindowImage marked;
    int rows = 0;
    ASSERT_NO_FATAL_FAILURE(CloseTheList(viewer, window, &marked, &rows));
    viewer.Keys({"ctrl+F8"});
    viewer.GrabSettled(window);
    viewer.Keys({"ctrl+F8"});
    EXPECT_EQ(DiffRows(viewer.GrabSettled(window)), rows / 3);
}

INSTANTIATE_TEST_SUITE_P(Ways, PreviousContentTest, ::testing::Values(Rewrite::renameOver, Rewrite::inPlace),
                         [](const auto& info) {
                             return std::string(info.param == Rewrite::renameOver ? "RenameOver" : "InPlace");
                         });

} // namespace
