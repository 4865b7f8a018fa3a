// The main window as the program starts it: title, panes, splitter, menus,
// tool bar, status bar and the about box.
#include "app_fixture.h"

#include "aboutdlg.h"
#include "framework/gui/statusbar.h"
#include "framework/gui/lockkeys.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QFileDialog>
#include <QScrollBar>
#include <QHeaderView>
#include <QLocale>
#include <QPageSize>
#include <QRegularExpression>
#include <QTreeView>
#include <QGroupBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <filesystem>

namespace {

// Turns a menu into one comparable list: visible items in order, a separator as "-" and any other
// item as its text with accelerator and shortcut. Hidden items are left out, so an expected list
// matches only what the user would see.
QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Started with no arguments, the program must show its window at once with an untitled title and
// an icon. It must have two panes, the left one active and the document's left pane.
TEST_F(AppTest, StartsWithAnUntitledDocumentInTwoEmptyPanes)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("無題 - zem_view"));
    EXPECT_FALSE(Frame()->windowIcon().isNull());

    // Left pane first in the document's view list, and active.
    CZemDoc* doc = app->Doc();
    // The document's left and right panes must be the splitter's columns 0 and 1, in that order,
    // and the document starts empty with a line count of 0.
    EXPECT_EQ(doc->GetLeftPane(), Frame()->GetPane(0, 0));
    EXPECT_EQ(doc->GetRightPane(), Frame()->GetPane(0, 1));
    EXPECT_EQ(Frame()->GetActiveView(), Frame()->GetPane(0, 0));
    EXPECT_EQ(doc->GetLineCount(), 0);
    EXPECT_EQ(Frame()->GetSplitter()->count(), 2);
}

TEST_F(AppTest, CommandsNeedingAFileAreDisabledAtStartAndTheByteBoundaryIsTicked)
{
    ASSERT_TRUE(Start());
    // OpenMenu emits aboutToShow for the File and View popups, so the enabled and checked states
    // read below are the ones refreshed as a popup opens.
    OpenMenu(0);
    OpenMenu(3);
    for (UINT id : {ID_FILE_SAVE_AS, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
    for (UINT id : {ID_FILE_OPEN, ID_APP_EXIT, ID_VIEW_BYTE_BOUNDARY, ID_VIEW_WORD_BOUNDARY, ID_VIEW_LONG_BOUNDARY,
                    ID_VIEW_NO_BOUNDARY, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR})
        EXPECT_TRUE(Action(id)->isEnabled()) << id;
    // Of the four boundary items only the byte boundary is ticked at start, and both bars begin
    // visible with their items ticked.
    EXPECT_TRUE(Action(ID_VIEW_BYTE_BOUNDARY)->isChecked());
    for (UINT id : {ID_VIEW_WORD_BOUNDARY, ID_VIEW_LONG_BOUNDARY, ID_VIEW_NO_BOUNDARY})
        EXPECT_FALSE(Action(id)->isChecked()) << id;
    EXPECT_TRUE(Action(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(Action(ID_VIEW_STATUS_BAR)->isChecked());

    // The same holds for the tool bar's buttons once the program is idle.
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_FALSE(Action(ID_FILE_SAVE_AS)->isEnabled());
    EXPECT_FALSE(Action(ID_FILE_PRINT)->isEnabled());
    EXPECT_FALSE(Action(ID_SEARCH_LEFT)->isChecked());
    EXPECT_FALSE(Action(ID_SEARCH_RIGHT)->isChecked());
}

TEST_F(AppTest, ToolBarButtonsFollowTheDocumentWhenTheProgramIsIdle)
{
    ASSERT_TRUE(Start());
    Frame()->OnIdleUpdateCmdUI();
    ASSERT_FALSE(Action(ID_FILE_PRINT)->isEnabled());
    const CString path = Write("a.mot");
    ASSERT_NE(app->OpenDocumentFile(&path), nullptr);

    // No explicit update: the event loop's idle moment does it.
    QSignalSpy idle(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
    ASSERT_TRUE(idle.wait(5000));
    EXPECT_TRUE(Action(ID_FILE_PRINT)->isEnabled());
    EXPECT_TRUE(Action(ID_FILE_SAVE_AS)->isEnabled());
    // The title takes the opened file's name in place of the untitled one.
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("a.mot - zem_view"));
}

TEST_F(AppTest, MenusHoldTheItemsAsStored)
{
    ASSERT_TRUE(Start());
    QStringList titles;
    for (const QAction* popup : Frame()->menuBar()->actions())
        titles << popup->text();
    // These are the six popups in menu-bar order. OpenMenu below picks them by these indexes, 0
    // for File through 5 for Help, so a popup added in between shifts every later index used in
    // these tests.
    EXPECT_EQ(titles, (QStringList{"ﾌｧｲﾙ(&F)", "検索(&S)", "ｳｨﾝﾄﾞｳ(&W)", "表示(&V)", "ﾚｺｰﾄﾞ(&R)", "ﾍﾙﾌﾟ(&H)"}));

    EXPECT_EQ(MenuTexts(OpenMenu(0)),
              (QStringList{"開く(&O)...\tCtrl+O", "変換ﾃﾞｰﾀの保存(&A)...", "-", "印刷(&P)...\tCtrl+P",
                           "印刷ﾌﾟﾚﾋﾞｭｰ(&V)", "ﾌﾟﾘﾝﾀの設定(&R)...", "-", "最新のﾌｧｲﾙ", "-",
                           "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"}));
    EXPECT_EQ(MenuTexts(OpenMenu(1)), (QStringList{"左側検索(&F)", "右側検索(&R)"}));
    EXPECT_EQ(MenuTexts(OpenMenu(2)), (QStringList{"同時ｽｸﾛｰﾙ(&L)\tCtrl+L"}));
    EXPECT_EQ(MenuTexts(OpenMenu(3)),
              (QStringList{"ﾂｰﾙ ﾊﾞｰ(&T)", "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "-", "ﾊﾞｲﾄ境界(&B)", "ﾜｰﾄﾞ境界(&W)", "ﾛﾝｸﾞ境界(&L)",
                           "境界なし(&N)", "-", "ﾌｫﾝﾄ(&F)", "-", "ﾚｺｰﾄﾞの色分け(&C)", "ﾘﾆｱ ｱﾄﾞﾚｽ(&A)",
                           "全ﾃﾞｰﾀ表示(&D)"}));
    // The record commands come in a popup of their own; the others stay as they were.
    EXPECT_EQ(MenuTexts(OpenMenu(4)),
              (QStringList{"ﾚｺｰﾄﾞのﾁｪｯｸ(&C)\tCtrl+K", "誤りの一覧(&E)...", "次の誤り(&N)\tF8", "前の誤り(&P)\tShift+F8",
                           "-", "ｱﾄﾞﾚｽ ﾏｯﾌﾟ(&M)...", "-", "指定行へ移動(&G)...\tCtrl+G", "-", "ﾌｧｲﾙと比較...",
                           "違いの一覧(&I)...", "次の違い(&X)\tCtrl+F8", "前の違い(&V)\tCtrl+Shift+F8",
                           "前回との違い", "-", "次のｱﾄﾞﾚｽ範囲(&J)\tF7", "前のｱﾄﾞﾚｽ範囲(&K)\tShift+F7", "-",
                           "ELF ﾌｧｲﾙを開く..."}));
    EXPECT_EQ(MenuTexts(OpenMenu(5)), (QStringList{"ﾊﾞｰｼﾞｮﾝ情報(zem_view) (&A)..."}));

    // Prompt before the line break, tool tip after it.
    EXPECT_EQ(Action(ID_FILE_OPEN)->statusTip(), QStringLiteral("ﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙを開く"));
    EXPECT_EQ(Action(ID_FILE_OPEN)->toolTip(), QStringLiteral("開く"));
    EXPECT_EQ(Action(ID_FILE_MRU_FILE1)->statusTip(), QStringLiteral("指定のﾌｧｲﾙを開く"));
    // Undo carries two shortcuts, Ctrl+Z and Alt+Backspace, and the list comparison also requires
    // them in this order.
    EXPECT_EQ(Action(ID_EDIT_UNDO)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}));
}

TEST_F(AppTest, ToolBarHoldsEightButtonsAndTwoSeparatorsInOrder)
{
    ASSERT_TRUE(Start());
    QToolBar* bar = Frame()->GetToolBar();
    ASSERT_NE(bar, nullptr);
    std::vector<UINT> ids;
    for (const QAction* action : bar->actions())
        ids.push_back(action->isSeparator() ? ID_SEPARATOR : CommandIdOf(action));
    EXPECT_EQ(ids, (std::vector<UINT>{ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_SEPARATOR, ID_FILE_PRINT, ID_SEPARATOR,
                                      ID_SEARCH_LEFT, ID_SEARCH_RIGHT, ID_WINDOW_SYNC_SCROLL, ID_VIEW_FONT,
                                      ID_APP_ABOUT}));
    // Buttons are 16 by 15 pixels, and the pictures below are rendered at that same size.
    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    // Each button has a picture of its own.
    std::vector<QImage> images;
    for (const QAction* action : bar->actions())
        if (!action->isSeparator())
            images.push_back(action->icon().pixmap(QSize(16, 15)).toImage());
    // Every pair of button pictures is compared, j always above i, which for eight buttons makes
    // 28 pairs. Two equal images would mean two buttons share a picture.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << i << " " << j;
}

TEST_F(AppTest, ViewItemsHideAndShowTheBarsAndTheirTicksFollow)
{
    ASSERT_TRUE(Start());
    // SendCommand returning true shows the frame handled the command. The tick is read after
    // OpenMenu because the View popup's aboutToShow refreshes it.
    EXPECT_TRUE(Frame()->SendCommand(ID_VIEW_TOOLBAR));
    OpenMenu(3);
    EXPECT_TRUE(Frame()->GetToolBar()->isHidden());
    EXPECT_FALSE(Action(ID_VIEW_TOOLBAR)->isChecked());
    Action(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(Frame()->GetToolBar()->isHidden());
    EXPECT_TRUE(Action(ID_VIEW_TOOLBAR)->isChecked());

    Action(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_TRUE(Frame()->GetStatusBar()->isHidden());
    EXPECT_FALSE(Action(ID_VIEW_STATUS_BAR)->isChecked());
}

TEST_F(AppTest, ABoundaryItemTakesTheTickFromTheOthers)
{
    ASSERT_TRUE(Start());
    Action(ID_VIEW_LONG_BOUNDARY)->trigger();
    OpenMenu(3);
    // The long boundary, third of the boundary items, reads back from the document as 2. The loop
    // relies on the four ids running consecutively from ID_VIEW_BYTE_BOUNDARY to
    // ID_VIEW_NO_BOUNDARY, with only the triggered one ticked.
    EXPECT_EQ(app->Doc()->GetBoundary(), 2);
    for (UINT id = ID_VIEW_BYTE_BOUNDARY; id <= ID_VIEW_NO_BOUNDARY; ++id)
        EXPECT_EQ(Action(id)->isChecked(), id == ID_VIEW_LONG_BOUNDARY) << id;
}

TEST_F(AppTest, SyncScrollButtonShowsPressedWhileOn)
{
    ASSERT_TRUE(Start());
    auto* button = qobject_cast<QToolButton*>(Frame()->GetToolBar()->widgetForAction(Action(ID_WINDOW_SYNC_SCROLL)));
    ASSERT_NE(button, nullptr);
    // The first click turns synchronized scrolling on in both panes and the second turns it off.
    // The button's pressed look follows after the idle update, and the menu tick after the Window
    // popup's aboutToShow.
    for (bool on : {true, false}) {
        QTest::mouseClick(button, Qt::LeftButton);
        Frame()->OnIdleUpdateCmdUI();
        EXPECT_EQ(Frame()->GetPane(0, 0)->IsSyncScroll(), on ? TRUE : FALSE);
        EXPECT_EQ(Frame()->GetPane(0, 1)->IsSyncScroll(), on ? TRUE : FALSE);
        EXPECT_EQ(button->isChecked(), on);
        OpenMenu(2);
        EXPECT_EQ(Action(ID_WINDOW_SYNC_SCROLL)->isChecked(), on);
    }
}

// One case of the splitter's starting width: the client width handed in and the left pane width
// expected back.
struct SplitCase {
    int clientWidth;
    int left;
};

class SplitterWidth : public ::testing::TestWithParam<SplitCase> {};

// The expected value is half the client width, rounded down, less 16 when that half is above 16,
// else the half itself. For example, 1000 gives 500-16=484, 40 gives 4 and 34 gives 17-16=1. Both
// 33 and 32 halve to 16 and keep it, and 0 gives 0.
TEST_P(SplitterWidth, LeftPaneStartsAtHalfLess16WhileAbove16)
{
    EXPECT_EQ(CMainFrame::InitialLeftWidth(GetParam().clientWidth), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(AppTest, SplitterWidth,
                         ::testing::Values(SplitCase{1000, 484}, SplitCase{40, 4}, SplitCase{32, 16},
                                           SplitCase{34, 1}, SplitCase{33, 16}, SplitCase{0, 0}));

TEST_F(AppTest, TheSplitterKeepsTheLeftWidthWhenTheWindowIsShownAndResized)
{
    // The frame is loaded directly with a document of its own at 1000 by 700, without the
    // application object, so the splitter's start-up width is measured by itself.
    CZemDoc doc;
    CMainFrame frame;
    ASSERT_TRUE(frame.LoadFrame(&doc, QSize(1000, 700)));
    frame.show();
    ProcessAppEvents();
    ASSERT_EQ(frame.centralWidget()->width(), 1000);
    EXPECT_EQ(frame.GetPane(0, 0)->width(), 484);
    // The right pane takes what is left after the left pane and the splitter handle. After the
    // resize to 1200 the left pane stays at 484, so all the growth goes to the right pane.
    EXPECT_EQ(frame.GetPane(0, 1)->width(), 1000 - 484 - frame.GetSplitter()->handleWidth());

    frame.resize(1200, 700);
    ProcessAppEvents();
    EXPECT_EQ(frame.GetPane(0, 0)->width(), 484);
    EXPECT_EQ(frame.GetPane(0, 1)->width(), 1200 - 484 - frame.GetSplitter()->handleWidth());
    // Still only two views are registered with the document: showing and resizing must not add
    // panes.
    EXPECT_EQ(doc.GetViews().size(), 2u);
}

TEST_F(AppTest, HighlightedMenuItemsShowTheirPromptsEnabledOrNot)
{
    // Without a file the save, print and preview items are disabled, and so
    // is the recent-file placeholder; their prompts show all the same.
    ASSERT_TRUE(Start());
    CStatusBar* bar = Frame()->GetStatusBar();
    QMenu* file = OpenMenu(0);
    // The popup is put on screen so that setActiveAction highlights items as the pointer or
    // keyboard would, which is what sends their prompts.
    file->popup(Frame()->mapToGlobal(QPoint(0, 0)));
    ProcessAppEvents();
    const std::pair<UINT, QString> items[] = {
        {ID_FILE_OPEN, QStringLiteral("ﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙを開く")},
        {ID_FILE_SAVE_AS, QStringLiteral("変換ﾃﾞｰﾀをﾌｧｲﾙに保存")},
        {ID_FILE_PRINT, QStringLiteral("作業中のﾌｧｲﾙを印刷")},
        {ID_FILE_PRINT_PREVIEW, QStringLiteral("ﾌﾙｽｸﾘｰﾝで表示")},
        {ID_FILE_MRU_FILE1, QStringLiteral("指定のﾌｧｲﾙを開く")},
    };
    // Each item is highlighted in turn, and the status bar must show its prompt, even for the
    // disabled print, preview and recent-file items.
    for (const auto& [id, prompt] : items) {
        file->setActiveAction(Action(id));
        EXPECT_EQ(file->activeAction(), Action(id)) << id;
        EXPECT_EQ(bar->GetMessageText(), prompt) << id;
    }
    EXPECT_FALSE(Action(ID_FILE_PRINT)->isEnabled());
    // Once the menu hides, the prompt goes and the status bar falls back to its idle text.
    file->hide();
    ProcessAppEvents();
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));
}

TEST_F(AppTest, TheKeyboardCursorOnADisabledMenuItemIsHighlighted)
{
    ASSERT_TRUE(Start());
    QMenu* file = OpenMenu(0);
    file->popup(Frame()->mapToGlobal(QPoint(0, 0)));
    ProcessAppEvents();
    QAction* print = Action(ID_FILE_PRINT);
    ASSERT_FALSE(print->isEnabled());
    // This is the print item's rectangle inside the menu. Both grabs are compared along one pixel
    // row just inside its top edge.
    const QRect item = file->actionGeometry(print);
    file->setActiveAction(Action(ID_FILE_OPEN));
    const QImage away = file->grab().toImage();
    file->setActiveAction(print);
    const QImage on = file->grab().toImage();
    ASSERT_EQ(file->activeAction(), print);
    // Across the item's row, not only where its text is.
    int changed = 0;
    for (int x = item.left(); x <= item.right(); ++x)
        changed += on.pixelColor(x, item.top() + 1) != away.pixelColor(x, item.top() + 1);
    EXPECT_GT(changed, item.width() / 2);
    file->hide();
}

TEST_F(AppTest, QtsDialogsSpeakJapaneseWhateverTheLocale)
{
    ASSERT_TRUE(Start());
    // After Start the default locale must be Japanese and native dialogs must be off, so Qt's own
    // widget dialogs, with the program's translations, are the ones shown.
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    // Paper names Qt gives, which its own Japanese leaves in English.
    for (QPageSize::PageSizeId id : {QPageSize::A4Extra, QPageSize::LetterPlus, QPageSize::SuperA, QPageSize::A3Extra})
        EXPECT_FALSE(QPageSize::name(id).contains(QRegularExpression(QStringLiteral("Extra|Plus|Super"))))
            << QPageSize::name(id).toStdString();

    // A folder, and files of 68 and 1023 bytes, in the file dialog.
    std::filesystem::create_directories(dir.Path("files/sub"));
    dir.Write("files/a68.mot", std::string(68, 'S'));
    dir.Write("files/b1023.mot", std::string(1023, 'S'));
    QFileDialog dialog(nullptr, QStringLiteral("開く"), QString::fromStdString(dir.Path("files")));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // Columns as narrow as a state Qt kept from an earlier dialog may make them.
    for (int column = 1; column < 4; ++column)
        tree->header()->resizeSection(column, 30);
    dialog.show();
    QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    // The model fills asynchronously. This polls up to 200 times at 10 ms, about two seconds, for
    // the folder and the two files.
    for (int i = 0; i < 200 && model->rowCount(root) < 3; ++i)
        QTest::qWait(10);
    ASSERT_EQ(model->rowCount(root), 3);
    QStringList size;
    QStringList type;
    QStringList date;
    for (int row = 0; row < 3; ++row) {
        size << model->index(row, 1, root).data().toString();
        type << model->index(row, 2, root).data().toString();
        date << model->index(row, 3, root).data().toString();
    }
    EXPECT_TRUE(size.contains(QStringLiteral("68 バイト"))) << size.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(type.contains(QStringLiteral("フォルダ"))) << type.join(QLatin1Char('|')).toStdString();
    const QString today = QLocale(QLocale::Japanese).toString(QDate::currentDate(), QLocale::ShortFormat);
    // Only the first four characters of today's short date are compared with the first row's date;
    // every entry was created during this run.
    EXPECT_TRUE(date.first().startsWith(today.left(4))) << date.first().toStdString();
    // Each column wide enough for what it shows, heading included.
    const QFontMetrics metrics(tree->font());
    for (int column = 1; column < 4; ++column) {
        int widest = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < 3; ++row)
            widest = std::max(widest, metrics.horizontalAdvance(model->index(row, column, root).data().toString()));
        EXPECT_GE(tree->header()->sectionSize(column), widest + 8) << column;
    }
}

TEST_F(AppTest, FileDialogsAtTheirDefaultSizeShowEveryColumnWhole)
{
    ASSERT_TRUE(Start());
    std::filesystem::create_directories(dir.Path("files/sub"));
    dir.Write("files/a68.mot", std::string(68, 'S'));
    dir.Write("files/b1023.hex", std::string(1023, ':'));
    for (QFileDialog::AcceptMode mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
        QFileDialog dialog(nullptr, QStringLiteral("ﾌｧｲﾙ"), QString::fromStdString(dir.Path("files")));
        dialog.setAcceptMode(mode);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        QAbstractItemModel* model = tree->model();
        const QModelIndex root = tree->rootIndex();
        for (int i = 0; i < 200 && model->rowCount(root) < 3; ++i)
            QTest::qWait(10);
        ASSERT_EQ(model->rowCount(root), 3);
        // A further 50 ms lets the view settle its column layout after the rows arrive.
        QTest::qWait(50);
        // Every column, the last (更新日) and the one before it (タイプ)
        // included, lies inside the view, wide enough for its heading and
        // its entries: nothing to scroll across to.
        const QFontMetrics metrics(tree->font());
        QHeaderView* header = tree->header();
        // Each column's right edge must lie inside the viewport. Column 0 is checked only for
        // that, the others also for the width of their heading and entries.
        for (int column = 0; column < 4; ++column) {
            EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                      tree->viewport()->width())
                << "column " << column << (mode == QFileDialog::AcceptOpen ? " open" : " save");
            if (column == 0)
                continue;
            int widest = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
            for (int row = 0; row < 3; ++row)
                widest = std::max(widest, metrics.horizontalAdvance(model->index(row, column, root).data().toString()));
            EXPECT_GE(header->sectionSize(column), widest + 8) << column;
        }
        // A horizontal scroll range ending at 0 confirms nothing lies beyond the viewport.
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);
        dialog.close();
    }
}

TEST_F(AppTest, QtsPrintDialogSpeaksJapaneseThroughout)
{
    ASSERT_TRUE(Start());
    QPrinter printer;
    QPrintDialog dialog(&printer);
    // With print-to-file and selection enabled, the dialog also builds the widgets for these
    // options, so their captions join the search.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    QStringList shown;
    // This gathers label texts, button captions, group titles and every combo box item into one
    // list to search for captions.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            shown << group->title();
        if (auto* box = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i)
                shown << box->itemText(i);
    }
    // No listed English caption may remain, and each listed Japanese one must be present.
    for (const char* english : {"Pages", "Double Sided Printing", "Off", "Long side binding", "Short side binding"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(english))) << english;
    for (const char* japanese : {"両面印刷", "オフ", "長辺綴じ", "短辺綴じ"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(japanese))) << japanese;
    // The printer's properties, opened from the dialog.
    EXPECT_EQ(QCoreApplication::translate("QPrintPropertiesWidget", "Advanced"), QStringLiteral("詳細設定"));
    // Qt's own Japanese is still in force for the rest.
    EXPECT_NE(QCoreApplication::translate("QPrintPropertiesWidget", "Page"), QStringLiteral("Page"));
}

TEST_F(AppTest, StatusBarShowsReadyThePromptsAndTheLockIndicators)
{
    ASSERT_TRUE(Start());
    CStatusBar* bar = Frame()->GetStatusBar();
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));

    // A highlighted menu item sends its prompt; leaving it sends none.
    Action(ID_FILE_PRINT)->showStatusText(Frame());
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("作業中のﾌｧｲﾙを印刷"));
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(Frame(), &leave);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));

    // The pointer resting on a tool bar button shows the same prompt.
    auto* button = qobject_cast<QToolButton*>(Frame()->GetToolBar()->widgetForAction(Action(ID_VIEW_FONT)));
    ASSERT_NE(button, nullptr);
    // An enter event on the Font button must put that command's prompt in the status bar, and a
    // leave event must restore the idle text.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾌｫﾝﾄの変更"));
    QEvent leaveButton(QEvent::Leave);
    QApplication::sendEvent(button, &leaveButton);
    EXPECT_EQ(bar->GetMessageText(), QStringLiteral("ﾚﾃﾞｨ"));

    // With Caps and Scroll lock on and the rest off, only CAP and SCRL show, and the Kana and Num
    // indicators stay blank.
    CLockKeyState state;
    state.caps = true;
    state.scroll = true;
    bar->ShowLockState(state);
    EXPECT_EQ(bar->GetIndicatorText(ID_INDICATOR_KANA), QString());
    EXPECT_EQ(bar->GetIndicatorText(ID_INDICATOR_CAPS), QStringLiteral("CAP"));
    EXPECT_EQ(bar->GetIndicatorText(ID_INDICATOR_NUM), QString());
    EXPECT_EQ(bar->GetIndicatorText(ID_INDICATOR_SCRL), QStringLiteral("SCRL"));
}

TEST_F(AppTest, ATitleWithTheModifiedMarkShowsItLiterally)
{
    ASSERT_TRUE(Start());
    // Qt treats "[*]" in a window title as the place of the modified mark. A file name containing
    // it must still reach the window system's title as written.
    const CString path = Write("x[*].mot");
    ASSERT_NE(app->OpenDocumentFile(&path), nullptr);
    // As the window system shows it.
    EXPECT_EQ(Frame()->windowHandle()->title(), QStringLiteral("x[*].mot - zem_view"));
}

// How the about box is closed.
enum class CloseBy { okButton, enter, escape, closeBox };

// The about box test runs once for each way of closing in CloseBy.
class AboutBox : public ::testing::TestWithParam<CloseBy> {};

TEST_P(AboutBox, Closes)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(zem_view)"));
    EXPECT_NE(about.findChild<QLabel*>(), nullptr);
    about.show();
    ProcessAppEvents();
    ASSERT_TRUE(about.isVisible());
    // Whichever way is taken (the OK button, Return, Escape or close), the box must end hidden
    // after the events are processed.
    switch (GetParam()) {
    case CloseBy::okButton: QTest::mouseClick(about.GetOkButton(), Qt::LeftButton); break;
    case CloseBy::enter: QTest::keyClick(&about, Qt::Key_Return); break;
    case CloseBy::escape: QTest::keyClick(&about, Qt::Key_Escape); break;
    case CloseBy::closeBox: about.close(); break;
    }
    ProcessAppEvents();
    EXPECT_FALSE(about.isVisible());
}

INSTANTIATE_TEST_SUITE_P(AppTest, AboutBox,
                         ::testing::Values(CloseBy::okButton, CloseBy::enter, CloseBy::escape, CloseBy::closeBox));

TEST_F(AppTest, AboutBoxShowsTheProgramAndVersion)
{
    CAboutDlg about;
    QStringList texts;
    // Labels with text are collected; a label without text must carry a pixmap instead. The
    // expected list then allows exactly one text label.
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
        else
            EXPECT_FALSE(label->pixmap().isNull());
    EXPECT_EQ(texts, QStringList{QStringLiteral("Zem Viewer V1.00")});
    EXPECT_EQ(about.GetOkButton()->text(), QStringLiteral("OK"));
    // OK is the default button, which is why Return closes the box in the test above.
    EXPECT_TRUE(about.GetOkButton()->isDefault());
}
