// The download-file document: what opening accepts and refuses, the line
// index, the cache window, and line access for both panes.
#include "document/zemdoc.h"
#include "framework/commands.h"
#include "framework/file.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class CTestPane : public CView {
public:
    void OnUpdate(CView*, LPARAM lHint, CObject*) override { hints.push_back(lHint); }
    std::vector<LPARAM> hints;
};

// n distinct S-record-looking lines: "S1 line 1", "S1 line 2", ...
std::string Lines(int n, const char* eol = "\n")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 line " + std::to_string(i) + eol;
    return text;
}

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest()
    {
        doc.AddView(&left);
        doc.AddView(&right);
        // The panes are found when they first ask for their width.
        doc.GetLeftPane();
    }

    BOOL Open(const std::string& bytes, const std::string& name = "f.mot")
    {
        path = dir.Write(name, bytes);
        const BOOL ok = doc.OnOpenDocument(path);
        if (ok)
            doc.SetPathName(path, FALSE);
        return ok;
    }

    CFakeUserInterface ui;
    CTempDir dir;
    CZemDoc doc;
    CTestPane left;
    CTestPane right;
    std::string path;
};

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
    ASSERT_TRUE(Open(c.bytes));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.GetLineCount(), c.lines);
    EXPECT_EQ(doc.m_nMaxLineLength, c.longest);
    EXPECT_EQ(doc.m_decoder.m_bIntelHex != 0, c.intelHex != 0);
    EXPECT_TRUE(doc.m_bLoaded);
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
    ASSERT_TRUE(Open(Lines(150)));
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
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string locked = dir.Write("locked.mot", "S1\n");
    chmod(locked.c_str(), 0);
    EXPECT_FALSE(doc.OnOpenDocument(locked));
    EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
}

TEST_F(DocumentTest, IndexHoldsTheOffsetOfEveryHundredthLine)
{
    // Lines "S1 line 1" .. : line k (1-based) is 9 + digits(k) bytes plus LF.
    ASSERT_TRUE(Open(Lines(99)));
    EXPECT_EQ(doc.m_pLineIndex->GetAt(0), 0);
    EXPECT_EQ(doc.m_pLineIndex->GetAt(1), 0);  // never set

    ASSERT_TRUE(Open(Lines(100)));
    EXPECT_EQ(doc.m_pLineIndex->GetAt(1), static_cast<FileOffset>(Lines(100).size()));

    ASSERT_TRUE(Open(Lines(250), "g.mot"));
    EXPECT_EQ(doc.m_pLineIndex->GetAt(1), static_cast<FileOffset>(Lines(100).size()));
    EXPECT_EQ(doc.m_pLineIndex->GetAt(2), static_cast<FileOffset>(Lines(200).size()));
    EXPECT_EQ(doc.m_pLineIndex->GetSize(), 64);
}

TEST_F(DocumentTest, CacheWindowFollowsTheRequestedLine)
{
    ASSERT_TRUE(Open(Lines(260, "\r\n")));
    struct {
        int request, first, last;
    } const steps[] = {{0, 0, 99}, {49, 0, 99}, {100, 51, 150}, {250, 201, 259}, {50, 1, 100}};
    for (const auto& s : steps) {
        EXPECT_EQ(doc.GetLine(&left, s.request), "S1 line " + std::to_string(s.request + 1));
        EXPECT_EQ(doc.m_nCacheFirst, s.first) << s.request;
        EXPECT_EQ(doc.m_nCacheLast, s.last) << s.request;
        EXPECT_EQ(doc.m_lineCache.GetCount(), s.last - s.first + 1);
    }
}

TEST_F(DocumentTest, LinesOutsideTheFileAreEmptyWithoutTouchingIt)
{
    ASSERT_TRUE(Open(Lines(10)));
    EXPECT_EQ(doc.GetLine(&left, 3), "S1 line 4");
    unlink(path.c_str());
    // Inside the window: still served. Outside the file: empty, no read.
    EXPECT_EQ(doc.GetLine(&left, 9), "S1 line 10");
    EXPECT_EQ(doc.GetLine(&left, -1), "");
    EXPECT_EQ(doc.GetLine(&left, 10), "");
}

TEST_F(DocumentTest, RightPaneGetsDecodedLines)
{
    ASSERT_TRUE(Open("S0\nS113100048656C6C6F2C20576F726C6420313233DE\nS5030001FB\n"));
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
    ASSERT_TRUE(Open(""));
    EXPECT_EQ(doc.GetPaneWidth(&left), 7);
    EXPECT_EQ(doc.GetPaneWidth(&right), 74 + 7);  // Intel HEX byte layout
    ASSERT_TRUE(Open("S1234567\n"));
    EXPECT_EQ(doc.GetPaneWidth(&left), 8 + 7);
    EXPECT_EQ(doc.GetPaneWidth(&right), 78 + 7);

    EXPECT_EQ(doc.GetLeftPane(), &left);
    EXPECT_EQ(doc.GetRightPane(), &right);
    EXPECT_EQ(doc.GetOtherPane(&left), &right);
    EXPECT_EQ(doc.GetOtherPane(&right), &left);
    EXPECT_EQ(doc.GetOtherPane(nullptr), &left);
}

TEST_F(DocumentTest, BoundaryChangeTellsOnlyTheRightPaneAndTheSameBoundaryNobody)
{
    ASSERT_TRUE(Open(Lines(3)));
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
    ASSERT_TRUE(Open(Lines(30)));
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetPathName(), "");
    EXPECT_EQ(doc.GetLineCount(), 30);
    EXPECT_EQ(doc.GetPaneWidth(&left), 10 + 7);  // "S1 line 30"
    EXPECT_EQ(doc.GetLine(&left, 0), "");
    EXPECT_TRUE(doc.m_bLoaded);
}

TEST_F(DocumentTest, FileThatShrinksOrVanishesWhileShown)
{
    ASSERT_TRUE(Open(Lines(300)));
    // Shorter file: lines it no longer has come back empty.
    dir.Write("f.mot", Lines(120));
    EXPECT_EQ(doc.GetLine(&left, 119), "S1 line 120");
    EXPECT_EQ(doc.GetLine(&left, 150), "");
    // Gone: the error reaches the caller, the window is empty, and the next
    // request tries again.
    unlink(path.c_str());
    EXPECT_THROW(doc.GetLine(&left, 250), CFileException);
    EXPECT_GT(doc.m_nCacheFirst, doc.m_nCacheLast);
    dir.Write("f.mot", Lines(300));
    EXPECT_EQ(doc.GetLine(&left, 250), "S1 line 251");
}

TEST_F(DocumentTest, WaitCursorShowsDuringOpenAndIsRemoved)
{
    ASSERT_TRUE(Open(Lines(5)));
    EXPECT_GE(ui.waitCursorShown, 1);
    EXPECT_FALSE(ui.waitCursorOn);
    Open("x\n");
    EXPECT_FALSE(ui.waitCursorOn);
}

} // namespace
