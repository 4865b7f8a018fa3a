// zem_dump run as scripts run it: the check against files with faults put in,
// the map against what srec_info says of files from objcopy and srec_cat,
// the UTF-8 text, the help and the exit statuses.
#include "framework/strings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const std::string kDump = ZEM_DUMP_PATH;
const std::string kData = ZEM_DATA_DIR "/records/";
const std::string kSamples = ZEM_SAMPLES_DIR "/";

struct RunResult {
    std::string out;
    int status = -1;
};

RunResult RunDump(const std::string& args)
{
    RunResult r;
    FILE* p = ::popen((kDump + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// srec_info's ranges ("Data:   0100 - 0263", further ranges on lines of
// their own) and entry address, widened to 8 digits as zem_dump writes them.
std::vector<std::string> SrecInfoMap(const std::string& text)
{
    std::vector<std::string> map;
    std::istringstream in(text);
    std::string line;
    const std::regex range(R"(^(?:Data:)?\s+([0-9A-F]+) - ([0-9A-F]+)\s*$)");
    const std::regex entry(R"(^Execution Start Address: ([0-9A-F]+)\s*$)");
    std::string start;
    std::smatch m;
    auto widen = [](const std::string& hex) { return std::string(8 - hex.size(), '0') + hex; };
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, range))
            map.push_back(widen(m[1]) + "-" + widen(m[2]));
        else if (std::regex_match(line, m, entry))
            start = widen(m[1]);
    }
    if (!start.empty())
        map.push_back("entry " + start);
    return map;
}

// zem_dump --map --utf8 the same way: the range at the head of each line,
// the entry address from its line.
std::vector<std::string> DumpMap(const std::string& text)
{
    std::vector<std::string> map;
    std::istringstream in(text);
    std::string line;
    const std::string entry = "開始アドレス ";
    while (std::getline(in, line)) {
        if (line.compare(0, entry.size(), entry) == 0)
            map.push_back("entry " + line.substr(entry.size()));
        else
            map.push_back(line.substr(0, 17));
    }
    return map;
}

class MapAgreesWithSrecInfo : public ::testing::TestWithParam<const char*> {};

TEST_P(MapAgreesWithSrecInfo, RangesAndEntryAddress)
{
    const std::string file = kData + GetParam();
    const RunResult r = RunDump("--utf8 --map " + file);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = SrecInfoMap(ReadFile(file + ".srec_info"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(DumpMap(r.out), expected) << r.out;
    // Intact files check clean.
    const RunResult check = RunDump("--check " + file);
    EXPECT_EQ(check.status, 0);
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
        const RunResult r = RunDump("--check " + kData + name);
        EXPECT_EQ(r.status, 3) << name;
        EXPECT_EQ(r.out, expected) << name;
        const RunResult utf8 = RunDump("--utf8 --check " + kData + name);
        EXPECT_EQ(utf8.status, 3);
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

TEST(ZemDumpCheck, MapLeavesFaultyRecordsOut)
{
    const RunResult r = RunDump("--utf8 --map " + kData + "faulty.hex");
    EXPECT_EQ(r.status, 0);
    // Line 2 (checksum) wrote nothing: the range at 1000 is gone.
    EXPECT_EQ(r.out.find("00001000-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("08000000-080000C7"), std::string::npos) << r.out;
}

TEST(ZemDumpText, Utf8ListingIsTheListingConverted)
{
    for (const char* name : {"sjis_text.mot", "hello.hex"}) {
        const RunResult plain = RunDump(kSamples + name);
        const RunResult utf8 = RunDump("--utf8 " + kSamples + name);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(utf8.status, 0);
        EXPECT_EQ(utf8.out, Utf8FromSjis(plain.out)) << name;
    }
    // The plain listing stays Shift-JIS: the kanji of the sample are not UTF-8.
    EXPECT_NE(RunDump(kSamples + std::string("sjis_text.mot")).out, RunDump("--utf8 " + kSamples + "sjis_text.mot").out);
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
        {"--check --map " + kSamples + "hello.mot", 2},
        {"--help", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunDump(c.args).status, c.status) << c.args;
    const std::string help = RunDump("--help").out;
    for (const char* mode : {"--boundary", "--info", "--check", "--map", "--utf8", "--help"})
        EXPECT_NE(help.find(mode), std::string::npos) << mode;
}

} // namespace
