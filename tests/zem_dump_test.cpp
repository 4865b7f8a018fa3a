// zem_dump started as a script starts it: its exit status, its messages, and
// the download file left as it was whatever its standard output is and
// whatever limits the system sets.
#include "records/goto_text.h"
#include "records/record_check.h"
#include "base/messages.h"
#include "base/strings.h"
#include "support/child_process.h"
#include "support/dump_process.h"
#include "support/record_lines.h"
#include "support/reference_decoder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kRecord[] = "S113100048656C6C6F2C20576F726C6420313233DE\n";
const char kListing[] = "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123\n";


// Standard output that is the download file itself, by any way of opening
// it: refused before a byte is read or written.
TEST(ZemDumpTest, RefusesStandardOutputThatIsTheInputFile)
{
    CTempDir dir;
    const std::string input = dir.Write("in.mot", kRecord);
    fs::create_hard_link(input, dir.Path("hard.mot"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int flags;
        std::string outName;
    } cases[] = {
        {"appended", {input}, O_WRONLY | O_APPEND, input},
        {"read and written", {input}, O_RDWR, input},
        {"another name", {dir.Path("hard.mot")}, O_WRONLY | O_APPEND, input},
        {"info appended", {"--info", input}, O_WRONLY | O_APPEND, dir.Path("hard.mot")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DumpRun run = RunDump(c.args, [&] {
            const int fd = open(c.outName.c_str(), c.flags);
            dup2(fd, 1);
        });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "入力ファイルと出力ファイルが同じです！\n");
        EXPECT_EQ(CTempDir::Read(input), kRecord);
    }
    // Any other output is written as ever.
    const DumpRun run = RunDump({input});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kListing);
}

// A file-size limit makes the write fail, reported as that limit (not as a
// full disk: the disk may have plenty of room), instead of
// a signal ending the program with half a listing.
TEST(ZemDumpTest, FileSizeLimitIsReportedAsTheLimit)
{
    CTempDir dir;
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += kRecord;
    const std::string input = dir.Write("in.mot", bytes);
    const std::string output = dir.Path("out.txt");
    const DumpRun run = RunDump({input}, [&] {
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("ファイルサイズの上限（ulimit -f）を超えるため書き込めません。"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ディスクに空きがありません。"), std::string::npos) << run.err;
    EXPECT_EQ(CTempDir::Read(input), bytes);
}

// One data record of 100 MiB decodes to one short line under an address-space
// limit far below what holding the line would take.
TEST(ZemDumpTest, HugeLineUnderAMemoryLimitGivesItsDecodedLine)
{
#ifdef ZEM_ADDRESS_SPACE_RESERVED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test could set";
#endif
    CTempDir dir;
    const std::string input = dir.Path("huge.mot");
    {
        std::ofstream out(input, std::ios::binary);
        out << "S1131000" << "48656C6C6F2C20576F726C6420313233";
        const std::string chunk(1024 * 1024, 'A');
        for (int i = 0; i < 100; ++i)
            out << chunk;
        out << "\nS9031000EC\n";
    }
    const DumpRun run = RunDump({input}, [] {
        const rlimit limit{100L * 1024 * 1024, 100L * 1024 * 1024};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kListing) + "entry address 1000\n");
}

// The record check and the map read such a line in pieces too: the fault the
// line check finds, under the same limit.
TEST(ZemDumpTest, HugeLineUnderAMemoryLimitIsChecked)
{
#ifdef ZEM_ADDRESS_SPACE_RESERVED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test could set";
#endif
    CTempDir dir;
    const std::string input = dir.Path("huge.mot");
    constexpr std::size_t kDigits = 100 * 1024 * 1024;
    {
        std::ofstream out(input, std::ios::binary);
        out << "S1131000" << "48656C6C6F2C20576F726C6420313233";
        const std::string chunk(1024 * 1024, 'A');
        for (std::size_t i = 0; i < kDigits / chunk.size(); ++i)
            out << chunk;
        out << "\nS1131010000102030405060708090A0B0C0D0E0F00\nS9031000EC\n";
    }
    const auto limited = [] {
        const rlimit limit{100L * 1024 * 1024, 100L * 1024 * 1024};
        setrlimit(RLIMIT_AS, &limit);
    };
    CRecordFault count;
    count.kind = RecordFault::badCount;
    count.nFound = static_cast<std::uint32_t>((6 + 32 + kDigits) / 2);
    count.nExpected = 0x14;
    CRecordFault checksum;
    checksum.kind = RecordFault::badChecksum;
    checksum.nExpected = 0x54;
    const DumpRun check = RunDump({"--utf8", "--check", input}, limited);
    EXPECT_EQ(check.signal, 0);
    EXPECT_EQ(check.exitCode, 3) << check.err;
    EXPECT_EQ(check.out, "1: " + Utf8FromSjis(DescribeFault(count)) + "\n2: " + Utf8FromSjis(DescribeFault(checksum)) + "\n");
    const DumpRun map = RunDump({"--utf8", "--map", input}, limited);
    EXPECT_EQ(map.exitCode, 0) << map.err;
    EXPECT_EQ(map.out, "開始アドレス 00001000\n全体 CRC32=00000000\n");
}

// The length the user is told is the real one, past the panes' int range.
TEST(ZemDumpTest, InfoGivesTheRealLengthOfTheLongestLine)
{
    CTempDir dir;
    const std::string input = dir.Write("long.mot", "S1");
    constexpr off_t kLength = 1073741826;  // sparse: takes no disk space
    ASSERT_EQ(truncate(input.c_str(), kLength), 0);
    const DumpRun run = RunDump({"--info", input});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "format: S-record\nlines: 1\nlongest: 1073741826\n");
}

// From a working folder deeper than the system's limit on a full name, the
// file named relative to it is read by that name.
TEST(ZemDumpTest, ReadsARelativeNameFromAFolderDeeperThanTheLimitOnNames)
{
    CTempDir dir;
    const std::string part(200, 'd');
    const int depth = PATH_MAX / static_cast<int>(part.size()) + 2;
    const DumpRun run = RunDump({"probe.mot"}, [&] {
        if (chdir(dir.Path("").c_str()) != 0)
            _exit(126);
        for (int i = 0; i < depth; ++i) {
            if (mkdir(part.c_str(), 0700) != 0 || chdir(part.c_str()) != 0)
                _exit(126);
        }
        std::ofstream("probe.mot", std::ios::binary) << kRecord;
    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kListing);
    // No full name reaches the deepest folders: they go one by one from
    // inside, in a child, so that this process keeps its working folder.
    const pid_t pid = fork();
    if (pid == 0) {
        bool removed = chdir(dir.Path("").c_str()) == 0;
        for (int i = 0; removed && i < depth; ++i)
            removed = chdir(part.c_str()) == 0;
        removed = removed && unlink("probe.mot") == 0;
        for (int i = 0; removed && i < depth; ++i)
            removed = chdir("..") == 0 && rmdir(part.c_str()) == 0;
        _exit(removed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_empty(dir.Path("")));
}

// --find as a script uses it: every match as LINE:COLUMN, the text taken
// from a UTF-8 terminal.
struct FindCase {
    const char* name;
    std::vector<std::string> args;  // before the file name
    int exitCode;
    const char* out;
};

class ZemDumpFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(ZemDumpFind, PrintsEveryMatchAsLineAndColumn)
{
    CTempDir dir;
    // Line 2 carries "日本" (93FA 967B) in its data; line 3 "AAA".
    const std::string path = dir.Write("f.mot",
                                       "S00600004844521B\r\n"
                                       "S1091000313293FA967BE4\r\n"
                                       "S1061010414141F4\r\n"
                                       "S9031000EC\r\n");
    const FindCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back(path);
    const DumpRun run = RunDump(args, [] { setenv("LC_ALL", "C.UTF-8", 1); });
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZemDumpFind,
    ::testing::Values(
        FindCase{"LeftPaneByDefault", {"--find", "1000"}, 0, "2:4\n4:4\n"},
        FindCase{"OverlappingMatchesStepByOneByte", {"--find", "AA", "--pane", "right"}, 0, "3:62\n3:63\n"},
        FindCase{"KanjiTypedInUtf8", {"--find", "日本", "--pane", "right"}, 0, "2:64\n"},
        FindCase{"ByteBoundary", {"--find", "31 32", "--pane", "right"}, 0, "2:11\n"},
        FindCase{"WordBoundary", {"--find", "3132 ", "--pane", "right", "--boundary", "word"}, 0, "2:11\n"},
        FindCase{"NothingFound", {"--find", "zz"}, 3, ""},
        FindCase{"NoShiftJisForm", {"--find", "é"}, 3, ""},
        FindCase{"EmptyTextIsAUsageError", {"--find", ""}, 2, ""},
        FindCase{"UnknownPane", {"--find", "A", "--pane", "middle"}, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZemDumpFindFile, RefusedAndUnreadableFilesKeepTheirStatus)
{
    CTempDir dir;
    EXPECT_EQ(RunDump({"--find", "A", dir.Write("text.txt", "hello\n")}).exitCode, 1);
    EXPECT_EQ(RunDump({"--find", "A", dir.Path("missing.mot")}).exitCode, 2);
}

// --check, --map and --utf8 over the record files in data/records, made by
// objcopy and srec_cat, and with faults put in.
const std::string kData = ZEM_DATA_DIR "/records/";
const std::string kSamples = ZEM_SAMPLES_DIR "/";

// Arguments given as words separated by spaces (none of these paths has one).
DumpRun RunDumpWords(const std::string& words)
{
    std::vector<std::string> args;
    std::istringstream in(words);
    for (std::string word; in >> word;)
        args.push_back(word);
    return RunDump(args);
}

std::string ReadFile(const std::string& path)
{
    return CTempDir::Read(path);
}

// srec_info's ranges ("Data:   0100 - 0263", further ranges on lines of
// their own) and entry address, widened to 8 digits as zem_dump writes them.
std::vector<std::string> SrecInfoMap(const std::string& text)
{
    std::vector<std::string> map;
    std::istringstream in(text);
    std::string line;
    std::string start;
    auto widen = [](const std::string& hex) { return std::string(8 - hex.size(), '0') + hex; };
    auto isHex = [](const std::string& word) {
        return !word.empty() && word.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    };
    const std::string entry = "Execution Start Address: ";
    while (std::getline(in, line)) {
        if (line.compare(0, entry.size(), entry) == 0) {
            start = widen(line.substr(entry.size()));
            continue;
        }
        // "Data:   FIRST - LAST", or "        FIRST - LAST" for a further range.
        std::istringstream words(line.compare(0, 5, "Data:") == 0 ? line.substr(5) : line);
        std::string first;
        std::string dash;
        std::string last;
        std::string more;
        if (!std::isspace(static_cast<unsigned char>(line.empty() ? 'x' : line[0])) && line.compare(0, 5, "Data:") != 0)
            continue;
        if (words >> first >> dash >> last && !(words >> more) && dash == "-" && isHex(first) && isHex(last))
            map.push_back(widen(first) + "-" + widen(last));
    }
    if (!start.empty())
        map.push_back("entry " + start);
    return map;
}

// An intact Intel HEX record of n data bytes, with its line end.
std::string IHexLine(unsigned type, unsigned offset, unsigned n)
{
    return IHex(type, offset, Bytes(n)) + "\n";
}

// Whether a --map line's byte count ("00001000-00001FFF 4096 バイト ...") is
// the size of its range.
bool ByteCountAgrees(const std::string& line)
{
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long bytes = 0;
    return std::sscanf(line.c_str(), "%llx-%llx %llu", &first, &last, &bytes) == 3 && bytes == last - first + 1;
}

// zem_dump --map --utf8 the same way: the range at the head of each line,
// the entry address from its line.
std::vector<std::string> DumpMap(const std::string& text)
{
    std::vector<std::string> map;
    std::istringstream in(text);
    std::string line;
    const std::string entry = "開始アドレス ";
    const std::string image = "全体 CRC32=";
    while (std::getline(in, line)) {
        if (line.compare(0, image.size(), image) == 0)
            continue;  // srec_info gives no CRC; zlib checks it elsewhere
        if (line.compare(0, entry.size(), entry) == 0)
            map.push_back("entry " + line.substr(entry.size()));
        else if (ByteCountAgrees(line))
            map.push_back(line.substr(0, 17));
        else
            map.push_back("byte count differs from the range: " + line);
    }
    return map;
}

class MapAgreesWithSrecInfo : public ::testing::TestWithParam<const char*> {};

TEST_P(MapAgreesWithSrecInfo, RangesAndEntryAddress)
{
    const std::string file = kData + GetParam();
    const DumpRun r = RunDumpWords("--utf8 --map " + file);
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> expected = SrecInfoMap(ReadFile(file + ".srec_info"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(DumpMap(r.out), expected) << r.out;
    // Intact files check clean.
    const DumpRun check = RunDumpWords("--check " + file);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, MapAgreesWithSrecInfo,
                         ::testing::Values("prog.mot", "prog.hex", "cat_s19.mot", "cat_s28.mot", "cat_far.hex"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(ZemDumpCheck, ListsEveryFaultyLineOfFilesWithFaultsPutIn)
{
    for (const char* name : {"faulty.mot", "faulty.hex"}) {
        const std::string expected = ReadFile(kData + name + ".check");
        ASSERT_FALSE(expected.empty());
        // The texts are in the terminal's character set, UTF-8 here, with
        // --utf8 or without.
        const DumpRun r = RunDumpWords("--check " + kData + name);
        EXPECT_EQ(r.exitCode, 3) << name;
        EXPECT_EQ(r.out, Utf8FromSjis(expected)) << name;
        const DumpRun utf8 = RunDumpWords("--utf8 --check " + kData + name);
        EXPECT_EQ(utf8.exitCode, 3);
        EXPECT_EQ(utf8.out, Utf8FromSjis(expected));
    }
    // The lines the faults were put in, in order.
    std::vector<int> lines;
    std::istringstream in(ReadFile(kData + "faulty.mot.check"));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(std::stoi(line));
    EXPECT_EQ(lines, (std::vector<int>{5, 7, 9, 11, 13, 15, 29, 31}));
}

// --check and --map check the records in the opening's read: a line that is
// no record near the end of a large file is found after faults before it
// were printed. They stay whole, the refusal's message follows them, and the
// exit status is the refusal's; --map prints nothing of its map.
TEST(ZemDumpCheck, ARefusalFoundLateFollowsThePrintedFaults)
{
    CTempDir dir;
    std::string text;
    const int nLines = 60000;  // more than one read of the file
    for (int i = 0; i < nLines; ++i) {
        const unsigned a = static_cast<unsigned>(i) * 16;
        std::string line = SRec('3', {a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF}, Bytes(16, a));
        if (i % 1000 == 10)
            line.back() = line.back() == '0' ? '1' : '0';
        text += line + "\n";
    }
    const std::string file = dir.Write("late.mot", text + "no record\n" + S1(0x10, Bytes(4)) + "\n");
    const std::string message = MessageUtf8(MessageId::lineFormatError);
    const std::string refusal = StrFormat(message.c_str(), nLines + 1) + "\n";

    const DumpRun check = RunDumpWords("--utf8 --check " + file);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.err, refusal);
    ASSERT_FALSE(check.out.empty());
    // Whole lines, the faulty ones in order, none past the refused line.
    EXPECT_EQ(check.out.back(), '\n');
    std::istringstream in(check.out);
    int expectedLine = 11;
    for (std::string line; std::getline(in, line); expectedLine += 1000)
        EXPECT_EQ(std::stoi(line), expectedLine) << line;

    const DumpRun map = RunDumpWords("--map " + file);
    EXPECT_EQ(map.exitCode, 1);
    EXPECT_EQ(map.out, "");
    EXPECT_EQ(map.err, refusal);

    // Both streams into one: the refusal comes after every fault printed,
    // however far the check lags behind the open's read (every record of
    // the last third faulty, each checked the slow way).
    std::string dense;
    for (int i = 0; i < nLines; ++i) {
        const unsigned a = static_cast<unsigned>(i) * 16;
        std::string line = SRec('3', {a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF}, Bytes(16, a));
        if (i >= 2 * nLines / 3)
            line.back() = line.back() == '0' ? '1' : '0';
        dense += line + "\n";
    }
    const std::string denseFile = dir.Write("dense.mot", dense + "no record\n");
    for (int round = 0; round < 3; ++round) {
        const DumpRun merged = RunDump({"--utf8", "--check", denseFile}, [] { dup2(1, 2); });
        EXPECT_EQ(merged.exitCode, 1);
        ASSERT_GE(merged.out.size(), refusal.size());
        EXPECT_EQ(merged.out.substr(merged.out.size() - refusal.size()), refusal) << "round " << round;
        std::istringstream lines(merged.out.substr(0, merged.out.size() - refusal.size()));
        int expected = 2 * nLines / 3 + 1;
        for (std::string line; std::getline(lines, line); ++expected)
            ASSERT_EQ(std::stoi(line), expected) << line;
        EXPECT_GT(expected, 2 * nLines / 3 + 1000);
    }

    // A refusal on the first line prints nothing before it.
    const std::string first = dir.Write("first.mot", "no record\n" + text);
    const DumpRun early = RunDumpWords("--check " + first);
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.out, "");
}

// --find searches in the opening's read as well: the matches of lines before
// a refusal found late come first, whole and in order, then the refusal's
// message and its exit status. In the right pane they are the first of those
// the file without the refused line gives.
TEST(ZemDumpFindFile, ARefusalFoundLateFollowsThePrintedMatches)
{
    CTempDir dir;
    std::string text;
    const int nLines = 60000;  // more than one read of the file
    for (int i = 0; i < nLines; ++i) {
        const unsigned a = static_cast<unsigned>(i) * 16;
        text += SRec('3', {a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF}, Bytes(16, a)) + "\n";
    }
    const std::string file = dir.Write("late.mot", text + "no record S3\n" + S1(0x10, Bytes(4)) + "\n");
    const std::string refusal = StrFormat(MessageUtf8(MessageId::lineFormatError), nLines + 1) + "\n";

    const DumpRun left = RunDumpWords("--find S3 " + file);
    EXPECT_EQ(left.exitCode, 1);
    EXPECT_EQ(left.err, refusal);
    ASSERT_FALSE(left.out.empty());
    EXPECT_EQ(left.out.back(), '\n');
    std::istringstream in(left.out);
    int expectedLine = 1;
    for (std::string line; std::getline(in, line); ++expectedLine)
        EXPECT_EQ(line, std::to_string(expectedLine) + ":0");
    EXPECT_LE(expectedLine, nLines + 1);

    const DumpRun right = RunDumpWords("--find 00 --pane right " + file);
    EXPECT_EQ(right.exitCode, 1);
    EXPECT_EQ(right.err, refusal);
    const DumpRun whole = RunDumpWords("--find 00 --pane right " + dir.Write("whole.mot", text));
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_FALSE(right.out.empty());
    EXPECT_EQ(right.out.back(), '\n');
    EXPECT_LT(right.out.size(), whole.out.size());
    EXPECT_TRUE(whole.out.compare(0, right.out.size(), right.out) == 0) << "not the first matches of the whole file";
}

// Whole --map lines, byte counts and lines included, of intact files whose
// records are out of address order or meet the ends of their address spaces:
// each checks clean.
TEST(ZemDumpCheck, MapOfIntactFilesInAnyOrder)
{
    CTempDir dir;
    const struct {
        const char* name;
        std::string text;
        std::string map;
    } cases[] = {
        {"SectionsOutOfOrder.mot", "S10500101111C8\nS10500001111D8\nS10500201111B8\nS9030000FC\n",
         "00000000-00000001 2 バイト  2-2 行目  CRC32=78B0111D\n00000010-00000011 2 バイト  1-1 行目  CRC32=78B0111D\n"
         "00000020-00000021 2 バイト  3-3 行目  CRC32=78B0111D\n開始アドレス 00000000\n全体 CRC32=E8E034F0\n"},
        {"LinearBasesOutOfOrder.hex",
         ":020000040001F9\n" + IHexLine(0, 0x0010, 16) + ":020000040000FA\n" + IHexLine(0, 0x0000, 16) +
             ":020000040001F9\n" + IHexLine(0, 0x0000, 16) + ":00000001FF\n",
         "00000000-0000000F 16 バイト  4-4 行目  CRC32=CECEE288\n00010000-0001001F 32 バイト  2-6 行目  CRC32=AB4F6165\n"
         "全体 CRC32=95E3BE54\n"},
        {"SegmentsOutOfOrder.hex",
         ":020000021000EC\n" + IHexLine(0, 0x0020, 16) + ":020000020000FC\n" + IHexLine(0, 0x0000, 16) +
             ":020000021000EC\n" + IHexLine(0, 0x0000, 16) + ":00000001FF\n",
         "00000000-0000000F 16 バイト  4-4 行目  CRC32=CECEE288\n00010000-0001000F 16 バイト  6-6 行目  CRC32=CECEE288\n"
         "00010020-0001002F 16 バイト  2-2 行目  CRC32=CECEE288\n全体 CRC32=95E3BE54\n"},
        {"EndsAtTheTopOfTheAddressSpace.mot",
         "S315FFFFFFF0000102030405060708090A0B0C0D0E0F85\nS31500001000000102030405060708090A0B0C0D0E0F62\n",
         "00001000-0000100F 16 バイト  2-2 行目  CRC32=CECEE288\nFFFFFFF0-FFFFFFFF 16 バイト  1-1 行目  CRC32=CECEE288\n"
         "全体 CRC32=AB4F6165\n"},
        {"LinearBaseEndsSegmentWrapping.hex", ":020000021000EC\n:020000040001F9\n" + IHexLine(0, 0xFFF8, 16),
         "0001FFF8-00020007 16 バイト  3-3 行目  CRC32=CECEE288\n全体 CRC32=CECEE288\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.name, c.text);
        const DumpRun map = RunDump({"--utf8", "--map", path});
        EXPECT_EQ(map.exitCode, 0) << c.name;
        EXPECT_EQ(map.out, c.map) << c.name;
        EXPECT_EQ(map.err, "") << c.name;
        const DumpRun check = RunDump({"--utf8", "--check", path});
        EXPECT_EQ(check.exitCode, 0) << c.name;
        EXPECT_EQ(check.out, "") << c.name;
    }
}

TEST(ZemDumpCheck, MapLeavesFaultyRecordsOut)
{
    const DumpRun r = RunDumpWords("--utf8 --map " + kData + "faulty.hex");
    EXPECT_EQ(r.exitCode, 0);
    // Line 2 (checksum) wrote nothing: the range at 1000 is gone.
    EXPECT_EQ(r.out.find("00001000-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("08000000-080000C7"), std::string::npos) << r.out;
    // And it says how many records it left out: the four faulty ones.
    EXPECT_EQ(r.err, "誤りのある 4 行のﾚｺｰﾄﾞは含まれていません\n");
}

// An S3 record of 16 bytes at address, each the low byte of its address
// plus salt.
std::string S3At(std::uint32_t address, unsigned salt)
{
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 16; ++i)
        data.push_back((address + i + salt) & 0xFF);
    return SRec('3', {address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF}, data);
}

// Data at 08000000-080002FF and 08000400-080006FF, with a faulty record (a
// broken checksum) at 08000100 when asked: a bootloader's CRC over
// 08000000-080007FF reads the gaps as its erased value.
std::string BootImage(bool faulty)
{
    std::string text = "S00600004844521B\n";
    for (std::uint32_t a = 0x08000000; a < 0x08000700; a += 16) {
        if (a >= 0x08000300 && a < 0x08000400)
            continue;
        std::string line = S3At(a, 7);
        if (faulty && a == 0x08000100)
            line.back() = line.back() == '0' ? '1' : '0';
        text += line + "\n";
    }
    return text + "S70508000000F2\n";
}

// zlib's CRC-32 of the boot image over 08000000-080007FF, the gaps read as
// fill, the faulty record's bytes too when there is one.
std::uint32_t BootCrc(bool faulty, std::uint8_t fill)
{
    std::vector<std::uint8_t> bytes(0x800, fill);
    for (std::uint32_t a = 0x08000000; a < 0x08000700; ++a) {
        const bool written = !(a >= 0x08000300 && a < 0x08000400) && !(faulty && a >= 0x08000100 && a < 0x08000110);
        if (written)
            bytes[a - 0x08000000] = static_cast<std::uint8_t>((a + 7) & 0xFF);
    }
    // The plain CRC-32, a bit at a time, as zlib computes it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string Hex8Text(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

TEST(ZemDumpCrc, GapsAreRefusedWithoutAFillAndFilledWithOne)
{
    CTempDir dir;
    const std::string path = dir.Write("boot.mot", BootImage(false));
    const DumpRun refused = RunDump({"--crc", "08000000-080007FF", path});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "08000300-080003FF はどのﾚｺｰﾄﾞも書き込んでいません。埋める値を指定してください\n"
                           "--fill XX: 書き込まれていないｱﾄﾞﾚｽを XX として計算します\n");
    const DumpRun filled = RunDump({"--crc", "08000000-080007FF", "--fill", "FF", path});
    EXPECT_EQ(filled.exitCode, 0) << filled.err;
    EXPECT_EQ(filled.out, "CRC-32 " + Hex8Text(BootCrc(false, 0xFF)) + "  512 ﾊﾞｲﾄを FF で埋めました\n");
    // The map's whole image skips the gaps: another figure.
    EXPECT_EQ(RunDump({"--map", path}).out.find(Hex8Text(BootCrc(false, 0xFF))), std::string::npos);
    // "all" is 08000000-080006FF: one gap of 256 bytes, here filled with 00.
    const DumpRun all = RunDump({"--crc", "all", "--fill", "0", "--algorithm", "SUM16,crc-8/smbus", path});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    unsigned sum = 0;
    for (std::uint32_t a = 0x08000000; a < 0x08000700; ++a)
        if (!(a >= 0x08000300 && a < 0x08000400))
            sum += (a + 7) & 0xFF;
    char sumText[8];
    std::snprintf(sumText, sizeof sumText, "%04X", sum & 0xFFFF);
    EXPECT_EQ(all.out.substr(0, all.out.find('\n') + 1), "SUM16 " + std::string(sumText) + "  256 ﾊﾞｲﾄを 00 で埋めました\n");
    EXPECT_EQ(all.out.compare(all.out.find('\n') + 1, 12, "CRC-8/SMBUS "), 0) << all.out;
    // A range with no gap needs no fill value.
    const DumpRun whole = RunDump({"--crc", "08000010-0800001F", "--algorithm", "SUM8", path});
    unsigned wholeSum = 0;
    for (unsigned a = 0x10; a < 0x20; ++a)
        wholeSum += (a + 7) & 0xFF;
    char wholeText[8];
    std::snprintf(wholeText, sizeof wholeText, "%02X", wholeSum & 0xFF);
    EXPECT_EQ(whole.out, "SUM8 " + std::string(wholeText) + "  埋めたﾊﾞｲﾄなし\n");
}

// A faulty record writes nothing: its bytes are a gap, filled like the
// others, and standard error says how many lines were left out.
TEST(ZemDumpCrc, AFaultyRecordsBytesAreAGap)
{
    CTempDir dir;
    const std::string path = dir.Write("boot.mot", BootImage(true));
    const DumpRun refused = RunDump({"--crc", "08000000-080002FF", path});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("誤りのある 1 行のﾚｺｰﾄﾞは含まれていません\n08000100-0800010F はどのﾚｺｰﾄﾞも", 0), 0u)
        << refused.err;
    const DumpRun filled = RunDump({"--crc", "08000000-080007FF", "--fill", "ff", path});
    EXPECT_EQ(filled.exitCode, 0);
    EXPECT_EQ(filled.out, "CRC-32 " + Hex8Text(BootCrc(true, 0xFF)) + "  528 ﾊﾞｲﾄを FF で埋めました\n");
    EXPECT_EQ(filled.err, "誤りのある 1 行のﾚｺｰﾄﾞは含まれていません\n");
}

// What cannot be read is refused with one line and status 2, before the
// file is opened; what the file cannot answer, with status 1.
TEST(ZemDumpCrc, BadInputAndRefusedRanges)
{
    CTempDir dir;
    const std::string path = dir.Write("boot.mot", BootImage(false));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"--crc", "200-1FF", path}, 2, "範囲の最終ｱﾄﾞﾚｽが先頭ｱﾄﾞﾚｽより前です: 200-1FF\n"},
        {{"--crc", "0-100000000", path}, 2, "ｱﾄﾞﾚｽが FFFFFFFF を超えています: 0-100000000\n"},
        {{"--crc", "8000000-80007FG", path}, 2, "範囲は 先頭-最終 (16進数) か all で指定してください: 8000000-80007FG\n"},
        {{"--crc", "all", "--fill", "1FF", path}, 2, "埋める値は 00 から FF の16進数で指定してください: 1FF\n"},
        {{"--crc", "all", "--algorithm", "CRC-32,CRC-16/CCITT", path}, 2,
         "ｱﾙｺﾞﾘｽﾞﾑ CRC-16/CCITT はありません (--algorithm list で一覧を表示します)\n"},
        {{"--crc", "08000000-08000006", "--algorithm", "CRC-32,STM32", path}, 1,
         "STM32 は 4 ﾊﾞｲﾄ単位で計算します。範囲の 7 ﾊﾞｲﾄは 4 の倍数ではありません\n"},
        {{"--crc", "1000-1FFF", "--fill", "FF", path}, 1, "00001000-00001FFF にはﾃﾞｰﾀ ﾚｺｰﾄﾞがありません\n"},
        {{"--crc", "all", dir.Write("empty.mot", "S00600004844521B\nS9030000FC\n")}, 1, "ﾃﾞｰﾀ ﾚｺｰﾄﾞがありません\n"},
        {{"--crc", "all", dir.Path("missing.mot")}, 2, nullptr},
        {{"--fill", "FF", path}, 2, nullptr},
        {{"--crc", "all", "--map", path}, 2, nullptr},
    };
    for (const auto& c : cases) {
        const DumpRun run = RunDump(c.args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.out, "");
        if (c.err) {
            EXPECT_EQ(run.err, c.err);
        }
    }
    // STM32 over whole words of the image, gaps filled: taken.
    const DumpRun stm32 = RunDump({"--crc", "all", "--fill", "FF", "--algorithm", "STM32", path});
    EXPECT_EQ(stm32.exitCode, 0);
    EXPECT_EQ(stm32.out.rfind("STM32 ", 0), 0u) << stm32.out;
}

TEST(ZemDumpCrc, AlgorithmListAndTheWholeAddressSpace)
{
    const DumpRun list = RunDump({"--algorithm", "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "CRC-32\nCRC-32C\nCRC-32/MPEG-2\nCRC-16/IBM-3740\nCRC-16/XMODEM\nCRC-16/ARC\nCRC-16/MODBUS\n"
                        "CRC-8/SMBUS\nADLER-32\nSUM8\nSUM16\nSTM32\n");
    // 0-FFFFFFFF with two records: the 4 GiB of fill are not looped over
    // (this would take many seconds if they were). SUM16: the bytes plus
    // FF times the filled count.
    CTempDir dir;
    const std::string path = dir.Write("two.mot", S3At(0, 0) + "\n" + S3At(0xFFFFFFF0, 0) + "\nS70500000000FA\n");
    const DumpRun run = RunDump({"--crc", "0-FFFFFFFF", "--fill", "FF", "--algorithm", "SUM16", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    unsigned long long sum = 0xFFull * ((1ull << 32) - 32);
    for (unsigned i = 0; i < 16; ++i)
        sum += i + ((0xF0 + i) & 0xFF);
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sum & 0xFFFF));
    EXPECT_EQ(run.out, "SUM16 " + std::string(text) + "  4294967264 ﾊﾞｲﾄを FF で埋めました\n");
}

TEST(ZemDumpText, Utf8ListingIsTheListingConverted)
{
    for (const char* name : {"sjis_text.mot", "hello.hex"}) {
        const DumpRun plain = RunDumpWords(kSamples + name);
        const DumpRun utf8 = RunDumpWords("--utf8 " + kSamples + name);
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(utf8.exitCode, 0);
        EXPECT_EQ(utf8.out, Utf8FromSjis(plain.out)) << name;
    }
    // The plain listing stays Shift-JIS: the kanji of the sample are not UTF-8.
    EXPECT_NE(RunDumpWords(kSamples + std::string("sjis_text.mot")).out, RunDumpWords("--utf8 " + kSamples + "sjis_text.mot").out);
}

TEST(ZemDumpText, ExitStatusesAndHelp)
{
    CTempDir dir;
    const std::string notDownload = dir.Write("x.txt", "hello\n");
    struct {
        std::string args;
        int status;
    } cases[] = {
        {"--check " + notDownload, 1},
        {"--map " + notDownload, 1},
        {"--check " + dir.Path("missing.mot"), 2},
        // One faulty record is enough for the status a build gate looks at.
        {"--check " + dir.Write("one.mot", "S1131000000102030405060708090A0B0C0D0E0F00\n"), 3},
        {"--check " + dir.Write("intact.mot", "S1131000000102030405060708090A0B0C0D0E0F64\n"), 0},
        {"--check --map " + kSamples + "hello.mot", 2},
        {"--find S1 --check " + kSamples + "hello.mot", 2},
        {"--help", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunDumpWords(c.args).exitCode, c.status) << c.args;
    const std::string help = RunDumpWords("--help").out;
    for (const char* mode : {"--boundary", "--info", "--check", "--map", "--find", "--pane", "--utf8", "--help", "-o OUTPUT",
                             "--crc RANGE", "--fill XX", "--algorithm NAME", "--algorithm list", "the first\n             gap"})
        EXPECT_NE(help.find(mode), std::string::npos) << mode;
}

// Every mode says on standard error why its output could not be written, a
// full device or a closed standard output, and ends with exit 2.
TEST(ZemDumpText, EveryModeSaysWhyItsOutputFailed)
{
    CTempDir dir;
    const std::string hello = kSamples + std::string("hello.mot");
    const std::string faulty = dir.Write("faulty.mot", "S1131000000102030405060708090A0B0C0D0E0F00\n");
    const std::vector<std::vector<std::string>> modes = {
        {"--info", hello}, {"--map", hello},     {"--check", faulty},         {"--find", "Hello", "--pane", "right", hello},
        {"--help"},        {"--utf8", hello},    {hello},
        {"--crc", "all", "--fill", "FF", "--algorithm", "SUM8", hello},
    };
    const struct {
        const char* name;
        std::function<void()> setUp;
        const char* reason;
    } outputs[] = {
        {"full device", [] { dup2(open("/dev/full", O_WRONLY), 1); }, "<stdout>\nディスクに空きがありません。\n"},
        {"closed", [] { close(1); }, "<stdout>\n予期しないエラーが発生しました。 (Bad file descriptor)\n"},
    };
    for (const auto& output : outputs) {
        for (const std::vector<std::string>& args : modes) {
            SCOPED_TRACE(std::string(output.name) + ": " + args[0]);
            const DumpRun run = RunDump(args, output.setUp);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err, output.reason);
        }
    }
}

// The file is read through the one descriptor it was opened with, from the
// check to the last line written: another file renamed over its name while
// the listing is written changes nothing of what is written. Either change
// (the rename changes the old file's link count, and so its change time)
// ends the run with a message and exit 2, whatever the mode reads it for.
TEST(ZemDumpText, FileChangedWhileListedIsNeverMixedIn)
{
    CTempDir dir;
    std::string lines;
    for (int i = 0; i < 60000; ++i)
        lines += kRecord;
    const std::string original = dir.Write("original.mot", lines);
    const std::vector<std::vector<std::string>> modes = {{}, {"--utf8"}, {"--find", "Hello", "--pane", "right"}};
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool inPlace;
    } changes[] = {
        {"another file renamed over it",
         [&](const std::string& path) {
             const std::string other = dir.Write("other.mot", std::string(30000, '\n') + "S10500000000FA\n");
             fs::rename(other, path);
         },
         false},
        {"written in place",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY);
             EXPECT_EQ(pwrite(fd, "S10500000000FA\n", 15, 43 * 50000), 15);
             close(fd);
         },
         true},
    };
    // What each mode writes for the file as it was, read once for both changes.
    std::vector<DumpRun> expectedRuns;
    for (const std::vector<std::string>& mode : modes) {
        std::vector<std::string> args = mode;
        args.push_back(original);
        expectedRuns.push_back(RunDump(args));
        ASSERT_EQ(expectedRuns.back().exitCode, 0) << expectedRuns.back().err;
        ASSERT_GT(expectedRuns.back().out.size(), 300000u);
    }
    for (const auto& change : changes) {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            const std::vector<std::string>& mode = modes[m];
            SCOPED_TRACE(std::string(change.name) + " " + (mode.empty() ? "listing" : mode[0]));
            const DumpRun& expected = expectedRuns[m];
            const std::string path = dir.Write("in.mot", lines);
            std::vector<std::string> args = mode;
            args.push_back(path);
            // Standard output is a pipe read only once zem_dump is listing:
            // it waits there, with most of the file unread, for the change.
            const DumpProcess process = StartDump(args);
            ASSERT_GT(process.pid, 0);
            std::string got(4096, '\0');
            ssize_t first = 0;
            while (first < 1) {
                first = read(process.out, got.data(), got.size());
                if (first < 0 && errno != EINTR)
                    break;
            }
            ASSERT_GT(first, 0);
            got.resize(static_cast<std::size_t>(first));
            change.change(path);
            const DumpRun run = FinishDump(process, got);
            EXPECT_EQ(run.exitCode, 2);
            // A search riding on the opening may meet the line cut short by
            // the change and refuse it first: the change is said last.
            const std::string changed = path + "\n読み込み中にファイルが変更されました。\n";
            const std::string refused = "50002 行目に形式の誤りがあります！\n";
            EXPECT_TRUE(run.err == changed || (change.inPlace && run.err == refused + changed)) << run.err;
            if (!change.inPlace) {
                EXPECT_TRUE(run.out == expected.out)
                    << run.out.size() << " bytes, not the " << expected.out.size() << " of the file checked";
            }
        }
    }
}

// The names in a folder, sorted: what an export may have left behind.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// zem_dump with the write hooks loaded (see write_hooks_preload.cpp) and the
// variables given set.
DumpRun RunHookedDump(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& variables)
{
    return RunDump(args, [&] {
        setenv("LD_PRELOAD", ZEM_WRITE_HOOKS_PATH, 1);
        for (const auto& [name, value] : variables)
            setenv(name.c_str(), value.c_str(), 1);
    });
}

// A file that changes after the export's last read of it (the hook changes
// it there, at the second end of the file reached: the open's scan, then the
// listing) leaves the output as it was, whatever kind of output: checked
// before the listing takes the output's name, not after.
TEST(ZemDumpExport, AFileChangedAfterItsLastReadLeavesTheOutputAsItWas)
{
    const struct {
        const char* name;
        bool rename;
    } changes[] = {{"appended to", false}, {"another renamed over it", true}};
    const struct {
        const char* name;
        std::function<void(CTempDir&, const std::string& out)> make;
    } outputs[] = {
        {"new name", [](CTempDir&, const std::string&) {}},
        {"existing file", [](CTempDir& d, const std::string&) { d.Write("out.txt", "what the user had\n"); }},
        {"file with another name",
         [](CTempDir& d, const std::string& out) {
             d.Write("out.txt", "what the user had\n");
             fs::create_hard_link(out, d.Path("other-name.txt"));
         }},
    };
    for (const auto& change : changes) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(std::string(change.name) + ", " + output.name);
            CTempDir dir;
            std::string lines;
            for (int i = 0; i < 3000; ++i)
                lines += kRecord;
            const std::string input = dir.Write("in.mot", lines);
            const std::string other = dir.Write("renamed.mot", kRecord);
            const std::string out = dir.Path("out.txt");
            output.make(dir, out);
            std::vector<std::pair<std::string, std::string>> hooks = {{"ZEM_HOOK_INPUT", input},
                                                                     {"ZEM_HOOK_AT_END", "2"}};
            if (change.rename)
                hooks.emplace_back("ZEM_HOOK_RENAME_FROM", other);
            const bool existed = fs::exists(out);
            const std::vector<std::string> names = NamesIn(dir.Path(""));
            const DumpRun run = RunHookedDump({"-o", out, input}, hooks);
            // The hook did change the file, after the listing was read.
            EXPECT_NE(CTempDir::Read(input), lines);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            const std::string said = input + "\n読み込み中にファイルが変更されました。\n";
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << "said twice: " << run.err;
            if (existed) {
                EXPECT_EQ(CTempDir::Read(out), "what the user had\n");
            } else {
                EXPECT_FALSE(fs::exists(out));
            }
            std::vector<std::string> expected = names;
            if (change.rename)
                expected.erase(std::find(expected.begin(), expected.end(), "renamed.mot"));
            EXPECT_EQ(NamesIn(dir.Path("")), expected);
        }
    }
}

// A name that stands for a descriptor zem_dump already has (its standard
// output, by any name) is written through that descriptor: a log appended to
// stays appended to, a pipe gets the listing, and nothing is renamed,
// emptied or made.
TEST(ZemDumpExport, ANameOfStandardOutputIsWrittenThroughIt)
{
    CTempDir dir;
    const std::string input = dir.Write("in.mot", kRecord);
    fs::create_symlink("/dev/stdout", dir.Path("link-to-stdout"));
    fs::create_symlink(dir.Path("link-to-stdout"), dir.Path("link-to-link"));
    const std::string names[] = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", dir.Path("link-to-stdout"),
                                 dir.Path("link-to-link")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string log = dir.Write("log.txt", "earlier lines\n");
        struct stat before;
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        const std::vector<std::string> folder = NamesIn(dir.Path(""));
        DumpRun run = RunDump({"-o", name, input}, [&] { dup2(open(log.c_str(), O_WRONLY | O_APPEND), 1); });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(CTempDir::Read(log), std::string("earlier lines\n") + kListing);
        struct stat after;
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(NamesIn(dir.Path("")), folder);

        run = RunDump({"-o", name, input});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, kListing);
        EXPECT_EQ(run.err, "");
    }
    // The help says so beside the promise it does not keep.
    const std::string help = RunDump({"--help"}).out;
    EXPECT_NE(help.find("a failure leaves it as it was"), std::string::npos);
    EXPECT_NE(help.find("(/dev/stdout, /dev/fd/N) are written directly"), std::string::npos);
    EXPECT_NE(help.find("such a write cannot\n              be undone on failure"), std::string::npos) << help;
}

// Outputs that cannot take a listing are refused before a byte is written,
// with the reason: files of the kernel (a setting, not storage), a FIFO that
// nobody reads.
TEST(ZemDumpExport, OutputsThatCannotTakeAListingSayWhy)
{
    CTempDir dir;
    const std::string input = dir.Write("in.mot", kRecord);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string kernel = MessageUtf8(MessageId::pseudoFile);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"/proc/self/comm", kernel},
        {"/proc/self/zem_view_new", kernel},
        {"/sys/zem_view_new", kernel},
        {fifo, MessageUtf8(MessageId::fifoWithoutReader)},
    };
    if (fs::exists("/sys/fs/cgroup/cgroup.procs"))
        cases.emplace_back("/sys/fs/cgroup/zem_view_new", kernel);
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const DumpRun run = RunDump({"-o", name, input});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "ファイルを保存できませんでした。\n" + name + "\n" + reason + "\n");
    }
}

// A copy in place whose last step (the sync) fails has written the file:
// the message says so, not that nothing was saved. A replacement by rename
// whose sync fails has left the file as it was, and says that.
TEST(ZemDumpExport, AFailedSyncSaysWhetherTheFileWasWritten)
{
    CTempDir dir;
    const std::string input = dir.Write("in.mot", kRecord);
    const std::string out = dir.Write("out.txt", "what the user had\n");
    const std::string failedSync = std::string("\n") + MessageUtf8(MessageId::hardIO) + "\n";

    DumpRun run = RunHookedDump({"-o", out, input}, {{"ZEM_HOOK_FAIL_FSYNC", "1"}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "ファイルを保存できませんでした。\n" + out + failedSync);
    EXPECT_EQ(CTempDir::Read(out), "what the user had\n");

    fs::create_hard_link(out, dir.Path("other-name.txt"));
    run = RunHookedDump({"-o", out, input}, {{"ZEM_HOOK_FAIL_FSYNC", "1"}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, out + "\n" + MessageUtf8(MessageId::writtenNotSafe) + failedSync);
    EXPECT_EQ(CTempDir::Read(out), kListing);
}

// Whether /proc/locks shows a lock request on inode that waits.
bool LockWaitsOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos)
            return true;
    return false;
}

// Two exports to one file with another name (copied in place) at once: the
// second waits for the first, and the file ends as one whole listing, never
// a mix of both. The hook holds the first in the middle of its copy until
// the second has either finished or been seen waiting for the lock.
TEST(ZemDumpExport, TwoExportsToAHardLinkedFileNeverMix)
{
    CTempDir dir;
    // Two files whose listings differ in every line, large enough that each
    // copy takes several writes.
    std::string a;
    std::string b;
    const std::string recordB = "S113100048656C6C6F2C20576F726C6420313234DD\n";
    for (int i = 0; i < 40000; ++i) {
        a += kRecord;
        b += recordB;
    }
    const std::string inputA = dir.Write("a.mot", a);
    const std::string inputB = dir.Write("b.mot", b);
    const std::string listingA = RunDump({inputA}).out;
    const std::string listingB = RunDump({inputB}).out;
    ASSERT_GT(listingA.size(), 3000000u);
    ASSERT_NE(listingA, listingB);
    const std::string out = dir.Write("out.txt", "what the user had\n");
    fs::create_hard_link(out, dir.Path("other-name.txt"));
    struct stat target;
    ASSERT_EQ(stat(out.c_str(), &target), 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CTempDir signals;
        const DumpProcess first = StartDump({"-o", out, inputA}, [&] {
            setenv("LD_PRELOAD", ZEM_WRITE_HOOKS_PATH, 1);
            setenv("ZEM_HOOK_PAUSE_IN_COPY", signals.Path("").c_str(), 1);
        });
        while (!fs::exists(signals.Path("paused")) && waitpid(first.pid, nullptr, WNOHANG) == 0)
            usleep(1000);
        const DumpProcess second = StartDump({"-o", out, inputB});
        // The second has done its copy, or waits for the first's lock.
        for (int i = 0; i < 20000; ++i) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(second.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                && info.si_pid == second.pid)
                break;
            if (LockWaitsOn(target.st_ino))
                break;
            usleep(1000);
        }
        std::ofstream(signals.Path("go")).put('\n');
        const DumpRun runA = FinishDump(first);
        const DumpRun runB = FinishDump(second);
        EXPECT_EQ(runA.exitCode, 0) << runA.err;
        EXPECT_EQ(runB.exitCode, 0) << runB.err;
        const std::string got = CTempDir::Read(out);
        EXPECT_TRUE(got == listingA || got == listingB) << "a mix of " << got.size() << " bytes";
        EXPECT_EQ(CTempDir::Read(dir.Path("other-name.txt")), got);
    }
}

// Search text whose bytes are no text of the terminal's set is said to be
// that; text of the set without a Shift-JIS form is said to be that.
TEST(ZemDumpFindFile, SearchTextThatIsNoTextOfTheTerminalSaysSo)
{
    CTempDir dir;
    const std::string input = dir.Write("in.mot", kRecord);
    DumpRun run = RunDump({"--find", "\xff\xfe", input});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, StrFormat(MessageUtf8(MessageId::searchTextNotTerminalText), "UTF-8") + "\n");
    run = RunDump({"--find", "\xc3", input});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, StrFormat(MessageUtf8(MessageId::searchTextNotTerminalText), "UTF-8") + "\n");
    run = RunDump({"--find", "\xe2\x98\x83", input});  // a snowman: UTF-8, not Shift-JIS
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, std::string(MessageUtf8(MessageId::searchTextNotSjis)) + "\n");
}

} // namespace

// --goto answers what the window's go to by address puts at the top (the
// first record holding the address), read in the same pass that opens the
// file: held against the window's own pass over every fixture, at each
// range's ends, just outside them and at random places inside, for files
// whose lines end in CR LF, whose last line has no line end, or whose
// record is longer than the opening carries whole.
TEST(ZemDumpGoTo, AgreesWithTheWindowsGoTo)
{
    CTempDir dir;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(kData)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".mot" || name.substr(name.size() - 4) == ".hex"))
            files.push_back(entry.path().string());
    }
    for (const char* sample : {"hello.mot", "hello.hex", "sjis_text.mot"})
        files.push_back(std::string(ZEM_SAMPLES_DIR) + "/" + sample);
    // A record of 100,000 data bytes between ordinary ones, CR LF, no last LF.
    std::string big = S1(0x0100, {1, 2, 3}) + "\r\n";
    big += "S3" + std::string(200000, '0') + "00\r\n";
    big += S1(0x0200, {4, 5}) + "\r\n" + S1(0x0101, {9});
    files.push_back(dir.Write("long_line.mot", big));
    ASSERT_GT(files.size(), 8u);

    std::mt19937 random(35);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const bool intelHex = file.substr(file.size() - 4) == ".hex";
        const CRecordCheckResult checked = CheckRecordFile(file, intelHex, 0);
        std::vector<std::uint64_t> addresses{0, 0xFFFFFFFF};
        for (const CAddressRange r : checked.ranges) {
            addresses.insert(addresses.end(), {r.nFirst, r.nLast, r.nFirst - 1, r.nLast + 1});
            addresses.push_back(r.nFirst + random() % (r.nLast - r.nFirst + 1));
        }
        for (const std::uint64_t address : addresses) {
            if (address > 0xFFFFFFFF)
                continue;
            LineIndex expected = -1;
            ASSERT_EQ(FindAddressLine(file, intelHex, address, &expected), PassResult::done);
            char text[16];
            std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
            const DumpRun run = RunDump({"--goto", text, file});
            if (expected < 0) {
                EXPECT_EQ(run.exitCode, 3) << text;
                EXPECT_EQ(run.out, "") << text;
                EXPECT_NE(run.err.find("を含むレコードはありません"), std::string::npos) << text << run.err;
            } else {
                EXPECT_EQ(run.exitCode, 0) << text << run.err;
                EXPECT_EQ(run.out, std::to_string(expected + 1) + "\n") << text;
            }
        }
    }
}

// What the go-to reads as an address or a line, as the dialog reads it, and
// zem_dump's answers for a line inside, past and before the file.
TEST(ZemDumpGoTo, AddressAndLineTexts)
{
    const struct {
        const char* text;
        bool ok;
        std::uint64_t address;
    } addresses[] = {
        {"1F", true, 0x1F}, {"0x1f", true, 0x1F}, {"0X1F", true, 0x1F}, {"1Fh", true, 0x1F}, {" 10H ", true, 0x10},
        {"FFFFFFFF", true, 0xFFFFFFFF}, {"0x00000000", true, 0}, {"", false, 0}, {"0x", false, 0}, {"h", false, 0},
        {"123456789", false, 0}, {"1G", false, 0}, {"0x1Fh", false, 0}, {"-1", false, 0}, {"1 2", false, 0},
    };
    for (const auto& c : addresses) {
        std::uint64_t address = 0;
        EXPECT_EQ(ParseAddressText(c.text, &address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
    const struct {
        const char* text;
        bool ok;
        long long line;
    } lines[] = {
        {"12", true, 12}, {" +3 ", true, 3}, {"-2", true, -2}, {"0", true, 0}, {"", false, 0}, {"1.5", false, 0},
        {"12a", false, 0}, {"9999999999999999999", false, 0},
    };
    for (const auto& c : lines) {
        long long line = 0;
        EXPECT_EQ(ParseLineNumberText(c.text, &line), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(line, c.line) << c.text;
        }
    }

    const std::string hello = std::string(ZEM_SAMPLES_DIR) + "/hello.hex";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    } runs[] = {
        {{"--goto-line", "9", hello}, 0, "9\n", ""},
        {{"--goto-line", "10", hello}, 3, "", "行番号は 1 から 9 までの数で指定してください！\n"},
        {{"--goto-line", "0", hello}, 3, "", "行番号は 1 から 9 までの数で指定してください！\n"},
        {{"--goto", "0x10024", hello}, 0, "7\n", ""},
        {{"--goto", "12345678Ah", hello}, 2, "", "アドレスは 8 桁までの16進数で指定してください！\n"},
        {{"--goto", "100", "--map", hello}, 2, "", ""},
    };
    for (const auto& r : runs) {
        const DumpRun run = RunDump(r.args);
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
        EXPECT_EQ(run.out, r.out);
        if (!r.err.empty()) {
            EXPECT_EQ(run.err, r.err);
        }
    }
}

namespace {

// Every view option, alone and together, with each boundary and the other
// ways to write the listing: the lines the reference works out.
TEST(ZemDumpViewOptions, ListingWithAndWithoutEachOptionAgainstTheReference)
{
    CTempDir dir;
    const std::vector<std::string> hexLines = {
        IHex(4, 0, {0x08, 0x00}),       IHex(0, 0x0C60, Bytes(32, 0x41)), IHex(0, 0x0C80, Bytes(16, 0x61)),
        IHex(0, 0x0C90, Bytes(5, 0x30)), IHex(2, 0, {0x12, 0x34}),        IHex(0, 0xFFF0, Bytes(255, 0x20)),
        ":020000040001F8",               IHex(0, 0x0010, Bytes(16)),       IHex(5, 0, {0x08, 0x00, 0x01, 0x00}),
        ":00000001FF"};
    const std::vector<std::string> srecLines = {"S00600004844521B", S1(0x1000, Bytes(32, 0x41)),
                                                SRec('3', {0x08, 0x00, 0x0C, 0x60}, Bytes(252, 0x30)),
                                                S1(0x1020, Bytes(3, 0x41)), "S9031000EC"};
    const struct {
        const char* name;
        const std::vector<std::string>* lines;
        bool bIntelHex;
    } files[] = {{"image.hex", &hexLines, true}, {"image.mot", &srecLines, false}};
    const char* boundaries[] = {"byte", "word", "long", "none"};
    for (const auto& f : files) {
        std::string bytes;
        for (const std::string& line : *f.lines)
            bytes += line + "\n";
        const std::string input = dir.Write(f.name, bytes);
        for (int boundary = 0; boundary < 4; ++boundary) {
            CRecordDecoder decoder;
            decoder.m_bIntelHex = f.bIntelHex;
            decoder.m_nBoundary = boundary;
            decoder.SelectLayout();
            for (int options = 0; options < 4; ++options) {
                const bool bLinear = (options & 1) != 0;
                const bool bAllBytes = (options & 2) != 0;
                std::string expected;
                for (const std::string& line : reference::DecodeWithOptions(decoder, *f.lines, bLinear, bAllBytes))
                    expected += line + "\n";
                std::vector<std::string> args = {"--boundary", boundaries[boundary]};
                if (bLinear)
                    args.push_back("--linear-address");
                if (bAllBytes)
                    args.push_back("--all-bytes");
                args.push_back(input);
                const std::string what = std::string(f.name) + " " + boundaries[boundary]
                                         + (bLinear ? " --linear-address" : "") + (bAllBytes ? " --all-bytes" : "");
                const DumpRun plain = RunDump(args);
                EXPECT_EQ(plain.exitCode, 0) << what << plain.err;
                EXPECT_EQ(plain.out, expected) << what;
                // The other ways of writing it, for two of the boundaries.
                if (boundary == 1 || boundary == 2)
                    continue;
                args.insert(args.begin(), "--utf8");
                EXPECT_EQ(RunDump(args).out, Utf8FromSjis(expected)) << what << " --utf8";
                args.erase(args.begin());
                const std::string output = dir.Path("out.txt");
                args.insert(args.end() - 1, {"-o", output});
                const DumpRun written = RunDump(args);
                EXPECT_EQ(written.exitCode, 0) << what << " -o " << written.err;
                std::ifstream in(output, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << what << " -o";
            }
        }
    }
    // The options change only the listing.
    for (const char* mode : {"--check", "--map", "--info"})
        EXPECT_EQ(RunDump({mode, "--all-bytes", dir.Path("image.hex")}).exitCode, 2) << mode;
}

} // namespace
