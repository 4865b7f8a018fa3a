// The record check, the fault list and its keys, the address map and "go to"
// in the window, driven through the commands as the user reaches them.
#include "app_fixture.h"

#include "checkdlg.h"
#include "gotodlg.h"
#include "mapdlg.h"
#include "recordtools.h"
#include "framework/gui/statusbar.h"
#include "support/record_lines.h"

#include <QImage>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// 300 S1 records of 16 bytes in ascending order between a header and an end
// record, with the checksum spoilt on the lines (1-based) given.
std::string RecordsWithBadChecksums(const std::vector<int>& badLines)
{
    std::vector<std::string> lines{SRec('0', {0, 0}, Bytes(4, 0x41))};
    for (unsigned i = 0; i < 300; ++i)
        lines.push_back(S1(0x1000 + 16 * i, Bytes(16, i)));
    lines.push_back(SRec('9', {0x10, 0x00}, {}));
    for (int n : badLines) {
        std::string& line = lines[static_cast<std::size_t>(n - 1)];
        line.back() = line.back() == '0' ? '1' : '0';
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class RecordsTest : public AppTest {
protected:
    bool StartWith(const std::string& bytes, const std::string& name = "f.mot")
    {
        const std::string path = Write(name, bytes);
        if (!Start({path}))
            return false;
        Frame()->resize(900, 600);
        Frame()->show();
        ProcessAppEvents();
        return true;
    }
    CZemView* Pane(int col) const { return Frame()->GetPane(0, col); }
    CRecordTools* Tools() const { return Frame()->GetRecordTools(); }
    int LeftTop() const { return Pane(0)->GetTopLine(); }
    int RightTop() const { return Pane(1)->GetTopLine(); }
    void Run(UINT id)
    {
        Frame()->SendCommand(id);
        ProcessAppEvents();
    }
};

TEST_F(RecordsTest, NothingToCheckWithoutAFile)
{
    ASSERT_TRUE(Start());
    OpenMenu(4);
    for (UINT id : {ID_RECORD_CHECK, ID_RECORD_FAULT_LIST, ID_RECORD_NEXT_FAULT, ID_RECORD_MAP, ID_RECORD_GOTO})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
    EXPECT_EQ(Action(ID_RECORD_GOTO)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
}

TEST_F(RecordsTest, CheckMarksTheFaultyLinesAndListsThem)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({60, 150, 290})));
    Run(ID_RECORD_CHECK);
    for (int col = 0; col < 2; ++col) {
        EXPECT_TRUE(Pane(col)->IsFaultLine(59));
        EXPECT_TRUE(Pane(col)->IsFaultLine(149));
        EXPECT_FALSE(Pane(col)->IsFaultLine(60));
    }
    EXPECT_EQ(Tools()->GetStatusText(), QStringLiteral("ﾚｺｰﾄﾞの誤り: 3 行"));
    EXPECT_TRUE(ui.messages.empty());

    CFaultListDialog* list = Tools()->GetFaultListDialog();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    QTableView* table = list->GetTable();
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->index(1, 0).data().toInt(), 150);
    EXPECT_TRUE(table->model()->index(1, 1).data().toString().startsWith(QStringLiteral("チェックサムが違います")));

    // Enter on a row puts its line at the top of both panes.
    table->setCurrentIndex(table->model()->index(1, 0));
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(LeftTop(), 149);
    EXPECT_EQ(RightTop(), 149);
}

TEST_F(RecordsTest, NextAndPreviousFaultKeysStepThroughTheFaults)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({60, 150, 290})));
    Run(ID_RECORD_CHECK);
    Tools()->GetFaultListDialog()->close();
    Run(ID_RECORD_NEXT_FAULT);
    EXPECT_EQ(LeftTop(), 59);
    EXPECT_EQ(RightTop(), 59);
    Run(ID_RECORD_NEXT_FAULT);
    EXPECT_EQ(LeftTop(), 149);
    // Line 290 cannot reach the top near the end; the next key still gets
    // there and stops.
    Run(ID_RECORD_NEXT_FAULT);
    const int nearEnd = LeftTop();
    EXPECT_GT(nearEnd, 149);
    EXPECT_LE(nearEnd, 289);
    EXPECT_GT(nearEnd + Pane(0)->GetVisibleLines(), 289);
    Run(ID_RECORD_NEXT_FAULT);
    EXPECT_EQ(LeftTop(), nearEnd);
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(LeftTop(), 149);
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(LeftTop(), 59);
    EXPECT_EQ(RightTop(), 59);
}

TEST_F(RecordsTest, MarksTintTheRowAndLeaveTheTextAlone)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({3})));
    CZemView* left = Pane(0);
    const QImage before = left->viewport()->grab().toImage();
    Run(ID_RECORD_CHECK);
    const QImage after = left->viewport()->grab().toImage();
    const int h = left->GetLineHeight();
    const int y = 2 * h + h / 2;  // line 3 is slot 2
    // A stronger tint behind the line number, the band to the row's end.
    int numberPixels = 0;
    for (int yy = 2 * h; yy < 3 * h; ++yy)
        for (int x = 0; x < 3; ++x)
            numberPixels += after.pixelColor(x, yy) != before.pixelColor(x, yy);
    EXPECT_GT(numberPixels, h);
    EXPECT_NE(after.pixelColor(after.width() - 2, y), before.pixelColor(after.width() - 2, y));
    EXPECT_NE(after.pixelColor(3, y), after.pixelColor(after.width() - 2, y));
    // Other rows are as they were.
    for (int slot : {0, 1, 3, 5})
        for (int x = 0; x < after.width(); x += 3)
            ASSERT_EQ(after.pixelColor(x, slot * h + 1), before.pixelColor(x, slot * h + 1)) << slot << " " << x;
    // The text of the row keeps its pixels, the digits' first column too:
    // every dark text pixel before is still dark after, and what lies
    // around the digits stays light enough to read them on.
    for (int yy = 2 * h; yy < 3 * h; ++yy)
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixelColor(x, yy).lightness() < 80) {
                ASSERT_LT(after.pixelColor(x, yy).lightness(), 80) << x << " " << yy;
            } else if (before.pixelColor(x, yy).lightness() > 240) {
                ASSERT_GT(after.pixelColor(x, yy).lightness(), 180) << x << " " << yy;
            }
        }
}

TEST_F(RecordsTest, AnIntactFileSaysSoAndANewFileDropsTheResult)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({})));
    Run(ID_RECORD_CHECK);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"すべてのレコードに誤りはありません。"});
    EXPECT_EQ(Tools()->GetStatusText(), QStringLiteral("ﾚｺｰﾄﾞはすべて正常"));
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_FALSE(Action(ID_RECORD_NEXT_FAULT)->isEnabled());

    const std::string faulty = Write("g.mot", RecordsWithBadChecksums({5}));
    app->OpenDocumentFile(&faulty);
    Run(ID_RECORD_CHECK);
    EXPECT_TRUE(Pane(0)->IsFaultLine(4));
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_TRUE(Action(ID_RECORD_NEXT_FAULT)->isEnabled());
    // Another file: no marks, no count, nothing to step through.
    const std::string other = Write("h.mot", RecordsWithBadChecksums({5}));
    app->OpenDocumentFile(&other);
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_FALSE(Pane(0)->IsFaultLine(4));
    EXPECT_EQ(Tools()->GetStatusText(), QString());
    EXPECT_FALSE(Action(ID_RECORD_NEXT_FAULT)->isEnabled());
    EXPECT_TRUE(!Tools()->GetFaultListDialog() || !Tools()->GetFaultListDialog()->isVisible());
}

TEST_F(RecordsTest, GoToALineOrAnAddress)
{
    std::string text = IHex(0, 0x0000, Bytes(16)) + "\n";
    for (unsigned i = 0; i < 200; ++i)
        text += IHex(0, 0x0100 + 16 * i, Bytes(16)) + "\n";
    text += IHex(4, 0, {0x08, 0x00}) + "\n";  // line 202
    for (unsigned i = 0; i < 100; ++i)
        text += IHex(0, 0x0000 + 16 * i, Bytes(16)) + "\n";
    text += IHex(1, 0, {}) + "\n";
    ASSERT_TRUE(StartWith(text, "f.hex"));

    // The prompt hands each answer to the check, as the dialog's OK does;
    // what the check refuses stays in the dialog, with its reason.
    std::deque<CGoToRequest> answers;
    QString reason;
    Tools()->SetGoToPrompt([&](CGoToRequest* request, const GoToCheck& check) {
        if (answers.empty())
            return false;
        *request = answers.front();
        answers.pop_front();
        reason = check(*request);
        return reason.isEmpty();
    });
    struct {
        CGoToRequest request;
        int top;  // -1: the reason below, the panes stay
        const char* reason;
    } cases[] = {
        {{false, "150"}, 149, ""},
        {{true, "0x0800001F"}, 203, ""},  // the base of line 202 applies
        {{true, "0105h"}, 1, ""},
        {{true, "08000020"}, 204, ""},
        {{false, "0"}, -1, "行番号は 1 から 303 までの数で指定してください！"},
        {{false, "abc"}, -1, "行番号は 1 から 303 までの数で指定してください！"},
        {{true, "00000010"}, -1, "アドレス 00000010 を含むレコードはありません！"},
        {{true, "123456789"}, -1, "アドレスは 8 桁までの16進数で指定してください！"},
    };
    int top = 0;
    for (const auto& c : cases) {
        answers.push_back(c.request);
        Run(ID_RECORD_GOTO);
        EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.request.text.toStdString();
        if (c.top >= 0)
            top = c.top;
        EXPECT_TRUE(ui.messages.empty()) << c.request.text.toStdString();
        EXPECT_EQ(LeftTop(), top) << c.request.text.toStdString();
        EXPECT_EQ(RightTop(), top) << c.request.text.toStdString();
    }
}

TEST_F(RecordsTest, GoToDialogSaysWhyInsideAndGoesToTheLastLine)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({})));  // 302 lines
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CGoToDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QLineEdit* edit = dialog->GetEdit();
        edit->clear();
        EXPECT_FALSE(dialog->GetOkButton()->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("303"));
        EXPECT_TRUE(dialog->GetOkButton()->isEnabled());
        QTest::keyClick(edit, Qt::Key_Return);
        // Still open, saying why; no box in front of it.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->GetProblem(), QStringLiteral("行番号は 1 から 302 までの数で指定してください！"));
        EXPECT_TRUE(ui.messages.empty());
        // A new entry takes the reason away; the last line is accepted.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("302"));
        EXPECT_EQ(dialog->GetProblem(), QString());
        checked = true;
        QTest::mouseClick(dialog->GetOkButton(), Qt::LeftButton);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "refused: " << dialog->GetProblem().toStdString();
            dialog->reject();
        }
    });
    Run(ID_RECORD_GOTO);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Line 302 in view, with the top as far down as the panes go (their
    // last whole slot then empty).
    for (int col = 0; col < 2; ++col) {
        const int visible = Pane(col)->GetVisibleLines();
        EXPECT_GT(visible, 0);
        EXPECT_EQ(Pane(col)->GetTopLine(), 302 - visible + 1) << col;
    }
}

TEST_F(RecordsTest, NextAndPreviousFaultNearTheEndKeepTheFaultInSightAndSayWhenThereIsNoOther)
{
    ASSERT_TRUE(StartWith(RecordsWithBadChecksums({150, 285, 290})));  // 302 lines
    Run(ID_RECORD_CHECK);
    Tools()->GetFaultListDialog()->close();
    CStatusBar* bar = Frame()->GetStatusBar();
    Run(ID_RECORD_NEXT_FAULT);
    EXPECT_EQ(LeftTop(), 149);
    Run(ID_RECORD_NEXT_FAULT);
    Run(ID_RECORD_NEXT_FAULT);
    const int bottom = LeftTop();
    EXPECT_EQ(bottom, 302 - Pane(0)->GetVisibleLines() + 1);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    // Back from 290 to 285, which the panes already show: they stay.
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(LeftTop(), bottom);
    EXPECT_LE(LeftTop(), 284);
    Run(ID_RECORD_NEXT_FAULT);
    Run(ID_RECORD_NEXT_FAULT);
    EXPECT_EQ(LeftTop(), bottom);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("最後の誤りです"));
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(LeftTop(), 149);
    EXPECT_EQ(RightTop(), 149);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    Run(ID_RECORD_PREV_FAULT);
    EXPECT_EQ(LeftTop(), 149);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("最初の誤りです"));
}

TEST_F(RecordsTest, MapListsTheRangesAndGoesToTheFirstLineOfOne)
{
    std::string text = SRec('0', {0, 0}, {}) + "\n" + SRec('3', {0, 0, 0, 0}, Bytes(2)) + "\n";
    for (unsigned i = 0; i < 200; ++i)
        text += SRec('3', {0x08, 0x00, (16 * i) >> 8, (16 * i) & 0xFF}, Bytes(16)) + "\n";
    text += SRec('7', {0x08, 0, 0, 0}, {}) + "\n";
    ASSERT_TRUE(StartWith(text));
    Run(ID_RECORD_MAP);
    CAddressMapDialog* map = Tools()->GetMapDialog();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->GetEntryText(), QStringLiteral("開始ｱﾄﾞﾚｽ: 08000000"));
    QTreeWidget* list = map->GetList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("00000000"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("00000001"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("08000000"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("08000C7F"));

    // Two bytes at 0 and 3200 bytes at 128 MiB: both drawn, in order.
    const auto layout = map->GetPicture()->Layout(map->GetPicture()->width());
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_GE(layout[0].second - layout[0].first, 2);
    EXPECT_GT(layout[1].first, layout[0].second);
    EXPECT_GT(layout[1].second - layout[1].first, layout[0].second - layout[0].first);

    // Choosing the second range in the list.
    list->setCurrentItem(list->topLevelItem(1));
    emit list->itemActivated(list->topLevelItem(1), 0);
    EXPECT_EQ(LeftTop(), 2);
    EXPECT_EQ(RightTop(), 2);
    // A click on the picture chooses too.
    Pane(0)->ScrollToTopLine(100);
    Pane(1)->ScrollToTopLine(100);
    QTest::mouseClick(map->GetPicture(), Qt::LeftButton, {}, QPoint((layout[0].first + layout[0].second) / 2, 12));
    EXPECT_EQ(LeftTop(), 1);
    EXPECT_EQ(RightTop(), 1);
}

} // namespace
