// The command-line tool as scripts use it: its output, its exit status, and
// the text it is given on a UTF-8 terminal.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct DumpRun {
    int status;
    std::string out;
};

// Runs zem_dump with a shell command line's arguments; standard error is
// dropped, the locale is a UTF-8 one.
DumpRun Dump(const std::string& args)
{
    const std::string command = "LC_ALL=C.UTF-8 '" ZEM_DUMP_PATH "' " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct FindCase {
    const char* name;
    const char* args;  // before the file name
    int status;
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
    const DumpRun run = Dump(std::string(c.args) + " '" + path + "'");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZemDumpFind,
    ::testing::Values(
        FindCase{"LeftPaneByDefault", "--find 1000", 0, "2:4\n4:4\n"},
        FindCase{"OverlappingMatchesStepByOneByte", "--find AA --pane right", 0, "3:62\n3:63\n"},
        FindCase{"KanjiTypedInUtf8", "--find '日本' --pane right", 0, "2:64\n"},
        FindCase{"BoundaryChangesTheRightPane", "--find '31 32' --pane right", 0, "2:11\n"},
        FindCase{"BoundaryWord", "--find '3132 ' --pane right --boundary word", 0, "2:11\n"},
        FindCase{"NothingFound", "--find zz", 3, ""},
        FindCase{"NoShiftJisForm", "--find 'é'", 3, ""},
        FindCase{"EmptyTextIsAUsageError", "--find ''", 2, ""},
        FindCase{"UnknownPane", "--find A --pane middle", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZemDumpFindFile, RefusedAndUnreadableFilesKeepTheirStatus)
{
    CTempDir dir;
    EXPECT_EQ(Dump("--find A '" + dir.Write("text.txt", "hello\n") + "'").status, 1);
    EXPECT_EQ(Dump("--find A '" + dir.Path("missing.mot") + "'").status, 2);
}

} // namespace
