// The print job: the shared printer, the job that runs a view's printing
// steps page by page, and the small dialog that shows the job while it prints.
#include "framework/gui/print.h"

#include "framework/cmdline.h"
#include "base/file.h"
#include "framework/gui/dc.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/winapp.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

QPrinter* g_pPrinter = nullptr;
// Printers replaced after a failed start; a preview may still point at one.
std::vector<QPrinter*> g_retiredPrinters;
CString g_strCommandLinePrinter;
BOOL g_bLastJobPrinted = FALSE;

// The spooler keeps at most this many characters of a job's name.
constexpr int kMaxJobNameLength = 31;

void DeletePrinters()
{
    delete g_pPrinter;
    g_pPrinter = nullptr;
    for (QPrinter* pPrinter : g_retiredPrinters)
        delete pPrinter;
    g_retiredPrinters.clear();
}

// A QPrinter whose job failed to start stays active (or in error) and refuses
// every later change, so it cannot serve another job: a new printer with the
// same settings takes its place.
void RenewPrinter()
{
    QPrinter* pOld = g_pPrinter;
    auto* pNew = new QPrinter(QPrinter::HighResolution);
    pNew->setOutputFormat(pOld->outputFormat());
    if (pOld->outputFormat() == QPrinter::NativeFormat)
        pNew->setPrinterName(pOld->printerName());
    pNew->setOutputFileName(pOld->outputFileName());
    pNew->setPageLayout(pOld->pageLayout());
    pNew->setColorMode(pOld->colorMode());
    pNew->setDuplex(pOld->duplex());
    pNew->setCopyCount(pOld->copyCount());
    pNew->setCollateCopies(pOld->collateCopies());
    g_pPrinter = pNew;
    g_retiredPrinters.push_back(pOld);
}

QString JobName(const CString& title)
{
    QString name = QFile::decodeName(QByteArray::fromStdString(title));
    if (name.size() > kMaxJobNameLength) {
        int cut = kMaxJobNameLength;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    return name;
}

// The printer of a "pt" start: set explicitly, or read from the start-up
// command the application is carrying out.
CString CommandLinePrinter()
{
    if (!g_strCommandLinePrinter.empty())
        return g_strCommandLinePrinter;
    const CWinApp* pApp = AfxGetApp();
    if (pApp && pApp->m_pCmdInfo && pApp->m_pCmdInfo->m_nShellCommand == CCommandLineInfo::FilePrintTo)
        return pApp->m_pCmdInfo->m_strPrinterName;
    return CString();
}

QString FromSjis(const CString& text)
{
    return QString::fromStdString(Utf8FromSjis(text));
}

bool PrintsToFile(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

CString OutputFileOf(const QPrinter& printer)
{
    return QFile::encodeName(printer.outputFileName()).toStdString();
}

bool Exists(const CString& name)
{
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

// Shown, application-modal, while the pages go to the printer; its Cancel
// button (or Esc, or the close box) asks the job to stop.
class CPrintingDialog : public QDialog {
public:
    CPrintingDialog(QWidget* pParent, const QString& document, const QPrinter& printer) : QDialog(pParent)
    {
        setWindowTitle(FromSjis(AfxGetAppName()));
        setWindowModality(Qt::ApplicationModal);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(new QLabel(document, this));
        QString where = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName()
                                                                        : AfxLoadMessage(MessageId::printingToPdf);
        if (PrintsToFile(printer))
            where += QStringLiteral(" - ") + printer.outputFileName();
        pLayout->addWidget(new QLabel(where, this));
        m_pPage = new QLabel(this);
        pLayout->addWidget(m_pPage);
        auto* pCancel = new QPushButton(AfxLoadMessage(MessageId::buttonCancel), this);
        pLayout->addWidget(pCancel, 0, Qt::AlignHCenter);
        connect(pCancel, &QPushButton::clicked, this, &CPrintingDialog::reject);
    }

    void SetPage(UINT nPage) { m_pPage->setText(AfxLoadMessage(MessageId::printingPage).arg(nPage)); }
    bool IsCancelled() const { return m_bCancelled; }

    void reject() override { m_bCancelled = true; }

private:
    QLabel* m_pPage;
    bool m_bCancelled = false;
};

class CPrintJob {
public:
    CPrintJob(const CPrintSteps& steps, CPrintInfo* pInfo) : m_steps(steps), m_pInfo(pInfo) {}

    // After the prepare step: prints, and always ends with the end step.
    BOOL Run()
    {
        if (!SelectPrinter()) {
            AfxMessageBox(PrintJobFailedMessage());
            m_steps.end(nullptr, m_pInfo);
            return FALSE;
        }
        // Refused before anything is opened for writing: printing into the
        // file the pages come from would destroy it, under any of its names.
        if (PrintsToFile(*m_pPrinter) && IsSource(OutputFileOf(*m_pPrinter))) {
            AfxMessageBox(MessageText(MessageId::sameFile));
            m_steps.end(nullptr, m_pInfo);
            return FALSE;
        }
        BOOL bPrinted = FALSE;
        try {
            bPrinted = BeginAndPrint();
        } catch (const CFileException& e) {
            if (!Abandon())
                m_painter.end();
            m_steps.end(CurrentDC(), m_pInfo);
            AfxMessageBox(e.GetErrorMessage());
            return FALSE;
        } catch (...) {
            if (!Abandon())
                m_painter.end();
            m_steps.end(CurrentDC(), m_pInfo);
            throw;
        }
        m_steps.end(CurrentDC(), m_pInfo);
        return bPrinted;
    }

private:
    // Whether output names the file the pages come from, under any of its names.
    bool IsSource(const CString& output) const
    {
        return (m_steps.source && IsSameFile(output, m_steps.source()))
               || (m_steps.shownSource && IsSameFile(output, m_steps.shownSource()));
    }

    CString Title() const { return m_steps.title ? m_steps.title() : CString(); }
    CDC* CurrentDC() const { return m_pDC ? m_pDC.get() : m_pMeasureDC.get(); }

    // The printer the command line named, when it did; false when there is
    // no such printer.
    bool SelectPrinter()
    {
        m_pPrinter = &AfxGetPrinter();
        const CString printerName = m_pInfo->m_bDirect ? CommandLinePrinter() : CString();
        if (printerName.empty())
            return true;
        const QString name = QString::fromStdString(printerName);
        if (QPrinterInfo::printerInfo(name).isNull())
            return false;
        m_pPrinter->setOutputFormat(QPrinter::NativeFormat);
        m_pPrinter->setPrinterName(name);
        return true;
    }

    // The view measures on the printer before the job starts, as it always
    // has. The printing dialog comes up before the job starts, so that a
    // Cancel that comes in time sends nothing at all; then the job starts
    // under the document's title and the pages go out.
    BOOL BeginAndPrint()
    {
        m_pMeasureDC = std::make_unique<CPainterDC>(nullptr, m_pPrinter);
        m_steps.begin(m_pMeasureDC.get(), m_pInfo);

        m_pDialog = std::make_unique<CPrintingDialog>(m_pInfo->m_pParent, JobName(Title()), *m_pPrinter);
        m_pDialog->SetPage(m_pInfo->GetMinPage());
        m_pDialog->show();
        QCoreApplication::processEvents();
        if (m_pDialog->IsCancelled()) {
            m_pDialog.reset();
            return FALSE;
        }

        m_pPrinter->setDocName(JobName(Title()));
        m_bCreatesOutput = PrintsToFile(*m_pPrinter) && !Exists(OutputFileOf(*m_pPrinter));
        if (!m_painter.begin(m_pPrinter)) {
            m_pDialog.reset();
            RenewPrinter();
            m_pPrinter = nullptr;
            AfxMessageBox(PrintJobFailedMessage());
            return FALSE;
        }
        m_pDC = std::make_unique<CPainterDC>(&m_painter, m_pPrinter);
        for (UINT nPage = m_pInfo->GetMinPage(); nPage <= m_pInfo->GetMaxPage(); ++nPage) {
            if (nPage > m_pInfo->GetMinPage()) {
                m_pDialog->SetPage(nPage);
                QCoreApplication::processEvents();
                if (m_pDialog->IsCancelled())
                    break;
                m_pPrinter->newPage();
            }
            m_pInfo->m_nCurPage = nPage;
            m_steps.print(m_pDC.get(), m_pInfo);
            if (nPage == m_pInfo->GetMaxPage())
                break;  // keeps the counter from wrapping at the largest page number
        }
        QCoreApplication::processEvents();
        const bool bCancelled = m_pDialog->IsCancelled();
        m_pDialog.reset();
        if (bCancelled && Abandon())
            return FALSE;
        // Qt's spooler engine cannot take back a started job: what was drawn
        // goes to the printer, and is reported as printed.
        return m_painter.end() ? TRUE : FALSE;
    }

    // Stops a started job before it reaches the paper: aborted where the
    // printer can, and for a file the job created by removing what was
    // written, since a cancelled job leaves no output. A file that was there
    // before the job is never removed. False when nothing could be done.
    bool Abandon()
    {
        m_pDialog.reset();
        if (!m_painter.isActive())
            return true;
        if (m_pPrinter->abort())
            return true;
        if (!PrintsToFile(*m_pPrinter))
            return false;
        const QString file = m_pPrinter->outputFileName();
        m_painter.end();
        if (m_bCreatesOutput)
            QFile::remove(file);
        return true;
    }

    const CPrintSteps& m_steps;
    CPrintInfo* m_pInfo;
    QPrinter* m_pPrinter = nullptr;
    QPainter m_painter;
    std::unique_ptr<CPainterDC> m_pMeasureDC;
    std::unique_ptr<CPainterDC> m_pDC;
    std::unique_ptr<CPrintingDialog> m_pDialog;
    bool m_bCreatesOutput = false;  // the output file did not exist before the job
};

} // namespace

CString PrintJobFailedMessage()
{
    return MessageText(MessageId::printJobFailed);
}

QPrinter& AfxGetPrinter()
{
    if (!g_pPrinter) {
        g_pPrinter = new QPrinter(QPrinter::HighResolution);
        qAddPostRoutine(DeletePrinters);
    }
    return *g_pPrinter;
}

void SetCommandLinePrinter(const CString& printerName)
{
    g_strCommandLinePrinter = printerName;
}

BOOL DoPreparePrinting(CPrintInfo* pInfo)
{
    if (pInfo->m_bPreview || pInfo->m_bDirect)
        return TRUE;
    return GetPrintDialogs()->DoPrintDialog(&AfxGetPrinter(), pInfo);
}

BOOL RunPrintJob(const CPrintSteps& steps, BOOL bDirect)
{
    g_bLastJobPrinted = FALSE;
    CPrintInfo info;
    info.m_bDirect = bDirect;
    info.m_pParent = steps.pWidget ? steps.pWidget->window() : nullptr;
    if (!steps.prepare(&info))
        return FALSE;
    CPrintJob job(steps, &info);
    g_bLastJobPrinted = job.Run();
    return g_bLastJobPrinted;
}

BOOL LastPrintJobPrinted()
{
    return g_bLastJobPrinted;
}

BOOL RunPrintSetup(QWidget* pParent)
{
    return GetPrintDialogs()->DoPrintSetupDialog(&AfxGetPrinter(), pParent);
}
