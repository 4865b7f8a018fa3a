// Following the file on show: a build rewrites a download file in place,
// renames a new one over it, or deletes and writes it again while the viewer
// shows it. The document notices this from the file's identity and reads it
// again the way opening does; what it holds is replaced only by a read that
// succeeded, so a file caught half written leaves the last good content. The
// file read stays open: deleted or renamed over, it stays whole until a new
// content is taken, and after that as the previous content (to compare the
// new one with) until the next is; written over in place, its old bytes are
// gone.
#include "document/zemdoc.h"

#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"

#include <algorithm>
#include <new>

namespace {

class CQuietLoad {
public:
    explicit CQuietLoad(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CQuietLoad() { m_flag = false; }
    CQuietLoad(const CQuietLoad&) = delete;
    CQuietLoad& operator=(const CQuietLoad&) = delete;

private:
    bool& m_flag;
};

CString StaleFileMessage(CZemDoc::ReloadResult result)
{
    switch (result) {
    case CZemDoc::reloadMissing:
        return MessageText(MessageId::fileDeleted);
    case CZemDoc::reloadRefused:
    case CZemDoc::reloadPartial:
        return MessageText(MessageId::fileNoLongerReadable);
    default:
        return MessageText(MessageId::fileCannotBeReread);
    }
}

} // namespace

CZemDoc::FileState CZemDoc::CheckFile() const
{
    // Nothing is shown from a file after New, so there is nothing to follow.
    if (m_strPathName.empty() || !m_bLoaded)
        return fileCurrent;
    const CFileIdentity now = CFileIdentity::Of(m_strPathName);
    if (!now.bExists)
        return fileMissing;
    return now == m_fileIdentity ? fileCurrent : fileChanged;
}

CZemDoc::ReloadResult CZemDoc::Reload(bool bAcceptPartial)
{
    if (m_strPathName.empty() || !m_bLoaded)
        return reloadUnchanged;
    BOOL ok = FALSE;
    {
        CQuietLoad quiet(m_bQuietLoad);
        m_bAcceptPartial = bAcceptPartial;
        try {
            ok = OnOpenDocument(m_strPathName);
        } catch (const std::bad_alloc&) {
            // No room for the new index: the old one is still whole.
            m_lastRefusal = refusedFileError;
        }
        m_bAcceptPartial = false;
    }
    if (ok) {
        m_lastReload = reloadDone;
        Notify(fileReloaded);
        return m_lastReload;
    }
    if (m_lastRefusal == refusedPartialRecord)
        m_lastReload = reloadPartial;
    else if (m_lastRefusal != refusedFileError)
        m_lastReload = reloadRefused;
    else if (!CFileIdentity::Of(m_strPathName).bExists)
        m_lastReload = reloadMissing;
    else
        m_lastReload = reloadFileError;
    Notify(fileReloadFailed);
    return m_lastReload;
}

CZemDoc::ReloadResult CZemDoc::EnsureCurrent()
{
    if (CheckFile() == fileCurrent)
        return reloadUnchanged;
    return Reload();
}

BOOL CZemDoc::EnsureCurrentForCommand()
{
    const ReloadResult result = EnsureCurrent();
    if (result == reloadUnchanged || result == reloadDone)
        return TRUE;
    // Deleted, or another file under its name that is not taken (yet): the
    // file on show is still whole, and what the command reads is what the
    // panes show.
    if (IsShownFileIntact())
        return TRUE;
    AfxMessageBox(StaleFileMessage(result));
    return FALSE;
}

void CZemDoc::SetPathName(const CString& path, BOOL bAddToMRU)
{
    CDocument::SetPathName(path, bAddToMRU);
    Notify(fileOpened);
}

void CZemDoc::AddObserver(IDocumentObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CZemDoc::RemoveObserver(IDocumentObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CZemDoc::Notify(FileEvent event)
{
    // Copies: an observer may add or remove one, or close a view, as it hears.
    const std::vector<CView*> views = GetViews();
    for (CView* view : views)
        if (auto* observer = dynamic_cast<IDocumentObserver*>(view))
            observer->OnDocumentEvent(event);
    const std::vector<IDocumentObserver*> observers = m_observers;
    for (IDocumentObserver* observer : observers)
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->OnDocumentEvent(event);
}

bool CZemDoc::SetCheckResult(CRecordCheckResult result, CRecordResults::Generation generation)
{
    if (!m_results.SetCheck(std::move(result), generation))
        return false;
    Notify(resultsChanged);
    return true;
}

bool CZemDoc::SetComparison(std::shared_ptr<CFileComparison> comparison, CRecordResults::Generation generation)
{
    if (!m_results.SetComparison(std::move(comparison), generation))
        return false;
    Notify(resultsChanged);
    return true;
}

void CZemDoc::ClearCheckResult()
{
    if (!m_results.GetCheck())
        return;
    m_results.ClearCheck();
    Notify(resultsChanged);
}

void CZemDoc::ClearComparison()
{
    if (!m_results.GetComparison())
        return;
    m_results.ClearComparison();
    Notify(resultsChanged);
}
