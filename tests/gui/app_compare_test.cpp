// Comparing the shown file with another download file in the window: the
// command, the marks in their own colour, the list and the keys.
#include "app_fixture.h"

#include "checkdlg.h"
#include "diffdlg.h"
#include "recordtools.h"
#include "framework/gui/statusbar.h"
#include "support/record_lines.h"

#include <QImage>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace {

// n S1 records of 16 bytes from 0x1000 on, record i (from 0) holding bytes
// i, i+1, ...; changed: {record, byte within it, new value}; a record in
// dropped is left out; bad spoils a record's checksum.
struct CByteChange {
    unsigned record;
    unsigned offset;
    unsigned value;
};
std::string Motorola(unsigned n, const std::vector<CByteChange>& changed = {}, const std::vector<unsigned>& dropped = {},
                     const std::vector<unsigned>& bad = {})
{
    std::string text = SRec('0', {0, 0}, Bytes(4, 0x41)) + "\n";
    for (unsigned i = 0; i < n; ++i) {
        if (std::find(dropped.begin(), dropped.end(), i) != dropped.end())
            continue;
        std::vector<unsigned> data = Bytes(16, i);
        for (const CByteChange& c : changed)
            if (c.record == i)
                data[c.offset] = c.value;
        std::string line = S1(0x1000 + 16 * i, data);
        if (std::find(bad.begin(), bad.end(), i) != bad.end())
            line.back() = line.back() == '0' ? '1' : '0';
        text += line + "\n";
    }
    return text + SRec('9', {0x10, 0x00}, {}) + "\n";
}

// The same image as Motorola(n) in 32-byte Intel HEX records, last first.
std::string IntelOfTheSameImage(unsigned n)
{
    std::vector<unsigned> image;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned b : Bytes(16, i))
            image.push_back(b);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < image.size(); at += 32) {
        const std::size_t end = std::min(image.size(), at + 32);
        lines.push_back(IHex(0, 0x1000 + static_cast<unsigned>(at),
                             std::vector<unsigned>(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(end))));
    }
    std::string text;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        text += *it + "\n";
    // The entry address of the Motorola file's S9 record.
    return text + IHex(5, 0, {0, 0, 0x10, 0}) + "\n" + IHex(1, 0, {}) + "\n";
}

class CompareTest : public AppTest {
protected:
    bool StartWith(const std::string& bytes)
    {
        if (!Start({Write("shown.mot", bytes)}))
            return false;
        Frame()->resize(900, 600);
        Frame()->show();
        ProcessAppEvents();
        return true;
    }
    // Runs the command, the open dialog answered with the file other.
    void CompareWith(const std::string& other)
    {
        Tools()->SetComparePrompt([other](CString* pPath) {
            *pPath = other;
            return true;
        });
        Frame()->SendCommand(ID_RECORD_COMPARE);
        ProcessAppEvents();
    }
    CZemView* Pane(int col) const { return Frame()->GetPane(0, col); }
    CRecordTools* Tools() const { return Frame()->GetRecordTools(); }
    std::vector<int> DiffLines(int col) const
    {
        std::vector<int> lines;
        for (int line = 0; line < app->Doc()->GetLineCount(); ++line)
            if (Pane(col)->IsDiffLine(line))
                lines.push_back(line);
        return lines;
    }
};

TEST_F(CompareTest, TheCommandsFollowTheRecordMenuAndNeedAFile)
{
    ASSERT_TRUE(Start());
    QMenu* menu = OpenMenu(4);
    const QList<QAction*> items = menu->actions();
    // What was there stays first and as it was; the new commands follow.
    const std::vector<UINT> expected{ID_RECORD_CHECK, ID_RECORD_FAULT_LIST, ID_RECORD_NEXT_FAULT, ID_RECORD_PREV_FAULT,
                                     0, ID_RECORD_MAP, 0, ID_RECORD_GOTO, 0, ID_RECORD_COMPARE, ID_RECORD_DIFF_LIST,
                                     ID_RECORD_NEXT_DIFF, ID_RECORD_PREV_DIFF, ID_RECORD_COMPARE_PREVIOUS,
                                     0, ID_RECORD_NEXT_RANGE, ID_RECORD_PREV_RANGE, 0, ID_RECORD_OPEN_ELF};
    ASSERT_EQ(items.size(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == 0)
            EXPECT_TRUE(items[static_cast<int>(i)]->isSeparator()) << i;
        else
            EXPECT_EQ(items[static_cast<int>(i)], Action(expected[i])) << i;
    }
    EXPECT_TRUE(Action(ID_RECORD_COMPARE)->text().startsWith(QStringLiteral("ﾌｧｲﾙと比較...")));
    EXPECT_EQ(Action(ID_RECORD_COMPARE_PREVIOUS)->text(), QStringLiteral("前回との違い"));
    EXPECT_TRUE(Action(ID_RECORD_COMPARE_PREVIOUS)->shortcut().isEmpty());
    EXPECT_EQ(Action(ID_RECORD_NEXT_FAULT)->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(Action(ID_RECORD_PREV_FAULT)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    EXPECT_EQ(Action(ID_RECORD_NEXT_DIFF)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F8));
    EXPECT_EQ(Action(ID_RECORD_PREV_DIFF)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F8));
    EXPECT_EQ(Action(ID_RECORD_OPEN_ELF)->text(), QStringLiteral("ELF ﾌｧｲﾙを開く..."));
    for (UINT id : {ID_RECORD_COMPARE, ID_RECORD_DIFF_LIST, ID_RECORD_NEXT_DIFF, ID_RECORD_PREV_DIFF,
                    ID_RECORD_COMPARE_PREVIOUS, ID_RECORD_OPEN_ELF})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;

    const std::string shown = Write("shown.mot", Motorola(10));
    app->OpenDocumentFile(&shown);
    OpenMenu(4);
    EXPECT_TRUE(Action(ID_RECORD_COMPARE)->isEnabled());
    EXPECT_FALSE(Action(ID_RECORD_NEXT_DIFF)->isEnabled());
    EXPECT_FALSE(Action(ID_RECORD_COMPARE_PREVIOUS)->isEnabled());  // nothing read again yet
}

TEST_F(CompareTest, DifferingLinesAreMarkedListedAndGoneTo)
{
    // Line numbers from 0: the header is line 0, record i is line i + 1.
    ASSERT_TRUE(StartWith(Motorola(300, {{59, 3, 0xEE}}, {}, {})));
    const std::string other = Write("other.mot", Motorola(300, {}, {149, 150, 151}));
    CompareWith(other);
    const std::vector<int> expected{60, 150, 151, 152};
    EXPECT_EQ(DiffLines(0), expected);
    EXPECT_EQ(DiffLines(1), expected);
    EXPECT_FALSE(Pane(0)->IsFaultLine(60));
    ASSERT_EQ(Pane(0)->GetDiffLines()->size(), 2u);  // spans, not lines
    EXPECT_TRUE(ui.messages.empty());

    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    const QAbstractItemModel* model = list->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("000013B3"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("000013B3"));
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("相違"));
    EXPECT_EQ(model->index(0, 4).data().toInt(), 61);
    EXPECT_EQ(model->index(0, 5).data().toInt(), 61);
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("00001950"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("0000197F"));
    EXPECT_EQ(model->index(1, 2).data().toInt(), 48);
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("このﾌｧｲﾙのみ"));
    EXPECT_EQ(model->index(1, 4).data().toInt(), 151);
    EXPECT_EQ(model->index(1, 5).data().toString(), QString());

    // Enter on a row puts its line at the top of both panes.
    list->GetTable()->setCurrentIndex(model->index(1, 0));
    QTest::keyClick(list->GetTable(), Qt::Key_Return);
    EXPECT_EQ(Pane(0)->GetTopLine(), 150);
    EXPECT_EQ(Pane(1)->GetTopLine(), 150);
    list->GetTable()->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(list->GetTable(), Qt::Key_Enter);
    EXPECT_EQ(Pane(0)->GetTopLine(), 60);
    EXPECT_EQ(Pane(1)->GetTopLine(), 60);
}

// A faulty record is a row of its own, on its side, with what is wrong and
// the range it would write (none when its count cannot be read); Enter on
// any row goes to the shown file's line holding its address, or says why
// it cannot.
TEST_F(CompareTest, FaultyRecordsAreRowsOfTheirOwnAndEnterGoesToTheAddressLine)
{
    // Shown: record 20's checksum spoilt (line 22). Other: record 50's
    // checksum spoilt, and a line whose count is wrong at the end.
    ASSERT_TRUE(StartWith(Motorola(100, {}, {}, {20})));
    std::string otherText = Motorola(100, {}, {}, {50});
    otherText += "S1FF\n";
    CompareWith(Write("other.mot", otherText));
    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel* model = list->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 3);
    struct Row {
        const char* first;
        const char* bytes;
        const char* kind;
        const char* line;
        const char* otherLine;
    };
    const Row rows[] = {{"00001140", "16", "誤り: チェックサムが違います", "22", ""},
                        {"00001320", "16", "誤り: チェックサムが違います", "", "52"},
                        {"", "", "誤り: バイト数が違います", "", "103"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model->index(r, 0).data().toString(), QString::fromUtf8(rows[r].first)) << r;
        EXPECT_EQ(model->index(r, 2).data().toString(), QString::fromUtf8(rows[r].bytes)) << r;
        EXPECT_TRUE(model->index(r, 3).data().toString().startsWith(QString::fromUtf8(rows[r].kind)))
            << model->index(r, 3).data().toString().toStdString();
        EXPECT_EQ(model->index(r, 4).data().toString(), QString::fromUtf8(rows[r].line)) << r;
        EXPECT_EQ(model->index(r, 5).data().toString(), QString::fromUtf8(rows[r].otherLine)) << r;
    }
    // Never "only in the other file": the faulty record's line is the
    // shown file's only mark.
    EXPECT_EQ(DiffLines(0), std::vector<int>{21});
    EXPECT_EQ(DiffLines(1), std::vector<int>{21});
    // Enter: its own line; the other file's record at the shown file's line
    // holding 1320; the record without an address says why.
    list->GetTable()->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(list->GetTable(), Qt::Key_Return);
    EXPECT_EQ(Pane(0)->GetTopLine(), 21);
    list->GetTable()->setCurrentIndex(model->index(1, 0));
    QTest::keyClick(list->GetTable(), Qt::Key_Return);
    ProcessAppEvents();
    EXPECT_EQ(Pane(0)->GetTopLine(), 51);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    list->GetTable()->setCurrentIndex(model->index(2, 0));
    QTest::keyClick(list->GetTable(), Qt::Key_Return);
    ProcessAppEvents();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "このﾚｺｰﾄﾞはﾊﾞｲﾄ数かｱﾄﾞﾚｽが読めないため、移る行がありません。");
    EXPECT_EQ(Pane(0)->GetTopLine(), 51);
}

TEST_F(CompareTest, CtrlF8StepsThroughTheDifferencesAndF8StaysTheFaults)
{
    ASSERT_TRUE(StartWith(Motorola(300, {{39, 0, 0xEE}, {199, 0, 0xEE}}, {}, {119})));
    const std::string other = Write("other.mot", Motorola(300, {}, {99, 100}));
    CompareWith(other);
    Tools()->GetDiffListDialog()->close();
    Frame()->SendCommand(ID_RECORD_CHECK);
    Tools()->GetFaultListDialog()->close();
    Frame()->activateWindow();
    Pane(0)->setFocus();
    ProcessAppEvents();
    Frame()->OnIdleUpdateCmdUI();
    auto key = [&](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, modifiers);
        ProcessAppEvents();
        return Pane(0)->GetTopLine();
    };
    // The faulty record 119 (line 120) of the shown file is a difference
    // of its own; the other file's gap 99-100 is A's lines 100-101.
    EXPECT_EQ(key(Qt::ControlModifier), 40);
    EXPECT_EQ(key(Qt::ControlModifier), 100);
    EXPECT_EQ(Pane(1)->GetTopLine(), 100);
    EXPECT_EQ(key(Qt::ControlModifier), 120);
    EXPECT_EQ(key(Qt::ControlModifier), 200);
    EXPECT_EQ(key(Qt::ControlModifier | Qt::ShiftModifier), 120);
    EXPECT_EQ(key(Qt::ControlModifier | Qt::ShiftModifier), 100);
    EXPECT_EQ(key(Qt::ControlModifier | Qt::ShiftModifier), 40);
    EXPECT_EQ(key(Qt::ControlModifier | Qt::ShiftModifier), 40);  // none before: stays
    // F8 is still the faults'.
    EXPECT_EQ(key(Qt::NoModifier), 120);
}

TEST_F(CompareTest, MarksHaveTheirOwnColourBesideTheFaults)
{
    // Record 1 (line 2) is faulty, record 3 (line 4) differs.
    ASSERT_TRUE(StartWith(Motorola(20, {{3, 5, 0xEE}}, {}, {1})));
    CZemView* left = Pane(0);
    const QImage before = left->viewport()->grab().toImage();
    Frame()->SendCommand(ID_RECORD_CHECK);
    CompareWith(Write("other.mot", Motorola(20, {}, {}, {1})));
    const QImage after = left->viewport()->grab().toImage();
    const int h = left->GetLineHeight();
    const int x = after.width() - 2;
    const QColor fault = after.pixelColor(x, 2 * h + h / 2);
    const QColor diff = after.pixelColor(x, 4 * h + h / 2);
    EXPECT_NE(diff, before.pixelColor(x, 4 * h + h / 2));
    EXPECT_NE(fault, before.pixelColor(x, 2 * h + h / 2));
    EXPECT_NE(diff, fault);
    // Behind the number a stronger tint of the same colour.
    EXPECT_NE(after.pixelColor(1, 4 * h + h / 2), diff);
    EXPECT_GT(diff.blue(), diff.red());
    for (int slot : {0, 1, 3, 5})
        EXPECT_EQ(after.pixelColor(x, slot * h + h / 2), before.pixelColor(x, slot * h + h / 2)) << slot;
}

TEST_F(CompareTest, TheSameImageInAnotherFormatAndOrderSaysSoInABox)
{
    ASSERT_TRUE(StartWith(Motorola(100)));
    CompareWith(Write("other.hex", IntelOfTheSameImage(100)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("とﾃﾞｰﾀの違いはありません。"), std::string::npos) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find("other.hex"), std::string::npos);
    EXPECT_TRUE(DiffLines(0).empty());
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_FALSE(Action(ID_RECORD_NEXT_DIFF)->isEnabled());
}

TEST_F(CompareTest, AnotherFileOnShowDropsTheMarksAndARefusedFileSaysWhy)
{
    ASSERT_TRUE(StartWith(Motorola(20, {{3, 5, 0xEE}})));
    CompareWith(Write("other.mot", Motorola(20)));
    ASSERT_FALSE(DiffLines(0).empty());
    // A file that is no download file is refused with the open's box, and
    // the marks shown stay.
    const std::string text = Write("text.txt", "hello\n");
    CompareWith(text);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The box names the file refused, on its first line.
    EXPECT_EQ(ui.messages[0].rfind(text + "\n", 0), 0u) << ui.messages[0];
    EXPECT_FALSE(DiffLines(0).empty());
    CompareWith(dir.Path("missing.mot"));
    EXPECT_EQ(ui.messages.size(), 2u);

    const std::string next = Write("next.mot", Motorola(20, {{3, 5, 0xEE}}));
    app->OpenDocumentFile(&next);
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_TRUE(DiffLines(0).empty());
    EXPECT_FALSE(Action(ID_RECORD_NEXT_DIFF)->isEnabled());
    EXPECT_TRUE(!Tools()->GetDiffListDialog() || !Tools()->GetDiffListDialog()->isVisible());
}

TEST_F(CompareTest, ACancelledComparisonLeavesTheMarksShownAndSaysSo)
{
    ASSERT_TRUE(StartWith(Motorola(300, {{3, 5, 0xEE}})));
    const std::string other = Write("other.mot", Motorola(300));
    CompareWith(other);
    ASSERT_EQ(DiffLines(0), std::vector<int>{4});
    // Reading the other file reports first, the comparison last: the one
    // but last report of a run as long belongs to the comparison.
    const std::size_t before = ui.progress.size();
    CompareWith(other);
    const std::size_t reports = ui.progress.size() - before;
    ASSERT_GT(reports, 2u);
    ui.cancelAt = static_cast<int>(ui.progress.size() + reports - 1);
    CompareWith(Write("third.mot", Motorola(300, {{7, 0, 0}})));
    EXPECT_EQ(DiffLines(0), std::vector<int>{4});
    EXPECT_EQ(Frame()->GetStatusBar()->currentMessage(), QStringLiteral("比較を中止しました")) << Joined(ui.progressLabels);
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
