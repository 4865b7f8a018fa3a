#include "recordtools.h"

#include "records/image_checksum.h"

#include "checkdlg.h"
#include "diffdlg.h"
#include "mapdlg.h"
#include "records/image_checksum.h"

#include "document/headless_doc.h"
#include "document/zemdoc.h"
#include "framework/cmdtarget.h"
#include "base/file.h"
#include "framework/gui/frame.h"
#include "framework/gui/qtui.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/services.h"
#include "base/strings.h"
#include "view/zemview.h"

#include <QApplication>
#include <QFile>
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
    m_openPrompt = [this](CString* pPath) {
        return PromptForOpenName(m_pWindow, pPath, AfxLoadMessage(MessageId::compareOpenTitle)) != FALSE;
    };
}

CRecordTools::~CRecordTools()
{
    if (m_pObserved)
        m_pObserved->RemoveObserver(this);
}

void CRecordTools::Observe(CZemDoc* document)
{
    if (m_pObserved)
        m_pObserved->RemoveObserver(this);
    m_pObserved = document;
    if (m_pObserved)
        m_pObserved->AddObserver(this);
}

void CRecordTools::OnDocumentEvent(CZemDoc::FileEvent event)
{
    if (event == CZemDoc::fileReloaded) {
        OnFileReloaded();
    } else if (event == CZemDoc::fileOpened) {
        // Another file or a new document: the document has dropped the old
        // content's results, and what showed them goes now. (The same file
        // named again by a save keeps them.)
        IsCurrent();
        IsDiffCurrent();
    }
}

std::shared_ptr<const CRecordCheckResult> CRecordTools::Check() const
{
    const CZemDoc* doc = Doc();
    return doc ? doc->GetResults().GetCheck() : nullptr;
}

std::shared_ptr<const std::vector<int>> CRecordTools::FaultLines() const
{
    const CZemDoc* doc = Doc();
    return doc ? doc->GetResults().GetFaultLines() : nullptr;
}

std::shared_ptr<const CFileComparison> CRecordTools::Comparison() const
{
    const CZemDoc* doc = Doc();
    return doc ? doc->GetResults().GetComparison() : nullptr;
}

std::shared_ptr<const std::vector<CLineSpan>> CRecordTools::DiffLines() const
{
    const CZemDoc* doc = Doc();
    return doc ? doc->GetResults().GetDiffLines() : nullptr;
}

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
    if (Check())
        return true;
    // Another file (or a new document) is on show: the document dropped the
    // result with its marks; what showed it goes too.
    if (m_bCheckShown)
        Retire(false);
    return false;
}

void CRecordTools::Retire(bool bKeepDialogs)
{
    m_bCheckShown = false;
    m_nLastFaultLine = -1;
    SetStatus(QString());
    if (CZemDoc* doc = Doc())
        doc->ClearCheckResult();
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
    // The differences were those of the old bytes.
    RetireDiff();
    // The document has dropped the old content's result by now: whether it
    // had been checked is what the tools showed.
    const bool bChecked = m_bCheckShown || m_bRecheckPending;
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
        m_pMap->SetMap(Check());
}

void CRecordTools::OnUpdateLoaded(CCmdUI* pCmdUI)
{
    IsCurrent();
    pCmdUI->Enable(IsLoaded());
}

void CRecordTools::OnUpdateFaults(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsCurrent() && Check()->nFaults > 0);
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
    // The result belongs to the content on show now.
    const CRecordResults::Generation generation = doc->GetResults().GetGeneration();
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
    if (result.pass == PassResult::cancelled) {
        if (!IsCurrent())
            SetStatus(AfxLoadMessage(MessageId::checkCancelled));
        return false;
    }
    // The panes draw the marks from the document once it holds the result;
    // one of a content read again meanwhile is not taken.
    if (!doc->SetCheckResult(std::move(result), generation))
        return false;
    const std::shared_ptr<const CRecordCheckResult> check = Check();
    m_bCheckShown = true;
    m_nLastFaultLine = -1;
    SetStatus(check->nFaults > 0 ? AfxLoadMessage(MessageId::faultyRecordsStatus).arg(check->nFaults)
                                 : AfxLoadMessage(MessageId::allRecordsValid));
    if (m_pList)
        m_pList->SetResult(check);
    return true;
}

void CRecordTools::OnCheck()
{
    if (!RunCheck())
        return;
    if (Check()->nFaults == 0) {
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
        m_pList->SetResult(Check());
    }
    m_pList->show();
    m_pList->raise();
    m_pList->activateWindow();
}

void CRecordTools::OnNextFault(bool bNext)
{
    if (!IsCurrent() || FaultLines()->empty())
        return;
    const std::shared_ptr<const std::vector<int>> pLines = FaultLines();
    const std::vector<int>& lines = *pLines;
    Step(bNext, &m_nLastFaultLine, MessageId::noLaterFault, MessageId::noEarlierFault, [&](int anchor) {
        if (bNext) {
            auto it = std::upper_bound(lines.begin(), lines.end(), anchor);
            return it != lines.end() ? *it : -1;
        }
        auto it = std::lower_bound(lines.begin(), lines.end(), anchor);
        return it != lines.begin() ? *std::prev(it) : -1;
    });
}

void CRecordTools::Step(bool bNext, int* pLastLine, MessageId noLater, MessageId noEarlier,
                        const std::function<int(int anchor)>& target)
{
    CZemView* pane = CZemView::FromView(m_pWindow->GetActiveView());
    if (!pane)
        pane = m_paneAt(0);
    if (!pane)
        return;
    const int top = pane->GetTopLine();
    // Step from the line last gone to while it is still in sight (near the
    // end the panes cannot put it at the top); otherwise from the top line.
    const bool inSight = *pLastLine >= top && *pLastLine < top + std::max(1, pane->GetVisibleLines());
    const int line = target(inSight ? *pLastLine : top);
    if (line < 0) {
        QApplication::beep();
        ShowNote(AfxLoadMessage(bNext ? noLater : noEarlier));
        return;
    }
    // A step that moves takes back the note of one that could not.
    if (CStatusBar* bar = m_pWindow->GetStatusBar()) {
        const QString shown = bar->currentMessage();
        if (shown == AfxLoadMessage(noLater) || shown == AfxLoadMessage(noEarlier))
            bar->clearMessage();
    }
    *pLastLine = line;
    GoToLine(line);
}

void CRecordTools::OnNextRange(bool bNext)
{
    if (!IsCurrent() && !RunCheck())
        return;
    // Held here: the document may take a new content while the panes move.
    const std::shared_ptr<const CRecordCheckResult> check = Check();
    const CAddressSet& ranges = check->ranges;
    const std::size_t count = ranges.GetCount();
    if (count == 0)
        return;
    // The range the panes are at: the one last gone to while its line is in
    // sight (Step's anchor is then that line), else the first in address
    // order that the anchor, the top line, writes to.
    long long at = -1;  // the index of the current range, -1 for none
    int lastLine = m_nLastRangeLine;
    Step(bNext, &lastLine, MessageId::noLaterRange, MessageId::noEarlierRange, [&](int anchor) {
        if (anchor == m_nLastRangeLine && m_nLastRange < count
            && static_cast<int>(ranges.GetRange(m_nLastRange).nFirstLine) == anchor) {
            at = static_cast<long long>(m_nLastRange);
        } else {
            for (std::size_t i = 0; i < count && at < 0; ++i) {
                const CAddressRange range = ranges.GetRange(i);
                if (range.nFirstLine <= anchor && anchor <= range.nLastLine)
                    at = static_cast<long long>(i);
            }
        }
        long long target = -1;
        if (at >= 0) {
            target = bNext ? at + 1 : at - 1;
        } else {
            // Between ranges (a header, an address record): the nearest
            // range whose first line is below or above the anchor.
            for (std::size_t i = 0; i < count; ++i) {
                const LineIndex line = ranges.GetRange(i).nFirstLine;
                if (bNext && line > anchor
                    && (target < 0 || line < ranges.GetRange(static_cast<std::size_t>(target)).nFirstLine))
                    target = static_cast<long long>(i);
                if (!bNext && line < anchor
                    && (target < 0 || line > ranges.GetRange(static_cast<std::size_t>(target)).nFirstLine))
                    target = static_cast<long long>(i);
            }
        }
        if (target < 0 || target >= static_cast<long long>(count))
            return -1;
        m_nLastRange = static_cast<std::size_t>(target);
        return static_cast<int>(ranges.GetRange(m_nLastRange).nFirstLine);
    });
    m_nLastRangeLine = lastLine;
}

void CRecordTools::OnMap()
{
    if (!IsCurrent() && !RunCheck())
        return;
    if (!m_pMap) {
        m_pMap = new CAddressMapDialog(m_pWindow, [this](int line) { GoToLine(line); });
        m_pMap->setAttribute(Qt::WA_DeleteOnClose);
        m_pMap->SetChecksumCompute([this](const CChecksumRequest& request, CImageChecksumResult* pResult) {
            return ComputeChecksums(request, pResult);
        });
    }
    m_pMap->SetMap(Check());
    m_pMap->show();
    m_pMap->raise();
    m_pMap->activateWindow();
}

bool CRecordTools::ComputeChecksums(const CChecksumRequest& request, CImageChecksumResult* pResult)
{
    CZemDoc* doc = Doc();
    // The map must be the one of the file shown: a file changed on disk is
    // read first, which retires the map and its checksums with it.
    if (!IsCurrent() || !doc->EnsureCurrentForCommand() || !IsCurrent())
        return false;
    const std::shared_ptr<const CRecordCheckResult> map = Check();
    CImageSource shown;
    shown.strPath = ShownFileName(*doc);
    shown.bIntelHex = doc->IsIntelHex();
    CProgress progress(MessageText(MessageId::checksumComputing));
    CWaitCursor wait;
    try {
        *pResult = ComputeImageChecksums(shown, map->ranges, request, &progress);
    } catch (CFileException& e) {
        e.m_strFileName = doc->GetPathName();
        AfxMessageBox(e.GetErrorMessage());
        return false;
    }
    return true;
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
    if (!request.bAddress && !request.bSymbol) {
        long long line = 0;
        if (!ParseLineNumber(request.text, &line) || line < 1 || line > count)
            return text(StrFormat(MessageText(MessageId::lineNumberRange).c_str(), count));
        *pLine = static_cast<int>(line - 1);
        return QString();
    }
    unsigned long long address = 0;
    if (request.bSymbol) {
        if (!m_symbolResolver)
            return AfxLoadMessage(MessageId::goToNeedsElf);
        const QString problem = m_symbolResolver(request.text, &address);
        if (!problem.isEmpty())
            return problem;
    } else if (!ParseAddress(request.text, &address)) {
        return AfxLoadMessage(MessageId::addressFormat);
    }
    // The address is searched in what the panes show; a file that cannot be
    // brought up to date has been said so in a box already.
    if (!doc->EnsureCurrentForCommand())
        return AfxLoadMessage(MessageId::fileCannotBeReread);
    LineIndex line = -1;
    PassResult searched = PassResult::done;
    {
        CProgress progress(MessageText(MessageId::searchingAddress));
        CWaitCursor wait;
        try {
            searched = FindAddressLine(ShownFileName(*doc), doc->IsIntelHex(), address, &line, &progress);
        } catch (CFileException& e) {
            e.m_strFileName = doc->GetPathName();
            return text(e.GetErrorMessage());
        }
    }
    if (searched == PassResult::cancelled)
        return AfxLoadMessage(MessageId::workCancelled);
    if (line < 0)
        return text(StrFormat(MessageText(MessageId::noRecordAtAddress).c_str(), address));
    *pLine = static_cast<int>(line);
    return QString();
}

void CRecordTools::GoToDifferenceAddress(const CImageDifference& d)
{
    // As "go to" by address: the shown file's first record holding the
    // row's first address, or the box that says there is none.
    QString why = AfxLoadMessage(MessageId::diffNoAddress);
    int line = -1;
    if (d.bHasRange) {
        CGoToRequest request;
        request.bAddress = true;
        request.text = QStringLiteral("%1").arg(static_cast<qulonglong>(d.nFirst), 8, 16, QLatin1Char('0'));
        why = CheckGoTo(request, &line);
    }
    if (line < 0) {
        AfxMessageBox(SjisFromUtf8(why.toStdString()));
        return;
    }
    m_nLastDiffLine = line;
    GoToLine(line);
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

CDiffListDialog* CRecordTools::GetDiffListDialog() const
{
    return m_pDiffList;
}

bool CRecordTools::IsDiffCurrent()
{
    if (Comparison())
        return true;
    // Another file (or a new document) is on show: the document dropped the
    // comparison with its marks; the list goes too.
    if (m_bDiffShown)
        RetireDiff();
    return false;
}

void CRecordTools::RetireDiff()
{
    m_bDiffShown = false;
    m_nLastDiffLine = -1;
    if (CZemDoc* doc = Doc())
        doc->ClearComparison();
    if (m_pDiffList)
        m_pDiffList->close();
}

void CRecordTools::OnUpdateDiffs(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsDiffCurrent() && !DiffLines()->empty());
}

CString CRecordTools::GetComparedFileName() const
{
    const CZemDoc* doc = Doc();
    if (!doc)
        return CString();
    const std::shared_ptr<const CFileComparison>& comparison = doc->GetResults().GetComparison();
    return comparison && !comparison->bPrevious ? comparison->strOtherPath : CString();
}

void CRecordTools::OnCompare()
{
    if (!IsLoaded())
        return;
    CString path;
    if (!m_openPrompt || !m_openPrompt(&path) || path.empty())
        return;
    CompareWith(path);
}

void CRecordTools::CompareWith(const CString& path)
{
    CZemDoc* doc = Doc();
    if (!IsLoaded())
        return;
    // The marks must be those of the lines the panes show.
    if (!doc->EnsureCurrentForCommand())
        return;
    const CRecordResults::Generation generation = doc->GetResults().GetGeneration();
    // The other file is read as the window opens one: refused with the same
    // boxes, and its format found the same way.
    bool bOtherIntelHex = false;
    {
        // The open's boxes name no file; here the user is told it is the
        // other one, by its name on the box's first line.
        class CNamingUserInterface : public IUserInterface {
        public:
            CNamingUserInterface(IUserInterface* inner, CString name) : m_pInner(inner), m_strName(std::move(name)) {}
            int MessageBox(const CString& text, UINT type) override
            {
                return m_pInner->MessageBox(m_strName + "\n" + text, type);
            }
            bool PromptForSaveName(const CString& proposed, CString* pChosen) override
            {
                return m_pInner->PromptForSaveName(proposed, pChosen);
            }
            void SetWaitCursor(bool on) override { m_pInner->SetWaitCursor(on); }
            void AddToRecentFileList(const CString& path) override { m_pInner->AddToRecentFileList(path); }
            std::unique_ptr<IProgressIndicator> BeginProgress(const CString& label) override
            {
                return m_pInner->BeginProgress(label);
            }

        private:
            IUserInterface* m_pInner;
            CString m_strName;
        };
        IUserInterface* const ui = AfxGetUserInterface();
        CNamingUserInterface naming(ui, SjisFromUtf8(QFile::decodeName(QByteArray::fromStdString(path)).toStdString()));
        AfxSetUserInterface(&naming);
        CHeadlessZemDoc other;
        const BOOL opened = other.Open(path);
        AfxSetUserInterface(ui);
        if (!opened)
            return;
        bOtherIntelHex = other.IsIntelHex();
    }
    CImageSource shown;
    shown.strPath = ShownFileName(*doc);
    shown.bIntelHex = doc->IsIntelHex();
    CImageSource other;
    other.strPath = path;
    other.bIntelHex = bOtherIntelHex;
    auto comparison = std::make_shared<CFileComparison>();
    comparison->strOtherPath = path;
    if (!RunComparison(shown, other, comparison.get()))
        return;
    const CString name = SjisFromUtf8(QFile::decodeName(QByteArray::fromStdString(path)).toStdString());
    ShowComparison(std::move(comparison), StrFormat(MessageText(MessageId::compareNoDifferences).c_str(), name.c_str()),
                   generation);
}

void CRecordTools::OnComparePrevious()
{
    CZemDoc* doc = Doc();
    if (!IsLoaded() || doc->GetPreviousDescriptor() < 0)
        return;
    // The marks must be those of the lines the panes show; a file changed
    // again is read first, and what was shown until then is the previous.
    if (!doc->EnsureCurrentForCommand() || doc->GetPreviousDescriptor() < 0)
        return;
    const CRecordResults::Generation generation = doc->GetResults().GetGeneration();
    // The file shown before, or the copy kept of it when it was written over
    // in place.
    CString why;
    const int previousFd = doc->GetPreviousForCompare(&why);
    if (previousFd < 0) {
        AfxMessageBox(why);
        return;
    }
    // Both sides through the descriptors held open: the previous content
    // has no name any more, or its name leads to the new one.
    CImageSource shown;
    shown.strPath = doc->GetPathName();
    shown.nDescriptor = doc->GetShownDescriptor();
    shown.bIntelHex = doc->IsIntelHex();
    CImageSource previous;
    previous.strPath = doc->GetPathName();
    previous.nDescriptor = previousFd;
    previous.bIntelHex = doc->IsPreviousIntelHex();
    auto comparison = std::make_shared<CFileComparison>();
    comparison->strOtherPath = doc->GetPathName();
    comparison->bPrevious = true;
    if (!RunComparison(shown, previous, comparison.get()))
        return;
    // Written over in place while it was read: what was read may be a mix.
    // (The copy is the program's own: nothing writes it.)
    if (previousFd == doc->GetPreviousDescriptor() && !doc->IsPreviousIntact()) {
        AfxMessageBox(MessageText(MessageId::previousContentGone));
        return;
    }
    ShowComparison(std::move(comparison), MessageText(MessageId::previousNoDifferences), generation);
}

void CRecordTools::OnUpdateComparePrevious(CCmdUI* pCmdUI)
{
    const CZemDoc* doc = Doc();
    pCmdUI->Enable(IsLoaded() && doc->GetPreviousDescriptor() >= 0);
}

bool CRecordTools::RunComparison(const CImageSource& shown, const CImageSource& other, CFileComparison* pComparison)
{
    CZemDoc* doc = Doc();
    {
        CProgress progress(MessageText(MessageId::comparingFiles));
        CWaitCursor wait;
        CImageCompareOptions options;
        options.bCollectLinesA = true;
        options.pProgress = &progress;
        std::vector<CImageDifference>& listed = pComparison->differences;
        try {
            pComparison->result = CompareImages(
                shown, other,
                [&listed](const CImageDifference& d) {
                    // The count stays exact beyond what the list holds.
                    if (listed.size() < kMaxListedFaults)
                        listed.push_back(d);
                    return true;
                },
                options);
        } catch (CFileException& e) {
            if (e.m_strFileName == ShownFileName(*doc))
                e.m_strFileName = doc->GetPathName();
            AfxMessageBox(e.GetErrorMessage());
            return false;
        }
    }
    const CImageCompareResult& result = pComparison->result;
    if (result.pass == PassResult::cancelled) {
        ShowNote(AfxLoadMessage(MessageId::compareCancelled));
        return false;
    }
    if (result.bFileChanged) {
        AfxMessageBox(MessageText(MessageId::compareFileChanged));
        return false;
    }
    return true;
}

void CRecordTools::ShowComparison(std::shared_ptr<CFileComparison> comparison, CString sameText,
                                  CRecordResults::Generation generation)
{
    RetireDiff();
    const CImageCompareResult& result = comparison->result;
    if (result.nDifferences == 0) {
        if (result.EntryDiffers()) {
            auto entry = [](bool has, std::uint32_t value) {
                return has ? QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper()
                           : AfxLoadMessage(MessageId::diffNoEntry);
            };
            sameText += "\n" + SjisFromUtf8(AfxLoadMessage(MessageId::diffEntry)
                                                 .arg(entry(result.bHasEntryA, result.nEntryA),
                                                      entry(result.bHasEntryB, result.nEntryB))
                                                 .toStdString());
        }
        AfxMessageBox(sameText, MB_ICONASTERISK);
        return;
    }
    // The panes draw the marks from the document once it holds the
    // comparison; one of a content read again meanwhile is not taken.
    if (!Doc()->SetComparison(std::move(comparison), generation))
        return;
    m_bDiffShown = true;
    OnDiffList();
}

void CRecordTools::OnDiffList()
{
    if (!IsDiffCurrent())
        return;
    if (!m_pDiffList) {
        m_pDiffList = new CDiffListDialog(
            m_pWindow,
            [this](int line) {
                m_nLastDiffLine = line;
                GoToLine(line);
            },
            [this](const CImageDifference& d) { GoToDifferenceAddress(d); });
        m_pDiffList->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pDiffList->SetComparison(Comparison());
    m_pDiffList->show();
    m_pDiffList->raise();
    m_pDiffList->activateWindow();
}

void CRecordTools::OnNextDiff(bool bNext)
{
    if (!IsDiffCurrent() || DiffLines()->empty())
        return;
    // A span is one difference: the step goes to the first line of the next
    // span, or of the span before.
    const std::shared_ptr<const std::vector<CLineSpan>> pSpans = DiffLines();
    const std::vector<CLineSpan>& spans = *pSpans;
    Step(bNext, &m_nLastDiffLine, MessageId::noLaterDifference, MessageId::noEarlierDifference, [&](int anchor) {
        if (bNext) {
            auto it = std::upper_bound(spans.begin(), spans.end(), LineIndex(anchor),
                                       [](LineIndex l, const CLineSpan& span) { return l < span.nFirst; });
            return it != spans.end() ? static_cast<int>(it->nFirst) : -1;
        }
        auto it = std::lower_bound(spans.begin(), spans.end(), LineIndex(anchor),
                                   [](const CLineSpan& span, LineIndex l) { return span.nFirst < l; });
        return it != spans.begin() ? static_cast<int>(std::prev(it)->nFirst) : -1;
    });
}
