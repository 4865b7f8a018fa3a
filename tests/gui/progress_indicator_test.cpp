// The progress of long work in the status bar: nothing for quick work; past
// the delay the work's text and a bar with the share done, the window as it
// was laid out, input held back, Esc to cancel, and the close box closing
// the window once the work has ended.
#include "framework/commands.h"
#include "framework/gui/progress.h"
#include "framework/gui/statusbar.h"

#include <QApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class StatusBarProgressTest : public ::testing::Test {
protected:
    StatusBarProgressTest()
    {
        bar = new CStatusBar(&window);
        const UINT panes[] = {ID_SEPARATOR, ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
        bar->SetIndicators(panes, 5);
        window.setStatusBar(bar);
        button = new QPushButton(QStringLiteral("OK"), &window);
        window.setCentralWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(640, 480);
        window.show();
        QApplication::processEvents();
    }
    ~StatusBarProgressTest() override { CStatusBarProgress::SetShowDelay(500); }

    QMainWindow window;
    CStatusBar* bar;
    QPushButton* button;
    int clicks = 0;
};

TEST_F(StatusBarProgressTest, QuickWorkShowsNothingAndHoldsNothingBack)
{
    CStatusBarProgress::SetShowDelay(1000 * 1000);
    CStatusBarProgress progress(bar, QStringLiteral("検索しています..."));
    EXPECT_TRUE(progress.Update(1, 2));
    EXPECT_EQ(progress.GetBar(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(StatusBarProgressTest, LongWorkShowsItsShareHoldsBackInputAndStopsOnEsc)
{
    CStatusBarProgress::SetShowDelay(0);
    {
        CStatusBarProgress progress(bar, QStringLiteral("検索しています..."));
        EXPECT_TRUE(progress.Update(250, 1000));
        ASSERT_NE(progress.GetBar(), nullptr);
        EXPECT_TRUE(progress.GetBar()->isVisible());
        EXPECT_EQ(progress.GetBar()->value(), 250);
        // A click or a key meant for the window would start other work.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 0);
        EXPECT_TRUE(progress.Update(300, 1000));
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_FALSE(progress.Update(400, 1000));
    }
    // Once the work has ended the bar is gone and the window answers again.
    EXPECT_EQ(bar->findChild<QProgressBar*>(), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(StatusBarProgressTest, TheMessagePaneSaysWhatRunsAndNothingAboveTheStatusBarMoves)
{
    CStatusBarProgress::SetShowDelay(0);
    const int height = bar->height();
    const QRect client = button->geometry();
    {
        CStatusBarProgress progress(bar, QStringLiteral("検索しています..."));
        EXPECT_TRUE(progress.Update(1, 2));
        QApplication::processEvents();
        EXPECT_EQ(bar->GetMessageText(), QStringLiteral("検索しています...  (Esc で中止)"));
        EXPECT_EQ(bar->height(), height);
        EXPECT_EQ(button->geometry(), client);
    }
    QApplication::processEvents();
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    EXPECT_EQ(button->geometry(), client);
}

TEST_F(StatusBarProgressTest, CancelledWorkSaysSoAndFinishedWorkSaysNothing)
{
    CStatusBarProgress::SetShowDelay(0);
    {
        CStatusBarProgress progress(bar, QStringLiteral("変換ﾃﾞｰﾀを保存しています..."));
        EXPECT_TRUE(progress.Update(1, 2));
    }
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    {
        CStatusBarProgress progress(bar, QStringLiteral("変換ﾃﾞｰﾀを保存しています..."));
        EXPECT_TRUE(progress.Update(1, 2));
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_FALSE(progress.Update(2, 2));
    }
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("中止しました"));
    // The next work's text takes the note's place.
    CStatusBarProgress progress(bar, QStringLiteral("検索しています..."));
    EXPECT_TRUE(progress.Update(1, 2));
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("検索しています...  (Esc で中止)"));
}

TEST_F(StatusBarProgressTest, ClosingTheWindowCancelsTheWorkAndClosesItOnceTheWorkHasEnded)
{
    CStatusBarProgress::SetShowDelay(0);
    {
        CStatusBarProgress progress(bar, QStringLiteral("検索しています..."));
        EXPECT_TRUE(progress.Update(1, 4));
        window.close();
        // Not inside the work: it still runs on the window's panes.
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(progress.Update(2, 4));
        QApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_TRUE(window.isVisible());
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
