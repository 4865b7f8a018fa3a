// The find dialog shared by both panes, the search steps it drives, the
// scrolling to a match and the highlight over it.
#include "framework/commands.h"
#include "framework/gui/finddialog.h"
#include "zemview_fixture.h"
#include "zemview_test_peer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <utility>
#include <vector>

namespace {

class FindTest : public PaneTest {
protected:
    // Opens the file and gives both panes 40 columns by 10 lines.
    bool OpenSized(const std::string& bytes, const std::string& name = "f.mot")
    {
        if (!Open(bytes, name))
            return false;
        SetClientCells(left, 40, 10);
        SetClientCells(right, 40, 10);
        return true;
    }
    void TearDown() override
    {
        if (CZemViewTestPeer::FindDialog(left))
            CZemViewTestPeer::FindDialog(left)->CloseDialog();
        ProcessEvents();
    }
    static CCmdUI State(CZemView* pane, UINT id)
    {
        CCmdUI state;
        state.m_nID = id;
        pane->OnCmdMsg(id, &state);
        return state;
    }
    // The line and column of a pane's last match.
    static std::pair<int, int> Match(const CZemView* pane)
    {
        return {CZemViewTestPeer::FoundLine(pane), CZemViewTestPeer::FoundColumn(pane)};
    }
    // Presses Find Next in the open dialog with the given text and direction.
    void PressFindNext(const QString& text, bool down)
    {
        CFindReplaceDialog* dialog = CZemViewTestPeer::FindDialog(left);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(text);
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text().startsWith(down ? QStringLiteral("下") : QStringLiteral("上")))
                radio->setChecked(true);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().startsWith(QStringLiteral("次を検索")))
                button->click();
        ProcessEvents();
    }
};

TEST_F(FindTest, OneDialogForBothPanesSwitchingSides)
{
    ASSERT_TRUE(OpenSized(SourceLines(30)));
    EXPECT_EQ(State(left, ID_SEARCH_LEFT).m_nCheck, 0);
    EXPECT_EQ(State(left, ID_SEARCH_RIGHT).m_nCheck, 0);

    CZemViewTestPeer::SetFoundText(right, "right text");
    CZemViewTestPeer::SetFoundText(left, "left text");
    left->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    CFindReplaceDialog* first = CZemViewTestPeer::FindDialog(left);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(right), first);
    EXPECT_FALSE(CZemViewTestPeer::SearchLeft(right));
    EXPECT_EQ(first->GetFindString(), "right text");  // the searched pane's last text
    EXPECT_TRUE(first->SearchDown());
    EXPECT_EQ(State(right, ID_SEARCH_RIGHT).m_nCheck, 1);
    EXPECT_EQ(State(right, ID_SEARCH_LEFT).m_nCheck, 0);

    // The same side again keeps the dialog.
    right->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(left), first);

    // The other side closes it and opens one with the left pane's text.
    right->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    ProcessEvents();
    ASSERT_NE(CZemViewTestPeer::FindDialog(right), nullptr);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(left), CZemViewTestPeer::FindDialog(right));
    EXPECT_TRUE(CZemViewTestPeer::SearchLeft(left));
    EXPECT_EQ(CZemViewTestPeer::FindDialog(right)->GetFindString(), "left text");
    EXPECT_EQ(State(left, ID_SEARCH_LEFT).m_nCheck, 1);

    // Cancel closes it for both panes.
    CZemViewTestPeer::FindDialog(right)->CloseDialog();
    ProcessEvents();
    EXPECT_EQ(CZemViewTestPeer::FindDialog(left), nullptr);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(right), nullptr);
}

TEST_F(FindTest, StepsDownFindOverlappingOccurrencesAndScrollTheMatchToTheSecondSlot)
{
    std::string text = "S1aaaa\n" + SourceLines(60) + "S1 needle\n" + SourceLines(30);
    ASSERT_TRUE(OpenSized(text));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_TRUE(CZemViewTestPeer::Found(left));
    EXPECT_EQ(Match(left), std::make_pair(0, 2));
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_EQ(CZemViewTestPeer::FoundColumn(left), 3);
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_EQ(CZemViewTestPeer::FoundColumn(left), 4);

    // A new text restarts from the top of the view; a match below the view
    // lands on the second slot, and synchronized scrolling takes the other
    // pane along.
    left->OnWindowSyncScroll();
    PressFindNext(QStringLiteral("needle"), true);
    EXPECT_EQ(CZemViewTestPeer::FoundLine(left), 61);
    EXPECT_EQ(left->GetTopLine(), 60);
    EXPECT_EQ(right->GetTopLine(), 60);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FindTest, NotFoundKeepsThePreviousMatchAndSaysSo)
{
    ASSERT_TRUE(OpenSized(SourceLines(50)));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("line 3"), true);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    const auto before = std::make_pair(Match(left), left->GetTopLine());
    PressFindNext(QStringLiteral("line 3"), false);  // up from the match: nothing before it
    EXPECT_EQ(ui.messages, std::vector<std::string>{"検索文字列が見つかりません！"});
    EXPECT_EQ(std::make_pair(Match(left), left->GetTopLine()), before);
    EXPECT_TRUE(CZemViewTestPeer::Found(left));
}

// Cancelled by the user (the status bar's indicator says so): no box, and the
// pane stays at the match it had and where it was scrolled, in either
// direction. The file is more
// than one read of the search, so that the search down reports before it
// reaches the last line.
TEST_F(FindTest, CancelledSearchGoesBackToWhereItStartedWithoutABox)
{
    ASSERT_TRUE(OpenSized(SourceLines(200000)));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("line 3"), true);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    const auto before = std::make_pair(Match(left), left->GetTopLine());
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        ui.cancelAt = static_cast<int>(ui.progress.size()) + 1;
        PressFindNext(QStringLiteral("no such text"), down);
        EXPECT_EQ(static_cast<int>(ui.progress.size()), ui.cancelAt);
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(std::make_pair(Match(left), left->GetTopLine()), before);
    }
}

TEST_F(FindTest, TextShiftJisCannotHoldIsNeverFoundAndStaysAsTyped)
{
    // The right pane shows the data bytes 3F 3F as "??", and the left pane a
    // line that holds "caf" and "?" too.
    ASSERT_TRUE(OpenSized("S1caf?\nS10500003F3F7C\n"));
    for (const QString& typed : {QStringLiteral("é"), QStringLiteral("caf\u00e9"), QStringLiteral("?\U0001F600")}) {
        for (UINT side : {ID_SEARCH_RIGHT, ID_SEARCH_LEFT}) {
            ui.messages.clear();
            left->OnCmdMsg(side, nullptr);
            PressFindNext(typed, true);
            CZemView* target = side == ID_SEARCH_LEFT ? left : right;
            EXPECT_FALSE(CZemViewTestPeer::Found(target)) << typed.toStdString();
            EXPECT_EQ(ui.messages, std::vector<std::string>{"検索文字列が見つかりません！"}) << typed.toStdString();
            // Opened again, the dialog shows the text as it was typed.
            CZemViewTestPeer::FindDialog(left)->CloseDialog();
            ProcessEvents();
            left->OnCmdMsg(side, nullptr);
            EXPECT_EQ(CZemViewTestPeer::FindDialog(left)->findChild<QLineEdit*>()->text(), typed);
            CZemViewTestPeer::FindDialog(left)->CloseDialog();
            ProcessEvents();
        }
    }
    // Text that Shift-JIS holds, a question mark included, is still found.
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("caf?"), true);
    EXPECT_TRUE(CZemViewTestPeer::Found(left));
}

TEST_F(FindTest, UpwardMatchAboveTheViewLandsOnTheLastWholeSlot)
{
    ASSERT_TRUE(OpenSized(SourceLines(200)));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    left->ScrollVertical(SB_THUMBPOSITION, 150);
    left->FindNext("line 120", FALSE);
    EXPECT_EQ(CZemViewTestPeer::FoundLine(left), 119);
    EXPECT_EQ(left->GetTopLine(), 119 - left->GetVisibleLines() + 1);
}

TEST_F(FindTest, RightPaneSearchScrollsAcrossToTheMatch)
{
    ASSERT_TRUE(OpenSized("S113100048656C6C6F2C20576F726C6420313233DE\n"));
    right->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    right->FindNext("World", TRUE);
    ASSERT_TRUE(CZemViewTestPeer::Found(right));
    EXPECT_EQ(CZemViewTestPeer::FoundColumn(right), 69);
    // The end of the match comes to the right edge.
    EXPECT_EQ(right->GetLeftColumn(), 69 + 5 + 6 - right->GetVisibleColumns());
    EXPECT_EQ(left->GetLeftColumn(), 0);
}

// Find Next steps through the sample files exactly as the search of the
// command line lists its matches (both come from the document's SearchAll
// and SearchText): every match in order, in either pane, and a further Find
// Next keeps the last one.
TEST_F(FindTest, FindNextStepsThroughRealFilesAsTheCommandLineSearchLists)
{
    struct Case {
        const char* file;
        UINT pane;
        const char* text;
    };
    const Case cases[] = {
        {"sjis_text.mot", ID_SEARCH_LEFT, "82"},
        {"sjis_text.mot", ID_SEARCH_RIGHT, "82"},
        {"sjis_text.mot", ID_SEARCH_RIGHT, "\x83J"},  // katakana of the text column, twice on a line
        {"hello.hex", ID_SEARCH_LEFT, "6C"},
        {"hello.hex", ID_SEARCH_RIGHT, "6C"},
        {"hello.mot", ID_SEARCH_RIGHT, "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.pane == ID_SEARCH_LEFT ? " left " : " right ") + c.text);
        ASSERT_TRUE(OpenSized(CTempDir::Read(std::string(ZEM_SAMPLES_DIR) + "/" + c.file), c.file));
        CZemView* pane = c.pane == ID_SEARCH_LEFT ? left : right;
        pane->OnCmdMsg(c.pane, nullptr);
        std::vector<std::pair<int, int>> listed;
        const PaneSide side = c.pane == ID_SEARCH_LEFT ? PaneSide::source : PaneSide::decoded;
        doc.SearchAll(side, c.text, [&](int line, int column) {
            listed.emplace_back(line, column);
            return true;
        });
        ASSERT_GE(listed.size(), 2u);
        std::vector<std::pair<int, int>> stepped;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            pane->FindNext(c.text, TRUE);
            ASSERT_TRUE(CZemViewTestPeer::Found(pane));
            stepped.push_back(Match(pane));
        }
        EXPECT_EQ(stepped, listed);
        pane->FindNext(c.text, TRUE);
        EXPECT_EQ(Match(pane), listed.back());
    }
}

// From line 100000 on the number prefix is 7 columns wide: the highlight must
// still cover the match, not sit one column to its left.
TEST_F(FindTest, HighlightCoversTheMatchPastLineNinetyNineThousand)
{
    std::string text;
    text.reserve(100010 * 12);
    for (int i = 0; i < 100003; ++i)
        text += i == 100001 ? "S1 xyz\n" : "S1 aaa\n";
    ASSERT_TRUE(OpenSized(text));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    left->FindNext("xyz", TRUE);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    ASSERT_EQ(CZemViewTestPeer::FoundLine(left), 100001);
    ProcessEvents();
    const QImage image = Render(left);
    const int slot = CZemViewTestPeer::FoundLine(left) - left->GetTopLine();
    // "100002 S1 xyz": the match starts at pane column 7 + 3 = 10.
    const QRgb background = left->viewport()->palette().color(QPalette::Base).rgb();
    auto inverted = [&](int column) {
        const QRgb pixel = image.pixel(column * left->GetCharWidth() + 1, slot * left->GetLineHeight() + 1);
        return pixel != background;
    };
    EXPECT_FALSE(inverted(9));
    EXPECT_TRUE(inverted(10));
    EXPECT_TRUE(inverted(12));
    EXPECT_FALSE(inverted(13));
}

} // namespace
