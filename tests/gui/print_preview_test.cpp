// Print preview in a main window with a stand-in view: it takes the client
// area's place and gives it back, draws through the view's steps on the
// printer, and its bar and keys behave for a document of one page.
#include "support/fake_ui.h"
#include "support/temp_dir.h"

#include "framework/gui/dc.h"
#include "framework/gui/print.h"
#include "framework/gui/printpreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records its steps like the job test's view, but its prepare calls DoPreparePrinting, so preview
// and printing go through the real preparation.
struct CStandInView {
    std::vector<std::string> calls;
    // m_bPreview as each call of prepare saw it, in call order.
    std::vector<BOOL> previewFlags;
    int dpiAtBegin = 0;
    BOOL prepareAnswer = TRUE;
    // Set by the fixture to the pane inside the splitter; it is the only link the steps give to
    // the window whose client area the preview replaces.
    QWidget* pWidget = nullptr;

    CPrintSteps Steps()
    {
        CPrintSteps steps;
        steps.prepare = [this](CPrintInfo* pInfo) {
            calls.push_back("prepare");
            previewFlags.push_back(pInfo->m_bPreview);
            // When prepareAnswer is FALSE, the && stops evaluation, so DoPreparePrinting is never
            // called and no dialog can appear.
            return prepareAnswer && DoPreparePrinting(pInfo);
        };
        steps.begin = [this](CDC* pDC, CPrintInfo*) {
            calls.push_back("begin");
            dpiAtBegin = pDC->GetDeviceCaps(LOGPIXELSY);
        };
        steps.print = [this](CDC* pDC, CPrintInfo*) {
            calls.push_back("print");
            pDC->TextOut(100, 100, "PAGE");
        };
        steps.end = [this](CDC*, CPrintInfo*) { calls.push_back("end"); };
        steps.title = [] { return CString("hello.mot"); };
        steps.pWidget = pWidget;
        return steps;
    }
};

// Answers the print dialog with OK, leaving the printer as it is.
class CAcceptingDialogs : public IPrintDialogs {
public:
    // Returning TRUE without touching the printer keeps the fixture's PDF output, and no modal
    // dialog blocks the test.
    BOOL DoPrintDialog(QPrinter*, CPrintInfo*) override { return TRUE; }
    BOOL DoPrintSetupDialog(QPrinter*, QWidget*) override { return TRUE; }
};

class PrintPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page count is shared by all tests, so it is reset here and again in TearDown;
        // otherwise one test's two-page setting would carry over.
        CPrintPreview::SetPreviewPages(0);
        m_frame = std::make_unique<QMainWindow>();
        m_pToolBar = m_frame->addToolBar(QStringLiteral("bar"));
        m_pSplitter = new QSplitter;
        m_pPane = new QWidget(m_pSplitter);
        // The window takes ownership of the splitter, and through it of the pane, so neither is
        // deleted by hand.
        m_frame->setCentralWidget(m_pSplitter);
        m_frame->resize(800, 600);
        // Shown so that the visibility checks before and after the preview mean something.
        m_frame->show();
        m_view.pWidget = m_pPane;
        AfxGetPrinter().setOutputFormat(QPrinter::PdfFormat);
        AfxGetPrinter().setOutputFileName(QString::fromStdString(m_pdf));
    }
    void TearDown() override
    {
        // Destroying the window also destroys every widget it owns, including a preview that is
        // still open.
        m_frame.reset();
        SetPrintDialogs(nullptr);
        CPrintPreview::SetPreviewPages(0);
    }

    // Returns null when no preview was attached to the window; callers check this with ASSERT_NE
    // before using it.
    CPrintPreview* OpenPreview()
    {
        EXPECT_TRUE(RunPrintPreview(m_view.Steps()));
        return CPrintPreview::Find(m_frame.get());
    }

    // sendEvent delivers the key press at once, so its effect is visible when Press returns; no
    // key release is sent.
    static void Press(QWidget* pTarget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &press);
    }

    CFakeUserInterface m_ui;
    CTempDir m_dir;
    std::string m_pdf = m_dir.Path("preview.pdf");
    std::unique_ptr<QMainWindow> m_frame;
    QToolBar* m_pToolBar = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QWidget* m_pPane = nullptr;
    CStandInView m_view;
};

TEST_F(PrintPreviewTest, ReplacesTheClientAreaDrawsOnThePrinterAndGivesItBackOnEsc)
{
    CPrintPreview* pPreview = OpenPreview();
    ASSERT_NE(pPreview, nullptr);
    // The splitter is only hidden, not destroyed, so it can become the central widget again.
    EXPECT_EQ(m_frame->centralWidget(), pPreview);
    EXPECT_FALSE(m_pSplitter->isVisible());
    EXPECT_FALSE(m_pToolBar->isVisible());
    // An open preview has run prepare, begin and print, but not end; end comes only when the
    // preview closes.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"prepare", "begin", "print"}));
    EXPECT_EQ(m_view.previewFlags, std::vector<BOOL>{TRUE});
    EXPECT_EQ(m_view.dpiAtBegin, AfxGetPrinter().logicalDpiY());
    EXPECT_EQ(pPreview->GetPreviewWidget()->pageCount(), 1);
    // A second preview in the same window is not stacked on the first.
    EXPECT_FALSE(RunPrintPreview(m_view.Steps()));

    int closed = 0;
    QObject::connect(pPreview, &CPrintPreview::closed, [&closed] { ++closed; });
    // Escape goes to the focused widget if there is one, otherwise to the preview widget.
    QWidget* pFocus = QApplication::focusWidget() ? QApplication::focusWidget() : pPreview->GetPreviewWidget();
    Press(pFocus, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(m_frame->centralWidget(), m_pSplitter);
    EXPECT_TRUE(m_pSplitter->isVisible());
    EXPECT_TRUE(m_pToolBar->isVisible());
    EXPECT_EQ(m_view.calls.back(), "end");
    // Exactly one begin and one end: the refused second preview above started no steps of its own
    // that reached begin.
    EXPECT_EQ(std::count(m_view.calls.begin(), m_view.calls.end(), "end"), 1);
    EXPECT_EQ(std::count(m_view.calls.begin(), m_view.calls.end(), "begin"), 1);
}

TEST_F(PrintPreviewTest, BarOfAOnePageDocument)
{
    CPrintPreview* pPreview = OpenPreview();
    ASSERT_NE(pPreview, nullptr);
    auto button = [&](CPrintPreview::Button which) { return pPreview->GetButton(which); };
    EXPECT_EQ(button(CPrintPreview::buttonPrint)->text(), QStringLiteral("印刷(&P)..."));
    EXPECT_EQ(button(CPrintPreview::buttonClose)->text(), QStringLiteral("閉じる(&C)"));
    EXPECT_FALSE(button(CPrintPreview::buttonNext)->isEnabled());
    EXPECT_FALSE(button(CPrintPreview::buttonPrev)->isEnabled());
    // A one-page document has no second page to show, so the two-page button is disabled.
    EXPECT_EQ(button(CPrintPreview::buttonTwoPage)->text(), QStringLiteral("2 ﾍﾟｰｼﾞ(&T)"));
    EXPECT_FALSE(button(CPrintPreview::buttonTwoPage)->isEnabled());

    // Zoom: whole page, then two steps closer, and back.
    EXPECT_TRUE(button(CPrintPreview::buttonZoomIn)->isEnabled());
    EXPECT_FALSE(button(CPrintPreview::buttonZoomOut)->isEnabled());
    // The zoom factor at state 0, the whole page, used as the base for the comparison below.
    const double whole = pPreview->GetPreviewWidget()->zoomFactor();
    button(CPrintPreview::buttonZoomIn)->click();
    button(CPrintPreview::buttonZoomIn)->click();
    EXPECT_EQ(pPreview->GetZoomState(), 2);
    // Two steps in give a factor above three times the whole page. State 2 is the last step, so
    // zoom-in becomes disabled.
    EXPECT_GT(pPreview->GetPreviewWidget()->zoomFactor(), whole * 3);
    EXPECT_FALSE(button(CPrintPreview::buttonZoomIn)->isEnabled());
    button(CPrintPreview::buttonZoomOut)->click();
    button(CPrintPreview::buttonZoomOut)->click();
    EXPECT_EQ(pPreview->GetZoomState(), 0);
    EXPECT_FALSE(button(CPrintPreview::buttonZoomOut)->isEnabled());

    // Page Down and Page Up have no other page to go to.
    Press(pPreview->GetPreviewWidget(), Qt::Key_PageDown);
    Press(pPreview->GetPreviewWidget(), Qt::Key_PageUp);
    // Still on page 1, and the same preview is still open.
    EXPECT_EQ(pPreview->GetPreviewWidget()->currentPage(), 1);
    EXPECT_EQ(CPrintPreview::Find(m_frame.get()), pPreview);

    button(CPrintPreview::buttonClose)->click();
    EXPECT_EQ(m_frame->centralWidget(), m_pSplitter);
}

TEST_F(PrintPreviewTest, TwoPagesRememberedFromTheProfileCanBeSwitchedBackToOne)
{
    // 2 as if read from the profile; the toggle then offers a single page.
    CPrintPreview::SetPreviewPages(2);
    CPrintPreview* pPreview = OpenPreview();
    ASSERT_NE(pPreview, nullptr);
    QPushButton* pToggle = pPreview->GetButton(CPrintPreview::buttonTwoPage);
    EXPECT_EQ(pToggle->text(), QStringLiteral("1 ﾍﾟｰｼﾞ(&O)"));
    EXPECT_TRUE(pToggle->isEnabled());
    EXPECT_EQ(pPreview->GetPreviewWidget()->viewMode(), QPrintPreviewWidget::AllPagesView);

    pToggle->click();
    EXPECT_EQ(pToggle->text(), QStringLiteral("2 ﾍﾟｰｼﾞ(&T)"));
    // Back on one page, the toggle is disabled because the document has only one page, and the
    // stored count becomes 1.
    EXPECT_FALSE(pToggle->isEnabled());
    EXPECT_EQ(pPreview->GetPreviewWidget()->viewMode(), QPrintPreviewWidget::SinglePageView);
    EXPECT_EQ(CPrintPreview::GetPreviewPages(), 1);
    pPreview->ClosePreview();
}

TEST_F(PrintPreviewTest, PrintButtonClosesThePreviewAndPrints)
{
    CAcceptingDialogs dialogs;
    SetPrintDialogs(&dialogs);
    CPrintPreview* pPreview = OpenPreview();
    ASSERT_NE(pPreview, nullptr);
    // Cleared after opening, so the trace shows only what the button does.
    m_view.calls.clear();
    pPreview->GetButton(CPrintPreview::buttonPrint)->click();

    EXPECT_EQ(m_frame->centralWidget(), m_pSplitter);
    // The preview's end runs before the job's prepare, so the preview has finished with the
    // printer before the job begins.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"end", "prepare", "begin", "print", "end"}));
    // The job's prepare sees m_bPreview as FALSE.
    EXPECT_EQ(m_view.previewFlags.back(), FALSE);
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QString::fromStdString(m_pdf), QStringLiteral("-")});
    pdftotext.waitForFinished(30000);
    EXPECT_TRUE(pdftotext.readAllStandardOutput().contains("PAGE"));
}

TEST_F(PrintPreviewTest, RefusedPreparationLeavesTheWindowAlone)
{
    m_view.prepareAnswer = FALSE;
    // A refused preparation leaves the central widget, the toolbar and the steps untouched after
    // prepare.
    EXPECT_FALSE(RunPrintPreview(m_view.Steps()));
    EXPECT_EQ(m_frame->centralWidget(), m_pSplitter);
    EXPECT_TRUE(m_pToolBar->isVisible());
    EXPECT_EQ(m_view.calls, std::vector<std::string>{"prepare"});
}

TEST_F(PrintPreviewTest, WindowClosedDuringThePreviewStillEndsIt)
{
    ASSERT_NE(OpenPreview(), nullptr);
    // Destroying the window while the preview is open still calls end.
    m_frame.reset();
    EXPECT_EQ(m_view.calls.back(), "end");
}

} // namespace
