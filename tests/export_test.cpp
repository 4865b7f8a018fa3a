// Writing the decoded listing: its bytes, the boundary, the refusals and
// failures that must leave the download file and every other file alone, and
// a FIFO as the output.
#include "document/zemdoc.h"
#include "framework/commands.h"
#include "support/child_process.h"
#include "support/fake_ui.h"
#include "support/folder_snapshot.h"
#include "support/listing_fixture.h"
#include "support/numbered_lines.h"
#include "support/temp_dir.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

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

// ---------------------------------------------------------------------------
// Outputs that cannot be written, and FIFOs, from a document with its panes.
// When the export fails the user sees one message, the download file is
// unchanged and nothing else in its directory is created, changed or deleted.

namespace fs = std::filesystem;

using ExportTo = ListingFixture;

struct ExportFailure {
    const char* name;
    std::function<std::string(CTempDir& dir, const std::string& download)> output;  // the name to export to
    const char* message;  // the reason, or the whole same-file message
    bool sameFile;
};

TEST_F(ExportTo, AnOutputThatCannotBeWrittenChangesNoFile)
{
    Open("S113100048656C6C6F2C20576F726C6420313233DE\n");
    const ExportFailure cases[] = {
        {"missing directory", [](CTempDir& d, const std::string&) { return d.Path("no-such-dir/out.txt"); },
         "ファイルが見つかりません。", false},
        {"existing directory",
         [](CTempDir& d, const std::string&) {
             fs::create_directory(d.Path("sub"));
             return d.Path("sub");
         },
         "通常のファイルではありません。", false},
        {"full device", [](CTempDir&, const std::string&) { return std::string("/dev/full"); },
         "ディスクに空きがありません。", false},
        {"link to the full device",
         [](CTempDir& d, const std::string&) {
             fs::create_symlink("/dev/full", d.Path("full"));
             return d.Path("full");
         },
         "ディスクに空きがありません。", false},
        {"symbolic link to the download file",
         [](CTempDir& d, const std::string& download) {
             fs::create_symlink(download, d.Path("soft.mot"));
             return d.Path("soft.mot");
         },
         kSameFileMessage, true},
        {"relative symbolic link to the download file",
         [](CTempDir& d, const std::string&) {
             fs::create_directory(d.Path("links"));
             fs::create_symlink("../in.mot", d.Path("links/rel.mot"));
             return d.Path("links/rel.mot");
         },
         kSameFileMessage, true},
        {"hard link to the download file",
         [](CTempDir& d, const std::string& download) {
             fs::create_hard_link(download, d.Path("hard.mot"));
             return d.Path("hard.mot");
         },
         kSameFileMessage, true},
    };
    const std::string source = CTempDir::Read(path);
    for (const ExportFailure& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        const std::string output = c.output(dir, path);
        const auto before = Snapshot(dir.Path(""));
        ExportAs(output);
        ASSERT_EQ(ui.messages.size(), 1u) << Joined(ui.messages);
        if (c.sameFile) {
            EXPECT_EQ(ui.messages[0], kSameFileMessage);
        } else {
            EXPECT_EQ(ui.messages[0].rfind(kSaveFailedHead, 0), 0u) << ui.messages[0];
            EXPECT_NE(ui.messages[0].find(c.message), std::string::npos) << ui.messages[0];
        }
        EXPECT_EQ(Snapshot(dir.Path("")), before);
        EXPECT_EQ(CTempDir::Read(path), source);
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_FALSE(CZemDocTestPeer(doc).IsExporting());
        EXPECT_FALSE(ui.waitCursorOn);
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ExportTo, AFullDiskRemovesThePartialFile)
{
    Open(Lines(20000));
    const std::string out = dir.Path("out.txt");
    const auto before = Snapshot(dir.Path(""));
    const std::optional<std::string> messages = ExportOntoAFullDisk(out);
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(messages->rfind(std::string("[") + kSaveFailedHead, 0), 0u) << *messages;
    EXPECT_NE(messages->find("ファイルサイズの上限（ulimit -f）を超えるため書き込めません。"), std::string::npos) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

// Makes a directory read-only for this process: by its permission bits for
// an ordinary user, by the immutable flag for root, whom the bits do not stop.
class CReadOnlyDirectory {
public:
    explicit CReadOnlyDirectory(const std::string& path) : m_path(path)
    {
        fs::create_directory(path);
        if (geteuid() != 0) {
            m_bReadOnly = chmod(path.c_str(), 0500) == 0;
            return;
        }
        m_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_bReadOnly = ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
            m_bImmutable = m_bReadOnly;
        }
    }
    ~CReadOnlyDirectory()
    {
        if (m_bImmutable) {
            int flags = 0;
            ioctl(m_fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            close(m_fd);
        chmod(m_path.c_str(), 0700);
    }
    CReadOnlyDirectory(const CReadOnlyDirectory&) = delete;
    CReadOnlyDirectory& operator=(const CReadOnlyDirectory&) = delete;

    bool IsReadOnly() const { return m_bReadOnly; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bReadOnly = false;
    bool m_bImmutable = false;
};

TEST_F(ExportTo, AReadOnlyDirectoryChangesNoFile)
{
    Open("S113100048656C6C6F2C20576F726C6420313233DE\n");
    CReadOnlyDirectory readOnly(dir.Path("ro"));
    if (!readOnly.IsReadOnly())
        GTEST_SKIP() << "running as root, whom a directory's permission bits do not stop, on a file "
                        "system without the immutable flag: no read-only directory to be had";
    const auto before = Snapshot(dir.Path(""));
    ExportAs(dir.Path("ro/out.txt"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(kSaveFailedHead, 0), 0u) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find("アクセスが拒否されました。"), std::string::npos) << ui.messages[0];
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

TEST_F(ExportTo, AFifoWithoutReaderFailsAtOnce)
{
    Open("S113100048656C6C6F2C20576F726C6420313233DE\n");
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto before = Snapshot(dir.Path(""));
    // In a child: an open that waits for a reader would block for good.
    const std::optional<std::string> messages = RunInChild([&] {
        ExportAs(fifo);
        return Joined(ui.messages);
    });
    ASSERT_TRUE(messages.has_value()) << "the export blocked or crashed";
    EXPECT_EQ(messages->rfind(std::string("[") + kSaveFailedHead, 0), 0u) << *messages;
    EXPECT_NE(messages->find("名前付きパイプを読み込んでいるプログラムがありません。"), std::string::npos) << *messages;
    EXPECT_EQ(std::count(messages->begin(), messages->end(), '['), 1) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

TEST_F(ExportTo, AFifoWithAReaderWritesTheWholeListing)
{
    // Far more than a pipe holds, so the export must wait for the reader.
    Open(Lines(25000));
    const std::string expected = Export();
    ASSERT_GT(expected.size(), 1024u * 1024);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        ExportAs(fifo);
        _exit(ui.messages.empty() ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    // Wait for the first bytes, then read to the end of the writer's output.
    pollfd ready{reader, POLLIN, 0};
    const int polled = poll(&ready, 1, 60 * 1000);
    std::string received;
    if (polled == 1) {
        fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        ssize_t n;
        while ((n = read(reader, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    close(reader);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(polled, 1) << "nothing came through the FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export reported a failure or blocked";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(fs::is_fifo(fifo));
}


// The window's export of a file written to after the export's last read of
// it (at the pass's last report, when the whole file has been read): the
// listing may mix two versions, so it takes no name. The output stays as it
// was, or is not made, and the message says why.
TEST_F(ExportTo, AFileChangedAfterTheLastReadLeavesTheOutputAsItWas)
{
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing output" : "new output");
        Open(Lines(2000));
        const std::string input = dir.Path("in.mot");
        const std::string out = dir.Path("out.txt");
        if (existing)
            dir.Write("out.txt", "what the user had\n");
        else
            fs::remove(out);
        const auto before = Snapshot(dir.Path(""));
        const std::size_t reportsBefore = ui.progress.size();
        bool changed = false;
        ui.onProgress = [&](FileOffset done, FileOffset total) {
            if (changed || done != total || ui.progressLabels.back() != "変換ﾃﾞｰﾀを保存しています...")
                return;
            std::ofstream(input, std::ios::app) << "S10500000000FA\n";
            changed = true;
        };
        ui.messages.clear();
        ExportAs(out);
        ui.onProgress = nullptr;
        ASSERT_TRUE(changed);
        ASSERT_GT(ui.progress.size(), reportsBefore);
        ASSERT_EQ(ui.messages.size(), 1u) << Joined(ui.messages);
        EXPECT_EQ(ui.messages[0], std::string(kSaveFailedHead) + doc.GetPathName() + "\n読み込み中にファイルが変更されました。");
        EXPECT_EQ(existing, fs::exists(out));
        // Only the download file changed, by the test's own hand.
        auto after = Snapshot(dir.Path(""));
        auto expected = before;
        after.erase("in.mot");
        expected.erase("in.mot");
        EXPECT_EQ(after, expected);
    }
}

// A file replaced by the export is replaced by a new file, never written in
// place where it could be renamed over: a program that has the old one
// open still reads the old bytes.
TEST_F(ExportTo, AReaderOfTheReplacedFileStillReadsTheOldBytes)
{
    Open(std::string(kHello) + "\n");
    const std::string out = dir.Write("out.txt", "what the user had\n");
    const int reader = open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ExportAs(out);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    EXPECT_EQ(CTempDir::Read(out), std::string(kHelloByte) + "\n");
    char buffer[64] = {};
    const ssize_t n = pread(reader, buffer, sizeof buffer, 0);
    close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0u), "what the user had\n");
}

// Another file renamed over the output's name between the export's open of
// the file it found there and its check of that file (the hook in the
// replacement puts it exactly there) is looked up again: the name gets the
// listing. The file opened first has another name and is copied over in
// place, so that without the look-up the listing would go to that other
// name only.
TEST_F(ExportTo, ANameRenamedOverBetweenTheOpenAndTheCheckStillGetsTheListing)
{
    Open(std::string(kHello) + "\n");
    const std::string out = dir.Write("out.txt", "what the user had\n");
    fs::create_hard_link(out, dir.Path("other-name.txt"));
    const std::string intruder = dir.Write("intruder.txt", "renamed over it\n");
    bool renamed = false;
    CFile::SetTargetOpenedHook([&] {
        fs::rename(intruder, out);
        renamed = true;
    });
    ExportAs(out);
    CFile::SetTargetOpenedHook(nullptr);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    EXPECT_EQ(CTempDir::Read(out), std::string(kHelloByte) + "\n");
    EXPECT_EQ(CTempDir::Read(dir.Path("other-name.txt")), "what the user had\n");
}

} // namespace
