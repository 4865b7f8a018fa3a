// Runs the window tests inside one QApplication on the offscreen platform, so
// they need no display.
#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

// A test whose main window closed leaves the application's quit request
// posted; delivered during a later test, it would end that test's modal
// loops (a message box, a dialog) at once. Each test starts without it, as
// it would in a process of its own.
class CDropPendingQuit : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { QCoreApplication::removePostedEvents(qApp, QEvent::Quit); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CDropPendingQuit);
    return RUN_ALL_TESTS();
}
