// The record check and the address map: which lines are faulty and why, the
// ranges the intact data records fill, the entry address, and the whole-file
// passes over a real file.
#include "records/record_check.h"
#include "base/file.h"
#include "base/strings.h"
#include "support/record_lines.h"
#include "support/scoped_switch.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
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
        {"S6CountIsChecked", false, {"S1131000000102030405060708090A0B0C0D0E0F64", "S604000005F6"},
         {{1, F::badRecordCount, 5}}},
        // A CR without an LF after it ends no line: it is a character of the
        // line, and no hex digit.
        {"LoneCarriageReturnIsInsideTheLine", false,
         {"S1131000000102030405060708090A0B0C0D0E0F64\rS1132000000102030405060708090A0B0C0D0E0F54",
          "S1131010000102030405060708090A0B0C0D0E0F00"},
         {{0, F::notHex, 43}, {1, F::badChecksum, 0x00}}},
        // A record that ends at the last address writes one piece, not an
        // empty second one that would meet every later record.
        {"RecordEndingAtTheTopOfTheAddressSpace", false,
         {"S315FFFFFFF0000102030405060708090A0B0C0D0E0F85", "S31500001000000102030405060708090A0B0C0D0E0F62",
          SRec('3', {0, 0, 0, 0}, Bytes(4))},
         {}},
        // One byte past the top of the space wraps round to its bottom: two
        // pieces, the second of one byte.
        {"RecordWrappingByOneByte", false,
         {SRec('3', {0xFF, 0xFF, 0xFF, 0xF0}, Bytes(17)), SRec('3', {0, 0, 0, 0}, Bytes(4))},
         {{1, F::writtenTwice, 0}}},
        {"IntelSegmentRecordWrappingByOneByte", true,
         {IHex(2, 0, {0x10, 0x00}), IHex(0, 0xFFF0, Bytes(17)), IHex(0, 0x0000, Bytes(2))},
         {{2, F::writtenTwice, 0x10000}}},
        {"IntelSegmentRecordEndingAtOffsetFFFF", true,
         {IHex(2, 0, {0x10, 0x00}), IHex(0, 0xFFF0, Bytes(16)), IHex(0, 0x0000, Bytes(16)),
          IHex(4, 0, {0x00, 0x01}), IHex(0, 0xFFFF, Bytes(1))},
         {{4, F::writtenTwice, 0x1FFFF}}},
    };
}

class RecordCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Turns the block checks' wide reading (AVX2, where the processor has it) on
// or off for one scope.
using WidePath = VectorPathsSwitch;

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
    for (const bool wide : {true, false}) {
        const WidePath path(wide);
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
            EXPECT_EQ(got, c.faults) << (lineEnd[0] == '\r' ? "CR LF" : "LF") << (wide ? ", wide" : ", narrow");
        }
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

using Ranges = std::vector<std::tuple<LoadAddress, LoadAddress, int, int>>;

// The set's ranges read both ways it gives them: in order, and by index.
Ranges RangesOf(const CAddressSet& set)
{
    Ranges v;
    for (const CAddressRange r : set)
        v.emplace_back(r.nFirst, r.nLast, r.nFirstLine, r.nLastLine);
    EXPECT_EQ(v.size(), set.GetCount());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const CAddressRange r = set.GetRange(i);
        if (std::make_tuple(r.nFirst, r.nLast, r.nFirstLine, r.nLastLine) != v[i]) {
            ADD_FAILURE() << "range " << i << " by index differs from the same range in order";
            break;
        }
    }
    return v;
}

// The plain reference: every byte written, with the first and the last line
// that wrote it.
class CByteReference {
public:
    void Add(LoadAddress first, LoadAddress last, int line)
    {
        for (LoadAddress a = first; a <= last; ++a) {
            auto [it, added] = m_bytes.emplace(a, std::make_pair(line, line));
            if (!added) {
                it->second.first = std::min(it->second.first, line);
                it->second.second = std::max(it->second.second, line);
            }
        }
    }
    bool Holds(LoadAddress a) const { return m_bytes.count(a) != 0; }
    // The first address of [first, last] held, or -1.
    long long FirstIn(LoadAddress first, LoadAddress last) const
    {
        const auto it = m_bytes.lower_bound(first);
        return it != m_bytes.end() && it->first <= last ? static_cast<long long>(it->first) : -1;
    }
    // Runs of adjacent bytes, with the lowest and highest line of each.
    Ranges GetRanges() const
    {
        Ranges ranges;
        for (const auto& [a, lines] : m_bytes) {
            if (!ranges.empty() && std::get<1>(ranges.back()) + 1 == a) {
                auto& r = ranges.back();
                std::get<1>(r) = a;
                std::get<2>(r) = std::min(std::get<2>(r), lines.first);
                std::get<3>(r) = std::max(std::get<3>(r), lines.second);
            } else {
                ranges.emplace_back(a, a, lines.first, lines.second);
            }
        }
        return ranges;
    }

private:
    std::map<LoadAddress, std::pair<int, int>> m_bytes;
};

// An S5 count holds 16 bits and an S6 count 24: writers put the count modulo
// that, which is sound.
TEST(RecordCheck, RecordCountsAreComparedWithinTheirFieldsWidth)
{
    constexpr unsigned kDataLines = 70000;  // 0x11170: more than 16 bits
    CRecordChecker checker(false);
    CRecordFault fault;
    for (unsigned i = 0; i < kDataLines; ++i)
        ASSERT_FALSE(checker.CheckLine("S1030000FC", &fault));
    std::vector<std::tuple<int, RecordFault, unsigned, unsigned>> got;
    for (const std::string& line : {SRec('5', {0x11, 0x70}, {}), SRec('6', {0x01, 0x11, 0x70}, {}),
                                    SRec('6', {0x00, 0x11, 0x70}, {}), SRec('5', {0x11, 0x71}, {})})
        if (checker.CheckLine(line, &fault))
            got.emplace_back(fault.nLine - static_cast<int>(kDataLines), fault.kind, fault.nFound, fault.nExpected);
    EXPECT_EQ(got, (std::vector<std::tuple<int, RecordFault, unsigned, unsigned>>{
                       {2, RecordFault::badRecordCount, 0x1170, 0x11170}, {3, RecordFault::badRecordCount, 0x1171, 0x1170}}));
}

TEST(AddressSet, MergesAdjacentAndBridgedRangesAndKeepsGaps)
{
    CAddressSet set;
    set.Add(0x100, 0x10F, 0);
    set.Add(0x110, 0x11F, 1);   // adjacent: one range
    set.Add(0x200, 0x20F, 2);   // a gap: two
    set.Add(0x0F0, 0x0FF, 3);   // adjacent below
    using R = Ranges;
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
    using R = Ranges;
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

TEST(AddressMap, ARecordEndingAtTheTopOfItsSpaceWritesOnePiece)
{
    struct {
        bool intel;
        std::vector<std::string> lines;
        Ranges ranges;
    } cases[] = {
        {false,
         {"S315FFFFFFF0000102030405060708090A0B0C0D0E0F85", "S31500001000000102030405060708090A0B0C0D0E0F62"},
         {{0x1000, 0x100F, 1, 1}, {0xFFFFFFF0, 0xFFFFFFFF, 0, 0}}},
        // Segment 1000: offsets FFF0-FFFF, then 0000-000F of the same 64 KiB.
        {true,
         {IHex(2, 0, {0x10, 0x00}), IHex(0, 0xFFF0, Bytes(16)), IHex(0, 0x0000, Bytes(16))},
         {{0x10000, 0x1000F, 2, 2}, {0x1FFF0, 0x1FFFF, 1, 1}}},
    };
    for (const auto& c : cases) {
        CRecordChecker checker(c.intel);
        CRecordFault fault;
        for (const std::string& line : c.lines) {
            ASSERT_FALSE(checker.CheckLine(line, &fault)) << line;
            if (line[c.intel ? 8 : 1] == (c.intel ? '0' : '3')) {
                EXPECT_EQ(checker.GetPieceCount(), 1) << line;
            }
        }
        EXPECT_EQ(RangesOf(checker.GetAddressSet()), c.ranges);
    }
}

TEST(AddressMap, IntelLinearBaseAfterASegmentEndsTheWrapping)
{
    CRecordChecker checker(true);
    CRecordFault fault;
    for (const std::string& line : {std::string(":020000021000EC"), std::string(":020000040001F9"),
                                    IHex(0, 0xFFF8, Bytes(16))})
        ASSERT_FALSE(checker.CheckLine(line, &fault)) << line;
    EXPECT_EQ(RangesOf(checker.GetAddressSet()), (Ranges{{0x1FFF8, 0x20007, 2, 2}}));
}

// Writes in every order, of every size, overlapping across several ranges:
// the set must hold exactly the bytes written, merged into the same ranges
// as a byte-by-byte reference, and find the same first common address.
TEST(AddressSet, AgreesWithAByteReferenceInAnyOrder)
{
    enum Order { ascending, descending, shuffled, sectionsShuffled };
    for (Order order : {ascending, descending, shuffled, sectionsShuffled}) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            std::mt19937 random(seed * 7919 + order);
            // Separate writes with gaps, enough to fill many leaves.
            std::vector<std::pair<LoadAddress, LoadAddress>> writes;
            for (LoadAddress a = 0x100; writes.size() < 3000;) {
                const LoadAddress length = 1 + random() % 24;
                writes.emplace_back(a, a + length - 1);
                a += length + 1 + random() % 3 * (random() % 40);
            }
            if (order == descending)
                std::reverse(writes.begin(), writes.end());
            if (order == shuffled)
                std::shuffle(writes.begin(), writes.end(), random);
            if (order == sectionsShuffled) {
                // Runs of ascending writes, the runs out of order, as linkers
                // and merge tools write sections.
                std::vector<std::vector<std::pair<LoadAddress, LoadAddress>>> sections(1);
                for (const auto& w : writes) {
                    if (sections.back().size() >= 1 + random() % 400)
                        sections.emplace_back();
                    sections.back().push_back(w);
                }
                std::shuffle(sections.begin(), sections.end(), random);
                writes.clear();
                for (const auto& section : sections)
                    writes.insert(writes.end(), section.begin(), section.end());
            }
            // Then writes that join neighbours, overlap one or many ranges,
            // or fill gaps exactly.
            for (int i = 0; i < 600; ++i) {
                const LoadAddress a = 0xF0 + random() % 0x9000;
                writes.emplace_back(a, a + (i % 3 == 0 ? random() % 300 : random() % 6));
            }
            CAddressSet set;
            CByteReference reference;
            int line = 0;
            for (const auto& [first, last] : writes) {
                // Look-ups before each write, around it and far from it.
                for (LoadAddress q : {first, last, first + random() % 0x400, static_cast<LoadAddress>(random() % 0xA000)}) {
                    const LoadAddress qLast = q + random() % 64;
                    LoadAddress common = 0;
                    const bool found = set.FindCommon(q, qLast, &common);
                    const long long expected = reference.FirstIn(q, qLast);
                    ASSERT_EQ(found ? static_cast<long long>(common) : -1, expected)
                        << "order " << order << " seed " << seed << " write " << line << " query " << q;
                }
                set.Add(first, last, line);
                reference.Add(first, last, line);
                // Read by index between writes too, as the map's list reads it.
                if (++line % 1000 == 0) {
                    ASSERT_EQ(RangesOf(set), reference.GetRanges()) << "order " << order << " seed " << seed;
                }
            }
            EXPECT_EQ(RangesOf(set), reference.GetRanges()) << "order " << order << " seed " << seed;
        }
    }
}

// Writes just past the end of a full leaf, and before the first range of all,
// go where they belong.
TEST(AddressSet, WritesAtTheEndsOfFullLeaves)
{
    CAddressSet set;
    CByteReference reference;
    int line = 0;
    auto add = [&](LoadAddress first, LoadAddress last) {
        set.Add(first, last, line);
        reference.Add(first, last, line);
        ++line;
    };
    for (LoadAddress i = 1; i <= 1500; ++i)
        add(0x100 * i, 0x100 * i + 7);
    // After the last range of the first two leaves (of 512 each), ascending
    // and descending; and below the first range of all.
    for (LoadAddress after : {512, 1024})
        for (LoadAddress k : {0x20, 0x40, 0x60, 0xE0, 0xC0})
            add(0x100 * after + k, 0x100 * after + k + 3);
    for (LoadAddress k = 0xF0; k >= 0x10; k -= 0x10)
        add(k, k + 3);
    EXPECT_EQ(RangesOf(set), reference.GetRanges());
    for (LoadAddress q = 0; q < 0x100 * 1100; q += 0x1D) {
        LoadAddress common = 0;
        const bool found = set.FindCommon(q, q + 0x1C, &common);
        ASSERT_EQ(found ? static_cast<long long>(common) : -1, reference.FirstIn(q, q + 0x1C)) << q;
    }
}

// Ranges joined by a write that fills a gap are read by index as they now
// are, in every leaf after the change.
TEST(AddressSet, ReadByIndexAfterAWriteJoinsRanges)
{
    CAddressSet set;
    for (LoadAddress i = 0; i < 2000; ++i)
        set.Add(0x10 * i, 0x10 * i + 7, static_cast<int>(i));
    ASSERT_EQ(RangesOf(set).size(), 2000u);
    set.Add(0x08, 0x0F, 2000);  // joins the first two
    const Ranges ranges = RangesOf(set);
    ASSERT_EQ(ranges.size(), 1999u);
    EXPECT_EQ(ranges.front(), std::make_tuple(LoadAddress(0), LoadAddress(0x17), 0, 2000));
    EXPECT_EQ(ranges.back(), std::make_tuple(LoadAddress(0x10 * 1999), LoadAddress(0x10 * 1999 + 7), 1999, 1999));
}

// Each separate range costs at most about 40 bytes, however the writes come.
TEST(AddressSet, KeepsFewBytesPerSeparateRange)
{
    constexpr unsigned kRanges = 200000;
    std::vector<LoadAddress> starts;
    for (unsigned i = 0; i < kRanges; ++i)
        starts.push_back(0x1000 + 32 * static_cast<LoadAddress>(i));
    std::mt19937 random(5);
    for (int order = 0; order < 3; ++order) {
        if (order == 1)
            std::reverse(starts.begin(), starts.end());
        if (order == 2)
            std::shuffle(starts.begin(), starts.end(), random);
        CAddressSet set;
        for (LoadAddress a : starts)
            set.Add(a, a + 15, 0);
        ASSERT_EQ(set.GetCount(), kRanges);
        EXPECT_LE(set.GetBytesHeld(), 40u * kRanges) << "order " << order;
        // A set handed on is moved, not copied.
        CAddressSet moved = std::move(set);
        EXPECT_EQ(moved.GetCount(), kRanges);
    }
}

// Records of both formats in any order, sizes and overlaps: a record is
// reported exactly when it writes a byte that an earlier intact record wrote,
// at the first such byte, and the map is the reference's. Half the files are
// sections of intact records in shuffled order, as linkers and merge tools
// write them: those must check clean.
// What a check found in a whole file: every fault with its values, the
// lines checked, and the map with each range's CRC-32.
struct CheckOutcome {
    std::vector<std::tuple<int, RecordFault, unsigned, unsigned>> faults;
    LineIndex lines = 0;
    std::vector<std::tuple<LoadAddress, LoadAddress, int, int, std::uint32_t>> ranges;
    bool hasEntry = false;
    std::uint32_t entry = 0;

    void Note(const CRecordFault& f) { faults.emplace_back(f.nLine, f.kind, f.nFound, f.nExpected); }
    void Finish(const CRecordChecker& checker, bool crc)
    {
        lines = checker.GetLinesChecked();
        for (const CAddressRange r : checker.GetAddressSet())
            ranges.emplace_back(r.nFirst, r.nLast, r.nFirstLine, r.nLastLine, crc ? r.nCrc : 0);
        hasEntry = checker.HasEntry();
        entry = checker.GetEntry();
    }
    bool operator==(const CheckOutcome& o) const
    {
        return faults == o.faults && lines == o.lines && ranges == o.ranges && hasEntry == o.hasEntry
               && entry == o.entry;
    }
};

std::ostream& operator<<(std::ostream& os, const CheckOutcome& o)
{
    os << o.lines << " lines, " << o.ranges.size() << " ranges, faults:";
    for (const auto& f : o.faults)
        os << " " << std::get<0>(f) + 1 << ":" << static_cast<int>(std::get<1>(f)) << "/" << std::get<2>(f) << "/"
           << std::get<3>(f);
    return os;
}

// The check line by line, each line as TakeBlockLine cuts it from text.
CheckOutcome CheckByLine(const std::string& text, bool intel, bool crc)
{
    CheckOutcome outcome;
    CRecordChecker checker(intel);
    checker.SetCrcWanted(crc);
    CRecordFault fault;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end)
        if (checker.CheckLine(TakeBlockLine(p, end), &fault))
            outcome.Note(fault);
    outcome.Finish(checker, crc);
    return outcome;
}

// The check over blocks of linesPerBlock whole lines (0: all of them), only
// the faulty ones handed over.
CheckOutcome CheckByBlocks(const std::string& text, bool intel, bool crc, std::size_t linesPerBlock)
{
    CheckOutcome outcome;
    CRecordChecker checker(intel);
    checker.SetCrcWanted(crc);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = text.size() - at;
        if (linesPerBlock > 0) {
            std::size_t next = at;
            for (std::size_t k = 0; k < linesPerBlock && next < text.size(); ++k) {
                const std::size_t lf = text.find('\n', next);
                next = lf == std::string::npos ? text.size() : lf + 1;
            }
            n = next - at;
        }
        checker.CheckBlockFaults(text.data() + at, n, [&](const CRecordFault& f) {
            outcome.Note(f);
            return true;
        });
        at += n;
    }
    outcome.Finish(checker, crc);
    return outcome;
}

TEST(AddressMap, RecordsInAnyOrderAgreeWithAByteReference)
{
    struct Item {
        std::string line;
        std::vector<LoadAddress> bytes;  // none for a base record
    };
    for (unsigned seed = 1; seed <= 80; ++seed) {
        std::mt19937 random(seed);
        const bool intel = seed % 2 == 0;
        const bool sections = seed % 4 < 2;
        std::vector<std::vector<Item>> parts;
        bool segment = false;
        LoadAddress base = 0;
        // Intel HEX: a base record, linear (04) or segment (02); both kinds
        // name the same 64 KiB now and then.
        auto putBase = [&](std::vector<Item>& part, bool seg, unsigned value) {
            part.push_back({IHex(seg ? 2 : 4, 0, {value >> 8, value & 0xFF}), {}});
            segment = seg;
            base = seg ? LoadAddress(value) << 4 : LoadAddress(value) << 16;
        };
        auto putData = [&](std::vector<Item>& part, LoadAddress address, unsigned length) {
            const std::vector<unsigned> data = Bytes(length, static_cast<unsigned>(random()));
            Item item;
            if (intel) {
                const unsigned offset = static_cast<unsigned>(address & 0xFFFF);
                item.line = IHex(0, offset, data);
                for (unsigned k = 0; k < length; ++k)
                    item.bytes.push_back(segment ? base + ((offset + k) & 0xFFFF) : (base + offset + k) & 0xFFFFFFFF);
            } else {
                const char type = address > 0xFFFFFF ? '3' : address > 0xFFFF ? "23"[random() % 2] : "123"[random() % 3];
                std::vector<unsigned> a;
                for (int k = type - '0'; k >= 0; --k)
                    a.push_back(static_cast<unsigned>(address >> (8 * k)) & 0xFF);
                item.line = SRec(type, a, data);
                for (unsigned k = 0; k < length; ++k)
                    item.bytes.push_back((address + k) & 0xFFFFFFFF);
            }
            part.push_back(item);
        };
        if (sections) {
            // Sections in 64 KiB areas of their own, each ascending and with
            // its own base, then shuffled.
            std::vector<unsigned> areas(16);
            for (unsigned k = 0; k < areas.size(); ++k)
                areas[k] = k;
            std::shuffle(areas.begin(), areas.end(), random);
            for (unsigned k = 0; k < 8; ++k) {
                parts.emplace_back();
                const LoadAddress area = LoadAddress(areas[k]) << 16;
                if (intel)
                    putBase(parts.back(), k % 2 == 1, k % 2 == 1 ? areas[k] << 12 : areas[k]);
                for (unsigned j = 0, count = 1 + random() % 40; j < count; ++j)
                    putData(parts.back(), area + 0x100 * j + random() % 0x80, 1 + random() % 120);
            }
            std::shuffle(parts.begin(), parts.end(), random);
        } else {
            parts.emplace_back();
            for (int i = 0; i < 240; ++i) {
                if (intel && random() % 6 == 0) {
                    const bool seg = random() % 2;
                    putBase(parts.back(), seg, seg ? (random() % 2 ? 0x1000 : 0xF000 + random() % 0x1000)
                                                   : (random() % 3 == 0 ? 0xFFFF : random() % 2));
                }
                // Where writes meet often, and the top of the address space.
                static const LoadAddress kAreas[] = {0x0000, 0x0200, 0xFF00, 0x1FF00, 0xFFFFFF00};
                putData(parts.back(), kAreas[random() % (intel ? 4 : 5)] + random() % 0x180,
                        1 + random() % (i % 5 == 0 ? 120 : 20));
            }
        }
        // The reference, line by line in the final order.
        std::vector<std::string> lines;
        std::vector<std::tuple<int, RecordFault, unsigned>> faults;
        CByteReference reference;
        for (const auto& part : parts) {
            for (const Item& item : part) {
                const int n = static_cast<int>(lines.size());
                lines.push_back(item.line);
                long long common = -1;
                for (LoadAddress b : item.bytes)
                    if (reference.Holds(b)) {
                        common = static_cast<long long>(b);
                        break;
                    }
                if (common >= 0)
                    faults.emplace_back(n, RecordFault::writtenTwice, static_cast<unsigned>(common));
                else
                    for (LoadAddress b : item.bytes)
                        reference.Add(b, b, n);
            }
        }
        if (sections) {
            ASSERT_TRUE(faults.empty()) << "seed " << seed << ": the sections were meant not to overlap";
        }
        CRecordChecker checker(intel);
        std::vector<std::tuple<int, RecordFault, unsigned>> got;
        CRecordFault fault;
        for (const std::string& line : lines)
            if (checker.CheckLine(line, &fault))
                got.emplace_back(fault.nLine, fault.kind, fault.nFound);
        EXPECT_EQ(got, faults) << "seed " << seed;
        EXPECT_EQ(RangesOf(checker.GetAddressSet()), reference.GetRanges()) << "seed " << seed;
        // The block checks, which take ascending records in bulk, on either
        // path.
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        const CheckOutcome byLine = CheckByLine(text, intel, true);
        for (const bool wide : {true, false}) {
            const WidePath path(wide);
            EXPECT_EQ(CheckByBlocks(text, intel, true, 0), byLine) << "seed " << seed << (wide ? ", wide" : ", narrow");
        }
    }
}

// A file of runs of ascending records, each run a good record, a record
// made faulty in one way, and a good one after it, for every way and record
// length that the block checks read differently: a character that is no
// digit at each place of the line, a checksum or a count one off, a digit
// more or less, lower case, line ends of either kind. Line by line is the
// reference; the block checks, on either path, with or without the CRC-32s,
// in blocks of any number of lines (short ones put every line near a
// block's end), and fed in pieces that split lines, must find the same.
TEST(RecordCheckBlock, EveryFaultAtEveryPlaceIsFoundAsLineByLineFindsIt)
{
    static const char kNotDigits[] = {'G', 'g', '/', ':', '@', '`', ' ', '\x80', '\xFF', '\r', 'S', '\0'};
    for (const bool intel : {false, true}) {
        std::string text;
        unsigned area = 0;
        auto put = [&](const std::string& line, const char* lineEnd) { text += line + lineEnd; };
        for (const unsigned length : {1u, 2u, 7u, 8u, 12u, 13u, 16u, 20u, 24u, 27u, 28u, 29u, 30u, 32u, 33u, 60u, 100u,
                                      250u}) {
            // An intact record of length data bytes at offset in the area:
            // S1 for the shortest, whose areas are 256 bytes apart, else S2
            // or S3 with areas 4 KiB apart.
            auto record = [&](unsigned offset) {
                const std::vector<unsigned> data = Bytes(length, offset + length);
                if (intel)
                    return IHex(0, offset, data);
                const char type = length <= 8 ? '1' : length % 2 == 0 ? '2' : '3';
                const unsigned address = type == '1' ? (area << 8) + offset : (area << 12) + offset;
                EXPECT_TRUE(type != '1' || area < 256);
                std::vector<unsigned> a;
                for (int k = type - '0'; k >= 0; --k)
                    a.push_back((address >> (8 * k)) & 0xFF);
                return SRec(type, a, data);
            };
            const unsigned unit = length <= 33 ? 0x40 : 0x200;
            // Each way of making the record faulty, applied to the record in
            // the middle of its run.
            std::vector<std::function<std::string(std::string)>> ways;
            const std::size_t lineLength = record(unit).size();
            for (std::size_t i = 1; i < lineLength; ++i)
                ways.push_back([i](std::string v) { return v.replace(i, 1, 1, kNotDigits[i % sizeof kNotDigits]); });
            for (const unsigned delta : {1u, 0xFFu}) {
                auto plus = [delta](std::string v, std::size_t at) {
                    char digits[3];
                    std::snprintf(digits, sizeof digits, "%02X",
                                  (static_cast<unsigned>(std::stoul(v.substr(at, 2), nullptr, 16)) + delta) & 0xFF);
                    return v.replace(at, 2, digits);
                };
                ways.push_back([plus](const std::string& v) { return plus(v, v.size() - 2); });  // the checksum
                ways.push_back([plus](const std::string& v) { return plus(v, v[0] == ':' ? 1 : 2); });  // the count
            }
            // Counts one off and a byte more or less, with the checksum made
            // right again.
            auto withChecksum = [](std::string v) {
                const std::size_t first = v[0] == ':' ? 1 : 2;
                unsigned sum = 0;
                for (std::size_t at = first; at + 2 < v.size(); at += 2)
                    sum += static_cast<unsigned>(std::stoul(v.substr(at, 2), nullptr, 16));
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02X", (v[0] == ':' ? 0x100 - sum : ~sum) & 0xFF);
                return v.replace(v.size() - 2, 2, digits);
            };
            // A character that is no digit where the sum holds if it is read
            // as a 0: a '0' made to stand there, the checksum made right, then
            // a 'P' in place of the '0'.
            for (std::size_t i = 1; i < lineLength; ++i)
                ways.push_back([i, withChecksum](const std::string& line) {
                    std::string v = line;
                    v[i] = '0';
                    v = withChecksum(v);
                    if (v[i] == '0')
                        v[i] = 'P';
                    return v;
                });
            for (const unsigned delta : {1u, 0xFFu})
                ways.push_back([delta, withChecksum](const std::string& line) {
                    const std::size_t at = line[0] == ':' ? 1 : 2;
                    char digits[3];
                    std::snprintf(digits, sizeof digits, "%02X",
                                  (static_cast<unsigned>(std::stoul(line.substr(at, 2), nullptr, 16)) + delta) & 0xFF);
                    return withChecksum(line.substr(0, at) + digits + line.substr(at + 2));
                });
            ways.push_back([withChecksum](const std::string& v) { return withChecksum(v.substr(0, v.size() - 2) + "0000"); });
            ways.push_back([withChecksum](const std::string& v) { return withChecksum(v.substr(0, v.size() - 2)); });
            ways.push_back([](const std::string& v) { return v + "0"; });
            ways.push_back([](const std::string& v) { return v + "00"; });
            ways.push_back([](const std::string& v) { return v.substr(0, v.size() - 1); });
            ways.push_back([](const std::string& v) { return v.substr(0, v.size() - 2); });
            ways.push_back([](std::string v) {
                for (std::size_t i = 1; i < v.size(); ++i)
                    v[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(v[i])));
                return v;
            });
            ways.push_back([](const std::string& v) { return v; });
            for (std::size_t k = 0; k < ways.size(); ++k) {
                // Each run in an area of its own, above the ones before.
                ++area;
                if (intel)
                    put(IHex(4, 0, {area >> 8, area & 0xFF}), "\n");
                const char* lineEnd = k % 3 == 0 ? "\r\n" : "\n";
                put(record(unit - length), lineEnd);
                put(ways[k](record(unit)), lineEnd);
                put(record(unit + length), lineEnd);
                put(record(2 * unit), lineEnd);
            }
        }
        text += intel ? IHex(1, 0, {}) : SRec('9', {0x12, 0x34}, {});
        for (const bool crc : {true, false}) {
            const CheckOutcome want = CheckByLine(text, intel, crc);
            ASSERT_GT(want.faults.size(), 1000u);
            for (const bool wide : {true, false}) {
                const WidePath path(wide);
                SCOPED_TRACE(testing::Message() << (intel ? "Intel HEX" : "S-records") << (wide ? ", wide" : ", narrow")
                                                << (crc ? ", CRC" : ", no CRC"));
                for (const std::size_t linesPerBlock : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(64)})
                    EXPECT_EQ(CheckByBlocks(text, intel, crc, linesPerBlock), want) << linesPerBlock << " lines a block";
                CheckOutcome everyLine;
                CRecordChecker checker(intel);
                checker.SetCrcWanted(crc);
                LineIndex next = 0;
                checker.CheckBlock(text.data(), text.size(), [&](bool faulty, const CRecordFault& f) {
                    EXPECT_EQ(f.nLine, next++);
                    if (faulty)
                        everyLine.Note(f);
                    return true;
                });
                everyLine.Finish(checker, crc);
                EXPECT_EQ(everyLine, want) << "every line handed over";
            }
        }
        // The feed splits lines between its pieces.
        const CheckOutcome want = CheckByLine(text, intel, true);
        for (const std::size_t piece : {std::size_t(61), std::size_t(4093)}) {
            CheckOutcome fed;
            CRecordCheckFeed feed([&](const CRecordFault& f) { fed.Note(f); });
            for (std::size_t at = 0; at < text.size(); at += piece)
                feed.Add(text.data() + at, std::min(piece, text.size() - at));
            const CRecordCheckResult r = feed.Finish();
            fed.lines = r.nLines;
            for (const CAddressRange range : r.ranges)
                fed.ranges.emplace_back(range.nFirst, range.nLast, range.nFirstLine, range.nLastLine, range.nCrc);
            fed.hasEntry = r.bHasEntry;
            fed.entry = r.nEntry;
            EXPECT_EQ(fed, want) << "fed in pieces of " << piece;
        }
    }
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

// A line too long to hold is read in pieces: whatever the pieces, the same
// fault at the same column as the whole line gives, and the same addresses.
TEST(RecordCheckLongLine, PiecesGiveWhatTheWholeLineGives)
{
    std::string longDigits = S1(0x1000, Bytes(16));
    longDigits.pop_back();
    longDigits += std::string(5000, 'A') + "0";
    std::string deepNotHex = longDigits;
    deepNotHex[4321] = 'g';
    const struct {
        bool intel;
        std::string line;
    } lines[] = {
        {false, S1(0x1000, Bytes(16))},
        // Sixteen bytes: the digits after the first eight bytes end on a
        // whole run of sixteen.
        {false, S1(0x1000, Bytes(12))},
        {false, S1(0x1000, Bytes(12)).substr(0, 33) + "0"},
        {false, SRec('3', {0xFF, 0xFF, 0xFF, 0xF8}, Bytes(16))},
        {false, SRec('5', {0, 0}, {})},
        {false, longDigits},
        {false, longDigits + "0"},
        {false, longDigits + "g"},
        {false, deepNotHex},
        {false, longDigits.substr(0, 9) + "\r" + longDigits.substr(9)},
        {false, "S"},
        {false, ""},
        {false, "X1" + longDigits.substr(2)},
        {false, S1(0x1000, Bytes(16)) + "\r"},
        {true, IHex(0, 0xFFF8, Bytes(16))},
        {true, IHex(0, 0x0010, Bytes(11))},
        {true, IHex(4, 0, {0x00, 0x01})},
        {true, ":" + longDigits.substr(2)},
        {true, ":" + deepNotHex.substr(2)},
        {true, ":0"},
    };
    for (const auto& c : lines) {
        CRecordChecker whole(c.intel);
        CRecordFault wholeFault;
        const bool wholeFaulty = whole.CheckLine(c.line, &wholeFault);
        for (std::size_t piece : {1, 2, 3, 5, 16, 17, 33, 100000}) {
            CRecordChecker pieces(c.intel);
            pieces.BeginLongLine();
            for (std::size_t at = 0; at < c.line.size(); at += piece)
                pieces.AddLongLinePiece(c.line.data() + at, std::min(piece, c.line.size() - at));
            CRecordFault fault;
            const std::string what = c.line.substr(0, 20) + "... in pieces of " + std::to_string(piece);
            ASSERT_EQ(pieces.EndLongLine(&fault), wholeFaulty) << what;
            EXPECT_EQ(fault.kind, wholeFault.kind) << what;
            EXPECT_EQ(fault.nFound, wholeFault.nFound) << what;
            EXPECT_EQ(fault.nExpected, wholeFault.nExpected) << what;
            ASSERT_EQ(pieces.GetPieceCount(), whole.GetPieceCount()) << what;
            for (int i = 0; i < whole.GetPieceCount(); ++i) {
                EXPECT_EQ(pieces.GetPieceFirst(i), whole.GetPieceFirst(i)) << what;
                EXPECT_EQ(pieces.GetPieceLast(i), whole.GetPieceLast(i)) << what;
            }
        }
    }
}

// A file whose lines are longer than the check's read buffer: each long line
// is faulty as the line check says, the lines after it keep their numbers,
// and the address search finds records after it.
TEST(RecordCheckLongLine, LongLinesInAFileKeepTheirFaultsAndLineNumbers)
{
    CTempDir dir;
    std::string evenDigits = S1(0x2000, Bytes(4)) + std::string(3 * 1024 * 1024, '0') + "\r\n";
    std::string notHex = S1(0x3000, Bytes(4)) + std::string(2 * 1024 * 1024 + 7, 'F') + "x" + std::string(99, 'F');
    std::vector<std::string> lines{S1(0x1000, Bytes(16)), evenDigits.substr(0, evenDigits.size() - 2), notHex,
                                   S1(0x1010, Bytes(16))};
    const std::string path =
        dir.Write("long.mot", lines[0] + "\n" + evenDigits + notHex + "\n" + lines[3] + "\nS9030000FC");
    lines.push_back("S9030000FC");
    std::vector<std::tuple<int, RecordFault, unsigned>> expected;
    {
        CRecordChecker checker(false);
        CRecordFault fault;
        for (const std::string& line : lines)
            if (checker.CheckLine(line, &fault))
                expected.emplace_back(fault.nLine, fault.kind, fault.nFound);
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(std::get<1>(expected[0]), RecordFault::badCount);
    EXPECT_EQ(expected[1], std::make_tuple(2, RecordFault::notHex, static_cast<unsigned>(notHex.find('x') + 1)));

    std::vector<std::tuple<int, RecordFault, unsigned>> got;
    const CRecordCheckResult r = CheckRecordFile(path, false, 10, [&](const CRecordFault& f) {
        got.emplace_back(f.nLine, f.kind, f.nFound);
    });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(r.nLines, 5);
    EXPECT_EQ(RangesOf(r.ranges), (Ranges{{0x1000, 0x101F, 0, 3}}));
    LineIndex line = -2;
    EXPECT_EQ(FindAddressLine(path, false, 0x1015, &line), PassResult::done);
    EXPECT_EQ(line, 3);

    // Cancelled in the middle of a long line: the check stops there.
    CStopAfter stop(2);
    EXPECT_TRUE(CheckRecordFile(path, false, 10, nullptr, &stop).pass == PassResult::cancelled);
    EXPECT_LT(stop.lastDone, static_cast<FileOffset>(2 * 1024 * 1024));
}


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
    EXPECT_FALSE(r.pass == PassResult::cancelled);
    EXPECT_EQ(r.nLines, 11);
    EXPECT_EQ(r.nFaults, 4);
    EXPECT_EQ(streamed, (std::vector<int>{0, 3, 6, 9}));
    ASSERT_EQ(r.faults.size(), 2u);
    EXPECT_EQ(r.faults[1].nLine, 3);
    EXPECT_EQ(r.ranges.GetCount(), 6u);
    EXPECT_TRUE(r.bHasEntry);

    CStopAfter stop(1);
    EXPECT_TRUE(CheckRecordFile(path, false, 10, nullptr, &stop).pass == PassResult::cancelled);
    EXPECT_GT(stop.lastDone, 0);
}

TEST(RecordCheckFile, FindsTheFirstLineHoldingAnAddress)
{
    CTempDir dir;
    const std::string path = dir.Write(
        "f.hex", IHex(0, 0x0010, Bytes(16)) + "\n" + IHex(4, 0, {0x00, 0x01}) + "\n" + IHex(0, 0x0010, Bytes(16)) +
                     "\n" + IHex(0, 0x0018, Bytes(16)) + "\n" + IHex(1, 0, {}) + "\n");
    auto lineOf = [](const std::string& file, bool intel, LoadAddress address) {
        LineIndex line = -2;
        EXPECT_EQ(FindAddressLine(file, intel, address, &line), PassResult::done);
        return line;
    };
    EXPECT_EQ(lineOf(path, true, 0x1F), 0);
    // A record with a wrong checksum still says where its data go.
    const std::string badSum = dir.Write("bad.mot", kGood.substr(0, kGood.size() - 1) + (kGood.back() == '0' ? "1" : "0"));
    EXPECT_EQ(lineOf(badSum, false, 0x1003), 0);
    EXPECT_EQ(lineOf(path, true, 0x10018), 2);
    EXPECT_EQ(lineOf(path, true, 0x10027), 3);
    // Nowhere, and cancelled: no line either way, told apart by the result.
    EXPECT_EQ(lineOf(path, true, 0x20), -1);
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += S1(static_cast<unsigned>(i % 4096) * 16, Bytes(16)) + "\n";
    CStopAfter stop(1);
    LineIndex line = -2;
    EXPECT_EQ(FindAddressLine(dir.Write("many.mot", many), false, 0xFFFF0, &line, &stop), PassResult::cancelled);
    EXPECT_EQ(line, -1);
}

} // namespace

namespace {

// The check fed with a file's bytes in pieces, as the opening scan hands them
// over, against the check that reads the file itself: the same faults, lines,
// map and entry, whatever the pieces' sizes; long lines, CR LF split between
// pieces and a last line without a line end included.
TEST(RecordCheckFeed, PiecesOfAnySizeGiveWhatReadingTheFileGives)
{
    std::mt19937 random(99u);
    std::vector<std::string> files;
    for (const bool intel : {false, true}) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            std::string line = intel ? IHex(0, static_cast<unsigned>(i * 16), Bytes(16, static_cast<unsigned>(i)))
                                     : S1(static_cast<unsigned>(0x1000 + i * 16), Bytes(16, static_cast<unsigned>(i)));
            if (i % 37 == 3)
                line.back() = line.back() == '0' ? '1' : '0';  // a wrong checksum
            if (i % 53 == 7)
                line += "x";
            if (i == 200)
                line += std::string(70 * 1024 + 1, '0');  // longer than the carry
            text += line + (i % 3 == 0 ? "\r\n" : "\n");
        }
        files.push_back(text + (intel ? IHex(1, 0, {}) : "S9030000FC"));
        files.push_back(text + (intel ? IHex(1, 0, {}) : "S9030000FC") + "\r");
        files.push_back(text);
    }
    files.push_back(S1(0x10, Bytes(4)) + "\r\n" + std::string(100 * 1024, 'F') + "\r\r\n" + S1(0x20, Bytes(4)));
    CTempDir dir;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& bytes = files[k];
        const std::string path = dir.Write("f" + std::to_string(k), bytes);
        std::vector<std::tuple<int, RecordFault, unsigned>> expected;
        const CRecordCheckResult want = CheckRecordFile(path, bytes[0] != 'S', 0, [&](const CRecordFault& f) {
            expected.emplace_back(f.nLine, f.kind, f.nFound);
        });
        ASSERT_FALSE(expected.empty());
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64),
                                        std::size_t(4097), std::size_t(0)}) {
            SCOPED_TRACE(testing::Message() << "file " << k << " pieces of " << piece);
            std::vector<std::tuple<int, RecordFault, unsigned>> got;
            CRecordCheckFeed feed([&](const CRecordFault& f) { got.emplace_back(f.nLine, f.kind, f.nFound); });
            for (std::size_t at = 0; at < bytes.size();) {
                // 0: pieces of random sizes.
                const std::size_t n = std::min(bytes.size() - at, piece ? piece : 1 + random() % 9000);
                feed.Add(bytes.data() + at, n);
                at += n;
            }
            const CRecordCheckResult r = feed.Finish();
            EXPECT_EQ(got, expected);
            EXPECT_EQ(r.nFaults, want.nFaults);
            EXPECT_EQ(r.nLines, want.nLines);
            EXPECT_EQ(RangesOf(r.ranges), RangesOf(want.ranges));
            std::vector<std::uint32_t> crcs;
            std::vector<std::uint32_t> wantCrcs;
            for (const CAddressRange range : r.ranges)
                crcs.push_back(range.nCrc);
            for (const CAddressRange range : want.ranges)
                wantCrcs.push_back(range.nCrc);
            EXPECT_EQ(crcs, wantCrcs);
            EXPECT_EQ(r.ranges.GetImageCrc(), want.ranges.GetImageCrc());
            EXPECT_EQ(r.bHasEntry, want.bHasEntry);
            EXPECT_EQ(r.nEntry, want.nEntry);
        }
    }
}

} // namespace
