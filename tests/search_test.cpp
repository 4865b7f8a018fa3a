// Searching a pane's lines: direction, start column, character boundaries,
// the overlapping last occurrence upward, and what a failure leaves behind.
#include "support/doc_fixture.h"

#include <gtest/gtest.h>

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

} // namespace
