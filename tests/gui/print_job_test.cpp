// The print job of the framework with a stand-in view: the order of the
// steps, the printer measurements they see, the printing dialog and its
// Cancel, printers that cannot start, file errors, and Qt's print dialog.
#include "support/fake_ui.h"
#include "support/temp_dir.h"

#include "base/file.h"
#include "framework/gui/dc.h"
#include "framework/gui/print.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Starts the tool with the given arguments, waits up to 30 seconds for it to end and returns what
// it wrote to standard output. A tool that cannot start gives an empty string, so the caller's
// check fails instead of the test stopping.
std::string RunTool(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    process.waitForFinished(30000);
    return process.readAllStandardOutput().toStdString();
}

// Extracts the PDF's text with pdftotext; the "-" argument sends the text to standard output
// instead of to a file next to the PDF.
std::string PdfText(const std::string& pdf)
{
    return RunTool(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
}

// Reads the count from pdfinfo's "Pages:" line. stoi skips the blanks after the six characters of
// "Pages:", so "Pages:          1" gives 1. Output without that line, for example when the file is
// missing, gives -1.
int PdfPages(const std::string& pdf)
{
    const std::string info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// A view that records its steps and prints one line of text.
struct CRecordingView {
    // Each step appends its name, and the print step adds the page number, so a test compares the
    // whole sequence with the order it expects.
    std::vector<std::string> calls;
    // A copy of the info as prepare saw it, so the direct and preview flags can be checked after
    // the job has returned.
    CPrintInfo seenInfo;
    // Read from the device context that begin receives, then compared with the shared printer's
    // logicalDpiY and height.
    int dpiAtBegin = 0;
    int vertResAtBegin = 0;
    std::vector<QString> buttonsDuringPrint;  // of the modal dialog
    // Texts of the labels in the active modal widget while a page prints; nothing is recorded if
    // no modal widget is active.
    std::vector<QString> labelsDuringPrint;
    // When set, the print step clicks each push button of the modal dialog. In the printing dialog
    // that button is its single Cancel.
    bool cancelDuringPrint = false;
    // When set, the print step throws a CFileException after drawing the page, so the job meets a
    // file error in the middle of a page.
    bool throwDuringPrint = false;
    // Returned by prepare; FALSE makes the job stop before begin.
    BOOL prepareAnswer = TRUE;
    CString source;  // the file the pages are made from
    // Created in begin from the device's vertical dpi, then selected only around the one TextOut
    // of each page.
    CFont font;

    // The lambdas capture this, so the view must outlive any job that runs them. They read the
    // flags when each step runs, not when Steps is called.
    CPrintSteps Steps()
    {
        CPrintSteps steps;
        steps.prepare = [this](CPrintInfo* pInfo) {
            calls.push_back("prepare");
            // Copied by value, so the info stays readable after the job has ended.
            seenInfo = *pInfo;
            return prepareAnswer;
        };
        steps.begin = [this](CDC* pDC, CPrintInfo*) {
            calls.push_back("begin");
            dpiAtBegin = pDC->GetDeviceCaps(LOGPIXELSY);
            vertResAtBegin = pDC->GetDeviceCaps(VERTRES);
            LOGFONT lf;
            lf.lfHeight = 200;
            font.CreateFontIndirect(&lf, dpiAtBegin);
        };
        steps.print = [this](CDC* pDC, CPrintInfo* pInfo) {
            calls.push_back("print " + std::to_string(pInfo->m_nCurPage));
            // The previous font is selected back after drawing, which leaves the job's device
            // context as it was handed over.
            CFont* pOld = pDC->SelectObject(&font);
            pDC->TextOut(300, 300, "PRINTED BY THE VIEW");
            pDC->SelectObject(pOld);
            // With no modal widget active, no labels or buttons are recorded and no Cancel is
            // clicked.
            if (QWidget* pModal = QApplication::activeModalWidget()) {
                for (QLabel* pLabel : pModal->findChildren<QLabel*>())
                    labelsDuringPrint.push_back(pLabel->text());
                for (QPushButton* pButton : pModal->findChildren<QPushButton*>()) {
                    buttonsDuringPrint.push_back(pButton->text());
                    if (cancelDuringPrint)
                        pButton->click();
                }
            }
            if (throwDuringPrint)
                throw CFileException(CFileException::hardIO, 5, "/tmp/x.mot");
        };
        steps.end = [this](CDC*, CPrintInfo*) { calls.push_back("end"); };
        // 52 characters long, so the tests can see it cut to its first 31 characters, both as the
        // document name and as a label.
        steps.title = [] { return CString("a title that is longer than thirty-one characters.mot"); };
        // Reads source when the job asks for it, so a value a test sets after calling Steps still
        // counts.
        steps.source = [this] { return source; };
        return steps;
    }
};

// Before each test, points the one shared printer at a PDF in a fresh temporary folder. After each
// test, clears the command-line printer and the dialog override, since both outlive a single test.
class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AfxGetPrinter returns the same printer object for every test in the process, so each
        // test starts by resetting its output format and output file.
        QPrinter& printer = AfxGetPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_pdf));
    }
    void TearDown() override
    {
        SetCommandLinePrinter(CString());
        SetPrintDialogs(nullptr);
    }

    // Collects the messages the job would show to the user, so tests can compare their texts.
    CFakeUserInterface m_ui;
    CTempDir m_dir;
    // Members are initialized in the order they are declared, so m_dir already exists and the PDF
    // path lies inside it.
    std::string m_pdf = m_dir.Path("out.pdf");
    CRecordingView m_view;
};

TEST_F(PrintJobTest, DirectPrintRunsTheStepsInOrderOnThePrinterAndShowsTheJob)
{
    // TRUE asks for direct printing; the m_bDirect check below confirms what prepare received.
    EXPECT_TRUE(RunPrintJob(m_view.Steps(), TRUE));

    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "print 1", "end"}));
    EXPECT_TRUE(m_view.seenInfo.m_bDirect);
    EXPECT_FALSE(m_view.seenInfo.m_bPreview);
    const QPrinter& printer = AfxGetPrinter();
    EXPECT_EQ(m_view.dpiAtBegin, printer.logicalDpiY());
    EXPECT_EQ(m_view.vertResAtBegin, printer.height());
    // The title is cut to its first 31 characters as the printer's document name, and the same
    // text appears as the dialog's first label.
    EXPECT_EQ(printer.docName(), QStringLiteral("a title that is longer than thi"));

    // The printing dialog while the page printed: document, printer, page.
    EXPECT_EQ(m_view.buttonsDuringPrint, std::vector<QString>{QStringLiteral("ｷｬﾝｾﾙ")});
    // The dialog's labels, in order: document name, then output format and file, then the page
    // being printed.
    EXPECT_EQ(m_view.labelsDuringPrint,
              (std::vector<QString>{QStringLiteral("a title that is longer than thi"),
                                    QStringLiteral("PDF - ") + QString::fromStdString(m_pdf),
                                    QStringLiteral("ﾍﾟｰｼﾞ 1")}));
    // Checked after the job has returned: the printing dialog must be closed before RunPrintJob
    // ends.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    EXPECT_EQ(PdfPages(m_pdf), 1);
    EXPECT_NE(PdfText(m_pdf).find("PRINTED BY THE VIEW"), std::string::npos);
    // A successful job shows no message.
    EXPECT_TRUE(m_ui.messages.empty());
}

TEST_F(PrintJobTest, RefusedPreparationPrintsNothingAndSkipsTheOtherSteps)
{
    m_view.prepareAnswer = FALSE;
    // When prepare returns FALSE, begin, print and end are never called and the output file is
    // never created.
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, std::vector<std::string>{"prepare"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
}

TEST_F(PrintJobTest, CancelInThePrintingDialogLeavesNoOutputAndStillEndsTheJob)
{
    // In time, before the job starts: the page is never drawn.
    QTimer::singleShot(0, [] {
        // Fires once the event loop runs inside the job, while the printing dialog is modal. The
        // first push button found is clicked; in this dialog that is Cancel.
        if (QWidget* pModal = QApplication::activeModalWidget())
            pModal->findChild<QPushButton*>()->click();
    });
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    // end still runs after a Cancel that came before any page, so whatever begin set up is undone.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "end"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));

    // While the page prints: the file written so far goes.
    m_view.calls.clear();
    // This time Cancel is clicked from inside the print step, after the page was drawn.
    m_view.cancelDuringPrint = true;
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "print 1", "end"}));
    // The partly written PDF is removed, because it did not exist before the job.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PrintJobTest, PrinterThatCannotStartGivesTheMessageAndLeavesAUsablePrinter)
{
    // An output file in a folder that does not exist makes the printer fail to start after begin.
    // end still runs, and exactly one message is shown.
    AfxGetPrinter().setOutputFileName(QString::fromStdString(m_dir.Path("missing/dir/out.pdf")));
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "end"}));
    EXPECT_EQ(m_ui.messages, std::vector<std::string>{"印刷ｼﾞｮﾌﾞを開始できませんでした。"});

    // Qt leaves a printer whose start failed unusable; the next job must
    // still print, on a printer with the same settings.
    AfxGetPrinter().setOutputFileName(QString::fromStdString(m_pdf));
    m_view.calls.clear();
    EXPECT_TRUE(RunPrintJob(m_view.Steps(), TRUE));
    // After the failed start, the printer still uses the PDF format set in SetUp.
    EXPECT_EQ(AfxGetPrinter().outputFormat(), QPrinter::PdfFormat);
    EXPECT_NE(PdfText(m_pdf).find("PRINTED BY THE VIEW"), std::string::npos);
}

TEST_F(PrintJobTest, CommandLinePrinterThatDoesNotExistPrintsNothing)
{
    // A command-line printer name that matches no printer fails before begin. In the previous test
    // begin had already run.
    SetCommandLinePrinter("no printer has this name");
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "end"}));
    EXPECT_EQ(m_ui.messages, std::vector<std::string>{"印刷ｼﾞｮﾌﾞを開始できませんでした。"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
}

// Printing into the file the pages come from would destroy it: refused under
// any of its names, before the printer opens anything for writing.
TEST_F(PrintJobTest, PrintToTheSourceFileIsRefusedUnderAnyName)
{
    // The subfolder must exist so that the path "sub/../in.mot" can be resolved.
    std::filesystem::create_directories(m_dir.Path("sub"));
    m_view.source = m_dir.Write("in.mot", "S113100048656C6C6F2C20576F726C6420313233DE\n");
    // A symbolic link and a hard link give two more names for the same file. The hard link's
    // resolved path differs from the source's, so comparing path strings cannot catch it.
    std::filesystem::create_symlink(m_view.source, m_dir.Path("soft.mot"));
    std::filesystem::create_hard_link(m_view.source, m_dir.Path("hard.mot"));
    const std::string names[] = {
        m_view.source,
        m_dir.Path("sub/../in.mot"),
        m_dir.Path("soft.mot"),
        m_dir.Path("hard.mot"),
        "in.mot",  // relative to the working folder
    };
    // The working folder is shared by the whole process, so it is saved here and restored after
    // the loop. The relative name needs the temporary folder to be the working folder.
    const QString workingFolder = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(m_dir.Path("")));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        m_view.calls.clear();
        m_ui.messages.clear();
        AfxGetPrinter().setOutputFileName(QString::fromStdString(name));
        EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
        // LastPrintJobPrinted stays false for each refused name.
        EXPECT_FALSE(LastPrintJobPrinted());
        // Refused after prepare and before begin; end still runs.
        EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "end"}));
        EXPECT_EQ(m_ui.messages, std::vector<std::string>{"入力ファイルと出力ファイルが同じです！"});
        // The source's bytes are unchanged, so the file was never opened for writing under any of
        // its names.
        EXPECT_EQ(CTempDir::Read(m_view.source), "S113100048656C6C6F2C20576F726C6420313233DE\n");
        // The link is still a symbolic link; it was not replaced by a regular file written through
        // its name.
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.Path("soft.mot")));
    }
    QDir::setCurrent(workingFolder);

    // Another file prints as ever.
    AfxGetPrinter().setOutputFileName(QString::fromStdString(m_pdf));
    EXPECT_TRUE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_TRUE(LastPrintJobPrinted());
}

// A cancelled job removes what it wrote only where it created the file.
TEST_F(PrintJobTest, CancelledJobKeepsAnOutputFileThatWasThereBefore)
{
    // The file exists before the job. The cancelled job must leave it in place; only its existence
    // is checked, not its contents.
    m_dir.Write("out.pdf", "the user's file");
    m_view.cancelDuringPrint = true;
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "print 1", "end"}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_pdf)));
}

TEST_F(PrintJobTest, FileErrorWhilePrintingIsReportedAndLeavesNoOutput)
{
    m_view.throwDuringPrint = true;
    EXPECT_FALSE(RunPrintJob(m_view.Steps(), TRUE));
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "print 1", "end"}));
    // ASSERT ends the test here if the count is wrong, so messages[0] below never reads past the
    // end.
    ASSERT_EQ(m_ui.messages.size(), 1u);
    // The message names the file carried by the exception; here "/tmp/x.mot" should show up as
    // "x.mot".
    EXPECT_NE(m_ui.messages[0].find("x.mot"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Qt's own print dialog, answered the way a user would: the flags decide what
// it offers, and the range chosen comes back in the flags.
struct DialogCase {
    const char* name;
    const char* radioToChoose;  // null: keep what the dialog shows first
    // true presses OK, false presses Cancel.
    bool accept;
    // What DoPreparePrinting should return for this case.
    BOOL expectedResult;
    // After an accepted dialog, the range bits expected in m_dwFlags among PD_SELECTION,
    // PD_PAGENUMS and PD_CURRENTPAGE.
    DWORD expectedRange;
};

// Derives from PrintJobTest so each case gets the same printer, set to write a PDF file.
class PrintDialogTest : public PrintJobTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(PrintDialogTest, OffersAllAndSelectionWithoutPagesAndReportsTheChoice)
{
    const DialogCase& c = GetParam();
    bool selectionFirst = false;
    bool pagesEnabled = true;
    // Fires while DoPreparePrinting shows Qt's dialog modally. The lambda captures by reference,
    // and the test reads the two flags only after DoPreparePrinting returns.
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        // If either radio button is missing, selectionFirst stays false and pagesEnabled stays
        // true, so the checks below fail.
        auto* pSelection = pDialog->findChild<QRadioButton*>(QStringLiteral("printSelection"));
        auto* pPages = pDialog->findChild<QRadioButton*>(QStringLiteral("printRange"));
        selectionFirst = pSelection && pSelection->isChecked();
        pagesEnabled = !pPages || pPages->isEnabled();
        if (c.radioToChoose)
            pDialog->findChild<QRadioButton*>(QString::fromLatin1(c.radioToChoose))->setChecked(true);
        if (c.accept)
            pDialog->accept();
        else
            pDialog->reject();
    });
    CPrintInfo info;
    // Selection is allowed and page numbers are not, so the dialog should start on Selection with
    // the page range disabled. PD_NOSELECTION is cleared in case the default flags contain it.
    info.m_dwFlags = (info.m_dwFlags & ~PD_NOSELECTION) | PD_SELECTION | PD_NOPAGENUMS;
    EXPECT_EQ(DoPreparePrinting(&info), c.expectedResult);
    EXPECT_TRUE(selectionFirst);
    EXPECT_FALSE(pagesEnabled);
    if (c.accept) {
        // Only the three range bits are compared: Selection gives PD_SELECTION and All gives 0.
        EXPECT_EQ(info.m_dwFlags & (PD_SELECTION | PD_PAGENUMS | PD_CURRENTPAGE), c.expectedRange);
        // The printer was set to a file before: the dialog keeps it.
        EXPECT_TRUE(info.m_dwFlags & PD_PRINTTOFILE);
        // The output file is still the fixture's PDF.
        EXPECT_EQ(AfxGetPrinter().outputFileName().toStdString(), m_pdf);
    }
}

// The lambda turns each case's name into the test's suffix, for example .../Selection.
INSTANTIATE_TEST_SUITE_P(Choices, PrintDialogTest,
                         ::testing::Values(DialogCase{"Selection", nullptr, true, TRUE, PD_SELECTION},
                                           DialogCase{"All", "printAll", true, TRUE, 0},
                                           DialogCase{"Cancel", nullptr, false, FALSE, 0}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

TEST_F(PrintJobTest, NoDialogForPreviewOrDirectPrint)
{
    // preview 0 is direct printing and preview 1 is preview. No timer answers a dialog here, so a
    // dialog shown in either case would block the test.
    for (int preview = 0; preview < 2; ++preview) {
        CPrintInfo info;
        info.m_bPreview = preview;
        info.m_bDirect = !preview;
        info.m_dwFlags = PD_SELECTION;
        EXPECT_TRUE(DoPreparePrinting(&info));
        EXPECT_EQ(info.m_dwFlags, static_cast<DWORD>(PD_SELECTION));
    }
}

TEST_F(PrintJobTest, PrintSetupShowsQtsDialogOnTheSharedPrinter)
{
    QString title;
    QString okText;
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        // The dialog edits the very printer that jobs print on, so what the user chooses there
        // applies to later jobs.
        EXPECT_EQ(pDialog->printer(), &AfxGetPrinter());
        title = pDialog->windowTitle();
        if (auto* pButtons = pDialog->findChild<QDialogButtonBox*>())
            okText = pButtons->button(QDialogButtonBox::Ok)->text();
        pDialog->reject();
    });
    EXPECT_FALSE(RunPrintSetup(nullptr));
    EXPECT_EQ(title, QStringLiteral("ﾌﾟﾘﾝﾀの設定"));
    EXPECT_EQ(okText, QStringLiteral("OK"));
}

} // namespace
