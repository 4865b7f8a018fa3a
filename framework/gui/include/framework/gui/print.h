// Printing: the description of one print job that the framework hands to a
// view's printing steps, the printer the whole run shares, and the print job
// itself. A view takes part through four steps (prepare, begin, print, end)
// that the job calls in that order; the job draws page after page through
// them and ends with the end step whatever happened.
#pragma once

#include "framework/document.h"
#include "framework/types.h"

#include <functional>

class CDC;
class QPrinter;
class QWidget;

// Flags of the print dialog.
enum : DWORD {
    PD_ALLPAGES = 0x00000000,
    PD_SELECTION = 0x00000001,
    PD_PAGENUMS = 0x00000002,
    PD_NOSELECTION = 0x00000004,
    PD_NOPAGENUMS = 0x00000008,
    PD_PRINTTOFILE = 0x00000020,
    PD_CURRENTPAGE = 0x00400000,
    PD_NOCURRENTPAGE = 0x00800000,
};

class CPrintInfo {
public:
    void SetMinPage(UINT nMinPage) { m_nMinPage = nMinPage; }
    void SetMaxPage(UINT nMaxPage) { m_nMaxPage = nMaxPage; }
    UINT GetMinPage() const { return m_nMinPage; }
    UINT GetMaxPage() const { return m_nMaxPage; }

    // The print dialog's flags: the view sets what the dialog offers, the
    // dialog leaves the range the user chose (PD_SELECTION, PD_PAGENUMS,
    // PD_CURRENTPAGE, or none of them for All).
    DWORD m_dwFlags = PD_ALLPAGES | PD_NOSELECTION | PD_NOCURRENTPAGE;
    BOOL m_bPreview = FALSE;    // drawing for the print preview
    BOOL m_bDirect = FALSE;     // printing without the print dialog
    UINT m_nCurPage = 1;        // the page being drawn
    QWidget* m_pParent = nullptr;  // the window the dialogs belong to

private:
    // A view that says nothing about its length gets one page.
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 1;
};

// A view's part in printing. The text in the CString is Shift-JIS except the
// title, which is in the file system's encoding like every document title.
struct CPrintSteps {
    std::function<BOOL(CPrintInfo*)> prepare;
    std::function<void(CDC*, CPrintInfo*)> begin;
    std::function<void(CDC*, CPrintInfo*)> print;
    // Called once for every job or preview whose prepare step answered
    // TRUE, also when the job never started. The CDC is null when no printer
    // context exists any more (a job that could not start, a closed preview).
    std::function<void(CDC*, CPrintInfo*)> end;
    std::function<CString()> title;
    // The file the pages are made from (file-system encoding): a job never
    // prints into it, whatever name the output file is given.
    std::function<CString()> source;
    // Another name of the file the pages are read from, when it may have
    // lost the name above (deleted or renamed over while shown); may be unset.
    std::function<CString()> shownSource;
    QWidget* pWidget = nullptr;  // the view's window: finds the main window
};

// The steps of a view class that has OnPreparePrinting, OnBeginPrinting,
// OnPrint and OnEndPrinting, and is a QWidget and a CView.
template <class TView>
CPrintSteps PrintStepsOf(TView* pView)
{
    CPrintSteps steps;
    steps.prepare = [pView](CPrintInfo* pInfo) { return pView->OnPreparePrinting(pInfo); };
    steps.begin = [pView](CDC* pDC, CPrintInfo* pInfo) { pView->OnBeginPrinting(pDC, pInfo); };
    steps.print = [pView](CDC* pDC, CPrintInfo* pInfo) { pView->OnPrint(pDC, pInfo); };
    steps.end = [pView](CDC* pDC, CPrintInfo* pInfo) { pView->OnEndPrinting(pDC, pInfo); };
    steps.title = [pView] {
        const CDocument* pDoc = pView->GetDocument();
        return pDoc ? pDoc->GetTitle() : CString();
    };
    steps.source = [pView] {
        const CDocument* pDoc = pView->GetDocument();
        return pDoc ? pDoc->GetPathName() : CString();
    };
    steps.pWidget = pView;
    return steps;
}

// The message when a printer cannot start a job (Shift-JIS).
CString PrintJobFailedMessage();

// The printer of the run: print setup changes it, and every later print and
// preview uses it. Nothing of it is kept after the run.
QPrinter& AfxGetPrinter();

// The printer for printing without the dialog (UTF-8, as on the command
// line). Empty: the printer of the application's "pt" start-up command if it
// is carrying one out, else the current printer. A name that no printer
// answers to makes the job fail with PrintJobFailedMessage().
void SetCommandLinePrinter(const CString& printerName);

// The framework's share of a view's prepare step: shows the print dialog with
// the choices of pInfo->m_dwFlags and takes the user's choice into the flags
// and the printer. Without a dialog (preview, direct print) it just answers
// TRUE. FALSE when the user cancelled.
BOOL DoPreparePrinting(CPrintInfo* pInfo);

// Prints through the view's steps: with the print dialog, or with bDirect
// without it. A small modal dialog shows the job and offers to cancel it
// while the pages print. FALSE when nothing was printed.
BOOL RunPrintJob(const CPrintSteps& steps, BOOL bDirect);
// What the last RunPrintJob answered; FALSE before any job ran. A print from
// the command line runs as a command and ends the program with this.
BOOL LastPrintJobPrinted();

// The printer setup dialog (the application's ID_FILE_PRINT_SETUP): the
// printer and page settings chosen there serve the rest of the run.
BOOL RunPrintSetup(QWidget* pParent);

// The dialogs the printing code shows, behind an interface so that tests can
// answer them.
class IPrintDialogs {
public:
    virtual ~IPrintDialogs() = default;
    // The print dialog for pInfo->m_dwFlags on printer. On OK the printer
    // holds the chosen printer and settings and the flags the chosen range.
    virtual BOOL DoPrintDialog(QPrinter* pPrinter, CPrintInfo* pInfo) = 0;
    virtual BOOL DoPrintSetupDialog(QPrinter* pPrinter, QWidget* pParent) = 0;
};

// Installs dialogs (not owned); nullptr restores the real ones.
void SetPrintDialogs(IPrintDialogs* pDialogs);
IPrintDialogs* GetPrintDialogs();
