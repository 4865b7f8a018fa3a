#include "recordtools.h"

#include "checkdlg.h"
#include "mainfrm.h"
#include "mapdlg.h"

#include "document/zemdoc.h"
#include "framework/cmdtarget.h"
#include "framework/file.h"
#include "framework/gui/resstrings.h"
#include "framework/services.h"
#include "framework/strings.h"
#include "view/zemview.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

CRecordTools::CRecordTools(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    m_prompt = [this](CGoToRequest* request) {
        CGoToDialog dialog(m_pFrame, *request);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *request = dialog.GetRequest();
        return true;
    };
}

CRecordTools::~CRecordTools() = default;

void CRecordTools::AttachStatusBar(QStatusBar* bar)
{
    m_pStatus = new QLabel(bar);
    m_pStatus->setObjectName(QStringLiteral("RecordCheckStatus"));
    m_pStatus->hide();
    // Permanent widgets count after the message pane, which is index 0.
    bar->insertPermanentWidget(1, m_pStatus);
}

CFaultListDialog* CRecordTools::GetFaultListDialog() const
{
    return m_pList;
}

CAddressMapDialog* CRecordTools::GetMapDialog() const
{
    return m_pMap;
}

QString CRecordTools::GetStatusText() const
{
    return m_pStatus ? m_pStatus->text() : QString();
}

void CRecordTools::SetStatus(const QString& text)
{
    if (!m_pStatus)
        return;
    m_pStatus->setText(text);
    m_pStatus->setVisible(!text.isEmpty());
}

CZemDoc* CRecordTools::Doc() const
{
    return dynamic_cast<CZemDoc*>(m_pFrame->GetDocument());
}

bool CRecordTools::IsLoaded() const
{
    const CZemDoc* doc = Doc();
    return doc && doc->IsLoaded() && !doc->GetPathName().empty();
}

bool CRecordTools::IsCurrent()
{
    if (!m_pResult)
        return false;
    const CZemView* left = m_pFrame->GetPane(0, 0);
    if (left && left->GetFaultLines() == m_pLines)
        return true;
    // Another file (or a new document) is on show: its marks went with it.
    m_pResult.reset();
    m_pLines.reset();
    m_nLastFaultLine = -1;
    SetStatus(QString());
    if (m_pList)
        m_pList->close();
    if (m_pMap)
        m_pMap->close();
    return false;
}

void CRecordTools::OnUpdateLoaded(CCmdUI* pCmdUI)
{
    IsCurrent();
    pCmdUI->Enable(IsLoaded());
}

void CRecordTools::OnUpdateFaults(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsCurrent() && m_pResult->nFaults > 0);
}

bool CRecordTools::RunCheck()
{
    CZemDoc* doc = Doc();
    if (!IsLoaded())
        return false;
    CRecordCheckResult result;
    {
        CProgress progress(MessageText(MessageId::checkingRecords));
        CWaitCursor wait;
        try {
            result = CheckRecordFile(doc->GetPathName(), doc->IsIntelHex() != FALSE, kMaxListedFaults,
                                     nullptr, &progress);
        } catch (const CFileException& e) {
            AfxMessageBox(e.GetErrorMessage());
            return false;
        }
    }
    if (result.bCancelled) {
        if (!IsCurrent())
            SetStatus(AfxLoadMessage(MessageId::checkCancelled));
        return false;
    }
    auto lines = std::make_shared<std::vector<int>>();
    lines->reserve(result.faults.size());
    for (const CRecordFault& fault : result.faults)
        lines->push_back(fault.nLine);
    m_pResult = std::make_shared<const CRecordCheckResult>(std::move(result));
    m_pLines = lines;
    m_nLastFaultLine = -1;
    for (int col = 0; col < 2; ++col)
        if (CZemView* pane = m_pFrame->GetPane(0, col))
            pane->SetFaultLines(m_pLines);
    SetStatus(m_pResult->nFaults > 0 ? AfxLoadMessage(MessageId::faultyRecordsStatus).arg(m_pResult->nFaults)
                                     : AfxLoadMessage(MessageId::allRecordsValid));
    if (m_pList)
        m_pList->SetResult(m_pResult);
    return true;
}

void CRecordTools::OnCheck()
{
    if (!RunCheck())
        return;
    if (m_pResult->nFaults == 0) {
        if (m_pList)
            m_pList->close();
        AfxMessageBox(MessageText(MessageId::noFaultyRecords), MB_ICONASTERISK);
        return;
    }
    OnFaultList();
}

void CRecordTools::OnFaultList()
{
    if (!IsCurrent())
        return;
    if (!m_pList) {
        m_pList = new CFaultListDialog(m_pFrame, [this](int line) {
            m_nLastFaultLine = line;
            GoToLine(line);
        });
        m_pList->setAttribute(Qt::WA_DeleteOnClose);
        m_pList->SetResult(m_pResult);
    }
    m_pList->show();
    m_pList->raise();
    m_pList->activateWindow();
}

void CRecordTools::OnNextFault(bool bNext)
{
    if (!IsCurrent() || m_pLines->empty())
        return;
    CZemView* pane = CZemView::FromView(m_pFrame->GetActiveView());
    if (!pane)
        pane = m_pFrame->GetPane(0, 0);
    if (!pane)
        return;
    const int top = pane->GetTopLine();
    // Step from the fault last gone to while it is still in sight (near the
    // end the panes cannot put it at the top); otherwise from the top line.
    const bool inSight = m_nLastFaultLine >= top && m_nLastFaultLine < top + std::max(1, pane->GetVisibleLines());
    const int anchor = inSight ? m_nLastFaultLine : top;
    const std::vector<int>& lines = *m_pLines;
    int target = -1;
    if (bNext) {
        auto it = std::upper_bound(lines.begin(), lines.end(), anchor);
        if (it != lines.end())
            target = *it;
    } else {
        auto it = std::lower_bound(lines.begin(), lines.end(), anchor);
        if (it != lines.begin())
            target = *std::prev(it);
    }
    if (target < 0) {
        QApplication::beep();
        return;
    }
    m_nLastFaultLine = target;
    GoToLine(target);
}

void CRecordTools::OnMap()
{
    if (!IsCurrent() && !RunCheck())
        return;
    if (!m_pMap) {
        m_pMap = new CAddressMapDialog(m_pFrame, [this](int line) { GoToLine(line); });
        m_pMap->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pMap->SetMap(m_pResult);
    m_pMap->show();
    m_pMap->raise();
    m_pMap->activateWindow();
}

void CRecordTools::OnGoTo()
{
    CZemDoc* doc = Doc();
    if (!IsLoaded())
        return;
    CGoToRequest request = m_lastGoTo;
    if (!m_prompt || !m_prompt(&request))
        return;
    m_lastGoTo = request;
    const int count = doc->GetLineCount();
    if (!request.bAddress) {
        long long line = 0;
        if (!ParseLineNumber(request.text, &line) || line < 1 || line > count) {
            AfxMessageBox(StrFormat(MessageText(MessageId::lineNumberRange).c_str(), count));
            return;
        }
        GoToLine(static_cast<int>(line - 1));
        return;
    }
    unsigned long long address = 0;
    if (!ParseAddress(request.text, &address)) {
        AfxMessageBox(MessageText(MessageId::addressFormat));
        return;
    }
    LineIndex line = -1;
    bool cancelled = false;
    {
        CProgress progress(MessageText(MessageId::searchingAddress));
        CWaitCursor wait;
        try {
            line = FindAddressLine(doc->GetPathName(), doc->IsIntelHex() != FALSE, address, &progress,
                                   &cancelled);
        } catch (const CFileException& e) {
            AfxMessageBox(e.GetErrorMessage());
            return;
        }
    }
    if (cancelled)
        return;
    if (line < 0) {
        AfxMessageBox(StrFormat(MessageText(MessageId::noRecordAtAddress).c_str(), address));
        return;
    }
    GoToLine(line);
}

void CRecordTools::GoToLine(int line)
{
    for (int col = 0; col < 2; ++col)
        if (CZemView* pane = m_pFrame->GetPane(0, col))
            pane->ScrollToTopLine(line);
}
