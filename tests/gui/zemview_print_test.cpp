// Printing of the pane: the page layout measured on a printer of known
// metrics, and real prints into PDF files read back as text.
#include "app_fixture.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "framework/gui/dc.h"
#include "framework/gui/print.h"
#include "framework/gui/printpreview.h"
#include "base/strings.h"
#include "view/pane_text.h"
#include "view/zemview.h"
#include "zemview_test_peer.h"

#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QSplitter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A printer of known metrics that records what is drawn on it.
class CFakePrinterDC : public CDC {
public:
    // One call to TextOut or TextOutUnicode: where it was drawn, the text, and the font selected
    // at that moment, so a test can check that every text used the print font.
    struct Text {
        int x;
        int y;
        CString text;
        CFont* font;
    };
    // One segment, from the point of the last MoveTo to the point given to LineTo.
    struct Line {
        int x1, y1, x2, y2;
    };

    // The line height is split into tmHeight and tmExternalLeading so that their sum gives it back
    // exactly under integer division: for 25, 25 - 2 = 23 and 2, summing to 25. Every character is
    // 10 pixels wide, matching both extent methods.
    CFakePrinterDC(int lineHeight, int vertRes, int horzRes) : m_vertRes(vertRes), m_horzRes(horzRes)
    {
        m_tm.tmHeight = lineHeight - lineHeight / 10;
        m_tm.tmExternalLeading = lineHeight / 10;
        m_tm.tmAveCharWidth = 10;
    }

    // Only the page size and a resolution of 600 dpi on both axes are answered; any other index
    // gives 0. The 600 dpi is what makes the print font's height MulDiv(130, 600, 720) in the font
    // test.
    int GetDeviceCaps(int index) const override
    {
        switch (index) {
        case HORZRES:
            return m_horzRes;
        case VERTRES:
            return m_vertRes;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 600;
        default:
            return 0;
        }
    }
    // Hands back the font that was selected before, so the pane can restore it; tests then expect
    // nullptr, the fake's first selection, to be selected again after printing.
    CFont* SelectObject(CFont* pFont) override
    {
        CFont* previous = m_selected;
        m_selected = pFont;
        return previous;
    }
    BOOL GetTextMetrics(TEXTMETRIC* pMetrics) const override
    {
        *pMetrics = m_tm;
        return TRUE;
    }
    // Extents are 10 pixels per element of the string's size(); the underline and centring
    // expectations below rest on this.
    int GetTextExtent(const CString& text) const override { return static_cast<int>(text.size()) * 10; }
    void TextOut(int x, int y, const CString& text) override { texts.push_back({x, y, text, m_selected}); }
    // Text drawn as Unicode is recorded in UTF-8.
    void TextOutUnicode(int x, int y, const QString& text) override
    {
        // Stored as UTF-8 so that the recorded text compares directly with std::string paths and
        // lines.
        texts.push_back({x, y, text.toUtf8().toStdString(), m_selected});
    }
    int GetTextExtentUnicode(const QString& text) const override { return static_cast<int>(text.size()) * 10; }
    // LineTo records a segment from this point but does not move it, so each recorded line starts
    // at the last MoveTo point.
    void MoveTo(int x, int y) override { m_current = {x, y, x, y}; }
    void LineTo(int x, int y) override { lines.push_back({m_current.x1, m_current.y1, x, y}); }
    // Inversion and the background mode draw nothing here; the mode call reports OPAQUE as the
    // mode it replaced.
    void InvertRect(const CRect&) override {}
    int SetBkMode(int) override { return OPAQUE; }

    CFont* Selected() const { return m_selected; }

    // Kept in drawing order: tests take texts[0] as the page header and the entries after it as
    // body rows.
    std::vector<Text> texts;
    std::vector<Line> lines;

private:
    TEXTMETRIC m_tm;
    int m_vertRes;
    int m_horzRes;
    CFont* m_selected = nullptr;
    // All zero until the first MoveTo.
    Line m_current{};
};

// An S-record file: a header, then data records, with an S5 record (which
// decodes to an empty line) at every index in emptyAt.
std::string DownloadFile(int dataLines, const std::vector<int>& emptyAt = {})
{
    // The header record comes first, so data record i ends up as the file's line index i and
    // number i + 1.
    std::ostringstream out;
    out << "S00E000048454C4C4F2020204D4F542D\n";
    for (int i = 1; i <= dataLines; ++i) {
        // An index in emptyAt replaces data record i with the S5 record, so that line still takes
        // its place but decodes to nothing.
        if (std::find(emptyAt.begin(), emptyAt.end(), i) != emptyAt.end()) {
            out << "S5030001FB\n";
            continue;
        }
        // Each data record carries count 0x13 (two address bytes, 16 data bytes, one checksum),
        // address i * 16 and bytes cycling through letters from 0x41. For i = 1: address 0010,
        // bytes 42 to 51, sum 0x13 + 0x00 + 0x10 + 1176 = 0x4BB, checksum ~0xBB = 44.
        const unsigned address = static_cast<unsigned>(i) * 16;
        unsigned sum = 0x13 + ((address >> 8) & 0xFF) + (address & 0xFF);
        out << StrFormat("S113%04X", address & 0xFFFF);
        for (int b = 0; b < 16; ++b) {
            const unsigned byte = 0x41 + static_cast<unsigned>((i + b) % 26);
            sum += byte;
            out << StrFormat("%02X", byte);
        }
        out << StrFormat("%02X\n", ~sum & 0xFF);
    }
    return out.str();
}

// Runs pdftotext with -layout and "-" as the output, so the page text comes back on standard
// output; if the tool fails or is absent, the result is empty.
std::string PdfText(const std::string& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().toStdString();
}

// Reads the number after "Pages:" in pdfinfo's report, with stoi skipping the blanks before it; -1
// when no such field appears, as when the tool does not run.
int PdfPages(const std::string& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    process.waitForFinished(30000);
    const std::string info = process.readAllStandardOutput().toStdString();
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Runs of blanks as one: pdftotext places words by their positions and may
// widen a gap by a blank.
std::string Squeezed(const std::string& text)
{
    // A blank is kept only when the text so far is empty or does not already end in one: "a   b"
    // becomes "a b".
    std::string out;
    for (char c : text) {
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    }
    return out;
}

// The body rows of a page as pdftotext lays them out: lines that begin with
// a five-digit number.
std::vector<std::string> NumberedRows(const std::string& text)
{
    // A row qualifies when, after its leading blanks, five digits are followed by a blank and at
    // least one more character; the header line with the path is therefore left out. Each row is
    // returned without its leading blanks and squeezed.
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.size() > first + 6 && line[first + 5] == ' ' &&
            line.substr(first, 5).find_first_not_of("0123456789") == std::string::npos)
            rows.push_back(Squeezed(line.substr(first)));
    }
    return rows;
}

// The print dialog answered with All or Selection.
class CChoosingDialogs : public IPrintDialogs {
public:
    // bAll chooses the answer; DoPrintDialog always returns TRUE, so the job goes on in both
    // cases.
    explicit CChoosingDialogs(bool bAll) : m_bAll(bAll) {}
    BOOL DoPrintDialog(QPrinter*, CPrintInfo* pInfo) override
    {
        // Counted so that tests can check the dialog came up exactly once per job.
        ++shown;
        // For All, the selection and page-number flags are cleared; otherwise the flags stay as
        // the job set them.
        if (m_bAll)
            pInfo->m_dwFlags &= ~(PD_SELECTION | PD_PAGENUMS);
        return TRUE;
    }
    // The setup dialog is accepted without changing the printer.
    BOOL DoPrintSetupDialog(QPrinter*, QWidget*) override { return TRUE; }
    int shown = 0;

private:
    bool m_bAll;
};

class ZemViewPrintTest : public ::testing::Test {
protected:
    // Two panes in one splitter, registered with the document in the order left then right. The
    // shared printer writes PDF into m_pdf, so direct prints land in a file the tests read back.
    void SetUp() override
    {
        m_frame = std::make_unique<QMainWindow>();
        auto* pSplitter = new QSplitter;
        m_pLeft = new CZemView(pSplitter);
        m_pRight = new CZemView(pSplitter);
        m_frame->setCentralWidget(pSplitter);
        m_doc.AddView(m_pLeft);
        m_doc.AddView(m_pRight);
        m_frame->resize(900, 600);
        AfxGetPrinter().setOutputFormat(QPrinter::PdfFormat);
        AfxGetPrinter().setOutputFileName(QString::fromStdString(m_pdf));
    }
    // Clears the dialog hook, which points at an object local to the test that installed it.
    void TearDown() override { SetPrintDialogs(nullptr); }

    void Open(const std::string& name, const std::string& bytes)
    {
        const CString path = m_dir.Write(name, bytes);
        // A template is made per call over the fixture's document; the assertion checks that
        // reopening returns that same document rather than a new one.
        CSingleDocTemplate docTemplate(&m_doc, "無題");
        ASSERT_EQ(docTemplate.OpenDocumentFile(&path), &m_doc);
    }

    // Begins a job on the fake printer and draws the page.
    void PrintOn(CZemView* pPane, CFakePrinterDC* pDC, BOOL bFromTop = FALSE)
    {
        // A fresh CPrintInfo per call. OnEndPrinting is not called, so the print font and layout
        // values stay in place for the test to inspect afterwards.
        CPrintInfo info;
        CZemViewTestPeer::SetPrintFromTop(pPane, bFromTop);
        pPane->OnBeginPrinting(pDC, &info);
        pPane->OnPrint(pDC, &info);
    }

    CFakeUserInterface m_ui;
    CTempDir m_dir;
    // Members are initialised in declaration order, so m_dir exists before its Path is taken here;
    // declaring m_pdf above m_dir would call Path on an unbuilt object.
    std::string m_pdf = m_dir.Path("page.pdf");
    // Members are destroyed in reverse order, so m_frame, and the panes it owns, go before m_doc.
    CZemDoc m_doc;
    std::unique_ptr<QMainWindow> m_frame;
    CZemView* m_pLeft = nullptr;
    CZemView* m_pRight = nullptr;
};

// In these cases the page holds vertRes / lineHeight rows; expectedLines is that count less seven
// (66 - 7 = 59, 264 - 7 = 257, 7 - 7 = 0) and bodyRows one more, except that a page of six rows
// gives 0 and draws no body row.
struct LayoutCase {
    const char* name;
    int lineHeight;
    int vertRes;
    unsigned expectedLines;
    int headerY;
    int underlineY;
    // The header sits two line heights down (200, 50) and the underline three and a half, rounded
    // down: 350, and 87 for a height of 25.
    int bodyRows;  // rows drawn for a file longer than the page
};

class PrintLayoutTest : public ZemViewPrintTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PrintLayoutTest, RowsHeaderAndUnderlineSitWhereTheLineHeightPutsThem)
{
    const LayoutCase& c = GetParam();
    // 401 lines, longer than any of these pages, so the body fills every row the page allows.
    Open("long.mot", DownloadFile(400));
    CFakePrinterDC dc(c.lineHeight, c.vertRes, 5000);
    PrintOn(m_pRight, &dc);

    // The fake's tmHeight plus tmExternalLeading, which is exactly the case's line height.
    EXPECT_EQ(CZemViewTestPeer::PrintLineHeight(m_pRight), static_cast<unsigned>(c.lineHeight));
    EXPECT_EQ(CZemViewTestPeer::PrintLines(m_pRight), c.expectedLines);
    // One header text and the body rows, with nothing else drawn as text.
    ASSERT_EQ(dc.texts.size(), static_cast<size_t>(1 + c.bodyRows));
    EXPECT_EQ(dc.texts[0].y, c.headerY);
    ASSERT_EQ(dc.lines.size(), 1u);
    EXPECT_EQ(dc.lines[0].y1, c.underlineY);
    EXPECT_EQ(dc.lines[0].y2, c.underlineY);
    EXPECT_EQ(dc.lines[0].x1, CZemViewTestPeer::PrintLeft(m_pRight));
    // The underline runs from the block's left edge across the header's width at 10 pixels per
    // element.
    EXPECT_EQ(dc.lines[0].x2, CZemViewTestPeer::PrintLeft(m_pRight) + static_cast<int>(dc.texts[0].text.size()) * 10);
    for (int row = 0; row < c.bodyRows; ++row) {
        const CFakePrinterDC::Text& text = dc.texts[1 + static_cast<size_t>(row)];
        // Body row r sits r + 5 line heights down and, since the freshly opened pane's top line is
        // 0, shows line r.
        EXPECT_EQ(text.y, (row + 5) * c.lineHeight);
        EXPECT_EQ(text.x, CZemViewTestPeer::PrintLeft(m_pRight));
        EXPECT_EQ(text.text, PaneTextLine(row, m_doc.GetLine(m_pRight, row)));
    }
    for (const CFakePrinterDC::Text& text : dc.texts)
        EXPECT_EQ(text.font, CZemViewTestPeer::PrintFont(m_pRight));
    // OnPrint put back the font that was selected before it began.
    EXPECT_EQ(dc.Selected(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PrintLayoutTest,
    ::testing::Values(LayoutCase{"Height100", 100, 6600, 59, 200, 350, 60},
                      LayoutCase{"Height25", 25, 6600, 257, 50, 87, 258},
                      LayoutCase{"ExactlySevenRows", 100, 700, 0, 200, 350, 1},
                      LayoutCase{"ShorterThanSevenRows", 100, 699, 0, 200, 350, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(ZemViewPrintTest, PrinterFontIsTheScreenFontAtTheCellHeightOfThePrinter)
{
    Open("hello.mot", DownloadFile(3));
    CFakePrinterDC dc(100, 6600, 5000);
    CPrintInfo info;
    m_pLeft->OnBeginPrinting(&dc, &info);
    ASSERT_NE(CZemViewTestPeer::PrintFont(m_pLeft), nullptr);
    const LOGFONT& lf = CZemViewTestPeer::PrintFont(m_pLeft)->GetLogFont();
    // 130 * 600 / 720 = 108.33, so a height of 108 at the fake's 600 dpi.
    EXPECT_EQ(lf.lfHeight, MulDiv(130, 600, 720));
    EXPECT_STREQ(lf.lfFaceName, CZemViewTestPeer::LogFont(m_pLeft).lfFaceName);
    EXPECT_EQ(dc.Selected(), nullptr);
    m_pLeft->OnEndPrinting(&dc, &info);
    // OnEndPrinting releases the print font.
    EXPECT_EQ(CZemViewTestPeer::PrintFont(m_pLeft), nullptr);
}

TEST_F(ZemViewPrintTest, BlockIsCentredUnlessWiderThanThePage)
{
    Open("hello.mot", DownloadFile(3));
    // The block's width in the fake's pixels: the right pane's columns at 10 each.
    const int width = m_doc.GetPaneWidth(m_pRight) * 10;
    const struct {
        int horzRes;
        int left;
    } cases[] = {{width + 1001, 500}, {width + 1, 0}, {width, 0}, {width - 1, 0}};
    for (const auto& c : cases) {
        CFakePrinterDC dc(100, 6600, c.horzRes);
        PrintOn(m_pLeft, &dc);
        EXPECT_EQ(CZemViewTestPeer::PrintLeft(m_pLeft), c.left) << "HORZRES " << c.horzRes;
    }
}

TEST_F(ZemViewPrintTest, HeaderPrintsThePathUpToThePaneWidthAndTheTitleBeyond)
{
    Open("probe.mot", DownloadFile(3));
    const size_t width = static_cast<size_t>(m_doc.GetPaneWidth(m_pRight));
    // The path is the directory plus the name, so the name length below makes the path exactly
    // width + extra; the assertion just after checks it.
    const size_t dirLength = m_dir.Path("").size();
    // Leaves at least one 'p' in the name for extra = 0.
    ASSERT_LT(dirLength + 5, width);
    for (size_t extra : {0u, 1u}) {
        const std::string name = std::string(width - dirLength - 4 + extra, 'p') + ".mot";
        Open(name, DownloadFile(3));
        ASSERT_EQ(m_doc.GetPathName().size(), width + extra);
        CFakePrinterDC dc(100, 6600, 5000);
        PrintOn(m_pRight, &dc);
        ASSERT_FALSE(dc.texts.empty());
        // A path that just fits is printed whole; one character longer and only the file name is
        // printed.
        EXPECT_EQ(dc.texts[0].text, extra == 0 ? m_doc.GetPathName() : name);
    }
}

TEST_F(ZemViewPrintTest, BodyFollowsTheRightPaneWhicheverPanePrints)
{
    // Line 122 (index 121) decodes to nothing; the file ends at line 130.
    Open("short.mot", DownloadFile(129, {121}));
    // The two panes sit at different top lines, and the page follows the right one even though the
    // left pane prints.
    m_pRight->ScrollToTopLine(119);
    m_pLeft->ScrollToTopLine(3);
    ASSERT_EQ(m_pRight->GetTopLine(), 119);
    ASSERT_EQ(m_pLeft->GetTopLine(), 3);
    CFakePrinterDC dc(100, 6600, 5000);
    PrintOn(m_pLeft, &dc);

    std::vector<std::pair<int, std::string>> rows;
    for (size_t i = 1; i < dc.texts.size(); ++i)
        rows.emplace_back(dc.texts[i].y, dc.texts[i].text.substr(0, 6));
    // Line numbers are one-based, so index 119 shows as 00120 at row 5 (y 500). Number 00122 is
    // the empty S5 line: its row at y 700 stays without text. The file ends with 00130, so the
    // page stops there.
    const std::vector<std::pair<int, std::string>> expected = {
        {500, "00120 "}, {600, "00121 "}, {800, "00123 "}, {900, "00124 "}, {1000, "00125 "},
        {1100, "00126 "}, {1200, "00127 "}, {1300, "00128 "}, {1400, "00129 "}, {1500, "00130 "}};
    EXPECT_EQ(rows, expected);

    dc.texts.clear();
    PrintOn(m_pLeft, &dc, TRUE);
    ASSERT_GT(dc.texts.size(), 1u);
    EXPECT_EQ(dc.texts[1].text.substr(0, 6), "00001 ");
    EXPECT_EQ(dc.texts[1].y, 500);
}

TEST_F(ZemViewPrintTest, DirectPrintPutsOnePageFromTheTopLineIntoThePdf)
{
    Open("long.mot", DownloadFile(999));
    m_pRight->ScrollToTopLine(119);
    ASSERT_EQ(m_pRight->GetTopLine(), 119);
    // The left pane takes the command; the page is still the right pane's.
    EXPECT_TRUE(m_pLeft->OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));

    EXPECT_TRUE(m_ui.messages.empty());
    EXPECT_EQ(PdfPages(m_pdf), 1);
    const std::string text = PdfText(m_pdf);
    EXPECT_NE(text.find(m_doc.GetPathName()), std::string::npos);
    const std::vector<std::string> rows = NumberedRows(text);
    // The page holds PrintLines + 1 body rows.
    ASSERT_EQ(rows.size(), CZemViewTestPeer::PrintLines(m_pLeft) + 1);
    EXPECT_GT(rows.size(), 20u);
    EXPECT_EQ(rows.front(), Squeezed(PaneTextLine(119, m_doc.GetLine(m_pRight, 119))));
    // The first row is number 120, so the last of PrintLines + 1 rows is 120 + PrintLines.
    EXPECT_EQ(rows.back().substr(0, 5), StrFormat("%05u", 120 + CZemViewTestPeer::PrintLines(m_pLeft)));
    // The direct print ran the whole job, ending it, which released the print font.
    EXPECT_EQ(CZemViewTestPeer::PrintFont(m_pLeft), nullptr);
}

// The pages come from the file on show, which may have left its name since:
// a print into it under its new name is refused as well, and a print into
// another file still has the pages of the file on show.
TEST_F(ZemViewPrintTest, PrintIntoTheFileOnShowUnderItsNewNameIsRefused)
{
    Open("long.mot", DownloadFile(300));
    const std::string bytes = CTempDir::Read(m_doc.GetPathName());
    const std::string moved = m_dir.Path("moved.mot");
    // The document keeps its old path name while the file now lives under moved.mot.
    ASSERT_EQ(std::rename(m_doc.GetPathName().c_str(), moved.c_str()), 0);
    AfxGetPrinter().setOutputFileName(QString::fromStdString(moved));
    EXPECT_TRUE(m_pLeft->OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
    EXPECT_EQ(m_ui.messages, std::vector<std::string>{"入力ファイルと出力ファイルが同じです！"});
    // The refused print left the moved file byte for byte as it was.
    EXPECT_EQ(CTempDir::Read(moved), bytes);

    m_ui.messages.clear();
    AfxGetPrinter().setOutputFileName(QString::fromStdString(m_pdf));
    // The second print, into another file, still starts at the right pane's top line.
    m_pRight->ScrollToTopLine(119);
    EXPECT_TRUE(m_pLeft->OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
    EXPECT_TRUE(m_ui.messages.empty());
    const std::vector<std::string> rows = NumberedRows(PdfText(m_pdf));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), Squeezed(PaneTextLine(119, m_doc.GetLine(m_pRight, 119))));
}

TEST_F(ZemViewPrintTest, HeaderPrintsThePathAsTheFileSystemNamesIt)
{
    // Neither "é" nor "ü" has a Shift-JIS form; "データ" has one.
    for (const char* name : {"café.mot", "データ_über.mot"}) {
        Open(name, DownloadFile(3));
        ASSERT_NE(m_doc.GetPathName().find(name), std::string::npos);
        EXPECT_TRUE(m_pLeft->OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
        const std::string text = PdfText(m_pdf);
        EXPECT_NE(text.find(m_doc.GetPathName()), std::string::npos) << text.substr(0, 200);
        // No character of the name was replaced by a question mark on the way into the PDF.
        EXPECT_EQ(text.find('?'), std::string::npos) << name;
    }
}

TEST_F(ZemViewPrintTest, PrintWithAllShowsTheNoticeAndStartsAtLineOne)
{
    CChoosingDialogs dialogs(true);
    SetPrintDialogs(&dialogs);
    Open("long.mot", DownloadFile(999));
    m_pRight->ScrollToTopLine(119);
    ASSERT_EQ(m_pRight->GetTopLine(), 119);
    EXPECT_TRUE(m_pRight->OnCmdMsg(ID_FILE_PRINT, nullptr));

    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(m_ui.messages, std::vector<std::string>{"森林資源を守るため、２ページ以降は印刷しません！"});
    EXPECT_EQ(PdfPages(m_pdf), 1);
    const std::vector<std::string> rows = NumberedRows(PdfText(m_pdf));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().substr(0, 6), "00001 ");
}

TEST_F(ZemViewPrintTest, EmptyFilePrintsNothing)
{
    Open("empty.mot", "");
    // Each pass installs its own dialog object, replacing the previous pass's, and starts with no
    // messages.
    for (bool bAll : {false, true}) {
        CChoosingDialogs dialogs(bAll);
        SetPrintDialogs(&dialogs);
        m_ui.messages.clear();
        // RunPrintJob reports failure, yet the dialog still came up once; only the All answer
        // brings a message, and no PDF is written either way.
        EXPECT_FALSE(RunPrintJob(PrintStepsOf(m_pRight), FALSE));
        EXPECT_EQ(dialogs.shown, 1);
        EXPECT_EQ(m_ui.messages.size(), bAll ? 1u : 0u);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
    }
}

TEST_F(ZemViewPrintTest, PreviewHoldsThePrinterFontUntilItCloses)
{
    Open("long.mot", DownloadFile(200));
    m_frame->show();
    ASSERT_TRUE(m_pRight->OnCmdMsg(ID_FILE_PRINT_PREVIEW, nullptr));
    // The preview is found on the frame it was opened in.
    CPrintPreview* pPreview = CPrintPreview::Find(m_frame.get());
    ASSERT_NE(pPreview, nullptr);
    EXPECT_NE(CZemViewTestPeer::PrintFont(m_pRight), nullptr);
    EXPECT_FALSE(CZemViewTestPeer::PrintFromTop(m_pRight));
    // Measured on the printer: 13 pt at its 1200 dpi is a cell of about 217
    // pixels, where the screen would give about 20.
    EXPECT_GT(CZemViewTestPeer::PrintLineHeight(m_pRight), 150u);
    // Closing the preview ends the job and releases the print font without any message.
    pPreview->ClosePreview();
    EXPECT_EQ(CZemViewTestPeer::PrintFont(m_pRight), nullptr);
    EXPECT_TRUE(m_ui.messages.empty());
}

// The command line of a print: the program prints the file's first page
// from line 1 on the current printer with its window hidden, or names a
// printer that must exist.
TEST_F(AppTest, PrintFlagPrintsTheFirstPageOfTheFileIntoThePrinter)
{
    const std::string pdf = dir.Path("command_line.pdf");
    AfxGetPrinter().setOutputFormat(QPrinter::PdfFormat);
    AfxGetPrinter().setOutputFileName(QString::fromStdString(pdf));
    const std::string path = Write("print.mot", DownloadFile(300));
    // With -p the run ends rather than keeping the program open, and the window is never shown.
    EXPECT_FALSE(Start({"-p", path}));
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(path), std::string::npos);
    const std::vector<std::string> rows = NumberedRows(text);
    ASSERT_GT(rows.size(), 20u);
    EXPECT_EQ(rows.front().substr(0, 6), "00001 ");
}

TEST_F(AppTest, PrintToAPrinterThatDoesNotExistPrintsNothing)
{
    const std::string pdf = dir.Path("command_line.pdf");
    AfxGetPrinter().setOutputFormat(QPrinter::PdfFormat);
    AfxGetPrinter().setOutputFileName(QString::fromStdString(pdf));
    // -pt takes the file, then a printer name, driver and port; a printer unknown by that name
    // makes the job fail to start with one message, and no output file is created.
    EXPECT_FALSE(Start({"-pt", Write("print.mot"), "no printer has this name", "driver", "port"}));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"印刷ｼﾞｮﾌﾞを開始できませんでした。"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

TEST_F(AppTest, PrintPreviewTakesTheMainWindowsClientAreaAndGivesItBack)
{
    ASSERT_TRUE(Start({Write("preview.mot", DownloadFile(50))}));
    QWidget* pClient = Frame()->centralWidget();
    auto* pToolBar = Frame()->findChild<QToolBar*>();
    ASSERT_NE(pToolBar, nullptr);
    ASSERT_TRUE(pToolBar->isVisible());
    // The active pane runs the preview and holds the printer font meanwhile.
    CZemView* pActive = CZemView::FromView(Frame()->GetActiveView());
    ASSERT_NE(pActive, nullptr);

    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_PRINT_PREVIEW));
    CPrintPreview* pPreview = CPrintPreview::Find(Frame());
    ASSERT_NE(pPreview, nullptr);
    // The preview hides the tool bar and the panes' client widget while it is open.
    EXPECT_FALSE(pToolBar->isVisible());
    EXPECT_FALSE(pClient->isVisible());
    EXPECT_NE(CZemViewTestPeer::PrintFont(pActive), nullptr);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pPreview->GetPreviewWidget(), &escape);
    ProcessAppEvents();
    // Escape closes the preview and puts the same client widget back as the frame's central
    // widget.
    EXPECT_EQ(Frame()->centralWidget(), pClient);
    EXPECT_TRUE(pClient->isVisible());
    EXPECT_TRUE(pToolBar->isVisible());
    EXPECT_EQ(CZemViewTestPeer::PrintFont(pActive), nullptr);
    EXPECT_TRUE(ui.messages.empty());

    // The program may end with a preview open.
    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_PRINT_PREVIEW));
    EXPECT_NE(CPrintPreview::Find(Frame()), nullptr);
}

namespace {

// Where the dark ink lies across a sheet, as shares of the sheet's width:
// the sheet is the white area in the middle of the picture, inside a grey
// surround.
struct InkSpan {
    // -1 on both sides means no sheet or no ink was found.
    double left = -1;
    double right = -1;
};

// A worked example: a sheet from x 100 to 699 (600 wide) with ink from 160 to 639 gives left (160
// - 100) / 600 = 0.1 and right (640 - 100) / 600 = 0.9.
InkSpan InkAcrossThePage(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    auto white = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); };
    InkSpan span;
    // The sheet: down the middle to its top edge, then along its top margin,
    // which holds no ink, to its sides.
    const int cx = image.width() / 2;
    int top = 0;
    while (top < image.height() && !white(cx, top))
        ++top;
    // Three pixels below the sheet's first white pixel, inside its top margin; if that is past the
    // picture, no sheet was found.
    const int row = top + 3;
    if (row >= image.height())
        return span;
    int pageLeft = cx;
    while (pageLeft > 0 && white(pageLeft - 1, row))
        --pageLeft;
    int pageRight = cx;
    while (pageRight + 1 < image.width() && white(pageRight + 1, row))
        ++pageRight;
    // Down its left margin, which holds no ink either, to its bottom.
    int bottom = row;
    // Walked one pixel inside the sheet's left edge.
    while (bottom + 1 < image.height() && white(pageLeft + 1, bottom + 1))
        ++bottom;
    int inkLeft = image.width();
    int inkRight = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = pageLeft; x <= pageRight; ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    if (pageRight <= pageLeft || inkRight < inkLeft)
        return span;
    const double width = pageRight - pageLeft + 1;
    span.left = (inkLeft - pageLeft) / width;
    // inkRight + 1 makes right the share up to the ink's right edge, not its last pixel.
    span.right = (inkRight + 1 - pageLeft) / width;
    return span;
}

} // namespace

// The preview shows the page as it prints: the block of text keeps the same
// margins on the sheet in the preview as on the printed page.
TEST_F(AppTest, PreviewPlacesTheTextOnTheSheetAsThePrintDoes)
{
    const std::string pdf = dir.Path("page.pdf");
    AfxGetPrinter().setOutputFormat(QPrinter::PdfFormat);
    AfxGetPrinter().setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(Start({Write("preview.mot", DownloadFile(300))}));
    Frame()->resize(1000, 900);
    ProcessAppEvents();

    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_PRINT_PREVIEW));
    CPrintPreview* pPreview = CPrintPreview::Find(Frame());
    ASSERT_NE(pPreview, nullptr);
    ProcessAppEvents();
    const QImage shot = pPreview->GetPreviewWidget()->grab().toImage();
    // Setting ZEM_KEEP_PREVIEW to a file name saves the grabbed preview there for inspection.
    if (const char* keep = getenv("ZEM_KEEP_PREVIEW"))
        shot.save(QString::fromUtf8(keep));
    const InkSpan shown = InkAcrossThePage(shot);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pPreview->GetPreviewWidget(), &escape);
    ProcessAppEvents();

    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_PRINT_DIRECT));
    ASSERT_EQ(PdfPages(pdf), 1);
    const std::string png = dir.Path("page");
    QProcess render;
    // Renders the PDF at 100 dpi into one PNG; -singlefile makes the name page.png, with no page
    // number added.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), QString::fromStdString(pdf),
                                              QString::fromStdString(png)});
    ASSERT_TRUE(render.waitForFinished(30000));
    QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    // A white frame, so that the sheet is found as in the preview.
    QImage framed(page.width() + 2, page.height() + 2, QImage::Format_RGB32);
    // The grey border lets the walk in InkAcrossThePage stop at the page's edges, as the grey
    // surround does in the preview.
    framed.fill(Qt::gray);
    QPainter(&framed).drawImage(1, 1, page);
    const InkSpan printed = InkAcrossThePage(framed);

    // Both spans must have found ink clear of the sheet's left edge before they are compared.
    ASSERT_GT(printed.left, 0.0);
    ASSERT_GT(shown.left, 0.0);
    // The block is centred on the sheet with margins of some 40 points.
    EXPECT_GT(printed.left, 0.05);
    EXPECT_LT(printed.right, 0.95);
    // A share of a hundredth is 6 points of an A4 sheet, or 4 pixels of the
    // preview's sheet.
    EXPECT_NEAR(shown.left, printed.left, 0.012) << shown.left << " " << printed.left;
    EXPECT_NEAR(shown.right, printed.right, 0.012);
}

TEST_F(AppTest, OpeningAnotherFileEndsThePreview)
{
    ASSERT_TRUE(Start({Write("first.mot", DownloadFile(50))}));
    QWidget* pClient = Frame()->centralWidget();
    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_PRINT_PREVIEW));
    ASSERT_NE(CPrintPreview::Find(Frame()), nullptr);
    const CString second = Write("second.mot", DownloadFile(10));
    ASSERT_NE(AfxGetApp()->OpenDocumentFile(&second), nullptr);
    ProcessAppEvents();
    // Opening a file closes the preview and puts the client widget back in view.
    EXPECT_EQ(CPrintPreview::Find(Frame()), nullptr);
    EXPECT_EQ(Frame()->centralWidget(), pClient);
    EXPECT_TRUE(pClient->isVisible());
}

} // namespace

TEST_F(ZemViewPrintTest, BodyFollowsTheViewOptionsAsThePaneShowsThem)
{
    // A 32-byte record after an 04 record: its linear address and all its
    // bytes on paper as on the screen, centred by the wider pane.
    Open("wide.hex", ":020000040800F2\n"
                     ":200C6000404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F84\n"
                     ":00000001FF\n");
    // With both options the right pane is wider, and the print must follow the width the document
    // now reports.
    m_doc.OnViewOption(ID_VIEW_LINEAR_ADDRESS);
    m_doc.OnViewOption(ID_VIEW_ALL_BYTES);
    const int width = m_doc.GetPaneWidth(m_pRight) * 10;
    CFakePrinterDC dc(100, 6600, width + 1000);
    PrintOn(m_pRight, &dc);
    ASSERT_GE(dc.texts.size(), 3u);
    // The second body row shows line index 1, the 32-byte record, with number 00002 and the pane's
    // text as the options make it.
    EXPECT_EQ(dc.texts[1].text, "00002 " + m_doc.GetLine(m_pRight, 1));
    EXPECT_EQ(dc.texts[1].text.substr(0, 19), "00002 08000C60 : 40");
    // The line ends with the record's 32 data bytes shown as characters.
    EXPECT_EQ(dc.texts[1].text.substr(dc.texts[1].text.size() - 32), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");
    // 1000 spare pixels put the block 500 in from the left.
    EXPECT_EQ(CZemViewTestPeer::PrintLeft(m_pRight), 500);
}
