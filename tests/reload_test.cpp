// The document following its file on disk: noticing a change from the
// file's identity, reading the file again quietly, keeping the last good
// content when the new one fails the check, and the commands that read the
// file (search, export) reading it again first.
#include "document/zemdoc.h"
#include "framework/file.h"
#include "support/doc_fixture.h"
#include "support/rewrite_file.h"
#include "support/zemdoc_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// n distinct lines "S1 <word> 1", "S1 <word> 2", ...
std::string Lines(int n, const std::string& word = "line")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 " + word + " " + std::to_string(i) + "\n";
    return text;
}

class ReloadTest : public DocumentFixture {
protected:
    ReloadTest()
    {
        doc.SetFileListener([this](CZemDoc::FileEvent event) { events.push_back(event); });
    }

    // Opens bytes as f.mot and forgets the events of the open.
    void Open(const std::string& bytes)
    {
        DocumentFixture::Open(bytes);
        events.clear();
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

    EXPECT_EQ(left.hints, std::vector<LPARAM>{CZemDoc::HINT_RELOADED});
    EXPECT_EQ(right.hints, std::vector<LPARAM>{CZemDoc::HINT_RELOADED});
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
    EXPECT_TRUE(left.hints.empty());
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
    EXPECT_TRUE(left.hints.empty());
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

} // namespace
