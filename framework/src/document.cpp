#include "framework/document.h"

#include "framework/archive.h"
#include "framework/commands.h"
#include "base/file.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"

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

BOOL CDocument::OnSaveDocument(const CString& path)
{
    // The content goes to a file of its own and takes the name's place only
    // once complete (CFile::OpenReplacementFor): a failed or cancelled save
    // leaves whatever the name holds as it was.
    CFile file;
    CFileException error;
    if (!file.OpenReplacementFor(path, &error)) {
        ReportSaveLoadException(path, &error, TRUE);
        return FALSE;
    }
    try {
        CWaitCursor wait;
        CArchive saveArchive(&file, CArchive::store);
        if (SaveContent(saveArchive) == PassResult::cancelled) {
            // Cancelled by the user: as after a failure, without a message.
            saveArchive.Abort();
            file.AbortReplacement();
            return FALSE;
        }
        saveArchive.Close();
        // Checked before the name is given, never after: a listing of a
        // file that changed while it was read must not replace anything.
        CFileException changed;
        if (!IsSavedContentSound(&changed))
            throw changed;
        file.ReplaceTarget();
    } catch (const CFileException& e) {
        file.AbortReplacement();
        ReportSaveLoadException(path, &e, TRUE);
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
    if (!OnSaveDocument(newName))
        return FALSE;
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
    // A file written in place whose last steps failed was saved, if not
    // safely: the error says so, and "could not save" would not be true.
    const bool written = e && e->m_cause == CFileException::writtenNotSafe;
    const CString head = written ? CString() : MessageText(bSaving ? MessageId::couldNotSave : MessageId::couldNotOpen);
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
