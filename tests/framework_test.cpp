// The start-up command line and the profile file: plain C++ below the
// window layer, tested without a display.
#include "framework/cmdline.h"
#include "framework/profile.h"
#include "base/strings.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct CommandLineCase {
    const char* name;
    std::vector<const char*> args;
    CCommandLineInfo::ShellCommand command;
    const char* file;
    const char* printer;
    const char* port;
};

} // namespace

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, NamesTheStartUpCommand)
{
    const CommandLineCase& c = GetParam();
    std::vector<const char*> argv{"zem_view"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(info.m_nShellCommand, c.command);
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_strPrinterName, c.printer);
    EXPECT_EQ(info.m_strPortName, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, CommandLine,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, CCommandLineInfo::FileNew, "", "", ""},
        CommandLineCase{"IgnoredFlag", {"-verbose"}, CCommandLineInfo::FileNew, "", "", ""},
        CommandLineCase{"RelativePath", {"a.mot"}, CCommandLineInfo::FileOpen, "a.mot", "", ""},
        CommandLineCase{"AbsolutePathIsNoFlag", {"/home/u/p"}, CCommandLineInfo::FileOpen, "/home/u/p", "", ""},
        CommandLineCase{"SecondPathIgnored", {"a.mot", "b.mot"}, CCommandLineInfo::FileOpen, "a.mot", "", ""},
        CommandLineCase{"Print", {"-p", "a.mot"}, CCommandLineInfo::FilePrint, "a.mot", "", ""},
        CommandLineCase{"PrintSlash", {"/p", "a.mot"}, CCommandLineInfo::FilePrint, "a.mot", "", ""},
        CommandLineCase{"PrintIsCaseExact", {"-P", "a.mot"}, CCommandLineInfo::FileOpen, "a.mot", "", ""},
        CommandLineCase{"PrintTo", {"/pt", "a.mot", "lp0", "drv", "usb"}, CCommandLineInfo::FilePrintTo, "a.mot",
                        "lp0", "usb"},
        CommandLineCase{"Unregister", {"-Unregister"}, CCommandLineInfo::AppUnregister, "", "", ""},
        CommandLineCase{"UnregserverAnyCase", {"/UNREGSERVER"}, CCommandLineInfo::AppUnregister, "", "", ""},
        CommandLineCase{"Dde", {"-dde"}, CCommandLineInfo::FileDDE, "", "", ""},
        CommandLineCase{"EmbeddingWithPath", {"-embedding", "a.mot"}, CCommandLineInfo::FileOpen, "a.mot", "", ""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST(ProfileFile, SectionAndKeyNamesIgnoreCaseAndValuesSurviveARewrite)
{
    CTempDir dir;
    const std::string path = dir.Write("p.ini", "[recent file list]\r\nfile1 = \" /lead and trail \" \r\n"
                                                "FILE2=/a=b\n[Settings]\nPreviewPages=12abc\nBad=x\n");
    CProfileFile profile;
    profile.Load(path);
    EXPECT_EQ(profile.GetString("Recent File List", "File1"), " /lead and trail ");
    EXPECT_EQ(profile.GetString("RECENT FILE LIST", "file2"), "/a=b");
    EXPECT_EQ(profile.GetInt("Settings", "PreviewPages", 0), 12);
    EXPECT_EQ(profile.GetInt("Settings", "Bad", 7), 0);
    EXPECT_EQ(profile.GetInt("Settings", "Missing", 7), 7);

    profile.WriteString("Recent File List", "File1", " /lead and trail ");
    profile.WriteString("New", "Key", "v");
    EXPECT_FALSE(profile.WriteString("New", "Evil", "x\nFile9=/injected"));
    ASSERT_TRUE(profile.Save());
    CProfileFile again;
    again.Load(path);
    EXPECT_EQ(again.GetString("Recent File List", "File1"), " /lead and trail ");
    EXPECT_EQ(again.GetString("New", "Key"), "v");
    EXPECT_EQ(again.GetString("New", "Evil"), "");
    EXPECT_EQ(again.GetString("Recent File List", "File9"), "");
}

namespace {

std::string ProfileText(const std::string& recent)
{
    return "; mine\n[Recent File List]\nFile1=" + recent + "\n";
}

// Loads path, sets the recent file and saves, as the program does at exit.
bool SaveRecent(const std::string& path, const std::string& recent)
{
    CProfileFile profile;
    profile.Load(path);
    profile.WriteString("Recent File List", "File1", recent);
    return profile.Save();
}

} // namespace

// A profile that cannot be read (a device that never ends, a FIFO nobody
// writes, a file larger than any profile, one we may not read) reads as
// empty with the reason, and is never written over: what it holds is not
// lost for the recent files of one run.
TEST(ProfileFile, OneThatCannotBeReadIsNeitherTrustedNorReplaced)
{
    // The ordinary user must reach the folder, wherever the checkout lives,
    // for the secret file to be kept out by its mode alone.
    const CUserStage stage;
    ASSERT_EQ(stage.Why(), "");
    const CTempDir& dir = stage.Dir();
    mkfifo(dir.Path("fifo.ini").c_str(), 0600);
    const std::string big = dir.Write("big.ini", "[Other]\n" + std::string(5 * 1024 * 1024, ';') + "\n");
    const std::string secret = dir.Write("secret.ini", ProfileText("/kept.mot"));
    chmod(secret.c_str(), 0600);
    const struct {
        std::string path;
        const char* reason;
        bool asUser;  // an ordinary user, whom the file's mode keeps out
    } cases[] = {
        {"/dev/zero", "通常のファイルではありません。", false},
        {dir.Path("fifo.ini"), "通常のファイルではありません。", false},
        {big, "ファイルが大きすぎます。", false},
        {secret, "アクセスが拒否されました。", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before;
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) ? CTempDir::Read(c.path) : std::string();
        // In a child, which drops to an ordinary user where the case needs one.
        const std::optional<std::string> result = RunInChild(
            [&] {
                if (c.asUser && !DropToOrdinaryUser())
                    return std::string("could not drop privileges");
                CProfileFile profile;
                profile.Load(c.path);
                const std::string error = Utf8FromSjis(profile.GetReadError());
                profile.WriteString("Recent File List", "File1", "/new.mot");
                const bool saved = profile.Save();
                return error + (saved ? "|saved" : "|not saved") + "|" + profile.GetString("Recent File List", "File1");
            },
            20);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.path + ": " + c.reason + "|not saved|/new.mot");
        struct stat after;
        ASSERT_EQ(stat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(CTempDir::Read(c.path), bytes);
        }
    }
}

// A save keeps the profile's mode (a new one is 0600: the recent files are
// the user's own business) and writes through a symbolic link to the file
// it names, which stays a link.
TEST(ProfileFile, SaveKeepsTheModeAndTheLink)
{
    CTempDir dir;
    const std::string made = dir.Path("config/new.ini");
    ASSERT_TRUE(SaveRecent(made, "/a.mot"));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string shared = dir.Write("shared.ini", ProfileText("/old.mot"));
    chmod(shared.c_str(), 0640);
    ASSERT_TRUE(SaveRecent(shared, "/b.mot"));
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CTempDir::Read(shared), ProfileText("/b.mot"));

    std::filesystem::create_directory(dir.Path("dotfiles"));
    const std::string real = dir.Write("dotfiles/zem_view.ini", ProfileText("/old.mot"));
    chmod(real.c_str(), 0600);
    std::filesystem::create_symlink("dotfiles/zem_view.ini", dir.Path("link.ini"));
    ASSERT_TRUE(SaveRecent(dir.Path("link.ini"), "/c.mot"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.ini")));
    EXPECT_EQ(CTempDir::Read(real), ProfileText("/c.mot"));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("dotfiles")),
                            std::filesystem::directory_iterator()),
              1);
}

// A save that opens the profile just as another program renames a file over
// it must not write into the file it opened, which has lost its name: a
// reader who still has that file open would see it change. Here the other
// program renames fresh files over the name without a pause, and the reader
// reads each file it opens twice, a moment apart.
TEST(ProfileFile, AFileReplacedUnderASaveNeverChangesUnderAReader)
{
    CTempDir dir;
    const std::string path = dir.Write("p.ini", ProfileText("/r.mot"));
    const pid_t renamer = fork();
    if (renamer == 0) {
        for (int i = 0; i < 12000; ++i) {
            const std::string fresh = dir.Path("fresh" + std::to_string(i % 2));
            std::ofstream(fresh, std::ios::binary) << ProfileText("/r.mot");
            std::rename(fresh.c_str(), path.c_str());
        }
        _exit(0);
    }
    const pid_t saver = fork();
    if (saver == 0) {
        for (int i = 0; i < 2000; ++i)
            SaveRecent(path, "/s.mot");
        _exit(0);
    }
    auto readAt0 = [](int fd) {
        std::string text(4096, '\0');
        const ssize_t n = pread(fd, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    };
    int held = 0;
    int changed = 0;
    for (int alive = 2; alive > 0;) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const std::string first = readAt0(fd);
            usleep(100);
            ++held;
            if (readAt0(fd) != first)
                ++changed;
            close(fd);
        }
        int status = 0;
        for (pid_t pid : {renamer, saver})
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
                --alive;
    }
    EXPECT_GT(held, 0);
    EXPECT_EQ(changed, 0) << "of " << held << " files held open";
}

// Two programs saving the profile at once, over and over: whenever it is
// read, and at the end, it is one of the two whole texts, never a mix.
TEST(ProfileFile, SavesAtOnceNeverMix)
{
    CTempDir dir;
    const std::string path = dir.Write("p.ini", ProfileText("/start.mot"));
    // Of very different lengths, so that one written over the other shows.
    const std::string longName = "/" + std::string(60000, 'l') + ".mot";
    const std::string shortName = "/s.mot";
    constexpr int kRounds = 300;
    auto saver = [&](const std::string& recent) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kRounds; ++i)
                SaveRecent(path, recent + (i % 2 ? "" : "2"));
            _exit(0);
        }
        return pid;
    };
    const pid_t a = saver(longName);
    const pid_t b = saver(shortName);
    std::set<std::string> whole;
    for (const std::string& name : {longName, shortName, std::string("/start.mot")})
        for (const char* tail : {"", "2"})
            whole.insert(ProfileText(name + tail));
    int mixed = 0;
    int reads = 0;
    std::string firstMixed;
    for (int alive = 2; alive > 0;) {
        const std::string text = CTempDir::Read(path);
        ++reads;
        if (!whole.count(text) && mixed++ == 0)
            firstMixed = text;
        int status = 0;
        for (pid_t pid : {a, b})
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
                --alive;
    }
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads; the first, " << firstMixed.size()
                        << " bytes, begins: " << firstMixed.substr(0, 60);
    EXPECT_TRUE(whole.count(CTempDir::Read(path)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), std::filesystem::directory_iterator()),
              1);
}
