// Download files written from a memory image in either format, with any
// record length and order, and an independent reading of a file back into
// bytes by address: the reference the map's CRCs and the comparison of two
// files are held against. Deliberately simple: one std::map entry a byte.
#pragma once

#include "support/record_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using ImageBytes = std::map<std::uint32_t, std::uint8_t>;

enum class ImageFormat { sRecord, intelLinear, intelSegment };
enum class RecordOrder { ascending, descending, shuffled };

// Blocks of random bytes at random addresses below space.
inline ImageBytes RandomBlocks(std::mt19937& random, std::uint32_t space, int blocks, unsigned longest)
{
    ImageBytes image;
    for (int i = 0; i < blocks; ++i) {
        const std::uint32_t size = 1 + random() % longest;
        const std::uint32_t start = random() % (space - size);
        for (std::uint32_t a = start; a < start + size; ++a)
            image[a] = static_cast<std::uint8_t>(random());
    }
    return image;
}

struct ImageLayout {
    ImageFormat format = ImageFormat::sRecord;
    unsigned recordLength = 16;  // data bytes a record at most
    RecordOrder order = RecordOrder::ascending;
    bool hasEntry = false;
    std::uint32_t entry = 0;
};

// The image's bytes in records of layout.recordLength, none crossing a
// 64 KiB boundary (where Intel HEX changes its base), in the order asked
// for; S-records S1, S2 or S3 as the address needs.
inline std::string WriteImage(const ImageBytes& image, const ImageLayout& layout, std::mt19937& random)
{
    struct Record {
        std::uint32_t address;
        std::vector<unsigned> data;
    };
    std::vector<Record> records;
    for (auto it = image.begin(); it != image.end();) {
        Record r{it->first, {}};
        std::uint32_t next = it->first;
        while (it != image.end() && it->first == next && r.data.size() < layout.recordLength
               && (r.data.empty() || (next & 0xFFFF) != 0)) {
            r.data.push_back(it->second);
            ++it;
            ++next;
        }
        records.push_back(r);
    }
    if (layout.order == RecordOrder::descending)
        std::reverse(records.begin(), records.end());
    else if (layout.order == RecordOrder::shuffled)
        std::shuffle(records.begin(), records.end(), random);

    std::string text;
    const bool intel = layout.format != ImageFormat::sRecord;
    if (!intel)
        text += SRec('0', {0, 0}, {'h', 'd', 'r'}) + "\n";
    long long base = -1;
    for (const Record& r : records) {
        if (layout.format == ImageFormat::sRecord) {
            const std::uint32_t a = r.address;
            if (a <= 0xFFFF)
                text += SRec('1', {a >> 8, a & 0xFF}, r.data) + "\n";
            else if (a <= 0xFFFFFF)
                text += SRec('2', {a >> 16, (a >> 8) & 0xFF, a & 0xFF}, r.data) + "\n";
            else
                text += SRec('3', {a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF}, r.data) + "\n";
            continue;
        }
        const long long wanted = r.address >> 16;
        if (wanted != base) {
            if (layout.format == ImageFormat::intelLinear)
                text += IHex(4, 0, {static_cast<unsigned>(wanted >> 8), static_cast<unsigned>(wanted & 0xFF)}) + "\n";
            else  // a segment of 64 KiB at wanted * 0x10000 = paragraph wanted * 0x1000
                text += IHex(2, 0, {static_cast<unsigned>((wanted * 0x1000) >> 8), 0}) + "\n";
            base = wanted;
        }
        text += IHex(0, r.address & 0xFFFF, r.data) + "\n";
    }
    const std::uint32_t e = layout.entry;
    if (!intel) {
        text += layout.hasEntry ? SRec('7', {e >> 24, (e >> 16) & 0xFF, (e >> 8) & 0xFF, e & 0xFF}, {}) + "\n"
                                : SRec('9', {0, 0}, {}) + "\n";
    } else {
        if (layout.hasEntry)
            text += IHex(5, 0, {e >> 24, (e >> 16) & 0xFF, (e >> 8) & 0xFF, e & 0xFF}) + "\n";
        text += IHex(1, 0, {}) + "\n";
    }
    return text;
}

// What the reference reading of a file finds: each byte written, with the
// line (from 0) that wrote it.
struct ReferenceImage {
    ImageBytes bytes;
    std::map<std::uint32_t, int> lineOf;
    bool hasEntry = false;
    std::uint32_t entry = 0;
    int faulty = 0;
    // Each faulty record's line, and the addresses a data record among them
    // would write when its count and address can be read (none otherwise).
    struct Faulty {
        int line;
        bool hasRange;
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<Faulty> faults;
};

// Reads text record by record: a record whose checksum or count is wrong, or
// that writes an address already written, or that follows the end record,
// writes nothing. Intel HEX 02 bases wrap within their 64 KiB, 04 bases do
// not.
inline ReferenceImage ReadReference(const std::string& text)
{
    ReferenceImage ref;
    std::istringstream in(text);
    std::string line;
    std::uint32_t base = 0;
    bool segment = false;
    bool ended = false;
    for (int n = 0; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool intel = !line.empty() && line[0] == ':';
        std::vector<unsigned> b;
        bool digits = line.size() % 2 == (intel ? 1u : 0u);
        for (std::size_t i = intel ? 1 : 2; i + 1 < line.size(); i += 2) {
            const std::string pair = line.substr(i, 2);
            digits = digits && std::isxdigit(static_cast<unsigned char>(pair[0]))
                     && std::isxdigit(static_cast<unsigned char>(pair[1]));
            if (!digits)
                break;
            b.push_back(static_cast<unsigned>(std::stoul(pair, nullptr, 16)));
        }
        if (!digits)
            b.clear();
        // The range a data record would write, read from its count and
        // address alone (records here never wrap round).
        const bool counted = !b.empty() && b.size() == b[0] + (intel ? 5u : 1u);
        bool hasRange = false;
        std::uint32_t wouldFirst = 0;
        std::uint32_t wouldLast = 0;
        if (counted && intel && b[3] == 0 && b[0] > 0) {
            hasRange = true;
            wouldFirst = base + ((b[1] << 8) | b[2]);
            wouldLast = wouldFirst + b[0] - 1;
        } else if (counted && !intel && line[1] >= '1' && line[1] <= '3') {
            const unsigned width = static_cast<unsigned>(line[1] - '0') + 1;
            if (b.size() > width + 2) {
                hasRange = true;
                for (unsigned i = 0; i < width; ++i)
                    wouldFirst = (wouldFirst << 8) | b[1 + i];
                wouldLast = wouldFirst + static_cast<std::uint32_t>(b.size() - width - 2) - 1;
            }
        }
        unsigned sum = 0;
        for (unsigned x : b)
            sum += x;
        bool intact = !b.empty() && (intel ? (sum & 0xFF) == 0 && b.size() == b[0] + 5u
                                           : (sum & 0xFF) == 0xFF && b.size() == b[0] + 1u);
        std::vector<std::pair<std::uint32_t, std::uint8_t>> writes;
        if (intact && intel) {
            const unsigned type = b[3];
            const std::uint32_t offset = (b[1] << 8) | b[2];
            if (type == 0) {
                for (unsigned i = 0; i < b[0]; ++i) {
                    const std::uint32_t a = segment ? base + ((offset + i) & 0xFFFF) : base + offset + i;
                    writes.emplace_back(a, static_cast<std::uint8_t>(b[4 + i]));
                }
            } else if (!ended && type == 1) {
                ended = true;
                continue;
            } else if (!ended && (type == 2 || type == 4)) {
                const std::uint32_t word = (b[4] << 8) | b[5];
                segment = type == 2;
                base = segment ? word << 4 : word << 16;
                continue;
            } else if (!ended && type == 5) {
                if (!ref.hasEntry) {
                    ref.hasEntry = true;
                    ref.entry = (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
                }
                continue;
            }
        } else if (intact) {
            const char t = line[1];
            const unsigned width = t == '1' || t == '9' ? 2 : t == '2' || t == '8' ? 3 : t == '3' || t == '7' ? 4 : 0;
            std::uint32_t a = 0;
            for (unsigned i = 0; i < width; ++i)
                a = (a << 8) | b[1 + i];
            if (t >= '1' && t <= '3') {
                for (std::size_t i = 1 + width; i + 1 < b.size(); ++i)
                    writes.emplace_back(a++, static_cast<std::uint8_t>(b[i]));
            } else if (!ended && t >= '7' && t <= '9') {
                ended = true;
                if (!ref.hasEntry) {
                    ref.hasEntry = true;
                    ref.entry = a;
                }
                continue;
            } else if (!ended && t == '0') {
                continue;
            }
        }
        for (const auto& w : writes)
            if (ref.bytes.count(w.first))
                intact = false;
        if (!intact || ended || (writes.empty() && !intact)) {
            ++ref.faulty;
            ref.faults.push_back({n, hasRange, wouldFirst, wouldLast});
            continue;
        }
        for (const auto& w : writes) {
            ref.bytes[w.first] = w.second;
            ref.lineOf[w.first] = n;
        }
    }
    return ref;
}
