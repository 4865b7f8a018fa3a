// The document against hostile files, files that change or fail while they
// are shown, and outputs that cannot be written: every request answers with
// what the file holds now or with a file error, nothing fails silently, and no
// file is touched but the one the user named for the listing.
#include "document/zemdoc.h"
#include "base/file.h"
#include "support/child_process.h"
#include "support/doc_fixture.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char kSameFileMessage[] = "入力ファイルと出力ファイルが同じです！";
const char kSaveFailedHead[] = "ファイルを保存できませんでした。\n";
const char kOpenFailedHead[] = "ファイルを開けませんでした。\n";

// n distinct lines "S1 <tag> 1", "S1 <tag> 2", ...
std::string Lines(int n, const std::string& tag = "line")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 " + tag + " " + std::to_string(i) + "\n";
    return text;
}

// Every name under root with its contents (links as their targets), so that
// comparing two snapshots shows any file created, changed or deleted.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    const std::string prefix = (fs::path(root) / "").string();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // By the letters: fs::relative would follow links.
        const std::string name = entry.path().string().substr(prefix.size());
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            entries[name] = "directory";
        else if (fs::is_regular_file(status))
            entries[name] = "file: " + CTempDir::Read(entry.path().string());
        else
            entries[name] = "special file";
    }
    return entries;
}

std::string Joined(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& m : messages)
        text += "[" + m + "]";
    return text;
}

class RobustnessTest : public DocumentFixture {
protected:
    void Open(const std::string& bytes) { DocumentFixture::Open(bytes, "in.mot"); }

    // The save-as command with the name the user types.
    void ExportAs(const std::string& name)
    {
        ui.saveNames.push_back(name);
        doc.OnSaveDecodedListing();
    }

    // Exports to a new file and answers its bytes.
    std::string Export()
    {
        const std::string out = dir.Path("listing.txt");
        ExportAs(out);
        std::string bytes = CTempDir::Read(out);
        fs::remove(out);
        return bytes;
    }

    // The right pane's first count lines (all by default) joined with LF.
    std::string RightPaneText(int count = -1)
    {
        std::string text;
        for (int n = 0; n < (count < 0 ? doc.GetLineCount() : count); ++n)
            text += doc.GetLine(&right, n) + "\n";
        return text;
    }
};

using Pos = std::pair<int, int>;

// ---------------------------------------------------------------------------
// Files that change while they are shown. The document reads its lines
// through the file it opened, held open: a file deleted or renamed over stays
// whole, and the old bytes of one written over in place are gone.

TEST_F(RobustnessTest, FileWrittenOverInPlaceShowsOnlyTheCachedLinesUntilReadAgain)
{
    const struct {
        const char* name;
        std::function<void()> change;
        int newLines;
    } cases[] = {
        // Cut four bytes into line 200 (0-based 199).
        {"truncated", [this] { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(Lines(199).size() + 4)), 0); }, 200},
        {"emptied", [this] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, 0},
        {"grown", [this] { std::ofstream(path, std::ios::binary | std::ios::app) << Lines(100, "more"); }, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        Open(Lines(300));
        ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
        c.change();

        EXPECT_FALSE(doc.IsShownFileIntact());
        EXPECT_EQ(doc.GetLine(&left, 10), "S1 line 11");  // still in the window
        EXPECT_FALSE(doc.IsLineUnavailable(10));
        // Never the new bytes under the old line numbers.
        EXPECT_EQ(doc.GetLine(&left, 150), "");
        EXPECT_EQ(doc.GetLine(&right, 299), "");
        EXPECT_TRUE(doc.IsLineUnavailable(150));
        EXPECT_TRUE(doc.IsLineUnavailable(299));
        EXPECT_EQ(doc.GetLine(&left, 20), "S1 line 21");  // the window stayed
        EXPECT_EQ(doc.GetLineCount(), 300);

        // The export reads the file again first and writes what it holds now.
        const std::string listing = Export();
        EXPECT_EQ(doc.GetLineCount(), c.newLines);
        EXPECT_TRUE(doc.IsShownFileIntact());
        EXPECT_FALSE(doc.IsLineUnavailable(150));
        EXPECT_EQ(listing, RightPaneText());
        EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    }
}

TEST_F(RobustnessTest, FileReplacedByRenameStaysWholeUntilReadAgain)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    const std::string before = Export();
    std::string replacement;
    for (int i = 1; i <= 60; ++i)
        replacement += "S3 replacement " + std::to_string(i) + " " + std::string(i % 7, '#') + "\n";
    const std::string other = dir.Write("other.mot", replacement);
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);

    // The old file, whole: past the window, searched, exported under either
    // name of it refused.
    EXPECT_TRUE(doc.IsShownFileIntact());
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_EQ(doc.GetLine(&left, 299), "S1 line 300");
    EXPECT_FALSE(doc.IsLineUnavailable(250));
    EXPECT_EQ(Find(&left, "line 250", true, 0, 0), Pos(249, 3));
    EXPECT_EQ(Find(&left, "replacement", true, 0, 0), Pos(-1, -1));
    ASSERT_TRUE(doc.EnsureCurrentForCommand());  // reads the new file
    EXPECT_EQ(doc.GetLineCount(), 60);
    EXPECT_EQ(doc.GetLine(&left, 10), "S3 replacement 11 ####");
    EXPECT_NE(Export(), before);

    // The export is the new file's listing, as a fresh open of it gives.
    CZemDoc fresh;
    ASSERT_TRUE(fresh.OnOpenDocument(path));
    fresh.SetPathName(path, FALSE);
    ui.saveNames.push_back(dir.Path("fresh.txt"));
    fresh.OnSaveDecodedListing();
    EXPECT_EQ(Export(), CTempDir::Read(dir.Path("fresh.txt")));
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
}

// A name whose ".." follows a symbolic link leads, on this system, to the
// link target's parent: the document must keep reading that file, and
// refuse it as the output, whatever the name looks like.
TEST_F(RobustnessTest, NameWithDotDotAfterALinkKeepsNamingTheFileOpened)
{
    fs::create_directories(dir.Path("real/sub"));
    const std::string real = dir.Write("real/f.mot", Lines(150));
    fs::create_directory_symlink(dir.Path("real/sub"), dir.Path("link"));
    const std::string name = dir.Path("link/../f.mot");
    ASSERT_EQ(CTempDir::Read(name), Lines(150));  // the kernel's reading of the name

    ASSERT_TRUE(doc.OnOpenDocument(name));
    doc.SetPathName(name, FALSE);
    struct stat named;
    struct stat opened;
    ASSERT_EQ(stat(doc.GetPathName().c_str(), &named), 0) << doc.GetPathName();
    ASSERT_EQ(stat(real.c_str(), &opened), 0);
    EXPECT_EQ(named.st_ino, opened.st_ino);
    EXPECT_EQ(doc.GetTitle(), "f.mot");
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");

    const auto before = Snapshot(dir.Path(""));
    ExportAs(real);
    EXPECT_EQ(ui.messages, std::vector<std::string>{kSameFileMessage});
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

// What the download file's name leads to once it cannot be read any more.
struct UnreadableCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    int cause;
    const char* reason;
};

class UnreadableFile : public RobustnessTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFile, TheFileOnShowStaysWholeAndOpeningThePathSaysWhy)
{
    const UnreadableCase& c = GetParam();
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    const std::string listing = Export();
    const CString decoded = doc.GetLine(&right, 10);
    fs::remove(path);
    c.make(path);

    // The lines, the search and the export are those of the file on show.
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_EQ(doc.GetLine(&right, 10), decoded);
    EXPECT_EQ(Find(&left, "line 7", false, 100, 0), Pos(78, 3));
    EXPECT_EQ(Export(), listing);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);

    // Opening the path again is refused with the framework's message; the
    // old content stays.
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(kOpenFailedHead, 0), 0u) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find(c.reason), std::string::npos) << ui.messages[0];
    EXPECT_EQ(doc.GetLineCount(), 300);
    EXPECT_EQ(doc.GetLine(&left, 299), "S1 line 300");
    EXPECT_FALSE(ui.waitCursorOn);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"Directory", [](const std::string& p) { fs::create_directory(p); },
                       CFileException::invalidFile, "通常のファイルではありません。"},
        // Opening a FIFO must neither wait for a writer nor read forever.
        UnreadableCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                       CFileException::invalidFile, "通常のファイルではありません。"},
        // A regular file whose every read fails, as on a failing disk: this
        // process's own memory read from address 0 on.
        UnreadableCase{"ReadError",
                       [](const std::string& p) { ASSERT_EQ(symlink("/proc/self/mem", p.c_str()), 0); },
                       CFileException::hardIO, "入出力エラーが発生しました。"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file on show whose reads fail, as on a failing disk (its descriptor made
// to lead to a directory): every request reports the error, and the next
// one tries again.
TEST_F(RobustnessTest, ReadErrorsOfTheFileOnShowReachTheCaller)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    const int fd = doc.GetShownDescriptor();
    const int saved = dup(fd);
    const int folder = open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dup2(folder, fd), 0);
    close(folder);
    const auto before = Snapshot(dir.Path(""));

    try {
        doc.GetLine(&left, 150);
        ADD_FAILURE() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
        EXPECT_EQ(e.m_strFileName, path);
    }
    EXPECT_GT(CZemDocTestPeer(doc).CacheFirst(), CZemDocTestPeer(doc).CacheLast());
    EXPECT_THROW(doc.GetLine(&right, 10), CFileException);
    int line = 20;
    int column = 3;
    EXPECT_THROW(doc.SearchText(&right, "S1", TRUE, &column, &line), CFileException);
    EXPECT_EQ(line, 20);
    EXPECT_EQ(column, 3);
    ExportAs(dir.Path("out.txt"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(kSaveFailedHead, 0), 0u) << ui.messages[0];
    EXPECT_EQ(Snapshot(dir.Path("")), before);

    ASSERT_GE(dup2(saved, fd), 0);
    close(saved);
    EXPECT_EQ(doc.GetLine(&left, 150), "S1 line 151");
    EXPECT_EQ(Find(&left, "line 7", false, 100, 0), Pos(78, 3));
}

TEST_F(RobustnessTest, ReadErrorWhileOpeningKeepsThePreviousFile)
{
    Open(Lines(150));
    const std::string failing = dir.Path("failing.mot");
    ASSERT_EQ(symlink("/proc/self/mem", failing.c_str()), 0);
    EXPECT_FALSE(doc.OnOpenDocument(failing));
    EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFileError);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("入出力エラーが発生しました。"), std::string::npos) << ui.messages[0];
    EXPECT_EQ(doc.GetLineCount(), 150);
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");
    EXPECT_FALSE(ui.waitCursorOn);
}

// Bytes this process has read from files so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A line that cannot be accepted is refused on its first byte: a large file
// that is no download file (a disk image, say) is not read to its first line
// end before the refusal.
TEST_F(RobustnessTest, RefusesALineOnItsFirstByteWithoutReadingItToItsEnd)
{
    if (BytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    constexpr off_t kSize = 1LL << 30;  // sparse: takes no disk space
    const struct {
        const char* name;
        std::string head;
        const char* message;
    } cases[] = {
        {"zeros.img", "", "このファイルはモトローラＳタイプ形式でもインテルヘキサ形式でもありません！"},
        {"tail.mot", "S1 ok\nS1 ok\n", "3 行目に形式の誤りがあります！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        const std::string image = dir.Write(c.name, c.head);
        ASSERT_EQ(truncate(image.c_str(), kSize), 0);
        const long long before = BytesRead();
        EXPECT_FALSE(doc.OnOpenDocument(image));
        const long long read = BytesRead() - before;
        EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedFormat);
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        EXPECT_LT(read, 16LL * 1024 * 1024);
        fs::remove(image);
    }
}

// ---------------------------------------------------------------------------
// Hostile bytes. Whatever a line holds, both panes, the search and the export
// see the same bytes, and the export is exactly the right pane's lines.

struct HostileCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // the left pane's texts
};

class HostileBytes : public RobustnessTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileBytes, ReachBothPanesAndTheExportUnchanged)
{
    const HostileCase& c = GetParam();
    Open(c.bytes);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    ASSERT_EQ(doc.GetLineCount(), static_cast<int>(c.lines.size()));
    std::size_t longest = 0;
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
        EXPECT_EQ(doc.GetLine(&left, static_cast<int>(n)), c.lines[n]) << n;
        longest = std::max(longest, c.lines[n].size());
    }
    EXPECT_EQ(CZemDocTestPeer(doc).MaxLineLength(), static_cast<int>(longest));
    EXPECT_EQ(Export(), RightPaneText());
    // Every S1 data line of at least 8 bytes keeps its layout's width: 8
    // address bytes and a column of exactly 16 bytes, whatever the digits.
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
        const std::string& line = c.lines[n];
        if (line.size() >= 8 && line.compare(0, 2, "S1") == 0 && line.find('\0', 4) >= 8) {
            EXPECT_EQ(doc.GetLine(&right, static_cast<int>(n)).size(), 78u) << n;
        }
    }
}

const std::string kNul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Files, HostileBytes,
    ::testing::Values(
        HostileCase{"NulBytes",
                    "S1" + kNul + "AB" + kNul + "\nS1051000" + kNul + kNul + "4142\nS9" + kNul + "10" + kNul + "0\n",
                    {"S1" + kNul + "AB" + kNul, "S1051000" + kNul + kNul + "4142", "S9" + kNul + "10" + kNul + "0"}},
        HostileCase{"NulOnly", "S" + std::string(5000, '\0') + "\n", {"S" + std::string(5000, '\0')}},
        HostileCase{"LoneLeadBytes",
                    "S1\x82\nS1\x82 A\x82\nS1000000\x82\x82\x82\x9F\xE0\xFC\x81\nS1\xFF\xFD\x80\xA0\n",
                    {"S1\x82", "S1\x82 A\x82", "S1000000\x82\x82\x82\x9F\xE0\xFC\x81", "S1\xFF\xFD\x80\xA0"}},
        HostileCase{"LeadByteBeforeLineEnd", "S1234567\x82\r\nS1\x82\r\n", {"S1234567\x82", "S1\x82"}},
        HostileCase{"CtrlZEndsTheTextMidLine", "S1 a\nS1 b\x1A" "S1 c\nS1 d\n", {"S1 a", "S1 b"}},
        HostileCase{"CarriageReturns", "S1 a\r\r\nS1\rb\r\nS1 c\r",
                    {"S1 a\r", "S1\rb", "S1 c\r"}},
        HostileCase{"LongLineThenCtrlZ", "S1" + std::string(3 << 20, '7') + "\r\nS1 b\x1A\n",
                    {"S1" + std::string(3 << 20, '7'), "S1 b"}},
        HostileCase{"CtrlZFirst", "\x1A" "S1 a\n", {}},
        HostileCase{"CtrlZPastTheFirstWindow", Lines(150) + "S1 x\x1A\n" + Lines(50, "after"),
                    [] {
                        std::vector<std::string> lines;
                        for (int i = 1; i <= 150; ++i)
                            lines.push_back("S1 line " + std::to_string(i));
                        lines.push_back("S1 x");
                        return lines;
                    }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RobustnessTest, SearchSeesBytesAfterNulAndStopsAtCtrlZ)
{
    Open("S1" + kNul + "AB" + kNul + "x\nS1 plain\nS1 stop\x1A" "S1 hidden\n");
    ASSERT_EQ(doc.GetLineCount(), 3);
    EXPECT_EQ(Find(&left, "AB", true, 0, 0), Pos(0, 3));
    EXPECT_EQ(Find(&left, kNul + "x", true, 0, 0), Pos(0, 5));
    EXPECT_EQ(Find(&left, "x", false, 1, 0), Pos(0, 6));
    EXPECT_EQ(Find(&left, kNul, false, 2, 0), Pos(0, 5));
    EXPECT_EQ(Find(&left, "hidden", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "stop", true, 1, 0), Pos(2, 3));
}

TEST_F(RobustnessTest, SearchSeesTheCarriageReturnsThatBelongToALine)
{
    // Only the CR of a CR LF is a line end; a lone one, or one at the very
    // end of the file, is part of its line.
    Open("S1 a\r\r\nS1\rb\r\nS1 c\r");
    EXPECT_EQ(Find(&left, "a\r", true, 0, 0), Pos(0, 3));
    EXPECT_EQ(Find(&left, "\r", true, 0, 5), Pos(1, 2));
    EXPECT_EQ(Find(&left, "b\r", true, 0, 0), Pos(-1, -1));
    EXPECT_EQ(Find(&left, "c\r", true, 0, 0), Pos(2, 3));
    EXPECT_EQ(Find(&left, "\r", false, 2, 0), Pos(1, 2));
    EXPECT_EQ(Find(&left, "\r", false, 2, 5), Pos(2, 4));
}

TEST_F(RobustnessTest, SearchTreatsALeadByteAtTheEndOfALineAsOneCharacter)
{
    // A lead byte that ends the line has no second byte to swallow.
    Open("S1\x82\nS1A\x82\x41\x82\n");
    EXPECT_EQ(Find(&left, "\x82", true, 0, 0), Pos(0, 2));
    EXPECT_EQ(Find(&left, "\x82", true, 0, 3), Pos(1, 3));
    EXPECT_EQ(Find(&left, "\x82", false, 1, 6), Pos(1, 5));
    EXPECT_EQ(Find(&left, "A", false, 1, 6), Pos(1, 2));  // 0x41 after 0x82 is a trail byte
}

// ---------------------------------------------------------------------------
// Lines longer than the cache window keeps whole, and than the export's
// buffer: the panes get the columns they ask for, and the export the very
// bytes, that the whole line gives.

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

TEST_F(RobustnessTest, LongLinesGiveThePanesAndTheExportWhatTheWholeLineGives)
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

TEST_F(RobustnessTest, HugeLineIsNotHeldByOpeningAndHeldOnceByReading)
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

// ---------------------------------------------------------------------------
// Outputs that cannot be written. The user sees one message, the download
// file is unchanged and nothing else in its directory is created, changed or
// deleted.

struct ExportFailure {
    const char* name;
    std::function<std::string(CTempDir& dir, const std::string& download)> output;  // the name to export to
    const char* message;  // the reason, or the whole same-file message
    bool sameFile;
};

TEST_F(RobustnessTest, ExportThatCannotWriteChangesNoFile)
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

TEST_F(RobustnessTest, ExportOntoAFullDiskRemovesThePartialFile)
{
    Open(Lines(20000));
    const std::string out = dir.Path("out.txt");
    const auto before = Snapshot(dir.Path(""));
    // In a child whose files may not grow past 64 KiB: its writes then fail
    // as they do on a full disk, after part of the listing was written.
    const std::optional<std::string> messages = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        ExportAs(out);
        return Joined(ui.messages);
    });
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(messages->rfind(std::string("[") + kSaveFailedHead, 0), 0u) << *messages;
    EXPECT_NE(messages->find("ディスクに空きがありません。"), std::string::npos) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

// An existing file the user agreed to replace is replaced only by a complete
// listing: a failed export leaves it exactly as it was, permissions included.
TEST_F(RobustnessTest, FailedExportLeavesTheFileItWouldReplaceAsItWas)
{
    Open(Lines(20000));
    const std::string kept = dir.Write("kept.txt", "what the user had\n");
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    const auto before = Snapshot(dir.Path(""));
    const std::optional<std::string> messages = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        ExportAs(kept);
        return Joined(ui.messages);
    });
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(messages->rfind(std::string("[") + kSaveFailedHead + kept, 0), 0u) << *messages;
    EXPECT_NE(messages->find("ディスクに空きがありません。"), std::string::npos) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What an export over each kind of existing name leaves behind: a plain file
// is replaced with its permissions kept; a link, or a file with a second
// name, is written through as before, so that what it points at or shares
// gets the listing.
TEST_F(RobustnessTest, ExportOverAnExistingNameKeepsWhatTheNameIs)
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
TEST_F(RobustnessTest, ExportWithoutADownloadFileKeepsAnExistingOutput)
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

TEST_F(RobustnessTest, ExportIntoAReadOnlyDirectoryChangesNoFile)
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

TEST_F(RobustnessTest, ExportToAFifoWithoutReaderFailsAtOnce)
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
    EXPECT_NE(messages->find("通常のファイルではありません。"), std::string::npos) << *messages;
    EXPECT_EQ(std::count(messages->begin(), messages->end(), '['), 1) << *messages;
    EXPECT_EQ(Snapshot(dir.Path("")), before);
}

TEST_F(RobustnessTest, ExportToAFifoWithAReaderWritesTheWholeListing)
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

} // namespace
