// The download-file document: checks a file when it is opened, indexes its
// lines, serves the text of any line to either pane through a cache window of
// consecutive lines, searches a pane's lines and writes the decoded listing.
#pragma once

#include "decoder/record_decoder.h"
#include "framework/collections.h"
#include "framework/document.h"
#include "framework/types.h"

#include <functional>

class CArchive;
class CCmdUI;

class CZemDoc : public CDocument {
public:
    // What an open that answered FALSE ran into (for the command-line tool
    // and for tests; the window only shows the messages).
    enum OpenRefusal { refusedNone, refusedFileError, refusedFormat, refusedMixedFormat, refusedTooLarge };

    // The hint that CView::OnUpdate receives when the right pane's width
    // changed with the boundary.
    enum { HINT_PANE_WIDTH = 1 };

    // Lines from here on cannot be counted in an int by the panes' arithmetic.
    static constexpr int kMaxLineCount = 0x3FFFFFFF;
    static constexpr int kIndexStep = 100;

    CZemDoc();
    ~CZemDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL bModified = TRUE) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const CString& path) override;
    BOOL OnSaveDocument(const CString& path) override;
    BOOL DoFileSave() override;

    // Line access. A line that does not exist is the empty text. File errors
    // while the cache window moves throw CFileException; the window is then
    // empty and the next request tries again.
    CString GetLine(const CView* pane, int n);
    int GetPaneWidth(const CView* pane);
    int GetLineCount() const { return m_nLineCount; }

    CView* GetLeftPane();
    CView* GetRightPane();
    CView* GetOtherPane(const CView* pane);

    // Finds text in the lines of pane from *pLine, *pColumn, down or up.
    BOOL SearchText(const CView* pane, CString text, BOOL bDown, int* pColumn, int* pLine);
    // Every match in pane's lines from the first line on, in the order and
    // at the places that Find Next steps to; visit(line, column) answers
    // whether to go on. Answers whether anything was found.
    BOOL SearchAll(const CView* pane, const CString& text, const std::function<bool(int, int)>& visit);

    // Writes the decoded line of every line of the download file, each with
    // one LF, reading the file anew from disk.
    void WriteDecodedListing(CArchive& ar);

    OpenRefusal GetLastRefusal() const { return m_lastRefusal; }

    // Commands.
    void OnSaveDecodedListing();
    void OnBoundary(UINT nID);
    void OnUpdateBoundary(CCmdUI* pCmdUI);
    void OnUpdateLoadedCommands(CCmdUI* pCmdUI);

    CStringList m_lineCache;
    CString m_strEmpty;
    int m_nCacheSize = 100;
    int m_nLineCount = 0;
    int m_nMaxLineLength = 0;
    int m_nCacheFirst = 1;
    int m_nCacheLast = 0;
    BOOL m_bLoaded = FALSE;
    BOOL m_bExporting = FALSE;
    COffsetArray* m_pLineIndex;
    CView* m_pLeftPane = nullptr;
    CView* m_pRightPane = nullptr;
    CRecordDecoder m_decoder;

private:
    void LocatePanes();
    void MoveCacheWindow(int n);
    void ReportSaveLoadException(const CString& path, const CFileException* e, BOOL bSaving) override;

    OpenRefusal m_lastRefusal = refusedNone;
};
