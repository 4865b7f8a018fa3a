// The CRC-32 of the map's ranges and of the whole image, held against zlib's
// crc32 over the bytes an independent reading of the file finds.
#include "records/crc32.h"
#include "records/record_check.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t ZlibCrc(std::uint32_t crc, const std::vector<std::uint8_t>& bytes)
{
    // zlib answers 0 for a null buffer, which an empty vector may give.
    if (bytes.empty())
        return crc;
    return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, UpdateAndCombineAgreeWithZlib)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> a(random() % 300);
        std::vector<std::uint8_t> b(round % 10 == 0 ? 0 : random() % 5000);
        for (auto& x : a)
            x = static_cast<std::uint8_t>(random());
        for (auto& x : b)
            x = static_cast<std::uint8_t>(random());
        const std::uint32_t crcA = Crc32Update(0, a.data(), a.size());
        const std::uint32_t crcB = Crc32Update(0, b.data(), b.size());
        ASSERT_EQ(crcA, ZlibCrc(0, a));
        ASSERT_EQ(crcB, ZlibCrc(0, b));
        // Continued, and joined from the pieces' CRCs.
        ASSERT_EQ(Crc32Update(crcA, b.data(), b.size()), ZlibCrc(ZlibCrc(0, a), b));
        ASSERT_EQ(Crc32Combine(crcA, crcB, b.size()), ZlibCrc(ZlibCrc(0, a), b)) << a.size() << " " << b.size();
        // The same bytes as hex digits, either case.
        std::string digits;
        for (std::uint8_t x : b)
            digits += Hex({x});
        if (round % 2)
            for (char& c : digits)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(Crc32UpdateHex(crcA, digits.data(), b.size()), ZlibCrc(ZlibCrc(0, a), b));
    }
    // Lengths past 4 GiB join right too: zlib's crc32_combine64 is the reference.
    EXPECT_EQ(Crc32Combine(0x12345678, 0x9ABCDEF0, 0x123456789ULL),
              static_cast<std::uint32_t>(crc32_combine64(0x12345678, 0x9ABCDEF0, 0x123456789LL)));
}

// Every range's CRC and the whole image's are zlib's over the bytes the
// reference reading finds, whatever the order the records come in: records
// written out of order are joined from their CRCs.
TEST(MapCrc, AgreesWithZlibInEveryFormatAndOrder)
{
    CTempDir dir;
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        ImageLayout layout;
        layout.format = static_cast<ImageFormat>(round % 3);
        layout.order = static_cast<RecordOrder>((round / 3) % 3);
        layout.recordLength = 1 + random() % 40;
        const std::uint32_t space = layout.format == ImageFormat::intelSegment ? 0x100000 : round % 2 ? 0x40000 : 0xFFFFFFFF;
        const ImageBytes image = RandomBlocks(random, space, 1 + random() % 12, 3000);
        std::string text = WriteImage(image, layout, random);
        // The first data record again, which writes bytes already written,
        // and again with a wrong checksum: both faulty, both write nothing.
        const std::size_t second = text.find('\n') + 1;
        const std::size_t third = text.find('\n', second) + 1;
        const std::string again = text.substr(second, third - second);
        std::string broken = again;
        char& digit = broken[broken.size() - 2];
        digit = digit == '0' ? '1' : '0';
        text.insert(third, again + broken);
        const std::string path = dir.Write("f" + std::to_string(round) + (layout.format == ImageFormat::sRecord ? ".mot" : ".hex"), text);
        const ReferenceImage ref = ReadReference(text);
        ASSERT_EQ(ref.bytes, image);

        const CRecordCheckResult result = CheckRecordFile(path, layout.format != ImageFormat::sRecord, 0);
        ASSERT_EQ(result.nFaults, 2);
        ASSERT_EQ(ref.faulty, 2);
        std::vector<std::uint8_t> all;
        std::size_t ranges = 0;
        for (const CAddressRange r : result.ranges) {
            std::vector<std::uint8_t> bytes;
            for (LoadAddress x = r.nFirst; x <= r.nLast; ++x) {
                ASSERT_EQ(ref.bytes.count(static_cast<std::uint32_t>(x)), 1u);
                bytes.push_back(ref.bytes.at(static_cast<std::uint32_t>(x)));
            }
            EXPECT_EQ(r.nCrc, ZlibCrc(0, bytes)) << round << " range " << ranges;
            all.insert(all.end(), bytes.begin(), bytes.end());
            ++ranges;
        }
        EXPECT_EQ(all.size(), image.size());
        EXPECT_EQ(result.ranges.GetImageCrc(), ZlibCrc(0, all)) << round;
    }
}

// Faulty records write nothing, so the CRCs stay those of what the map
// shows: a record over written bytes, one with a wrong checksum and one
// after the end.
TEST(MapCrc, FaultyRecordsLeaveTheCrcOfWhatTheMapShows)
{
    CTempDir dir;
    const std::vector<unsigned> low = Bytes(16);
    const std::vector<unsigned> high = Bytes(16, 0x40);
    std::string bad = S1(0x0010, Bytes(16, 0x80));
    bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
    const std::string text = S1(0x0000, low) + "\n" + S1(0x0008, {1, 2, 3}) + "\n" + bad + "\n" + S1(0x0020, high) + "\n"
                             + "S9030000FC\n" + S1(0x0010, Bytes(16, 0x90)) + "\n";
    const CRecordCheckResult result = CheckRecordFile(dir.Write("f.mot", text), false, 0);
    EXPECT_EQ(result.nFaults, 3);
    ASSERT_EQ(result.ranges.GetCount(), 2u);
    std::vector<std::uint8_t> a(low.begin(), low.end());
    std::vector<std::uint8_t> b(high.begin(), high.end());
    EXPECT_EQ(result.ranges.GetRange(0).nCrc, ZlibCrc(0, a));
    EXPECT_EQ(result.ranges.GetRange(1).nCrc, ZlibCrc(0, b));
    EXPECT_EQ(result.ranges.GetImageCrc(), ZlibCrc(ZlibCrc(0, a), b));
}

// A record that wraps round its 64 KiB segment writes two pieces, each with
// the CRC of its own bytes.
TEST(MapCrc, APieceOfAWrappingRecordCarriesItsOwnBytes)
{
    CTempDir dir;
    const std::string text = IHex(2, 0, {0x10, 0x00}) + "\n" + IHex(0, 0xFFF8, Bytes(16, 0xA0)) + "\n" + IHex(1, 0, {}) + "\n";
    const CRecordCheckResult result = CheckRecordFile(dir.Write("f.hex", text), true, 0);
    ASSERT_EQ(result.nFaults, 0);
    ASSERT_EQ(result.ranges.GetCount(), 2u);
    const std::vector<unsigned> bytes = Bytes(16, 0xA0);
    std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + 8);   // at 1FFF8
    std::vector<std::uint8_t> second(bytes.begin() + 8, bytes.end());    // at 10000
    EXPECT_EQ(result.ranges.GetRange(0).nFirst, 0x10000u);
    EXPECT_EQ(result.ranges.GetRange(0).nCrc, ZlibCrc(0, second));
    EXPECT_EQ(result.ranges.GetRange(1).nFirst, 0x1FFF8u);
    EXPECT_EQ(result.ranges.GetRange(1).nCrc, ZlibCrc(0, first));
    EXPECT_EQ(result.ranges.GetImageCrc(), ZlibCrc(ZlibCrc(0, second), first));
}

// Ranges written apart and then bridged join their CRCs: the address set on
// its own, writes given by their bytes' CRC, in a random order.
TEST(MapCrc, BridgedRangesJoinTheirCrcs)
{
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> bytes(4000);
        for (auto& x : bytes)
            x = static_cast<std::uint8_t>(random());
        // Cut into pieces of random lengths, added in a random order.
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + random() % 300);
            pieces.emplace_back(at, n);
            at += n;
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        CAddressSet set;
        for (const auto& [at, n] : pieces)
            set.Add(0x1000 + at, 0x1000 + at + n - 1, 0, Crc32Update(0, bytes.data() + at, n));
        ASSERT_EQ(set.GetCount(), 1u);
        EXPECT_EQ(set.GetRange(0).nCrc, ZlibCrc(0, bytes));
        EXPECT_EQ(set.GetImageCrc(), ZlibCrc(0, bytes));
    }
}

} // namespace
