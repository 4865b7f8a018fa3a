// The start-up command line and the profile file: plain C++ below the
// window layer, tested without a display.
#include "framework/cmdline.h"
#include "framework/profile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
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
