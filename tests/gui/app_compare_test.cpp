// Comparing the shown file with another download file in the window: the
// command, the marks in their own colour, the list and the keys.
#include "app_fixture.h"

#include "checkdlg.h"
#include "comparedlg.h"
#include "diffdlg.h"
#include "recordtools.h"
#include "framework/gui/statusbar.h"
#include "support/record_lines.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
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

// The image of Motorola(n) as a raw binary: what a read-back of the target
// holds from 0x1000 on.
std::string ImageOf(unsigned n)
{
    std::string bytes;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned b : Bytes(16, i))
            bytes += static_cast<char>(b);
    return bytes;
}

// n S1 records of 16 bytes from base on, the highest address first.
std::string Descending(unsigned n, unsigned base)
{
    std::string text;
    for (unsigned i = n; i-- > 0;)
        text += S1(base + 16 * i, Bytes(16, i)) + "\n";
    return text;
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
    // Runs the command, the open dialog answered with the file other, the
    // compare dialog by answer (as it came when there is none).
    void CompareWith(const std::string& other)
    {
        Tools()->SetComparePrompt([other](CString* pPath) {
            *pPath = other;
            return true;
        });
        Tools()->SetCompareSettingsPrompt([this](CCompareRequest* request, const CompareCheck&) {
            asked.push_back(*request);
            return !answer || answer(request);
        });
        Frame()->SendCommand(ID_RECORD_COMPARE);
        ProcessAppEvents();
    }
    // The compare dialog: each request as it came; answer changes it before
    // it is taken (false: Cancel).
    std::vector<CCompareRequest> asked;
    std::function<bool(CCompareRequest*)> answer;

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
    // A file that cannot be read is refused with the open's box, which
    // names it on its first line; the marks shown stay.
    const std::string missing = dir.Path("missing.mot");
    CompareWith(missing);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(missing + "\n", 0), 0u) << ui.messages[0];
    EXPECT_FALSE(DiffLines(0).empty());
    // One that is no download file is a binary, whose base the dialog asks
    // for; cancelled there, nothing is said and the marks stay.
    answer = [](CCompareRequest*) { return false; };
    CompareWith(Write("text.txt", "hello\n"));
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().bBinary);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(DiffLines(0).empty());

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

namespace {

// A raw binary as the other side: its rows name no line of it, and the
// shown file's line holding a differing byte is marked.
TEST_F(CompareTest, ABinarySideIsListedAndMarkedOnTheShownFilesLine)
{
    ASSERT_TRUE(StartWith(Motorola(20)));
    // Record 5 (line 6) holds 0x1050-0x105F; the read-back has another
    // byte at 0x1053 and four more past the image's end.
    std::string readBack = ImageOf(20);
    readBack[0x53] = '\x7E';
    readBack += std::string(4, '\x00');
    const std::string other = Write("readback.bin", readBack);
    CompareWith(other);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].bBinary);
    EXPECT_EQ(asked[0].base, QStringLiteral("00001000"));
    EXPECT_EQ(DiffLines(0), std::vector<int>{6});

    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel* model = list->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 2);
    const char* rows[][6] = {{"00001053", "00001053", "1", "相違", "7", ""},
                             {"00001140", "00001143", "4", "比較先のみ", "", ""}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(model->index(r, c).data().toString(), QString::fromUtf8(rows[r][c])) << r << "," << c;
    EXPECT_TRUE(list->GetSummary().contains(QStringLiteral("ﾊﾞｲﾅﾘ: 先頭ｱﾄﾞﾚｽ 00001000")))
        << list->GetSummary().toStdString();

    // Another base moves the whole binary: every byte differs then.
    answer = [](CCompareRequest* request) {
        request->base = QStringLiteral("0x1010");
        return true;
    };
    CompareWith(other);
    ASSERT_NE(Tools()->GetDiffListDialog(), nullptr) << Joined(ui.messages);
    model = Tools()->GetDiffListDialog()->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 3);
    const char* moved[][3] = {{"00001000", "0000100F", "このﾌｧｲﾙのみ"},
                              {"00001010", "0000113F", "相違"},
                              {"00001140", "00001153", "比較先のみ"}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model->index(r, 0).data().toString(), QString::fromUtf8(moved[r][0])) << r;
        EXPECT_EQ(model->index(r, 1).data().toString(), QString::fromUtf8(moved[r][1])) << r;
        EXPECT_EQ(model->index(r, 3).data().toString(), QString::fromUtf8(moved[r][2])) << r;
    }
}

// The base proposed is the lowest address the shown image holds, not its
// first line's: from the check when it is current, else from a pass over
// the file, once for each content.
TEST_F(CompareTest, TheBaseProposedIsTheShownImagesLowestAddress)
{
    // Two ranges, the higher one first.
    ASSERT_TRUE(StartWith(Descending(4, 0x3000) + Descending(4, 0x1800)));
    const std::string other = Write("readback.bin", ImageOf(2));
    answer = [](CCompareRequest*) { return false; };
    auto passes = [&] {
        return std::count(ui.progressLabels.begin(), ui.progressLabels.end(), "先頭ｱﾄﾞﾚｽを調べています...");
    };
    // The check says its result in a box.
    Frame()->SendCommand(ID_RECORD_CHECK);
    ui.messages.clear();
    CompareWith(other);
    EXPECT_EQ(passes(), 0);
    const std::string next = Write("next.mot", Descending(5, 0x4000) + Descending(30, 0x2345));
    app->OpenDocumentFile(&next);
    CompareWith(other);
    EXPECT_EQ(passes(), 1);
    CompareWith(other);
    EXPECT_EQ(passes(), 1);
    const std::string empty = Write("empty.mot", "S00600004844521B\n");
    app->OpenDocumentFile(&empty);
    CompareWith(other);
    ASSERT_EQ(asked.size(), 4u);
    const char* expected[] = {"00001800", "00002345", "00002345", "00000000"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(asked[i].base, QString::fromLatin1(expected[i])) << i;
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
}

// A read-back of flash erased to FF holds the image amid FF: with the
// erased value FF it compares equal, and the value stays for the session.
TEST_F(CompareTest, TheErasedValueMakesAnErasedReadBackEqualAndStays)
{
    ASSERT_TRUE(StartWith(Motorola(20)));
    const std::string readBack =
        Write("readback.bin", std::string(0x100, '\xFF') + ImageOf(20) + std::string(0xC0, '\xFF'));
    answer = [](CCompareRequest* request) {
        request->base = QStringLiteral("F00");
        return true;
    };
    CompareWith(readBack);
    EXPECT_EQ(asked.back().bFill, false);
    ASSERT_NE(Tools()->GetDiffListDialog(), nullptr);
    EXPECT_EQ(Tools()->GetDiffListDialog()->GetTable()->model()->rowCount(), 2);

    answer = [](CCompareRequest* request) {
        request->base = QStringLiteral("F00");
        request->bFill = true;
        request->fill = QStringLiteral("0xff");
        return true;
    };
    CompareWith(readBack);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              readBack + " とﾃﾞｰﾀの違いはありません。\nﾊﾞｲﾅﾘ: 先頭ｱﾄﾞﾚｽ 00000F00  書き込まれていないｱﾄﾞﾚｽは FF として比較");
    EXPECT_TRUE(DiffLines(0).empty());
    // A byte the other side holds that is not the erased value still differs.
    answer = nullptr;
    std::string more = Motorola(20);
    more.insert(more.rfind("S9"), S1(0x2000, {0xFF, 0x00}) + "\n");
    CompareWith(Write("other.mot", more));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[2].bFill);
    EXPECT_EQ(asked[2].fill, QStringLiteral("FF"));
    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel* model = list->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString() + "-" + model->index(0, 1).data().toString() + " "
                  + model->index(0, 3).data().toString(),
              QStringLiteral("00002001-00002001 比較先のみ"));
    EXPECT_TRUE(list->GetSummary().contains(QStringLiteral("書き込まれていないｱﾄﾞﾚｽは FF として比較")));
}

// Reading the other file and comparing show as one bar that only goes
// forward; a cancel while the file is read stops the whole comparison.
TEST_F(CompareTest, ReadingAndComparingShowOneBar)
{
    ASSERT_TRUE(StartWith(Motorola(300, {{3, 5, 0xEE}})));
    const std::string other = Write("other.mot", Motorola(300));
    const std::size_t labels = ui.progressLabels.size();
    const std::size_t from = ui.progress.size();
    CompareWith(other);
    ASSERT_EQ(DiffLines(0), std::vector<int>{4});
    ASSERT_EQ(ui.progressLabels.size(), labels + 1) << Joined(ui.progressLabels);
    EXPECT_EQ(ui.progressLabels.back(), "ﾌｧｲﾙを比較しています...");
    ASSERT_GT(ui.progress.size(), from + 2);
    bool reading = false;
    bool comparing = false;
    for (std::size_t i = from; i < ui.progress.size(); ++i) {
        EXPECT_EQ(ui.progress[i].second, 1000);
        if (i > from) {
            EXPECT_GE(ui.progress[i].first, ui.progress[i - 1].first) << i - from;
        }
        reading |= ui.progress[i].first < 250;
        comparing |= ui.progress[i].first > 250;
    }
    EXPECT_TRUE(reading);
    EXPECT_TRUE(comparing);

    // The first report is the read's.
    ui.cancelAt = static_cast<int>(ui.progress.size() + 1);
    CompareWith(Write("third.mot", Motorola(300, {{7, 0, 0}})));
    EXPECT_EQ(DiffLines(0), std::vector<int>{4});
    EXPECT_EQ(Frame()->GetStatusBar()->currentMessage(), QStringLiteral("比較を中止しました"));
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
}

// A binary that would lie past FFFFFFFF from its base is refused by name;
// a file refused past its first line is a binary too, the dialog saying why.
TEST_F(CompareTest, ARefusedBinaryIsNamedAndALateRefusalSaysWhy)
{
    ASSERT_TRUE(StartWith(Motorola(20, {{3, 5, 0xEE}})));
    const std::string big = Write("big.bin", std::string(0x200, '\x01'));
    answer = [](CCompareRequest* request) {
        request->base = QStringLiteral("FFFFFF00");
        return true;
    };
    CompareWith(big);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], big + " (512 ﾊﾞｲﾄ) は FFFFFF00 から置くと FFFFFFFF を越えます");
    EXPECT_EQ(Tools()->GetDiffListDialog(), nullptr);
    EXPECT_TRUE(DiffLines(0).empty());

    answer = [](CCompareRequest* request) {
        request->base = QStringLiteral("1000");
        return true;
    };
    const std::string late = Write("late.mot", Motorola(20) + "\x01\x02\n");
    CompareWith(late);
    // Asked as a download file first, then for the binary's base.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[1].bBinary);
    EXPECT_TRUE(asked[2].bBinary);
    EXPECT_EQ(asked[2].whyBinary, QStringLiteral("23 行目に形式の誤りがあります！"));
    EXPECT_EQ(ui.messages.size(), 1u) << Joined(ui.messages);
    // Compared as the binary it now is: its text differs from the image.
    EXPECT_FALSE(DiffLines(0).empty());
}

// The dialog's entries: a fill value and a base that do not read, or that
// the owner refuses, keep it open with the reason.
TEST_F(CompareTest, TheDialogKeepsEntriesThatCannotBeTaken)
{
    ASSERT_TRUE(Start());
    struct Case {
        bool bFill;
        const char* fill;
        const char* base;
        const char* problem;  // "" when taken
    };
    const Case cases[] = {
        {true, "FE", "0x2000", ""},
        {false, "zz", "2000h", ""},  // an unchecked value is not read
        {true, "100", "2000", "埋める値は 00 から FF の16進数で指定してください: 100"},
        {true, "F", "12345678 9", "ｱﾄﾞﾚｽは 8 桁までの16進数で指定してください: 12345678 9"},
        {true, "F", "FFFFFFFF", "past"},  // the owner's check
    };
    for (const Case& c : cases) {
        CCompareRequest request;
        request.otherName = QStringLiteral("readback.bin");
        request.bBinary = true;
        CCompareDialog dialog(Frame(), request, [](const CCompareRequest& r) {
            return r.base == QLatin1String("FFFFFFFF") ? QStringLiteral("past") : QString();
        });
        dialog.show();
        dialog.GetFillBox()->setChecked(c.bFill);
        dialog.GetFillEdit()->setText(QString::fromLatin1(c.fill));
        ASSERT_NE(dialog.GetBaseEdit(), nullptr);
        dialog.GetBaseEdit()->setText(QString::fromLatin1(c.base));
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.GetProblem(), QString::fromUtf8(c.problem)) << c.fill << " " << c.base;
        EXPECT_EQ(dialog.isVisible(), *c.problem != 0) << c.fill << " " << c.base;
        EXPECT_EQ(dialog.result(), *c.problem ? QDialog::Rejected : QDialog::Accepted);
    }
    // A download file has no base to ask.
    CCompareDialog download(Frame(), CCompareRequest(), nullptr);
    EXPECT_EQ(download.GetBaseEdit(), nullptr);
}

} // namespace
