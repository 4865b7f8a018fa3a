// The record check, the fault list and its keys, the address map and "go to"
// in the window, driven through the commands as the user reaches them.
#include "app_fixture.h"

#include "checkdlg.h"
#include "checksumdlg.h"
#include "gotodlg.h"
#include "mapdlg.h"
#include "recordtools.h"
#include "framework/gui/statusbar.h"
#include "support/record_lines.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <zlib.h>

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

// Records out of address order, with 04 bases: intact, and all in the map.
TEST_F(RecordsTest, RecordsOutOfAddressOrderAreIntact)
{
    const std::string text = IHex(4, 0, {0x00, 0x01}) + "\n" + IHex(0, 0x0010, Bytes(16)) + "\n" +
                             IHex(4, 0, {0x00, 0x00}) + "\n" + IHex(0, 0x0000, Bytes(16)) + "\n" +
                             IHex(4, 0, {0x00, 0x01}) + "\n" + IHex(0, 0x0030, Bytes(16)) + "\n" +
                             IHex(0, 0x0000, Bytes(16)) + "\n" + IHex(1, 0, {}) + "\n";
    ASSERT_TRUE(StartWith(text, "f.hex"));
    Run(ID_RECORD_CHECK);
    EXPECT_EQ(Tools()->GetStatusText(), QStringLiteral("ﾚｺｰﾄﾞはすべて正常"));
    for (int line = 0; line < 8; ++line)
        EXPECT_FALSE(Pane(0)->IsFaultLine(line)) << line;
    ui.messages.clear();
    Run(ID_RECORD_MAP);
    QAbstractItemModel* rows = Tools()->GetMapDialog()->GetList()->model();
    ASSERT_EQ(rows->rowCount(), 3);
    for (const auto& [row, first, last] : {std::make_tuple(0, "00000000", "0000000F"), std::make_tuple(1, "00010000", "0001001F"),
                                           std::make_tuple(2, "00010030", "0001003F")}) {
        EXPECT_EQ(rows->index(row, 0).data().toString(), QLatin1String(first));
        EXPECT_EQ(rows->index(row, 1).data().toString(), QLatin1String(last));
    }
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
    QTableView* list = map->GetList();
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    // The CRC-32 of each range and of the whole image, as zlib computes them.
    std::vector<unsigned char> low{0, 1};
    std::vector<unsigned char> high;
    for (unsigned i = 0; i < 200; ++i)
        for (unsigned b : Bytes(16))
            high.push_back(static_cast<unsigned char>(b));
    auto zlibCrc = [](uLong crc, const std::vector<unsigned char>& bytes) {
        return crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    };
    auto hex8 = [](uLong crc) { return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper(); };
    const QStringList expected[] = {{"00000000", "00000001", "2", "2-2", hex8(zlibCrc(0, low))},
                                    {"08000000", "08000C7F", "3200", "3-202", hex8(zlibCrc(0, high))}};
    ASSERT_EQ(rows->columnCount(), 5);
    EXPECT_EQ(rows->headerData(4, Qt::Horizontal).toString(), QStringLiteral("CRC32"));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(rows->index(row, col).data().toString(), expected[row][col]) << row << " " << col;
    EXPECT_EQ(map->GetImageCrcText(),
              QStringLiteral("全体 CRC32=") + hex8(zlibCrc(zlibCrc(0, low), high)) + QStringLiteral(" (ﾃﾞｰﾀのないｱﾄﾞﾚｽは飛ばす)"));

    // Two bytes at 0 and 3200 bytes at 128 MiB: both drawn, in order, the
    // larger wider.
    CAddressMapPicture* strip = map->GetPicture();
    const auto first = strip->GetSpan(0);
    const auto second = strip->GetSpan(1);
    EXPECT_GE(first.second - first.first, 2);
    EXPECT_GT(second.first, first.second);
    EXPECT_GT(second.second - second.first, first.second - first.first);
    EXPECT_LE(second.second, strip->width());

    // One click on a row of the list chooses it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows->index(1, 2)).center());
    EXPECT_EQ(LeftTop(), 2);
    EXPECT_EQ(RightTop(), 2);
    // One click on the strip chooses too, and shows the range in the list.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint((first.first + first.second) / 2, 12));
    EXPECT_EQ(LeftTop(), 1);
    EXPECT_EQ(RightTop(), 1);
    EXPECT_EQ(list->currentIndex().row(), 0);
    // Enter on a row chooses it.
    list->setCurrentIndex(rows->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(LeftTop(), 2);

    // The tooltip names the range under the pointer, and nothing in a gap.
    const int middle = (second.first + second.second) / 2;
    QHelpEvent help(QEvent::ToolTip, QPoint(middle, 12), strip->mapToGlobal(QPoint(middle, 12)));
    QApplication::sendEvent(strip, &help);
    const QString tip = QStringLiteral("08000000-08000C7F  3200 ﾊﾞｲﾄ  3-202 行目");
    EXPECT_EQ(strip->ToolTipAt(middle), tip);
    EXPECT_EQ(QToolTip::text(), tip);
    EXPECT_EQ(strip->ToolTipAt((first.second + second.first) / 2), QString());
    QToolTip::hideText();
}

// The strip lays out the ranges it is given now, not those it drew before.
// The checksum of the map: the span of the ranges selected, a gap refused
// without a fill value and filled with one, several algorithms at once,
// the lines copied; what cannot be read says why.
TEST_F(RecordsTest, MapChecksumOfTheSelectedRangesOrATypedRange)
{
    // 08000000-080002FF and 08000400-080006FF: a gap of 256 bytes between.
    std::string text = SRec('0', {0, 0}, {}) + "\n";
    std::vector<unsigned char> image(0x800, 0xFF);
    for (unsigned a = 0; a < 0x700; a += 16) {
        if (a >= 0x300 && a < 0x400)
            continue;
        const std::vector<unsigned> data = Bytes(16, a & 0xFF);
        for (unsigned i = 0; i < 16; ++i)
            image[a + i] = static_cast<unsigned char>(data[i]);
        text += SRec('3', {0x08, 0x00, a >> 8, a & 0xFF}, data) + "\n";
    }
    text += SRec('7', {0x08, 0, 0, 0}, {}) + "\n";
    ASSERT_TRUE(StartWith(text));
    Run(ID_RECORD_MAP);
    CAddressMapDialog* map = Tools()->GetMapDialog();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->GetChecksumButton()->isEnabled());
    map->GetList()->selectAll();
    map->GetChecksumButton()->click();
    ProcessAppEvents();
    CChecksumDialog* dialog = map->GetChecksumDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The span of the two ranges selected.
    EXPECT_EQ(dialog->GetRangeEdit()->text(), QStringLiteral("08000000-080006FF"));

    dialog->GetFillBox()->setChecked(false);
    QTest::mouseClick(dialog->GetCalculateButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->GetResultText(),
              QStringLiteral("08000300-080003FF はどのﾚｺｰﾄﾞも書き込んでいません。埋める値を指定してください"));
    EXPECT_FALSE(dialog->GetCopyButton()->isEnabled());

    // A range typed past the image's end, FF filled, two algorithms.
    dialog->GetRangeEdit()->setText(QStringLiteral("8000000-80007ff"));
    dialog->GetFillBox()->setChecked(true);
    dialog->GetFillEdit()->setText(QStringLiteral("FF"));
    dialog->GetAlgorithmBox(ChecksumKind::sum16)->setChecked(true);
    QTest::mouseClick(dialog->GetCalculateButton(), Qt::LeftButton);
    unsigned sum = 0;
    for (unsigned char b : image)
        sum += b;
    const QString expected = QStringLiteral("範囲 08000000-080007FF  2048 ﾊﾞｲﾄ\nCRC-32 %1  512 ﾊﾞｲﾄを FF で埋めました\n"
                                            "SUM16 %2  512 ﾊﾞｲﾄを FF で埋めました")
                                 .arg(crc32(0, image.data(), static_cast<uInt>(image.size())), 8, 16, QLatin1Char('0'))
                                 .arg(sum & 0xFFFF, 4, 16, QLatin1Char('0'));
    EXPECT_EQ(dialog->GetResultText(), expected.toUpper());
    ASSERT_TRUE(dialog->GetCopyButton()->isEnabled());
    QApplication::clipboard()->clear();
    QTest::mouseClick(dialog->GetCopyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), dialog->GetResultText());

    // What cannot be read or cannot be taken says why, in place of lines.
    const struct {
        const char* range;
        const char* fill;
        const char* said;
    } refusals[] = {
        {"200-1FF", "FF", "範囲の最終ｱﾄﾞﾚｽが先頭ｱﾄﾞﾚｽより前です: 200-1FF"},
        {"0-100000000", "FF", "ｱﾄﾞﾚｽが FFFFFFFF を超えています: 0-100000000"},
        {"all", "FG", "埋める値は 00 から FF の16進数で指定してください: FG"},
        {"1000-1FFF", "FF", "00001000-00001FFF にはﾃﾞｰﾀ ﾚｺｰﾄﾞがありません"},
    };
    for (const auto& r : refusals) {
        dialog->GetRangeEdit()->setText(QString::fromUtf8(r.range));
        dialog->GetFillEdit()->setText(QString::fromUtf8(r.fill));
        dialog->Calculate();
        EXPECT_EQ(dialog->GetResultText(), QString::fromUtf8(r.said)) << r.range;
    }
}

TEST(AddressMapPicture, DrawsTheRangesOfTheLatestSet)
{
    CAddressSet one;
    one.Add(0x1000, 0x1FFF, 0);
    CAddressSet three;
    for (LoadAddress a : {0x0, 0x200, 0x8000000})
        three.Add(a, a + 0xFF, 0);
    CAddressMapPicture strip;
    strip.resize(500, 80);
    strip.SetRanges(&one);
    const auto whole = strip.GetSpan(0);
    EXPECT_GT(whole.second - whole.first, 400);
    EXPECT_EQ(strip.ToolTipAt((whole.first + whole.second) / 2), QStringLiteral("00001000-00001FFF  4096 ﾊﾞｲﾄ  1-1 行目"));
    strip.SetRanges(&three);
    const auto last = strip.GetSpan(2);
    EXPECT_GT(last.first, strip.GetSpan(1).second);
    EXPECT_EQ(strip.RangeAt((last.first + last.second) / 2), 2);
    EXPECT_TRUE(strip.ToolTipAt((last.first + last.second) / 2).startsWith(QStringLiteral("08000000-080000FF")));
}

// Far more ranges than the strip has pixels: every one is drawn, a pixel
// column standing for those that fall on it, and the list holds them all.
TEST_F(RecordsTest, MapOfManySeparateRangesDrawsThemAllOnTheStrip)
{
    constexpr unsigned kRanges = 20000;
    std::string text;
    for (unsigned i = 0; i < kRanges; ++i) {
        const unsigned a = 4 * i;  // two bytes, then a gap of two
        text += SRec('2', {a >> 16, a >> 8, a}, Bytes(2)) + "\n";
    }
    ASSERT_TRUE(StartWith(text));
    Run(ID_RECORD_MAP);
    CAddressMapDialog* map = Tools()->GetMapDialog();
    ASSERT_NE(map, nullptr);
    QAbstractItemModel* rows = map->GetList()->model();
    ASSERT_EQ(rows->rowCount(), static_cast<int>(kRanges));
    EXPECT_EQ(rows->index(kRanges - 1, 0).data().toString(), QStringLiteral("0001387C"));
    EXPECT_EQ(rows->index(kRanges - 1, 3).data().toString(), QStringLiteral("20000-20000"));

    CAddressMapPicture* strip = map->GetPicture();
    const auto last = strip->GetSpan(kRanges - 1);
    EXPECT_GT(last.second, last.first);
    EXPECT_LE(last.second, strip->width());
    EXPECT_GT(strip->RangesSharing(strip->width() / 2), 1);
    EXPECT_TRUE(strip->ToolTipAt(strip->width() / 2).contains(QStringLiteral("ほか")));
    // The strip is painted from end to end.
    QImage image(strip->size(), QImage::Format_RGB32);
    strip->render(&image);
    const QColor background = strip->palette().color(QPalette::Base);
    EXPECT_NE(image.pixelColor(last.first, 12), background);
    EXPECT_NE(image.pixelColor(strip->width() / 2, 12), background);
    // A click near its right end goes near the end of the file.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(last.first, 12));
    EXPECT_GT(LeftTop(), static_cast<int>(kRanges) - 200);
    EXPECT_EQ(map->GetList()->currentIndex().row(), LeftTop());
}

} // namespace

// Four ranges apart, written out of address order; the range keys go
// through them in address order, whatever the lines' order.
TEST_F(RecordsTest, RangeKeysGoToTheFirstLineOfTheNextRangeInAddressOrderAndSayWhenThereIsNoOther)
{
    std::vector<std::string> lines{SRec('0', {0, 0}, Bytes(4, 0x41))};
    for (unsigned base : {0x1000u, 0x8000u, 0x4000u, 0x9000u})
        for (unsigned i = 0; i < 60; ++i)
            lines.push_back(S1(base + 16 * i, Bytes(16, i)));
    lines.push_back(SRec('9', {0x10, 0x00}, {}));
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    ASSERT_TRUE(StartWith(text));
    EXPECT_EQ(Action(ID_RECORD_NEXT_RANGE)->shortcut(), QKeySequence(QStringLiteral("F7")));
    EXPECT_EQ(Action(ID_RECORD_PREV_RANGE)->shortcut(), QKeySequence(QStringLiteral("Shift+F7")));
    CStatusBar* bar = Frame()->GetStatusBar();
    // From the header, which writes nothing: the range after it. The file
    // is checked on the way, as for the map.
    Run(ID_RECORD_NEXT_RANGE);
    if (Tools()->GetFaultListDialog())
        Tools()->GetFaultListDialog()->close();
    EXPECT_EQ(LeftTop(), 1);
    for (int expected : {121, 61, 181}) {
        Run(ID_RECORD_NEXT_RANGE);
        EXPECT_EQ(LeftTop(), expected);
        EXPECT_EQ(RightTop(), expected);
        EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    }
    Run(ID_RECORD_NEXT_RANGE);
    EXPECT_EQ(LeftTop(), 181);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("最後のｱﾄﾞﾚｽ範囲です"));
    for (int expected : {61, 121, 1}) {
        Run(ID_RECORD_PREV_RANGE);
        EXPECT_EQ(LeftTop(), expected);
    }
    Run(ID_RECORD_PREV_RANGE);
    EXPECT_EQ(LeftTop(), 1);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("最初のｱﾄﾞﾚｽ範囲です"));
    // Scrolled by hand into the range at 0x8000: the next is the one at 0x9000.
    Tools()->GoToLine(90);
    ProcessAppEvents();
    Run(ID_RECORD_NEXT_RANGE);
    EXPECT_EQ(LeftTop(), 181);
    Tools()->GoToLine(90);
    ProcessAppEvents();
    Run(ID_RECORD_PREV_RANGE);
    EXPECT_EQ(LeftTop(), 121);
}
