// Searching a pane's lines: direction, start column, character boundaries,
// the overlapping last occurrence upward, NUL, CR and 0x1A in the text, and
// what a failure leaves behind.
#include "support/doc_fixture.h"

#include "base/file.h"
#include "base/strings.h"
#include "records/decoded_search_feed.h"
#include "framework/commands.h"
#include "document/source_search_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using SearchTest = DocumentFixture;

using Pos = std::pair<int, int>;

TEST_F(SearchTest, DownIncludesTheStartColumnAndGoesOnIntoLaterLines)
{
    Open("S1xx\nS1ab ab\nS5\nS1ab\n");
    EXPECT_EQ(Find(&left, "ab", true, 1, 2), Pos(1, 2));   // starts exactly at c
    EXPECT_EQ(Find(&left, "ab", true, 1, 3), Pos(1, 5));   // the next one on the line
    EXPECT_EQ(Find(&left, "ab", true, 1, 6), Pos(3, 2));   // passes lines without a match
    EXPECT_EQ(Find(&left, "ab", true, 1, 99), Pos(3, 2));  // start beyond the end of the line
    EXPECT_EQ(Find(&left, "ab", true, 3, 3), Pos(-1, -1)); // no wrap-around
    EXPECT_EQ(Find(&left, "s1", true, 0, 0), Pos(-1, -1)); // case matters
}

// A search down reports its progress after each read, and the user's cancel
// there ends it: the pane then goes back to where it was.
TEST_F(SearchTest, DownReportsEachReadAndStopsWhenCancelled)
{
    std::string text;
    for (int i = 0; i < 60000; ++i)
        text += "S1130000000102030405060708090A0B0C0D0E0F64\n";
    Open(text + "S1ab\n");
    const FileOffset size = static_cast<FileOffset>(text.size() + 5);
    ui.progress.clear();
    EXPECT_EQ(Find(&left, "ab", true, 0, 0), Pos(60000, 2));
    ASSERT_GE(ui.progress.size(), 2u);
    for (std::size_t i = 0; i < ui.progress.size(); ++i) {
        EXPECT_EQ(ui.progress[i].second, size);
        EXPECT_GT(ui.progress[i].first, i > 0 ? ui.progress[i - 1].first : 0);
        EXPECT_LT(ui.progress[i].first, size);
    }

    for (const PaneSide side : {PaneSide::source, PaneSide::decoded}) {
        ui.progress.clear();
        ui.cancelAt = 2;
        int column = 0;
        int line = 0;
        PassResult pass = PassResult::done;
        EXPECT_FALSE(doc.SearchText(side, "ab", TRUE, &column, &line, &pass));
        EXPECT_EQ(pass, PassResult::cancelled);
        EXPECT_EQ(ui.progress.size(), 2u);
        EXPECT_EQ(line, 0);
        EXPECT_EQ(column, 0);
    }
}

TEST_F(SearchTest, UpSearchesBeforeTheStartColumnAndTakesTheLastOccurrence)
{
    Open("S1aaaa\nS1 ab ab\nS1xx\n");
    EXPECT_EQ(Find(&left, "aa", false, 1, 0), Pos(0, 4));   // overlapping last occurrence
    EXPECT_EQ(Find(&left, "ab", false, 1, 6), Pos(1, 3));   // "ab" at 6 would end after c
    EXPECT_EQ(Find(&left, "ab", false, 1, 7), Pos(1, 3));
    EXPECT_EQ(Find(&left, "ab", false, 1, 8), Pos(1, 6));
    EXPECT_EQ(Find(&left, "ab", false, 2, 0), Pos(1, 6));   // column 0: the previous line first
    EXPECT_EQ(Find(&left, "S1", false, 0, 0), Pos(-1, -1)); // up from the very start
    EXPECT_EQ(Find(&left, "zz", false, 2, 3), Pos(-1, -1));
}

TEST_F(SearchTest, StartColumnsThatLeaveTheStartLine)
{
    Open("S1aaa\nS1xx\nS1ab\nS1ab\n");
    // An odd run: the last overlapping occurrence begins at 3, not 2.
    EXPECT_EQ(Find(&left, "aa", false, 1, 0), Pos(0, 3));
    EXPECT_EQ(Find(&left, "aa", false, 0, 5), Pos(0, 3));
    // Down from a column of a line without the text: the next lines are
    // searched from their column 0.
    EXPECT_EQ(Find(&left, "ab", true, 1, 3), Pos(2, 2));
    EXPECT_EQ(Find(&left, "ab", true, 1, 4), Pos(2, 2));
    // Up from a negative column: nothing of the start line is searched.
    EXPECT_EQ(Find(&left, "ab", false, 3, -1), Pos(2, 2));
    EXPECT_EQ(Find(&left, "aa", false, 0, -1), Pos(-1, -1));
}

TEST_F(SearchTest, NeverMatchesOnTheSecondByteOfADoubleByteCharacter)
{
    // 0x82 0x41 is one character whose second byte is 'A'.
    Open("S1\x82\x41 A\x82\x41\x82\x41\n");
    EXPECT_EQ(Find(&left, "A", true, 0, 0), Pos(0, 5));
    // A start on a trail byte moves on to the next character.
    EXPECT_EQ(Find(&left, "\x82\x41", true, 0, 3), Pos(0, 6));
    EXPECT_EQ(Find(&left, "\x82\x41", true, 0, 7), Pos(0, 8));
    EXPECT_EQ(Find(&left, "A", false, 0, 10), Pos(0, 5));
    EXPECT_EQ(Find(&left, "\x82\x41", false, 0, 10), Pos(0, 8));
}

// Bytes no download file should hold are searched as the panes show them:
// a NUL or a lone CR is a byte of its line, 0x1A ends the text, and a lead
// byte that ends a line stands alone.
const std::string kNul(1, '\0');

TEST_F(SearchTest, SeesBytesAfterNulAndStopsAtCtrlZ)
{
    Open("S1" + kNul + "AB" + kNul + "x\nS1 plain\nS1 stop\x1A" "S1 hidden\n");
    ASSERT_EQ(doc.GetLineCount(), 3);
    EXPECT_EQ(Find(&left, "AB", true, 0, 0), Pos(0, 3));
    EXPECT_EQ(Find(&left, kNul + "x", true, 0, 0), Pos(0, 5));
    EXPECT_EQ(Find(&left, "x", false, 1, 0), Pos(0, 6));
    EXPECT_EQ(Find(&left, kNul, false, 2, 0), Pos(0, 5));
    EXPECT_EQ(Find(&left, "hidden", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "stop", true, 1, 0), Pos(2, 3));
    // Upwards from past the last line's end, too, the text has ended.
    EXPECT_EQ(Find(&left, "hidden", false, 2, 40), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "S1", false, 2, 40), Pos(2, 0));
}

TEST_F(SearchTest, SeesTheCarriageReturnsThatBelongToALine)
{
    // Only the CR of a CR LF is a line end; a lone one, or one at the very
    // end of the file, is part of its line.
    Open("S1 a\r\r\nS1\rb\r\nS1 c\r");
    EXPECT_EQ(Find(&left, "a\r", true, 0, 0), Pos(0, 3));
    EXPECT_EQ(Find(&left, "\r", true, 0, 5), Pos(1, 2));
    EXPECT_EQ(Find(&left, "b\r", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "c\r", true, 0, 0), Pos(2, 3));
    EXPECT_EQ(Find(&left, "\r", false, 2, 0), Pos(1, 2));
    EXPECT_EQ(Find(&left, "\r", false, 2, 5), Pos(2, 4));
}

TEST_F(SearchTest, TreatsALeadByteAtTheEndOfALineAsOneCharacter)
{
    // A lead byte that ends the line has no second byte to swallow.
    Open("S1\x82\nS1A\x82\x41\x82\n");
    EXPECT_EQ(Find(&left, "\x82", true, 0, 0), Pos(0, 2));
    EXPECT_EQ(Find(&left, "\x82", true, 0, 3), Pos(1, 3));
    EXPECT_EQ(Find(&left, "\x82", false, 1, 6), Pos(1, 5));
    EXPECT_EQ(Find(&left, "A", false, 1, 6), Pos(1, 2));  // 0x41 after 0x82 is a trail byte
}

TEST_F(SearchTest, RightPaneSearchesDecodedLinesAndSkipsEmptyOnes)
{
    Open("S107101041424344CE\nS5030001FB\nS113100048656C6C6F2C20576F726C6420313233DE\n");
    EXPECT_EQ(Find(&right, "Hello", true, 0, 0), Pos(2, 62));
    EXPECT_EQ(Find(&left, "Hello", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&right, "ABCD", false, 2, 0), Pos(0, 62));
}

TEST_F(SearchTest, FailureLeavesThePositionAndBadStartsFail)
{
    Open("S1ab\nS1cd\n");
    int line = 1;
    int column = 1;
    EXPECT_FALSE(doc.SearchText(&left, "zz", TRUE, &column, &line));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    line = 2;
    EXPECT_FALSE(doc.SearchText(&left, "S1", TRUE, &column, &line));
    line = -1;
    EXPECT_FALSE(doc.SearchText(&left, "S1", TRUE, &column, &line));
    // No line holds a line feed, not even across the end of one.
    EXPECT_EQ(Find(&left, "ab\nS1", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "\n", false, 1, 0), Pos(-1, -1));
}

TEST_F(SearchTest, FindsAcrossIndexBlocksBothWays)
{
    std::string text;
    for (int i = 0; i < 450; ++i)
        text += i == 7 || i == 321 ? "S1 needle\n" : "S1 hay\n";
    Open(text);
    EXPECT_EQ(Find(&left, "needle", true, 8, 0), Pos(321, 3));
    EXPECT_EQ(Find(&left, "needle", false, 320, 0), Pos(7, 3));
    EXPECT_EQ(Find(&left, "needle", false, 449, 5), Pos(321, 3));
}

TEST_F(SearchTest, UpFromAColumnOfALineWhoseBlockIsPassedOver)
{
    // The start line's column limits that line only: the block holding it,
    // without the text, is passed over whole, and the lines above are
    // searched to their ends.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += i == 99 ? "S1 needle\n" : "S1 hay\n";
    Open(text);
    for (int line : {150, 100, 199})
        for (int column : {1, 2, 5})
            EXPECT_EQ(Find(&left, "needle", false, line, column), Pos(99, 3)) << line << "," << column;
}

} // namespace

namespace {

// A plain search of texts held in memory, character boundary by character
// boundary, to compare the file search with.
Pos ReferenceFind(const std::vector<std::string>& lines, const std::string& text, bool down, int line, int column)
{
    auto matchesAt = [&](const std::string& s, std::size_t b) { return s.compare(b, text.size(), text) == 0; };
    auto boundaries = [](const std::string& s) {
        std::vector<std::size_t> starts;
        for (std::size_t b = 0; b < s.size(); b += IsSjisLeadByte(static_cast<unsigned char>(s[b])) && b + 1 < s.size() ? 2 : 1)
            starts.push_back(b);
        return starts;
    };
    const int count = static_cast<int>(lines.size());
    if (down) {
        for (int l = line; l >= 0 && l < count; ++l) {
            const std::size_t from = l == line ? static_cast<std::size_t>(column) : 0;
            for (std::size_t b : boundaries(lines[l]))
                if (b >= from && b + text.size() <= lines[l].size() && matchesAt(lines[l], b))
                    return {l, static_cast<int>(b)};
        }
        return {-1, -1};
    }
    std::size_t limit = column > 0 ? static_cast<std::size_t>(column) : column < 0 ? 0 : std::string::npos;
    if (column == 0)
        --line;
    for (int l = line; l >= 0 && l < count; --l, limit = std::string::npos) {
        Pos last{-1, -1};
        for (std::size_t b : boundaries(lines[l]))
            if (b + text.size() <= std::min(limit, lines[l].size()) && matchesAt(lines[l], b))
                last = {l, static_cast<int>(b)};
        if (last.first >= 0)
            return last;
    }
    return {-1, -1};
}

} // namespace

// Long runs of lines without the text are passed over with line numbers taken
// from the index; what is found must be what a line-by-line search finds,
// with hits on both sides of index block edges, CR LF lines, and raw bytes
// that hold the text only across a double-byte character.
TEST_F(SearchTest, AgreesWithALineByLineSearchAcrossIndexBlocks)
{
    const std::string plain = "S1130000000102030405060708090A0B0C0D0E0FEC";
    const std::string needle = "S11300004E4545440405060708090A0B0C0D0E0F6A";  // "NEED" in the data
    std::string bytes;
    const std::set<int> needles = {0, 99, 100, 101, 199, 200, 512, 513, 998, 1233};
    for (int i = 0; i < 1234; ++i) {
        if (needles.count(i))
            bytes += needle;
        else if (i % 150 == 7)
            bytes += "S1 \x82\x41\x82\x41";  // 'A' only as the second byte of a character
        else
            bytes += plain;
        bytes += i % 3 == 0 ? "\r\n" : "\n";
    }
    Open(bytes);
    ASSERT_EQ(doc.GetLineCount(), 1234);
    for (const CView* pane : {&left, &right}) {
        std::vector<std::string> lines;
        for (int n = 0; n < doc.GetLineCount(); ++n)
            lines.push_back(doc.GetLine(pane, n));
        for (const std::string text : {"4E454544", "NEED", "A", "\x82\x41", "no such text"}) {
            for (int line : {0, 1, 98, 99, 100, 101, 150, 200, 201, 513, 700, 999, 1233}) {
                for (int column : {-1, 0, 1, 8, 12, 70}) {
                    for (bool down : {true, false}) {
                        if (down && column < 0)
                            continue;
                        SCOPED_TRACE(testing::Message() << (pane == &left ? "left" : "right") << " '" << text
                                                        << "' " << (down ? "down" : "up") << " from " << line << ","
                                                        << column);
                        EXPECT_EQ(Find(pane, text, down, line, column), ReferenceFind(lines, text, down, line, column));
                    }
                }
            }
        }
    }
}

// The decoded lines are searched a batch of some thousand lines at a time,
// a batch without the text passed over whole: what is found must be what a
// line-by-line search of the decoded lines finds, with hits on both sides of
// the batches' edges and in the last line.
TEST_F(SearchTest, RightPaneAgreesWithALineByLineSearchOverManyBatches)
{
    const std::string plain = "S1130000000102030405060708090A0B0C0D0E0FEC";
    const std::string needle = "S11300004E4545440405060708090A0B0C0D0E0F6A";  // "NEED" in the data
    const int kLines = 14000;
    // Around the edges of the first and the fourth 256 KiB batch of 79-byte
    // decoded lines; the two batches between them hold no hit.
    const std::set<int> needles = {0, 3317, 3318, 3319, 3320, 13274, 13275, 13276, kLines - 1};
    std::string bytes;
    for (int i = 0; i < kLines; ++i) {
        bytes += needles.count(i) ? needle : plain;
        bytes += i % 5 == 0 ? "\r\n" : "\n";
    }
    Open(bytes);
    ASSERT_EQ(doc.GetLineCount(), kLines);
    std::vector<std::string> lines;
    for (int n = 0; n < kLines; ++n)
        lines.push_back(doc.GetLine(&right, n));
    for (const std::string text : {"NEED", "4E 45", "ED", "no such text"}) {
        SCOPED_TRACE(text);
        std::vector<Pos> expected;
        for (Pos at = ReferenceFind(lines, text, true, 0, 0); at.first >= 0;
             at = ReferenceFind(lines, text, true, at.first, at.second + 1))
            expected.push_back(at);
        std::vector<Pos> all;
        doc.SearchAll(PaneSide::decoded, text, [&](int line, int column) {
            all.emplace_back(line, column);
            return true;
        });
        EXPECT_EQ(all, expected);
        if (text != "no such text") {
            EXPECT_GE(expected.size(), needles.size());
        }
    }
}

// Every match, as the command-line search lists them, is what stepping Find
// Next from the top finds: one byte after each match, both panes, overlapping
// matches and matches next to double-byte characters included.
TEST_F(SearchTest, SearchAllStepsAsFindNextDoes)
{
    std::string bytes;
    for (int i = 0; i < 260; ++i)
        bytes += i % 97 == 3 ? "S1130000414141414141418241824141414141414141D3\n" : "S1130000000102030405060708090A0B0C0D0E0FEC\n";
    Open(bytes);
    for (const CView* pane : {&left, &right}) {
        const PaneSide side = pane == &left ? PaneSide::source : PaneSide::decoded;
        for (const std::string text : {"AA", "A", "41", "\x82\x41", "0D"}) {
            SCOPED_TRACE(std::string(pane == &left ? "left '" : "right '") + text + "'");
            std::vector<Pos> stepped;
            for (Pos at = Find(pane, text, true, 0, 0); at.first >= 0; at = Find(pane, text, true, at.first, at.second + 1))
                stepped.push_back(at);
            std::vector<Pos> all;
            const bool any = doc.SearchAll(side, text, [&](int line, int column) {
                all.emplace_back(line, column);
                return true;
            });
            EXPECT_EQ(all, stepped);
            EXPECT_EQ(any, !stepped.empty());
        }
    }
    // No line holds a line feed, not even across the end of one.
    EXPECT_FALSE(doc.SearchAll(PaneSide::source, "EC\nS1", [](int, int) { return true; }));
    // The visitor can stop the search.
    int visits = 0;
    EXPECT_TRUE(doc.SearchAll(PaneSide::source, "S1", [&](int, int) { return ++visits < 5; }));
    EXPECT_EQ(visits, 5);
}

namespace {

// The left pane's search riding on the opening scan finds what the search
// over the open file finds: the same lines and columns in the same order,
// whatever the reads cut (16 and 64 bytes split matches, lines and
// double-byte characters between reads; 1000 bytes leaves runs of lines to
// the bulk scan). Each case also says what both must find.
struct InPassCase {
    const char* name;
    std::string bytes;
    std::string text;
    std::vector<std::pair<int, int>> expected;  // empty: compared with the two-pass search only
};

std::string RepeatedLine(int count, const std::string& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

class SearchInPassTest : public ::testing::TestWithParam<InPassCase> {
protected:
    ~SearchInPassTest() override { CStdioFile::SetBufferCeiling(static_cast<std::size_t>(-1)); }
    CTempDir dir;
    CFakeUserInterface ui;
};

TEST_P(SearchInPassTest, FindsWhatTheSearchOfTheOpenFileFinds)
{
    const InPassCase& c = GetParam();
    const std::string path = dir.Write("f.mot", c.bytes);
    std::vector<Pos> twoPass;
    {
        CHeadlessZemDoc doc;
        ASSERT_TRUE(doc.Open(path));
        doc.SearchAll(PaneSide::source, c.text, [&](int line, int column) {
            twoPass.emplace_back(line, column);
            return true;
        });
    }
    if (!c.expected.empty()) {
        EXPECT_EQ(twoPass, c.expected);
    } else {
        EXPECT_FALSE(twoPass.empty());
    }
    for (std::size_t ceiling : {std::size_t{16}, std::size_t{64}, std::size_t{1000}, static_cast<std::size_t>(-1)}) {
        SCOPED_TRACE(testing::Message() << "reads of " << ceiling);
        CStdioFile::SetBufferCeiling(ceiling);
        CHeadlessZemDoc doc;
        std::vector<Pos> inPass;
        CSourceSearchFeed feed(c.text, [&](int line, int column) {
            inPass.emplace_back(line, column);
            return true;
        });
        doc.SetOpeningTap([&](const char* data, std::size_t length, int lineEnds) { feed.Add(data, length, lineEnds); });
        ASSERT_TRUE(doc.Open(path));
        EXPECT_EQ(feed.Finish(), !twoPass.empty());
        EXPECT_EQ(inPass, twoPass);
    }
}

// The right pane's search riding on the opening finds what the search of the
// decoded lines of the open file finds, under every boundary, for the case's
// text and texts the decoded lines are made of.
TEST_P(SearchInPassTest, TheDecodedLinesGiveWhatTheSearchOfTheOpenFileGives)
{
    const InPassCase& c = GetParam();
    const std::string path = dir.Write("f.mot", c.bytes);
    for (UINT id = ID_VIEW_BYTE_BOUNDARY; id <= ID_VIEW_NO_BOUNDARY; ++id)
        for (const std::string& text : {c.text, std::string("00"), std::string("0 "), std::string(":"),
                                        std::string("\xB1"), std::string("\x82\xA0")}) {
            SCOPED_TRACE(testing::Message() << "boundary " << id - ID_VIEW_BYTE_BOUNDARY << " text "
                                            << testing::PrintToString(text));
            std::vector<Pos> twoPass;
            {
                CStdioFile::SetBufferCeiling(static_cast<std::size_t>(-1));
                CHeadlessZemDoc doc;
                doc.OnBoundary(id);
                ASSERT_TRUE(doc.Open(path));
                doc.SearchAll(PaneSide::decoded, text, [&](int line, int column) {
                    twoPass.emplace_back(line, column);
                    return true;
                });
            }
            for (std::size_t ceiling : {std::size_t{16}, std::size_t{1000}, static_cast<std::size_t>(-1)}) {
                SCOPED_TRACE(testing::Message() << "reads of " << ceiling);
                CStdioFile::SetBufferCeiling(ceiling);
                CHeadlessZemDoc doc;
                doc.OnBoundary(id);
                std::vector<Pos> inPass;
                CDecodedSearchFeed feed(doc.GetBoundary(), text, [&](int line, int column) {
                    inPass.emplace_back(line, column);
                    return true;
                });
                doc.SetOpeningTap([&](const char* data, std::size_t length, int) { feed.Add(data, length); });
                ASSERT_TRUE(doc.Open(path));
                EXPECT_EQ(feed.Finish(), !twoPass.empty());
                EXPECT_EQ(inPass, twoPass);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SearchInPassTest,
    ::testing::Values(
        InPassCase{"SeveralOverlappingOnOneLine", "S1AAAA\nS1xAAx\n", "AA", {{0, 2}, {0, 3}, {0, 4}, {1, 3}}},
        InPassCase{"LastLineWithoutLineEnd", "S1AB\nS1xAB", "AB", {{0, 2}, {1, 3}}},
        InPassCase{"TextIsTheFileEnd", "S1x\nS1yz", "yz", {{1, 2}}},
        // The CR of a CR LF ends the line; a CR inside it, or at the very
        // end of the file, is the line's own.
        InPassCase{"CrLfIsNoPartOfTheLine", "S1A\r\nS1A\rB\r\nS1A\r", "A\r", {{1, 2}, {2, 2}}},
        InPassCase{"CrLfLines", RepeatedLine(300, "S1xyAB\r\n"), "AB", {}},
        // 0x82 0x41 is one character whose second byte is 'A'.
        InPassCase{"SecondByteOfADoubleByteCharacter", "S1\x82\x41\x41\nS1\x82\rA\n", "A", {{0, 4}, {1, 4}}},
        InPassCase{"CrAsSecondByte", "S1\x82\rA\nS1\rA\n", "\rA", {{1, 2}}},
        InPassCase{"DoubleByteCharactersSplitBetweenReads", "S1" + RepeatedLine(700, "\x82\x41\x41") + "\nS1A\n", "A", {}},
        InPassCase{"LongLineInPieces", "S3" + RepeatedLine(900, "0123456789") + "\nS1xx\n", "90", {}},
        InPassCase{"MatchesAcrossEveryReadBoundary", RepeatedLine(500, "S3150000000000112233445566778899AABBCCDDEEFF00\n"), "EEFF00", {}},
        InPassCase{"LongTextAcrossReads", RepeatedLine(80, "S3150000000000112233445566778899AABBCCDDEEFF00\n"),
                   "00112233445566778899AABBCCDDEEFF", {}},
        InPassCase{"CtrlZEndsTheFile", "S1AB\nS1AB\x1AS1AB\n", "AB", {{0, 2}, {1, 2}}},
        InPassCase{"IntelHex", RepeatedLine(250, ":0400000001020304F2\r\n") + ":00000001FF", "FF", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchInPass, FindsNothingOfTextsNoLineHolds)
{
    CTempDir dir;
    // The CR of a CR LF line end is no part of the line either.
    const std::string path = dir.Write("f.mot", "S1AB\r\nS1AB\r\n");
    for (const std::string& text : {std::string(), std::string("B\r\nS"), std::string("S1ABx"), std::string("AB\r")}) {
        CHeadlessZemDoc doc;
        int visits = 0;
        CSourceSearchFeed feed(text, [&](int, int) { return ++visits > 0; });
        doc.SetOpeningTap([&](const char* data, std::size_t length, int lineEnds) { feed.Add(data, length, lineEnds); });
        ASSERT_TRUE(doc.Open(path));
        EXPECT_FALSE(feed.Finish());
        EXPECT_EQ(visits, 0);
    }
}

// A file refused late: what was reported are the first matches of the lines
// before the refused one, whole lines and in order, and nothing of the
// refused line, though reads handed parts of it over. The visitor can stop.
TEST(SearchInPass, ARefusalLateReportsOnlyLinesBeforeIt)
{
    CTempDir dir;
    const std::string before = RepeatedLine(400, "S1AB\n");
    const std::string path = dir.Write("f.mot", before + ":AB" + RepeatedLine(300, "AB") + "\nS1AB\n");
    CFakeUserInterface ui;
    for (std::size_t ceiling : {std::size_t{64}, std::size_t{1000}}) {
        CStdioFile::SetBufferCeiling(ceiling);
        CHeadlessZemDoc doc;
        std::vector<Pos> inPass;
        CSourceSearchFeed feed("AB", [&](int line, int column) {
            inPass.emplace_back(line, column);
            return true;
        });
        doc.SetOpeningTap([&](const char* data, std::size_t length, int lineEnds) { feed.Add(data, length, lineEnds); });
        EXPECT_FALSE(doc.Open(path));
        EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedMixedFormat);
        ASSERT_FALSE(inPass.empty());
        EXPECT_LT(inPass.back().first, 400);
        for (std::size_t i = 0; i < inPass.size(); ++i)
            EXPECT_EQ(inPass[i], Pos(static_cast<int>(i), 2));
    }
    CStdioFile::SetBufferCeiling(static_cast<std::size_t>(-1));

    {
        // The same of the decoded lines: the refused line and those after it
        // are never searched.
        CStdioFile::SetBufferCeiling(64);
        CHeadlessZemDoc doc;
        std::vector<Pos> inPass;
        CDecodedSearchFeed feed(doc.GetBoundary(), "0 :", [&](int line, int column) {
            inPass.emplace_back(line, column);
            return true;
        });
        doc.SetOpeningTap([&](const char* data, std::size_t length, int) { feed.Add(data, length); });
        EXPECT_FALSE(doc.Open(path));
        ASSERT_FALSE(inPass.empty());
        EXPECT_LT(inPass.back().first, 400);
        for (std::size_t i = 1; i < inPass.size(); ++i)
            EXPECT_GT(inPass[i].first, inPass[i - 1].first);
        CStdioFile::SetBufferCeiling(static_cast<std::size_t>(-1));
    }

    CHeadlessZemDoc doc;
    int visits = 0;
    CSourceSearchFeed feed("AB", [&](int, int) { return ++visits < 3; });
    doc.SetOpeningTap([&](const char* data, std::size_t length, int lineEnds) { feed.Add(data, length, lineEnds); });
    ASSERT_TRUE(doc.Open(dir.Write("g.mot", before)));
    EXPECT_TRUE(feed.Finish());
    EXPECT_EQ(visits, 3);

    CHeadlessZemDoc decodedDoc;
    int decodedVisits = 0;
    CDecodedSearchFeed decodedFeed(decodedDoc.GetBoundary(), "0 :", [&](int, int) { return ++decodedVisits < 3; });
    decodedDoc.SetOpeningTap([&](const char* data, std::size_t length, int) { decodedFeed.Add(data, length); });
    ASSERT_TRUE(decodedDoc.Open(dir.Path("g.mot")));
    EXPECT_TRUE(decodedFeed.Finish());
    EXPECT_EQ(decodedVisits, 3);
}

} // namespace

// With the view options on, the right pane's search looks at the lines the
// pane shows: down and up, from lines far from the index entry before them,
// every match where a line-by-line search of those lines puts it.
TEST(SearchViewOptions, FindsWhatThePaneShowsDownAndUp)
{
    CTempDir dir;
    std::vector<std::string> lines;
    auto add = [&](unsigned type, unsigned offset, std::vector<unsigned> data) {
        std::vector<unsigned> body{static_cast<unsigned>(data.size()), offset >> 8, offset & 0xFF, type};
        body.insert(body.end(), data.begin(), data.end());
        unsigned sum = 0;
        std::string line = ":";
        for (unsigned b : body) {
            sum += b;
            line += StrFormat("%02X", b & 0xFF);
        }
        lines.push_back(line + StrFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF));
    };
    for (unsigned upper = 0; upper < 5; ++upper) {
        add(4, 0, {0x08, upper});
        for (unsigned i = 0; i < 130; ++i) {
            std::vector<unsigned> data;
            for (unsigned k = 0; k < 32; ++k)
                data.push_back((upper * 7 + i + k) & 0xFF);
            add(0, 32 * i, data);
        }
    }
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\n";
    const std::string path = dir.Write("f.hex", bytes);
    CHeadlessZemDoc doc;
    ASSERT_TRUE(doc.Open(path));
    doc.SetDecodeOptions(DecodeOptions{true, true});
    std::vector<std::string> shown;
    for (int n = 0; n < doc.GetLineCount(); ++n)
        shown.push_back(doc.GetLine(PaneSide::decoded, n));
    for (const std::string text : {"08030FC0", "0803", " 9F A0", "A0 A1 A2 A3 A4 A5 A6 A7  A8"}) {
        SCOPED_TRACE(text);
        std::vector<std::pair<int, int>> expected;
        for (int n = 0; n < static_cast<int>(shown.size()); ++n)
            for (std::size_t at = shown[n].find(text); at != std::string::npos; at = shown[n].find(text, at + 1))
                expected.emplace_back(n, static_cast<int>(at));
        ASSERT_FALSE(expected.empty());
        std::vector<std::pair<int, int>> found;
        doc.SearchAll(PaneSide::decoded, text, [&](int line, int column) {
            found.emplace_back(line, column);
            return true;
        });
        EXPECT_EQ(found, expected);
        // Up from the end, and down from a line in the middle of a block.
        int line = doc.GetLineCount() - 1;
        int column = static_cast<int>(shown.back().size()) + 1;
        ASSERT_TRUE(doc.SearchText(PaneSide::decoded, text, FALSE, &column, &line));
        EXPECT_EQ(std::make_pair(line, column), expected.back());
        line = 357;
        column = 0;
        const auto next = std::lower_bound(expected.begin(), expected.end(), std::make_pair(357, 0));
        EXPECT_EQ(doc.SearchText(PaneSide::decoded, text, TRUE, &column, &line) != FALSE, next != expected.end());
        if (next != expected.end()) {
            EXPECT_EQ(std::make_pair(line, column), *next);
        }
    }
}
