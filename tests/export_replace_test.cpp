// The export over a name that exists: what it leaves of every name, byte,
// mode, owner, ACL and extended attribute in the folder, when it succeeds,
// fails for want of room, is cancelled or is killed, run as root and as an
// ordinary user. The export runs as a process (zem_dump -o, the window's
// own export code) where a limit or another user is involved; the cases of
// the window's export itself run in this process, a limit in a child.
#include "document/zemdoc.h"
#include "support/child_process.h"
#include "support/dump_process.h"
#include "support/fake_ui.h"
#include "support/folder_snapshot.h"
#include "support/listing_fixture.h"
#include "support/numbered_lines.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kHello[] = "S113100048656C6C6F2C20576F726C6420313233DE\n";
// What a write past the file-size limit (the runner's "no room") says.
const char kFileSizeLimit[] = "ファイルサイズの上限（ulimit -f）を超えるため書き込めません。";
const char kUntrustedLink[] = "他のユーザーが共有フォルダに置いたシンボリックリンクなので、たどりません。";

// The ordinary user the privilege-dropping cases run as, and a group it is
// given as a supplementary group only.
constexpr uid_t kUser = kOrdinaryUser;
constexpr gid_t kUserGroup = kOrdinaryGroup;
constexpr gid_t kSharedGroup = 4242;

std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

// One name in a folder: its kind, mode, owner, group, extended attributes
// (the ACL among them) and bytes (a link's target).
struct EntryState {
    std::string kind;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::map<std::string, std::string> attributes;
    std::string data;
    bool operator==(const EntryState& o) const
    {
        return kind == o.kind && mode == o.mode && uid == o.uid && gid == o.gid && attributes == o.attributes
               && data == o.data;
    }
};

std::ostream& operator<<(std::ostream& os, const EntryState& e)
{
    os << e.kind << " mode " << std::oct << e.mode << std::dec << " " << e.uid << ":" << e.gid;
    for (const auto& [name, value] : e.attributes)
        os << " " << name << "=" << Hex(value);
    return os << " " << e.data.size() << " bytes [" << e.data.substr(0, 40) << "]";
}

using FolderState = std::map<std::string, EntryState>;

FolderState StateOf(const std::string& root)
{
    FolderState state;
    const std::string prefix = (fs::path(root) / "").string();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        EntryState e;
        e.mode = st.st_mode & 07777;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        if (S_ISLNK(st.st_mode)) {
            e.kind = "link";
            e.data = fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = "folder";
        } else {
            e.kind = "file";
            e.data = CTempDir::Read(path);
        }
        char names[4096];
        const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
            char value[4096];
            const ssize_t n = lgetxattr(path.c_str(), names + at, value, sizeof value);
            e.attributes[names + at] = n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : "?";
        }
        state[path.substr(prefix.size())] = e;
    }
    return state;
}

// An access ACL (system.posix_acl_access in the kernel's form) that gives
// user uid read access beside the owner, group and other bits of mode.
std::string AclGivingRead(uid_t uid, mode_t mode)
{
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t undefined = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, static_cast<uint16_t>((mode >> 6) & 7), undefined},  // user::
        {0x02, 4, uid},                                              // user:uid:r
        {0x04, static_cast<uint16_t>((mode >> 3) & 7), undefined},  // group::
        {0x10, static_cast<uint16_t>((mode >> 3) & 7), undefined},  // mask::
        {0x20, static_cast<uint16_t>(mode & 7), undefined},          // other::
    };
    std::string value("\x02\0\0\0", 4);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return value;
}

struct Runner {
    bool asUser = false;
    std::vector<gid_t> groups;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// zem_dump -o, the copy in program, as the runner: under a file-size
// limit, as an ordinary user. A child that cannot become that user ends
// with 121, one that cannot start the program with 127.
DumpRun RunExport(const std::vector<std::string>& args, const Runner& runner, const std::string& program)
{
    return RunDump(args, [&runner] {
        if (runner.fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{runner.fileSizeLimit, runner.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(120);
        }
        if (runner.asUser && !DropToOrdinaryUser(runner.groups))
            _exit(121);
    }, program);
}

class ExportReplaceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these cases set owners and drop to an ordinary user: run as root, as CI does";
        // The ordinary user must reach the folder, read the download file
        // and run zem_dump: all of it lives where that user can reach it,
        // whatever folder the checkout is in.
        ASSERT_EQ(stage.Why(), "");
        ASSERT_TRUE(dir.Made()) << "could not make a folder in " << stage.Dir().Path("");
        chmod(dir.Path("").c_str(), 0755);
        dump = stage.Stage(DumpProgram(), "zem_dump");
        ASSERT_EQ(stage.Why(), "");
        std::string lines;
        for (int i = 0; i < 2000; ++i)
            lines += kHello;
        download = dir.Write("in.mot", lines);
        chmod(download.c_str(), 0644);
        const DumpRun plain = RunDump({download});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        listing = plain.out;
        ASSERT_GT(listing.size(), 2 * kSmallLimit);
    }

    std::string MakeFolder(const std::string& name, mode_t mode, uid_t uid = 0, gid_t gid = 0)
    {
        const std::string path = dir.Path(name);
        mkdir(path.c_str(), 0700);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string MakeFile(const std::string& name, mode_t mode, uid_t uid = 0, gid_t gid = 0)
    {
        const std::string path = dir.Write(name, "what the user had\n");
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // An export as the runner, by the staged zem_dump; a case whose child
    // could not become the ordinary user or start the program says so.
    DumpRun Export(const std::vector<std::string>& args, const Runner& runner)
    {
        const DumpRun run = RunExport(args, runner, dump);
        if (run.exitCode == 121)
            ADD_FAILURE() << "the child could not become uid " << kUser;
        if (run.exitCode == 127)
            ADD_FAILURE() << dump << " could not be started" << (runner.asUser ? " by the ordinary user" : "");
        return run;
    }

    static constexpr rlim_t kSmallLimit = 64 * 1024;
    CUserStage stage;
    CTempDir dir{stage.Dir().Path("")};
    std::string dump;
    std::string download;
    std::string listing;
};

struct ReplaceCase {
    const char* name;
    // Makes the files; answers the name to export to.
    std::function<std::string(ExportReplaceTest&)> make;
    Runner runner;
    // The names that get the listing; empty when the export must fail.
    std::vector<std::string> replaced;
    const char* reason;  // in the failure's message
};

} // namespace

// Every kind of existing name, replaced by a whole listing or, when the
// export fails for want of room (a file-size limit), left as it was: the
// folder afterwards differs from before only in the bytes of the names that
// got the listing, not in a name, mode, owner, group, ACL or attribute.
TEST_F(ExportReplaceTest, ReplacedOrLeftAsItWasWithEveryAttribute)
{
    const Runner root;
    const Runner rootLimited{false, {}, kSmallLimit};
    const Runner user{true, {}, RLIM_INFINITY};
    const Runner userLimited{true, {}, kSmallLimit};
    const Runner userInSharedGroup{true, {kSharedGroup}, RLIM_INFINITY};
    auto withAclAndAttribute = [](ExportReplaceTest& t, const std::string& name) {
        const std::string path = t.MakeFile(name, 0640);
        const std::string acl = AclGivingRead(kUser, 0640);
        EXPECT_EQ(setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        EXPECT_EQ(setxattr(path.c_str(), "user.origin", "kept", 4, 0), 0);
        return path;
    };
    auto symlinkToOtherFolder = [&](ExportReplaceTest& t) {
        t.MakeFolder("real", 0755);
        withAclAndAttribute(t, "real/f.txt");
        fs::create_symlink("real/f.txt", t.dir.Path("link.txt"));
        return t.dir.Path("link.txt");
    };
    auto hardLinks = [](ExportReplaceTest& t) {
        const std::string first = t.MakeFile("first.txt", 0604);
        fs::create_hard_link(first, t.dir.Path("second.txt"));
        return t.dir.Path("second.txt");
    };
    auto inUnwritableFolder = [](ExportReplaceTest& t) {
        t.MakeFolder("locked", 0755);
        return t.MakeFile("locked/f.txt", 0664, kUser, kUserGroup);
    };
    auto rootOwnedWritable = [](ExportReplaceTest& t) {
        t.MakeFolder("mine", 0755, kUser, kUserGroup);
        return t.MakeFile("mine/f.txt", 0666);
    };
    const ReplaceCase cases[] = {
        {"file with an ACL and an attribute", [&](ExportReplaceTest& t) { return withAclAndAttribute(t, "f.txt"); },
         root, {"f.txt"}, nullptr},
        {"file with an ACL and an attribute, no room", [&](ExportReplaceTest& t) { return withAclAndAttribute(t, "f.txt"); },
         rootLimited, {}, kFileSizeLimit},
        {"file without an ACL in a folder whose default ACL new files get",
         [](ExportReplaceTest& t) {
             const std::string folder = t.MakeFolder("inherit", 0755);
             const std::string path = t.MakeFile("inherit/f.txt", 0644);
             const std::string acl = AclGivingRead(kUser, 0755);
             EXPECT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
             return path;
         },
         root, {"inherit/f.txt"}, nullptr},
        {"symbolic link", symlinkToOtherFolder, root, {"real/f.txt"}, nullptr},
        {"symbolic link, no room", symlinkToOtherFolder, rootLimited, {}, kFileSizeLimit},
        {"one of two hard links", hardLinks, root, {"first.txt", "second.txt"}, nullptr},
        {"one of two hard links, no room", hardLinks, rootLimited, {}, kFileSizeLimit},
        {"file in a folder we cannot write", inUnwritableFolder, user, {"locked/f.txt"}, nullptr},
        {"file in a folder we cannot write, no room", inUnwritableFolder, userLimited, {}, kFileSizeLimit},
        {"root's file that we may write", rootOwnedWritable, user, {"mine/f.txt"}, nullptr},
        {"root's file that we may write, no room", rootOwnedWritable, userLimited, {}, kFileSizeLimit},
        {"our file in a group we are in only as a supplementary group",
         [](ExportReplaceTest& t) {
             t.MakeFolder("mine", 0755, kUser, kUserGroup);
             return t.MakeFile("mine/f.txt", 0640, kUser, kSharedGroup);
         },
         userInSharedGroup, {"mine/f.txt"}, nullptr},
        {"our link in a sticky world-writable folder",
         [](ExportReplaceTest& t) {
             t.MakeFolder("private", 0700);
             t.MakeFile("private/f.txt", 0600);
             t.MakeFolder("shared", 01777);
             fs::create_symlink("../private/f.txt", t.dir.Path("shared/list.txt"));
             return t.dir.Path("shared/list.txt");
         },
         root, {"private/f.txt"}, nullptr},
        {"another user's link in a sticky world-writable folder",
         [](ExportReplaceTest& t) {
             t.MakeFolder("private", 0700);
             t.MakeFile("private/f.txt", 0600);
             t.MakeFolder("shared", 01777);
             const std::string link = t.dir.Path("shared/list.txt");
             fs::create_symlink("../private/f.txt", link);
             EXPECT_EQ(lchown(link.c_str(), kUser, kUserGroup), 0);
             return link;
         },
         root, {}, kUntrustedLink},
        {"another user's link to a folder, in a sticky world-writable folder",
         [](ExportReplaceTest& t) {
             t.MakeFolder("private", 0700);
             t.MakeFile("private/f.txt", 0600);
             t.MakeFolder("shared", 01777);
             const std::string link = t.dir.Path("shared/folder");
             fs::create_symlink("../private", link);
             EXPECT_EQ(lchown(link.c_str(), kUser, kUserGroup), 0);
             return link + "/f.txt";
         },
         root, {}, kUntrustedLink},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir.Path("")))
            if (entry.path() != download)
                fs::remove_all(entry.path());
        const std::string output = c.make(*this);
        const FolderState before = StateOf(dir.Path(""));
        const DumpRun run = Export({"-o", output, download}, c.runner);
        FolderState expected = before;
        if (c.replaced.empty()) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(std::string("ファイルを保存できませんでした。\n") + output + "\n" + c.reason),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            for (const std::string& name : c.replaced)
                expected[name].data = listing;
        }
        const FolderState after = StateOf(dir.Path(""));
        EXPECT_EQ(after, expected);
        // The same, name by name, for a readable failure.
        for (const auto& [name, state] : expected) {
            const auto found = after.find(name);
            if (found == after.end())
                ADD_FAILURE() << name << " is gone";
            else
                EXPECT_EQ(found->second, state) << name;
        }
        for (const auto& [name, state] : after)
            if (!expected.count(name))
                ADD_FAILURE() << name << " was left behind: " << state;
    }
}

// A cancelled export (Esc during the listing) leaves a link a link and a
// second name a second name, each with the bytes it had.
TEST_F(ExportReplaceTest, CancelledExportLeavesLinksAndTheirFilesAsTheyWere)
{
    CFakeUserInterface ui;
    CZemDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(download));
    doc.SetPathName(download, FALSE);
    MakeFile("real.txt", 0640);
    fs::create_symlink("real.txt", dir.Path("link.txt"));
    MakeFile("first.txt", 0644);
    fs::create_hard_link(dir.Path("first.txt"), dir.Path("second.txt"));
    const FolderState before = StateOf(dir.Path(""));
    for (const char* name : {"link.txt", "second.txt"}) {
        SCOPED_TRACE(name);
        ui.progress.clear();
        ui.cancelAt = 2;
        ui.saveNames.push_back(dir.Path(name));
        doc.OnSaveDecodedListing();
        EXPECT_FALSE(ui.progress.empty());
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(StateOf(dir.Path("")), before);
    }
}

namespace {

// Once armed, kills its own process at the first report of progress past
// the start, when part of the listing is written.
class CKillingUserInterface : public CFakeUserInterface {
public:
    class CKiller : public IProgressIndicator {
    public:
        explicit CKiller(const bool& armed) : m_armed(armed) {}
        bool Update(FileOffset done, FileOffset) override
        {
            if (m_armed && done > 0)
                raise(SIGKILL);
            return true;
        }

    private:
        const bool& m_armed;
    };
    std::unique_ptr<IProgressIndicator> BeginProgress(const CString&) override
    {
        return std::make_unique<CKiller>(armed);
    }
    bool armed = false;
};

} // namespace

// A killed export leaves no file behind, hidden or not, and the file it was
// to replace as it was.
TEST_F(ExportReplaceTest, KilledExportLeavesNoFileBehind)
{
    // Reported more than once while the listing is written: the file is
    // read in blocks of a MiB.
    std::string lines;
    for (int i = 0; i < 60000; ++i)
        lines += kHello;
    download = dir.Write("in.mot", lines);
    MakeFile("kept.txt", 0640);
    for (const char* name : {"kept.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        const FolderState before = StateOf(dir.Path(""));
        const pid_t pid = fork();
        if (pid == 0) {
            CKillingUserInterface ui;
            CZemDoc doc;
            if (doc.OnOpenDocument(download)) {
                doc.SetPathName(download, FALSE);
                ui.saveNames.push_back(dir.Path(name));
                ui.armed = true;
                doc.OnSaveDecodedListing();
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_EQ(StateOf(dir.Path("")), before);
    }
}

// zem_dump -o refuses the download file under any name, with exit 1, and
// writes a new file with the bytes of the listing.
TEST_F(ExportReplaceTest, DumpToAFileRefusesTheDownloadFileAndWritesTheListing)
{
    fs::create_symlink("in.mot", dir.Path("link.mot"));
    fs::create_hard_link(download, dir.Path("hard.mot"));
    const FolderState before = StateOf(dir.Path(""));
    for (const std::string& name : {download, dir.Path("link.mot"), dir.Path("hard.mot")}) {
        SCOPED_TRACE(name);
        const DumpRun run = RunDump({"-o", name, download});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "入力ファイルと出力ファイルが同じです！\n");
        EXPECT_EQ(StateOf(dir.Path("")), before);
    }
    const DumpRun run = RunDump({"-o", dir.Path("new.txt"), download});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(CTempDir::Read(dir.Path("new.txt")), listing);
    // The mode a new file gets from the umask, as any program's new file.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

namespace {

// The same over a document in this process, as the window exports: a file
// the user agreed to replace, each kind of existing name, and an existing
// output when there is no download file to read.
using ExportOver = ListingFixture;

// An existing file the user agreed to replace is replaced only by a complete
// listing: a failed export leaves it exactly as it was, permissions included.
TEST_F(ExportOver, AFileLeavesItAsItWasWhenTheExportFails)
{
    Open(Lines(20000));
    const std::string kept = dir.Write("kept.txt", "what the user had\n");
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    const auto before = Snapshot(dir.Path(""));
    const std::optional<std::string> messages = ExportOntoAFullDisk(kept);
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(messages->rfind(std::string("[") + kSaveFailedHead + kept, 0), 0u) << *messages;
    EXPECT_NE(messages->find(kFileSizeLimit), std::string::npos) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What an export over each kind of existing name leaves behind: a plain file
// is replaced with its permissions kept; a link, or a file with a second
// name, is written through as before, so that what it points at or shares
// gets the listing.
TEST_F(ExportOver, AnExistingNameKeepsWhatTheNameIs)
{
    Open(Lines(3));
    const std::string listing = Export();
    const struct {
        const char* name;
        std::function<std::string()> make;               // answers the name to export to
        std::map<std::string, std::string> expected;     // the folder afterwards, the download file left out
    } cases[] = {
        {"plain file",
         [&] {
             const std::string target = dir.Write("out.txt", "old");
             chmod(target.c_str(), 0604);
             return target;
         },
         {{"out.txt", "file: " + listing}}},
        {"symbolic link",
         [&] {
             dir.Write("real.txt", "old");
             fs::create_symlink("real.txt", dir.Path("link.txt"));
             return dir.Path("link.txt");
         },
         {{"real.txt", "file: " + listing}, {"link.txt", "link to real.txt"}}},
        {"second name of a file",
         [&] {
             const std::string first = dir.Write("first.txt", "old");
             fs::create_hard_link(first, dir.Path("second.txt"));
             return dir.Path("second.txt");
         },
         {{"first.txt", "file: " + listing}, {"second.txt", "file: " + listing}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(dir.Path("")))
            if (entry.path() != path)
                fs::remove(entry.path());
        ExportAs(c.make());
        EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
        auto after = Snapshot(dir.Path(""));
        after.erase("in.mot");
        EXPECT_EQ(after, c.expected);
        struct stat st;
        if (stat(dir.Path("out.txt").c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0604u);
        }
    }
}

// Without a download file to read there is no listing to write: the export
// fails before the output is created or emptied, so a file of that name that
// the user agreed to replace is not lost for nothing. A download file deleted
// or moved away while shown is still there to read, and its listing is
// written; under its new name it is refused as the output.
TEST_F(ExportOver, AnExistingOutputIsKeptWithoutADownloadFile)
{
    const struct {
        const char* name;
        std::function<void()> loseTheDownloadFile;
        bool bShownFileLeft;
    } cases[] = {
        {"after New", [this] { ASSERT_TRUE(doc.OnNewDocument()); }, false},
        {"deleted", [this] { fs::remove(path); }, true},
        {"folder moved away", [this] { fs::rename(dir.Path("folder"), dir.Path("moved")); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        fs::create_directory(dir.Path("folder"));
        path = dir.Write("folder/in.mot", "S113100048656C6C6F2C20576F726C6420313233DE\n");
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.SetPathName(path, FALSE);
        const std::string listing = doc.GetLine(&right, 0) + "\n";
        c.loseTheDownloadFile();
        const std::string kept = dir.Write("kept.txt", "what the user had");
        const auto before = Snapshot(dir.Path(""));
        ui.messages.clear();
        ExportAs(kept);
        if (c.bShownFileLeft) {
            EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
            EXPECT_EQ(CTempDir::Read(kept), listing);
        } else {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].rfind(kSaveFailedHead, 0), 0u) << ui.messages[0];
            EXPECT_EQ(Snapshot(dir.Path("")), before);
        }
        // The download file under its new name.
        const std::string moved = dir.Path("moved/in.mot");
        if (fs::exists(moved)) {
            const auto beforeMoved = Snapshot(dir.Path(""));
            ui.messages.clear();
            ExportAs(moved);
            EXPECT_EQ(ui.messages, std::vector<std::string>{kSameFileMessage});
            EXPECT_EQ(Snapshot(dir.Path("")), beforeMoved);
        }
        fs::remove_all(dir.Path("folder"));
        fs::remove_all(dir.Path("moved"));
    }
}

} // namespace
