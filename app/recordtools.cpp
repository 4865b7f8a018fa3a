#include "recordtools.h"

#include "checkdlg.h"
#include "mapdlg.h"

#include "document/zemdoc.h"
#include "framework/cmdtarget.h"
#include "base/file.h"
#include "framework/gui/frame.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/services.h"
#include "base/strings.h"
#include "view/zemview.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The check and the address search read the file the panes show, which a
// build may have deleted or renamed over since.
CString ShownFileName(const CZemDoc& doc)
{
    const CString shown = doc.GetShownFileName();
    return shown.empty() ? doc.GetPathName() : shown;
}

} // namespace

CRecordTools::CRecordTools(CFrameWnd* window, PaneAt paneAt)
    : QObject(window), m_pWindow(window), m_paneAt(std::move(paneAt))
{
    m_prompt = [this](CGoToRequest* request, const GoToCheck& check) {
        CGoToDialog dialog(m_pWindow, *request, check);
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
    return dynamic_cast<CZemDoc*>(m_pWindow->GetDocument());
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
    const CZemView* left = m_paneAt(0);
    if (left && left->GetFaultLines() == m_pLines)
        return true;
    // Another file (or a new document) is on show: its marks went with it.
    Retire(false);
    return false;
}

void CRecordTools::Retire(bool bKeepDialogs)
{
    m_pResult.reset();
    m_pLines.reset();
    m_nLastFaultLine = -1;
    SetStatus(QString());
    for (int col = 0; col < 2; ++col)
        if (CZemView* pane = m_paneAt(col); pane && pane->GetFaultLines())
            pane->SetFaultLines(nullptr);
    if (bKeepDialogs) {
        // Open, they show nothing of the old content until the new is checked.
        if (m_pList)
            m_pList->SetResult(std::make_shared<const CRecordCheckResult>());
        if (m_pMap)
            m_pMap->SetMap(nullptr);
        return;
    }
    if (m_pList)
        m_pList->close();
    if (m_pMap)
        m_pMap->close();
}

void CRecordTools::OnFileReloaded()
{
    const CZemDoc* doc = Doc();
    if (!doc || doc->GetLastReload() != CZemDoc::reloadDone)
        return;
    const bool bChecked = IsCurrent() || m_bRecheckPending;
    Retire(bChecked);
    if (!bChecked)
        return;
    // Not from inside the reload, which a search or an export may have
    // asked for before its own work.
    m_bRecheckPending = true;
    QTimer::singleShot(0, this, &CRecordTools::Recheck);
}

void CRecordTools::Recheck()
{
    if (!m_bRecheckPending)
        return;
    // Long work holds the file; the check waits until it ends.
    if (CProgress::IsRunning()) {
        QTimer::singleShot(50, this, &CRecordTools::Recheck);
        return;
    }
    // Changed again meanwhile: the check waits for that content, which the
    // watch reads soon (or refuses, leaving nothing to check).
    CZemDoc* doc = Doc();
    if (!doc || doc->CheckFile() != CZemDoc::fileCurrent)
        return;
    if (!RunCheck()) {
        // Cancelled or unreadable: the status says so; nothing of the old
        // content stays open.
        if (m_pList)
            m_pList->close();
        if (m_pMap)
            m_pMap->close();
        return;
    }
    if (m_pMap)
        m_pMap->SetMap(m_pResult);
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
    // The marks must be those of the lines the panes show: a file changed
    // on disk is read first (this check then stands for the one it asks for).
    if (!doc->EnsureCurrentForCommand())
        return false;
    m_bRecheckPending = false;
    CRecordCheckResult result;
    {
        CProgress progress(MessageText(MessageId::checkingRecords));
        CWaitCursor wait;
        try {
            result = CheckRecordFile(ShownFileName(*doc), doc->IsIntelHex(), kMaxListedFaults,
                                     nullptr, &progress);
        } catch (CFileException& e) {
            e.m_strFileName = doc->GetPathName();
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
        if (CZemView* pane = m_paneAt(col))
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
        m_pList = new CFaultListDialog(m_pWindow, [this](int line) {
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
    CZemView* pane = CZemView::FromView(m_pWindow->GetActiveView());
    if (!pane)
        pane = m_paneAt(0);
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
        ShowNote(AfxLoadMessage(bNext ? MessageId::noLaterFault : MessageId::noEarlierFault));
        return;
    }
    // A step that moves takes back the note of one that could not.
    if (CStatusBar* bar = m_pWindow->GetStatusBar()) {
        const QString shown = bar->currentMessage();
        if (shown == AfxLoadMessage(MessageId::noLaterFault) || shown == AfxLoadMessage(MessageId::noEarlierFault))
            bar->clearMessage();
    }
    m_nLastFaultLine = target;
    GoToLine(target);
}

void CRecordTools::OnMap()
{
    if (!IsCurrent() && !RunCheck())
        return;
    if (!m_pMap) {
        m_pMap = new CAddressMapDialog(m_pWindow, [this](int line) { GoToLine(line); });
        m_pMap->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pMap->SetMap(m_pResult);
    m_pMap->show();
    m_pMap->raise();
    m_pMap->activateWindow();
}

void CRecordTools::OnGoTo()
{
    if (!IsLoaded())
        return;
    CGoToRequest request = m_lastGoTo;
    int line = -1;
    const GoToCheck check = [this, &line](const CGoToRequest& entry) { return CheckGoTo(entry, &line); };
    if (!m_prompt || !m_prompt(&request, check) || line < 0)
        return;
    m_lastGoTo = request;
    GoToLine(line);
}

QString CRecordTools::CheckGoTo(const CGoToRequest& request, int* pLine)
{
    *pLine = -1;
    CZemDoc* doc = Doc();
    if (!IsLoaded())
        return AfxLoadMessage(MessageId::noData);
    auto text = [](const CString& sjis) { return QString::fromStdString(Utf8FromSjis(sjis)); };
    const int count = doc->GetLineCount();
    if (!request.bAddress) {
        long long line = 0;
        if (!ParseLineNumber(request.text, &line) || line < 1 || line > count)
            return text(StrFormat(MessageText(MessageId::lineNumberRange).c_str(), count));
        *pLine = static_cast<int>(line - 1);
        return QString();
    }
    unsigned long long address = 0;
    if (!ParseAddress(request.text, &address))
        return AfxLoadMessage(MessageId::addressFormat);
    // The address is searched in what the panes show; a file that cannot be
    // brought up to date has been said so in a box already.
    if (!doc->EnsureCurrentForCommand())
        return AfxLoadMessage(MessageId::fileCannotBeReread);
    LineIndex line = -1;
    bool cancelled = false;
    {
        CProgress progress(MessageText(MessageId::searchingAddress));
        CWaitCursor wait;
        try {
            line = FindAddressLine(ShownFileName(*doc), doc->IsIntelHex(), address, &progress,
                                   &cancelled);
        } catch (CFileException& e) {
            e.m_strFileName = doc->GetPathName();
            return text(e.GetErrorMessage());
        }
    }
    if (cancelled)
        return AfxLoadMessage(MessageId::workCancelled);
    if (line < 0)
        return text(StrFormat(MessageText(MessageId::noRecordAtAddress).c_str(), address));
    *pLine = static_cast<int>(line);
    return QString();
}

void CRecordTools::GoToLine(int line)
{
    for (int col = 0; col < 2; ++col)
        if (CZemView* pane = m_paneAt(col))
            pane->ScrollToTopLine(line);
}

void CRecordTools::ShowNote(const QString& text)
{
    if (CStatusBar* bar = m_pWindow->GetStatusBar())
        bar->ShowNote(text);
}
