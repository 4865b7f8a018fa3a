#include "records/record_decoder.h"

#include "base/strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Sp(size_t n)
{
    return std::string(n, ' ');
}

// "Hello, World 123" at 1000 as an S1 record and as an Intel HEX data record.
const char kHelloS1[] = "S113100048656C6C6F2C20576F726C6420313233DE";
const char kHelloIhex[] = ":1001000048656C6C6F2C20576F726C6420313233F1";

// The blank digit field of a record without data is all spaces, separators
// included, in every layout.
const size_t kBlankByteDigits = 48;

CRecordDecoder MakeDecoder(BOOL bIntelHex, int nBoundary)
{
    CRecordDecoder decoder;
    decoder.m_bIntelHex = bIntelHex;
    decoder.m_nBoundary = nBoundary;
    decoder.SelectLayout();
    return decoder;
}

// ---------------------------------------------------------------------------
// Data lines: each case names its layout, the source line and the decoded line.

struct DataLineCase {
    const char* name;
    BOOL bIntelHex;
    int nBoundary;
    std::string line;
    std::string expected;
};

void PrintTo(const DataLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataLineTest : public ::testing::TestWithParam<DataLineCase> {};

TEST_P(DataLineTest, DecodesToExpectedLine)
{
    const DataLineCase& c = GetParam();
    const CRecordDecoder decoder = MakeDecoder(c.bIntelHex, c.nBoundary);
    EXPECT_EQ(decoder.DecodeLine(c.line), c.expected);
}

// The worked examples, byte for byte.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DataLineTest,
    ::testing::Values(
        DataLineCase{"srec_byte", FALSE, 0, kHelloS1,
                     "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123"},
        DataLineCase{"srec_word", FALSE, 1, kHelloS1,
                     "00001000 : 4865 6C6C 6F2C 2057  6F72 6C64 2031 3233 : Hello, World 123"},
        DataLineCase{"srec_long", FALSE, 2, kHelloS1,
                     "00001000 : 48656C6C 6F2C2057  6F726C64 20313233 : Hello, World 123"},
        DataLineCase{"srec_none", FALSE, 3, kHelloS1,
                     "00001000 : 48656C6C6F2C20576F726C6420313233 : Hello, World 123"},
        DataLineCase{"short_s1_is_padded", FALSE, 0, "S107101041424344CE",
                     "00001010 : 41 42 43 44" + Sp(37) + " : ABCD" + Sp(12)},
        // A, the double-byte 82 A0, B, half-width B1, then 7F, 00 and a lead
        // byte 82 with only filling spaces after it.
        DataLineCase{"s2_shift_jis_column", FALSE, 0, "S20C0123454182A042B17F008233",
                     "00012345 : 41 82 A0 42 B1 7F 00 82" + Sp(25) + " : A\x82\xA0" "B\xB1..." + Sp(8)},
        DataLineCase{"ihex_byte", TRUE, 0, kHelloIhex,
                     "0100 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123"},
        DataLineCase{"ihex_none", TRUE, 3, kHelloIhex, "0100 : 48656C6C6F2C20576F726C6420313233 : Hello, World 123"}),
    [](const ::testing::TestParamInfo<DataLineCase>& info) { return std::string(info.param.name); });

// Records at the edges of what the syntax allows.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DataLineTest,
    ::testing::Values(
        DataLineCase{"lower_case_digits_keep_case", FALSE, 0, "S113100048656c6c6f2c20576f726c6420313233de",
                     "00001000 : 48 65 6c 6c 6f 2c 20 57  6f 72 6c 64 20 31 32 33 : Hello, World 123"},
        DataLineCase{"s3_record", FALSE, 0, "S3150000100048656C6C6F2C20576F726C6420313233CA",
                     "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123"},
        DataLineCase{"bytes_after_16th_are_dropped", FALSE, 3, "S11410004142434445464748494A4B4C4D4E4F50519B",
                     "00001000 : 4142434445464748494A4B4C4D4E4F50 : ABCDEFGHIJKLMNOP"},
        DataLineCase{"s1_without_data", FALSE, 0, "S1051000AB",
                     "00001000 : " + Sp(kBlankByteDigits) + " : " + Sp(16)},
        DataLineCase{"s1_alone", FALSE, 0, "S1", "0000 : " + Sp(kBlankByteDigits) + " : " + Sp(16)},
        DataLineCase{"s2_cut_in_address", FALSE, 1, "S20412", "0012 : " + Sp(40) + " : " + Sp(16)},
        DataLineCase{"ihex_without_data", TRUE, 0, ":10010000",
                     "0100 : " + Sp(kBlankByteDigits) + " : " + Sp(16)},
        DataLineCase{"ihex_type_10_is_data", TRUE, 0, ":1001001048656C6C6F2C20576F726C6420313233E1",
                     "0100 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123"},
        // 4G adds up to 63, a question mark; GG and G4 are below zero.
        DataLineCase{"non_hex_digits", FALSE, 0, "S10710004GGGG44100",
                     "00001000 : 4G GG G4 41" + Sp(37) + " : ?  A" + Sp(12)},
        DataLineCase{"lead_byte_as_16th_byte", FALSE, 3, "S1131000414243444546474849414243444546819A",
                     "00001000 : 41424344454647484941424344454681 : ABCDEFGHIABCDEF."}),
    [](const ::testing::TestParamInfo<DataLineCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Lines that are not data records: the layout makes no difference.

struct OtherLineCase {
    const char* name;
    BOOL bIntelHex;
    std::string line;
    std::string expected;
};

void PrintTo(const OtherLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherLineTest : public ::testing::TestWithParam<OtherLineCase> {};

TEST_P(OtherLineTest, DecodesAlikeInEveryBoundary)
{
    const OtherLineCase& c = GetParam();
    for (int nBoundary = 0; nBoundary <= 3; ++nBoundary) {
        const CRecordDecoder decoder = MakeDecoder(c.bIntelHex, nBoundary);
        EXPECT_EQ(decoder.DecodeLine(c.line), c.expected) << "boundary " << nBoundary;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RecordTable, OtherLineTest,
    ::testing::Values(OtherLineCase{"s0_header", FALSE, "S00E000053414D504C4520204D4F54FF", "file name : SAMPLE  .MOT"},
                      OtherLineCase{"s0_short_takes_checksum", FALSE, "S00600004844521B", "file name : HDR.."},
                      OtherLineCase{"s9", FALSE, "S9031000EC", "entry address 1000"},
                      OtherLineCase{"s8", FALSE, "S804001000EB", "entry address 001000"},
                      OtherLineCase{"s7", FALSE, "S70500001000EA", "entry address 00001000"},
                      OtherLineCase{"ihex_end", TRUE, ":00000001FF", "End of File Record"},
                      OtherLineCase{"ihex_extended_address", TRUE, ":020000021000EC",
                                    "Extended Address Record (base address 1000)"},
                      OtherLineCase{"ihex_start_address", TRUE, ":0400000312345678E5",
                                    "Start Address Record (start address 1234:5678)"},
                      OtherLineCase{"ihex_type_04", TRUE, ":020000040001F9", ""}),
    [](const ::testing::TestParamInfo<OtherLineCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OtherLineTest,
    ::testing::Values(OtherLineCase{"srec_empty_line", FALSE, "", ""},
                      OtherLineCase{"ihex_empty_line", TRUE, "", ""},
                      OtherLineCase{"s_alone", FALSE, "S", ""},
                      OtherLineCase{"s4", FALSE, "S4", ""},
                      OtherLineCase{"s5", FALSE, "S5030001FB", ""},
                      OtherLineCase{"s6", FALSE, "S6040000010000000000000000000000", ""},
                      OtherLineCase{"lower_case_s", FALSE, "s113100048656C6C6F2C20576F726C6420313233DE", ""},
                      OtherLineCase{"ihex_line_in_srec_mode", FALSE, kHelloIhex, ""},
                      OtherLineCase{"srec_line_in_ihex_mode", TRUE, kHelloS1, ""},
                      OtherLineCase{"s0_alone", FALSE, "S0", "file name : ."},
                      OtherLineCase{"s9_alone", FALSE, "S9", "entry address "},
                      OtherLineCase{"ihex_type_05", TRUE, ":0400000500001000E7", ""},
                      OtherLineCase{"ihex_8_chars", TRUE, ":0000000", ""},
                      OtherLineCase{"ihex_9_chars", TRUE, ":00000001", "End of File Record"},
                      OtherLineCase{"ihex_start_cut_short", TRUE, ":0400000312", "Start Address Record (start address 12:)"}),
    [](const ::testing::TestParamInfo<OtherLineCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Layouts and widths.

struct LayoutCase {
    const char* name;
    BOOL bIntelHex;
    int nBoundary;
    int nLineWidth;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The width is the length of a data line with a full address, so the example
// record must come out exactly that long.
TEST_P(LayoutTest, WidthMatchesFullDataLine)
{
    const LayoutCase& c = GetParam();
    const CRecordDecoder decoder = MakeDecoder(c.bIntelHex, c.nBoundary);
    EXPECT_EQ(decoder.m_nLineWidth, c.nLineWidth);
    EXPECT_EQ(decoder.DecodeLine(c.bIntelHex ? kHelloIhex : kHelloS1).size(), static_cast<size_t>(c.nLineWidth));
}

INSTANTIATE_TEST_SUITE_P(All, LayoutTest,
                         ::testing::Values(LayoutCase{"srec_byte", FALSE, 0, 78}, LayoutCase{"srec_word", FALSE, 1, 70},
                                           LayoutCase{"srec_long", FALSE, 2, 66}, LayoutCase{"srec_none", FALSE, 3, 62},
                                           LayoutCase{"srec_boundary_7_is_none", FALSE, 7, 62},
                                           LayoutCase{"srec_boundary_minus_1_is_none", FALSE, -1, 62},
                                           LayoutCase{"ihex_byte", TRUE, 0, 74}, LayoutCase{"ihex_word", TRUE, 1, 66},
                                           LayoutCase{"ihex_long", TRUE, 2, 62}, LayoutCase{"ihex_none", TRUE, 3, 58},
                                           LayoutCase{"ihex_flag_2", 2, 0, 74},
                                           LayoutCase{"ihex_flag_minus_1", -1, 1, 66}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(RecordDecoder, NewDecoderIsSrecordByteLayout)
{
    const CRecordDecoder decoder;
    EXPECT_EQ(decoder.m_bIntelHex, FALSE);
    EXPECT_EQ(decoder.m_nBoundary, 0);
    EXPECT_EQ(decoder.m_nLineWidth, 78);
    EXPECT_EQ(decoder.m_strHexDigits, "0123456789ABCDEF");
    EXPECT_EQ(decoder.DecodeLine(kHelloS1),
              "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123");
}

// The syntax follows m_bIntelHex at once, but a data line keeps the format
// that m_pszFormat holds until SelectLayout runs.
TEST(RecordDecoder, DataLinesFollowFormatPointerNotLastSelection)
{
    CRecordDecoder decoder;
    decoder.m_bIntelHex = TRUE;
    EXPECT_EQ(decoder.DecodeLine(kHelloS1), "");
    EXPECT_EQ(decoder.DecodeLine(":00000001FF"), "End of File Record");

    decoder.m_bIntelHex = FALSE;
    const CRecordDecoder none = MakeDecoder(FALSE, 3);
    decoder.m_pszFormat = none.m_pszFormat;
    EXPECT_EQ(decoder.DecodeLine(kHelloS1), "00001000 : 48656C6C6F2C20576F726C6420313233 : Hello, World 123");
    EXPECT_EQ(decoder.m_nLineWidth, 78);
}

// ---------------------------------------------------------------------------
// Character column.

struct HexToTextCase {
    const char* name;
    std::string hex;
    std::string expected;
};

void PrintTo(const HexToTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexToTextTest : public ::testing::TestWithParam<HexToTextCase> {};

TEST_P(HexToTextTest, GivesColumnText)
{
    const CRecordDecoder decoder;
    EXPECT_EQ(decoder.HexToText(GetParam().hex), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexToTextTest,
    ::testing::Values(
        HexToTextCase{"empty", "", ""},
        HexToTextCase{"control_bytes", "000102030405060708090A0B0C0D0E0F1F", std::string(17, '.')},
        HexToTextCase{"printable_ascii_edges", "20217E", " !~"},
        HexToTextCase{"del_80_a0_are_dots", "7F80A0", "..."},
        HexToTextCase{"half_width_katakana", "A1B1DF", "\xA1\xB1\xDF"},
        HexToTextCase{"lower_case_digits", "48656c6C6f", "Hello"},
        HexToTextCase{"f0_and_up_are_dots", "F040FC40FF", ".@.@."},
        // Lead bytes 81-9F and E0-EF pair with a trail of 40-7E or 80-FC.
        HexToTextCase{"lead_81_trail_40", "8140", "\x81\x40"},
        HexToTextCase{"lead_9f_trail_fc", "9FFC", "\x9F\xFC"},
        HexToTextCase{"lead_ef_trail_7e", "EF7E", "\xEF\x7E"},
        HexToTextCase{"lead_e0_trail_fc", "E0FC", "\xE0\xFC"},
        HexToTextCase{"lead_e0_then_fd", "E0FD", ".."},
        HexToTextCase{"lead_81_then_20", "8120", ". "},
        HexToTextCase{"lead_81_then_3f", "813F", ".?"},
        HexToTextCase{"lead_81_then_7f", "817F", ".."},
        HexToTextCase{"trail_80_accepted", "8880", "\x88\x80"},
        // A consumed trail is not looked at again as a lead of its own.
        HexToTextCase{"lead_as_trail_then_pair", "818181404A", "\x81\x81\x81\x40J"},
        HexToTextCase{"lead_at_end", "414281", "AB."},
        HexToTextCase{"lead_then_half_pair", "814", ".P"},
        // The end of an odd-length text counts 16.
        HexToTextCase{"odd_4_is_p", "4", "P"},
        HexToTextCase{"odd_1_is_space", "1", " "},
        HexToTextCase{"odd_f_is_256", "F", "."},
        HexToTextCase{"odd_8_is_lone_lead", "8", "."},
        // A non-digit counts -1; in the first place that is -16.
        HexToTextCase{"digit_then_non_digit", "4G", "?"},
        HexToTextCase{"digit_1_then_space", "1 ", "."},
        HexToTextCase{"two_non_digits", "GG", " "},
        HexToTextCase{"non_digit_then_digit", "GF", " "},
        HexToTextCase{"filling_spaces", "41    ", "A  "},
        // Raw bytes of 80 and up in the text: the pairs around them still
        // follow the same rules.
        HexToTextCase{"raw_bytes_then_lead_pairs", "\xB1\xB1" "8140E0FD4", " \x81\x40..P"},
        // The byte after a raw Shift-JIS lead byte is not upper-cased, so the
        // a in the second pair is no digit here.
        HexToTextCase{"trail_byte_not_upper_cased", "4\x82" "a1", "? "},
        HexToTextCase{"single_byte_after_pair_upper_cased", "\x82\x40" "a1", " \xA1"}),
    [](const ::testing::TestParamInfo<HexToTextCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The prepared layouts must produce exactly what printf makes of m_pszFormat.

// Formats a data line the plain way: the fields taken as the record syntax
// places them, then one snprintf of the 34 values.
std::string PrintfDataLine(const CRecordDecoder& decoder, const std::string& line)
{
    const long L = static_cast<long>(line.size());
    const CString address = decoder.m_bIntelHex ? StrMid(line, 3, 4) : StrMid(line, 4, 8);
    const CString data = decoder.m_bIntelHex ? StrMid(line, 9, L - 11) : StrMid(line, 12, L - 14);
    const std::string h = (data + Sp(32)).substr(0, 32);
    const CString column = decoder.HexToText(h);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, decoder.m_pszFormat, address.c_str(), h[0], h[1], h[2], h[3],
                                h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15], h[16],
                                h[17], h[18], h[19], h[20], h[21], h[22], h[23], h[24], h[25], h[26], h[27], h[28],
                                h[29], h[30], h[31], column.c_str());
    return std::string(buffer, static_cast<size_t>(n));
}

// S3 data records (or Intel HEX data records) of every length from cut-off
// addresses to overlong data, with digits, non-digits, Shift-JIS bytes and NUL.
std::vector<std::string> VariedDataLines(bool bIntelHex)
{
    std::vector<std::string> lines;
    if (bIntelHex) {
        lines = {kHelloIhex, ":10010000", ":100100000102", ":1001000048656c6c6F"};
        lines.push_back(std::string(":10\0" "10000414243", 15));
    } else {
        lines = {"S3150000100048656C6C6F2C20576F726C6420313233CA", "S3", "S305000010", "S30900001000414243"};
        lines.push_back(std::string("S3090\0" "001000414243", 18));
    }
    static const char kAlphabet[] = "0123456789ABCDEFabcdef0123456789 Gz\x81\x82\x9F\xA0\xE0\xFC\xFD";
    const size_t nAlphabet = sizeof kAlphabet - 1;
    std::mt19937 random(bIntelHex ? 1234u : 4321u);
    for (int k = 0; k < 300; ++k) {
        auto randomChars = [&](size_t n) {
            std::string chars;
            for (size_t i = 0; i < n; ++i)
                chars.push_back(random() % 97 == 0 ? '\0' : kAlphabet[random() % nAlphabet]);
            return chars;
        };
        // Intel HEX: count, address and the first type digit, then type 0.
        const std::string head = bIntelHex ? ":" + randomChars(7) + "0" : "S3";
        lines.push_back(head + randomChars(random() % 50));
    }
    return lines;
}

TEST(RecordDecoderFormat, PreparedLayoutsMatchPrintf)
{
    // One decoder and one output string for everything, so re-selecting a
    // layout and reusing the output buffer are exercised too.
    CRecordDecoder decoder;
    CString out = "left over from an earlier line";
    for (BOOL bIntelHex : {FALSE, TRUE}) {
        const std::vector<std::string> lines = VariedDataLines(bIntelHex);
        for (int nBoundary : {0, 1, 2, 3, 0}) {
            decoder.m_bIntelHex = bIntelHex;
            decoder.m_nBoundary = nBoundary;
            decoder.SelectLayout();
            for (const std::string& line : lines) {
                decoder.DecodeLine(line, out);
                ASSERT_EQ(out, PrintfDataLine(decoder, line))
                    << "intel " << bIntelHex << " boundary " << nBoundary << " line " << line;
            }
        }
    }
}

// The export and the search decode line after line into one string.
TEST(RecordDecoder, ReusedOutputHoldsOnlyTheLatestLine)
{
    for (BOOL bIntelHex : {FALSE, TRUE}) {
        const CRecordDecoder decoder = MakeDecoder(bIntelHex, 0);
        const std::vector<std::string> lines = {
            kHelloS1, "S107101041424344CE", "S9031000EC", "S5030001FB", "S00600004844521B", "S1", kHelloS1, "",
            kHelloIhex, ":10010000", ":020000021000EC", ":020000040001F9", ":00000001FF", kHelloIhex,
        };
        CString out = "left over from an earlier line";
        for (const std::string& line : lines) {
            decoder.DecodeLine(line, out);
            EXPECT_EQ(out, decoder.DecodeLine(CString(line))) << "intel " << bIntelHex << " line " << line;
        }
    }
}

// A format that SelectLayout did not prepare is still honoured.
TEST(RecordDecoderFormat, UnpreparedFormatCopyGivesSameLines)
{
    for (BOOL bIntelHex : {FALSE, TRUE}) {
        for (int nBoundary = 0; nBoundary <= 3; ++nBoundary) {
            const CRecordDecoder prepared = MakeDecoder(bIntelHex, nBoundary);
            CRecordDecoder copied = prepared;
            const std::string format = prepared.m_pszFormat;
            copied.m_pszFormat = format.c_str();
            for (const std::string& line : VariedDataLines(bIntelHex))
                ASSERT_EQ(copied.DecodeLine(line), prepared.DecodeLine(line))
                    << "intel " << bIntelHex << " boundary " << nBoundary << " line " << line;
        }
    }
}

} // namespace
