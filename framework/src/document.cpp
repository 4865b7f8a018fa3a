#include "framework/document.h"

#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/file.h"
#include "framework/messages.h"
#include "framework/services.h"
#include "framework/strings.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

CDocument::CDocument()
{
    AddMessageMap({
        ::OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); }),
    });
}

CDocument::~CDocument() = default;

namespace {

CString FullPathOf(const CString& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return path;
    // The system resolves ".." after following symbolic links, so dropping
    // "dir/.." by its letters can name another file, which GetLine and the
    // export would then read. With ".." in the name the folder is resolved
    // the system's way instead; the file's own name stays, link or not.
    const bool hasDotDot = std::any_of(full.begin(), full.end(), [](const auto& part) { return part == ".."; });
    const std::filesystem::path name = full.filename();
    if (hasDotDot && !name.empty() && name != "." && name != "..") {
        const std::filesystem::path folder = std::filesystem::canonical(full.parent_path(), error);
        if (!error)
            return (folder / name).string();
    }
    return full.lexically_normal().string();
}

} // namespace

CString CDocument::FullPath(const CString& path)
{
    // From a working folder deeper than the system's limit on names the full
    // form cannot be opened at all, while the name as given still can.
    CString full = FullPathOf(path);
    if (full.size() >= PATH_MAX && path.size() < PATH_MAX)
        return path;
    return full;
}

void CDocument::SetPathName(const CString& path, BOOL bAddToMRU)
{
    m_strPathName = FullPath(path);
    SetTitle(std::filesystem::path(m_strPathName).filename().string());
    if (bAddToMRU)
        AfxGetUserInterface()->AddToRecentFileList(m_strPathName);
}

void CDocument::AddView(CView* pView)
{
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
    OnViewListChanged();
}

void CDocument::RemoveView(CView* pView)
{
    m_viewList.erase(std::remove(m_viewList.begin(), m_viewList.end(), pView), m_viewList.end());
    pView->m_pDocument = nullptr;
    OnViewListChanged();
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint)
{
    for (CView* view : m_viewList)
        if (view != pSender)
            view->OnUpdate(pSender, lHint, pHint);
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const CString& path)
{
    CStdioFile file(4096);
    CFileException error;
    if (!file.Open(path, CStdioFile::modeRead | CStdioFile::typeText, &error)) {
        ReportSaveLoadException(path, &error, FALSE);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE);
    CArchive loadArchive(nullptr, CArchive::load);
    Serialize(loadArchive);
    SetModifiedFlag(FALSE);
    return TRUE;
}

namespace {

// An existing file is overwritten by a new one put in its place once
// complete, so that a failed save leaves it as it was. A symbolic link, a
// file with other names, a device or a FIFO would lose what makes it what
// it is by being replaced, and a file this process may not write must stay
// refused; those are written in place as before.
bool IsReplaceable(const CString& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1
        && ::access(path.c_str(), W_OK) == 0;
}

} // namespace

BOOL CDocument::OnSaveDocument(const CString& path)
{
    CFile file;
    const bool replacing = IsReplaceable(path) && file.OpenReplacementFor(path);
    if (!replacing) {
        CFileException error;
        if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error)) {
            ReportSaveLoadException(path, &error, TRUE);
            return FALSE;
        }
        // From here a failure leaves a partial file behind, which is removed;
        // a device or FIFO named as output is never removed.
        m_bSaveFileCreated = file.IsRegularFile();
    }
    try {
        CWaitCursor wait;
        CArchive saveArchive(&file, CArchive::store);
        Serialize(saveArchive);
        saveArchive.Close();
        if (replacing)
            file.ReplaceTarget();
        else
            file.Close();
    } catch (const CFileException& e) {
        file.AbortReplacement();
        // Reported under the name the user chose, not the replacement's.
        CFileException named = e;
        if (replacing && named.m_strFileName == file.GetFilePath())
            named.m_strFileName = path;
        ReportSaveLoadException(path, &named, TRUE);
        return FALSE;
    } catch (const CUserCancelled&) {
        // Cancelled by the user: as after a failure, without a message.
        file.AbortReplacement();
        return FALSE;
    } catch (...) {
        file.AbortReplacement();
        throw;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::DoSave(const CString* pPathName, BOOL bReplace)
{
    CString newName = pPathName ? *pPathName : CString();
    if (newName.empty()) {
        if (!AfxGetUserInterface()->PromptForSaveName(m_strPathName, &newName))
            return FALSE;
    }
    CWaitCursor wait;
    m_bSaveFileCreated = false;
    // A file the failed save created goes again; one it replaces stays.
    auto removePartialFile = [&] {
        if (pPathName == nullptr && m_bSaveFileCreated)
            ::unlink(newName.c_str());
        m_bSaveFileCreated = false;
    };
    BOOL bSaved = FALSE;
    try {
        bSaved = OnSaveDocument(newName);
    } catch (...) {
        removePartialFile();  // out of memory, say
        throw;
    }
    if (!bSaved) {
        removePartialFile();
        return FALSE;
    }
    m_bSaveFileCreated = false;
    if (bReplace)
        SetPathName(newName);
    return TRUE;
}

BOOL CDocument::DoFileSave()
{
    if (m_strPathName.empty() || ::access(m_strPathName.c_str(), W_OK) != 0)
        return DoSave(nullptr, TRUE);
    return DoSave(&m_strPathName, TRUE);
}

void CDocument::ReportSaveLoadException(const CString& /*path*/, const CFileException* e, BOOL bSaving)
{
    const CString head = MessageText(bSaving ? MessageId::couldNotSave : MessageId::couldNotOpen);
    AfxMessageBox(head + (e ? e->GetErrorMessage() : CString()), MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------

CSingleDocTemplate::CSingleDocTemplate(CDocument* pDocument, CString untitled)
    : m_pDocument(pDocument), m_strUntitled(std::move(untitled))
{
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const CString* path)
{
    if (!path) {
        if (!m_pDocument->OnNewDocument())
            return nullptr;
        m_pDocument->SetTitle(m_strUntitled);
        InitialUpdateViews();
        return m_pDocument;
    }
    // The file is read again even when it is the one on show: it may have
    // changed since, and its line index with it.
    if (!m_pDocument->OnOpenDocument(*path))
        return nullptr;
    m_pDocument->SetPathName(*path);
    InitialUpdateViews();
    return m_pDocument;
}

void CSingleDocTemplate::InitialUpdateViews()
{
    const std::vector<CView*> views = m_pDocument->GetViews();
    for (CView* view : views)
        view->OnInitialUpdate();
}
