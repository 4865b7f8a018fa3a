// Writing the decoded listing: its bytes, the boundary, and the refusals and
// failures that must leave the download file and every other file alone.
#include "document/zemdoc.h"
#include "framework/commands.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kHello[] = "S113100048656C6C6F2C20576F726C6420313233DE";
const char kHelloByte[] = "00001000 : 48 65 6C 6C 6F 2C 20 57  6F 72 6C 64 20 31 32 33 : Hello, World 123";
const char kHelloWord[] = "00001000 : 4865 6C6C 6F2C 2057  6F72 6C64 2031 3233 : Hello, World 123";

class ExportTest : public ::testing::Test {
protected:
    void Open(const std::string& bytes)
    {
        source = bytes;
        path = dir.Write("in.mot", bytes);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.SetPathName(path);
        ui.recentFiles.clear();
    }

    // Runs the save-as command with the name the user types.
    void ExportAs(const std::string& name)
    {
        ui.saveNames.push_back(name);
        doc.OnSaveDecodedListing();
    }

    void ExpectSourceUntouched() const { EXPECT_EQ(CTempDir::Read(path), source); }

    CFakeUserInterface ui;
    CTempDir dir;
    CZemDoc doc;
    std::string path;
    std::string source;
};

TEST_F(ExportTest, WritesOneDecodedLinePerSourceLineWithLfOnly)
{
    Open(std::string(kHello) + "\r\nS5030001FB\r\nS9031000EC");
    const std::string out = dir.Path("out.txt");
    ExportAs(out);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(CTempDir::Read(out), std::string(kHelloByte) + "\n\nentry address 1000\n");
    // The proposed name is the download file's own; nothing about the
    // document changes.
    EXPECT_EQ(ui.proposedNames, std::vector<CString>{path});
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_EQ(doc.GetTitle(), "in.mot");
    EXPECT_TRUE(ui.recentFiles.empty());
    EXPECT_FALSE(CZemDocTestPeer(doc).IsExporting());
}

TEST_F(ExportTest, UsesTheCurrentBoundary)
{
    Open(std::string(kHello) + "\n");
    doc.OnBoundary(ID_VIEW_WORD_BOUNDARY);
    const std::string out = dir.Path("out.txt");
    ExportAs(out);
    EXPECT_EQ(CTempDir::Read(out), std::string(kHelloWord) + "\n");
}

TEST_F(ExportTest, EmptyFileGivesEmptyListing)
{
    Open("");
    const std::string out = dir.Write("out.txt", "old contents");
    ExportAs(out);
    EXPECT_EQ(CTempDir::Read(out), "");
}

TEST_F(ExportTest, CancelWritesNothing)
{
    Open(std::string(kHello) + "\n");
    doc.OnSaveDecodedListing();  // no name queued: the dialog is cancelled
    EXPECT_TRUE(ui.messages.empty());
    ExpectSourceUntouched();
}

TEST_F(ExportTest, RefusesTheDownloadFileUnderAnyName)
{
    Open(std::string(kHello) + "\n");
    ASSERT_EQ(symlink(path.c_str(), dir.Path("link.mot").c_str()), 0);
    ASSERT_EQ(link(path.c_str(), dir.Path("hard.mot").c_str()), 0);
    mkdir(dir.Path("sub").c_str(), 0700);
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path("sub"));
    for (const std::string& name : {path, dir.Path("sub/../in.mot"), std::string("../in.mot"),
                                    dir.Path("link.mot"), dir.Path("hard.mot"), dir.Path("./in.mot")}) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        ExportAs(name);
        EXPECT_EQ(ui.messages, std::vector<std::string>{"入力ファイルと出力ファイルが同じです！"});
        ExpectSourceUntouched();
        EXPECT_TRUE(std::filesystem::exists(name));
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(doc.GetPathName(), path);
}

TEST_F(ExportTest, CtrlSNeverRenamesTheDocument)
{
    Open(std::string(kHello) + "\n");
    // Writable download file: the save under its own name is refused.
    doc.OnCmdMsg(ID_FILE_SAVE, nullptr);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"入力ファイルと出力ファイルが同じです！"});
    ExpectSourceUntouched();
    EXPECT_EQ(doc.GetPathName(), path);

    if (geteuid() != 0) {
        // Read-only download file: a copy under a chosen name; the document
        // keeps showing its own file.
        chmod(path.c_str(), 0444);
        const std::string out = dir.Path("copy.txt");
        ui.saveNames.push_back(out);
        doc.OnCmdMsg(ID_FILE_SAVE, nullptr);
        EXPECT_EQ(CTempDir::Read(out), std::string(kHelloByte) + "\n");
        EXPECT_EQ(doc.GetPathName(), path);
    }
}

// An export that fails reports the error, keeps the download file and
// leaves no partial output behind; it never removes what it did not create.
TEST_F(ExportTest, FailuresReportAndCleanUp)
{
    Open(std::string(kHello) + "\n");

    ExportAs(dir.Path("missing-dir/out.txt"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing-dir")));

    ui.messages.clear();
    ExportAs("/dev/full");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("ディスクに空きがありません"), std::string::npos) << ui.messages[0];
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));

    if (geteuid() != 0) {
        ui.messages.clear();
        mkdir(dir.Path("ro").c_str(), 0500);
        ExportAs(dir.Path("ro/out.txt"));
        EXPECT_EQ(ui.messages.size(), 1u);
    }
    ExpectSourceUntouched();
}

TEST_F(ExportTest, DeletedDownloadFileIsExportedAsShown)
{
    Open(std::string(kHello) + "\n");
    unlink(path.c_str());
    const std::string out = dir.Path("out.txt");
    ExportAs(out);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(CTempDir::Read(out), std::string(kHelloByte) + "\n");
}

TEST_F(ExportTest, BoundaryCommandsAndTheirState)
{
    CView right;
    CView left;
    doc.AddView(&left);
    doc.AddView(&right);
    CCmdUI ui;
    for (UINT id = ID_VIEW_BYTE_BOUNDARY; id <= ID_VIEW_NO_BOUNDARY; ++id) {
        doc.OnCmdMsg(id, nullptr);
        EXPECT_EQ(doc.GetBoundary(), static_cast<int>(id - ID_VIEW_BYTE_BOUNDARY));
        for (UINT other = ID_VIEW_BYTE_BOUNDARY; other <= ID_VIEW_NO_BOUNDARY; ++other) {
            ui.m_nID = other;
            ASSERT_TRUE(doc.OnCmdMsg(other, &ui));
            EXPECT_EQ(ui.m_nCheck, other == id ? 1 : 0);
        }
    }
    EXPECT_EQ(CZemDocTestPeer(doc).Decoder().m_nLineWidth, 62);
}

TEST(ExportStateTest, LoadedCommandsFollowTheFirstSuccessfulOpen)
{
    CFakeUserInterface ui;
    CTempDir dir;
    CZemDoc doc;
    CCmdUI state;
    for (UINT id : {ID_FILE_SAVE_AS, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
        state.m_nID = id;
        ASSERT_TRUE(doc.OnCmdMsg(id, &state));
        EXPECT_FALSE(state.m_bEnabled) << id;
    }
    ASSERT_TRUE(doc.OnOpenDocument(dir.Write("a.hex", ":00000001FF\n")));
    ASSERT_TRUE(doc.OnNewDocument());
    for (UINT id : {ID_FILE_SAVE_AS, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
        state.m_nID = id;
        ASSERT_TRUE(doc.OnCmdMsg(id, &state));
        EXPECT_TRUE(state.m_bEnabled) << id;
    }
}

} // namespace
