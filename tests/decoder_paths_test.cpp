// The decoder's vector paths (the column 16 pairs at a time, the data line
// put together by byte shuffles, a run of lines decoded a batch at a time
// straight from the lines) and its plain paths give, line for line,
// what the record syntax worked out step by step gives: on every line of the
// sample files and the fuzz corpora, and on random records of every type in
// every layout, sound and broken.
#include "records/record_decoder.h"
#include "support/record_lines.h"
#include "support/scoped_switch.h"
#include "support/reference_decoder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the vector paths on or off for one scope.
using VectorPaths = VectorPathsSwitch;

std::string Printable(const std::string& line)
{
    std::string shown;
    for (const char c : line) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        }
    }
    return shown;
}

// The lines as one run, as an export reads them (LF and CR LF ends, the last
// line without one), decoded a batch at a time: each batch line by line must
// be the expected decoded line, and the batches must take every line once.
int CountBatchDifferences(const CRecordDecoder& decoder, const std::vector<std::string>& lines,
                          const std::vector<std::string>& expected)
{
    std::string run;
    for (size_t k = 0; k < lines.size(); ++k) {
        run += lines[k];
        // An empty last line is a line only with its line end.
        if (k + 1 < lines.size() || lines[k].empty())
            run += k % 3 == 0 ? "\r\n" : "\n";
    }
    CRecordDecoder::CLineBatch batch;
    const char* p = run.data();
    const char* const end = p + run.size();
    size_t nTaken = 0;
    int nDiffering = 0;
    while (p < end) {
        const char* const before = p;
        size_t nLines = 0;
        const std::string_view text = decoder.DecodeLines(p, end, batch, &nLines);
        if (p == before || nLines == 0) {
            ADD_FAILURE() << "a batch took no line";
            return nDiffering + 1;
        }
        size_t from = 0;
        for (size_t k = 0; k < nLines; ++k) {
            const size_t nl = text.find('\n', from);
            const std::string got(text.substr(from, nl == std::string_view::npos ? nl : nl - from));
            const size_t at = nTaken + k;
            if ((nl == std::string_view::npos || at >= expected.size() || got != expected[at]) && ++nDiffering <= 5)
                ADD_FAILURE() << "batch line " << at << ": " << Printable(at < lines.size() ? lines[at] : "")
                              << "\n  decoded  " << Printable(got) << "\n  expected "
                              << Printable(at < expected.size() ? expected[at] : "");
            from = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        if (from != text.size() && ++nDiffering <= 5)
            ADD_FAILURE() << "a batch holds more than its lines";
        nTaken += nLines;
    }
    if (nTaken != lines.size() && ++nDiffering <= 5)
        ADD_FAILURE() << "the batches took " << nTaken << " lines of " << lines.size();
    return nDiffering;
}

// What a search takes of the lines a batch at a time must hold every text
// that a line of the batch holds: texts taken from the decoded lines at
// random places (most of them in a column, where a search finds words), and
// through the batch's end of a line, across the column's start.
int CountSearchMisses(const CRecordDecoder& decoder, const std::vector<std::string>& lines,
                      const std::vector<std::string>& expected)
{
    std::string run;
    for (const std::string& line : lines)
        run += line + "\n";
    std::mt19937 random(11u);
    int nMissing = 0;
    for (int k = 0; k < 60; ++k) {
        const std::string& from = expected[random() % expected.size()];
        if (from.empty())
            continue;
        const size_t length = 1 + random() % std::min<size_t>(16, from.size());
        const size_t at = k % 2 == 0 && from.size() >= 22 ? from.size() - 16 - random() % 6
                                                          : random() % (from.size() - length + 1);
        const std::string text = from.substr(at, std::min(length, from.size() - at));
        CRecordDecoder::CLineBatch batch;
        size_t nTaken = 0;
        for (const char *p = run.data(), *end = p + run.size(); p < end;) {
            size_t nLines = 0;
            const std::string_view taken = decoder.DecodeLinesToSearch(p, end, batch, text, &nLines);
            bool bHeld = false;
            for (size_t n = nTaken; n < nTaken + nLines && !bHeld; ++n)
                bHeld = expected[n].find(text) != std::string::npos;
            if (bHeld && taken.find(text) == std::string_view::npos && ++nMissing <= 5)
                ADD_FAILURE() << "a batch from line " << nTaken << " misses " << Printable(text);
            nTaken += nLines;
        }
    }
    return nMissing;
}

// Decodes every line in both syntaxes and all four boundaries (and 7, which
// also selects the none layout), through both paths, against the reference.
// Answers how many lines differed; the first few are reported.
int CountDifferences(const std::vector<std::string>& lines)
{
    int nDiffering = 0;
    CRecordDecoder decoder;
    CString out = "left over from an earlier line";
    for (const bool bVector : {true, false}) {
        const VectorPaths paths(bVector);
        for (const BOOL bIntelHex : {FALSE, TRUE}) {
            for (const int nBoundary : {0, 1, 2, 3, 7}) {
                decoder.m_bIntelHex = bIntelHex;
                decoder.m_nBoundary = nBoundary;
                decoder.SelectLayout();
                std::vector<std::string> expected;
                for (const std::string& line : lines) {
                    decoder.DecodeLine(line, out);
                    expected.push_back(reference::DecodeLine(decoder, line));
                    if (out != expected.back() && ++nDiffering <= 5)
                        ADD_FAILURE() << (bVector ? "vector" : "plain") << " intel " << bIntelHex << " boundary "
                                      << nBoundary << "\n  line     " << Printable(line) << "\n  decoded  "
                                      << Printable(out) << "\n  expected " << Printable(expected.back());
                }
                nDiffering += CountBatchDifferences(decoder, lines, expected);
                nDiffering += CountSearchMisses(decoder, lines, expected);
            }
        }
    }
    return nDiffering;
}

// The lines of a file, split at LF and at CR alike.
void AddLinesOf(const std::string& path, std::vector<std::string>* pLines)
{
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    for (const char c : content) {
        if (c == '\n' || c == '\r') {
            pLines->push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    pLines->push_back(line);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            if (entry->d_type == DT_DIR) {
                for (const std::string& inner : FilesIn(path))
                    files.push_back(inner);
            } else {
                files.push_back(path);
            }
        }
        ::closedir(dir);
    }
    return files;
}

TEST(DecoderPaths, SampleAndCorpusLinesDecodeAsTheReference)
{
    std::vector<std::string> lines;
    const std::vector<std::string> samples = FilesIn(ZEM_SAMPLES_DIR);
    const std::vector<std::string> corpus = FilesIn(ZEM_FUZZ_CORPUS_DIR);
    ASSERT_FALSE(samples.empty());
    ASSERT_FALSE(corpus.empty());
    for (const std::string& path : samples)
        AddLinesOf(path, &lines);
    for (const std::string& path : corpus)
        AddLinesOf(path, &lines);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(CountDifferences(lines), 0);
}

// Data bytes weighted toward what the column treats apart: lead bytes, trail
// bytes, the edges of the shown ranges.
unsigned RandomDataByte(std::mt19937& random)
{
    static const unsigned kEdges[] = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xA1, 0xDF,
                                      0xE0, 0xEF, 0xF0, 0xFC, 0xFD, 0xFF, 0x3F, 0x40, 0x41};
    switch (random() % 4) {
    case 0:
        return kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
    case 1:
        return 0x81 + random() % 0x1F;  // lead bytes, then more leads or trails
    default:
        return random() % 256;
    }
}

// A record of the type given (S0-S9 as '0'-'9', Intel HEX 00-05 as 0-5), sound,
// then in one of the ways a build or an editor breaks one.
std::string RandomRecord(std::mt19937& random, bool bIntelHex, unsigned type)
{
    std::vector<unsigned> data;
    const unsigned nData = random() % 3 == 0 ? random() % 40 : 16;
    for (unsigned k = 0; k < nData; ++k)
        data.push_back(RandomDataByte(random));
    std::string line;
    if (bIntelHex) {
        line = IHex(type, random() % 0x10000, data);
    } else {
        const unsigned nAddress = type == 2 || type == 8 ? 3 : type == 3 || type == 7 ? 4 : 2;
        std::vector<unsigned> address;
        for (unsigned k = 0; k < nAddress; ++k)
            address.push_back(random() % 256);
        line = SRec(static_cast<char>('0' + type), address, data);
    }
    static const char kStrange[] = "abcdefGgz :\x81\x82\x9F\xE0\xEF\xFC\xFF\x7F";
    switch (random() % 9) {
    case 0: // lower-case digits
        for (char& c : line)
            if (c >= 'A' && c <= 'F' && random() % 2 == 0)
                c = static_cast<char>(c - 'A' + 'a');
        break;
    case 1: // a wrong checksum
        line.back() = line.back() == '0' ? '1' : '0';
        break;
    case 2: // an odd length: one digit dropped somewhere
        if (line.size() > 2)
            line.erase(1 + random() % (line.size() - 1), 1);
        break;
    case 3: // bytes that are no digits, NUL among them
        for (int k = 0; k < 3 && line.size() > 1; ++k)
            line[1 + random() % (line.size() - 1)] =
                random() % 7 == 0 ? '\0' : kStrange[random() % (sizeof kStrange - 1)];
        break;
    case 4: // cut short
        line.resize(random() % (line.size() + 1));
        break;
    case 5: // a long line
        for (int k = 0; k < 60; ++k)
            line += "0123456789ABCDEF"[random() % 16];
        break;
    default: // sound
        break;
    }
    return line;
}

TEST(DecoderPaths, RandomRecordsOfEveryTypeDecodeAsTheReference)
{
    std::mt19937 random(20261216u);
    std::vector<std::string> lines;
    for (int round = 0; round < 400; ++round) {
        for (unsigned type = 0; type <= 9; ++type)
            lines.push_back(RandomRecord(random, false, type));
        for (unsigned type = 0; type <= 5; ++type)
            lines.push_back(RandomRecord(random, true, type));
    }
    EXPECT_EQ(CountDifferences(lines), 0);
}

// Data records whose bytes are runs of lead bytes and trail bytes and the
// edges of both, where one lead byte takes the next pair and the pair after
// is free again: the column worked out for 16 pairs at once must pair them
// as the one-by-one walk does.
TEST(DecoderPaths, RunsOfLeadAndTrailBytesPairAsTheReference)
{
    static const unsigned kBytes[] = {0x81, 0x9F, 0xE0, 0xEF, 0x80, 0xA0, 0x40, 0x7E, 0x7F, 0xFC, 0xFD, 0x41, 0xB1};
    std::mt19937 random(31u);
    std::vector<std::string> lines;
    for (int k = 0; k < 3000; ++k) {
        std::vector<unsigned> data;
        const unsigned nKinds = 2 + random() % (sizeof kBytes / sizeof kBytes[0] - 1);
        for (int i = 0; i < 16; ++i)
            data.push_back(kBytes[random() % nKinds]);
        lines.push_back(SRec('3', {static_cast<unsigned>(random() % 256), 0, 0, 0x10}, data));
        lines.push_back(SRec('1', {0x12, 0x34}, data));
        lines.push_back(IHex(0, static_cast<unsigned>(random() % 0x10000), data));
    }
    EXPECT_EQ(CountDifferences(lines), 0);
}

// Lines far longer than a batch: an entry address that runs on, a data
// record with thousands of digits.
TEST(DecoderPaths, LongLinesDecodeAsTheReferenceInBatches)
{
    std::string entry = "S7";
    std::string data = "S3FF00001000";
    std::string intel = ":FF100000";
    for (int k = 0; k < 300000; ++k) {
        entry += "0123456789ABCDEF"[k % 16];
        data += "89ABCDEF01234567"[k % 16];
        intel += "FEDCBA9876543210"[k % 16];
    }
    EXPECT_EQ(CountDifferences({"S00F000068656C6C6F202020202000003C", entry, data, intel, "S9030000FC", entry}), 0);
}

// The column alone, at every length (odd ones pair the last digit with the
// end of the text) and from any bytes, raw Shift-JIS included.
TEST(DecoderPaths, ColumnTextIsTheReferenceAtEveryLength)
{
    std::mt19937 random(7u);
    static const char kAlphabet[] = "0123456789ABCDEFabcdef0123456789ABCDEF8899EE G\x81\x82\xE0\xFC\xB1";
    const CRecordDecoder decoder;
    int nDiffering = 0;
    for (const bool bVector : {true, false}) {
        const VectorPaths paths(bVector);
        for (int k = 0; k < 20000; ++k) {
            const size_t n = k % 3 == 0 ? 32 : random() % 70;
            std::string hex;
            for (size_t i = 0; i < n; ++i)
                hex += random() % 50 == 0 ? '\0' : kAlphabet[random() % (sizeof kAlphabet - 1)];
            const std::string expected = reference::HexToText(hex);
            if (decoder.HexToText(hex) != expected && ++nDiffering <= 5)
                ADD_FAILURE() << (bVector ? "vector " : "plain ") << Printable(hex);
        }
    }
    EXPECT_EQ(nDiffering, 0);
}

} // namespace
