// The window's message box as the user sees it.
#include "framework/gui/qtui.h"
#include "base/strings.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

// The text and outer width of the box, captured while it is shown.
struct ShownBox {
    QString text;
    int width = 0;
};

// The timer fires inside the modal loop of MessageBox, records the box and accepts it. The text
// goes in as Shift-JIS converted from UTF-8 and is compared as QString, so the conversion back is
// tested too.
ShownBox ShowMessage(const std::string& utf8)
{
    ShownBox shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown.text = box->text();
        // frameGeometry includes the window frame, so the width compared is the box's full width
        // on screen.
        shown.width = box->frameGeometry().width();
        box->accept();
    });
    CQtUserInterface ui;
    ui.MessageBox(SjisFromUtf8(utf8), 0);
    return shown;
}

// A path without a blank to wrap at would make the box wider than the screen
// and push the reason out of sight: the path loses its middle instead.
TEST(MessageBoxTest, LongPathLosesItsMiddleAndTheReasonStaysWhole)
{
    const std::string reason = "ディスクに空きがありません。";
    const std::string head = "ファイルを保存できませんでした。";
    // 300 'd' characters with no blank, so word wrapping can never break the path.
    const std::string folder = "/home/user/" + std::string(300, 'd');
    const struct {
        const char* name;
        std::string path;
        bool elided;
    } cases[] = {
        {"short path", "/home/user/out.txt", false},
        {"300 characters", folder + "/out.txt", true},
    };
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = head + "\n" + c.path + "\n" + reason;
        const ShownBox shown = ShowMessage(text);
        const QStringList lines = shown.text.split(QLatin1Char('\n'));
        // Still three lines: the path is shortened, not wrapped onto extra lines.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QString::fromStdString(head));
        EXPECT_EQ(lines[2], QString::fromStdString(reason));
        EXPECT_LE(shown.width, screenWidth);
        if (c.elided) {
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("/home/user/ddd"))) << lines[1].toStdString();
            EXPECT_TRUE(lines[1].endsWith(QStringLiteral("ddd/out.txt"))) << lines[1].toStdString();
            // U+2026, the horizontal ellipsis, marks where the middle of the path was cut.
            EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
        } else {
            EXPECT_EQ(lines[1], QString::fromStdString(c.path));
        }
    }
}

} // namespace
