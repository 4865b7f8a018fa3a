// The find dialog shared by both panes, the search steps it drives, the
// scrolling to a match and the highlight over it.
#include "framework/commands.h"
#include "framework/gui/finddialog.h"
#include "zemview_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class FindTest : public PaneTest {
protected:
    // Opens the file and gives both panes 40 columns by 10 lines.
    bool OpenSized(const std::string& bytes)
    {
        if (!Open(bytes))
            return false;
        SetClientCells(left, 40, 10);
        SetClientCells(right, 40, 10);
        return true;
    }
    void TearDown() override
    {
        if (left->m_pFindDialog)
            left->m_pFindDialog->CloseDialog();
        ProcessEvents();
    }
    static CCmdUI State(CZemView* pane, UINT id)
    {
        CCmdUI state;
        state.m_nID = id;
        pane->OnCmdMsg(id, &state);
        return state;
    }
    // Presses Find Next in the open dialog with the given text and direction.
    void PressFindNext(const QString& text, bool down)
    {
        CFindReplaceDialog* dialog = left->m_pFindDialog;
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

    right->m_strFound = "right text";
    left->m_strFound = "left text";
    left->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    CFindReplaceDialog* first = left->m_pFindDialog;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(right->m_pFindDialog, first);
    EXPECT_FALSE(right->m_bSearchLeft);
    EXPECT_EQ(first->GetFindString(), "right text");  // the searched pane's last text
    EXPECT_TRUE(first->SearchDown());
    EXPECT_EQ(State(right, ID_SEARCH_RIGHT).m_nCheck, 1);
    EXPECT_EQ(State(right, ID_SEARCH_LEFT).m_nCheck, 0);

    // The same side again keeps the dialog.
    right->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    EXPECT_EQ(left->m_pFindDialog, first);

    // The other side closes it and opens one with the left pane's text.
    right->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    ProcessEvents();
    ASSERT_NE(right->m_pFindDialog, nullptr);
    EXPECT_EQ(left->m_pFindDialog, right->m_pFindDialog);
    EXPECT_TRUE(left->m_bSearchLeft);
    EXPECT_EQ(right->m_pFindDialog->GetFindString(), "left text");
    EXPECT_EQ(State(left, ID_SEARCH_LEFT).m_nCheck, 1);

    // Cancel closes it for both panes.
    right->m_pFindDialog->CloseDialog();
    ProcessEvents();
    EXPECT_EQ(left->m_pFindDialog, nullptr);
    EXPECT_EQ(right->m_pFindDialog, nullptr);
}

TEST_F(FindTest, StepsDownFindOverlappingOccurrencesAndScrollTheMatchToTheSecondSlot)
{
    std::string text = "S1aaaa\n" + SourceLines(60) + "S1 needle\n" + SourceLines(30);
    ASSERT_TRUE(OpenSized(text));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_TRUE(left->m_bFound);
    EXPECT_EQ(std::make_pair(left->m_nFoundLine, left->m_nFoundColumn), std::make_pair(0, 2));
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_EQ(left->m_nFoundColumn, 3);
    PressFindNext(QStringLiteral("aa"), true);
    EXPECT_EQ(left->m_nFoundColumn, 4);

    // A new text restarts from the top of the view; a match below the view
    // lands on the second slot, and synchronized scrolling takes the other
    // pane along.
    left->OnWindowSyncScroll();
    PressFindNext(QStringLiteral("needle"), true);
    EXPECT_EQ(left->m_nFoundLine, 61);
    EXPECT_EQ(left->m_nTopLine, 60);
    EXPECT_EQ(right->m_nTopLine, 60);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FindTest, NotFoundKeepsThePreviousMatchAndSaysSo)
{
    ASSERT_TRUE(OpenSized(SourceLines(50)));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("line 3"), true);
    ASSERT_TRUE(left->m_bFound);
    const auto before = std::make_tuple(left->m_nFoundLine, left->m_nFoundColumn, left->m_nTopLine);
    PressFindNext(QStringLiteral("line 3"), false);  // up from the match: nothing before it
    EXPECT_EQ(ui.messages, std::vector<std::string>{"検索文字列が見つかりません！"});
    EXPECT_EQ(std::make_tuple(left->m_nFoundLine, left->m_nFoundColumn, left->m_nTopLine), before);
    EXPECT_TRUE(left->m_bFound);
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
            EXPECT_FALSE(target->m_bFound) << typed.toStdString();
            EXPECT_EQ(ui.messages, std::vector<std::string>{"検索文字列が見つかりません！"}) << typed.toStdString();
            // Opened again, the dialog shows the text as it was typed.
            left->m_pFindDialog->CloseDialog();
            ProcessEvents();
            left->OnCmdMsg(side, nullptr);
            EXPECT_EQ(left->m_pFindDialog->findChild<QLineEdit*>()->text(), typed);
            left->m_pFindDialog->CloseDialog();
            ProcessEvents();
        }
    }
    // Text that Shift-JIS holds, a question mark included, is still found.
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    PressFindNext(QStringLiteral("caf?"), true);
    EXPECT_TRUE(left->m_bFound);
}

TEST_F(FindTest, UpwardMatchAboveTheViewLandsOnTheLastWholeSlot)
{
    ASSERT_TRUE(OpenSized(SourceLines(200)));
    left->OnCmdMsg(ID_SEARCH_LEFT, nullptr);
    left->ScrollVertical(SB_THUMBPOSITION, 150);
    left->FindNext("line 120", FALSE);
    EXPECT_EQ(left->m_nFoundLine, 119);
    EXPECT_EQ(left->m_nTopLine, 119 - left->m_nVisibleLines + 1);
}

TEST_F(FindTest, RightPaneSearchScrollsAcrossToTheMatch)
{
    ASSERT_TRUE(OpenSized("S113100048656C6C6F2C20576F726C6420313233DE\n"));
    right->OnCmdMsg(ID_SEARCH_RIGHT, nullptr);
    right->FindNext("World", TRUE);
    ASSERT_TRUE(right->m_bFound);
    EXPECT_EQ(right->m_nFoundColumn, 69);
    // The end of the match comes to the right edge.
    EXPECT_EQ(right->m_nLeftColumn, 69 + 5 + 6 - right->m_nVisibleColumns);
    EXPECT_EQ(left->m_nLeftColumn, 0);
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
    ASSERT_TRUE(left->m_bFound);
    ASSERT_EQ(left->m_nFoundLine, 100001);
    ProcessEvents();
    const QImage image = Render(left);
    const int slot = left->m_nFoundLine - left->m_nTopLine;
    // "100002 S1 xyz": the match starts at pane column 7 + 3 = 10.
    const QRgb background = left->viewport()->palette().color(QPalette::Base).rgb();
    auto inverted = [&](int column) {
        const QRgb pixel = image.pixel(column * left->m_nCharWidth + 1, slot * left->m_nLineHeight + 1);
        return pixel != background;
    };
    EXPECT_FALSE(inverted(9));
    EXPECT_TRUE(inverted(10));
    EXPECT_TRUE(inverted(12));
    EXPECT_FALSE(inverted(13));
}

} // namespace
