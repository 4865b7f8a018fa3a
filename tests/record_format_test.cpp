// The head of a record as every reader takes it: start character, type,
// byte count, address, where the data starts and how long the record is.
#include "records/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct HeadCase {
    const char* line;
    RecordFormat format;
    bool read;                // whether the head reads at all
    unsigned type;
    unsigned count;
    bool address;             // whether the address was read
    std::uint32_t addressValue;
    std::size_t dataAt;
    std::size_t dataBytes;
    std::size_t length;
};

constexpr RecordFormat S = RecordFormat::sRecord;
constexpr RecordFormat H = RecordFormat::intelHex;

TEST(RecordFormat, ReadsTheHeadOfEitherSyntax)
{
    const std::vector<HeadCase> cases = {
        // S-records: the count counts address, data and checksum.
        {"S1130000285F245F2212226A000424290008237C2A", S, true, '1', 0x13, true, 0x0000, 8, 16, 42},
        {"S2140000400102030405060708090A0B0C0D0E0F1086", S, true, '2', 0x14, true, 0x000040, 10, 16, 44},
        {"S30900001000DEADBEEF00", S, true, '3', 0x09, true, 0x00001000, 12, 4, 22},
        {"S9030000FC", S, true, '9', 0x03, true, 0x0000, 8, 0, 10},
        {"S5030003F9", S, true, '5', 0x03, true, 0x0003, 8, 0, 10},
        // Lower case digits count.
        {"S107abcd0102ab", S, true, '1', 0x07, true, 0xABCD, 8, 4, 18},
        // A type the format does not know: no address, no data.
        {"S4050000AABB", S, true, '4', 0x05, false, 0, 4, 0, 14},
        // A count too small for the address and checksum leaves no data.
        {"S1020000", S, true, '1', 0x02, true, 0x0000, 8, 0, 8},
        // The address is read only when all its digits are there and hex.
        {"S3050012", S, true, '3', 0x05, false, 0, 12, 0, 14},
        {"S1050G1200", S, true, '1', 0x05, false, 0, 8, 2, 14},
        // No head: another start, too short, a count that is no hex.
        {":10000000", S, false, 0, 0, false, 0, 0, 0, 0},
        {"S1", S, false, 0, 0, false, 0, 0, 0, 0},
        {"S1G3", S, false, 0, 0, false, 0, 0, 0, 0},
        {"", S, false, 0, 0, false, 0, 0, 0, 0},
        // Intel HEX: the count counts the data only.
        {":10010000214601360121470136007EFE09D2190140", H, true, 0x00, 0x10, true, 0x0100, 9, 16, 43},
        {":00000001FF", H, true, 0x01, 0x00, true, 0x0000, 9, 0, 11},
        {":020000040800F2", H, true, 0x04, 0x02, true, 0x0000, 9, 2, 15},
        {":04000005000000CD2A", H, true, 0x05, 0x04, true, 0x0000, 9, 4, 19},
        {":0a0000ff", H, true, 0xFF, 0x0A, true, 0x0000, 9, 10, 31},
        // The head of Intel HEX ends with its type: shorter, or a digit that is
        // none, and there is no head.
        {":1001000", H, false, 0, 0, false, 0, 0, 0, 0},
        {":10010X00", H, false, 0, 0, false, 0, 0, 0, 0},
        {":1001000G", H, false, 0, 0, false, 0, 0, 0, 0},
        {"S00600004844521B", H, false, 0, 0, false, 0, 0, 0, 0},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.line);
        CRecordHead head;
        ASSERT_EQ(ReadRecordHead(c.format, c.line, &head), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(head.nType, c.type);
        EXPECT_EQ(head.nCount, c.count);
        EXPECT_EQ(head.bAddress, c.address);
        EXPECT_EQ(head.nAddress, c.addressValue);
        EXPECT_EQ(head.nDataAt, c.dataAt);
        EXPECT_EQ(head.nDataBytes, c.dataBytes);
        EXPECT_EQ(head.nLength, c.length);
    }
}

TEST(RecordFormat, ChecksumsMakeTheSoundSum)
{
    // S1 03 0000 FC: the bytes 03 00 00 and the checksum sum to 0xFF.
    EXPECT_EQ(RecordChecksum(S, 0x03), 0xFC);
    EXPECT_EQ((0x03 + RecordChecksum(S, 0x03)) & 0xFF, SoundSum(S));
    // :00000001FF: the bytes 00 00 00 01 and the checksum sum to 0x00.
    EXPECT_EQ(RecordChecksum(H, 0x01), 0xFF);
    EXPECT_EQ((0x01 + RecordChecksum(H, 0x01)) & 0xFF, SoundSum(H));
    EXPECT_EQ(RecordChecksum(H, 0x100), 0x00);
}

TEST(RecordFormat, ReadsDataBytesUntilANonDigit)
{
    std::uint8_t bytes[4] = {};
    EXPECT_TRUE(ReadRecordBytes("00ff7Ea5", 4, bytes));
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7E);
    EXPECT_EQ(bytes[3], 0xA5);
    EXPECT_FALSE(ReadRecordBytes("00f 7Ea5", 4, bytes));
    EXPECT_TRUE(ReadRecordBytes("zz", 0, bytes));
}

} // namespace
