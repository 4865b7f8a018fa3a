// The print dialog and the printer setup dialog, both Qt's print dialog on
// the shared printer, and the switch that lets tests answer them instead.
#include "framework/gui/print.h"
#include "framework/gui/resstrings.h"

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Qt 6.4's dialog on Unix leaves its "pages from" choice enabled even when the
// page range option is off; a view that prints one page offers no range.
class CPrintDialogBox : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool bVisible) override
    {
        QPrintDialog::setVisible(bVisible);
        if (bVisible && !testOption(PrintPageRange)) {
            if (auto* pRange = findChild<QRadioButton*>(QStringLiteral("printRange")))
                pRange->setEnabled(false);
        }
    }
};

class CQtPrintDialogs : public IPrintDialogs {
public:
    BOOL DoPrintDialog(QPrinter* pPrinter, CPrintInfo* pInfo) override
    {
        CPrintDialogBox dialog(pPrinter, pInfo->m_pParent);
        const DWORD flags = pInfo->m_dwFlags;
        // Qt's setMinMax switches the page range on; the flags decide after it.
        dialog.setMinMax(static_cast<int>(pInfo->GetMinPage()), static_cast<int>(pInfo->GetMaxPage()));
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, !(flags & PD_NOSELECTION));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, !(flags & PD_NOPAGENUMS));
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, !(flags & PD_NOCURRENTPAGE));
        dialog.setOption(QAbstractPrintDialog::PrintShowPageSize, true);
        if (flags & PD_SELECTION)
            dialog.setPrintRange(QAbstractPrintDialog::Selection);
        else if (flags & PD_PAGENUMS)
            dialog.setPrintRange(QAbstractPrintDialog::PageRange);
        else if (flags & PD_CURRENTPAGE)
            dialog.setPrintRange(QAbstractPrintDialog::CurrentPage);
        else
            dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        if (dialog.exec() != QDialog::Accepted)
            return FALSE;

        DWORD chosen = flags & ~(PD_SELECTION | PD_PAGENUMS | PD_CURRENTPAGE | PD_PRINTTOFILE);
        switch (dialog.printRange()) {
        case QAbstractPrintDialog::Selection:
            chosen |= PD_SELECTION;
            break;
        case QAbstractPrintDialog::PageRange:
            chosen |= PD_PAGENUMS;
            break;
        case QAbstractPrintDialog::CurrentPage:
            chosen |= PD_CURRENTPAGE;
            break;
        case QAbstractPrintDialog::AllPages:
            break;
        }
        if (pPrinter->outputFormat() == QPrinter::PdfFormat && !pPrinter->outputFileName().isEmpty())
            chosen |= PD_PRINTTOFILE;
        pInfo->m_dwFlags = chosen;
        return TRUE;
    }

    BOOL DoPrintSetupDialog(QPrinter* pPrinter, QWidget* pParent) override
    {
        // The print dialog without ranges or copies is the place where Qt
        // lets the user pick the printer and its paper; it keeps the choice
        // in the printer, which is what setup is for.
        CPrintDialogBox dialog(pPrinter, pParent);
        dialog.setWindowTitle(AfxLoadMessage(MessageId::printSetupTitle));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        if (auto* pButtons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* pOk = pButtons->button(QDialogButtonBox::Ok))
                pOk->setText(AfxLoadMessage(MessageId::buttonOk));
        }
        return dialog.exec() == QDialog::Accepted ? TRUE : FALSE;
    }
};

CQtPrintDialogs g_qtDialogs;
IPrintDialogs* g_pDialogs = &g_qtDialogs;

} // namespace

void SetPrintDialogs(IPrintDialogs* pDialogs)
{
    g_pDialogs = pDialogs ? pDialogs : &g_qtDialogs;
}

IPrintDialogs* GetPrintDialogs()
{
    return g_pDialogs;
}
