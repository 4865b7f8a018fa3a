// The download-file document: what opening accepts and refuses, the line
// index, the cache window, and line access for both panes.
#include "document/headless_doc.h"
#include "document/zemdoc.h"
#include "framework/commands.h"
#include "base/file.h"
#include "support/child_process.h"
#include "support/doc_fixture.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

namespace {

// n distinct S-record-looking lines: "S1 line 1", "S1 line 2", ...
std::string Lines(int n, const char* eol = "\n")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 line " + std::to_string(i) + eol;
    return text;
}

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
    chmod(dir.Path("").c_str(), 0755);
    const std::string locked = dir.Write("locked.mot", "S1\n");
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
    ASSERT_TRUE(TryOpen(Lines(260, "\r\n")));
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

} // namespace
