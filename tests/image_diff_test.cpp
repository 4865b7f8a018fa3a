// Two download files compared by address: the engine and zem_dump --diff,
// held against an independent reading of both images on random pairs.
#include "records/image_diff.h"
#include "base/file.h"
#include "base/strings.h"
#include "support/dump_process.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <sstream>
#include <map>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

std::ostream& operator<<(std::ostream& out, const CLineSpan& s)
{
    return out << s.nFirst << "-" << s.nLast;
}

namespace {

struct Difference {
    int kind;
    bool hasRange;
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t onlyA;
    std::uint64_t onlyB;
    int lineA;
    int lineB;
    bool operator==(const Difference& o) const
    {
        return kind == o.kind && hasRange == o.hasRange && first == o.first && last == o.last && onlyA == o.onlyA
               && onlyB == o.onlyB && lineA == o.lineA && lineB == o.lineB;
    }
};

std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    return out << "kind " << d.kind << " " << (d.hasRange ? "" : "(no range) ") << std::hex << d.first << "-"
               << d.last << std::dec << " onlyA " << d.onlyA << " onlyB " << d.onlyB << " lines " << d.lineA << " "
               << d.lineB;
}

Difference Found(const CImageDifference& d)
{
    return {d.GetKind(), d.bHasRange, d.nFirst, d.nLast, d.nOnlyA, d.nOnlyB, d.nLineA, d.nLineB};
}

// One side as the model sees it: its bytes by address, the line of each
// (none for a binary) and its faulty records.
struct ModelSide {
    ImageBytes bytes;
    std::map<std::uint32_t, int> lineOf;
    std::vector<ReferenceImage::Faulty> faults;
};

ModelSide FromReference(const ReferenceImage& ref)
{
    return {ref.bytes, ref.lineOf, ref.faults};
}

ModelSide FromBinary(const std::string& data, std::uint32_t base)
{
    ModelSide side;
    for (std::size_t i = 0; i < data.size(); ++i)
        side.bytes[base + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(data[i]);
    return side;
}

// The rows byte by byte from the two sides: each address of one kind (only
// A, only B, both with other values), a byte of the fill value alone no
// difference, a byte alone where the other side's faulty record would write
// named by that record's row; maximal runs of one kind; each faulty record a
// row, after the runs starting at or below its first address, those without
// a range last.
std::vector<Difference> ReferenceDifferences(const ModelSide& a, const ModelSide& b, int fill,
                                             std::vector<CLineSpan>* pLinesA, std::vector<CLineSpan>* pLinesB)
{
    auto covers = [](const ModelSide& side, std::uint32_t x) {
        for (const auto& f : side.faults)
            if (f.hasRange && f.first <= x && x <= f.last)
                return true;
        return false;
    };
    auto lineAt = [](const ModelSide& side, std::uint32_t x) {
        const auto it = side.lineOf.find(x);
        return it == side.lineOf.end() ? -1 : it->second;
    };
    std::set<std::uint32_t> addresses;
    for (const auto& [x, v] : a.bytes)
        addresses.insert(x);
    for (const auto& [x, v] : b.bytes)
        addresses.insert(x);
    std::vector<Difference> runs;
    std::set<int> linesA;
    std::set<int> linesB;
    for (std::uint32_t x : addresses) {
        const bool inA = a.bytes.count(x) > 0;
        const bool inB = b.bytes.count(x) > 0;
        int kind;
        if (inA && inB) {
            if (a.bytes.at(x) == b.bytes.at(x))
                continue;
            kind = CImageDifference::differing;
        } else if (inA) {
            if (a.bytes.at(x) == fill || covers(b, x))
                continue;
            kind = CImageDifference::onlyA;
        } else {
            if (b.bytes.at(x) == fill || covers(a, x))
                continue;
            kind = CImageDifference::onlyB;
        }
        const int lineA = inA ? lineAt(a, x) : -1;
        const int lineB = inB ? lineAt(b, x) : -1;
        if (lineA >= 0)
            linesA.insert(lineA);
        if (lineB >= 0)
            linesB.insert(lineB);
        if (!runs.empty() && runs.back().last + 1 == x && runs.back().kind == kind)
            runs.back().last = x;
        else
            runs.push_back({kind, true, x, x, 0, 0, lineA, lineB});
        runs.back().onlyA += kind == CImageDifference::onlyA;
        runs.back().onlyB += kind == CImageDifference::onlyB;
    }
    std::vector<Difference> faults;
    for (const ModelSide* side : {&a, &b}) {
        const bool sideA = side == &a;
        for (const auto& f : side->faults) {
            faults.push_back({sideA ? CImageDifference::faultyA : CImageDifference::faultyB, f.hasRange,
                              f.hasRange ? f.first : 0u, f.hasRange ? f.last : 0u, 0, 0, sideA ? f.line : -1,
                              sideA ? -1 : f.line});
            (sideA ? linesA : linesB).insert(f.line);
        }
    }
    std::stable_sort(faults.begin(), faults.end(), [](const Difference& x, const Difference& y) {
        if (x.hasRange != y.hasRange)
            return x.hasRange;
        return x.hasRange && x.first != y.first ? x.first < y.first : x.kind < y.kind;
    });
    std::vector<Difference> rows;
    std::size_t next = 0;
    for (const Difference& run : runs) {
        while (next < faults.size() && faults[next].hasRange && faults[next].first < run.first)
            rows.push_back(faults[next++]);
        rows.push_back(run);
    }
    rows.insert(rows.end(), faults.begin() + static_cast<std::ptrdiff_t>(next), faults.end());
    auto spans = [](const std::set<int>& lines) {
        std::vector<CLineSpan> out;
        for (int line : lines) {
            if (!out.empty() && out.back().nLast + 1 == line)
                out.back().nLast = line;
            else
                out.push_back({line, line});
        }
        return out;
    };
    *pLinesA = spans(linesA);
    *pLinesB = spans(linesB);
    return rows;
}

std::vector<Difference> ReferenceDifferences(const ReferenceImage& a, const ReferenceImage& b,
                                             std::vector<CLineSpan>* pLinesA, std::vector<CLineSpan>* pLinesB)
{
    return ReferenceDifferences(FromReference(a), FromReference(b), -1, pLinesA, pLinesB);
}

// A changed build: bytes changed, a block left out, a block added, each
// with some chance; sometimes nothing.
ImageBytes Changed(const ImageBytes& image, std::mt19937& random, std::uint32_t space)
{
    ImageBytes changed = image;
    const unsigned what = random() % 16;
    if (what == 0 || changed.empty())
        return changed;
    std::vector<std::uint32_t> keys;
    for (const auto& [x, v] : changed)
        keys.push_back(x);
    if (what & 1) {
        for (unsigned n = 1 + random() % 5; n > 0; --n) {
            const std::uint32_t x = keys[random() % keys.size()];
            changed[x] = static_cast<std::uint8_t>(changed[x] + 1 + random() % 255);
        }
    }
    if (what & 2) {
        const std::uint32_t from = keys[random() % keys.size()];
        const std::uint32_t size = 1 + random() % 200;
        for (std::uint32_t x = from; x < from + size; ++x)
            changed.erase(x);
    }
    if (what & 4) {
        const ImageBytes added = RandomBlocks(random, space, 1, 300);
        for (const auto& [x, v] : added)
            changed[x] = v;
    }
    if (what & 8) {
        // Bytes appended right after a block: only B holds them, next to bytes both hold.
        const std::uint32_t end = image.rbegin()->first + 1;
        if (end + 40 < space)
            for (std::uint32_t x = end; x < end + 40; ++x)
                changed[x] = 0x5A;
    }
    return changed;
}

ImageLayout RandomLayout(std::mt19937& random, ImageFormat format)
{
    ImageLayout layout;
    layout.format = format;
    // 250: the longest an S3 record holds; Intel HEX records hold 255.
    static const unsigned kLengths[] = {1, 7, 16, 32, 64, 250};
    layout.recordLength = kLengths[random() % 6] + (format != ImageFormat::sRecord && random() % 2 ? 5 : 0);
    layout.order = static_cast<RecordOrder>(random() % 3);
    return layout;
}

std::string Extension(ImageFormat format)
{
    return format == ImageFormat::sRecord ? ".mot" : ".hex";
}

// The engine's differences, and the lines it gathers, are the reference's
// on random pairs: bytes changed, blocks left out and added, other record
// lengths and orders, both formats, S-records against Intel HEX. A faulty
// record in either file writes nothing.
TEST(ImageDiff, AgreesWithAReferenceReadingOnRandomPairs)
{
    CTempDir dir;
    std::mt19937 random(2024);
    int onePassRounds = 0;
    for (int round = 0; round < 150; ++round) {
        const ImageFormat formatA = static_cast<ImageFormat>(random() % 3);
        ImageFormat formatB = static_cast<ImageFormat>(random() % 3);
        // Segment bases reach 1 MiB only: both in that space when either has them.
        const bool small = formatA == ImageFormat::intelSegment || formatB == ImageFormat::intelSegment;
        const std::uint32_t space = small ? 0x100000 : round % 2 ? 0x30000 : 0xFFFFFFF0;
        const ImageBytes imageA = RandomBlocks(random, space, 1 + random() % 8, 2000);
        const ImageBytes imageB = Changed(imageA, random, space);
        std::string textA = WriteImage(imageA, RandomLayout(random, formatA), random);
        std::string textB = WriteImage(imageB, RandomLayout(random, formatB), random);
        if (round % 5 == 0) {
            // The first data record of A again: it writes written bytes, a fault.
            const std::size_t second = textA.find('\n') + 1;
            const std::size_t third = textA.find('\n', second) + 1;
            textA.insert(third, textA.substr(second, third - second));
        }
        if (round % 7 == 0) {
            // CR LF line ends in B.
            std::string crlf;
            for (char c : textB)
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            textB = crlf;
        }
        const std::string pathA = dir.Write("a" + std::to_string(round) + Extension(formatA), textA);
        const std::string pathB = dir.Write("b" + std::to_string(round) + Extension(formatB), textB);
        const ReferenceImage refA = ReadReference(textA);
        const ReferenceImage refB = ReadReference(textB);
        ASSERT_EQ(refA.bytes, imageA);
        ASSERT_EQ(refB.bytes, imageB);
        std::vector<CLineSpan> linesA;
        std::vector<CLineSpan> linesB;
        const std::vector<Difference> expected = ReferenceDifferences(refA, refB, &linesA, &linesB);

        // Compared as the checks go where the pair allows, and by runs after
        // the checks: the same either way.
        for (const bool onePass : {true, false}) {
            std::vector<Difference> found;
            CImageCompareOptions options;
            options.bCollectLinesA = options.bCollectLinesB = true;
            options.bOnePass = onePass;
            const CImageCompareResult result = CompareImages(
                pathA, formatA != ImageFormat::sRecord, pathB, formatB != ImageFormat::sRecord,
                [&](const CImageDifference& d) {
                    found.push_back(Found(d));
                    return true;
                },
                options);
            ASSERT_EQ(found, expected) << "round " << round << (onePass ? " in one pass" : "");
            EXPECT_EQ(result.nDifferences, static_cast<long long>(expected.size()));
            EXPECT_EQ(result.linesA, linesA) << "round " << round;
            EXPECT_EQ(result.linesB, linesB) << "round " << round;
            EXPECT_EQ(result.nFaultsA, refA.faulty);
            EXPECT_EQ(result.nFaultsB, refB.faulty);
            // An S9 record gives entry address 0; these Intel HEX files have none.
            const bool entryDiffers = refA.hasEntry != refB.hasEntry || refA.entry != refB.entry;
            EXPECT_EQ(result.EntryDiffers(), entryDiffers);
            EXPECT_EQ(result.Same(), expected.empty() && !entryDiffers);
            EXPECT_FALSE(result.bFileChanged);
            EXPECT_EQ(result.nLinesA, static_cast<LineIndex>(std::count(textA.begin(), textA.end(), '\n')));
            EXPECT_EQ(result.nForeignLineA, -1);
            if (!onePass) {
                EXPECT_FALSE(result.bOnePass);
            }
            onePassRounds += result.bOnePass;
        }
    }
    // Enough pairs in ascending order without faults to try the one pass.
    EXPECT_GT(onePassRounds, 10);
}

// A text's lines, and the text again from them.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Faulty records in a text: a data record's checksum broken (it would still
// write its range), a line of no hex digits (no range), a data record after
// the end record.
std::string WithFaults(const std::string& text, std::mt19937& random)
{
    std::vector<std::string> lines = Lines(text);
    const bool intel = text[0] == ':';
    for (unsigned n = random() % 3; n > 0; --n) {
        std::vector<std::size_t> data;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (intel ? lines[i].compare(7, 2, "00") == 0 : lines[i][1] >= '1' && lines[i][1] <= '3')
                data.push_back(i);
        if (data.empty())
            break;
        std::string& line = lines[data[random() % data.size()]];
        line.back() = line.back() == '0' ? '1' : '0';
    }
    if (random() % 3 == 0)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(random() % (lines.size() + 1)),
                     intel ? ":0GZZ" : "S1ZZ");
    if (random() % 4 == 0)
        lines.push_back(intel ? IHex(0, 0x40, Bytes(4)) : S1(0x40, Bytes(4)));
    return Joined(lines);
}

// A read-back of an image: its bytes from base up, every address it does
// not hold as fill.
std::string ReadBack(const ImageBytes& image, std::uint32_t base, std::uint8_t fill, std::size_t size)
{
    std::string data(size, static_cast<char>(fill));
    for (const auto& [x, v] : image)
        if (x >= base && x - base < size)
            data[x - base] = static_cast<char>(v);
    return data;
}

// The engine against the byte-level model on random pairs with the sides
// that matter at the bench: a raw binary at a base on either side, a fill
// value (the erased flash), faulty records on both sides, runs that mix
// bytes one side alone holds with differing bytes.
TEST(ImageDiff, AgreesWithTheModelWithBinariesFillValuesAndFaultyRecords)
{
    CTempDir dir;
    std::mt19937 random(36);
    int onePassRounds = 0;
    int sawFaultRow = 0;
    int sawBinary = 0;
    int sawSameByFill = 0;
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t space = 0x30000;
        const ImageBytes imageA = RandomBlocks(random, space, 1 + random() % 5, 700);
        ImageBytes imageB = Changed(imageA, random, space);
        const int fill = round % 3 == 0 ? -1 : round % 3 == 1 ? 0xFF : 0x00;
        CImageSource sources[2];
        ModelSide sides[2];
        const ImageBytes* images[2] = {&imageA, &imageB};
        // One side a binary in most rounds: B, the read-back, or A.
        const int binarySide = round % 4 == 3 ? -1 : round % 4 == 2 ? 0 : 1;
        for (int i = 0; i < 2; ++i) {
            const ImageBytes& image = *images[i];
            const std::string name = std::string(i == 0 ? "a" : "b") + std::to_string(round);
            if (i == binarySide) {
                // From a little below the lowest address to a little past the
                // highest, the gaps erased to the fill value (or to FF).
                const std::uint32_t low = image.begin()->first;
                const std::uint32_t base = low - std::min<std::uint32_t>(low, random() % 40);
                const std::size_t size = image.rbegin()->first - base + 1 + random() % 40;
                const std::string data = ReadBack(image, base, fill < 0 ? 0xFF : static_cast<std::uint8_t>(fill), size);
                sources[i].strPath = dir.Write(name + ".bin", data);
                sources[i].bBinary = true;
                sources[i].nBase = base;
                sides[i] = FromBinary(data, base);
                ++sawBinary;
                continue;
            }
            const ImageFormat format = random() % 2 ? ImageFormat::sRecord : ImageFormat::intelLinear;
            std::string text = WriteImage(image, RandomLayout(random, format), random);
            if (random() % 2)
                text = WithFaults(text, random);
            sources[i].strPath = dir.Write(name + Extension(format), text);
            sources[i].bIntelHex = format != ImageFormat::sRecord;
            const ReferenceImage ref = ReadReference(text);
            sides[i] = FromReference(ref);
        }
        std::vector<CLineSpan> linesA;
        std::vector<CLineSpan> linesB;
        const std::vector<Difference> expected = ReferenceDifferences(sides[0], sides[1], fill, &linesA, &linesB);

        for (const bool onePass : {true, false}) {
            CImageCompareOptions options;
            options.bCollectLinesA = options.bCollectLinesB = true;
            options.bFill = fill >= 0;
            options.nFill = static_cast<std::uint8_t>(fill);
            options.bOnePass = onePass;
            std::vector<Difference> found;
            const CImageCompareResult result = CompareImages(
                sources[0], sources[1],
                [&](const CImageDifference& d) {
                    found.push_back(Found(d));
                    return true;
                },
                options);
            ASSERT_EQ(found, expected) << "round " << round << (onePass ? " in one pass" : "");
            EXPECT_EQ(result.linesA, linesA) << "round " << round;
            EXPECT_EQ(result.linesB, linesB) << "round " << round;
            EXPECT_EQ(result.nDifferences, static_cast<long long>(expected.size()));
            // A binary has no entry: nothing about the entry differs then.
            if (binarySide >= 0) {
                EXPECT_FALSE(result.EntryDiffers());
            }
            EXPECT_EQ(result.Same(), expected.empty() && !result.EntryDiffers());
            onePassRounds += result.bOnePass && binarySide >= 0;
        }
        for (const Difference& d : expected)
            sawFaultRow += d.kind >= CImageDifference::faultyA;
        sawSameByFill += binarySide >= 0 && fill >= 0 && expected.empty();
    }
    EXPECT_GT(sawFaultRow, 25);
    EXPECT_GT(sawBinary, 60);
    EXPECT_GT(sawSameByFill, 5);
    EXPECT_GT(onePassRounds, 5);
}

// Files long enough to take many of the one pass's pieces, with gaps,
// records of two lengths and changes on both sides of where a piece ends:
// the rows and lines of the model, in one pass.
TEST(ImageDiff, LongAscendingFilesInOnePassAgreeWithTheModel)
{
    CTempDir dir;
    std::mt19937 random(7);
    std::string textA;
    std::string textB;
    std::uint32_t address = 0x10000;
    for (unsigned r = 0; r < 40000; ++r) {
        const unsigned length = r % 1000 < 500 ? 16 : 7;
        std::vector<unsigned> data = Bytes(length, r);
        const auto bytes = [](std::uint32_t x) {
            return std::vector<unsigned>{x >> 24, (x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF};
        };
        textA += SRec('3', bytes(address), data) + "\n";
        // Changes near the ends of pieces of 16,384 lines, and now and then.
        if (r % 16384 < 2 || r % 16384 > 16381 || random() % 5000 == 0)
            data[random() % length] ^= 0x21;
        if (r % 7919 != 5)  // a record B lacks
            textB += SRec('3', bytes(address), data) + "\n";
        address += length + (r % 3000 == 2999 ? 0x100 : 0);
    }
    const std::string pathA = dir.Write("a.mot", textA);
    const std::string pathB = dir.Write("b.mot", textB);
    std::vector<CLineSpan> linesA;
    std::vector<CLineSpan> linesB;
    const std::vector<Difference> expected =
        ReferenceDifferences(ReadReference(textA), ReadReference(textB), &linesA, &linesB);
    ASSERT_GT(expected.size(), 20u);
    std::vector<Difference> found;
    CImageCompareOptions options;
    options.bCollectLinesA = options.bCollectLinesB = true;
    const CImageCompareResult result = CompareImages(pathA, false, pathB, false, [&](const CImageDifference& d) {
        found.push_back(Found(d));
        return true;
    }, options);
    EXPECT_TRUE(result.bOnePass);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(result.linesA, linesA);
    EXPECT_EQ(result.linesB, linesB);
}

// More rows than the one pass holds back: the pair is walked again by runs
// after the checks, and every row comes, in order, with its lines.
TEST(ImageDiff, ManyRowsInAscendingFilesAllCome)
{
    CTempDir dir;
    constexpr unsigned kRecords = 70000;
    std::string textA;
    std::string textB;
    for (unsigned r = 0; r < kRecords; ++r) {
        std::vector<unsigned> data = Bytes(64, r);
        textA += SRec('3', {r >> 18, (r >> 10) & 0xFF, (r >> 2) & 0xFF, (r << 6) & 0xC0}, data)
                 + "\n";
        data[r % 63] ^= 0x5A;  // never next to the next record's
        textB += SRec('3', {r >> 18, (r >> 10) & 0xFF, (r >> 2) & 0xFF, (r << 6) & 0xC0}, data) + "\n";
    }
    const std::string pathA = dir.Write("a.mot", textA);
    const std::string pathB = dir.Write("b.mot", textB);
    std::vector<CImageDifference> rows;
    const CImageCompareResult result = CompareImages(pathA, false, pathB, false, [&](const CImageDifference& d) {
        rows.push_back(d);
        return true;
    });
    EXPECT_FALSE(result.bOnePass);
    ASSERT_EQ(rows.size(), kRecords);
    EXPECT_EQ(result.nDifferences, static_cast<long long>(kRecords));
    for (unsigned r = 0; r < kRecords; r += 997) {
        EXPECT_EQ(rows[r].kind, CImageDifference::differing);
        EXPECT_EQ(rows[r].nFirst, LoadAddress(r) * 64 + r % 63);
        EXPECT_EQ(rows[r].nLast, rows[r].nFirst);
        EXPECT_EQ(rows[r].nLineA, static_cast<LineIndex>(r));
        EXPECT_EQ(rows[r].nLineB, static_cast<LineIndex>(r));
    }
}

// Files of many short scattered records (shuffled one-byte records) are
// held by pages rather than walked run by run, and their rows' lines found
// by another pass: the same rows, lines and marks as the model's, with
// changes, faulty records, a fill value and a binary against them.
TEST(ImageDiff, ScatteredFilesAgreeWithTheModel)
{
    CTempDir dir;
    std::mt19937 random(2000);
    for (int round = 0; round < 4; ++round) {
        // Enough one-byte runs to be taken as scattered.
        ImageBytes imageA;
        for (std::uint32_t x = 0; x < 80000; ++x)
            if (random() % 8 != 0)
                imageA[0x10000 + x] = static_cast<std::uint8_t>(random());
        ImageBytes imageB = Changed(imageA, random, 0x40000);
        for (int n = 0; n < 30; ++n)
            imageB[0x10000 + random() % 80000] = static_cast<std::uint8_t>(random());
        ImageLayout layout;
        layout.recordLength = 1;
        layout.order = RecordOrder::shuffled;
        layout.format = round % 2 ? ImageFormat::intelLinear : ImageFormat::sRecord;
        const int fill = round >= 2 ? 0xFF : -1;
        std::string textA = WriteImage(imageA, layout, random);
        if (round != 1)
            textA = WithFaults(textA, random);
        {
            // Records written again: copies of data records further on, one
            // of them after the end record (a second write all the same).
            std::vector<std::string> lines = Lines(textA);
            for (int n = 0; n < 5; ++n) {
                const std::size_t from = lines.size() / 2 + random() % (lines.size() / 4);
                const std::size_t to = from + 1 + random() % (lines.size() - from - 1);
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), lines[from]);
            }
            lines.push_back(lines[lines.size() / 2]);
            textA = Joined(lines);
        }
        CImageSource a;
        a.strPath = dir.Write("a" + std::to_string(round) + Extension(layout.format), textA);
        a.bIntelHex = layout.format != ImageFormat::sRecord;
        const ModelSide modelA = FromReference(ReadReference(textA));
        CImageSource b;
        ModelSide modelB;
        if (round == 3) {
            const std::string data = ReadBack(imageB, 0xFFF0, 0xFF, 0x20000);
            b.strPath = dir.Write("b3.bin", data);
            b.bBinary = true;
            b.nBase = 0xFFF0;
            modelB = FromBinary(data, 0xFFF0);
        } else {
            layout.format = ImageFormat::sRecord;
            const std::string textB = WithFaults(WriteImage(imageB, layout, random), random);
            b.strPath = dir.Write("b" + std::to_string(round) + ".mot", textB);
            modelB = FromReference(ReadReference(textB));
        }
        std::vector<CLineSpan> linesA;
        std::vector<CLineSpan> linesB;
        const std::vector<Difference> expected = ReferenceDifferences(modelA, modelB, fill, &linesA, &linesB);
        CImageCompareOptions options;
        options.bCollectLinesA = options.bCollectLinesB = true;
        options.bFill = fill >= 0;
        options.nFill = 0xFF;
        std::vector<Difference> found;
        std::vector<CImageDifference> rows;
        const CImageCompareResult result = CompareImages(
            a, b,
            [&](const CImageDifference& d) {
                found.push_back(Found(d));
                rows.push_back(d);
                return true;
            },
            options);
        ASSERT_EQ(found, expected) << "round " << round;
        EXPECT_EQ(result.linesA, linesA) << "round " << round;
        EXPECT_EQ(result.linesB, linesB) << "round " << round;
        EXPECT_GT(found.size(), 20u);
        // The faults named are the record check's, second writes included.
        std::vector<std::pair<int, std::uint32_t>> named;
        std::vector<std::pair<int, std::uint32_t>> checked;
        for (const CImageDifference& d : rows)
            if (d.GetKind() == CImageDifference::faultyA)
                named.emplace_back(static_cast<int>(d.fault.kind), d.fault.nFound);
        std::sort(named.begin(), named.end());
        for (const CRecordFault& f : CheckRecordFile(a.strPath, a.bIntelHex, 1000, nullptr, nullptr).faults)
            checked.emplace_back(static_cast<int>(f.kind), f.nFound);
        std::sort(checked.begin(), checked.end());
        EXPECT_EQ(named, checked) << "round " << round;
        EXPECT_FALSE(result.bFileChanged);
    }
}

// A side held open is read through its descriptor, at offsets: what its
// path names now (another file renamed over it, or nothing) does not count,
// and the descriptor's offset stays where its owner left it. The result is
// that of the same comparison by path of a copy of the content held open.
TEST(ImageDiff, ASideHeldOpenIsReadThroughItsDescriptor)
{
    CTempDir dir;
    std::mt19937 random(77);
    int differing = 0;
    for (int round = 0; round < 24; ++round) {
        const ImageFormat formatHeld = static_cast<ImageFormat>(random() % 3);
        const ImageFormat formatOther = static_cast<ImageFormat>(random() % 3);
        const bool small = formatHeld == ImageFormat::intelSegment || formatOther == ImageFormat::intelSegment;
        const std::uint32_t space = small ? 0x100000 : 0x30000;
        const ImageBytes heldImage = RandomBlocks(random, space, 1 + random() % 4, 1500);
        const std::string heldText = WriteImage(heldImage, RandomLayout(random, formatHeld), random);
        const std::string otherText =
            WriteImage(Changed(heldImage, random, space), RandomLayout(random, formatOther), random);
        const std::string name = "held" + std::to_string(round) + Extension(formatHeld);
        const std::string heldPath = dir.Write(name, heldText);
        const std::string copyPath = dir.Write("copy" + std::to_string(round) + Extension(formatHeld), heldText);
        const std::string otherPath = dir.Write("other" + std::to_string(round) + Extension(formatOther), otherText);
        const int fd = ::open(heldPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
        // Another file renamed over the name, or the name deleted.
        if (round % 2 == 0)
            ASSERT_EQ(std::rename(dir.Write(name + ".new", otherText).c_str(), heldPath.c_str()), 0);
        else
            ASSERT_EQ(std::remove(heldPath.c_str()), 0);

        const bool bHeldIntelHex = formatHeld != ImageFormat::sRecord;
        const bool bOtherIntelHex = formatOther != ImageFormat::sRecord;
        CImageCompareOptions options;
        options.bCollectLinesA = options.bCollectLinesB = true;
        auto collect = [](std::vector<Difference>* out) {
            return [out](const CImageDifference& d) {
                out->push_back(Found(d));
                return true;
            };
        };
        std::vector<Difference> expected;
        const CImageCompareResult byPath =
            CompareImages(copyPath, bHeldIntelHex, otherPath, bOtherIntelHex, collect(&expected), options);
        CImageSource heldSide;
        heldSide.strPath = heldPath;
        heldSide.nDescriptor = fd;
        heldSide.bIntelHex = bHeldIntelHex;
        CImageSource otherSide;
        otherSide.strPath = otherPath;
        otherSide.bIntelHex = bOtherIntelHex;
        std::vector<Difference> found;
        const CImageCompareResult held = CompareImages(heldSide, otherSide, collect(&found), options);
        EXPECT_EQ(found, expected) << "round " << round;
        EXPECT_EQ(held.linesA, byPath.linesA) << "round " << round;
        EXPECT_EQ(held.linesB, byPath.linesB) << "round " << round;
        EXPECT_EQ(held.nFaultsA, byPath.nFaultsA);
        EXPECT_FALSE(held.bFileChanged);
        // The held side second: the same runs seen from the other side.
        std::vector<Difference> swapped;
        const CImageCompareResult back = CompareImages(otherSide, heldSide, collect(&swapped), options);
        ASSERT_EQ(swapped.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < swapped.size(); ++i) {
            EXPECT_EQ(swapped[i].first, expected[i].first);
            EXPECT_EQ(swapped[i].onlyA, expected[i].onlyB);
            EXPECT_EQ(swapped[i].lineB, expected[i].lineA);
        }
        EXPECT_EQ(back.linesB, byPath.linesA);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5) << "round " << round;
        differing += !expected.empty();
        ::close(fd);
    }
    EXPECT_GT(differing, 12);

    // A descriptor that is not open is a file error naming the side's path.
    CImageSource closed;
    closed.strPath = dir.Write("gone.mot", SRec('0', {0, 0}, {}) + "\n");
    closed.nDescriptor = ::open(closed.strPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(closed.nDescriptor, 0);
    ::close(closed.nDescriptor);
    CImageSource other;
    other.strPath = dir.Write("any.mot", SRec('0', {0, 0}, {}) + "\n");
    try {
        CompareImages(closed, other, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_strFileName, closed.strPath);
    }
}

// 64 bytes at 1000 in 16-byte S-records, entry 1000.
std::string SixtyFourBytes()
{
    std::string text = SRec('0', {0, 0}, {}) + "\n";
    for (unsigned a = 0x1000; a < 0x1040; a += 16)
        text += S1(a, Bytes(16, a)) + "\n";
    return text + SRec('9', {0x10, 0x00}, {}) + "\n";
}

TEST(ZemDumpDiff, TheSameImageInOtherRecordsOrderAndFormatIsTheSame)
{
    CTempDir dir;
    std::mt19937 random(3);
    ImageBytes image;
    for (std::uint32_t a = 0; a < 0x3000; ++a)
        image[0x8000 + a] = static_cast<std::uint8_t>(random());
    for (std::uint32_t a = 0; a < 0x500; ++a)
        image[0x20000 + a] = static_cast<std::uint8_t>(random());
    ImageLayout s16;
    s16.recordLength = 16;
    s16.hasEntry = true;
    s16.entry = 0x8000;
    ImageLayout hex32 = s16;
    hex32.format = ImageFormat::intelLinear;
    hex32.recordLength = 32;
    hex32.order = RecordOrder::shuffled;
    const std::string a = dir.Write("a.mot", WriteImage(image, s16, random));
    const std::string b = dir.Write("b.hex", WriteImage(image, hex32, random));
    const DumpRun run = RunDump({"--diff", a, b});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The same file against itself, and the files swapped.
    EXPECT_EQ(RunDump({"--diff", a, a}).exitCode, 0);
    EXPECT_EQ(RunDump({"--diff", b, a}).exitCode, 0);
}

TEST(ZemDumpDiff, OneLinePerRunOfDifferingAddressesWithTheLinesHoldingItsFirstByte)
{
    CTempDir dir;
    const std::string a = dir.Write("a.mot", SixtyFourBytes());
    // B: 1000-101F in one record with 1011 changed, 1020-102F, no 1030-103F,
    // and 2000-2007 besides; its entry 1000 too.
    std::vector<unsigned> first32 = Bytes(16, 0x1000);
    for (unsigned b : Bytes(16, 0x1010))
        first32.push_back(b);
    first32[0x11] ^= 0xFF;
    const std::string b = dir.Write("b.hex", IHex(4, 0, {0, 0}) + "\n" + IHex(0, 0x1000, first32) + "\n"
                                                 + IHex(0, 0x1020, Bytes(16, 0x1020)) + "\n"
                                                 + IHex(0, 0x2000, Bytes(8)) + "\n"
                                                 + IHex(5, 0, {0, 0, 0x10, 0}) + "\n" + IHex(1, 0, {}) + "\n");
    const DumpRun run = RunDump({"--diff", a, b});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, "00001011-00001011 1 バイト  相違  A 3 行目  B 2 行目\n"
                       "00001030-0000103F 16 バイト  A のみ  A 5 行目\n"
                       "00002000-00002007 8 バイト  B のみ  B 4 行目\n");
    EXPECT_EQ(run.err, "");
    // The other way round.
    const DumpRun swapped = RunDump({"--diff", b, a});
    EXPECT_EQ(swapped.exitCode, 3);
    EXPECT_EQ(swapped.out, "00001011-00001011 1 バイト  相違  A 2 行目  B 3 行目\n"
                           "00001030-0000103F 16 バイト  B のみ  B 5 行目\n"
                           "00002000-00002007 8 バイト  A のみ  A 4 行目\n");
}

// Each run is of one kind: bytes only one file holds right after bytes that
// differ make a run of their own.
TEST(ZemDumpDiff, ARunIsOnlyOneKind)
{
    CTempDir dir;
    const std::string a = dir.Write("a.mot", S1(0x100, Bytes(8)) + "\n");
    const std::string b = dir.Write("b.mot", S1(0x100, {0, 1, 2, 3, 4, 5, 0xFF, 0xFF}) + "\n" + S1(0x108, Bytes(4)) + "\n");
    const DumpRun run = RunDump({"--diff", a, b});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "00000106-00000107 2 バイト  相違  A 1 行目  B 1 行目\n"
                       "00000108-0000010B 4 バイト  B のみ  B 2 行目\n");
    // Bytes only B holds before bytes both hold with other values.
    const std::string c = dir.Write("c.mot", S1(0x1000, {1, 2}) + "\n");
    const std::string d = dir.Write("d.mot", S1(0x0FFE, {0xAA, 0xBB, 0xCC, 0xDD}) + "\n");
    const DumpRun mixed = RunDump({"--diff", c, d});
    EXPECT_EQ(mixed.exitCode, 3);
    EXPECT_EQ(mixed.out, "00000FFE-00000FFF 2 バイト  B のみ  B 1 行目\n"
                         "00001000-00001001 2 バイト  相違  A 1 行目  B 1 行目\n");
}

TEST(ZemDumpDiff, ADifferentEntryAddressHasALineOfItsOwnHeadersAreNotCompared)
{
    CTempDir dir;
    const std::string body = S1(0x1000, Bytes(16)) + "\n";
    const std::string a = dir.Write("a.mot", SRec('0', {0, 0}, {'v', '1'}) + "\n" + body + SRec('9', {0x10, 0}, {}) + "\n");
    const std::string b = dir.Write("b.mot", SRec('0', {0, 0}, {'v', '2'}) + "\n" + body + SRec('9', {0x10, 0x04}, {}) + "\n");
    const std::string c = dir.Write("c.mot", body);
    const std::string d = dir.Write("d.mot", SRec('0', {0, 0}, {'x'}) + "\n" + body);
    const DumpRun run = RunDump({"--diff", a, b});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "開始アドレス A 00001000  B 00001004\n");
    const DumpRun none = RunDump({"--diff", a, c});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.out, "開始アドレス A 00001000  B なし\n");
    // Only the header differs: the same.
    const DumpRun header = RunDump({"--diff", c, d});
    EXPECT_EQ(header.exitCode, 0);
    EXPECT_EQ(header.out, "");
}

// A faulty record writes nothing, and has a row of its own: the range it
// would write (or "-"), its file and line and what is wrong; the bytes the
// other file holds there are not said to be that file's alone.
TEST(ZemDumpDiff, FaultyRecordsHaveRowsOfTheirOwn)
{
    CTempDir dir;
    std::string text = SixtyFourBytes();
    const std::string a = dir.Write("a.mot", text);
    // Line 3's checksum broken: 1010-101F left out of B.
    const std::size_t line3 = text.find('\n', text.find('\n') + 1) + 1;
    const std::size_t end3 = text.find('\n', line3);
    text[end3 - 1] = text[end3 - 1] == '0' ? '1' : '0';
    // And a record of a wrong length after the end.
    const std::string b = dir.Write("b.mot", text + "S1FF\n");
    const DumpRun faulty = RunDump({"--diff", a, b});
    EXPECT_EQ(faulty.exitCode, 3) << faulty.err;
    EXPECT_EQ(faulty.out, "00001010-0000101F 16 バイト  誤りのあるレコード  B 3 行目  チェックサムが違います (54 のはずが 50)\n"
                          "-  誤りのあるレコード  B 7 行目  バイト数が違います (256 バイトのはずが 1 バイト)\n");
    EXPECT_EQ(faulty.err, "");
    // Only the faulty records differ: still different.
    const std::string c = dir.Write("c.mot", SixtyFourBytes() + "S1FF\n");
    const DumpRun only = RunDump({"--diff", a, c});
    EXPECT_EQ(only.exitCode, 3);
    EXPECT_EQ(only.out, "-  誤りのあるレコード  B 7 行目  バイト数が違います (256 バイトのはずが 1 バイト)\n");
}

// A read-back: with --base a file that is no download file is a binary from
// that address; with --fill its erased bytes are no difference, and a binary
// has no entry to compare.
TEST(ZemDumpDiff, ABinaryAtABaseAndTheErasedValue)
{
    CTempDir dir;
    const std::string a = dir.Write("a.mot", SixtyFourBytes());  // 1000-103F, entry 1000
    std::string data(0x60, static_cast<char>(0xFF));
    for (unsigned i = 0; i < 0x40; ++i)
        data[0x10 + i] = static_cast<char>(Bytes(64, 0x1000)[i]);
    const std::string bin = dir.Write("flash.bin", data);  // from 0FF0: FF, the image, FF
    const DumpRun erased = RunDump({"--diff", a, bin, "--base", "0x0FF0", "--fill", "FF"});
    EXPECT_EQ(erased.exitCode, 0) << erased.err;
    EXPECT_EQ(erased.out, "");
    EXPECT_EQ(RunDump({"--diff", bin, a, "--fill", "0xff", "--base", "FF0"}).exitCode, 0);
    // Without --fill the erased bytes are the binary's alone; no line names them.
    const DumpRun plain = RunDump({"--diff", a, bin, "--base", "FF0"});
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_EQ(plain.out, "00000FF0-00000FFF 16 バイト  B のみ\n"
                         "00001040-0000104F 16 バイト  B のみ\n");
    // Another base: every byte differs or is one side's alone.
    const DumpRun shifted = RunDump({"--diff", a, bin, "--base", "1000", "--fill", "FF"});
    EXPECT_EQ(shifted.exitCode, 3);
    EXPECT_NE(shifted.out.find("相違  A 2 行目"), std::string::npos) << shifted.out;
    // Without --base a binary is refused as before, named.
    const DumpRun refused = RunDump({"--diff", a, bin});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind(bin + "\n", 0), 0u) << refused.err;
    // A binary past FFFFFFFF, a bad fill value or base, and the options
    // without --diff.
    const DumpRun past = RunDump({"--diff", a, bin, "--base", "FFFFFFF0"});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_EQ(past.err, bin + "\nバイナリ ファイルが先頭アドレスから FFFFFFFF を越えます\n");
    EXPECT_EQ(RunDump({"--diff", a, bin, "--base", "FFFFFFA0"}).exitCode, 3);
    const DumpRun badFill = RunDump({"--diff", a, a, "--fill", "100"});
    EXPECT_EQ(badFill.exitCode, 2);
    EXPECT_EQ(badFill.err, "埋める値は 00 から FF までの16進で指定してください\n");
    EXPECT_EQ(RunDump({"--diff", a, a, "--base", "G"}).exitCode, 2);
    EXPECT_EQ(RunDump({"--map", a, "--base", "0"}).exitCode, 2);
    EXPECT_EQ(RunDump({"--check", a, "--fill", "FF"}).exitCode, 2);
}

TEST(ZemDumpDiff, RefusedUnreadableAndMisusedGiveTheirStatus)
{
    CTempDir dir;
    const std::string a = dir.Write("a.mot", SixtyFourBytes());
    const std::string text = dir.Write("notes.txt", "hello\n");
    const DumpRun refused = RunDump({"--diff", a, text});
    EXPECT_EQ(refused.exitCode, 1);
    // The file refused is named before the viewer's message.
    EXPECT_EQ(refused.err.rfind(text + "\n", 0), 0u) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(RunDump({"--diff", text, a}).exitCode, 1);
    EXPECT_EQ(RunDump({"--diff", a, dir.Path("missing.hex")}).exitCode, 2);
    // Refused at a later line, as the open refuses it, named, with nothing
    // on standard output; with --base such a file is a binary.
    const std::string mixed = dir.Write("mixed.mot", S1(0, Bytes(2)) + "\n" + IHex(1, 0, {}) + "\n");
    const DumpRun refusedLater = RunDump({"--diff", mixed, a});
    EXPECT_EQ(refusedLater.exitCode, 1);
    EXPECT_EQ(refusedLater.err.rfind(mixed + "\n", 0), 0u) << refusedLater.err;
    EXPECT_EQ(refusedLater.out, "");
    const std::string lineLater = dir.Write("later.mot", SixtyFourBytes() + "hello\n");
    const DumpRun badLine = RunDump({"--diff", a, lineLater});
    EXPECT_EQ(badLine.exitCode, 1);
    EXPECT_EQ(badLine.out, "");
    EXPECT_NE(badLine.err.find(lineLater), std::string::npos) << badLine.err;
    const DumpRun asBinary = RunDump({"--diff", a, lineLater, "--base", "0"});
    EXPECT_EQ(asBinary.exitCode, 3);
    EXPECT_NE(asBinary.out.find("B のみ"), std::string::npos) << asBinary.out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--diff", a}, {"--diff", a, a, a}, {"--diff", "--map", a, a}, {"--utf8", "--diff", a, a}, {a, a}}) {
        const DumpRun misuse = RunDump(args);
        EXPECT_EQ(misuse.exitCode, 2) << args.size();
        EXPECT_NE(misuse.err.find("usage:"), std::string::npos);
    }
}

} // namespace
