#include "recordtools.h"
#include "hex_text.h"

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The check and the address search read the file the panes show, which a
// build may have deleted or renamed over since.
CString ShownFileName(const CZemDoc& doc)
{
    const CString shown = doc.GetShownFileName();
    return shown.empty() ? doc.GetPathName() : shown;
}

// A file's name as the user reads it, for a box.
CString SjisName(const CString& path)
{
    return SjisFromUtf8(QFile::decodeName(QByteArray::fromStdString(path)).toStdString());
}

// Whether the file at path is no download file by its first byte, as the
// open refuses one at its first line. False when that cannot be told here:
// the open then says why.
bool StartsAsBinary(const CString& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    char first = 0;
    const bool binary = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, &first, 1) == 1 && first != 'S'
                        && first != ':';
    ::close(fd);
    return binary;
}

// The shares of a comparison's bar, in thousandths: reading the other file
// takes about one pass of the four over the files.
constexpr FileOffset kOpenShare = 250;
constexpr FileOffset kWholeBar = 1000;

// One bar for the whole of a comparison. Work inside it (the open of the
// other file, the comparison's passes) reports, in whatever units it counts,
// into the share of the bar its step was given; the bar never goes back, and
// a cancel anywhere stops all of it.
class CComparisonBar {
public:
    explicit CComparisonBar(const CString& label)
    {
        // The outermost work's indicator is the one the user interface hands
        // out when it begins; while it begins, that is this bar's.
        class CBarUserInterface : public IUserInterface {
        public:
            CBarUserInterface(IUserInterface* inner, CComparisonBar* bar) : m_pInner(inner), m_pBar(bar) {}
            int MessageBox(const CString& text, UINT type) override { return m_pInner->MessageBox(text, type); }
            bool PromptForSaveName(const CString& proposed, CString* pChosen) override
            {
                return m_pInner->PromptForSaveName(proposed, pChosen);
            }
            void SetWaitCursor(bool on) override { m_pInner->SetWaitCursor(on); }
            void AddToRecentFileList(const CString& path) override { m_pInner->AddToRecentFileList(path); }
            std::unique_ptr<IProgressIndicator> BeginProgress(const CString& text) override
            {
                auto share = std::make_unique<CShare>(m_pInner->BeginProgress(text));
                m_pBar->m_pShare = share.get();
                return share;
            }

        private:
            IUserInterface* m_pInner;
            CComparisonBar* m_pBar;
        };
        IUserInterface* const ui = AfxGetUserInterface();
        CBarUserInterface wrapper(ui, this);
        AfxSetUserInterface(&wrapper);
        m_pProgress = std::make_unique<CProgress>(label);
        AfxSetUserInterface(ui);
    }
    // The work from now on fills [from, to) of the bar's thousandths.
    void Step(FileOffset from, FileOffset to)
    {
        if (m_pShare)
            m_pShare->Step(from, to);
    }
    IProgressIndicator* Progress() const { return m_pProgress.get(); }

private:
    class CShare : public IProgressIndicator {
    public:
        explicit CShare(std::unique_ptr<IProgressIndicator> whole) : m_pWhole(std::move(whole)) {}
        void Step(FileOffset from, FileOffset to)
        {
            m_nFrom = from;
            m_nTo = to;
        }
        bool Update(FileOffset done, FileOffset total) override
        {
            if (m_bCancelled)
                return false;
            const FileOffset part = total > 0 ? (m_nTo - m_nFrom) * std::min(done, total) / total : 0;
            m_nShown = std::max(m_nShown, std::min(m_nFrom + part, kWholeBar));
            if (m_pWhole && !m_pWhole->Update(m_nShown, kWholeBar))
                m_bCancelled = true;
            return !m_bCancelled;
        }

    private:
        std::unique_ptr<IProgressIndicator> m_pWhole;
        FileOffset m_nFrom = 0;
        FileOffset m_nTo = kWholeBar;
        FileOffset m_nShown = 0;
        bool m_bCancelled = false;
    };

    // Null when the comparison runs inside other work, which has its bar.
    CShare* m_pShare = nullptr;
    std::unique_ptr<CProgress> m_pProgress;
};

// The user interface while the other file is opened: its boxes wait until
// the refusal is known (one that makes the file a binary tells nothing),
// and then name the file.
class CCollectingUserInterface : public IUserInterface {
public:
    void Install()
    {
        m_pInner = AfxGetUserInterface();
        AfxSetUserInterface(this);
    }
    void Uninstall() { AfxSetUserInterface(m_pInner); }
    int MessageBox(const CString& text, UINT) override
    {
        messages.push_back(text);
        return IDOK;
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

    std::vector<CString> messages;

private:
    IUserInterface* m_pInner = nullptr;
};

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
    m_settingsPrompt = [this](CCompareRequest* request, const CompareCheck& check) {
        CCompareDialog dialog(m_pWindow, *request, check);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *request = dialog.GetRequest();
        return true;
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
    if (m_pDiffList) {
        // Closed, it is deleted later: a comparison shown meanwhile opens a
        // list of its own rather than one about to go.
        m_pDiffList->close();
        m_pDiffList = nullptr;
    }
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
    // The marks must be those of the lines the panes show (the base the
    // dialog proposes, too).
    if (!doc->EnsureCurrentForCommand())
        return;
    auto comparison = std::make_shared<CFileComparison>();
    comparison->strOtherPath = path;
    // A file the open would refuse at its first byte is a binary before it
    // is read: the dialog asks for its base at once.
    comparison->bBinary = StartsAsBinary(path);
    if (!AskCompareSettings(path, comparison.get()))
        return;
    // The file may have changed while the dialog was up.
    if (!doc->EnsureCurrentForCommand())
        return;
    CRecordResults::Generation generation = doc->GetResults().GetGeneration();
    CImageSource other;
    other.strPath = path;
    CCompareOutcome outcome;
    std::unique_ptr<CComparisonBar> bar;
    if (!comparison->bBinary) {
        // The other file is read as the window opens one, its format found
        // the same way, in the first part of the bar.
        bar = std::make_unique<CComparisonBar>(MessageText(MessageId::comparingFiles));
        bar->Step(0, kOpenShare);
        CCollectingUserInterface naming;
        CHeadlessZemDoc opened;
        BOOL bOpened = FALSE;
        {
            naming.Install();
            bOpened = opened.Open(path);
            naming.Uninstall();
        }
        const CZemDoc::OpenRefusal refusal = opened.GetLastRefusal();
        if (bOpened) {
            other.bIntelHex = opened.IsIntelHex();
            bar->Step(kOpenShare, kWholeBar);
        } else {
            // The bar ends before the user is asked or told anything.
            bar.reset();
            if (refusal == CZemDoc::refusedCancelled) {
                outcome.bCancelled = true;
                Tell(outcome);
                return;
            }
            if (refusal != CZemDoc::refusedFormat && refusal != CZemDoc::refusedMixedFormat) {
                // The open's boxes name no file: here the user is told it is
                // the other one, by its name on the box's first line.
                const CString name = SjisName(path);
                for (const CString& text : naming.messages)
                    AfxMessageBox(name + "\n" + text);
                return;
            }
            // No download file after its first lines: a binary after all,
            // whose base is asked now, under what the open found.
            comparison->bBinary = true;
            QStringList why;
            for (const CString& text : naming.messages)
                why << QString::fromStdString(Utf8FromSjis(text));
            if (refusal == CZemDoc::refusedMixedFormat && why.isEmpty())
                why << AfxLoadMessage(MessageId::mixedFormats);
            if (!AskCompareSettings(path, comparison.get(), why.join(QLatin1Char('\n')))
                || !doc->EnsureCurrentForCommand())
                return;
            generation = doc->GetResults().GetGeneration();
        }
    }
    if (!bar)
        bar = std::make_unique<CComparisonBar>(MessageText(MessageId::comparingFiles));
    CImageSource shown;
    shown.strPath = ShownFileName(*doc);
    shown.bIntelHex = doc->IsIntelHex();
    other.bBinary = comparison->bBinary;
    other.nBase = comparison->nBase;
    outcome = RunComparison(shown, other, comparison.get(), bar->Progress());
    bar.reset();
    if (outcome.Failed()) {
        Tell(outcome);
        return;
    }
    ShowComparison(std::move(comparison),
                   StrFormat(MessageText(MessageId::compareNoDifferences).c_str(), SjisName(path).c_str()), generation);
}

bool CRecordTools::AskCompareSettings(const CString& path, CFileComparison* pComparison, const QString& whyBinary)
{
    CCompareRequest request;
    request.otherName = QFile::decodeName(QByteArray::fromStdString(path));
    request.bFill = m_bCompareFill;
    request.fill = QStringLiteral("%1").arg(m_nCompareFill, 2, 16, QLatin1Char('0')).toUpper();
    request.bBinary = pComparison->bBinary;
    request.whyBinary = whyBinary;
    if (request.bBinary) {
        LoadAddress lowest = 0;
        if (!FindLowestAddress(&lowest))
            return false;
        request.base = Hex8(lowest);
    }
    CCompareChoice choice;
    const CompareCheck check = [&](const CCompareRequest& entry) {
        QString why = ReadCompareRequest(entry, &choice);
        if (!why.isEmpty() || !entry.bBinary)
            return why;
        // A binary must lie below the end of the address space.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && !BinaryFits(choice.nBase, static_cast<std::uint64_t>(st.st_size)))
            why = AfxLoadMessage(MessageId::compareBinaryTooLarge)
                      .arg(entry.otherName)
                      .arg(static_cast<qulonglong>(st.st_size))
                      .arg(Hex8(choice.nBase));
        return why;
    };
    if (!m_settingsPrompt || !m_settingsPrompt(&request, check))
        return false;
    // What the prompt took is checked once more: an answer that did not go
    // through the dialog is told why it cannot be taken, too.
    const QString why = check(request);
    if (!why.isEmpty()) {
        AfxMessageBox(SjisFromUtf8(why.toStdString()));
        return false;
    }
    // The fill is the session's from now on, also for "the previous".
    m_bCompareFill = choice.bFill;
    if (choice.bFill)
        m_nCompareFill = choice.nFill;
    pComparison->bFill = choice.bFill;
    pComparison->nFill = choice.nFill;
    pComparison->nBase = choice.nBase;
    return true;
}

bool CRecordTools::FindLowestAddress(LoadAddress* pLowest)
{
    CZemDoc* doc = Doc();
    const CRecordResults::Generation generation = doc->GetResults().GetGeneration();
    if (IsCurrent()) {
        const CAddressSet& ranges = Check()->ranges;
        *pLowest = ranges.GetCount() > 0 ? ranges.GetRange(0).nFirst : 0;
        return true;
    }
    if (m_bLowestKnown && m_nLowestGeneration == generation) {
        *pLowest = m_nLowest;
        return true;
    }
    CImageSource shown;
    shown.strPath = ShownFileName(*doc);
    shown.bIntelHex = doc->IsIntelHex();
    LoadAddress lowest = 0;
    CImageWalkResult walked;
    CCompareOutcome outcome;
    {
        CProgress progress(MessageText(MessageId::findingLowestAddress));
        CWaitCursor wait;
        try {
            // The walk goes in ascending address order: its first piece
            // starts at the lowest address.
            walked = WalkImage(
                shown, 0, 0xFFFFFFFFu,
                [&lowest](LoadAddress address, const std::uint8_t*, std::size_t) {
                    lowest = address;
                    return false;
                },
                &progress);
        } catch (CFileException& e) {
            if (e.m_strFileName == ShownFileName(*doc))
                e.m_strFileName = doc->GetPathName();
            outcome.box = e.GetErrorMessage();
        }
    }
    if (outcome.box.empty() && walked.pass == PassResult::cancelled)
        outcome.bCancelled = true;
    else if (outcome.box.empty() && walked.bFileChanged)
        outcome.box = MessageText(MessageId::compareFileChanged);
    if (outcome.Failed()) {
        Tell(outcome);
        return false;
    }
    m_bLowestKnown = true;
    m_nLowestGeneration = generation;
    m_nLowest = lowest;
    *pLowest = lowest;
    return true;
}

void CRecordTools::Tell(const CCompareOutcome& outcome)
{
    if (outcome.bCancelled)
        ShowNote(AfxLoadMessage(MessageId::compareCancelled));
    else if (!outcome.box.empty())
        AfxMessageBox(outcome.box);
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
    // The same flash as the last comparison with a file: its erased value
    // holds here too.
    comparison->bFill = m_bCompareFill;
    comparison->nFill = m_nCompareFill;
    CCompareOutcome outcome;
    {
        CComparisonBar bar(MessageText(MessageId::comparingFiles));
        outcome = RunComparison(shown, previous, comparison.get(), bar.Progress());
    }
    if (outcome.Failed()) {
        Tell(outcome);
        return;
    }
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

CRecordTools::CCompareOutcome CRecordTools::RunComparison(const CImageSource& shown, const CImageSource& other,
                                                         CFileComparison* pComparison, IProgressIndicator* progress)
{
    CZemDoc* doc = Doc();
    CCompareOutcome outcome;
    {
        CWaitCursor wait;
        CImageCompareOptions options;
        options.bCollectLinesA = true;
        options.bFill = pComparison->bFill;
        options.nFill = pComparison->nFill;
        options.pProgress = progress;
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
            outcome.box = e.GetErrorMessage();
            return outcome;
        }
    }
    const CImageCompareResult& result = pComparison->result;
    if (result.pass == PassResult::cancelled)
        outcome.bCancelled = true;
    else if (result.bFileChanged)
        outcome.box = MessageText(MessageId::compareFileChanged);
    return outcome;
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
        const QString reading = DescribeComparisonReading(*comparison);
        if (!reading.isEmpty())
            sameText += "\n" + SjisFromUtf8(reading.toStdString());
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
