// The checksums a target computes: the catalogue's check values, every
// algorithm against an independent computation (zlib for CRC-32 and
// Adler-32, a bit-by-bit CRC for the others), runs of equal bytes taken
// without a loop, the typed range and fill value, and the checksum of a
// file's image over a range cut anywhere, gaps filled, held against a
// reference reading of the file.
#include "records/address_range.h"
#include "records/checksum.h"
#include "records/image_checksum.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes8 = std::vector<std::uint8_t>;

std::uint32_t ChecksumOf(ChecksumKind kind, const Bytes8& bytes)
{
    CChecksum sum(kind);
    sum.Update(bytes.data(), bytes.size());
    return sum.GetValue();
}

Bytes8 Text(const std::string& s)
{
    return Bytes8(s.begin(), s.end());
}

struct CheckValue {
    const char* name;
    std::uint32_t value;
};

TEST(Checksum, EachAlgorithmGivesTheCatalogueCheckValue)
{
    const CheckValue table[] = {
        {"CRC-32", 0xCBF43926},       {"CRC-32C", 0xE3069283},       {"CRC-32/MPEG-2", 0x0376E6E7},
        {"CRC-16/IBM-3740", 0x29B1},  {"CRC-16/XMODEM", 0x31C3},     {"CRC-16/ARC", 0xBB3D},
        {"CRC-16/MODBUS", 0x4B37},    {"CRC-8/SMBUS", 0xF4},         {"ADLER-32", 0x091E01DE},
        {"SUM8", 0xDD},               {"SUM16", 0x01DD},
    };
    for (const CheckValue& c : table) {
        ChecksumKind kind;
        ASSERT_TRUE(FindChecksumKind(c.name, &kind)) << c.name;
        EXPECT_STREQ(ChecksumName(kind), c.name);
        EXPECT_EQ(ChecksumOf(kind, Text("123456789")), c.value) << c.name;
    }
    // The device's unit over two words read little-endian.
    EXPECT_EQ(ChecksumOf(ChecksumKind::stm32, Text("12345678")), 0xFEFC54F9u);
    // Every kind is listed and found by its name in either case.
    EXPECT_EQ(AllChecksumKinds().size(), std::size(table) + 1);
    ChecksumKind kind;
    EXPECT_TRUE(FindChecksumKind("crc-16/modbus", &kind));
    EXPECT_EQ(kind, ChecksumKind::crc16Modbus);
    EXPECT_FALSE(FindChecksumKind("CRC-16/CCITT", &kind));
    EXPECT_FALSE(FindChecksumKind("", &kind));
}

// A CRC as the catalogue defines it, a bit at a time.
struct CrcModel {
    int width;
    std::uint32_t poly;
    std::uint32_t init;
    bool reflected;
    std::uint32_t xorOut;
};

std::uint32_t ReflectBits(std::uint32_t v, int width)
{
    std::uint32_t r = 0;
    for (int i = 0; i < width; ++i)
        r |= ((v >> i) & 1u) << (width - 1 - i);
    return r;
}

std::uint32_t BitwiseCrc(const CrcModel& m, const Bytes8& bytes)
{
    const std::uint64_t top = 1ull << (m.width - 1);
    const std::uint64_t mask = (top << 1) - 1;
    std::uint64_t reg = m.init;
    for (std::uint8_t b : bytes) {
        const std::uint32_t x = m.reflected ? ReflectBits(b, 8) : b;
        for (int i = 7; i >= 0; --i) {
            const bool bit = (((x >> i) & 1u) != 0) != ((reg & top) != 0);
            reg = (reg << 1) & mask;
            if (bit)
                reg ^= m.poly;
        }
    }
    if (m.reflected)
        reg = ReflectBits(static_cast<std::uint32_t>(reg), m.width);
    return static_cast<std::uint32_t>(reg ^ m.xorOut);
}

// What each kind must give over bytes, computed without the code under test.
std::uint32_t Reference(ChecksumKind kind, const Bytes8& bytes)
{
    switch (kind) {
    case ChecksumKind::crc32:
        return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    case ChecksumKind::adler32:
        return static_cast<std::uint32_t>(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
    case ChecksumKind::crc32c: return BitwiseCrc({32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF}, bytes);
    case ChecksumKind::crc32Mpeg2: return BitwiseCrc({32, 0x04C11DB7, 0xFFFFFFFF, false, 0}, bytes);
    case ChecksumKind::crc16Ibm3740: return BitwiseCrc({16, 0x1021, 0xFFFF, false, 0}, bytes);
    case ChecksumKind::crc16Xmodem: return BitwiseCrc({16, 0x1021, 0, false, 0}, bytes);
    case ChecksumKind::crc16Arc: return BitwiseCrc({16, 0x8005, 0, true, 0}, bytes);
    case ChecksumKind::crc16Modbus: return BitwiseCrc({16, 0x8005, 0xFFFF, true, 0}, bytes);
    case ChecksumKind::crc8Smbus: return BitwiseCrc({8, 0x07, 0, false, 0}, bytes);
    case ChecksumKind::sum8:
    case ChecksumKind::sum16: {
        std::uint32_t sum = 0;
        for (std::uint8_t b : bytes)
            sum += b;
        return sum & (kind == ChecksumKind::sum8 ? 0xFF : 0xFFFF);
    }
    case ChecksumKind::stm32: {
        // Each little-endian word's bytes fed most significant first.
        Bytes8 swapped;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
            swapped.insert(swapped.end(), {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]});
        return BitwiseCrc({32, 0x04C11DB7, 0xFFFFFFFF, false, 0}, swapped);
    }
    }
    return 0;
}

// Random bytes with runs of equal ones, fed in random pieces, the runs
// through UpdateRun: every kind agrees with its reference.
TEST(Checksum, PiecesAndRunsAgreeWithTheReference)
{
    std::mt19937 random(35);
    for (int round = 0; round < 120; ++round) {
        Bytes8 bytes;
        std::vector<std::pair<std::size_t, std::size_t>> runs;  // [start, length) of runs
        const int pieces = 1 + static_cast<int>(random() % 6);
        for (int p = 0; p < pieces; ++p) {
            const std::size_t length = random() % 700;
            if (length > 0 && random() % 2) {
                runs.emplace_back(bytes.size(), length);
                bytes.insert(bytes.end(), length, static_cast<std::uint8_t>(random()));
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        for (ChecksumKind kind : AllChecksumKinds()) {
            CChecksum sum(kind);
            std::size_t at = 0;
            for (const auto& run : runs) {
                sum.Update(bytes.data() + at, run.first - at);
                sum.UpdateRun(bytes[run.first], run.second);
                at = run.first + run.second;
            }
            sum.Update(bytes.data() + at, bytes.size() - at);
            ASSERT_EQ(sum.GetLength(), bytes.size()) << ChecksumName(kind);
            ASSERT_EQ(sum.GetValue(), Reference(kind, bytes)) << ChecksumName(kind) << " round " << round;
        }
    }
}

// A gap of 4 GiB costs a handful of steps; zlib's own joining of CRCs and
// Adler-32s doubles a MiB up to it as the reference.
TEST(Checksum, ARunOfFourGibibytesAgreesWithZlibsCombine)
{
    const Bytes8 mib(1 << 20, 0xFF);
    uLong crc = crc32(0, mib.data(), static_cast<uInt>(mib.size()));
    uLong adler = adler32(1, mib.data(), static_cast<uInt>(mib.size()));
    for (z_off64_t length = 1 << 20; length < (z_off64_t(1) << 32); length *= 2) {
        crc = crc32_combine64(crc, crc, length);
        adler = adler32_combine64(adler, adler, length);
    }
    CChecksum crcRun(ChecksumKind::crc32);
    crcRun.UpdateRun(0xFF, 1ull << 32);
    EXPECT_EQ(crcRun.GetValue(), static_cast<std::uint32_t>(crc));
    CChecksum adlerRun(ChecksumKind::adler32);
    adlerRun.UpdateRun(0xFF, 1ull << 32);
    EXPECT_EQ(adlerRun.GetValue(), static_cast<std::uint32_t>(adler));
    CChecksum sumRun(ChecksumKind::sum16);
    sumRun.UpdateRun(0xFF, (1ull << 32) + 3);
    EXPECT_EQ(sumRun.GetValue(), (0xFFu * 3) & 0xFFFF);
}

struct RangeCase {
    const char* text;
    AddressTextError error;
    bool all;
    LoadAddress first;
    LoadAddress last;
};

TEST(AddressRangeText, RangesAndFillValues)
{
    const RangeCase cases[] = {
        {"08000000-080007FF", AddressTextError::none, false, 0x08000000, 0x080007FF},
        {"0x100 - 0X1ff", AddressTextError::none, false, 0x100, 0x1FF},
        {"0-FFFFFFFF", AddressTextError::none, false, 0, 0xFFFFFFFF},
        {"5-5", AddressTextError::none, false, 5, 5},
        {"ALL", AddressTextError::none, true, 0, 0},
        {"200-1FF", AddressTextError::reversed, false, 0, 0},
        {"0-100000000", AddressTextError::tooHigh, false, 0, 0},
        {"0-FFFFFFFFFFFFFFFFFFFF", AddressTextError::tooHigh, false, 0, 0},
        {"0-12G4", AddressTextError::notHex, false, 0, 0},
        {"100", AddressTextError::notHex, false, 0, 0},
        {"-100", AddressTextError::notHex, false, 0, 0},
        {"", AddressTextError::notHex, false, 0, 0},
    };
    for (const RangeCase& c : cases) {
        CAddressRangeText range;
        EXPECT_EQ(ParseAddressRange(c.text, &range), c.error) << c.text;
        if (c.error != AddressTextError::none)
            continue;
        EXPECT_EQ(range.bAll, c.all) << c.text;
        if (!c.all) {
            EXPECT_EQ(range.nFirst, c.first) << c.text;
            EXPECT_EQ(range.nLast, c.last) << c.text;
        }
    }
    std::uint8_t fill = 0;
    EXPECT_EQ(ParseFillValue("FF", &fill), AddressTextError::none);
    EXPECT_EQ(fill, 0xFF);
    EXPECT_EQ(ParseFillValue("0x0", &fill), AddressTextError::none);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(ParseFillValue("100", &fill), AddressTextError::notAByte);
    EXPECT_EQ(ParseFillValue("ZZ", &fill), AddressTextError::notHex);
    EXPECT_EQ(ParseFillValue("", &fill), AddressTextError::notHex);
}

// The reference: the bytes of [first, last] as the reference reading of the
// file finds them, the fill value where it finds none.
Bytes8 ReferenceRange(const ReferenceImage& ref, LoadAddress first, LoadAddress last, std::uint8_t fill,
                      LoadAddress* pFilled)
{
    Bytes8 bytes;
    *pFilled = 0;
    for (LoadAddress a = first; a <= last; ++a) {
        const auto it = ref.bytes.find(static_cast<std::uint32_t>(a));
        bytes.push_back(it == ref.bytes.end() ? fill : it->second);
        *pFilled += it == ref.bytes.end();
    }
    return bytes;
}

// Random images with gaps in both formats and every order, a faulty record
// inside, ranges cut at random: every kind over the filled range agrees
// with the reference, and without a fill value the first gap is named.
TEST(ImageChecksum, RandomImagesAndRangesAgreeWithTheReference)
{
    CTempDir dir;
    std::mt19937 random(3535);
    for (int round = 0; round < 36; ++round) {
        ImageLayout layout;
        layout.format = static_cast<ImageFormat>(round % 3);
        layout.order = static_cast<RecordOrder>((round / 3) % 3);
        layout.recordLength = 1 + random() % 33;
        const std::uint32_t base = layout.format == ImageFormat::intelSegment ? 0 : 0x08000000;
        ImageBytes image;
        for (const auto& [a, b] : RandomBlocks(random, 0x6000, 1 + random() % 6, 1500))
            image[base + a] = b;
        std::string text = WriteImage(image, layout, random);
        // A data record with its checksum broken, in the middle of the file.
        std::size_t at = text.size() / 2;
        at = text.find('\n', at) + 1;
        const std::size_t end = text.find('\n', at);
        if (end != std::string::npos && (text[at] == 'S' ? text[at + 1] != '9' : text.compare(at + 7, 2, "00") == 0)) {
            char& digit = text[end - 1];
            digit = digit == '0' ? '1' : '0';
        }
        const bool intel = layout.format != ImageFormat::sRecord;
        const std::string path = dir.Write("f" + std::to_string(round) + (intel ? ".hex" : ".mot"), text);
        const ReferenceImage ref = ReadReference(text);
        const CRecordCheckResult check = CheckRecordFile(path, intel, 0);
        ASSERT_EQ(check.nFaults, ref.faulty);
        if (ref.bytes.empty())
            continue;
        CImageSource source;
        source.strPath = path;
        source.bIntelHex = intel;

        for (int cut = 0; cut < 4; ++cut) {
            CChecksumRequest request;
            request.kinds = AllChecksumKinds();
            request.bFill = true;
            request.nFill = static_cast<std::uint8_t>(random());
            LoadAddress first = ref.bytes.begin()->first;
            LoadAddress last = ref.bytes.rbegin()->first;
            if (cut == 0) {
                request.range.bAll = true;
            } else {
                // Cut anywhere round the image, a little past its ends too.
                first = base + random() % 0x6100;
                last = first + random() % 0x3000;
                request.range.nFirst = first;
                request.range.nLast = last;
            }
            LoadAddress filled = 0;
            const Bytes8 bytes = ReferenceRange(ref, first, last, request.nFill, &filled);
            const bool words = bytes.size() % 4 == 0;
            if (!words)
                request.kinds.pop_back();  // STM32 last, refused apart below
            const CImageChecksumResult result = ComputeImageChecksums(source, check.ranges, request);
            if (filled == bytes.size()) {
                EXPECT_EQ(result.status, CImageChecksumResult::noData);
                continue;
            }
            ASSERT_EQ(result.status, CImageChecksumResult::done) << round << " " << cut;
            EXPECT_EQ(result.nFirst, first);
            EXPECT_EQ(result.nLast, last);
            EXPECT_EQ(result.nFilled, filled);
            ASSERT_EQ(result.values.size(), request.kinds.size());
            for (const CChecksumValue& v : result.values)
                EXPECT_EQ(v.nValue, Reference(v.kind, bytes)) << ChecksumName(v.kind) << " round " << round << " cut " << cut;

            // CRC-32 alone over the whole image: the map's own CRCs answer.
            request.kinds = {ChecksumKind::crc32};
            const CImageChecksumResult crc = ComputeImageChecksums(source, check.ranges, request);
            ASSERT_EQ(crc.status, CImageChecksumResult::done);
            EXPECT_EQ(crc.values.at(0).nValue, Reference(ChecksumKind::crc32, bytes)) << round << " " << cut;

            if (!words) {
                request.kinds = {ChecksumKind::stm32};
                EXPECT_EQ(ComputeImageChecksums(source, check.ranges, request).status, CImageChecksumResult::notWords);
            }
            // Without a fill value: refused at the first gap, when there is one.
            request.kinds = {ChecksumKind::crc32};
            request.bFill = false;
            const CImageChecksumResult unfilled = ComputeImageChecksums(source, check.ranges, request);
            if (filled == 0) {
                EXPECT_EQ(unfilled.status, CImageChecksumResult::done);
                continue;
            }
            ASSERT_EQ(unfilled.status, CImageChecksumResult::gap);
            LoadAddress gap = first;
            while (ref.bytes.count(static_cast<std::uint32_t>(gap)))
                ++gap;
            EXPECT_EQ(unfilled.nGapFirst, gap);
            LoadAddress gapEnd = gap;
            while (gapEnd < last && !ref.bytes.count(static_cast<std::uint32_t>(gapEnd + 1)))
                ++gapEnd;
            EXPECT_EQ(unfilled.nGapLast, gapEnd);
        }
    }
}

// The whole address space with a few records: the gaps are runs, not loops.
TEST(ImageChecksum, TheWholeAddressSpaceWithAFewRecords)
{
    CTempDir dir;
    const std::string text = S1(0x0000, {1, 2, 3, 4}) + "\n"
                             + SRec('3', {0xFF, 0xFF, 0xFF, 0xFC}, {0xA, 0xB, 0xC, 0xD}) + "\nS9030000FC\n";
    const std::string path = dir.Write("f.mot", text);
    const CRecordCheckResult check = CheckRecordFile(path, false, 0);
    CImageSource source;
    source.strPath = path;
    CChecksumRequest request;
    ASSERT_EQ(ParseAddressRange("0-FFFFFFFF", &request.range), AddressTextError::none);
    request.bFill = true;
    request.kinds = {ChecksumKind::crc32, ChecksumKind::sum16, ChecksumKind::stm32};
    const CImageChecksumResult result = ComputeImageChecksums(source, check.ranges, request);
    ASSERT_EQ(result.status, CImageChecksumResult::done);
    EXPECT_EQ(result.nFilled, (1ull << 32) - 8);
    // CRC-32: zlib's over the three pieces joined.
    const Bytes8 head = {1, 2, 3, 4};
    const Bytes8 tail = {0xA, 0xB, 0xC, 0xD};
    // The gap, 4 GiB less the 8 bytes held: a MiB less 8, then 4095 MiB
    // joined by zlib.
    const Bytes8 mib(1 << 20, 0xFF);
    const uLong wholeMib = crc32(0, mib.data(), static_cast<uInt>(mib.size()));
    uLong filler = crc32(0, mib.data(), static_cast<uInt>(mib.size() - 8));
    for (int i = 0; i < 4095; ++i)
        filler = crc32_combine64(filler, wholeMib, 1 << 20);
    uLong expected = crc32(0, head.data(), 4);
    expected = crc32_combine64(expected, filler, (z_off64_t(1) << 32) - 8);
    expected = crc32(expected, tail.data(), 4);
    EXPECT_EQ(result.values[0].nValue, static_cast<std::uint32_t>(expected));
    EXPECT_EQ(result.values[1].nValue, (1u + 2 + 3 + 4 + 0xA + 0xB + 0xC + 0xD + 0xFFu * ((1ull << 32) - 8)) & 0xFFFF);
}

} // namespace
