// Commands as the user reaches them: routing to the active pane, F6, keys
// without a handler, failing handlers, the recent-file list and dropped files.
#include "app_fixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// Later key clicks go to QApplication::focusWidget(), so each test waits here until the window is
// really active before it types.
void ActivateWindow(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

} // namespace

TEST_F(AppTest, PaneCommandsGoToTheActivePaneBeforeTheDocument)
{
    ASSERT_TRUE(Start({}, true));
    ActivateWindow(Frame());
    // Each recording pane logs the command ids it handles in its commands vector, so a test can
    // see which pane a command reached.
    CRecordingPane* left = app->RecordingPane(0);
    CRecordingPane* right = app->RecordingPane(1);

    // The pane's entry for a boundary command wins over the document's.
    Action(ID_VIEW_WORD_BOUNDARY)->trigger();
    // Right after the start the left pane is active, so it alone gets the command.
    EXPECT_EQ(left->commands, std::vector<UINT>{ID_VIEW_WORD_BOUNDARY});
    EXPECT_TRUE(right->commands.empty());
    // A boundary still at 0 shows the document's handler never ran: the pane took the command, and
    // routing stopped there.
    EXPECT_EQ(app->Doc()->GetBoundary(), 0);

    // F6 makes the right pane active, so the same command now lands there and the left pane's log
    // keeps its single entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(Frame()->GetActiveView(), right);
    Action(ID_VIEW_WORD_BOUNDARY)->trigger();
    EXPECT_EQ(right->commands, std::vector<UINT>{ID_VIEW_WORD_BOUNDARY});
    EXPECT_EQ(left->commands.size(), 1u);
}

TEST_F(AppTest, F6AndShiftF6MoveTheFocusToTheOtherPane)
{
    ASSERT_TRUE(Start());
    ActivateWindow(Frame());
    QWidget* left = Frame()->GetPane(0, 0);
    QWidget* right = Frame()->GetPane(0, 1);
    ASSERT_TRUE(left->hasFocus());

    struct Step {
        Qt::KeyboardModifiers modifiers;
        QWidget* expected;
    };
    // With two panes the next and the previous pane are the same one, so F6 and Shift+F6 both
    // toggle: left to right, back, and again with Shift.
    for (const Step& step : {Step{Qt::NoModifier, right}, Step{Qt::NoModifier, left}, Step{Qt::ShiftModifier, right},
                             Step{Qt::ShiftModifier, left}}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, step.modifiers);
        EXPECT_TRUE(step.expected->hasFocus());
        // Focus and the frame's active view are checked apart, since a step could move one without
        // the other.
        EXPECT_EQ(Frame()->GetActiveView(), dynamic_cast<CView*>(step.expected));
    }

    // A click in a pane makes it the active one as well.
    QTest::mouseClick(right, Qt::LeftButton);
    // The explicit focus with MouseFocusReason stands for the focus-in that a click brings; the
    // active view must follow it.
    right->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Frame()->GetActiveView(), dynamic_cast<CView*>(right));
}

TEST_F(AppTest, TabAndShiftTabInAPaneDoNothing)
{
    // 200 records make the file longer than one page, so the PageDown below has room to move.
    const std::string path = Write("long.mot", SampleRecords(200));
    ASSERT_TRUE(Start({path}));
    ActivateWindow(Frame());
    CZemView* left = Frame()->GetPane(0, 0);
    CZemView* right = Frame()->GetPane(0, 1);
    ASSERT_TRUE(left->hasFocus());
    // Shift+Tab reaches a widget as Key_Backtab, while Key_Tab with Shift is covered too; none of
    // the three may leave the left pane.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_TRUE(left->hasFocus()) << key;
        EXPECT_EQ(Frame()->GetActiveView(), left) << key;
    }
    // The page goes on moving the pane the keys were meant for.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(left->GetTopLine(), left->GetVisibleLines());
    EXPECT_EQ(right->GetTopLine(), right->GetVisibleLines());
    EXPECT_EQ(left->GetLeftColumn(), 0);
}

TEST_F(AppTest, EditKeysAndCommandsNeedingAFileDoNothing)
{
    ASSERT_TRUE(Start());
    ActivateWindow(Frame());
    // Enabled states are refreshed only by this idle update, so it must run before isEnabled is
    // read.
    Frame()->OnIdleUpdateCmdUI();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO, ID_FILE_PRINT}) {
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
        // A spy on triggered counts any firing, whether from a shortcut or a menu, for each
        // command that needs a file.
        spies.push_back(std::make_unique<QSignalSpy>(Action(id), &QAction::triggered));
    }
    // Besides the Ctrl letters, the older clipboard and undo keys (Ctrl+Insert, Shift+Insert,
    // Shift+Delete, Alt+Backspace) are pressed too.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_C, Qt::ControlModifier},     {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier},     {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Insert, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
        {Qt::Key_Delete, Qt::ShiftModifier},  {Qt::Key_Backspace, Qt::AltModifier},
        {Qt::Key_P, Qt::ControlModifier},
    };
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    // Anything the keys queued is delivered before the spies are counted.
    ProcessAppEvents();
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("無題 - zem_view"));
    EXPECT_EQ(Frame()->GetActiveView(), Frame()->GetPane(0, 0));
    // Even sent straight to the frame, the copy command is not handled while no file is open.
    EXPECT_EQ(Frame()->SendCommand(ID_EDIT_COPY), FALSE);
}

TEST_F(AppTest, KeysOfTheTableRunTheirCommands)
{
    ASSERT_TRUE(Start());
    ActivateWindow(Frame());
    const CString path = Write("keys.mot");
    // Ctrl+O's open prompt is answered from openNames, so the path queued here is the one that
    // gets opened.
    app->openNames.push_back(path);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(app->Doc()->GetPathName(), path);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("keys.mot - zem_view"));

    // Ctrl+L must fire the sync-scroll action exactly once.
    QSignalSpy sync(Action(ID_WINDOW_SYNC_SCROLL), &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(sync.count(), 1);

    // Ctrl+N replaces the file with a new, untitled document.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("無題 - zem_view"));
    EXPECT_TRUE(app->Doc()->GetPathName().empty());
}

TEST_F(AppTest, AFileErrorEscapingAHandlerIsReportedAndTheProgramGoesOn)
{
    ASSERT_TRUE(Start({}, true));
    // The pane's handler for this command fails with a file error naming gone.mot; SendCommand
    // still reports it handled, and the error becomes one message.
    EXPECT_TRUE(Frame()->SendCommand(CRecordingPane::kFailingCommand));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("gone.mot"), std::string::npos) << ui.messages[0];
    // The next command is routed and handled as usual, so the failure left the frame working; the
    // document's boundary becomes 3.
    EXPECT_TRUE(Frame()->SendCommand(ID_VIEW_NO_BOUNDARY));
    EXPECT_EQ(app->Doc()->GetBoundary(), 3);
}

TEST_F(AppTest, RecentFilesComeNewestFirstAndTheFifthDropsTheOldest)
{
    ASSERT_TRUE(Start());
    std::vector<CString> paths;
    for (const char* name : {"1.mot", "2.mot", "3.mot", "4.mot", "5.mot"})
        paths.push_back(Write(name));

    QMenu* file = OpenMenu(0);
    // Before any file is opened, the first recent entry is a disabled placeholder.
    EXPECT_FALSE(Action(ID_FILE_MRU_FILE1)->isEnabled());
    EXPECT_EQ(Action(ID_FILE_MRU_FILE1)->text(), QStringLiteral("最新のﾌｧｲﾙ"));

    for (const CString& path : paths)
        ASSERT_NE(app->OpenDocumentFile(&path), nullptr);
    CRecentFileList* list = app->GetRecentFileList();
    // The list holds four entries: after five opens, 5.mot is first, 2.mot is last and 1.mot has
    // dropped out.
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ((*list)[0], paths[4]);
    EXPECT_EQ((*list)[3], paths[1]);

    // Choosing the third entry opens it and moves it to the front.
    emit file->aboutToShow();
    EXPECT_TRUE(Action(ID_FILE_MRU_FILE3)->isEnabled());
    EXPECT_TRUE(Action(ID_FILE_MRU_FILE4)->isVisible());
    // Entry 3 is 3.mot; opening it moves it to the front and shifts 5.mot and 4.mot down one,
    // leaving 2.mot last.
    Action(ID_FILE_MRU_FILE3)->trigger();
    EXPECT_EQ(app->Doc()->GetPathName(), paths[2]);
    EXPECT_EQ((*list)[0], paths[2]);
    EXPECT_EQ((*list)[1], paths[4]);
    EXPECT_EQ((*list)[2], paths[3]);
    EXPECT_EQ((*list)[3], paths[1]);
}

TEST_F(AppTest, ARecentFileThatNoLongerOpensLeavesTheList)
{
    ASSERT_TRUE(Start());
    const CString kept = Write("kept.mot");
    const CString gone = Write("gone.mot");
    ASSERT_NE(app->OpenDocumentFile(&gone), nullptr);
    ASSERT_NE(app->OpenDocumentFile(&kept), nullptr);
    // The list is now kept, gone; gone.mot is deleted so that its entry, the second one, fails to
    // open.
    std::remove(gone.c_str());

    OpenMenu(0);
    Action(ID_FILE_MRU_FILE2)->trigger();
    EXPECT_EQ(ui.messages.size(), 1u);
    ASSERT_EQ(app->GetRecentFileList()->GetCount(), 1);
    EXPECT_EQ((*app->GetRecentFileList())[0], kept);
    // The document shown before stays.
    EXPECT_EQ(app->Doc()->GetPathName(), kept);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("kept.mot - zem_view"));

    OpenMenu(0);
    // With one entry left, the second slot is hidden.
    EXPECT_FALSE(Action(ID_FILE_MRU_FILE2)->isVisible());
}

TEST_F(AppTest, DroppedFilesOpenInTurnAndTheLastThatLoadsStays)
{
    ASSERT_TRUE(Start());
    const CString a = Write("a.mot");
    // A HEX file holding only the end-of-file record still loads as a document.
    const CString b = Write("b.hex", ":00000001FF\n");
    const CString missing = dir.Path("missing.mot");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b)),
                  QUrl::fromLocalFile(QString::fromStdString(missing))});
    // Dropped on the right pane, as the window system delivers it: to the
    // window, which finds the widget under the pointer that takes drops.
    QWidget* pane = Frame()->GetPane(0, 1);
    // Sent to the window handle, the events go through Qt's own dispatch, which finds the pane
    // under this point in frame coordinates.
    const QPointF at = pane->mapTo(Frame(), pane->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Frame()->windowHandle(), &enter);
    // The drop is delivered only after the enter was accepted.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Frame()->windowHandle(), &drop);

    // Only the missing file fails, giving one message; b opens after a, so it is shown, and the
    // recent list gets both files but not the missing one.
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(app->Doc()->GetPathName(), b);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("b.hex - zem_view"));
    CRecentFileList* list = app->GetRecentFileList();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ((*list)[0], b);
    EXPECT_EQ((*list)[1], a);
}

TEST_F(AppTest, TheWindowTakesDropsOfFilesOnly)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->acceptDrops());
    QMimeData text;
    text.setText(QStringLiteral("S1 not a file"));
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that acceptance can come only from the frame's handler.
    enterText.setAccepted(false);
    QApplication::sendEvent(Frame(), &enterText);
    EXPECT_FALSE(enterText.isAccepted());

    QMimeData files;
    // The file need not exist: on entering, only the kind of data counts.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.mot"))});
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enterFiles.setAccepted(false);
    QApplication::sendEvent(Frame(), &enterFiles);
    EXPECT_TRUE(enterFiles.isAccepted());
}

TEST_F(AppTest, ExitClosesTheWindow)
{
    ASSERT_TRUE(Start());
    Action(ID_APP_EXIT)->trigger();
    // The window may be closed by a queued event, so events are processed before visibility is
    // checked.
    ProcessAppEvents();
    EXPECT_FALSE(Frame()->isVisible());
}
