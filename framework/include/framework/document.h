// Document and view bases, and the single-document template that ties one
// document to its views. Nothing here knows about windows: the window layer
// derives its panes from CView and answers the user through IUserInterface.
#pragma once

#include "framework/cmdtarget.h"
#include "framework/services.h"
#include "framework/types.h"

#include <vector>

class CArchive;
class CDocument;
class CFileException;

class CView : public CCmdTarget {
public:
    CDocument* GetDocument() const { return m_pDocument; }
    // After a file was opened or a new document made.
    virtual void OnInitialUpdate() {}
    // A document tells its views of a change; lHint says which.
    virtual void OnUpdate(CView* /*pSender*/, LPARAM /*lHint*/, CObject* /*pHint*/) {}

    CDocument* m_pDocument = nullptr;
};

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    // Path and title are in the file system's encoding.
    const CString& GetPathName() const { return m_strPathName; }
    // Takes the full form of the path, titles the document after the file
    // name and, when asked, puts the path at the front of the recent-file list.
    virtual void SetPathName(const CString& path, BOOL bAddToMRU = TRUE);
    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const CString& title) { m_strTitle = title; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

    void AddView(CView* pView);
    void RemoveView(CView* pView);
    const std::vector<CView*>& GetViews() const { return m_viewList; }
    void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const CString& path);
    virtual BOOL OnSaveDocument(const CString& path);
    // What a save writes: Serialize unless a document overrides it. Long
    // work answers PassResult::cancelled when the user cancelled it; the
    // save then leaves no output, a file it would replace as it was, and
    // says nothing (the indicator has shown the cancel).
    virtual PassResult SaveContent(CArchive& ar)
    {
        Serialize(ar);
        return PassResult::done;
    }
    virtual void DeleteContents() {}

    // Asks for a name (proposing pPathName or the document's own) unless one
    // is given, and saves; a failed save leaves the file of that name as it was.
    // With bReplace the document takes the new name.
    virtual BOOL DoSave(const CString* pPathName, BOOL bReplace = TRUE);
    // The save under the document's own name (Ctrl+S).
    virtual BOOL DoFileSave();

    // Reports a file error of an open or save to the user.
    virtual void ReportSaveLoadException(const CString& path, const CFileException* e, BOOL bSaving);

    // Asked once the whole content of a save is written and before it takes
    // the name's place: false, with *pError saying why, when what it was
    // made from changed meanwhile, and the save then leaves the name as it
    // was.
    virtual bool IsSavedContentSound(CFileException* /*pError*/) { return true; }

    // Names that lead to the files the document holds open for reading,
    // whatever became of their own names: no save of anything else may
    // write over one of them.
    virtual std::vector<CString> GetFilesReadFrom() const { return {}; }

    // Full form of a path: absolute and without "." or ".." parts.
    static CString FullPath(const CString& path);

protected:
    // After a view was added or removed.
    virtual void OnViewListChanged() {}

    CString m_strPathName;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
    std::vector<CView*> m_viewList;
};

// The one document of a single-document program and the life of its file.
class CSingleDocTemplate {
public:
    // untitled: the title of a new document (file-system encoding).
    CSingleDocTemplate(CDocument* pDocument, CString untitled);

    CDocument* GetDocument() const { return m_pDocument; }
    // Opens path, or makes a new document when path is null. On success the
    // views get their initial update; on failure the previous file stays.
    CDocument* OpenDocumentFile(const CString* path);

private:
    void InitialUpdateViews();

    CDocument* m_pDocument;
    CString m_strUntitled;
};
