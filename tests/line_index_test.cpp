// The line index on its own: built by a scan of a file, compared with a plain
// splitter of the same bytes, over read buffers smaller than a line.
#include "document/line_index.h"
#include "base/file.h"
#include "support/reference_lines.h"
#include "support/scoped_switch.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// n lines "S1 <n>" of growing length, each ended by eol; the last one
// without a line end when lastEol is false.
std::string Lines(int n, const std::string& eol, bool lastEol = true, std::size_t width = 0)
{
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::string line = "S1 " + std::to_string(i);
        if (line.size() < width)
            line += std::string(width - line.size() + static_cast<std::size_t>(i % 7), 'A');
        text += line + (i < n || lastEol ? eol : "");
    }
    return text;
}

// The bytes are made by the test that uses them, not when the tests are
// listed: every test program start would otherwise build them all.
struct IndexCase {
    const char* name;
    std::string (*make)();
    int lines;  // as the reader counts them, to make sure the case is what it says
};

class LineIndexTest : public ::testing::TestWithParam<IndexCase> {
protected:
    void SetUp() override { bytes = GetParam().make(); }

    // Scans path with a reader of the given buffer size into index.
    void Build(const std::string& path, std::size_t buffer, CLineIndex& index)
    {
        CStdioFile file(buffer);
        ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
        const std::vector<ReferenceLine> expected = ReferenceLines(bytes);
        int seen = 0;
        index.Scan(file, [&](int number, FileOffset length, int first, FileOffset next) {
            EXPECT_EQ(number, seen + 1);
            if (seen < static_cast<int>(expected.size())) {
                const ReferenceLine& want = expected[static_cast<std::size_t>(seen)];
                EXPECT_EQ(length, static_cast<FileOffset>(want.text.size())) << number;
                EXPECT_EQ(first, want.text.empty() ? -1 : static_cast<unsigned char>(want.text[0])) << number;
                EXPECT_EQ(next, want.next) << number;
            }
            ++seen;
            return true;
        });
        EXPECT_EQ(seen, static_cast<int>(expected.size()));
    }

    CTempDir dir;
    std::string bytes;
};

TEST_P(LineIndexTest, EntriesSeeksAndLineNumbersAgreeWithTheLines)
{
    const IndexCase& c = GetParam();
    const std::vector<ReferenceLine> lines = ReferenceLines(bytes);
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
    const std::string path = dir.Write("f.mot", bytes);
    const std::string text = bytes.substr(0, bytes.find('\x1A'));

    for (std::size_t buffer : {16, 17, 64, 1024 * 1024}) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer);
        CLineIndex index;
        Build(path, buffer, index);
        ASSERT_EQ(index.GetLineCount(), c.lines);

        // One entry for each whole hundred lines, and the first at 0.
        ASSERT_EQ(index.GetEntryCount(), c.lines / CLineIndex::kStep + 1);
        for (int k = 0; k < index.GetEntryCount(); ++k) {
            const int line = k * CLineIndex::kStep;
            const FileOffset want = line < c.lines ? lines[static_cast<std::size_t>(line)].start
                                    : line == 0     ? 0
                                                    : lines[static_cast<std::size_t>(line - 1)].next;
            EXPECT_EQ(index.GetEntry(k), want) << k;
        }

        CStdioFile file(buffer);
        ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
        CString got;
        for (int n = 0; n < c.lines; ++n) {
            const ReferenceLine& want = lines[static_cast<std::size_t>(n)];
            ASSERT_TRUE(index.SeekToLine(file, n)) << n;
            EXPECT_EQ(file.GetPosition(), want.start) << n;
            ASSERT_TRUE(file.ReadString(got)) << n;
            EXPECT_EQ(got, want.text) << n;

            // From the top, and from a known line before it.
            EXPECT_EQ(index.LineAt(want.start, text.data(), 0, 0), n);
            const int from = n / 3;
            const FileOffset fromPos = lines[static_cast<std::size_t>(from)].start;
            EXPECT_EQ(index.LineAt(want.start, text.data() + fromPos, fromPos, from), n);
        }
        // Just past the last line: the file's end, with no line left.
        EXPECT_TRUE(index.SeekToLine(file, c.lines));
        EXPECT_FALSE(file.ReadString(got));
        // After a last line end, the end is where the line after the last
        // would start.
        if (text.empty() || text.back() == '\n') {
            EXPECT_EQ(index.LineAt(static_cast<FileOffset>(text.size()), text.data(), 0, 0), c.lines);
        }
    }
}

// The same index when the lines that start with S are taken many at a time,
// over buffers too small for that, just large enough, and large: the same
// entries, the same count, and the longest and the last line as the lines
// have them; unmeasured, the same but for the longest, by the vector path
// and by the plain one. Lines that do not start with S go to the visitor.
TEST_P(LineIndexTest, BulkScanGivesTheSameIndex)
{
    const std::vector<ReferenceLine> lines = ReferenceLines(bytes);
    const std::string path = dir.Write("f.mot", bytes);
    CLineIndex plain;
    Build(path, 1024 * 1024, plain);
    FileOffset longest = 0;
    for (const ReferenceLine& line : lines)
        longest = std::max(longest, static_cast<FileOffset>(line.text.size()));

    for (const bool measure : {true, false})
    for (const bool wide : {true, false})
    for (std::size_t buffer : {16, 64, 65, 130, 1000, 1024 * 1024}) {
        if (measure && !wide)
            continue;
        SCOPED_TRACE(testing::Message() << "buffer " << buffer << (measure ? "" : ", unmeasured")
                                        << (wide ? "" : ", plain path"));
        VectorPathsSwitch widePath(wide);
        CStdioFile file(buffer);
        ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
        CLineIndex index;
        const int mark = 'S';
        FileOffset seenLongest = 0;
        FileOffset lastStart = 0;
        FileOffset lastLength = 0;
        FileOffset lastNext = 0;
        std::vector<bool> visited(lines.size() + 1);
        index.ScanInBulk(
            file, mark, 1 << 30,
            [&](int number, FileOffset length, int, FileOffset next) {
                visited[static_cast<std::size_t>(number - 1)] = true;
                seenLongest = std::max(seenLongest, length);
                lastStart = lastNext;
                lastLength = length;
                lastNext = next;
                return true;
            },
            [&](const CLineIndex::MarkedRun& run) {
                seenLongest = std::max(seenLongest, run.nLongest);
                lastStart = run.lastStart;
                lastLength = run.lastLength;
                lastNext = run.lastNext;
                return true;
            },
            measure);
        ASSERT_EQ(index.GetLineCount(), plain.GetLineCount());
        ASSERT_EQ(index.GetEntryCount(), plain.GetEntryCount());
        for (int k = 0; k < index.GetEntryCount(); ++k)
            EXPECT_EQ(index.GetEntry(k), plain.GetEntry(k)) << k;
        if (measure) {
            EXPECT_EQ(seenLongest, longest);
        }
        // A line that does not start with the mark is the visitor's to judge
        // (the document refuses it there), never taken in bulk.
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (lines[k].text.empty() || lines[k].text[0] != 'S') {
                EXPECT_TRUE(visited[k]) << "line " << k + 1 << " '" << lines[k].text << "' taken in bulk";
            }
        }
        if (!lines.empty()) {
            EXPECT_EQ(lastStart, lines.back().start);
            EXPECT_EQ(lastLength, static_cast<FileOffset>(lines.back().text.size()));
            EXPECT_EQ(lastNext, lines.back().next);
        }
    }
}

// Lines of many lengths, mostly S lines, with the lines the bulk scan leaves
// to the line-by-line one among them.
std::string MixedLines()
{
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "S3" + std::string(static_cast<std::size_t>((i * 37) % 150), 'A' + i % 6);
        switch (i % 97) {
        case 5: line.clear(); break;           // an empty line
        case 11: line = ":00000001FF"; break;  // another mark
        case 17: line = "\r"; break;           // CR LF alone
        case 23: line += "\rS"; break;         // a lone CR inside
        default: break;
        }
        text += line + (i % 3 == 0 ? "\r\n" : "\n");
    }
    return text;
}

// Short lines, so that a block of 64 bytes holds several whole ones and the
// longest may be one of them: lengths of every kind, CR LF and LF line ends
// mixed, so that the CR of one line end counts and the other does not.
std::string ShortLines()
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "S" + std::string(static_cast<std::size_t>((i * 7919) % 40), 'x') + (i % 2 ? "\r\n" : "\n");
    return text;
}

// Lines of five bytes with one of nine among them: the longest, inside a
// block; and CR LF lines as long as the longest LF line.
std::string OneLongerLine(bool bCrLf)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i == 150 ? "S12345678\n" : bCrLf && i % 3 == 0 ? "S12345678\r\n" : "S123\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineIndexTest,
    ::testing::Values(
        IndexCase{"Empty", [] { return std::string(); }, 0},
        IndexCase{"OneLineWithoutLineEnd", [] { return std::string("S1 only"); }, 1},
        IndexCase{"OneLineWithLineEnd", [] { return std::string("S1 only\n"); }, 1},
        IndexCase{"NinetyNineLines", [] { return Lines(99, "\n"); }, 99},
        IndexCase{"HundredLines", [] { return Lines(100, "\n"); }, 100},
        IndexCase{"HundredLinesLastWithoutLineEnd", [] { return Lines(100, "\n", false); }, 100},
        IndexCase{"HundredAndOneLines", [] { return Lines(101, "\n"); }, 101},
        IndexCase{"ThreeHundredCrLfLines", [] { return Lines(300, "\r\n"); }, 300},
        IndexCase{"LastOfTwoHundredFiftyWithoutLineEnd", [] { return Lines(250, "\r\n", false); }, 250},
        // A lone CR ends no line: 150 LF lines, each with a CR inside.
        IndexCase{"LoneCrStaysInTheLine", [] { return Lines(150, "\rX\n"); }, 150},
        IndexCase{"LoneCrOnly", [] { return Lines(150, "\r"); }, 1},
        IndexCase{"MixedLineEnds", [] { return Lines(120, "\n") + Lines(120, "\r\n"); }, 240},
        IndexCase{"EmptyLines", [] { return std::string(230, '\n'); }, 230},
        IndexCase{"CtrlZEndsTheFile", [] { return Lines(205, "\n") + "\x1A" + Lines(50, "\n"); }, 205},
        // Lines of 200 bytes and more, past the smaller read buffers.
        IndexCase{"LinesLongerThanTheBuffer", [] { return Lines(230, "\r\n", true, 200); }, 230},
        IndexCase{"OneLineLongerThanTheBuffer", [] { return std::string(5000, 'S'); }, 1},
        IndexCase{"MixedLinesAndMarks", [] { return MixedLines(); }, 3000},
        IndexCase{"MixedLinesWithoutLastLineEnd", [] { return MixedLines() + "S3AB"; }, 3001},
        IndexCase{"MixedLinesThenCtrlZ", [] { return MixedLines() + "S3AB\x1AS3CD\n"; }, 3001},
        IndexCase{"ShortLinesOfManyLengths", [] { return ShortLines(); }, 3000},
        IndexCase{"OneLongerLineAmongShortOnes", [] { return OneLongerLine(false); }, 300},
        IndexCase{"CrLfLinesAsLongAsTheLongest", [] { return OneLongerLine(true); }, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineIndexScan, StopsAtTheLineTheVisitorRefusesWithoutCountingIt)
{
    CTempDir dir;
    const std::string path = dir.Write("f.mot", Lines(300, "\n"));
    CStdioFile file(64);
    ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
    CLineIndex index;
    int last = 0;
    index.Scan(file, [&](int number, FileOffset, int, FileOffset) {
        last = number;
        return number < 201;
    });
    EXPECT_EQ(last, 201);
    EXPECT_EQ(index.GetLineCount(), 200);
    EXPECT_EQ(index.GetEntryCount(), 3);
}

// The bulk scan leaves the lines near the limit to the visitor, which
// refuses the first past it: measured or not, short lines or long, and
// whatever the limit's place in a block or a batch of blocks, by either path.
TEST(LineIndexScan, TheBulkScanHandsTheLineAfterTheLimitToTheVisitor)
{
    CTempDir dir;
    for (const std::string& text : {Lines(20000, "\n"), ShortLines() + ShortLines() + ShortLines()}) {
        const std::string path = dir.Write("f.mot", text);
        for (const int limit : {1, 63, 64, 65, 1000, 4097, 8999})
            for (const bool measure : {true, false})
            for (const bool wide : {true, false}) {
                if (measure && !wide)
                    continue;
                SCOPED_TRACE(testing::Message() << "limit " << limit << (measure ? "" : ", unmeasured")
                                                << (wide ? "" : ", plain path"));
                VectorPathsSwitch widePath(wide);
                CStdioFile file(256 * 1024);
                ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
                CLineIndex index;
                int refused = 0;
                const int mark = 'S';
                index.ScanInBulk(
                    file, mark, limit,
                    [&](int number, FileOffset, int, FileOffset) {
                        if (number <= limit)
                            return true;
                        refused = number;
                        return false;
                    },
                    [](const CLineIndex::MarkedRun&) { return true; }, measure);
                EXPECT_EQ(refused, limit + 1);
                EXPECT_EQ(index.GetLineCount(), limit);
                EXPECT_EQ(index.GetEntryCount(), 1 + limit / CLineIndex::kStep);
            }
    }
}

TEST(LineIndexSeek, AnswersFalseWhenTheFileBecameShorter)
{
    CTempDir dir;
    const std::string path = dir.Write("f.mot", Lines(250, "\n"));
    CLineIndex index;
    {
        CStdioFile file(64);
        ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
        index.Scan(file, [](int, FileOffset, int, FileOffset) { return true; });
    }
    ASSERT_EQ(index.GetLineCount(), 250);
    // The file now ends inside the third block: its later lines are gone.
    dir.Write("f.mot", Lines(210, "\n"));
    CStdioFile file(64);
    ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
    EXPECT_TRUE(index.SeekToLine(file, 209));
    EXPECT_FALSE(index.SeekToLine(file, 240));
}

} // namespace

namespace {

// Intel HEX lines with 02 and 04 records at and beside entry boundaries,
// one of them faulty, and data records between; eol ends each line.
std::vector<std::string> BaseLines(int n)
{
    auto record = [](unsigned type, unsigned word) {
        char text[32];
        const unsigned sum = 2 + type + (word >> 8) + (word & 0xFF);
        std::snprintf(text, sizeof text, ":020000%02X%04X%02X", type, word, (0x100 - (sum & 0xFF)) & 0xFF);
        return std::string(text);
    };
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 99 || i % 997 == 0 || i == 100 || i == 301)
            lines.push_back(record(i % 3 == 0 ? 2 : 4, static_cast<unsigned>(i)));
        else if (i == 502)
            lines.push_back(":020000040001F8");  // checksum wrong: no base
        else
            lines.push_back(":1000000048656C6C6F2C20576F726C6420313233F1");
    }
    return lines;
}

} // namespace

TEST(LineIndexBases, EachEntryHasTheBaseInForceAtItsLineWhateverTheReadsCut)
{
    CTempDir dir;
    const std::vector<std::string> lines = BaseLines(2345);
    // The base in force before each line, followed line by line from the top.
    std::vector<std::uint32_t> expected;
    std::uint32_t base = 0;
    for (const std::string& line : lines) {
        expected.push_back(base);
        unsigned count = 0, offset = 0, type = 0, word = 0, sum = 0;
        if (line.size() == 15 && std::sscanf(line.c_str(), ":%2x%4x%2x%4x%2x", &count, &offset, &type, &word, &sum) == 5
            && count == 2 && (type == 2 || type == 4)
            && ((count + (offset >> 8) + (offset & 0xFF) + type + (word >> 8) + (word & 0xFF) + sum) & 0xFF) == 0)
            base = type == 2 ? word << 4 : word << 16;
    }
    for (const char* eol : {"\n", "\r\n"}) {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + eol;
        const std::string path = dir.Write("bases.hex", bytes);
        // Reads that cut records anywhere, the colon and its first digit included.
        for (std::size_t buffer : {std::size_t{16}, std::size_t{17}, std::size_t{29}, std::size_t{64},
                                   std::size_t{4096}, std::size_t{256 * 1024}}) {
            CStdioFile file(buffer);
            ASSERT_TRUE(file.Open(path, CStdioFile::modeRead));
            CLineIndex index;
            CLineIndex::CBaseFeed feed(index);
            file.SetTap([&](const char* data, std::size_t length) { feed.Feed(data, length); });
            index.Scan(file, [](int, FileOffset, int, FileOffset) { return true; });
            file.TapConsumed();
            feed.Finish();
            ASSERT_EQ(index.GetLineCount(), static_cast<int>(lines.size()));
            for (int k = 0; k < index.GetEntryCount() && k * CLineIndex::kStep < static_cast<int>(lines.size()); ++k)
                EXPECT_EQ(index.GetEntryBase(k), expected[static_cast<std::size_t>(k * CLineIndex::kStep)])
                    << "entry " << k << ", buffer " << buffer << ", eol " << (eol[0] == '\r' ? "CR LF" : "LF");
        }
    }
}
