// The suite itself: its cases that act as an ordinary user pass wherever
// the checkout lives. A clone in a private folder (mode 0700, what mktemp -d
// and a new home folder give) is closed to that user, so a case that runs
// or reads anything of the build tree as that user fails there only.
#include "support/dump_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every case that drops to the ordinary user, by gtest's filter.
const char* const kUserCases[] = {
    "ExportReplaceTest.*",
    "DocumentTest.RefusesAnUnreadableFile",
    "ProfileFile.OneThatCannotBeReadIsNeitherTrustedNorReplaced",
};

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs program with args and the environment changes given (an empty value
// removes the name), its output and errors together.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& environment)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return Outcome();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (const auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        alarm(600);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Outcome outcome;
    outcome.output = ReadAll(pipeFds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

} // namespace

// The test program and zem_dump copied as a checkout's build tree under a
// folder of mode 0700; the copy runs every ordinary-user case, each of which
// must run and pass (a skip counts as a failure).
TEST(SuiteTest, OrdinaryUserCasesPassFromAPrivateFolder)
{
    ASSERT_EQ(geteuid(), 0u) << "these cases drop to an ordinary user: run as root, as CI does";
    CTempDir home;
    ASSERT_TRUE(home.Made());
    ASSERT_EQ(chmod(home.Path("").c_str(), 0700), 0);
    const fs::path build = fs::path(home.Path("checkout")) / "build";
    fs::create_directories(build / "tests");
    fs::create_directories(build / "tools");
    const std::string tests = (build / "tests" / "zem_core_tests").string();
    const std::string dump = (build / "tools" / "zem_dump").string();
    fs::copy_file("/proc/self/exe", tests);
    fs::copy_file(DumpProgram(), dump);
    fs::permissions(tests, fs::perms::owner_all);
    fs::permissions(dump, fs::perms::owner_all);

    std::string filter;
    for (const char* name : kUserCases)
        filter += (filter.empty() ? "" : ":") + std::string(name);
    // The copy runs as a whole program, not as the slice of a sharded run
    // this test may be in.
    const Outcome outcome = RunProgram(tests, {"--gtest_filter=" + filter},
                                {{"ZEM_TEST_DUMP_PATH", dump}, {"GTEST_TOTAL_SHARDS", ""}, {"GTEST_SHARD_INDEX", ""},
                                 {"GTEST_OUTPUT", ""}});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;

    // Each case ran and passed; none was skipped.
    std::istringstream lines(outcome.output);
    std::string line;
    int ran = 0;
    int passed = 0;
    std::map<std::string, int> suites;
    while (std::getline(lines, line)) {
        if (line.rfind("[ RUN      ] ", 0) == 0) {
            ++ran;
            ++suites[line.substr(13, line.find('.') - 13)];
        }
        if (line.rfind("[       OK ] ", 0) == 0)
            ++passed;
        EXPECT_NE(line.rfind("[  SKIPPED ] ", 0), 0u) << line;
    }
    EXPECT_EQ(passed, ran);
    for (const char* name : kUserCases) {
        const std::string suite = std::string(name).substr(0, std::string(name).find('.'));
        EXPECT_GT(suites[suite], 0) << name << " did not run";
    }
}
