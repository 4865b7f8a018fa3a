// Go to by address: most lines are ruled out by their heads, the few that
// may hold the address are checked in full. Each answer is held against the
// record check run over every line in full (the first line whose record's
// pieces hold the address), whole file and fed in pieces, on the vector and
// the plain path.
#include "records/goto_address.h"
#include "records/record_check.h"
#include "support/record_lines.h"
#include "support/scoped_switch.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The first line whose record the full check finds holding address, the
// lines split as the reader splits them (LF or CR LF; a last line without
// LF keeps a CR; 0x1A ends the text).
LineIndex FullyCheckedLine(std::string text, bool intel, LoadAddress address)
{
    text = text.substr(0, text.find('\x1a'));
    CRecordChecker checker(intel);
    LineIndex line = 0;
    for (std::size_t at = 0; at < text.size(); ++line) {
        const std::size_t lf = text.find('\n', at);
        std::string one = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        if (lf != std::string::npos && !one.empty() && one.back() == '\r')
            one.pop_back();
        at = lf == std::string::npos ? text.size() : lf + 1;
        CRecordFault fault;
        checker.CheckLine(one, &fault);
        for (int i = 0; i < checker.GetPieceCount(); ++i)
            if (checker.GetPieceFirst(i) <= address && address <= checker.GetPieceLast(i))
                return line;
    }
    return -1;
}

// The line found by FindAddressLine and by the finder fed in pieces of
// several sizes (the text cut at 0x1A, as the opening hands it over); each
// must be expected.
void ExpectFound(const std::string& text, bool intel, LoadAddress address, LineIndex expected)
{
    CTempDir dir;
    const std::string path = dir.Write("f", text);
    for (const bool vector : {true, false}) {
        SCOPED_TRACE(vector ? "vector path" : "plain path");
        VectorPathsSwitch paths(vector);
        LineIndex line = -2;
        ASSERT_EQ(FindAddressLine(path, intel, address, &line), PassResult::done);
        EXPECT_EQ(line, expected) << "FindAddressLine";
        const std::string read = text.substr(0, text.find('\x1a'));
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(70), read.size()}) {
            CAddressFinder finder(intel, address);
            for (std::size_t at = 0; at < read.size(); at += piece)
                finder.Add(read.data() + at, std::min(piece, read.size() - at));
            finder.Finish();
            EXPECT_EQ(finder.GetLine(), expected) << "pieces of " << piece;
        }
    }
}

std::string WrongSum(std::string line)
{
    line.back() = line.back() == '0' ? '1' : '0';
    return line;
}

std::string With(std::string line, std::size_t at, char c)
{
    line[at] = c;
    return line;
}

// The digits in lower case, the start character and type as they are.
std::string Lower(std::string line)
{
    std::transform(line.begin() + 2, line.end(), line.begin() + 2, [](unsigned char c) { return std::tolower(c); });
    return line;
}

struct GoToCase {
    const char* name;
    bool intel;
    std::string text;
    LoadAddress address;
    LineIndex line;  // from 0, -1 for none
};

std::ostream& operator<<(std::ostream& os, const GoToCase& c)
{
    return os << c.name;
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

const std::string kAt1000 = S1(0x1000, Bytes(16));

std::vector<GoToCase> GoToCases()
{
    return {
        // A record that says where its data go holds them, faulty or not;
        // a line whose head says so but whose digits or length do not is
        // passed over.
        {"WrongChecksumStillHolds", false, Lines({WrongSum(kAt1000), kAt1000}), 0x1004, 0},
        {"NoDigitAmongTheData", false, Lines({With(kAt1000, 12, 'x'), kAt1000}), 0x1004, 1},
        // 0x10 reads as '0' to a test of the digits' low bits and either case.
        {"NoDigitInTheAddress", false, Lines({With(kAt1000, 5, '\x10'), kAt1000}), 0x1004, 1},
        {"LineLongerThanItsCount", false, Lines({kAt1000 + "00", kAt1000}), 0x1004, 1},
        {"LineShorterThanItsCount", false, Lines({kAt1000.substr(0, kAt1000.size() - 2), kAt1000}), 0x1004, 1},
        {"FirstOfTwoWrites", false, Lines({S1(0x2000, Bytes(4)), kAt1000, S1(0x1008, Bytes(16))}), 0x100A, 1},
        {"AfterALongLine", false, Lines({std::string(1000, 'F'), kAt1000}), 0x100F, 1},
        // Where a record's address and its bytes stand against the address.
        {"LongestRecordsLastByte", false, Lines({S1(0x0FFF, Bytes(252))}), 0x10FA, 0},
        {"PastTheLongestRecord", false, Lines({S1(0x0FFF, Bytes(252))}), 0x10FB, -1},
        {"RecordBeginsOnTheAddressesPageBelow", false, Lines({S1(0x10F8, Bytes(16))}), 0x1105, 0},
        {"S1HoldsNothingAbove64KiB", false, Lines({S1(0xF000, Bytes(16))}), 0x1F004, -1},
        {"S2", false, Lines({kAt1000, SRec('2', {0x12, 0x34, 0x50}, Bytes(8))}), 0x123457, 1},
        {"WriteWrapsRoundTheTop", false, Lines({SRec('3', {0xFF, 0xFF, 0xFF, 0xF8}, Bytes(16))}), 0x3, 0},
        {"LowerCaseDigits", false, Lines({kAt1000, Lower(SRec('3', {0xAB, 0xCD, 0xEF, 0x00}, Bytes(16)))}),
         0xABCDEF05, 1},
        {"AboveThe32BitSpace", false, Lines({SRec('3', {0, 0, 0, 0}, Bytes(16))}), 0x100000004, -1},
        // Line ends, and where the text ends.
        {"CrLf", false, Lines({S1(0x2000, Bytes(4)), kAt1000, S1(0x3000, Bytes(4))}, "\r\n"), 0x1004, 1},
        {"CrLfAndNoLastLineEnd", false, Lines({kAt1000, S1(0x2000, Bytes(4))}, "\r\n") + S1(0x3000, Bytes(4)),
         0x3002, 2},
        {"CrEndingTheLastLineIsItsOwn", false, kAt1000 + "\n" + S1(0x2000, Bytes(4)) + "\r", 0x2002, -1},
        {"NothingAfterCtrlZ", false, kAt1000 + "\n\x1a" + S1(0x2000, Bytes(4)) + "\n", 0x2002, -1},
        // Intel HEX: only an intact 02 or 04 record sets a base.
        {"BaseOfAFaultyBaseRecord", true, Lines({WrongSum(IHex(4, 0, {0, 1})), IHex(0, 0x10, Bytes(16))}), 0x10014, -1},
        {"NoBaseFromAFaultyBaseRecord", true, Lines({WrongSum(IHex(4, 0, {0, 1})), IHex(0, 0x10, Bytes(16))}), 0x14, 1},
        {"NoBaseFromATypeThatIsNoDigit", true, Lines({With(IHex(4, 0, {0, 1}), 8, '$'), IHex(0, 0x10, Bytes(16))}),
         0x14, 1},
        {"NoBaseAfterTheEnd", true, Lines({IHex(1, 0, {}), IHex(4, 0, {0, 1}), IHex(0, 0x10, Bytes(16))}), 0x14, 2},
        {"LinearBase", true, Lines({IHex(0, 0x10, Bytes(16)), IHex(4, 0, {0, 1}), IHex(0, 0x10, Bytes(16))}), 0x10014, 2},
        {"SegmentWrapsWithinItsSegment", true, Lines({IHex(2, 0, {0x20, 0x00}), IHex(0, 0xFFF8, Bytes(16))}), 0x20003, 1},
        {"SegmentDoesNotReachPastItself", true, Lines({IHex(2, 0, {0x20, 0x00}), IHex(0, 0xFFF8, Bytes(16))}), 0x30003, -1},
        {"LinearBaseWrapsRoundTheTop", true, Lines({IHex(4, 0, {0xFF, 0xFF}), IHex(0, 0xFFF8, Bytes(16))}), 0x3, 1},
        {"SegmentBaseOffAPage", true, Lines({IHex(2, 0, {0x12, 0x34}), IHex(0, 0x0100, Bytes(16))}), 0x12445, 1},
        {"IntelLongestRecordsLastByte", true, Lines({IHex(0, 0x00FF, Bytes(255))}), 0x1FD, 0},
        {"IntelLetterDigits", true, Lines({IHex(0, 0xABC0, Bytes(16))}), 0xABC5, 0},
        {"IntelLowerCaseDigits", true, Lines({Lower(IHex(0, 0xABC0, Bytes(16)))}), 0xABC5, 0},
        {"IntelLineLongerThanItsCount", true, Lines({IHex(0, 0x10, Bytes(16)) + "00", IHex(0, 0x10, Bytes(16))}), 0x14, 1},
        {"IntelWrongChecksumStillHolds", true, Lines({WrongSum(IHex(0, 0x10, Bytes(16)))}), 0x1F, 0},
    };
}

class GoToAddressTest : public testing::TestWithParam<GoToCase> {};

TEST_P(GoToAddressTest, FindsTheLineTheFullCheckFinds)
{
    const GoToCase& c = GetParam();
    ASSERT_EQ(FullyCheckedLine(c.text, c.intel, c.address), c.line) << "the case itself";
    ExpectFound(c.text, c.intel, c.address, c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoToAddressTest, testing::ValuesIn(GoToCases()),
                         [](const testing::TestParamInfo<GoToCase>& info) { return std::string(info.param.name); });

// Files of records of every kind with faults put in at random, at the
// addresses their lines name and next to them.
TEST(GoToAddress, AgreesWithTheFullCheckOnDamagedFiles)
{
    std::mt19937 random(34);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (int file = 0; file < 150; ++file) {
        const bool intel = file % 2 == 1;
        std::vector<std::string> lines;
        std::vector<LoadAddress> addresses{0, 0xFFFFFFFF};
        for (int i = 0; i < 40; ++i) {
            const unsigned address = pick(4) == 0 ? static_cast<unsigned>(random()) : 0x1000 + pick(0x400);
            const std::vector<unsigned> data = Bytes(pick(4) == 0 ? pick(40) : 16, pick(256));
            std::string line;
            if (intel) {
                const unsigned kind = pick(10);
                line = kind == 0 ? IHex(4, 0, {pick(256), pick(256)})
                     : kind == 1 ? IHex(2, 0, {pick(256), pick(256)})
                     : kind == 2 ? IHex(1, 0, {})
                                 : IHex(0, address & 0xFFFF, data);
            } else {
                const char type = "1233"[pick(4)];
                const std::size_t bytes = SRecordAddressBytes(type);
                std::vector<unsigned> field;
                for (std::size_t k = bytes; k-- > 0;)
                    field.push_back(address >> (8 * k) & 0xFF);
                line = SRec(type, field, data);
            }
            switch (pick(8)) {
            case 0: line = WrongSum(line); break;
            case 1: line = With(line, pick(static_cast<unsigned>(line.size())), "x\x10G$:S\r"[pick(7)]); break;
            case 2: line += "0F"; break;
            case 3: line = Lower(line); break;
            default: break;
            }
            lines.push_back(line);
            addresses.insert(addresses.end(), {address, address + pick(40), address - 1 - pick(4),
                                               address + 0x10000 * pick(4)});
        }
        std::string text = Lines(lines, file % 4 < 2 ? "\n" : "\r\n");
        if (file % 3 == 0)
            text.pop_back();
        SCOPED_TRACE(text);
        for (const LoadAddress address : addresses) {
            SCOPED_TRACE(testing::Message() << std::hex << "address " << address);
            CAddressFinder finder(intel, address & 0xFFFFFFFF);
            finder.TakeLines(text.data(), text.size());
            EXPECT_EQ(finder.GetLine(), FullyCheckedLine(text, intel, address & 0xFFFFFFFF));
        }
    }
}

} // namespace
