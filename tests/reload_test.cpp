// The document following its file on disk: noticing a change from the
// file's identity, reading the file again quietly, keeping the last good
// content when the new one fails the check, and the commands that read the
// file (search, export) reading it again first.
#include "document/zemdoc.h"
#include "base/file.h"
#include "support/doc_fixture.h"
#include "support/listing_fixture.h"
#include "support/numbered_lines.h"
#include "support/rewrite_file.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class ReloadTest : public DocumentFixture, public IDocumentObserver {
protected:
    ReloadTest() { doc.AddObserver(this); }
    ~ReloadTest() override { doc.RemoveObserver(this); }
    void OnDocumentEvent(CZemDoc::FileEvent event) override
    {
        // The panes have heard it first.
        EXPECT_EQ(left.events.size(), events.size() + 1);
        events.push_back(event);
    }

    // Opens bytes as f.mot and forgets the events of the open.
    void Open(const std::string& bytes)
    {
        DocumentFixture::Open(bytes);
        events.clear();
        left.events.clear();
        right.events.clear();
    }

    std::vector<CZemDoc::FileEvent> events;
};

struct RewriteCase {
    const char* name;
    Rewrite how;
    int newLines;
};

class ReloadAfterRewrite : public ReloadTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(ReloadAfterRewrite, IsNoticedAndReadAgainLikeAnOpen)
{
    const RewriteCase& c = GetParam();
    Open(Lines(300));
    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileCurrent);
    EXPECT_EQ(doc.GetLine(&left, 250), "S1 line 251");

    RewriteFile(dir, "f.mot", c.how, Lines(c.newLines, "next"));
    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileChanged);
    EXPECT_EQ(doc.Reload(), CZemDoc::reloadDone);

    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileCurrent);
    EXPECT_EQ(doc.GetLineCount(), c.newLines);
    EXPECT_EQ(doc.GetPaneWidth(&left), static_cast<int>(("S1 next " + std::to_string(c.newLines)).size()) + 7);
    EXPECT_EQ(doc.GetLine(&left, c.newLines - 1), "S1 next " + std::to_string(c.newLines));
    EXPECT_EQ(doc.GetLine(&left, 250), c.newLines > 250 ? "S1 next 251" : "");
    // Lines past the first index block come from the new index, not the old.
    int column = 0;
    int line = 0;
    EXPECT_TRUE(doc.SearchText(&left, "next " + std::to_string(c.newLines), TRUE, &column, &line));
    EXPECT_EQ(line, c.newLines - 1);

    // One notice of the reload, heard once by each pane and each observer.
    EXPECT_EQ(left.events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloaded});
    EXPECT_EQ(right.events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloaded});
    EXPECT_TRUE(left.hints.empty());
    EXPECT_EQ(events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloaded});
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(CTempDir::Read(path), Lines(c.newLines, "next"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReloadAfterRewrite,
    ::testing::Values(RewriteCase{"InPlaceLonger", Rewrite::inPlace, 1234},
                      RewriteCase{"InPlaceShorter", Rewrite::inPlace, 120},
                      RewriteCase{"RenamedOver", Rewrite::renameOver, 450},
                      RewriteCase{"DeletedAndWrittenAgain", Rewrite::deleteAndRecreate, 77}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReloadTest, UnchangedFileIsNotReadAgain)
{
    Open(Lines(150));
    doc.GetLine(&left, 10);
    const int first = CZemDocTestPeer(doc).CacheFirst();
    EXPECT_EQ(doc.EnsureCurrent(), CZemDoc::reloadUnchanged);
    EXPECT_EQ(CZemDocTestPeer(doc).CacheFirst(), first);
    EXPECT_TRUE(left.events.empty());
    EXPECT_TRUE(events.empty());
}

struct BadContentCase {
    const char* name;
    std::string bytes;
};

class ReloadRefused : public ReloadTest, public ::testing::WithParamInterface<BadContentCase> {};

TEST_P(ReloadRefused, KeepsTheLastGoodContentWithoutAMessageBox)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 120), "S1 line 121");
    const CZemDocTestPeer peer(doc);
    const int first = peer.CacheFirst();
    const int last = peer.CacheLast();
    const FileOffset indexEntry = peer.LineIndex().GetEntry(2);

    dir.Write("f.mot", GetParam().bytes);
    EXPECT_EQ(doc.Reload(), CZemDoc::reloadRefused);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.GetLineCount(), 300);
    EXPECT_EQ(peer.CacheFirst(), first);
    EXPECT_EQ(peer.CacheLast(), last);
    EXPECT_EQ(peer.LineIndex().GetEntry(2), indexEntry);
    EXPECT_EQ(doc.GetLine(&left, 120), "S1 line 121");
    EXPECT_EQ(left.events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloadFailed});
    EXPECT_EQ(events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloadFailed});
    // Still different from what is shown: the next try reads it again.
    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileChanged);

    dir.Write("f.mot", Lines(5, "done"));
    EXPECT_EQ(doc.EnsureCurrent(), CZemDoc::reloadDone);
    EXPECT_EQ(doc.GetLine(&left, 4), "S1 done 5");
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    HalfWrittenOrOther, ReloadRefused,
    ::testing::Values(BadContentCase{"NotADownloadFile", "hello\n"},
                      BadContentCase{"EmptyLineWhileWritten", Lines(150) + "\n" + Lines(3)},
                      BadContentCase{"BadLineLater", Lines(150) + "garbage\n"},
                      BadContentCase{"MixedFormats", Lines(10) + ":00000001FF\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReloadTest, DeletedFileKeepsItsContentUntilItComesBack)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 20), "S1 line 21");
    ASSERT_EQ(unlink(path.c_str()), 0);

    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileMissing);
    EXPECT_EQ(doc.EnsureCurrent(), CZemDoc::reloadMissing);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.GetLineCount(), 300);
    EXPECT_EQ(doc.GetLine(&left, 20), "S1 line 21");
    EXPECT_EQ(doc.GetPathName(), path);

    dir.Write("f.mot", Lines(40, "back"));
    EXPECT_EQ(doc.EnsureCurrent(), CZemDoc::reloadDone);
    EXPECT_EQ(doc.GetLineCount(), 40);
    EXPECT_EQ(doc.GetLine(&left, 20), "S1 back 21");
    EXPECT_EQ(events, (std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloadFailed, CZemDoc::fileReloaded}));
}

// The issue's own example: the file changes under the panes, and the search
// must find the text in, and report the line of, the content read again.
TEST_F(ReloadTest, CommandReadsAChangedFileAgainBeforeItSearches)
{
    Open("S1 alpha\nS1 bravo\nS1 charlie\n");
    ASSERT_EQ(doc.GetLine(&left, 1), "S1 bravo");
    dir.Write("f.mot", "S1 alpha\nS1 delta\nS1 charlie\nS1 echo\n");

    ASSERT_TRUE(doc.EnsureCurrentForCommand());
    int column = 0;
    int line = 0;
    ASSERT_TRUE(doc.SearchText(&left, "delta", TRUE, &column, &line));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(doc.GetLine(&left, line), "S1 delta");
    EXPECT_EQ(doc.GetLineCount(), 4);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ReloadTest, CommandOnAFileThatCannotBeReadAgainSaysWhyOnce)
{
    Open(Lines(3));
    dir.Write("f.mot", "not yet\n");
    EXPECT_FALSE(doc.EnsureCurrentForCommand());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("書き込み中"), std::string::npos) << ui.messages[0];

    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_FALSE(doc.EnsureCurrentForCommand());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].find("削除"), std::string::npos) << ui.messages[1];
}

TEST_F(ReloadTest, ExportWritesTheListingOfTheFileAsItIsNow)
{
    Open(Lines(3));
    dir.Write("f.mot", "S10500000102F7\nS10500000304F3\n");
    const std::string out = dir.Path("out.txt");
    ui.saveNames.push_back(out);
    doc.OnSaveDecodedListing();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.GetLineCount(), 2);
    std::string expected;
    for (int i = 0; i < 2; ++i)
        expected += doc.GetLine(&right, i) + "\n";
    EXPECT_EQ(CTempDir::Read(out), expected);
}

TEST_F(ReloadTest, ExportOfAFileThatCannotBeReadAgainCreatesNothing)
{
    Open(Lines(3));
    dir.Write("f.mot", "half\n");
    const std::string out = dir.Path("out.txt");
    ui.saveNames.push_back(out);
    doc.OnSaveDecodedListing();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("書き込み中"), std::string::npos);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    EXPECT_EQ(CTempDir::Read(path), "half\n");
}

TEST_F(ReloadTest, OpeningAnotherFileOrNewIsToldAndNothingIsFollowedAfterNew)
{
    Open(Lines(3));
    const CString other = dir.Write("g.mot", Lines(4));
    ASSERT_TRUE(doc.OnOpenDocument(other));
    doc.SetPathName(other, FALSE);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(events, (std::vector<CZemDoc::FileEvent>{CZemDoc::fileOpened, CZemDoc::fileOpened}));
    dir.Write("g.mot", "changed\n");
    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileCurrent);
    EXPECT_EQ(doc.Reload(), CZemDoc::reloadUnchanged);
}

// Files that change while they are shown, before anything reads them again.
// The document reads its lines through the file it opened, held open: a file
// renamed over stays whole, and the old bytes of one written over in place
// are gone. A command (the export here) reads the file again first.
using ReloadOnCommand = ListingFixture;

using Pos = std::pair<int, int>;

TEST_F(ReloadOnCommand, FileWrittenOverInPlaceShowsOnlyTheCachedLinesUntilReadAgain)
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

TEST_F(ReloadOnCommand, FileReplacedByRenameStaysWholeUntilReadAgain)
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

} // namespace

namespace {

// Waits until a file written now gets a change time other than path's: file
// times come from a clock that may tick only every few milliseconds.
void WaitForTheChangeTimeToMove(const CTempDir& dir, const std::string& path)
{
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string probe = dir.Write("probe", "x");
    for (int i = 0; i < 2000; ++i) {
        struct stat now;
        ASSERT_EQ(utimensat(AT_FDCWD, probe.c_str(), nullptr, 0), 0);
        ASSERT_EQ(stat(probe.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
        usleep(1000);
    }
    FAIL() << "the change time never moved";
}

// The old times put back after a write, as touch -r and cp
// --preserve=timestamps do: the modification time alone, or with the access time.
struct TimesCase {
    const char* name;
    bool bAccessTimeToo;
};

class ReloadAfterTimesPutBack : public ReloadTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(ReloadAfterTimesPutBack, SameSizeRewriteIsStillAChange)
{
    Open(Lines(300));
    ASSERT_EQ(doc.GetLine(&left, 10), "S1 line 11");
    struct stat old;
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    ASSERT_NO_FATAL_FAILURE(WaitForTheChangeTimeToMove(dir, path));
    const std::string bytes = Lines(300, "next");
    ASSERT_EQ(bytes.size(), Lines(300).size());
    dir.Write("f.mot", bytes);
    const timespec times[2] = {GetParam().bAccessTimeToo ? old.st_atim : timespec{0, UTIME_OMIT}, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat now;
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    ASSERT_EQ(now.st_ino, old.st_ino);

    EXPECT_EQ(doc.CheckFile(), CZemDoc::fileChanged);
    EXPECT_FALSE(doc.IsShownFileIntact());
    EXPECT_EQ(doc.GetLine(&left, 250), "");  // not the new bytes under the old index
    EXPECT_EQ(doc.EnsureCurrent(), CZemDoc::reloadDone);
    EXPECT_EQ(doc.GetLine(&left, 250), "S1 next 251");
}

INSTANTIATE_TEST_SUITE_P(Ways, ReloadAfterTimesPutBack,
                         ::testing::Values(TimesCase{"TouchR", false}, TimesCase{"CpPreserveTimestamps", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A build seen halfway through its last record: without a line end, fewer hex
// digits than the record's count byte asks for.
struct LastLineCase {
    const char* name;
    std::string first;  // the file before
    std::string last;   // what follows valid lines of the same format
    CZemDoc::ReloadResult result;
};

class ReloadOfALastLine : public ReloadTest, public ::testing::WithParamInterface<LastLineCase> {};

TEST_P(ReloadOfALastLine, ARecordBeingWrittenKeepsWhatIsShownUntilTakenAsItIs)
{
    const LastLineCase& c = GetParam();
    Open(c.first);
    const int lines = doc.GetLineCount();
    const std::string bytes = c.first + c.first + c.last;
    dir.Write("f.mot", bytes);
    EXPECT_EQ(doc.Reload(), c.result);
    EXPECT_TRUE(ui.messages.empty());
    if (c.result == CZemDoc::reloadPartial) {
        EXPECT_EQ(doc.GetLineCount(), lines);
        EXPECT_EQ(events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloadFailed});
        EXPECT_EQ(doc.CheckFile(), CZemDoc::fileChanged);
        // Taken as it is when asked to.
        EXPECT_EQ(doc.Reload(true), CZemDoc::reloadDone);
    }
    EXPECT_EQ(doc.GetLineCount(), 2 * lines + 1);
    EXPECT_EQ(doc.GetLine(&left, 2 * lines), c.last.substr(0, c.last.find('\n')));
    // Opening takes any file as it is.
    ASSERT_TRUE(doc.OnOpenDocument(dir.Write("g.mot", c.first + c.last)));
}

const std::string kSRecords = "S1131000000102030405060708090A0B0C0D0E0F64\n";
const std::string kIntelRecords = ":10010000000102030405060708090A0B0C0D0E0F78\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReloadOfALastLine,
    ::testing::Values(LastLineCase{"SRecordCutInItsData", kSRecords, "S113200000010203", CZemDoc::reloadPartial},
                      LastLineCase{"SRecordBeforeItsCount", kSRecords, "S1", CZemDoc::reloadPartial},
                      LastLineCase{"SRecordHalfACount", kSRecords, "S11", CZemDoc::reloadPartial},
                      LastLineCase{"IntelRecordCut", kIntelRecords, ":1002000000010203", CZemDoc::reloadPartial},
                      LastLineCase{"CutBeforeTheLfOfACrLf", "S1131000000102030405060708090A0B0C0D0E0F64\r\n",
                                   "S1132000000102\r", CZemDoc::reloadPartial},
                      LastLineCase{"IntelRecordOneDigitShort", kIntelRecords,
                                   ":10020000000102030405060708090A0B0C0D0E0F7", CZemDoc::reloadPartial},
                      // Whole, or ended, or no record at all: taken at once.
                      LastLineCase{"SRecordWholeWithoutLineEnd", kSRecords,
                                   "S1132000000102030405060708090A0B0C0D0E0F54", CZemDoc::reloadDone},
                      LastLineCase{"ShortRecordWithLineEnd", kSRecords, "S113200000010203\n", CZemDoc::reloadDone},
                      LastLineCase{"IntelEndWithoutLineEnd", kIntelRecords, ":00000001FF", CZemDoc::reloadDone},
                      LastLineCase{"NotHexDigits", kSRecords, "S1 note", CZemDoc::reloadDone}),
    [](const auto& info) { return std::string(info.param.name); });

// The check's and the comparison's results belong to the content they were
// found in: a reload or another file drops them, a failed reload keeps them,
// and a result taken before the reload is refused afterwards.
TEST_F(ReloadTest, ResultsBelongToTheContentTheyWereFoundIn)
{
    Open(Lines(300));
    const CRecordResults& results = doc.GetResults();
    CRecordResults::Generation before = results.GetGeneration();
    // What the check finds in these lines, each of which is no record; a
    // fresh copy each time it is handed in.
    auto check = [this] { return CheckRecordFile(dir.Path("f.mot"), false, 1000); };
    ASSERT_GT(check().nFaults, 0);
    auto comparison = [] {
        auto c = std::make_shared<CFileComparison>();
        c->result.linesA = {CLineSpan{3, 5}};
        return c;
    };
    EXPECT_TRUE(doc.SetCheckResult(check(), before));
    EXPECT_TRUE(doc.SetComparison(comparison(), before));
    EXPECT_EQ(events, (std::vector<CZemDoc::FileEvent>{CZemDoc::resultsChanged, CZemDoc::resultsChanged}));
    EXPECT_TRUE(results.IsFaultLine(120));
    EXPECT_TRUE(results.IsDiffLine(4));
    EXPECT_FALSE(results.IsDiffLine(6));

    // A reload that fails keeps them: the content on show is the same.
    dir.Write("f.mot", "not a download file\n");
    EXPECT_EQ(doc.Reload(), CZemDoc::reloadRefused);
    EXPECT_EQ(results.GetGeneration(), before);
    EXPECT_TRUE(results.IsFaultLine(120));

    events.clear();
    left.events.clear();
    dir.Write("f.mot", Lines(200, "next"));
    EXPECT_EQ(doc.Reload(), CZemDoc::reloadDone);
    EXPECT_NE(results.GetGeneration(), before);
    EXPECT_EQ(results.GetCheck(), nullptr);
    EXPECT_EQ(results.GetFaultLines(), nullptr);
    EXPECT_EQ(results.GetComparison(), nullptr);
    EXPECT_FALSE(results.IsFaultLine(120));
    EXPECT_FALSE(results.IsDiffLine(4));
    // The work begun before the reload ends after it: its result is not
    // taken for the new content, and nobody hears of it.
    EXPECT_FALSE(doc.SetCheckResult(check(), before));
    EXPECT_FALSE(doc.SetComparison(comparison(), before));
    EXPECT_EQ(results.GetCheck(), nullptr);
    EXPECT_EQ(results.GetDiffLines(), nullptr);
    EXPECT_EQ(events, std::vector<CZemDoc::FileEvent>{CZemDoc::fileReloaded});

    // Another file, or a new document, is another content too.
    before = results.GetGeneration();
    EXPECT_TRUE(doc.SetCheckResult(check(), before));
    ASSERT_TRUE(doc.OnOpenDocument(dir.Write("g.mot", Lines(4))));
    EXPECT_EQ(results.GetCheck(), nullptr);
    before = results.GetGeneration();
    EXPECT_TRUE(doc.SetComparison(comparison(), before));
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(results.GetComparison(), nullptr);
    EXPECT_NE(results.GetGeneration(), before);
}

} // namespace
