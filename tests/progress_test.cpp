// Long work reports how far it has come and stops when the user cancels:
// an open leaves what was shown, a search goes back to where it started,
// an export leaves no file behind; none of them says a word.
#include "support/doc_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

class ProgressTest : public DocumentFixture {
protected:
    // Enough lines for several reports of each kind of work: more than one
    // read buffer, and more lines than the open reports at.
    static std::string BigFile()
    {
        std::string bytes;
        for (int i = 0; i < 150000; ++i)
            bytes += "S1 line " + std::to_string(i) + "\n";
        return bytes;
    }
    // Cancels at the next report from now.
    void CancelNext() { ui.cancelAt = static_cast<int>(ui.progress.size()) + 1; }
};

TEST_F(ProgressTest, OpenSearchAndExportReportTheirShareOfTheFile)
{
    Open(BigFile());
    ASSERT_EQ(ui.progressLabels.size(), 1u);
    const FileOffset length = static_cast<FileOffset>(std::filesystem::file_size(path));
    ASSERT_GE(ui.progress.size(), 2u);
    for (std::size_t i = 0; i < ui.progress.size(); ++i) {
        EXPECT_EQ(ui.progress[i].second, length);
        EXPECT_LE(ui.progress[i].first, length);
        if (i > 0) {
            EXPECT_GE(ui.progress[i].first, ui.progress[i - 1].first) << i;
        }
    }
    int line = 0;
    int column = 0;
    EXPECT_FALSE(doc.SearchText(&right, "no such text", TRUE, &column, &line));
    EXPECT_EQ(ui.progressLabels.size(), 2u);
    ui.saveNames.push_back(dir.Path("out.txt"));
    doc.OnSaveDecodedListing();
    EXPECT_EQ(ui.progressLabels.size(), 3u);
    EXPECT_TRUE(ui.messages.empty());
}

// Wherever the cancel comes: at the first line's report, or at a later one,
// made after a run of lines taken in bulk.
TEST_F(ProgressTest, CancelledOpenLeavesTheFileShownBefore)
{
    Open("S1 small\nS1 file\n");
    const std::string big = dir.Write("big.mot", BigFile());
    for (const int ahead : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "cancelled at report " << ahead << " of the open");
        ui.cancelAt = static_cast<int>(ui.progress.size()) + ahead;
        EXPECT_FALSE(doc.OnOpenDocument(big));
        EXPECT_EQ(doc.GetLastRefusal(), CZemDoc::refusedCancelled);
        EXPECT_EQ(static_cast<int>(ui.progress.size()), ui.cancelAt);
        EXPECT_EQ(doc.GetLineCount(), 2);
        EXPECT_EQ(doc.GetLine(&left, 1), "S1 file");
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(ProgressTest, CancelledSearchesStopBothWays)
{
    Open(BigFile());
    for (BOOL down : {TRUE, FALSE}) {
        for (const CView* pane : {&left, &right}) {
            int line = down ? 0 : doc.GetLineCount() - 1;
            int column = 0;
            CancelNext();
            PassResult pass = PassResult::done;
            EXPECT_FALSE(doc.SearchText(pane, "no such text", down, &column, &line, &pass));
            EXPECT_EQ(pass, PassResult::cancelled);
            // The start stays: the pane goes back to it.
            EXPECT_EQ(line, down ? 0 : doc.GetLineCount() - 1);
            EXPECT_EQ(column, 0);
        }
    }
    CancelNext();
    PassResult pass = PassResult::done;
    doc.SearchAll(PaneSide::source, "no such text", [](int, int) { return true; }, &pass);
    EXPECT_EQ(pass, PassResult::cancelled);
}

// Upwards, the share done counts from 0 at the line the search starts from
// to the whole at the file's start, wherever that line is: the bytes behind
// the search, of the bytes before its start.
TEST_F(ProgressTest, SearchUpReportsItsShareFromZeroUpwards)
{
    Open(BigFile());
    const int count = doc.GetLineCount();
    for (const int from : {count - 1, count / 2, 250}) {
        for (const CView* pane : {&left, &right}) {
            SCOPED_TRACE(testing::Message() << "from line " << from);
            ui.progress.clear();
            int line = from;
            int column = 0;
            EXPECT_FALSE(doc.SearchText(pane, "no such text", FALSE, &column, &line));
            ASSERT_FALSE(ui.progress.empty());
            const FileOffset total = ui.progress.front().second;
            EXPECT_EQ(ui.progress.front().first, 0);
            EXPECT_GT(total, 0);
            for (std::size_t i = 1; i < ui.progress.size(); ++i) {
                EXPECT_EQ(ui.progress[i].second, total);
                EXPECT_GT(ui.progress[i].first, ui.progress[i - 1].first) << i;
                EXPECT_LE(ui.progress[i].first, total);
            }
            // What the search covers is the file before its start line.
            EXPECT_LE(total, static_cast<FileOffset>((from / 100 + 1) * 100 * std::string("S1 line 149999\n").size()));
        }
    }
}

TEST_F(ProgressTest, CancelledExportLeavesNoOutput)
{
    Open(BigFile());
    const std::string out = dir.Path("out.txt");
    ui.saveNames.push_back(out);
    CancelNext();
    doc.OnSaveDecodedListing();
    EXPECT_FALSE(std::filesystem::exists(out));
    // A file the export would replace stays as it was.
    const std::string kept = dir.Write("kept.txt", "old listing\n");
    ui.saveNames.push_back(kept);
    CancelNext();
    doc.OnSaveDecodedListing();
    EXPECT_EQ(CTempDir::Read(kept), "old listing\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"f.mot", "kept.txt"}));  // nothing half written beside it
    EXPECT_TRUE(ui.messages.empty());
    // The next export, not cancelled, writes the whole listing.
    ui.cancelAt = 0;
    ui.saveNames.push_back(out);
    doc.OnSaveDecodedListing();
    std::string listing;
    for (int n = 0; n < doc.GetLineCount(); ++n)
        listing += doc.GetLine(&right, n) + "\n";
    EXPECT_EQ(CTempDir::Read(out), listing);
}

} // namespace
