// Printing of the pane: one page of the right pane's decoded lines under a
// header with the file's path, the block centred across the page. Every
// measurement is the printer's, in print and in preview alike.
#include "view/zemview.h"

#include "document/zemdoc.h"
#include "framework/gui/dc.h"
#include "framework/gui/print.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "view/pane_text.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

// Columns of a ruler measure the width of a line of N characters.
const char kPrintRuler[] = "---------1---------2---------3---------4---------5---------6---------7---------8--";

// The rows above the body: two empty, the header, the underline's row and
// one empty row; one more stays free below the body.
constexpr unsigned int kRowsOutsideBody = 7;
constexpr int kHeaderRow = 2;
constexpr int kFirstBodyRow = 5;

// The text of N columns whose extent is the width of the printed block. Past
// the ruler's end the ruler goes on in the same fixed-pitch characters, so a
// pane wider than the ruler is still centred as a whole.
CString RulerOf(int nColumns)
{
    const CString ruler(kPrintRuler);
    if (nColumns <= static_cast<int>(ruler.size()))
        return StrMid(ruler, 0, nColumns);
    return ruler + CString(static_cast<size_t>(nColumns) - ruler.size(), '-');
}

} // namespace

BOOL CZemView::OnPreparePrinting(CPrintInfo* pInfo)
{
    // The page shows the lines the panes show: a changed file is read again
    // before the job starts, and one that cannot be is not printed.
    if (CZemDoc* doc = GetZemDoc(); doc && !doc->EnsureCurrentForCommand())
        return FALSE;
    pInfo->m_dwFlags &= ~PD_NOSELECTION;
    pInfo->m_dwFlags |= PD_SELECTION | PD_NOPAGENUMS;
    if (!DoPreparePrinting(pInfo))
        return FALSE;

    m_bPrintFromTop = (pInfo->m_dwFlags & (PD_SELECTION | PD_PAGENUMS)) == 0;
    if (m_bPrintFromTop)
        AfxMessageBox(MessageText(MessageId::printsFirstPageOnly), MB_OK);
    if (m_nLineCount == 0)
        return FALSE;
    pInfo->SetMaxPage(1);
    return TRUE;
}

void CZemView::OnBeginPrinting(CDC* pDC, CPrintInfo* /*pInfo*/)
{
    LOGFONT lf = m_logFont;
    m_pPrintFont = std::make_unique<CFont>();

    // The positive height asks for the cell height, as the printer font has
    // always been made.
    const int nDpiY = pDC->GetDeviceCaps(LOGPIXELSY);
    lf.lfHeight = MulDiv(m_nFontSize, nDpiY, 720);
    m_pPrintFont->CreateFontIndirect(&lf, nDpiY);

    CFont* pOldFont = pDC->SelectObject(m_pPrintFont.get());
    TEXTMETRIC tm;
    pDC->GetTextMetrics(&tm);
    const int nLineHeight = tm.tmHeight + tm.tmExternalLeading;
    // A font the printer measured as nothing would put every row on one spot
    // and divide by zero below; one device pixel keeps the arithmetic sound.
    m_nPrintLineHeight = nLineHeight > 0 ? static_cast<unsigned int>(nLineHeight) : 1u;
    CZemDoc* pDoc = GetZemDoc();
    const int nWidthChars = pDoc ? pDoc->GetPaneWidth(pDoc->GetRightPane()) : 0;
    const int nWidth = pDC->GetTextExtent(RulerOf(nWidthChars));
    pDC->SelectObject(pOldFont);

    // A page shorter than the rows around the body holds no body at all
    // (PrintBody asks the page again); the count must not wrap around.
    const int nVertRes = pDC->GetDeviceCaps(VERTRES);
    const unsigned int nOutside = kRowsOutsideBody * m_nPrintLineHeight;
    if (nVertRes >= 0 && static_cast<unsigned int>(nVertRes) >= nOutside)
        m_nPrintLines = (static_cast<unsigned int>(nVertRes) - nOutside) / m_nPrintLineHeight;
    else
        m_nPrintLines = 0;

    const int nHorzRes = pDC->GetDeviceCaps(HORZRES);
    m_nPrintLeft = nHorzRes - nWidth > 0 ? (nHorzRes - nWidth) / 2 : 0;
}

void CZemView::OnPrint(CDC* pDC, CPrintInfo* /*pInfo*/)
{
    PrintHeader(pDC);
    PrintBody(pDC);
}

void CZemView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/)
{
    m_pPrintFont.reset();
}

void CZemView::PrintHeader(CDC* pDC)
{
    CZemDoc* pDoc = GetZemDoc();
    if (!pDoc)
        return;
    const int nWidthChars = pDoc->GetPaneWidth(pDoc->GetRightPane());
    // Path and title are kept in the file system's encoding and printed as
    // the file system names them, whatever Shift-JIS can hold. The length
    // that decides between them is the path's in Shift-JIS bytes.
    CString path = pDoc->GetPathName();
    if (SjisFromUtf8(path).size() > static_cast<size_t>(nWidthChars > 0 ? nWidthChars : 0))
        path = pDoc->GetTitle();
    const QString text = QFile::decodeName(QByteArray::fromStdString(path));

    const int lh = static_cast<int>(m_nPrintLineHeight);
    CFont* pOldFont = pDC->SelectObject(m_pPrintFont.get());
    pDC->TextOutUnicode(m_nPrintLeft, kHeaderRow * lh, text);
    const int nExtent = pDC->GetTextExtentUnicode(text);
    const int y = kHeaderRow * lh + (3 * lh) / 2;
    pDC->MoveTo(m_nPrintLeft, y);
    pDC->LineTo(m_nPrintLeft + nExtent, y);
    pDC->SelectObject(pOldFont);
}

void CZemView::PrintBody(CDC* pDC)
{
    const unsigned int lh = m_nPrintLineHeight;
    const int nVertRes = pDC->GetDeviceCaps(VERTRES);
    if (lh == 0 || nVertRes < 0 || static_cast<unsigned int>(nVertRes) < kRowsOutsideBody * lh)
        return;

    CZemDoc* pDoc = GetZemDoc();
    if (!pDoc)
        return;
    CView* pRight = pDoc->GetRightPane();
    CZemView* pRightPane = FromView(pRight);
    const unsigned int start = m_bPrintFromTop || !pRightPane ? 0u : static_cast<unsigned int>(pRightPane->GetTopLine());
    const unsigned int end = start + m_nPrintLines;

    // No row is wider than the page has pixels: the columns a row needs at
    // most, however long its line.
    const FileOffset nColumns = std::max(0, pDC->GetDeviceCaps(HORZRES)) + 1;
    CFont* pOldFont = pDC->SelectObject(m_pPrintFont.get());
    for (unsigned int i = start; i <= end; ++i) {
        FileOffset textFirst = 0;
        const CString row = PaneTextLine(
            static_cast<int>(i), pDoc->GetLineColumns(pRight, static_cast<int>(i), 0, nColumns, &textFirst));
        if (!row.empty())
            pDC->TextOut(m_nPrintLeft, static_cast<int>((i - start + kFirstBodyRow) * lh), row);
        if (i == end)
            break;  // end may be the largest unsigned value
    }
    pDC->SelectObject(pOldFont);
}
