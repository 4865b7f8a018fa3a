// The progress of long work in the status bar: nothing for quick work; past
// the delay a bar with the share done, input held back, and Esc to cancel.
#include "framework/gui/progress.h"
#include "framework/gui/statusbar.h"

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
        window.setStatusBar(bar);
        button = new QPushButton(QStringLiteral("OK"), &window);
        window.setCentralWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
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

} // namespace
