// The cache window with lines longer than it keeps whole: it holds a long
// line's head only, yet the panes get the columns they ask for, and the
// export the very bytes, that the whole line gives; and a line of 100 MiB is
// held by nothing but the request for it whole.
#include "document/zemdoc.h"
#include "base/strings.h"
#include "support/child_process.h"
#include "support/listing_fixture.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using CacheWindowTest = ListingFixture;

// A line of n bytes after head: digits, Shift-JIS characters, runs of bytes
// that may lead a double-byte character, and (if given) a NUL at nulAt.
std::string LongLine(const std::string& head, std::size_t n, std::size_t nulAt = std::string::npos)
{
    std::string line = head;
    const char pieces[][8] = {"0123", "\x82\xa0", "\x81\x81\x81", "AB", "\xe0"};
    for (std::size_t k = 0; line.size() < head.size() + n; ++k)
        line += pieces[(k * 7 + k / 13) % 5];
    line.resize(head.size() + n);
    if (nulAt < line.size())
        line[nulAt] = '\0';
    return line;
}

TEST_F(CacheWindowTest, LongLinesGiveThePanesAndTheExportWhatTheWholeLineGives)
{
    const std::size_t kLong = 1536 * 1024;  // past the export's 1 MiB buffer
    const std::vector<std::string> lines = {
        "S113100048656C6C6F2C20576F726C6420313233DE",
        LongLine("S1131000", kLong),
        LongLine("S9031000", kLong),
        LongLine("S8", kLong, 100 * 1024),
        LongLine("S7", kLong, 40),
        "S9031000EC",
    };
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    Open(bytes);

    for (const CView* pane : {static_cast<const CView*>(&left), static_cast<const CView*>(&right)}) {
        for (int n = 0; n < static_cast<int>(lines.size()); ++n) {
            const CString whole = doc.GetLine(pane, n);
            if (pane == &left) {
                ASSERT_EQ(whole, lines[static_cast<std::size_t>(n)]) << n;
            }
            for (const FileOffset first : {0, 5, 1000, 65530, 65536, 70001, 150000, 1572800, 1572900, 1600000}) {
                SCOPED_TRACE(std::to_string(n) + (pane == &left ? " left " : " right ") + std::to_string(first));
                FileOffset textFirst = -1;
                const CString part = doc.GetLineColumns(pane, n, first, 100, &textFirst);
                ASSERT_GE(textFirst, 0);
                ASSERT_LE(textFirst, std::max<FileOffset>(first, 0));
                ASSERT_LE(static_cast<std::size_t>(textFirst) + part.size(), whole.size());
                EXPECT_TRUE(part == whole.substr(static_cast<std::size_t>(textFirst), part.size()));
                const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(first) + 100, whole.size());
                EXPECT_GE(static_cast<std::size_t>(textFirst) + part.size(), wanted);
                // The part starts where the whole line's characters start.
                if (textFirst > 0) {
                    EXPECT_FALSE(IsSjisLeadByte(static_cast<unsigned char>(whole[static_cast<std::size_t>(textFirst) - 1])));
                }
            }
        }
    }
    EXPECT_EQ(doc.GetLine(&right, 2).size(), std::string("entry address ").size() + lines[2].size() - 6);
    EXPECT_EQ(doc.GetLine(&right, 3).size(), std::string("entry address ").size() + 100 * 1024 - 4);
    EXPECT_EQ(Export(), RightPaneText());
}

// ---------------------------------------------------------------------------
// A line of 100 MiB: opening, decoding and the export never hold it; asking
// for it whole holds it once. Measured as peak resident memory in a child, so
// that this process's own peak does not hide the growth.

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Resets the peak to what is resident now, and answers that.
long ResetPeakResidentKiB()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return PeakResidentKiB();
}

TEST_F(CacheWindowTest, HugeLineIsNotHeldByOpeningAndHeldOnceByReading)
{
#ifdef ZEM_ADDRESS_SPACE_RESERVED
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine distort resident memory";
#endif
    constexpr long kLineBytes = 100L * 1024 * 1024;
    path = dir.Path("huge.mot");
    {
        std::ofstream out(path, std::ios::binary);
        // A data record whose first 16 bytes spell "Hello, World 123".
        out << "S1131000" << "48656C6C6F2C20576F726C6420313233";
        const std::string chunk(1024 * 1024, 'A');
        for (long written = 40; written < kLineBytes; written += static_cast<long>(chunk.size()))
            out.write(chunk.data(), static_cast<std::streamsize>(std::min<long>(chunk.size(), kLineBytes - written)));
        out << "\nS9031000EC\n";
    }
    ASSERT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(kLineBytes + 12));

    const std::optional<std::string> result = RunInChild([&] {
        std::ostringstream report;
        long base = ResetPeakResidentKiB();
        const BOOL opened = doc.OnOpenDocument(path);
        report << opened << " " << CZemDocTestPeer(doc).MaxLineLength() << " " << PeakResidentKiB() - base;
        doc.SetPathName(path, FALSE);

        base = ResetPeakResidentKiB();
        const CString decoded = doc.GetLine(&right, 0);
        report << " " << PeakResidentKiB() - base << " " << (decoded.find(": Hello, World 123") != CString::npos);

        base = ResetPeakResidentKiB();
        const std::size_t length = doc.GetLine(&left, 0).size();
        report << " " << PeakResidentKiB() - base << " " << length;

        for (BOOL down : {TRUE, FALSE}) {
            int line = down ? 0 : 1;
            int column = 0;
            base = ResetPeakResidentKiB();
            const BOOL found = doc.SearchText(&left, "AAAB", down, &column, &line);
            report << " " << PeakResidentKiB() - base << " " << found;
        }

        base = ResetPeakResidentKiB();
        ui.saveNames.push_back(dir.Path("huge.txt"));
        doc.OnSaveDecodedListing();
        report << " " << PeakResidentKiB() - base << " " << fs::file_size(dir.Path("huge.txt"));
        return report.str();
    });
    ASSERT_TRUE(result.has_value());
    RecordProperty("peaks", *result);
    std::istringstream in(*result);
    long opened, longest, openKiB, rightKiB, decodedOk, leftKiB, leftLength, downKiB, downFound, upKiB, upFound,
        exportKiB, exportSize;
    in >> opened >> longest >> openKiB >> rightKiB >> decodedOk >> leftKiB >> leftLength >> downKiB >> downFound >>
        upKiB >> upFound >> exportKiB >> exportSize;
    ASSERT_TRUE(in) << *result;
    const long lineKiB = kLineBytes / 1024;
    SCOPED_TRACE("peak growth in KiB of open, right line, left line, search down, search up, export: " + *result);
    EXPECT_TRUE(opened);
    EXPECT_EQ(longest, kLineBytes);
    EXPECT_LT(openKiB, 16 * 1024);
    // The cache window holds the line's head; its decoded line needs no more.
    EXPECT_LT(rightKiB, 4 * 1024);
    EXPECT_TRUE(decodedOk);
    // The left pane's text asked for whole is read whole, once.
    EXPECT_LT(leftKiB, lineKiB * 3 / 2);
    EXPECT_EQ(leftLength, kLineBytes);
    // The search reads the file itself, one line at a time, into a buffer
    // that doubles while the line does not fit: up to twice the line at the
    // moment it grows, never a second copy on top.
    EXPECT_LT(downKiB, lineKiB * 5 / 2);
    EXPECT_LT(upKiB, lineKiB * 5 / 2);
    EXPECT_FALSE(downFound);
    EXPECT_FALSE(upFound);
    // The export decodes the line from its head, in its own buffers.
    EXPECT_LT(exportKiB, 8 * 1024);
    EXPECT_EQ(exportSize, 78 + 1 + 18 + 1);
}

} // namespace
