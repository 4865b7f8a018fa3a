// The download-file document: what opening accepts and refuses, the line
// index, the cache window, and line access for both panes; the file on show
// when its name leads elsewhere or its reads fail, and bytes no download
// file should hold, which reach both panes and the export unchanged.
#include "document/headless_doc.h"
#include "document/zemdoc.h"
#include "framework/commands.h"
#include "base/file.h"
#include "support/child_process.h"
#include "support/doc_fixture.h"
#include "support/fake_ui.h"
#include "support/folder_snapshot.h"
#include "support/listing_fixture.h"
#include "support/numbered_lines.h"
#include "support/record_lines.h"
#include "support/reference_decoder.h"
#include "support/temp_dir.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

using Pos = std::pair<int, int>;

using DocumentTest = DocumentFixture;

struct AcceptedCase {
    const char* name;
    std::string bytes;
    int lines;
    int longest;
    BOOL intelHex;
};

class DocumentAccepts : public DocumentTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(DocumentAccepts, CountsLinesAndLongestLine)
{
    const AcceptedCase& c = GetParam();
    ASSERT_TRUE(TryOpen(c.bytes));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.GetLineCount(), c.lines);
    EXPECT_EQ(CZemDocTestPeer(doc).MaxLineLength(), c.longest);
    EXPECT_EQ(doc.IsIntelHex(), c.intelHex != 0);
    EXPECT_TRUE(doc.IsLoaded());
    EXPECT_FALSE(doc.IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentAccepts,
    ::testing::Values(
        AcceptedCase{"Empty", "", 0, 0, TRUE},
        AcceptedCase{"LastLineWithoutEnd", "S1\nS123", 2, 4, FALSE},
        AcceptedCase{"CrLf", "S1234\r\nS1\r\n", 2, 5, FALSE},
        AcceptedCase{"MixedLineEnds", "S12\r\nS1\nS1234\r\n", 3, 5, FALSE},
        AcceptedCase{"IntelHex", ":00000001FF\n:0200\n", 2, 11, TRUE},
        AcceptedCase{"LoneCrStaysInLine", "S1\rX\n", 1, 4, FALSE},
        AcceptedCase{"CtrlZEndsTheFile", "S1\nS2\n\x1AX garbage\n\n", 2, 2, FALSE},
        AcceptedCase{"CtrlZInsideLine", "S123\x1A\n", 1, 4, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string bytes;
    const char* message;  // "" when refused silently
    CZemDoc::OpenRefusal why;
};

class DocumentRefuses : public DocumentTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DocumentRefuses, WithTheRightMessageAndKeepsThePreviousFile)
{
    ASSERT_TRUE(TryOpen(Lines(150)));
    const RefusedCase& c = GetParam();
    const std::string bad = dir.Write("bad.mot", c.bytes);
    EXPECT_FALSE(doc.OnOpenDocument(bad));
    EXPECT_EQ(doc.GetLastRefusal(), c.why);
    if (*c.message)
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(ui.messages.empty());
    // The previous file stays on show and readable.
    EXPECT_EQ(doc.GetLineCount(), 150);
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");
    EXPECT_EQ(doc.GetPathName(), path);
}

const char kLine1Message[] = "このファイルはモトローラＳタイプ形式でもインテルヘキサ形式でもありません！";

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentRefuses,
    ::testing::Values(
        RefusedCase{"LowerCaseS", "s113\nS1\n", kLine1Message, CZemDoc::refusedFormat},
        RefusedCase{"LeadingBlank", " S113\n", kLine1Message, CZemDoc::refusedFormat},
        RefusedCase{"EmptyFirstLine", "\nS1\n", kLine1Message, CZemDoc::refusedFormat},
        RefusedCase{"EmptyLastLine", "S1\nS1\nS1\n\n", "4 行目に形式の誤りがあります！", CZemDoc::refusedFormat},
        RefusedCase{"BadLine7", Lines(6) + "#\nS1\nX\n", "7 行目に形式の誤りがあります！", CZemDoc::refusedFormat},
        RefusedCase{"IntelLineInSRecords", Lines(6) + ":00000001FF\n", "", CZemDoc::refusedMixedFormat},
        RefusedCase{"SRecordInIntelHex", ":00\nS1\n", "", CZemDoc::refusedMixedFormat}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, RefusesWhatIsNotARegularFileWithoutReading)
{
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& bad : {dir.Path(""), fifo, std::string("/dev/zero"), dir.Path("missing")}) {
        SCOPED_TRACE(bad);
        ui.messages.clear();
        EXPECT_FALSE(doc.OnOpenDocument(bad));
        EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find(bad), std::string::npos) << ui.messages[0];
    }
}

TEST_F(DocumentTest, RefusesAnUnreadableFile)
{
    // In a folder the ordinary user can reach, wherever the checkout lives.
    const CUserStage stage;
    ASSERT_EQ(stage.Why(), "");
    const std::string locked = stage.Dir().Write("locked.mot", "S1\n");
    chmod(locked.c_str(), 0);
    // As an ordinary user, who may reach the folder but not read the file:
    // root reads every file.
    const std::optional<std::string> result = RunInChild([&] {
        if (geteuid() == 0 && !DropToOrdinaryUser())
            return std::string("could not drop privileges");
        const BOOL opened = doc.OnOpenDocument(locked);
        return std::string(opened ? "opened" : "refused")
            + (doc.GetLastRefusal() == CZemDoc::refusedFileError ? " as a file error" : " otherwise");
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "refused as a file error");
}

// Bytes this process has read from files so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A line that cannot be accepted is refused on its first byte: a large file
// that is no download file (a disk image, say) is not read to its first line
// end before the refusal.
TEST_F(DocumentTest, RefusesALineOnItsFirstByteWithoutReadingItToItsEnd)
{
    if (BytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    constexpr off_t kSize = 1LL << 30;  // sparse: takes no disk space
    const struct {
        const char* name;
        std::string head;
        const char* message;
    } cases[] = {
        {"zeros.img", "", "このファイルはモトローラＳタイプ形式でもインテルヘキサ形式でもありません！"},
        {"tail.mot", "S1 ok\nS1 ok\n", "3 行目に形式の誤りがあります！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        const std::string image = dir.Write(c.name, c.head);
        ASSERT_EQ(truncate(image.c_str(), kSize), 0);
        const long long before = BytesRead();
        EXPECT_FALSE(doc.OnOpenDocument(image));
        const long long read = BytesRead() - before;
        EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFormat);
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        EXPECT_LT(read, 16LL * 1024 * 1024);
        fs::remove(image);
    }
}

TEST_F(DocumentTest, ReadErrorWhileOpeningKeepsThePreviousFile)
{
    Open(Lines(150));
    const std::string failing = dir.Path("failing.mot");
    ASSERT_EQ(symlink("/proc/self/mem", failing.c_str()), 0);
    EXPECT_FALSE(doc.OnOpenDocument(failing));
    EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("入出力エラーが発生しました。"), std::string::npos) << ui.messages[0];
    EXPECT_EQ(doc.GetLineCount(), 150);
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");
    EXPECT_FALSE(ui.waitCursorOn);
}

TEST_F(DocumentTest, IndexHoldsTheOffsetOfEveryHundredthLine)
{
    // Lines "S1 line 1" .. : line k (1-based) is 9 + digits(k) bytes plus LF.
    // Each open builds a new index.
    auto index = [this]() -> const CLineIndex& { return CZemDocTestPeer(doc).LineIndex(); };
    ASSERT_TRUE(TryOpen(Lines(99)));
    EXPECT_EQ(index().GetEntryCount(), 1);
    EXPECT_EQ(index().GetEntry(0), 0);

    ASSERT_TRUE(TryOpen(Lines(100)));
    EXPECT_EQ(index().GetEntryCount(), 2);
    EXPECT_EQ(index().GetEntry(1), static_cast<FileOffset>(Lines(100).size()));

    ASSERT_TRUE(TryOpen(Lines(250), "g.mot"));
    EXPECT_EQ(index().GetEntryCount(), 3);
    EXPECT_EQ(index().GetEntry(1), static_cast<FileOffset>(Lines(100).size()));
    EXPECT_EQ(index().GetEntry(2), static_cast<FileOffset>(Lines(200).size()));
}

TEST_F(DocumentTest, CacheWindowFollowsTheRequestedLine)
{
    ASSERT_TRUE(TryOpen(Lines(260, "line", "\r\n")));
    struct {
        int request, first, last;
    } const steps[] = {{0, 0, 99}, {49, 0, 99}, {100, 51, 150}, {250, 201, 259}, {50, 1, 100}};
    for (const auto& s : steps) {
        EXPECT_EQ(doc.GetLine(&left, s.request), "S1 line " + std::to_string(s.request + 1));
        const CZemDocTestPeer peer(doc);
        EXPECT_EQ(peer.CacheFirst(), s.first) << s.request;
        EXPECT_EQ(peer.CacheLast(), s.last) << s.request;
        EXPECT_EQ(peer.CachedLineCount(), s.last - s.first + 1);
    }
}

TEST_F(DocumentTest, LinesOutsideTheFileAreEmptyWithoutTouchingIt)
{
    ASSERT_TRUE(TryOpen(Lines(10)));
    EXPECT_EQ(doc.GetLine(&left, 3), "S1 line 4");
    unlink(path.c_str());
    // Inside the window: still served. Outside the file: empty, no read.
    EXPECT_EQ(doc.GetLine(&left, 9), "S1 line 10");
    EXPECT_EQ(doc.GetLine(&left, -1), "");
    EXPECT_EQ(doc.GetLine(&left, 10), "");
}

TEST_F(DocumentTest, RightPaneGetsDecodedLines)
{
    ASSERT_TRUE(TryOpen("S0\nS113100048656C6C6F2C20576F726C6420313233DE\nS5030001FB\n"));
    EXPECT_EQ(doc.GetLine(&left, 1), "S113100048656C6C6F2C20576F726C6420313233DE");
    EXPECT_EQ(doc.GetLine(&right, 1),
              "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123");
    EXPECT_EQ(doc.GetLine(&right, 2), "");
    EXPECT_EQ(doc.GetLine(nullptr, 1), doc.GetLine(&right, 1));
}

TEST_F(DocumentTest, PaneWidthsAndPaneLookup)
{
    EXPECT_EQ(doc.GetPaneWidth(&left), 0);  // nothing loaded yet
    EXPECT_EQ(doc.GetPaneWidth(&right), 0);
    ASSERT_TRUE(TryOpen(""));
    EXPECT_EQ(doc.GetPaneWidth(&left), 7);
    EXPECT_EQ(doc.GetPaneWidth(&right), 74 + 7);  // Intel HEX byte layout
    ASSERT_TRUE(TryOpen("S1234567\n"));
    EXPECT_EQ(doc.GetPaneWidth(&left), 8 + 7);
    EXPECT_EQ(doc.GetPaneWidth(&right), 78 + 7);

    EXPECT_EQ(doc.GetLeftPane(), &left);
    EXPECT_EQ(doc.GetRightPane(), &right);
    EXPECT_EQ(doc.GetOtherPane(&left), &right);
    EXPECT_EQ(doc.GetOtherPane(&right), &left);
    EXPECT_EQ(doc.GetOtherPane(nullptr), &left);
}

TEST(DocumentSides, ServeLinesWidthsAndSearchesWithoutPanes)
{
    CFakeUserInterface ui;
    CTempDir dir;
    CHeadlessZemDoc doc;
    EXPECT_EQ(doc.GetPaneWidth(PaneSide::source), 0);  // nothing loaded yet
    EXPECT_EQ(doc.GetPaneWidth(PaneSide::decoded), 0);
    const std::string source = "S113100048656C6C6F2C20576F726C6420313233DE";
    ASSERT_TRUE(doc.Open(dir.Write("f.mot", "S0\n" + source + "\nS5030001FB\n")));
    EXPECT_EQ(doc.GetLeftPane(), nullptr);

    EXPECT_EQ(doc.GetLine(PaneSide::source, 1), source);
    EXPECT_EQ(doc.GetLine(PaneSide::decoded, 1),
              "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123");
    EXPECT_EQ(doc.GetLine(PaneSide::decoded, 2), "");
    FileOffset textFirst = -1;
    EXPECT_EQ(doc.GetLineColumns(PaneSide::source, 1, 0, 80, &textFirst), source);
    EXPECT_EQ(textFirst, 0);
    EXPECT_EQ(doc.GetPaneWidth(PaneSide::source), 42 + 7);
    EXPECT_EQ(doc.GetPaneWidth(PaneSide::decoded), 78 + 7);

    // Each side is searched in its own text: the decoded line's text column
    // is not in the source line, and the record's digits, which the decoded
    // line spaces apart, are not in the decoded one.
    int line = 0;
    int column = 0;
    EXPECT_TRUE(doc.SearchText(PaneSide::decoded, "Hello", TRUE, &column, &line));
    EXPECT_EQ(std::make_pair(line, column), std::make_pair(1, 62));
    line = column = 0;
    EXPECT_FALSE(doc.SearchText(PaneSide::source, "Hello", TRUE, &column, &line));
    EXPECT_TRUE(doc.SearchText(PaneSide::source, "4865", TRUE, &column, &line));
    EXPECT_EQ(std::make_pair(line, column), std::make_pair(1, 8));
    std::vector<std::pair<int, int>> found;
    const auto visit = [&found](int l, int c) {
        found.emplace_back(l, c);
        return true;
    };
    EXPECT_FALSE(doc.SearchAll(PaneSide::decoded, "4865", visit));
    EXPECT_TRUE(doc.SearchAll(PaneSide::decoded, "6C", visit));
    const std::vector<std::pair<int, int>> want{{1, 17}, {1, 20}, {1, 42}};
    EXPECT_EQ(found, want);
}

TEST(DocumentPanes, AreFoundWhateverWasAskedFirst)
{
    CFakeUserInterface ui;
    CTempDir dir;
    CZemDoc doc;
    CView left;
    CView right;
    // Asked before the second pane exists, and again after.
    doc.AddView(&left);
    EXPECT_EQ(doc.GetLeftPane(), &left);
    EXPECT_EQ(doc.GetRightPane(), nullptr);
    doc.AddView(&right);
    EXPECT_EQ(doc.GetRightPane(), &right);
    EXPECT_EQ(doc.GetOtherPane(&left), &right);

    // Lines asked for before anything else: each pane gets its own kind.
    const std::string path = dir.Write("f.mot", "S113100048656C6C6F2C20576F726C6420313233DE\n");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, FALSE);
    EXPECT_EQ(doc.GetLine(&left, 0), "S113100048656C6C6F2C20576F726C6420313233DE");
    EXPECT_EQ(doc.GetLine(&right, 0),
              "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123");

    // A pane keeps its side while the other goes.
    doc.RemoveView(&left);
    EXPECT_EQ(doc.GetLeftPane(), nullptr);
    EXPECT_EQ(doc.GetRightPane(), &right);
    doc.RemoveView(&right);
    EXPECT_EQ(doc.GetRightPane(), nullptr);
}

TEST_F(DocumentTest, LineRequestListenerHearsEachLineAPaneAsksToDraw)
{
    struct CRecorder : ILineRequestListener {
        void OnLineRequested(PaneSide side, int n) override { asked.emplace_back(side, n); }
        std::vector<std::pair<PaneSide, int>> asked;
    } recorder;
    ASSERT_TRUE(TryOpen(Lines(300)));
    FileOffset textFirst = 0;
    doc.GetLineColumns(&left, 250, 0, 80, &textFirst);
    doc.SetLineRequestListener(&recorder);
    EXPECT_EQ(doc.GetLineColumns(&left, 120, 0, 80, &textFirst), "S1 line 121");
    doc.GetLineColumns(&right, 7, 0, 80, &textFirst);
    doc.GetLineColumns(&right, 400, 0, 80, &textFirst);  // past the end: asked all the same
    doc.SetLineRequestListener(nullptr);
    doc.GetLineColumns(&left, 3, 0, 80, &textFirst);
    const std::vector<std::pair<PaneSide, int>> want{
        {PaneSide::source, 120}, {PaneSide::decoded, 7}, {PaneSide::decoded, 400}};
    EXPECT_EQ(recorder.asked, want);
}

TEST_F(DocumentTest, BoundaryChangeTellsOnlyTheRightPaneAndTheSameBoundaryNobody)
{
    ASSERT_TRUE(TryOpen(Lines(3)));
    const std::vector<LPARAM> none;
    const std::vector<LPARAM> once{CZemDoc::HINT_PANE_WIDTH};
    const struct {
        UINT id;
        std::vector<LPARAM> rightHints;
    } steps[] = {
        {ID_VIEW_BYTE_BOUNDARY, none},  // already the boundary: nothing, not even a repaint
        {ID_VIEW_WORD_BOUNDARY, once},
        {ID_VIEW_WORD_BOUNDARY, none},
        {ID_VIEW_NO_BOUNDARY, once},
    };
    for (const auto& step : steps) {
        left.hints.clear();
        right.hints.clear();
        doc.OnBoundary(step.id);
        EXPECT_EQ(right.hints, step.rightHints) << step.id;
        EXPECT_TRUE(left.hints.empty()) << step.id;
    }
}

TEST_F(DocumentTest, NewDocumentKeepsCountsButServesNoText)
{
    ASSERT_TRUE(TryOpen(Lines(30)));
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetPathName(), "");
    EXPECT_EQ(doc.GetLineCount(), 30);
    EXPECT_EQ(doc.GetPaneWidth(&left), 10 + 7);  // "S1 line 30"
    EXPECT_EQ(doc.GetLine(&left, 0), "");
    EXPECT_TRUE(doc.IsLoaded());
}

TEST_F(DocumentTest, FileWrittenOverOrDeletedWhileShown)
{
    ASSERT_TRUE(TryOpen(Lines(300)));
    ASSERT_EQ(doc.GetLine(&left, 250), "S1 line 251");
    // Renamed away (which moves its change time), then deleted: the file on
    // show stays whole, past the window too.
    const std::string moved = dir.Path("moved.mot");
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(doc.IsShownFileIntact());
    EXPECT_EQ(doc.GetLine(&left, 20), "S1 line 21");
    unlink(moved.c_str());
    EXPECT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    EXPECT_EQ(doc.GetLine(&left, 299), "S1 line 300");
    // Another file under the name is not the one on show.
    dir.Write("f.mot", Lines(120));
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_FALSE(doc.IsLineUnavailable(150));
    // Written over in place: the lines of the window stay, the others are
    // unavailable, never the new bytes.
    ASSERT_TRUE(TryOpen(Lines(300)));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    dir.Write("f.mot", Lines(120));
    EXPECT_EQ(doc.GetLine(&left, 99), "S1 line 100");
    EXPECT_EQ(doc.GetLine(&left, 110), "");
    EXPECT_TRUE(doc.IsLineUnavailable(110));
    EXPECT_FALSE(doc.IsLineUnavailable(99));
}

TEST_F(DocumentTest, WaitCursorShowsDuringOpenAndIsRemoved)
{
    ASSERT_TRUE(TryOpen(Lines(5)));
    EXPECT_GE(ui.waitCursorShown, 1);
    EXPECT_FALSE(ui.waitCursorOn);
    EXPECT_FALSE(TryOpen("x\n"));
    EXPECT_FALSE(ui.waitCursorOn);
}

// ---------------------------------------------------------------------------
// The file on show when its name leads elsewhere or its reads fail: the
// document reads through the file it opened, held open, and says when a read
// fails; nothing fails silently and no other file is touched.

const char kOpenFailedHead[] = "ファイルを開けませんでした。\n";

using DocumentShownFile = ListingFixture;

// A name whose ".." follows a symbolic link leads, on this system, to the
// link target's parent: the document must keep reading that file, and
// refuse it as the output, whatever the name looks like.
TEST_F(DocumentShownFile, NameWithDotDotAfterALinkKeepsNamingTheFileOpened)
{
    fs::create_directories(dir.Path("real/sub"));
    const std::string real = dir.Write("real/f.mot", Lines(150));
    fs::create_directory_symlink(dir.Path("real/sub"), dir.Path("link"));
    const std::string name = dir.Path("link/../f.mot");
    ASSERT_EQ(CTempDir::Read(name), Lines(150));  // the kernel's reading of the name

    ASSERT_TRUE(doc.OnOpenDocument(name));
    doc.SetPathName(name, FALSE);
    struct stat named;
    struct stat opened;
    ASSERT_EQ(stat(doc.GetPathName().c_str(), &named), 0) << doc.GetPathName();
    ASSERT_EQ(stat(real.c_str(), &opened), 0);
    EXPECT_EQ(named.st_ino, opened.st_ino);
    EXPECT_EQ(doc.GetTitle(), "f.mot");
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");

    const auto before = Snapshot(dir.Path(""));
    ExportAs(real);
    EXPECT_EQ(ui.messages, std::vector<std::string>{kSameFileMessage});
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

// What the download file's name leads to once it cannot be read any more.
struct UnreadableCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    int cause;
    const char* reason;
};

class DocumentUnreadablePath : public ListingFixture, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(DocumentUnreadablePath, TheFileOnShowStaysWholeAndOpeningThePathSaysWhy)
{
    const UnreadableCase& c = GetParam();
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    const std::string listing = Export();
    const CString decoded = doc.GetLine(&right, 10);
    fs::remove(path);
    c.make(path);

    // The lines, the search and the export are those of the file on show.
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_EQ(doc.GetLine(&right, 10), decoded);
    EXPECT_EQ(Find(&left, "line 7", false, 100, 0), Pos(78, 3));
    EXPECT_EQ(Export(), listing);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);

    // Opening the path again is refused with the framework's message; the
    // old content stays.
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(kOpenFailedHead, 0), 0u) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find(c.reason), std::string::npos) << ui.messages[0];
    EXPECT_EQ(doc.GetLineCount(), 300);
    EXPECT_EQ(doc.GetLine(&left, 299), "S1 line 300");
    EXPECT_FALSE(ui.waitCursorOn);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentUnreadablePath,
    ::testing::Values(
        UnreadableCase{"Directory", [](const std::string& p) { fs::create_directory(p); },
                       CFileException::invalidFile, "通常のファイルではありません。"},
        // Opening a FIFO must neither wait for a writer nor read forever.
        UnreadableCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                       CFileException::invalidFile, "通常のファイルではありません。"},
        // A regular file whose every read fails, as on a failing disk: this
        // process's own memory read from address 0 on.
        UnreadableCase{"ReadError",
                       [](const std::string& p) { ASSERT_EQ(symlink("/proc/self/mem", p.c_str()), 0); },
                       CFileException::hardIO, "入出力エラーが発生しました。"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file on show whose reads fail, as on a failing disk (its descriptor made
// to lead to a directory): every request reports the error, and the next
// one tries again.
TEST_F(DocumentShownFile, ReadErrorsReachTheCaller)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    const int fd = doc.GetShownDescriptor();
    const int saved = dup(fd);
    const int folder = open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dup2(folder, fd), 0);
    close(folder);
    const auto before = Snapshot(dir.Path(""));

    try {
        doc.GetLine(&left, 150);
        ADD_FAILURE() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        EXPECT_EQ(e.m_strFileName, path);
    }
    EXPECT_GT(CZemDocTestPeer(doc).CacheFirst(), CZemDocTestPeer(doc).CacheLast());
    EXPECT_THROW(doc.GetLine(&right, 10), CFileException);
    int line = 20;
    int column = 3;
    EXPECT_THROW(doc.SearchText(&right, "S1", TRUE, &column, &line), CFileException);
    EXPECT_EQ(line, 20);
    EXPECT_EQ(column, 3);
    ExportAs(dir.Path("out.txt"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(kSaveFailedHead, 0), 0u) << ui.messages[0];
    EXPECT_EQ(Snapshot(dir.Path("")), before);

    ASSERT_GE(dup2(saved, fd), 0);
    close(saved);
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_EQ(Find(&left, "line 7", false, 100, 0), Pos(78, 3));
}

// ---------------------------------------------------------------------------
// Hostile bytes. Whatever a line holds, both panes, the search and the export
// see the same bytes, and the export is exactly the right pane's lines.

// The bytes are made when the case runs, not when the cases are listed: every
// test of this program runs in a process of its own, and a 3 MiB line built
// at each start would be paid hundreds of times.
struct HostileCase {
    const char* name;
    std::string (*bytes)();
    std::vector<std::string> (*lines)();  // the left pane's texts
};

class DocumentHostileBytes : public ListingFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DocumentHostileBytes, ReachBothPanesAndTheExportUnchanged)
{
    const std::vector<std::string> lines = GetParam().lines();
    Open(GetParam().bytes());
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    ASSERT_EQ(doc.GetLineCount(), static_cast<int>(lines.size()));
    std::size_t longest = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(doc.GetLine(&left, static_cast<int>(n)), lines[n]) << n;
        longest = std::max(longest, lines[n].size());
    }
    EXPECT_EQ(CZemDocTestPeer(doc).MaxLineLength(), static_cast<int>(longest));
    EXPECT_EQ(Export(), RightPaneText());
    // Every S1 data line of at least 8 bytes keeps its layout's width: 8
    // address bytes and a column of exactly 16 bytes, whatever the digits.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.size() >= 8 && line.compare(0, 2, "S1") == 0 && line.find('\0', 4) >= 8) {
            EXPECT_EQ(doc.GetLine(&right, static_cast<int>(n)).size(), 78u) << n;
        }
    }
}

const std::string kNul(1, '\0');

using TextLines = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentHostileBytes,
    ::testing::Values(
        HostileCase{"NulBytes",
                    [] {
                        return "S1" + kNul + "AB" + kNul + "\nS1051000" + kNul + kNul + "4142\nS9" + kNul + "10" + kNul
                            + "0\n";
                    },
                    [] {
                        return TextLines{"S1" + kNul + "AB" + kNul, "S1051000" + kNul + kNul + "4142",
                                         "S9" + kNul + "10" + kNul + "0"};
                    }},
        HostileCase{"NulOnly", [] { return "S" + std::string(5000, '\0') + "\n"; },
                    [] { return TextLines{"S" + std::string(5000, '\0')}; }},
        HostileCase{"LoneLeadBytes",
                    [] {
                        return std::string("S1\x82\nS1\x82 A\x82\nS1000000\x82\x82\x82\x9F\xE0\xFC\x81\nS1\xFF\xFD\x80\xA0\n");
                    },
                    [] {
                        return TextLines{"S1\x82", "S1\x82 A\x82", "S1000000\x82\x82\x82\x9F\xE0\xFC\x81",
                                         "S1\xFF\xFD\x80\xA0"};
                    }},
        HostileCase{"LeadByteBeforeLineEnd", [] { return std::string("S1234567\x82\r\nS1\x82\r\n"); },
                    [] { return TextLines{"S1234567\x82", "S1\x82"}; }},
        HostileCase{"CtrlZEndsTheTextMidLine", [] { return std::string("S1 a\nS1 b\x1A" "S1 c\nS1 d\n"); },
                    [] { return TextLines{"S1 a", "S1 b"}; }},
        HostileCase{"CarriageReturns", [] { return std::string("S1 a\r\r\nS1\rb\r\nS1 c\r"); },
                    [] { return TextLines{"S1 a\r", "S1\rb", "S1 c\r"}; }},
        HostileCase{"LongLineThenCtrlZ", [] { return "S1" + std::string(3 << 20, '7') + "\r\nS1 b\x1A\n"; },
                    [] { return TextLines{"S1" + std::string(3 << 20, '7'), "S1 b"}; }},
        HostileCase{"CtrlZFirst", [] { return std::string("\x1A" "S1 a\n"); }, [] { return TextLines{}; }},
        HostileCase{"CtrlZPastTheFirstWindow", [] { return Lines(150) + "S1 x\x1A\n" + Lines(50, "after"); },
                    [] {
                        TextLines lines;
                        for (int i = 1; i <= 150; ++i)
                            lines.push_back("S1 line " + std::to_string(i));
                        lines.push_back("S1 x");
                        return lines;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// An Intel HEX file of n records as a linker writes a large image: 32-byte
// data records, a 04 record at each 64 KiB, an 02 record now and then, and
// records of other lengths between.
std::vector<std::string> LargeIntelHexLines(int n)
{
    std::vector<std::string> lines;
    unsigned offset = 0;
    unsigned upper = 0x0800;
    lines.push_back(IHex(4, 0, {upper >> 8, upper & 0xFF}));
    while (static_cast<int>(lines.size()) < n - 1) {
        const int i = static_cast<int>(lines.size());
        if (i % 50021 == 0) {
            lines.push_back(IHex(2, 0, {0x12, static_cast<unsigned>(i) & 0xFF}));
            continue;
        }
        const unsigned length = i % 7 == 0 ? 5 : i % 11 == 0 ? 17 : 32;
        lines.push_back(IHex(0, offset, Bytes(length, static_cast<unsigned>(i))));
        offset += length;
        if (offset >= 0x10000) {
            offset = 0;
            ++upper;
            lines.push_back(IHex(4, 0, {upper >> 8, upper & 0xFF}));
        }
    }
    lines.push_back(":00000001FF");
    return lines;
}

} // namespace

TEST(DocumentViewOptions, LinesFarIntoALargeIntelHexFileShowTheirLinearAddressAndEveryByte)
{
    CTempDir dir;
    const std::vector<std::string> lines = LargeIntelHexLines(120000);
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    const std::string path = dir.Write("large.hex", bytes);
    CHeadlessZemDoc doc;
    ASSERT_TRUE(doc.Open(path));
    const int last = doc.GetLineCount() - 1;
    ASSERT_EQ(last + 1, static_cast<int>(lines.size()));
    // Far lines first, then near ones, then far again: no line's base may
    // depend on what was shown before.
    std::vector<int> probes = {last, last - 1, last - 99, 119001, 100000, 0, 1, 99, 100, 101, 199, 200, last - 57};
    for (int k = 0; k < 200; ++k)
        probes.push_back(static_cast<int>((static_cast<long long>(k) * 7919 * 104729) % (last + 1)));
    for (bool bLinear : {false, true}) {
        for (bool bAllBytes : {false, true}) {
            CRecordDecoder decoder;
            decoder.m_bIntelHex = TRUE;
            decoder.SelectLayout();
            const std::vector<std::string> expected = reference::DecodeWithOptions(decoder, lines, bLinear, bAllBytes);
            doc.SetDecodeOptions(DecodeOptions{bLinear, bAllBytes});
            std::size_t widest = 0;
            for (int n : probes) {
                EXPECT_EQ(doc.GetLine(PaneSide::decoded, n), expected[static_cast<std::size_t>(n)])
                    << "line " << n + 1 << (bLinear ? " linear" : "") << (bAllBytes ? " all bytes" : "");
                widest = std::max(widest, expected[static_cast<std::size_t>(n)].size());
            }
            EXPECT_EQ(doc.GetPaneWidth(PaneSide::decoded), static_cast<int>(widest) + 7);
        }
    }
    // The base of a line is told wherever it is.
    EXPECT_EQ(doc.GetLineBase(0), 0u);
    std::uint32_t base = 0;
    for (int n = 0; n < last; ++n) {
        if (n % 9973 == 0 || n > last - 150) {
            ASSERT_EQ(doc.GetLineBase(n), base) << "line " << n + 1;
        }
        base = BaseAfterLine(lines[static_cast<std::size_t>(n)], base);
    }
}
