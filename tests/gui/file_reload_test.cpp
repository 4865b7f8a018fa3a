// The main window following the file it shows while a build rewrites it: in
// place (longer or shorter), written elsewhere and renamed over it, deleted
// and written again, or in a burst of small writes. The window must end up
// showing what a fresh open of the new content shows at the same place, and
// a search must find what the panes show.
#include "app_fixture.h"
#include "checkdlg.h"
#include "diffdlg.h"
#include "filewatch.h"
#include "mapdlg.h"
#include "recordtools.h"

#include "framework/gui/statusbar.h"
#include "support/record_lines.h"
#include "support/rewrite_file.h"
#include "zemview_test_peer.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// n distinct lines "S1 <word> 1", "S1 <word> 2", ...
std::string Lines(int n, const std::string& word)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 " + word + " " + std::to_string(i) + "\n";
    return text;
}

QImage Render(CZemView* pane)
{
    QImage image(pane->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    pane->viewport()->render(&image);
    return image;
}

// Processes events until cond holds or ms have passed; true when it held.
// The wait runs the event dispatcher itself, not a nested event loop, which
// an earlier close of a main window may have told to quit at once.
bool WaitFor(const std::function<bool()>& cond, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    QTimer tick;  // wakes the dispatcher to look at the deadline
    tick.start(20);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Counts the reloads the document's notice announces, read or not, as the
// watch and the tools hear them.
class CReloadCounter : public IDocumentObserver {
public:
    void OnDocumentEvent(CZemDoc::FileEvent event) override
    {
        if (event == CZemDoc::fileReloaded || event == CZemDoc::fileReloadFailed)
            ++reloads;
    }
    int count() const { return reloads; }
    int reloads = 0;
};

class FileReloadTest : public AppTest {
protected:
    ~FileReloadTest() override
    {
        if (app)
            app->Doc()->RemoveObserver(&reloadCounter);
    }

    void StartOn(const std::string& bytes, int settleMs = 50)
    {
        path = Write("build.mot", bytes);
        StartOnPath(settleMs);
    }

    void StartOnPath(int settleMs = 50)
    {
        ASSERT_TRUE(Start({path}));
        watch = Frame()->GetFileWatch();
        ASSERT_NE(watch, nullptr);
        watch->SetSettleDelay(settleMs);
        left = Frame()->GetPane(0, 0);
        right = Frame()->GetPane(0, 1);
        reloadCounter.reloads = 0;
        app->Doc()->AddObserver(&reloadCounter);
        reloads = &reloadCounter;
        notices = std::make_unique<QSignalSpy>(watch, &CFileWatch::changeNoticed);
    }

    void RewriteFile(Rewrite how, const std::string& bytes) { ::RewriteFile(dir, "build.mot", how, bytes); }

    // Waits (bounded) until the watch has had the file read again n times.
    bool WaitForReloads(int n, int ms = 5000)
    {
        return WaitFor([&] { return reloads->count() >= n; }, ms);
    }
    bool WaitForNotices(int n)
    {
        return WaitFor([&] { return notices->count() >= n; });
    }

    void ScrollTo(CZemView* pane, int top, int column)
    {
        pane->ScrollVertical(SB_THUMBPOSITION, top);
        pane->ScrollHorizontal(SB_THUMBPOSITION, column);
    }

    std::string path;
    CFileWatch* watch = nullptr;
    CZemView* left = nullptr;
    CZemView* right = nullptr;
    CReloadCounter reloadCounter;
    CReloadCounter* reloads = nullptr;
    std::unique_ptr<QSignalSpy> notices;
};

struct RewriteCase {
    const char* name;
    Rewrite how;
    int newLines;
};

class WindowAfterRewrite : public FileReloadTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(WindowAfterRewrite, ShowsWhatAFreshOpenShowsAtTheSamePlace)
{
    const RewriteCase& c = GetParam();
    StartOn(Lines(300, "line"));
    // State the reload must keep: boundary, font, find dialog and its text.
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_WORD_BOUNDARY));
    Frame()->SetActiveView(left);
    ASSERT_TRUE(Frame()->SendCommand(ID_SEARCH_LEFT));
    CFindReplaceDialog* dialog = CZemViewTestPeer::FindDialog(left);
    ASSERT_NE(dialog, nullptr);
    const int wantTop = 200;
    const int wantLeftColumn = 3;
    const int wantRightColumn = 5;
    ScrollTo(left, wantTop, wantLeftColumn);
    ScrollTo(right, wantTop, wantRightColumn);
    left->FindNext("line 20", TRUE);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    ScrollTo(left, wantTop, wantLeftColumn);
    ProcessAppEvents();
    const QString title = Frame()->windowTitle();
    const LOGFONT font = CZemViewTestPeer::LogFont(left);
    const std::vector<CString> recent = ui.recentFiles;

    RewriteFile(c.how, Lines(c.newLines, "next"));
    ASSERT_TRUE(WaitForReloads(1));
    ProcessAppEvents();

    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), c.newLines);
    EXPECT_EQ(CZemViewTestPeer::LineCount(right), c.newLines);
    EXPECT_FALSE(CZemViewTestPeer::Found(left));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Frame()->windowTitle(), title);
    EXPECT_EQ(ui.recentFiles, recent);
    EXPECT_EQ(app->Doc()->GetBoundary(), 1);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(left), dialog);
    EXPECT_EQ(CZemViewTestPeer::FindDialog(right), dialog);
    EXPECT_EQ(CZemViewTestPeer::FoundText(left), "line 20");
    EXPECT_EQ(CZemViewTestPeer::LogFont(left).lfHeight, font.lfHeight);
    EXPECT_STREQ(CZemViewTestPeer::LogFont(left).lfFaceName, font.lfFaceName);
    const QString note = Frame()->GetStatusBar()->GetMessageText();
    EXPECT_TRUE(note.startsWith(QStringLiteral("ﾌｧｲﾙが変更されたので読み直しました"))) << note.toStdString();
    EXPECT_EQ(CTempDir::Read(path), Lines(c.newLines, "next"));

    const int top[2] = {left->GetTopLine(), right->GetTopLine()};
    const int column[2] = {left->GetLeftColumn(), right->GetLeftColumn()};
    const QImage shown[2] = {Render(left), Render(right)};

    // A fresh open of the new content, scrolled to the place asked for.
    const CString pathName = path;
    ASSERT_NE(app->OpenDocumentFile(&pathName), nullptr);
    ScrollTo(left, wantTop, wantLeftColumn);
    ScrollTo(right, wantTop, wantRightColumn);
    ProcessAppEvents();
    EXPECT_EQ(left->GetTopLine(), top[0]);
    EXPECT_EQ(right->GetTopLine(), top[1]);
    EXPECT_EQ(left->GetLeftColumn(), column[0]);
    EXPECT_EQ(right->GetLeftColumn(), column[1]);
    EXPECT_TRUE(Render(left) == shown[0]);
    EXPECT_TRUE(Render(right) == shown[1]);
    EXPECT_LE(top[0], std::max(0, c.newLines - left->GetVisibleLines() + 1));

    // The text of the top line is found on the top line.
    const std::string text = "next " + std::to_string(left->GetTopLine() + 1);
    left->FindNext(text, TRUE);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    EXPECT_EQ(CZemViewTestPeer::FoundLine(left), left->GetTopLine());
    EXPECT_EQ(app->Doc()->GetLine(left, CZemViewTestPeer::FoundLine(left)), "S1 " + text);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowAfterRewrite,
    ::testing::Values(RewriteCase{"InPlaceLonger", Rewrite::inPlace, 2345},
                      RewriteCase{"InPlaceShorter", Rewrite::inPlace, 120},
                      RewriteCase{"RenamedOver", Rewrite::renameOver, 260},
                      RewriteCase{"DeletedAndWrittenAgain", Rewrite::deleteAndRecreate, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The watch runs on a clock the test moves: a burst of a second is a second
// however slowly the machine runs the test, and each step waits only for the
// watch to have looked at the clock.
class WatchOnATestClock : public FileReloadTest {
protected:
    void StartOnTestClock(const std::string& bytes, int settleMs = CFileWatch::kDefaultSettleDelay)
    {
        StartOn(bytes, settleMs);
        watch->SetClock([this] { return now; });
        settleTimer = watch->findChild<QTimer*>(QStringLiteral("SettleTimer"));
        ASSERT_NE(settleTimer, nullptr);
        looks = std::make_unique<QSignalSpy>(settleTimer, &QTimer::timeout);
    }

    // Waits until the watch has woken n more times to look at the clock.
    bool WaitForLooks(int n)
    {
        const int target = looks->count() + n;
        return WaitFor([&] { return looks->count() >= target; });
    }

    // A write, and its notice.
    void WriteAndWaitForTheNotice(const std::string& bytes)
    {
        const int before = notices->count();
        Write("build.mot", bytes);
        ASSERT_TRUE(WaitForNotices(before + 1));
    }

    qint64 now = 1000000;
    QTimer* settleTimer = nullptr;
    std::unique_ptr<QSignalSpy> looks;
};

TEST_F(WatchOnATestClock, ABurstOfWritesForASecondIsReadOnceAfterTheLastWrite)
{
    StartOnTestClock(Lines(300, "line"));
    ASSERT_EQ(watch->GetSettleDelay(), 200);
    // Ten writes 100 ms apart, each a valid file of its own.
    for (int i = 1; i <= 10; ++i) {
        ASSERT_NO_FATAL_FAILURE(WriteAndWaitForTheNotice(Lines(400 + i, "next")));
        now += 100;
        ASSERT_TRUE(WaitForLooks(1));
        ASSERT_EQ(reloads->count(), 0) << "read again during the burst, after write " << i;
    }
    // Quiet for the settle delay after the last write: read once.
    now += 100;
    ASSERT_TRUE(WaitForReloads(1));
    EXPECT_EQ(app->Doc()->GetLineCount(), 410);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 410);
    // Nothing further comes once the file is quiet.
    now += 5000;
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(reloads->count(), 1);
    EXPECT_FALSE(watch->IsSettling());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WatchOnATestClock, NoReloadWhileLongWorkRuns)
{
    StartOnTestClock(Lines(300, "line"));
    {
        // Long work, as a search holds it: the line index must stay.
        CProgress work("work");
        ASSERT_TRUE(CProgress::IsRunning());
        ASSERT_NO_FATAL_FAILURE(WriteAndWaitForTheNotice(Lines(310, "next")));
        now += 10000;
        for (int look = 0; look < 3; ++look) {
            ASSERT_TRUE(WaitForLooks(1));
            ASSERT_EQ(reloads->count(), 0) << "read again while the work ran";
        }
        EXPECT_EQ(app->Doc()->GetLineCount(), 300);
        EXPECT_EQ(app->Doc()->CheckFile(), CZemDoc::fileChanged);
    }
    // Once the work ends the change is read.
    ASSERT_TRUE(WaitForReloads(1));
    EXPECT_EQ(app->Doc()->GetLineCount(), 310);
}

TEST_F(WatchOnATestClock, ARecordBeingWrittenIsSaidAndTakenAsItIsOnceItStaysSo)
{
    StartOnTestClock(Lines(300, "line"));
    watch->SetPartialDelay(400);
    QTimer* partialTimer = watch->findChild<QTimer*>(QStringLiteral("PartialRecordTimer"));
    ASSERT_NE(partialTimer, nullptr);
    QSignalSpy partialLooks(partialTimer, &QTimer::timeout);
    ScrollTo(left, 150, 0);
    const std::string whole = "S1131000000102030405060708090A0B0C0D0E0F64\n";
    std::string cut;
    for (int i = 0; i < 200; ++i)
        cut += whole;
    cut += "S11310000001020304";

    ASSERT_NO_FATAL_FAILURE(WriteAndWaitForTheNotice(cut));
    now += 200;
    ASSERT_TRUE(WaitForReloads(1));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadPartial);
    EXPECT_EQ(app->Doc()->GetLineCount(), 300);
    EXPECT_TRUE(watch->GetNote().contains(QStringLiteral("書き込み中"))) << watch->GetNote().toStdString();
    EXPECT_TRUE(ui.messages.empty());

    // Not yet: the delay counts from the last change.
    now += 100;
    ASSERT_TRUE(WaitFor([&] { return partialLooks.count() >= 1; }, 5000));
    EXPECT_EQ(reloads->count(), 1);
    EXPECT_EQ(app->Doc()->GetLineCount(), 300);
    now += 100;
    ASSERT_TRUE(WaitForReloads(2));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    EXPECT_EQ(app->Doc()->GetLineCount(), 201);
    EXPECT_EQ(left->GetTopLine(), 150);
}

TEST_F(FileReloadTest, HalfWrittenFileKeepsTheLastGoodContentWithANoteAndNoBox)
{
    StartOn(Lines(300, "line"));
    ScrollTo(left, 100, 0);
    ProcessAppEvents();
    const QImage before = Render(left);

    Write("build.mot", "S1 next 1\n\nS1 ne");
    ASSERT_TRUE(WaitForReloads(1));
    ProcessAppEvents();
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadRefused);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(Frame()->GetStatusBar()->GetMessageText().contains(QStringLiteral("書き込み中")));
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 300);
    left->viewport()->update();
    ProcessAppEvents();
    EXPECT_TRUE(Render(left) == before);

    Write("build.mot", Lines(310, "next"));
    ASSERT_TRUE(WaitForReloads(2));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 310);
    EXPECT_EQ(left->GetTopLine(), 100);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FileReloadTest, DeletedFileStaysOnShowAndIsReadWhenItComesBack)
{
    StartOn(Lines(300, "line"));
    ScrollTo(left, 150, 0);
    ProcessAppEvents();
    const QImage before = Render(left);

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(WaitForReloads(1));
    ProcessAppEvents();
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadMissing);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(Frame()->GetStatusBar()->GetMessageText().contains(QStringLiteral("削除")));
    EXPECT_TRUE(Render(left) == before);

    // The file on show stays whole: paged through past the lines the cache
    // held and searched.
    left->OnKeyDown(VK_NEXT, 1, 0, false);
    left->OnKeyDown(VK_NEXT, 1, 0, false);
    EXPECT_EQ(app->Doc()->GetLine(left, 290), "S1 line 291");
    Frame()->SetActiveView(left);
    ASSERT_TRUE(Frame()->SendCommand(ID_SEARCH_LEFT));
    left->FindNext("line 299", TRUE);
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    EXPECT_EQ(CZemViewTestPeer::FoundLine(left), 298);

    Write("build.mot", Lines(20, "back"));
    ASSERT_TRUE(WaitForReloads(3));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 20);
    EXPECT_EQ(app->Doc()->GetLine(left, left->GetTopLine()), "S1 back " + std::to_string(left->GetTopLine() + 1));
}

// Whether the pane's top row, right of its line number, is hatched: its
// pixels of the hatch's colour are many more than a text's edges give.
bool TopRowHatched(CZemView* pane)
{
    const QImage image = Render(pane);
    const QRgb hatch = pane->palette().color(QPalette::Mid).rgb();
    const int from = 7 * pane->GetCharWidth();
    int count = 0;
    for (int y = 0; y < pane->GetLineHeight(); ++y)
        for (int x = from; x < image.width(); ++x)
            count += image.pixel(x, y) == hatch;
    return count > (image.width() - from) * pane->GetLineHeight() / 16;
}

TEST_F(FileReloadTest, FileWrittenOverInPlaceShowsOnlyTheLinesInMemoryAndHatchesTheOthers)
{
    StartOn(Lines(300, "line"));
    ScrollTo(left, 150, 0);
    ScrollTo(right, 150, 0);
    ProcessAppEvents();
    const QImage before = Render(left);
    EXPECT_FALSE(TopRowHatched(left));

    // No download file: refused, and the old bytes are gone.
    Write("build.mot", "hello\n" + Lines(400, "new"));
    ASSERT_TRUE(WaitForReloads(1));
    ProcessAppEvents();
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadRefused);
    left->viewport()->update();
    ProcessAppEvents();
    EXPECT_TRUE(Render(left) == before);  // the lines in memory

    ScrollTo(left, 20, 0);
    ProcessAppEvents();
    EXPECT_TRUE(app->Doc()->IsLineUnavailable(20));
    EXPECT_EQ(app->Doc()->GetLine(left, 20), "");
    EXPECT_TRUE(TopRowHatched(left));
    // A search cannot work on bytes that are gone: it says why.
    Frame()->SetActiveView(left);
    ASSERT_TRUE(Frame()->SendCommand(ID_SEARCH_LEFT));
    left->FindNext("new", TRUE);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("書き込み中"), std::string::npos) << ui.messages[0];
    EXPECT_FALSE(CZemViewTestPeer::Found(left));

    // A new content taken: all is shown again.
    Write("build.mot", Lines(300, "next"));
    ASSERT_TRUE(WaitForReloads(3));
    ProcessAppEvents();
    EXPECT_FALSE(TopRowHatched(left));
    EXPECT_EQ(app->Doc()->GetLine(left, 20), "S1 next 21");
}

TEST_F(FileReloadTest, ALinkIsFollowedToTheFolderOfItsFile)
{
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
    const std::string target = Write("out/b.mot", Lines(10, "one"));
    path = dir.Path("build.mot");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(StartOnPath());
    // Deleted and written again where the link leads: only that folder
    // hears of the new file.
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_TRUE(WaitForReloads(1));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadMissing);
    Write("out/b.mot", Lines(12, "two"));
    ASSERT_TRUE(WaitForReloads(2));
    EXPECT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    EXPECT_EQ(app->Doc()->GetLine(left, 11), "S1 two 12");
}

// n S1 records of 16 bytes from address base on, the checksum spoilt on the
// lines (from 1) in bad.
std::string Records(int n, unsigned base, const std::vector<int>& bad = {})
{
    std::string text;
    for (int i = 1; i <= n; ++i) {
        std::string line = S1(base + 16 * static_cast<unsigned>(i - 1), Bytes(16, static_cast<unsigned>(i)));
        if (std::find(bad.begin(), bad.end(), i) != bad.end())
            line.back() = line.back() == '0' ? '1' : '0';
        text += line + "\n";
    }
    return text;
}

// Check a faulty file, with the fault list and the map open; rewrite it.
struct CheckedRewriteCase {
    const char* name;
    std::string bytes;
    std::vector<int> faultLines;  // from 0
    const char* status;
    const char* firstRange;  // the map's first range, "" for none
};

class CheckedFileRewritten : public FileReloadTest, public ::testing::WithParamInterface<CheckedRewriteCase> {};

TEST_P(CheckedFileRewritten, MarksListMapAndStatusAreTheNewContents)
{
    const CheckedRewriteCase& c = GetParam();
    StartOn(Records(300, 0x1000, {3, 5, 40, 120, 250}));
    CRecordTools* tools = Frame()->GetRecordTools();
    ASSERT_TRUE(Frame()->SendCommand(ID_RECORD_CHECK));
    ASSERT_TRUE(Frame()->SendCommand(ID_RECORD_MAP));
    ProcessAppEvents();
    ASSERT_EQ(tools->GetStatusText(), QStringLiteral("ﾚｺｰﾄﾞの誤り: 5 行"));
    ASSERT_NE(tools->GetFaultListDialog(), nullptr);
    ASSERT_NE(tools->GetMapDialog(), nullptr);
    ASSERT_TRUE(left->IsFaultLine(2));

    Write("build.mot", c.bytes);
    ASSERT_TRUE(WaitForReloads(1));
    ASSERT_TRUE(WaitFor([&] { return !tools->IsRecheckPending(); }));
    ProcessAppEvents();

    EXPECT_EQ(tools->GetStatusText(), QString::fromUtf8(c.status));
    for (CZemView* pane : {left, right}) {
        const std::vector<int> marks = pane->GetFaultLines() ? *pane->GetFaultLines() : std::vector<int>();
        EXPECT_EQ(marks, c.faultLines);
    }
    ASSERT_NE(tools->GetFaultListDialog(), nullptr);
    EXPECT_EQ(tools->GetFaultListDialog()->GetTable()->model()->rowCount(), static_cast<int>(c.faultLines.size()));
    ASSERT_NE(tools->GetMapDialog(), nullptr);
    const QAbstractItemModel* ranges = tools->GetMapDialog()->GetList()->model();
    EXPECT_EQ(ranges->rowCount() > 0 ? ranges->index(0, 0).data().toString() : QString(),
              QString::fromUtf8(c.firstRange));
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CheckedFileRewritten,
    ::testing::Values(CheckedRewriteCase{"Intact", Records(200, 0x8000), {}, "ﾚｺｰﾄﾞはすべて正常", "00008000"},
                      CheckedRewriteCase{"OtherFaults", Records(200, 0x8000, {7}), {6}, "ﾚｺｰﾄﾞの誤り: 1 行",
                                         "00008000"},
                      CheckedRewriteCase{"Emptied", "", {}, "ﾚｺｰﾄﾞはすべて正常", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Compared with another file, then rewritten each way: the marks and the
// list of the old bytes go, and a new comparison marks the new ones.
class ComparedFileRewritten : public FileReloadTest, public ::testing::WithParamInterface<Rewrite> {};

TEST_P(ComparedFileRewritten, TheOldDifferencesGo)
{
    StartOn(Records(100, 0x1000));
    CRecordTools* tools = Frame()->GetRecordTools();
    tools->SetCompareSettingsPrompt([](CCompareRequest*, const CompareCheck&) { return true; });
    const std::string other = Write("other.mot", Records(100, 0x1000, {10}) + Records(1, 0x9000));
    tools->CompareWith(other);
    ProcessAppEvents();
    // The other file's faulty record 10 is a row of its own, and 9000 that
    // file's alone: no line here holds a difference, but the list is up.
    ASSERT_NE(left->GetDiffLines(), nullptr);
    EXPECT_FALSE(left->IsDiffLine(9));
    ASSERT_NE(tools->GetDiffListDialog(), nullptr);
    EXPECT_EQ(tools->GetDiffListDialog()->GetTable()->model()->rowCount(), 2);

    RewriteFile(GetParam(), Records(100, 0x1000, {}) + Records(1, 0x9000));
    ASSERT_TRUE(WaitForReloads(1));
    ASSERT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
    ProcessAppEvents();
    Frame()->OnIdleUpdateCmdUI();
    for (CZemView* pane : {left, right})
        EXPECT_EQ(pane->GetDiffLines(), nullptr);
    EXPECT_TRUE(!tools->GetDiffListDialog() || !tools->GetDiffListDialog()->isVisible());
    EXPECT_FALSE(Frame()->GetAction(ID_RECORD_NEXT_DIFF)->isEnabled());

    // The new content differs only in record 10's checksum, which spoils it
    // in the other file: that record's row alone, never the new file's
    // bytes alone.
    tools->CompareWith(other);
    ProcessAppEvents();
    ASSERT_NE(tools->GetDiffListDialog(), nullptr);
    EXPECT_EQ(tools->GetDiffListDialog()->GetTable()->model()->rowCount(), 1);
    EXPECT_FALSE(left->IsDiffLine(9));
    EXPECT_FALSE(left->IsDiffLine(100));
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ComparedFileRewritten,
                         ::testing::Values(Rewrite::inPlace, Rewrite::renameOver, Rewrite::deleteAndRecreate),
                         [](const auto& info) {
                             switch (info.param) {
                             case Rewrite::inPlace:
                                 return std::string("InPlace");
                             case Rewrite::renameOver:
                                 return std::string("RenameOver");
                             default:
                                 return std::string("DeleteAndRecreate");
                             }
                         });

// "前回との違い": the content read again against the one shown before it,
// which the document keeps open. The build's new content changes record 30,
// drops record 60 and adds two records at 9000.
std::string NextBuild()
{
    std::string text;
    for (int i = 1; i <= 100; ++i) {
        if (i == 60)
            continue;
        const unsigned first = i == 30 ? 200 : static_cast<unsigned>(i);
        text += S1(0x1000 + 16 * static_cast<unsigned>(i - 1), Bytes(16, first)) + "\n";
    }
    return text + Records(2, 0x9000);
}

// The descriptors of this process that lead to the file once named path and
// since deleted or renamed over.
int DescriptorsOfGoneFile(const std::string& path)
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path + " (deleted)")
            ++count;
    }
    return count;
}

class PreviousContent : public FileReloadTest {
protected:
    CRecordTools* Tools() const { return Frame()->GetRecordTools(); }
    bool Enabled()
    {
        Frame()->OnIdleUpdateCmdUI();
        return Frame()->GetAction(ID_RECORD_COMPARE_PREVIOUS)->isEnabled();
    }
    void ComparePrevious()
    {
        ASSERT_TRUE(Frame()->SendCommand(ID_RECORD_COMPARE_PREVIOUS));
        ProcessAppEvents();
    }
    std::vector<int> DiffLines(CZemView* pane) const
    {
        std::vector<int> lines;
        for (int line = 0; line < app->Doc()->GetLineCount(); ++line)
            if (pane->IsDiffLine(line))
                lines.push_back(line);
        return lines;
    }
    void Reload(Rewrite how, const std::string& bytes, int reloadsSoFar)
    {
        RewriteFile(how, bytes);
        ASSERT_TRUE(WaitForReloads(reloadsSoFar + 1));
        ASSERT_EQ(app->Doc()->GetLastReload(), CZemDoc::reloadDone);
        ProcessAppEvents();
    }
};

class PreviousContentReplaced : public PreviousContent, public ::testing::WithParamInterface<Rewrite> {};

TEST_P(PreviousContentReplaced, TheDifferingLinesAreMarkedListedAndSteppedTo)
{
    StartOn(Records(100, 0x1000));
    EXPECT_FALSE(Enabled());
    Reload(GetParam(), NextBuild(), 0);
    ASSERT_TRUE(Enabled());
    ComparePrevious();
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    const std::vector<int> expected{29, 99, 100};
    EXPECT_EQ(DiffLines(left), expected);
    EXPECT_EQ(DiffLines(right), expected);

    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->GetSummary().contains(QStringLiteral("前回の内容"))) << list->GetSummary().toStdString();
    const QAbstractItemModel* model = list->GetTable()->model();
    ASSERT_EQ(model->rowCount(), 3);
    struct Row {
        const char* first;
        const char* last;
        const char* kind;
        QVariant line;
        QVariant previousLine;
    };
    const Row rows[] = {{"000011D0", "000011DF", "相違", 30, 30},
                        {"000013B0", "000013BF", "比較先のみ", QString(), 60},
                        {"00009000", "0000901F", "このﾌｧｲﾙのみ", 100, QString()}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model->index(r, 0).data().toString(), QString::fromUtf8(rows[r].first)) << r;
        EXPECT_EQ(model->index(r, 1).data().toString(), QString::fromUtf8(rows[r].last)) << r;
        EXPECT_EQ(model->index(r, 3).data().toString(), QString::fromUtf8(rows[r].kind)) << r;
        EXPECT_EQ(model->index(r, 4).data().toString(), rows[r].line.toString()) << r;
        EXPECT_EQ(model->index(r, 5).data().toString(), rows[r].previousLine.toString()) << r;
    }
    list->close();
    ASSERT_TRUE(Frame()->SendCommand(ID_RECORD_NEXT_DIFF));
    EXPECT_EQ(left->GetTopLine(), 29);
    EXPECT_EQ(right->GetTopLine(), 29);

    // The next build drops the marks; the one before it is the previous now,
    // and only it is held open.
    std::string third = NextBuild();
    third.replace(third.find(S1(0x1000, Bytes(16, 1))), S1(0x1000, Bytes(16, 1)).size(), S1(0x1000, Bytes(16, 9)));
    Reload(GetParam(), third, 1);
    EXPECT_EQ(left->GetDiffLines(), nullptr);
    // Written over in place, the file has no old inode to hold: the copy
    // kept of it stands in, an unnamed file.
    EXPECT_EQ(DescriptorsOfGoneFile(path), GetParam() == Rewrite::inPlace ? 0 : 1);
    ComparePrevious();
    EXPECT_EQ(DiffLines(left), std::vector<int>{0});
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
}

// A write in place (srec_cat, objcopy) leaves no old inode: the copy the
// document keeps of each content it loads is compared with instead.
INSTANTIATE_TEST_SUITE_P(Ways, PreviousContentReplaced,
                         ::testing::Values(Rewrite::renameOver, Rewrite::deleteAndRecreate, Rewrite::inPlace),
                         [](const auto& info) {
                             return std::string(info.param == Rewrite::renameOver        ? "RenameOver"
                                                : info.param == Rewrite::deleteAndRecreate ? "DeleteAndRecreate"
                                                                                           : "InPlace");
                         });

// Where no copy is kept (a file past the limit), a write in place leaves
// nothing to compare with, and the box says why.
TEST_F(PreviousContent, PastTheCopysLimitAWriteInPlaceSaysWhyAndMarksNothing)
{
    // Headers enough to make the file larger than 1 MiB.
    std::string padding;
    for (int i = 0; i < 3000; ++i)
        padding += SRec('0', {0, 0}, std::vector<unsigned>(200, 'x')) + "\n";
    StartOn(padding + Records(100, 0x1000));
    app->Doc()->SetPreviousCopyLimit(1024 * 1024);
    // The first load's copy was made before the limit: kept.
    Reload(Rewrite::inPlace, padding + NextBuild(), 0);
    ComparePrevious();
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    EXPECT_FALSE(DiffLines(left).empty());
    ASSERT_NE(Tools()->GetDiffListDialog(), nullptr);
    Tools()->GetDiffListDialog()->close();
    // This load's is not.
    Reload(Rewrite::inPlace, padding + Records(100, 0x1000), 1);
    ASSERT_TRUE(Enabled());
    ComparePrevious();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ﾌｧｲﾙが 1 MiB を越えるため、その場で書き換えられた前回の内容は控えていません。");
    EXPECT_TRUE(DiffLines(left).empty());
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_FALSE(Frame()->GetAction(ID_RECORD_NEXT_DIFF)->isEnabled());
}

TEST_F(PreviousContent, AnotherFileOpenedDisablesItAndClosesThePreviousContent)
{
    StartOn(Records(100, 0x1000));
    Reload(Rewrite::renameOver, NextBuild(), 0);
    ASSERT_TRUE(Enabled());
    ASSERT_EQ(DescriptorsOfGoneFile(path), 1);
    const std::string other = Write("other.mot", Records(10, 0x2000));
    ASSERT_NE(app->OpenDocumentFile(&other), nullptr);
    ProcessAppEvents();
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(DescriptorsOfGoneFile(path), 0);
    // Nothing happens when it is asked for anyway.
    EXPECT_FALSE(Frame()->SendCommand(ID_RECORD_COMPARE_PREVIOUS));
    Tools()->OnComparePrevious();
    ProcessAppEvents();
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
    EXPECT_EQ(Tools()->GetDiffListDialog(), nullptr);
}

// The rebuild adds a block of erased flash: with the erased value chosen
// for the last comparison with a file, the previous content holds the same
// image; without it, the block is this file's alone.
TEST_F(PreviousContent, TheErasedValueOfTheSessionHoldsForThePrevious)
{
    StartOn(Records(100, 0x1000));
    const std::string erased = Records(100, 0x1000) + S1(0x9000, std::vector<unsigned>(16, 0xFF)) + "\n";
    Reload(Rewrite::renameOver, erased, 0);
    ComparePrevious();
    ASSERT_NE(Tools()->GetDiffListDialog(), nullptr);
    EXPECT_EQ(Tools()->GetDiffListDialog()->GetTable()->model()->rowCount(), 1);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);

    // A read-back compared with the erased value FF, then the previous.
    Tools()->SetCompareSettingsPrompt([](CCompareRequest* request, const CompareCheck&) {
        request->bFill = true;
        request->fill = QStringLiteral("FF");
        return true;
    });
    Tools()->CompareWith(Write("readback.mot", Records(100, 0x1000)));
    ProcessAppEvents();
    ui.messages.clear();
    ComparePrevious();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "前回の内容とﾃﾞｰﾀの違いはありません。\n書き込まれていないｱﾄﾞﾚｽは FF として比較");
    EXPECT_TRUE(DiffLines(left).empty());
}

// While the file is short, what the user does either moves the place the
// view comes back to (a key, a search, "go to") or leaves it (a resize, a
// font, a boundary).
struct WhileShortCase {
    const char* name;
    std::function<void(CMainFrame*, CZemView*)> act;
    bool bMove;
};

class WhileTheFileIsShort : public FileReloadTest, public ::testing::WithParamInterface<WhileShortCase> {};

TEST_P(WhileTheFileIsShort, OnlyAMoveOfTheUsersChangesThePlaceComeBackTo)
{
    const WhileShortCase& c = GetParam();
    // Lines wider than the panes: the column chosen is one a short file's
    // lines do not reach.
    std::string wide;
    for (int i = 1; i <= 300; ++i)
        wide += "S1 line " + std::to_string(i) + " " + std::string(200, 'x') + "\n";
    StartOn(wide);
    Frame()->resize(800, 500);
    Frame()->show();
    ProcessAppEvents();
    ScrollTo(left, 200, 4);
    ScrollTo(right, 200, 4);
    ProcessAppEvents();
    ASSERT_EQ(left->GetTopLine(), 200);
    ASSERT_EQ(left->GetLeftColumn(), 4);
    Write("build.mot", Lines(3, "line"));
    ASSERT_TRUE(WaitForReloads(1));
    ProcessAppEvents();
    ASSERT_EQ(left->GetTopLine(), 0);
    ASSERT_EQ(left->GetLeftColumn(), 0);

    c.act(Frame(), left);
    ProcessAppEvents();
    Write("build.mot", wide);
    ASSERT_TRUE(WaitForReloads(2));
    ProcessAppEvents();
    EXPECT_EQ(left->GetTopLine(), c.bMove ? 0 : 200);
    EXPECT_EQ(left->GetLeftColumn(), c.bMove ? 0 : 4);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WhileTheFileIsShort,
    ::testing::Values(
        WhileShortCase{"Resize", [](CMainFrame* frame, CZemView*) { frame->resize(700, 400); }, false},
        WhileShortCase{"Font",
                       [](CMainFrame*, CZemView* pane) {
                           LOGFONT font = CZemViewTestPeer::LogFont(pane);
                           font.lfHeight = font.lfHeight * 3 / 2;
                           pane->ApplyFont(&font, 200);
                       },
                       false},
        WhileShortCase{"Boundary", [](CMainFrame* frame, CZemView*) { frame->SendCommand(ID_VIEW_LONG_BOUNDARY); },
                       false},
        WhileShortCase{"KeyThatCannotMove", [](CMainFrame*, CZemView* pane) { pane->OnKeyDown(VK_UP, 1, 0, false); },
                       true},
        WhileShortCase{"Find",
                       [](CMainFrame* frame, CZemView* pane) {
                           frame->SetActiveView(pane);
                           frame->SendCommand(ID_SEARCH_LEFT);
                           pane->FindNext("line 2", TRUE);
                       },
                       true},
        WhileShortCase{"GoTo", [](CMainFrame* frame, CZemView*) { frame->GetRecordTools()->GoToLine(1); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The example: the search runs before the watch would read the file.
TEST_F(FileReloadTest, SearchReadsAChangedFileFirstAndHighlightsTheLineThatHoldsTheText)
{
    StartOn("S1 alpha\nS1 bravo\nS1 charlie\n", 60000);
    Write("build.mot", "S1 alpha\nS1 delta\nS1 charlie\n");
    Frame()->SetActiveView(left);
    ASSERT_TRUE(Frame()->SendCommand(ID_SEARCH_LEFT));
    left->FindNext("delta", TRUE);
    ASSERT_TRUE(CZemViewTestPeer::Found(left));
    EXPECT_EQ(CZemViewTestPeer::FoundLine(left), 1);
    EXPECT_EQ(app->Doc()->GetLine(left, 1), "S1 delta");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(reloads->count(), 1);
    EXPECT_FALSE(watch->IsSettling());
}

TEST_F(FileReloadTest, ActivatingTheWindowLooksAtTheFile)
{
    StartOn(Lines(10, "line"), 60000);
    ProcessAppEvents();
    ASSERT_FALSE(watch->IsSettling());
    Write("build.mot", Lines(12, "next"));
    // Sent directly, before any notice of the file system can be delivered.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Frame(), &activate);
    EXPECT_TRUE(watch->IsSettling());
}

TEST_F(FileReloadTest, OpeningAnotherFileClearsTheNoteAndFollowsTheNewFile)
{
    StartOn(Lines(10, "line"));
    Write("build.mot", Lines(11, "next"));
    ASSERT_TRUE(WaitForReloads(1));
    ASSERT_FALSE(watch->GetNote().isEmpty());

    const CString other = Write("other.mot", Lines(5, "other"));
    ASSERT_NE(app->OpenDocumentFile(&other), nullptr);
    EXPECT_TRUE(watch->GetNote().isEmpty());
    EXPECT_EQ(Frame()->GetStatusBar()->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
    Write("other.mot", Lines(7, "other"));
    ASSERT_TRUE(WaitForReloads(2));
    EXPECT_EQ(app->Doc()->GetLineCount(), 7);
}

} // namespace
