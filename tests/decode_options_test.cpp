// The decoded line with the view options (linear addresses, every byte),
// held to the reference worked out the long way, and the extended address
// records that set the base.
#include "records/decode_options.h"
#include "support/record_lines.h"
#include "support/reference_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// S-record lines to decode: fixed odd records, data records of each listed length in S1, S2 and
// S3, then malformed lines.
std::vector<std::string> SRecordLines()
{
    // A header, records cut to their type alone, an S1 shorter than its count, an S9 end and an S5
    // count record.
    std::vector<std::string> lines = {"S00600004844521B", "S1", "S", "S1051000AB", "S9031000EC", "S5030003F9"};
    // Lengths straddle 16 and 32, where showing every byte starts to differ; 252 fills an S1's
    // count byte, since 252 data + 2 address + 1 checksum = 255.
    for (unsigned n : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 200u, 252u}) {
        // Both the address and the first byte move with n, so no two lengths give the same line.
        lines.push_back(S1(0x1000 + n, Bytes(n, 0x20 + n)));
        lines.push_back(SRec('2', {0x01, 0x23, 0x45}, Bytes(n, 0x80 + n)));
        lines.push_back(SRec('3', {0x08, 0x00, 0x0C, 0x60}, Bytes(n, n)));
    }
    // Lower case, an odd digit, a byte that is no digit, a double-byte
    // character across the 16th byte, more digits than a record can hold.
    lines.push_back("S1231000" + std::string("48656c6c6f2c20576f726c64203132334142434445464748") + "FF");
    lines.push_back("S10610004142434");
    lines.push_back("S1131000G8656C6C6F2C20576F726C6420313233DE");
    // Fifteen bytes, then a lead byte 0x82 as the 16th and its trail 0xA0 as the 17th, so the pair
    // is split where a 16-byte row ends.
    lines.push_back(S1(0x2000, {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
                                0x41, 0x41, 0x82, 0xA0, 0x42}));
    // Far more digits than the 0xFF count byte allows.
    lines.push_back("S1FF1000" + std::string(600, '4') + "00");
    return lines;
}

// Intel HEX lines in an order that matters: each base record sets the base for the data lines
// after it.
std::vector<std::string> IntelHexLines()
{
    std::vector<std::string> lines = {":00000001FF", ":0000", ":10010000", IHex(4, 0, {0x08, 0x00})};
    // Up to 255 bytes, the most a count byte can give.
    for (unsigned n : {0u, 1u, 15u, 16u, 17u, 32u, 33u, 100u, 255u})
        lines.push_back(IHex(0, 0x0C60 + n, Bytes(n, 0x30 + n)));
    lines.push_back(IHex(2, 0, {0x12, 0x34}));   // segment: base 0x12340
    // Thirty-two bytes from offset FFF0 run past FFFF, the end of the 64 KiB window, under the
    // segment base.
    lines.push_back(IHex(0, 0xFFF0, Bytes(32, 0x41)));
    lines.push_back(":020000041234B5");          // checksum wrong: no base
    // The base from the segment record above stays in force, since the broken record sets none.
    lines.push_back(IHex(0, 0x0010, Bytes(4)));
    lines.push_back(IHex(4, 0, {0xFF, 0xFF}));
    // Sixteen bytes from offset FFFF under the highest upper word.
    lines.push_back(IHex(0, 0xFFFF, Bytes(16)));
    lines.push_back(":0400000400010002F5");      // count 4: no base
    // Start address records of types 3 and 5, which set no base.
    lines.push_back(IHex(3, 0, {0x12, 0x34, 0x56, 0x78}));
    lines.push_back(IHex(5, 0, {0x12, 0x34, 0x56, 0x78}));
    lines.push_back(":10ZZ000048656C6C6F2C20576F726C6420313233F1");  // an address that is no number
    lines.push_back(":10010000" + std::string("48656c6c6f2c20576f726c642031323341") + "F1");
    lines.push_back(":FF010000" + std::string(700, '5') + "00");
    // The same data under the last base that took effect.
    lines.push_back(IHex(4, 0, {0x00, 0x01}) + " ");  // a blank after it: no base
    lines.push_back(IHex(0, 0x0000, Bytes(16)));
    return lines;
}

struct OptionsCase {
    bool bIntelHex;
    bool bLinear;
    bool bAllBytes;
};

// Runs every line in all four boundaries for each of the eight option combinations.
class DecodeOptionsLines : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DecodeOptionsLines, EveryLineAsTheReferenceInEveryBoundary)
{
    const OptionsCase& c = GetParam();
    const std::vector<std::string> lines = c.bIntelHex ? IntelHexLines() : SRecordLines();
    DecodeOptions options;
    options.bLinearAddress = c.bLinear;
    options.bAllBytes = c.bAllBytes;
    for (int boundary = 0; boundary <= 3; ++boundary) {
        CRecordDecoder decoder;
        decoder.m_bIntelHex = c.bIntelHex;
        decoder.m_nBoundary = boundary;
        // Called after both fields are set, so the layout follows this syntax and boundary.
        decoder.SelectLayout();
        // The reference decodes the whole list at once, carrying the base itself.
        const std::vector<std::string> expected =
            reference::DecodeWithOptions(decoder, lines, c.bLinear, c.bAllBytes);
        // The base each line is decoded under, as the earlier lines left it.
        std::uint32_t base = 0;
        int widest = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Preset, so a decode that leaves out untouched fails the comparison.
            CString out = "left over";
            DecodeLineWithOptions(decoder, options, lines[i], static_cast<FileOffset>(lines[i].size()), base, out);
            EXPECT_EQ(out, expected[i]) << "boundary " << boundary << ", line " << lines[i];
            // Taken only after decoding: a base record is itself shown under the base before it.
            base = BaseAfterLine(lines[i], base);
            widest = std::max(widest, static_cast<int>(out.size()));
        }
        // The pane is as wide as the widest line the longest line can give.
        FileOffset longest = 0;
        for (const std::string& line : lines)
            longest = std::max<FileOffset>(longest, static_cast<FileOffset>(line.size()));
        // The width grows to the widest line only when an option is on and can change the line; a
        // linear address alone in an S-record file keeps the decoder's own width.
        EXPECT_EQ(OptionsLineWidth(decoder, options, MaxDataBytesOfLine(c.bIntelHex, longest)),
                  options.Any() && (c.bIntelHex || c.bAllBytes) ? widest : decoder.m_nLineWidth)
            << "boundary " << boundary;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, DecodeOptionsLines,
                         ::testing::Values(OptionsCase{false, false, false}, OptionsCase{false, true, false},
                                           OptionsCase{false, false, true}, OptionsCase{false, true, true},
                                           OptionsCase{true, false, false}, OptionsCase{true, true, false},
                                           OptionsCase{true, false, true}, OptionsCase{true, true, true}));

// The nonzero base must not show through: an S-record file gets both options, Intel HEX only every
// byte.
TEST(DecodeOptions, RecordsOfSixteenBytesOrFewerLookAsWithout)
{
    // Every byte shown changes nothing for the records most files hold, nor
    // a linear address anything in an S-record file.
    for (bool bIntelHex : {false, true}) {
        CRecordDecoder decoder;
        decoder.m_bIntelHex = bIntelHex;
        decoder.SelectLayout();
        DecodeOptions options;
        options.bAllBytes = true;
        options.bLinearAddress = !bIntelHex;
        for (unsigned n = 0; n <= 16; ++n) {
            const std::string line = bIntelHex ? IHex(0, 0x100, Bytes(n, 0x41)) : S1(0x100, Bytes(n, 0x41));
            CString out;
            DecodeLineWithOptions(decoder, options, line, static_cast<FileOffset>(line.size()), 0x12340000, out);
            EXPECT_EQ(out, decoder.DecodeLine(CString(line))) << line;
        }
    }
}

TEST(DecodeOptions, LinearAddressAndEveryByteOfA32ByteRecord)
{
    CRecordDecoder decoder;
    decoder.m_bIntelHex = TRUE;
    decoder.SelectLayout();
    DecodeOptions options{true, true};
    const std::string line = IHex(0, 0x0C60, Bytes(32, 0x41));
    CString out;
    DecodeLineWithOptions(decoder, options, line, static_cast<FileOffset>(line.size()), 0x08000000, out);
    // Base 0x08000000 plus offset 0x0C60 gives 08000C60; the bytes 0x41 to 0x60 follow in groups
    // of eight and as text from A to a backquote.
    EXPECT_EQ(out, "08000C60 : 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  51 52 53 54 55 56 57 58  59 5A 5B "
                   "5C 5D 5E 5F 60 : ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
}

TEST(DecodeOptions, ExtendedAddressRecords)
{
    const struct {
        std::string line;
        bool bRecord;
        std::uint32_t base;
    } cases[] = {
        {":020000040800F2", true, 0x08000000},
        {":020000040800f2", true, 0x08000000},
        {":020000021234B6", true, 0x12340},
        {":02000004FFFFFC", true, 0xFFFF0000},
        {":020000040800F3", false, 0},    // checksum
        {":020000040800F2 ", false, 0},   // a blank after it
        {":020000040800F", false, 0},     // cut
        {":0200000508000000", false, 0},  // another type
        {":020000000800F6", false, 0},    // data
        {"S20000040800F2", false, 0},
    };
    for (const auto& c : cases) {
        // Preset, so a true answer must overwrite it; on false the value is not checked.
        std::uint32_t base = 7;
        EXPECT_EQ(ExtendedAddressBase(c.line, &base), c.bRecord) << c.line;
        if (c.bRecord) {
            EXPECT_EQ(base, c.base) << c.line;
        }
        // A base record gives its base, as type 02 gives 0x1234 × 16 = 0x12340; any other line
        // keeps the previous base of 5.
        EXPECT_EQ(BaseAfterLine(c.line, 5), c.bRecord ? c.base : 5u) << c.line;
    }
}

} // namespace
