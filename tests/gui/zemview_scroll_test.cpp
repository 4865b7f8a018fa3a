// Scrolling: the limits of each request, the scroll bars, the keys of both
// panes and synchronized scrolling.
#include "view/pane_text.h"
#include "zemview_fixture.h"

#include "framework/cmdtarget.h"
#include "framework/commands.h"
#include "zemview_test_peer.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace {

using PaneScrollTest = PaneTest;

// Sends only a press, with no release, through QApplication::sendEvent, so the pane has handled
// the key before Key returns.
void Key(CZemView* pane, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(pane, &event);
}

// One scroll request: the top line to start from, the scroll-bar code, the position (read only by
// thumb codes) and the top line expected afterwards.
struct VerticalStep {
    const char* name;
    int start;
    UINT code;
    int pos;
    int top;
};

// Gives gtest the case name to print instead of the struct's raw bytes.
void PrintTo(const VerticalStep& c, std::ostream* os)
{
    *os << c.name;
}

class VerticalSteps : public PaneTest, public ::testing::WithParamInterface<VerticalStep> {};

// 100 lines in 10 whole slots: the top line can go from 0 to 91.
TEST_P(VerticalSteps, StayWithinTheLimits)
{
    const VerticalStep& c = GetParam();
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 40, 10);
    ASSERT_EQ(left->GetVisibleLines(), 10);
    // Scrolls by the difference from the current top line, so the case starts at c.start whatever
    // Open left.
    left->ScrollLines(c.start - left->GetTopLine());
    left->ScrollVertical(c.code, c.pos);
    EXPECT_EQ(left->GetTopLine(), c.top);
    // The scroll bar's value must follow the top line, not just the pane's own state.
    EXPECT_EQ(left->verticalScrollBar()->value(), c.top);
    EXPECT_EQ(right->GetTopLine(), 0);  // synchronized scrolling is off
}

// The clamped cases trace as follows: 5 - 10 = -5 stops at 0, 85 + 10 = 95 stops at 91, and the
// 1000 thumb position stops at 91 (100 - 10 + 1).
INSTANTIATE_TEST_SUITE_P(
    Requests, VerticalSteps,
    ::testing::Values(VerticalStep{"LineUpAtTop", 0, SB_LINEUP, 0, 0},
                      VerticalStep{"LineDown", 0, SB_LINEDOWN, 0, 1},
                      VerticalStep{"PageDown", 0, SB_PAGEDOWN, 0, 10},
                      VerticalStep{"PageUpStopsAtTop", 5, SB_PAGEUP, 0, 0},
                      VerticalStep{"ThumbReleased", 0, SB_THUMBPOSITION, 50, 50},
                      VerticalStep{"ThumbPastTheEnd", 0, SB_THUMBPOSITION, 1000, 91},
                      VerticalStep{"ThumbDraggedDoesNothing", 3, SB_THUMBTRACK, 50, 3},
                      VerticalStep{"EndScrollDoesNothing", 3, SB_ENDSCROLL, 50, 3},
                      VerticalStep{"Top", 40, SB_TOP, 0, 0},
                      VerticalStep{"BottomLeavesTheLastSlotBlank", 0, SB_BOTTOM, 0, 91},
                      VerticalStep{"PageDownAtBottom", 91, SB_PAGEDOWN, 0, 91},
                      VerticalStep{"PageDownNearBottom", 85, SB_PAGEDOWN, 0, 91}),
    [](const ::testing::TestParamInfo<VerticalStep>& info) { return std::string(info.param.name); });

TEST_F(PaneScrollTest, PageKeysInAPaneLowerThanALineMoveOneLine)
{
    ASSERT_TRUE(Open(SourceLines(50)));
    // The client area is lower than one whole line, so no slot counts as visible; a page must
    // still move by one line, or paging would stall at 0.
    SetClientCells(left, 40, 0, 0, 3);
    ASSERT_EQ(left->GetVisibleLines(), 0);
    Key(left, Qt::Key_PageDown);
    EXPECT_EQ(left->GetTopLine(), 1);
    Key(left, Qt::Key_PageUp);
    EXPECT_EQ(left->GetTopLine(), 0);
}

TEST_F(PaneScrollTest, CtrlEndAndCtrlHome)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 40, 10);
    SetClientCells(right, 60, 20);
    Key(left, Qt::Key_End, Qt::ControlModifier);
    // 100 - 10 + 1 for the left pane; the right pane's 20 slots give 100 - 20 + 1 = 81.
    EXPECT_EQ(left->GetTopLine(), 91);
    // Synchronized scrolling is off: the other pane goes to its own bottom.
    EXPECT_EQ(right->GetTopLine(), 81);
    EXPECT_EQ(left->GetLeftColumn(), 0);
    Key(left, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(left->GetTopLine(), 0);
    EXPECT_EQ(right->GetTopLine(), 0);
}

TEST_F(PaneScrollTest, AFileThatFitsCanStillMoveByOneLine)
{
    ASSERT_TRUE(Open(SourceLines(10)));
    SetClientCells(left, 40, 10);
    Key(left, Qt::Key_End, Qt::ControlModifier);
    // Ten lines in ten slots still leave a limit of 10 - 10 + 1 = 1.
    EXPECT_EQ(left->GetTopLine(), 1);

    // Nine lines in ten slots give a limit of 0, so neither Down nor PageDown may move the top
    // line.
    ASSERT_TRUE(Open(SourceLines(9), "g.mot"));
    SetClientCells(left, 40, 10);
    Key(left, Qt::Key_Down);
    Key(left, Qt::Key_PageDown);
    EXPECT_EQ(left->GetTopLine(), 0);
}

TEST_F(PaneScrollTest, EndAndHomeMoveBothPanesAcrossToTheirOwnLimits)
{
    ASSERT_TRUE(Open(SourceLines(20)));
    SetClientCells(left, 10, 8);
    SetClientCells(right, 10, 8);
    left->ScrollVertical(SB_LINEDOWN, 0);
    Key(left, Qt::Key_End);
    EXPECT_EQ(left->GetLeftColumn(), CZemViewTestPeer::PaneWidth(left) - 10 + 1);
    EXPECT_EQ(right->GetLeftColumn(), CZemViewTestPeer::PaneWidth(right) - 10 + 1);
    // The two panes have the same client size but different limits, so End must take each pane to
    // its own limit rather than copy one pane's column to the other.
    EXPECT_NE(left->GetLeftColumn(), right->GetLeftColumn());
    EXPECT_EQ(left->horizontalScrollBar()->value(), left->GetLeftColumn());
    Key(right, Qt::Key_Home);
    EXPECT_EQ(left->GetLeftColumn(), 0);
    EXPECT_EQ(right->GetLeftColumn(), 0);
    EXPECT_EQ(left->GetTopLine(), 1);
}

TEST_F(PaneScrollTest, EndReachesTheLastCharacterWhateverTheLineNumbersWidth)
{
    // Line numbers of 1, 6, 7 and 8 digits; the widest line is the last one.
    for (int lines : {3, 100000, 1000000, 10000000}) {
        std::string text;
        // Each short line takes three characters ("S1\n"); the extra room holds the long last
        // line.
        text.reserve(static_cast<size_t>(lines) * 3 + 64);
        for (int i = 1; i < lines; ++i)
            text += "S1\n";
        // The 'Z' is at index 32 of the line's text: 2 for "S1" and 30 for the x's.
        text += "S1" + std::string(30, 'x') + "Z\n";
        ASSERT_TRUE(Open(text));
        SetClientCells(left, 20, 8);
        Key(left, Qt::Key_End);
        // End only moves across, so the bottom request brings the last line into a slot.
        left->ScrollVertical(SB_BOTTOM, 0);
        const int last = lines - 1;
        const int slot = last - left->GetTopLine();
        ASSERT_TRUE(slot >= 0 && slot < left->GetVisibleLines()) << lines;
        // The 'Z' sits after the line's own number prefix.
        const int column = PaneTextPrefixWidth(last) + 32 - left->GetLeftColumn();
        EXPECT_LT(column, left->GetVisibleColumns()) << lines;
        // The 'Z' must be visible, yet within three columns of the right edge.
        EXPECT_GE(column, left->GetVisibleColumns() - 3) << lines;  // End goes no further than needed
        // Paints any pending update before rendering; a glyph cell with ink proves the 'Z' is
        // really drawn there.
        ProcessEvents();
        EXPECT_GT(Ink(Render(left), left, column, slot), 0) << lines;
    }
}

TEST_F(PaneScrollTest, HorizontalStepsAndPages)
{
    ASSERT_TRUE(Open(SourceLines(5)));
    SetClientCells(right, 10, 8);
    const int limit = CZemViewTestPeer::PaneWidth(right) - 10 + 1;
    // With the limit above 9, the page to 8 and the step back to 7 stay clear of both limits, so
    // no clamping hides a wrong step.
    ASSERT_GT(limit, 9);
    // A horizontal page here moves 8 columns, from 0 to 8; PageUp from the limit gives limit - 8.
    right->ScrollHorizontal(SB_PAGEDOWN, 0);
    EXPECT_EQ(right->GetLeftColumn(), 8);
    right->ScrollHorizontal(SB_LINEUP, 0);
    EXPECT_EQ(right->GetLeftColumn(), 7);
    right->ScrollHorizontal(SB_THUMBPOSITION, 10000);
    EXPECT_EQ(right->GetLeftColumn(), limit);
    right->ScrollHorizontal(SB_PAGEUP, 0);
    EXPECT_EQ(right->GetLeftColumn(), limit - 8);
    right->ScrollHorizontal(SB_TOP, 0);
    EXPECT_EQ(right->GetLeftColumn(), 0);
    EXPECT_EQ(left->GetLeftColumn(), 0);
}

TEST_F(PaneScrollTest, KeysMoveBothPanesWithoutSync)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 40, 10);
    SetClientCells(right, 60, 20);
    // The right pane starts 5 lines lower, so each key's effect on both panes can be told apart.
    right->ScrollVertical(SB_THUMBPOSITION, 5);
    Key(left, Qt::Key_Down);
    EXPECT_EQ(left->GetTopLine(), 1);
    EXPECT_EQ(right->GetTopLine(), 6);
    // Each pane pages by its own whole lines.
    Key(right, Qt::Key_PageDown);
    // The right pane pages by its 20 slots (6 to 26) and the left by its 10 (1 to 11).
    EXPECT_EQ(right->GetTopLine(), 26);
    EXPECT_EQ(left->GetTopLine(), 11);
    // The distance holds until a pane reaches its limit.
    Key(left, Qt::Key_End, Qt::ControlModifier);
    Key(left, Qt::Key_Up);
    // Ctrl+End takes each pane to its own bottom (91 and 81); Up then moves both by one, to 90 and
    // 80.
    EXPECT_EQ(left->GetTopLine(), 90);
    EXPECT_EQ(right->GetTopLine(), 80);
}

TEST_F(PaneScrollTest, ScrollBarsMoveOnlyTheirOwnPaneWithoutSync)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 8, 10);
    // The bar's page step equals the 10 visible lines.
    left->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(left->GetTopLine(), 10);
    EXPECT_EQ(left->verticalScrollBar()->value(), 10);
    EXPECT_EQ(right->GetTopLine(), 0);
    left->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(left->GetLeftColumn(), 1);
    EXPECT_EQ(right->GetLeftColumn(), 0);
}

TEST_F(PaneScrollTest, DraggingTheThumbScrollsOnRelease)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 40, 10);
    QScrollBar* bar = left->verticalScrollBar();
    // While the thumb is held down, moving it must not scroll, just as SB_THUMBTRACK does nothing;
    // releasing it applies the position.
    bar->setSliderDown(true);
    bar->setSliderPosition(40);
    EXPECT_EQ(left->GetTopLine(), 0);
    bar->setSliderDown(false);
    EXPECT_EQ(left->GetTopLine(), 40);
    EXPECT_EQ(bar->value(), 40);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(left->GetTopLine(), 91);
    // Set without an action, as the bar's own menu does: a thumb position.
    bar->setValue(7);
    EXPECT_EQ(left->GetTopLine(), 7);
}

TEST_F(PaneScrollTest, SyncAlignsTheOtherPaneEvenBeyondItsOwnLimit)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    // The right pane has 20 slots, so its own limit is 100 - 20 + 1 = 81.
    SetClientCells(left, 8, 10);
    SetClientCells(right, 8, 20);
    left->OnWindowSyncScroll();
    ASSERT_TRUE(right->IsSyncScroll());
    QScrollBar* bar = left->verticalScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(91);
    bar->setSliderDown(false);
    EXPECT_EQ(left->GetTopLine(), 91);
    // The right pane's own limit is 81; it takes the left pane's top line.
    EXPECT_EQ(right->GetTopLine(), 91);
    // A step from beyond the limit first comes back within it; the other
    // pane follows through the synchronization.
    Key(right, Qt::Key_Up);
    // From 91 an Up goes to the limit 81, not to 90.
    EXPECT_EQ(right->GetTopLine(), 81);
    EXPECT_EQ(left->GetTopLine(), 81);
    // The horizontal bar never moves the other pane.
    right->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(right->GetLeftColumn(), 1);
    EXPECT_EQ(left->GetLeftColumn(), 0);
}

TEST_F(PaneScrollTest, SwitchingSyncOnAlignsTheLeftPaneToTheRight)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 40, 10);
    SetClientCells(right, 40, 10);
    // Switching sync on from either pane must align the left pane to the right pane's top line,
    // 12, never the reverse.
    for (CZemView* from : {left, right}) {
        ASSERT_FALSE(left->IsSyncScroll() || right->IsSyncScroll());
        left->ScrollVertical(SB_THUMBPOSITION, 30);
        right->ScrollVertical(SB_THUMBPOSITION, 12);
        from->OnWindowSyncScroll();
        EXPECT_TRUE(left->IsSyncScroll() && right->IsSyncScroll());
        EXPECT_EQ(left->GetTopLine(), 12);
        EXPECT_EQ(right->GetTopLine(), 12);
        // Off and on again without scrolling moves nothing.
        from->OnWindowSyncScroll();
        EXPECT_FALSE(left->IsSyncScroll() || right->IsSyncScroll());
        from->OnWindowSyncScroll();
        EXPECT_EQ(left->GetTopLine(), 12);
        EXPECT_EQ(right->GetTopLine(), 12);
        // Turns sync off again so the next pass's ASSERT_FALSE holds.
        from->OnWindowSyncScroll();
    }
}

TEST_F(PaneScrollTest, SyncCommandRoutesAndShowsItsCheck)
{
    ASSERT_TRUE(Open(SourceLines(10)));
    // The route goes through the right pane, then the document; Execute returns true only when
    // something on the route handled the command.
    CCommandRoute route({right, &doc});
    CCmdUI state;
    state.m_nID = ID_WINDOW_SYNC_SCROLL;
    route.Update(&state);
    EXPECT_EQ(state.m_nCheck, 0);
    EXPECT_TRUE(route.Execute(ID_WINDOW_SYNC_SCROLL));
    // Cleared first, so a check of 1 can only come from the left pane's route; this shows the sync
    // state is seen from both panes.
    state.m_nCheck = 0;
    CCommandRoute({left, &doc}).Update(&state);
    EXPECT_EQ(state.m_nCheck, 1);
    EXPECT_TRUE(state.m_bEnabled);
    for (UINT id : {ID_VIEW_FONT, ID_SEARCH_LEFT, ID_SEARCH_RIGHT})
        EXPECT_TRUE(left->HasCommandHandler(id)) << id;
}

TEST_F(PaneScrollTest, OtherKeysAndTheWheelDoNothing)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 8, 10);
    left->ScrollVertical(SB_THUMBPOSITION, 20);
    // The letter is accepted but must not scroll; Space must not scroll either.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(left, &letter);
    EXPECT_TRUE(letter.isAccepted());
    Key(left, Qt::Key_Space);
    Key(left, Qt::Key_Down, Qt::ShiftModifier);  // Shift does not matter
    EXPECT_EQ(left->GetTopLine(), 21);

    const QPointF at(10, 10);
    // An angle delta of (0, -120) is one wheel notch downward; neither over the viewport nor over
    // the bar may it move the pane from 21.
    QWheelEvent wheel(at, left->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left->viewport(), &wheel);
    QWheelEvent overBar(at, left->verticalScrollBar()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left->verticalScrollBar(), &overBar);
    EXPECT_EQ(left->GetTopLine(), 21);
    EXPECT_EQ(left->GetLeftColumn(), 0);
}

} // namespace
