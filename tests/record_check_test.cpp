// The record check and the address map: which lines are faulty and why, the
// ranges the intact data records fill, the entry address, and the whole-file
// passes over a real file.
#include "document/record_check.h"
#include "framework/strings.h"
#include "support/record_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct CheckCase {
    const char* name;
    bool intel;
    std::vector<std::string> lines;
    // (0-based line, fault, found) of every faulty line, in order.
    std::vector<std::tuple<int, RecordFault, unsigned>> faults;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c)
{
    return os << c.name;
}

using F = RecordFault;

const std::string kGood = S1(0x1000, Bytes(4));

std::vector<CheckCase> CheckCases()
{
    std::string badSum = kGood;
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badCount = kGood;
    badCount[3] = '8';  // 08 where the record holds 07 bytes after the count
    std::string notHex = kGood;
    notHex[9] = 'g';
    std::string lower = kGood;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower[0] = 'S';
    const unsigned badSumValue = static_cast<unsigned>(std::stoul(badSum.substr(badSum.size() - 2), nullptr, 16));
    return {
        {"SRecordIntact", false,
         {SRec('0', {0, 0}, Bytes(3, 0x41)), S1(0x1000, Bytes(16)), S1(0x1010, Bytes(16)),
          SRec('2', {0x01, 0x00, 0x00}, Bytes(8)), SRec('3', {0, 0x02, 0, 0}, Bytes(8)), SRec('5', {0, 4}, {}),
          SRec('9', {0x10, 0x00}, {})},
         {}},
        {"LowerCaseDigitsCount", false, {lower}, {}},
        {"ChecksumWrong", false, {kGood, badSum}, {{1, F::badChecksum, badSumValue}}},
        {"CountDisagrees", false, {badCount}, {{0, F::badCount, 8}}},
        {"NotAHexDigit", false, {notHex}, {{0, F::notHex, 10}}},
        {"NonHexBeatsOddDigits", false, {kGood + "Z"}, {{0, F::notHex, static_cast<unsigned>(kGood.size() + 1)}}},
        {"OddDigits", false, {kGood + "0"}, {{0, F::oddDigits, static_cast<unsigned>(kGood.size() - 1)}}},
        {"UnknownTypeS4", false, {SRec('4', {0, 0}, Bytes(2))}, {{0, F::unknownType, '4'}}},
        {"UnknownTypeLetter", false, {SRec('X', {0, 0}, {})}, {{0, F::unknownType, 'X'}}},
        {"TooShortForItsAddress", false, {SRec('3', {0x10, 0x00}, {}), "S1", "S"},
         {{0, F::tooShort, 0}, {1, F::tooShort, 0}, {2, F::tooShort, 0}}},
        {"WrittenTwice", false, {S1(0x1000, Bytes(16)), S1(0x1008, Bytes(16)), S1(0x1010, Bytes(4))},
         {{1, F::writtenTwice, 0x1008}}},
        {"OverlapFromBelowNamesTheFirstCommonAddress", false, {S1(0x1010, Bytes(4)), S1(0x1008, Bytes(16))},
         {{1, F::writtenTwice, 0x1010}}},
        {"FaultyRecordWritesNothing", false, {badSum, kGood}, {{0, F::badChecksum, badSumValue}}},
        {"AfterTheEnd", false, {kGood, SRec('9', {0, 0}, {}), S1(0x2000, Bytes(2)), SRec('9', {0, 0}, {})},
         {{2, F::afterEnd, 0}, {3, F::afterEnd, 0}}},
        {"FaultyEndRecordEndsNothing", false, {SRec('9', {0, 0}, {}).replace(2, 2, "04"), kGood},
         {{0, F::badCount, 4}}},
        {"AfterTheEndAChecksumComesFirst", false, {SRec('9', {0, 0}, {}), badSum}, {{1, F::badChecksum, badSumValue}}},
        {"S5CountsEveryDataLineFaultyOrNot", false,
         {kGood, badSum, notHex, SRec('5', {0, 3}, {}), SRec('5', {0, 2}, {}), SRec('6', {0, 0, 3}, {})},
         {{1, F::badChecksum, badSumValue}, {2, F::notHex, 10}, {4, F::badRecordCount, 2}}},
        {"IntelIntact", true,
         {IHex(4, 0, {0x00, 0x01}), IHex(0, 0x0000, Bytes(16)), IHex(4, 0, {0x00, 0x02}), IHex(0, 0x0000, Bytes(16)),
          IHex(5, 0, {0, 0, 0x01, 0x00}), IHex(1, 0, {})},
         {}},
        {"IntelSegmentAndPlainAddressMeet", true, {IHex(0, 0x1000, Bytes(4)), IHex(2, 0, {0x01, 0x00}),
                                                   IHex(0, 0x0002, Bytes(2))},
         {{2, F::writtenTwice, 0x1002}}},
        {"IntelCountAndChecksum", true, {":0300000001020304F5", ":02000000010200"},
         {{0, F::badCount, 9}, {1, F::badChecksum, 0}}},
        {"IntelTypeAndLengths", true,
         {IHex(6, 0, {}), IHex(1, 0, {1}), IHex(2, 0, {1, 2, 3}), IHex(4, 0, {1}), IHex(3, 0, {1, 2}),
          IHex(5, 0, Bytes(5)), ":"},
         {{0, F::unknownType, 6},
          {1, F::badDataLength, 1},
          {2, F::badDataLength, 3},
          {3, F::badDataLength, 1},
          {4, F::badDataLength, 2},
          {5, F::badDataLength, 5},
          {6, F::tooShort, 0}}},
        {"IntelAfterEnd", true, {IHex(1, 0, {}), IHex(0, 0, Bytes(2))}, {{1, F::afterEnd, 0}}},
    };
}

class RecordCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RecordCheckTest, ReportsEachFaultyLineOnceWithTheFirstFault)
{
    const CheckCase& c = GetParam();
    CRecordChecker checker(c.intel);
    std::vector<std::tuple<int, RecordFault, unsigned>> got;
    CRecordFault fault;
    for (const std::string& line : c.lines)
        if (checker.CheckLine(line, &fault))
            got.emplace_back(fault.nLine, fault.kind, fault.nFound);
    EXPECT_EQ(got, c.faults);
}

TEST_P(RecordCheckTest, BlocksOfLinesGiveTheSameAsLineByLine)
{
    // Whole runs of lines take a faster road; it must find the same, with
    // either line end.
    const CheckCase& c = GetParam();
    for (const char* lineEnd : {"\n", "\r\n"}) {
        std::string block;
        for (const std::string& line : c.lines)
            block += line + lineEnd;
        CRecordChecker checker(c.intel);
        std::vector<std::tuple<int, RecordFault, unsigned>> got;
        int lines = 0;
        checker.CheckBlock(block.data(), block.size(), [&](bool faulty, const CRecordFault& fault) {
            ++lines;
            if (faulty)
                got.emplace_back(fault.nLine, fault.kind, fault.nFound);
            return true;
        });
        EXPECT_EQ(lines, static_cast<int>(c.lines.size()));
        EXPECT_EQ(got, c.faults) << (lineEnd[0] == '\r' ? "CR LF" : "LF");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordCheckTest, ::testing::ValuesIn(CheckCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFaultText, SaysWhatIsWrongWithTheValues)
{
    CRecordFault f;
    f.kind = RecordFault::badChecksum;
    f.nFound = 0x3C;
    f.nExpected = 0xDE;
    EXPECT_EQ(Utf8FromSjis(DescribeFault(f)), "チェックサムが違います (DE のはずが 3C)");
    f.kind = RecordFault::writtenTwice;
    f.nFound = 0x1008;
    EXPECT_EQ(Utf8FromSjis(DescribeFault(f)), "アドレス 00001008 は前のレコードが書き込み済みです");
    f.kind = RecordFault::unknownType;
    f.nFound = '4';
    EXPECT_EQ(Utf8FromSjis(DescribeFault(f)), "不明なレコードタイプです (S4)");
    // Every kind has words of its own.
    for (int k = 1; k <= static_cast<int>(RecordFault::afterEnd); ++k) {
        f.kind = static_cast<RecordFault>(k);
        EXPECT_FALSE(DescribeFault(f).empty()) << k;
    }
}

std::vector<std::tuple<LoadAddress, LoadAddress, int, int>> RangesOf(const CAddressSet& set)
{
    std::vector<std::tuple<LoadAddress, LoadAddress, int, int>> v;
    for (const CAddressRange& r : set.GetRanges())
        v.emplace_back(r.nFirst, r.nLast, r.nFirstLine, r.nLastLine);
    return v;
}

TEST(AddressSet, MergesAdjacentAndBridgedRangesAndKeepsGaps)
{
    CAddressSet set;
    set.Add(0x100, 0x10F, 0);
    set.Add(0x110, 0x11F, 1);   // adjacent: one range
    set.Add(0x200, 0x20F, 2);   // a gap: two
    set.Add(0x0F0, 0x0FF, 3);   // adjacent below
    using R = std::vector<std::tuple<LoadAddress, LoadAddress, int, int>>;
    EXPECT_EQ(RangesOf(set), (R{{0x0F0, 0x11F, 0, 3}, {0x200, 0x20F, 2, 2}}));
    set.Add(0x120, 0x1FF, 4);   // fills the gap: all one
    EXPECT_EQ(RangesOf(set), (R{{0x0F0, 0x20F, 0, 4}}));

    LoadAddress common = 0;
    EXPECT_TRUE(set.FindCommon(0x20F, 0x300, &common));
    EXPECT_EQ(common, 0x20Fu);
    EXPECT_TRUE(set.FindCommon(0x0, 0x0F0, &common));
    EXPECT_EQ(common, 0x0F0u);
    EXPECT_FALSE(set.FindCommon(0x210, 0x300, &common));
    EXPECT_FALSE(set.FindCommon(0x0, 0x0EF, &common));
}

TEST(AddressSet, AscendingRecordsStayOneRange)
{
    CRecordChecker checker(false);
    CRecordFault fault;
    for (unsigned i = 0; i < 4096; ++i)
        ASSERT_FALSE(checker.CheckLine(SRec('3', {0, i >> 12, (i >> 4) & 0xFF, (i << 4) & 0xFF}, Bytes(16)), &fault));
    EXPECT_EQ(checker.GetAddressSet().GetCount(), 1u);
}

TEST(AddressMap, IntelBasesApplyAndSegmentsWrapWithinTheirSixtyFourKiB)
{
    CRecordChecker checker(true);
    CRecordFault fault;
    for (const std::string& line :
         {IHex(0, 0x0000, Bytes(4)), IHex(4, 0, {0x08, 0x00}), IHex(0, 0xFFFE, Bytes(4)), IHex(2, 0, {0x10, 0x00}),
          IHex(0, 0xFFFF, Bytes(2)), IHex(3, 0, {0x12, 0x34, 0x00, 0x10}), IHex(1, 0, {})})
        ASSERT_FALSE(checker.CheckLine(line, &fault)) << line;
    using R = std::vector<std::tuple<LoadAddress, LoadAddress, int, int>>;
    // Linear: 0800FFFE..08010001 runs on; segment 1000: FFFF then wraps to 0.
    EXPECT_EQ(RangesOf(checker.GetAddressSet()),
              (R{{0x0, 0x3, 0, 0}, {0x10000, 0x10000, 4, 4}, {0x1FFFF, 0x1FFFF, 4, 4}, {0x0800FFFE, 0x08010001, 2, 2}}));
    ASSERT_TRUE(checker.HasEntry());
    EXPECT_EQ(checker.GetEntry(), 0x12340u + 0x10u);
}

TEST(AddressMap, EntryComesFromTheEndRecordOfEachWidth)
{
    for (const auto& [line, entry] : std::vector<std::pair<std::string, unsigned>>{
             {SRec('9', {0x12, 0x34}, {}), 0x1234u},
             {SRec('8', {0x12, 0x34, 0x56}, {}), 0x123456u},
             {SRec('7', {0x12, 0x34, 0x56, 0x78}, {}), 0x12345678u}}) {
        CRecordChecker checker(false);
        CRecordFault fault;
        ASSERT_FALSE(checker.CheckLine(line, &fault));
        EXPECT_TRUE(checker.HasEntry());
        EXPECT_EQ(checker.GetEntry(), entry) << line;
    }
    CRecordChecker none(false);
    CRecordFault fault;
    none.CheckLine(kGood, &fault);
    EXPECT_FALSE(none.HasEntry());
}

class CStopAfter : public IProgressIndicator {
public:
    explicit CStopAfter(int calls) : m_nLeft(calls) {}
    bool Update(FileOffset done, FileOffset total) override
    {
        EXPECT_LE(done, total);
        lastDone = done;
        return --m_nLeft > 0;
    }
    FileOffset lastDone = 0;

private:
    int m_nLeft;
};

TEST(RecordCheckFile, StreamsFaultsKeepsAtMostAskedAndCountsAll)
{
    CTempDir dir;
    std::string text;
    std::string bad = kGood;
    bad.back() = bad.back() == '0' ? '1' : '0';
    for (int i = 0; i < 10; ++i)
        text += (i % 3 == 0 ? bad : S1(0x100 * i, Bytes(4))) + (i % 2 ? "\r\n" : "\n");
    text += "S9030000FC";  // no line end on the last line
    const std::string path = dir.Write("f.mot", text);

    std::vector<int> streamed;
    const CRecordCheckResult r =
        CheckRecordFile(path, false, 2, [&](const CRecordFault& f) { streamed.push_back(f.nLine); });
    EXPECT_FALSE(r.bCancelled);
    EXPECT_EQ(r.nLines, 11);
    EXPECT_EQ(r.nFaults, 4);
    EXPECT_EQ(streamed, (std::vector<int>{0, 3, 6, 9}));
    ASSERT_EQ(r.faults.size(), 2u);
    EXPECT_EQ(r.faults[1].nLine, 3);
    EXPECT_EQ(r.ranges.size(), 6u);
    EXPECT_TRUE(r.bHasEntry);

    CStopAfter stop(1);
    EXPECT_TRUE(CheckRecordFile(path, false, 10, nullptr, &stop).bCancelled);
    EXPECT_GT(stop.lastDone, 0);
}

TEST(RecordCheckFile, FindsTheFirstLineHoldingAnAddress)
{
    CTempDir dir;
    const std::string path = dir.Write(
        "f.hex", IHex(0, 0x0010, Bytes(16)) + "\n" + IHex(4, 0, {0x00, 0x01}) + "\n" + IHex(0, 0x0010, Bytes(16)) +
                     "\n" + IHex(0, 0x0018, Bytes(16)) + "\n" + IHex(1, 0, {}) + "\n");
    EXPECT_EQ(FindAddressLine(path, true, 0x1F, nullptr), 0);
    EXPECT_EQ(FindAddressLine(path, true, 0x10018, nullptr), 2);
    EXPECT_EQ(FindAddressLine(path, true, 0x10027, nullptr), 3);
    EXPECT_EQ(FindAddressLine(path, true, 0x20, nullptr), -1);
    bool cancelled = true;
    EXPECT_EQ(FindAddressLine(path, true, 0x10028, nullptr, &cancelled), -1);
    EXPECT_FALSE(cancelled);
}

} // namespace
