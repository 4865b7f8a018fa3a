// Start-up and shutdown as the command line asks, the profile written at
// exit and the recent-file list kept in it.
#include "app_fixture.h"

#include "framework/gui/print.h"
#include "framework/gui/recentfiles.h"
#include "framework/gui/statusbar.h"
#include "zemview_test_peer.h"
#include "recordtools.h"
#include "base/messages.h"
#include "support/folder_snapshot.h"

#include <QDir>
#include <QPrinter>
#include <QTimer>

#include <filesystem>

TEST_F(AppTest, AFileOnTheCommandLineIsOpenedAndShown)
{
    // The file name from the command line is opened before the loop starts: the title is its name
    // followed by " - zem_view", and the path becomes entry 0 of the recent-file list.
    const std::string path = Write("start.mot");
    ASSERT_TRUE(Start({path}));
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("start.mot - zem_view"));
    EXPECT_EQ(app->Doc()->GetLineCount(), 5);
    EXPECT_EQ((*app->GetRecentFileList())[0], path);
}

// Unlike Start, this runs the real message loop through Run, so start-up, exit and the profile
// write follow the path a user's run takes.
TEST_F(AppTest, ExitEndsTheMessageLoopAndTheProfileIsWritten)
{
    const std::string path = Write("run.mot");
    app = std::make_unique<CTestApp>(std::vector<std::string>{path}, false);
    bool shown = false;
    // A zero-delay single shot fires only once Run is dispatching events, so the lambda sees the
    // window after start-up and can close it from inside the loop.
    QTimer::singleShot(0, [&] {
        shown = app->Frame() && app->Frame()->isVisible();
        app->Frame()->GetAction(ID_APP_EXIT)->trigger();
    });
    EXPECT_EQ(app->Run(app->Argc(), app->Argv()), 0);
    EXPECT_TRUE(shown);
    // Exit must leave no frame behind; the profile then holds exactly the one opened file under
    // its section.
    EXPECT_EQ(app->Frame(), nullptr);
    EXPECT_EQ(CTempDir::Read(ProfilePath()), "[Recent File List]\nFile1=" + path + "\n");
}

TEST_F(AppTest, AFileOnTheCommandLineOpensInTheShownWindowWithItsProgress)
{
    const std::string path = Write("start.mot");
    ASSERT_TRUE(Start({path}));
    // A single progress label is shown, and the window is already visible when it appears, so
    // progress is drawn over the real window.
    EXPECT_EQ(ui.progressLabels, std::vector<std::string>{"ﾌｧｲﾙを読み込んでいます..."});
    EXPECT_EQ(ui.windowShownAtProgress, std::vector<bool>{true});
}

TEST_F(AppTest, AFileThatCannotBeLoadedOrWhoseOpeningIsCancelledEndsTheProgramInTheShownWindow)
{
    // The document's message, over the shown window; then the program ends.
    EXPECT_FALSE(Start({dir.Path("none.mot")}));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.windowShownAtMessages, std::vector<bool>{true});

    // Esc during the opening ends it too, without a message.
    ui.messages.clear();
    ui.cancelAt = 1;
    EXPECT_FALSE(Start({Write("cancelled.mot")}));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.windowShownAtProgress.back(), true);
    // A cancelled opening leaves the document without a path name, so nothing half-read is taken
    // as opened.
    EXPECT_TRUE(app->Doc()->GetPathName().empty());
}

TEST_F(AppTest, PrintFlagPrintsOnTheRightPaneWithTheWindowHiddenAndEnds)
{
    const std::string path = Write("print.mot");
    // With -pt, the three words after the path give the printer name, driver and port; Start
    // returns false because the program ends after printing instead of entering its loop.
    EXPECT_FALSE(Start({"-pt", path, "Office", "driver", "port"}, true));
    ASSERT_NE(Frame(), nullptr);
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_TRUE(app->RecordingPane(0)->commands.empty());
    // Only pane 1 receives the direct-print command; pane 0 records nothing.
    EXPECT_EQ(app->RecordingPane(1)->commands, std::vector<UINT>{ID_FILE_PRINT_DIRECT});
    EXPECT_EQ(app->RecordingPane(1)->printerName, "Office");
    EXPECT_EQ(app->m_pCmdInfo, nullptr);
}

TEST_F(AppTest, PrintFlagWithAFileThatCannotBeLoadedPrintsNothing)
{
    // With -p and a missing file, the load message is the only outcome: no print command reaches
    // the right pane.
    EXPECT_FALSE(Start({"-p", dir.Path("none.mot")}, true));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(app->RecordingPane(1)->commands.empty());
}

// A print from the command line tells its caller whether it printed.
TEST_F(AppTest, PrintFlagExitsWithFailureWhenNothingWasPrinted)
{
    const std::string path = Write("print.mot");
    const std::string source = CTempDir::Read(path);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;  // the printer's output file
        int exitCode;
        std::vector<std::string> messages;
    } cases[] = {
        {"printed", {"-p", path}, dir.Path("out.pdf"), 0, {}},
        {"no such printer", {"-pt", path, "no printer has this name", "driver", "port"}, dir.Path("out.pdf"), 1,
         {"印刷ｼﾞｮﾌﾞを開始できませんでした。"}},
        {"into the download file", {"-p", path}, path, 1, {"入力ファイルと出力ファイルが同じです！"}},
    };
    // Each case clears the messages, removes out.pdf and points the shared printer at its own
    // output, so no state carries over from the case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        std::filesystem::remove(dir.Path("out.pdf"));
        // The printer is one shared object, so both the format and the file name are set again in
        // each case.
        QPrinter& printer = AfxGetPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(c.output));
        EXPECT_FALSE(Start(c.args));
        // ExitInstance's return value is the exit code: 0 only in the case that printed.
        EXPECT_EQ(app->ExitInstance(), c.exitCode);
        EXPECT_EQ(ui.messages, c.messages);
        // out.pdf exists exactly when the exit code is 0, so a failed print leaves no output
        // behind.
        EXPECT_EQ(std::filesystem::exists(dir.Path("out.pdf")), c.exitCode == 0);
        // The input must be unchanged in every case, above all in the one whose printer output
        // names the input itself.
        EXPECT_EQ(CTempDir::Read(path), source);
        // Resetting the app makes the next case start from a fresh instance.
        app.reset();
    }
}

TEST_F(AppTest, UnregisterShowsItsMessageAndLeavesTheProfileAsItWas)
{
    const std::string before = "[Recent File List]\nFile1=/x/old.mot\n";
    std::filesystem::create_directories(dir.Path("config"));
    dir.Write("config/zem_view.ini", before);

    EXPECT_FALSE(Start({"/Unregister"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ｼｽﾃﾑ ﾚｼﾞｽﾄﾘ ｴﾝﾄﾘは削除されています。また、INI ﾌｧｲﾙがある場合は、"
                              "INI ﾌｧｲﾙも削除されました。");
    EXPECT_EQ(Frame(), nullptr);
    // A recent-file entry added after the unregister, followed by an exit, must still leave the
    // profile byte for byte as it was.
    app->AddToRecentFileList("/x/new.mot");
    app->ExitInstance();
    EXPECT_EQ(CTempDir::Read(ProfilePath()), before);
}

TEST_F(AppTest, ProfileKeepsFourRecentFilesAndPreviewPagesUnderTheirLiteralSections)
{
    std::filesystem::create_directories(dir.Path("config"));
    dir.Write("config/zem_view.ini",
              "; kept\n[Other]\nKey=Value\n\n[Recent File List]\nFile1=/r/one.mot\nFile2=/r/two.mot\n"
              "File5=/r/five.mot\nFile6=/r/six.mot\n\n[Settings]\nPreviewPages=2\n");
    ASSERT_TRUE(Start());
    CRecentFileList* list = app->GetRecentFileList();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ((*list)[1], "/r/two.mot");
    EXPECT_EQ(app->m_nNumPreviewPages, 2);

    const std::string opened = Write("new.mot");
    ASSERT_NE(app->OpenDocumentFile(&opened), nullptr);
    app->ExitInstance();
    // The new file goes first and the old entries are renumbered File2 and File3, while the
    // surrounding text and PreviewPages=2 stay where they were.
    EXPECT_EQ(CTempDir::Read(ProfilePath()),
              "; kept\n[Other]\nKey=Value\n\n[Recent File List]\nFile1=" + opened +
                  "\nFile2=/r/one.mot\nFile3=/r/two.mot\n\n[Settings]\nPreviewPages=2\n");
}

TEST_F(AppTest, ProfileIsCreatedAtExitWithoutPreviewPagesWhileThatIsZero)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->m_nNumPreviewPages, 0);
    const std::string opened = Write("only.mot");
    ASSERT_NE(app->OpenDocumentFile(&opened), nullptr);
    app->ExitInstance();
    // With no profile at start and zero preview pages, the first exit writes only the recent-file
    // section.
    EXPECT_EQ(CTempDir::Read(ProfilePath()), "[Recent File List]\nFile1=" + opened + "\n");

    // ExitInstance writes the profile each time it is called; a nonzero count adds the Settings
    // section after the list.
    app->m_nNumPreviewPages = 1;
    app->ExitInstance();
    EXPECT_EQ(CTempDir::Read(ProfilePath()),
              "[Recent File List]\nFile1=" + opened + "\n[Settings]\nPreviewPages=1\n");
}

TEST(RecentFileList, PathsDifferingInCaseAreDifferentFiles)
{
    // The 30 is the display length that the later tests also pass to AbbreviateName.
    CRecentFileList list(4, "Recent File List", "File%d", 30);
    list.Add("/d/A.mot");
    list.Add("/d/a.mot");
    // Adding A again moves it back to the front instead of making a third entry, because a differs
    // from A only in case and is kept as its own file.
    list.Add("/d/A.mot");
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list[0], "/d/A.mot");
    EXPECT_EQ(list[1], "/d/a.mot");
}

TEST(RecentFileList, MenuTextsNumberTheEntriesShortenLongPathsAndDoubleAmpersands)
{
    CRecentFileList list(4, "Recent File List", "File%d", 30);
    list.Add("/home/user/projects/board/release/firmware.mot");
    list.Add("/cwd/R&D.mot");
    list.Add("/home/user/averyveryveryveryverylongname.mot");
    // Entries are numbered from 1 with an ampersand prefix. This 33-character name lies outside
    // /cwd and still shows as its name alone, because even its shortest path form would exceed 30.
    EXPECT_EQ(list.GetMenuText(0, "/cwd"), QStringLiteral("&1 averyveryveryveryverylongname.mot"));
    // The ampersand in R&D is doubled so it is shown as text rather than read as a menu
    // accelerator.
    EXPECT_EQ(list.GetMenuText(1, "/cwd"), QStringLiteral("&2 R&&D.mot"));
    const QString shortened = list.GetDisplayName(2, "/cwd");
    // The 46-character path loses its leading folders, which are replaced by "/...", leaving 25
    // characters.
    EXPECT_EQ(shortened, QStringLiteral("/.../release/firmware.mot"));
    // Seen from another folder, the same entry shows its full path.
    EXPECT_EQ(list.GetMenuText(1, "/elsewhere"), QStringLiteral("&2 /cwd/R&&D.mot"));
}

TEST(RecentFileList, AbbreviationKeepsTheFileNameWithinTheLength)
{
    struct Case {
        const char* path;
        const char* shown;
    };
    // The 34-character path with fourteen folders keeps folders e through n, which gives exactly
    // 30 characters. In the last case the 29-character name plus "/.../" would come to 34, so only
    // the bare name is left.
    for (const Case& c : {Case{"/short/path.mot", "/short/path.mot"},
                          Case{"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o.mot", "/.../e/f/g/h/i/j/k/l/m/n/o.mot"},
                          Case{"/x/ファイル名がとても長いダウンロードファイルの名前です.mot",
                               "ファイル名がとても長いダウンロードファイルの名前です.mot"},
                          Case{"/dir/0123456789012345678901234.mot", "0123456789012345678901234.mot"}}) {
        const QString shown = CRecentFileList::AbbreviateName(QString::fromUtf8(c.path), 30);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.path;
    }
}

// However the program starts, each pane counts the lines and columns of the
// client area it really has: a file on the command line is opened before the
// window is first shown and laid out, a file from the menu after.
struct StartUpMetricsCase {
    const char* name;
    int lines;
    bool onCommandLine;
};

class StartUpMetrics : public AppTest, public ::testing::WithParamInterface<StartUpMetricsCase> {};

// For example, a client height of 500 with 16-pixel lines gives 31 whole lines and a remainder of
// 4, so the partial line is 1.
TEST_P(StartUpMetrics, PanesFollowTheirRealClientSize)
{
    const StartUpMetricsCase& c = GetParam();
    const std::string path = Write("lines.mot", SampleRecords(c.lines));
    if (c.onCommandLine) {
        ASSERT_TRUE(Start({path}));
    } else {
        ASSERT_TRUE(Start());
        app->openNames.push_back(path);
        Frame()->SendCommand(ID_FILE_OPEN);
        // Events are processed so the opening from the menu, and the layout after it, finish
        // before anything is measured.
        ProcessAppEvents();
    }
    for (int col = 0; col < 2; ++col) {
        SCOPED_TRACE(col);
        CZemView* pane = Frame()->GetPane(0, col);
        const QSize client = pane->viewport()->size();
        EXPECT_EQ(CZemViewTestPeer::ClientWidth(pane), client.width());
        EXPECT_EQ(CZemViewTestPeer::ClientHeight(pane), client.height());
        EXPECT_EQ(pane->GetVisibleLines(), client.height() / pane->GetLineHeight());
        EXPECT_EQ(CZemViewTestPeer::PartialLine(pane), client.height() % pane->GetLineHeight() != 0 ? 1 : 0);
        EXPECT_EQ(pane->GetVisibleColumns(), client.width() / pane->GetCharWidth());
    }
}

INSTANTIATE_TEST_SUITE_P(
    AppTest, StartUpMetrics,
    ::testing::Values(StartUpMetricsCase{"LongFileOnTheCommandLine", 500, true},
                      StartUpMetricsCase{"ShortFileOnTheCommandLine", 3, true},
                      StartUpMetricsCase{"LongFileFromTheMenu", 500, false},
                      StartUpMetricsCase{"ShortFileFromTheMenu", 3, false}),
    [](const ::testing::TestParamInfo<StartUpMetricsCase>& info) { return std::string(info.param.name); });

// A profile that cannot be read: the program starts with the defaults, says
// why once in the status bar (a program started from a file manager has no
// visible standard error), and leaves the file as it was at exit.
TEST_F(AppTest, AProfileThatCannotBeReadIsSaidInTheStatusBarAndKept)
{
    const std::string big = dir.Write("big.ini", "[Other]\n" + std::string(5 * 1024 * 1024, ';') + "\n");
    for (const auto& [profile, reason] : {std::pair<std::string, std::string>{"/dev/zero", "通常のファイルではありません。"},
                                          {big, "ファイルが大きすぎます。"}}) {
        SCOPED_TRACE(profile);
        // ZEM_VIEW_PROFILE chooses the profile file for the start that follows.
        qputenv("ZEM_VIEW_PROFILE", QByteArray::fromStdString(profile));
        ASSERT_TRUE(Start());
        const QString shown = Frame()->GetStatusBar()->GetMessageText();
        EXPECT_TRUE(shown.contains(QString::fromStdString(profile + ": " + reason))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("設定ﾌｧｲﾙを読めないため"))) << shown.toStdString();
        const std::string opened = Write("a.mot");
        ASSERT_NE(app->OpenDocumentFile(&opened), nullptr);
        app->ExitInstance();
        app.reset();
    }
    // The size and the first line are unchanged, so the exit did not rewrite the unreadable
    // profile.
    EXPECT_EQ(std::filesystem::file_size(big), 5u * 1024 * 1024 + 9);
    EXPECT_EQ(CTempDir::Read(big).substr(0, 8), "[Other]\n");
}

// A profile that names a file the viewer reads (the file on show by any of
// its names, the content kept from before a reload, a compared file) is not
// written at exit: the settings would be appended to a download file. The
// status bar says why.
TEST_F(AppTest, AProfileThatIsAFileTheViewerReadsIsNotWritten)
{
    const struct {
        const char* name;
        // Makes the files, answers the profile's name; runs before the start.
        std::function<std::string()> profile;
        // Runs once the shown file is open.
        std::function<void()> then;
    } cases[] = {
        {"the shown file", [this] { return dir.Path("shown.mot"); }, [] {}},
        {"a link to the shown file",
         [this] {
             // Each lambda creates the file the profile will name; the name it returns becomes the
             // profile.
             std::filesystem::create_symlink(dir.Path("shown.mot"), dir.Path("link.ini"));
             return dir.Path("link.ini");
         },
         [] {}},
        {"another name of the shown file",
         [this] {
             std::filesystem::create_hard_link(dir.Path("shown.mot"), dir.Path("hard.ini"));
             return dir.Path("hard.ini");
         },
         [] {}},
        {"the content kept from before a reload",
         [this] {
             // The hard link is made before the reload. Renaming next.mot over shown.mot then
             // leaves before.ini as the only name of the old inode, which the document keeps open
             // as the previous content.
             std::filesystem::create_hard_link(dir.Path("shown.mot"), dir.Path("before.ini"));
             return dir.Path("before.ini");
         },
         [this] {
             const std::string next = Write("next.mot", SampleRecords() + SampleRecords());
             std::filesystem::rename(next, dir.Path("shown.mot"));
             ASSERT_EQ(app->Doc()->Reload(), CZemDoc::reloadDone);
             ASSERT_GE(app->Doc()->GetPreviousDescriptor(), 0);
         }},
        {"a compared file",
         [this] {
             // The data of the shown file and one record more: they differ.
             std::string other = SampleRecords();
             // The extra S1 record goes just before the last S9 line, so the two files differ.
             other.insert(other.rfind("S9"), "S1050010AABB85\n");
             return Write("other.mot", other);
         },
         [this] {
             const std::string other = dir.Path("other.mot");
             // Both prompts are replaced so the compare runs to its end without any dialog.
             Frame()->GetRecordTools()->SetComparePrompt([other](CString* pPath) {
                 *pPath = other;
                 return true;
             });
             Frame()->GetRecordTools()->SetCompareSettingsPrompt(
                 [](CCompareRequest*, const CompareCheck&) { return true; });
             Frame()->SendCommand(ID_RECORD_COMPARE);
             ProcessAppEvents();
             ASSERT_EQ(Frame()->GetRecordTools()->GetComparedFileName(), other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path("case"));
        const std::string shown = Write("shown.mot");
        // Leftover names from an earlier case are removed, because creating a symlink or a hard
        // link over an existing name throws.
        for (const char* stale : {"link.ini", "hard.ini", "before.ini", "other.mot"})
            std::filesystem::remove(dir.Path(stale));
        const std::string profile = c.profile();
        qputenv("ZEM_VIEW_PROFILE", QByteArray::fromStdString(profile));
        ASSERT_TRUE(Start({shown}));
        c.then();
        // A snapshot of the whole test folder is taken before the exit and compared after it, so
        // any write at all, to any name, fails the check.
        const auto before = Snapshot(dir.Path(""));
        app->ExitInstance();
        EXPECT_EQ(Snapshot(dir.Path("")), before);
        const QString said = Frame()->GetStatusBar()->GetMessageText();
        EXPECT_EQ(said, QString::fromUtf8(MessageUtf8(MessageId::profileIsReadHere))) << said.toStdString();
        app.reset();
    }
    // Any other profile is written as ever.
    qputenv("ZEM_VIEW_PROFILE", QByteArray::fromStdString(ProfilePath()));
    const std::string shown = Write("shown.mot");
    ASSERT_TRUE(Start({shown}));
    app->ExitInstance();
    EXPECT_EQ(CTempDir::Read(ProfilePath()), "[Recent File List]\nFile1=" + shown + "\n");
}
