// The download-file document: checks a file when it is opened, indexes its
// lines, serves the text of any line to either pane through a cache window of
// consecutive lines, searches a pane's lines and writes the decoded listing.
#pragma once

#include "records/decode_options.h"
#include "records/record_decoder.h"
#include "document/content_keeper.h"
#include "document/file_identity.h"
#include "document/record_results.h"
#include "document/line_index.h"
#include "framework/collections.h"
#include "framework/document.h"
#include "base/types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CArchive;
class CStdioFile;
class CCmdUI;

// The two texts of a line: the source line as the file holds it, shown in
// the left pane, and its decoded line, shown in the right one. The document
// serves lines, widths and searches by side, so that a caller without a
// window (the command-line tool, the benchmarks, the fuzzers) needs no panes.
enum class PaneSide { source, decoded };

// Hears of each line asked for to draw it (one the file could not be read
// for excepted), before the line is served: the panes' benchmark counts what
// a scroll costs this way, the left pane's lines as the source side's.
class ILineRequestListener {
public:
    virtual void OnLineRequested(PaneSide side, int n) = 0;

protected:
    ~ILineRequestListener() = default;
};

class IDocumentObserver;

class CZemDoc : public CDocument {
public:
    // What an open that answered FALSE ran into (for the command-line tool
    // and for tests; the window only shows the messages).
    enum OpenRefusal { refusedNone, refusedFileError, refusedFormat, refusedMixedFormat, refusedTooLarge,
                       refusedCancelled, refusedPartialRecord };

    // The hint that CView::OnUpdate receives when the right pane's width
    // changed with the boundary.
    enum { HINT_PANE_WIDTH = 1 };

    // Following the file while it is shown (zemdoc_reload.cpp).
    enum FileState { fileCurrent, fileChanged, fileMissing };
    // reloadPartial: the last line is a record still being written.
    enum ReloadResult { reloadUnchanged, reloadDone, reloadMissing, reloadRefused, reloadFileError, reloadPartial };
    // What an observer hears: a file (or a new, empty document) has been
    // opened; the file on show was read again (line count and widths may
    // differ, the results are gone) or could not be; the results of the
    // check or the comparison changed.
    enum FileEvent { fileOpened, fileReloaded, fileReloadFailed, resultsChanged };

    // What rides on the opening scan: tap(data, length, lineEnds) gets the
    // bytes read, in order, with the number of LFs among all the bytes
    // handed over so far, these included.
    using OpeningTap = std::function<void(const char*, std::size_t, int)>;

    // Lines from here on cannot be counted in an int by the panes' arithmetic.
    static constexpr int kMaxLineCount = 0x3FFFFFFF;
    static constexpr int kIndexStep = CLineIndex::kStep;

    CZemDoc();
    ~CZemDoc() override;

    // The save writes the decoded listing; a cancel leaves no output.
    PassResult SaveContent(CArchive& ar) override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL bModified = TRUE) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const CString& path) override;
    BOOL OnSaveDocument(const CString& path) override;
    BOOL DoFileSave() override;

    // Line access. A line that does not exist is the empty text. File errors
    // while the cache window moves throw CFileException; the window is then
    // empty and the next request tries again.
    CString GetLine(PaneSide side, int n);
    // What a pane draws of line n: the line's text from column *pTextFirst
    // on, covering the columns [first, first + count) where the text has
    // them. A line the cache window holds whole comes whole, as GetLine
    // gives it (*pTextFirst 0); of a longer line only the columns asked for
    // are read, from a column where a character starts, so that the part is
    // drawn as the whole line would be. Empty with *pTextFirst 0 for a line
    // whose text is empty. File errors as GetLine.
    CString GetLineColumns(PaneSide side, int n, FileOffset first, FileOffset count, FileOffset* pTextFirst);
    // Null (the default) for none; the listener must outlive the document
    // or be unset first.
    void SetLineRequestListener(ILineRequestListener* listener) { m_pLineRequestListener = listener; }
    // The width in character cells of the side's widest line with the line
    // number the pane draws before it (seven cells); 0 before a file was
    // loaded.
    int GetPaneWidth(PaneSide side) const;

    // The same for a pane: the one that is the left pane now gets the source
    // lines, any other the decoded lines.
    CString GetLine(const CView* pane, int n) { return GetLine(SideOf(pane), n); }
    CString GetLineColumns(const CView* pane, int n, FileOffset first, FileOffset count, FileOffset* pTextFirst)
    {
        return GetLineColumns(SideOf(pane), n, first, count, pTextFirst);
    }
    int GetPaneWidth(const CView* pane) const { return GetPaneWidth(SideOf(pane)); }

    int GetLineCount() const { return m_nLineCount; }
    // Whether a download file was opened and checked (a failed open of
    // another file leaves the one before loaded).
    BOOL IsLoaded() const { return m_bLoaded; }
    // The record format of the file loaded, and the byte grouping of the
    // right pane (ID_VIEW_BYTE_BOUNDARY + GetBoundary() is its command).
    bool IsIntelHex() const { return m_decoder.m_bIntelHex != FALSE; }
    int GetBoundary() const { return m_decoder.m_nBoundary; }

    // The right pane's view options, all off until the user turns one on:
    // the pane, its width, its search, printing and the export follow them.
    // A change empties the cache window and tells the right pane its width.
    void SetDecodeOptions(const DecodeOptions& options);
    const DecodeOptions& GetDecodeOptions() const { return m_options; }
    // The Intel HEX base address in force at line n (0 for S-records and
    // before any 02 or 04 record): from the index entry before the line
    // and at most 99 lines after it, wherever the line is.
    std::uint32_t GetLineBase(int n);

    CView* GetLeftPane();
    CView* GetRightPane();
    CView* GetOtherPane(const CView* pane);

    // Finds text in the side's lines from *pLine, *pColumn, down or up.
    // *pPass (when given) says how the search ended: a search the user
    // cancelled answers FALSE with PassResult::cancelled and leaves the
    // position as it was.
    BOOL SearchText(PaneSide side, CString text, BOOL bDown, int* pColumn, int* pLine, PassResult* pPass = nullptr);
    BOOL SearchText(const CView* pane, CString text, BOOL bDown, int* pColumn, int* pLine,
                    PassResult* pPass = nullptr)
    {
        return SearchText(SideOf(pane), std::move(text), bDown, pColumn, pLine, pPass);
    }
    // Every match in the side's lines from the first line on, in the order
    // and at the places that Find Next steps to; visit(line, column) answers
    // whether to go on. Answers whether anything was found; *pPass as for
    // SearchText (what was visited before a cancel stays visited).
    bool SearchAll(PaneSide side, const CString& text, const std::function<bool(int, int)>& visit,
                   PassResult* pPass = nullptr);

    // Writes the decoded line of every line of the download file, each with
    // one LF, reading the file anew from disk; cancelled when the user
    // cancelled, the output then incomplete.
    PassResult WriteDecodedListing(CArchive& ar);

    OpenRefusal GetLastRefusal() const { return m_lastRefusal; }
    // For what has no window: see m_openingTap.
    void SetOpeningTap(OpeningTap tap) { m_openingTap = std::move(tap); }
    // Whether the opening measures the lines (on by default). A caller that
    // wants only what rides on the opening (a tap) and shows nothing turns
    // it off before Open: the lines are then counted and indexed, not
    // measured, and GetLongestLineLength answers -1.
    void SetLinesMeasured(bool bMeasured) { m_bMeasureLines = bMeasured; }
    // The longest line's real length; m_nMaxLineLength is capped for the
    // panes' int arithmetic.
    FileOffset GetLongestLineLength() const { return m_nLongestLine; }

    // Whether the file on disk is still the one the line index was built
    // from; it only looks at the file, it reads nothing.
    FileState CheckFile() const;
    // Reads the file again as opening does, but without a message box. On
    // success the observers hear fileReloaded; on failure everything stays as
    // it was, the last good content included, and the next call tries again.
    // A last line without a line end that holds fewer hex digits than its
    // count byte asks for is a record being written: reloadPartial, unless
    // bAcceptPartial (the file has stayed so long enough to be taken as is).
    ReloadResult Reload(bool bAcceptPartial = false);
    // Reloads when the file changed; reloadUnchanged or reloadDone mean the
    // file on disk and the document agree.
    ReloadResult EnsureCurrent();
    // EnsureCurrent for a command that reads the file: TRUE when the
    // command can work on the lines the panes show, which is also the case
    // for a file on show that was deleted or had another renamed over its
    // name; FALSE, after a message box saying why, when it cannot.
    BOOL EnsureCurrentForCommand();
    // Whether the file on show (held open since it was read) still holds the
    // bytes its line index was built from. A file written over in place does
    // not: only the lines the cache window holds can be shown then.
    bool IsShownFileIntact() const;
    // A line of the file on show that cannot be shown now: its bytes were
    // written over in place, and the cache window does not hold it.
    bool IsLineUnavailable(int n) const;
    // The descriptor of the file on show, -1 for none; and a name that
    // leads to that file whatever became of its own, for a same-file check.
    int GetShownDescriptor() const { return m_nShownFd; }
    CString GetShownFileName() const;
    // The file on show, under its name and its descriptor's, and the
    // previous content kept.
    std::vector<CString> GetFilesReadFrom() const override;
    // The content shown before the last reload, kept open so that the new
    // one can be compared with it: -1 when there is none (no reload since
    // the file was opened). Only the last is kept: another file opened, or
    // the next reload, closes it.
    int GetPreviousDescriptor() const { return m_nPreviousFd; }
    bool IsPreviousIntelHex() const { return m_bPreviousIntelHex; }
    // Whether that file still holds the bytes that were shown: it does when
    // it was deleted or had another renamed over its name, not when it was
    // written over in place.
    bool IsPreviousIntact() const;
    // The previous content to compare with: the file shown before the last
    // reload while it still holds its bytes, else the copy kept of it since
    // its load (the file was written over in place); -1 when there is
    // neither, with *pWhy the message that says why.
    int GetPreviousForCompare(CString* pWhy) const;
    // The largest file of which a copy is kept (CContentKeeper's default
    // unless told).
    void SetPreviousCopyLimit(std::int64_t nBytes) { m_keeper.SetLimit(nBytes); }
    // Whether a copy is kept at all (on by default): a document that never
    // compares with its previous content (the command-line tool's) makes none.
    void SetKeepsPreviousCopy(bool bKeeps) { m_bKeepsPreviousCopy = bKeeps; }
    ReloadResult GetLastReload() const { return m_lastReload; }
    const CFileIdentity& GetFileIdentity() const { return m_fileIdentity; }
    // The one notice of the document's events: first every view that is an
    // observer (the panes), in the order the views were added, then the
    // observers added here, in that order. An observer must be removed
    // before it goes.
    void AddObserver(IDocumentObserver* observer);
    void RemoveObserver(IDocumentObserver* observer);

    // What the check and the comparison found of the content on show.
    const CRecordResults& GetResults() const { return m_results; }
    // Hand in a result for the generation it was taken of (noted before the
    // work began); false, and nothing changes, when the content on show is
    // another by now. The observers hear resultsChanged.
    bool SetCheckResult(CRecordCheckResult result, CRecordResults::Generation generation);
    bool SetComparison(std::shared_ptr<CFileComparison> comparison, CRecordResults::Generation generation);
    void ClearCheckResult();
    void ClearComparison();
    void SetPathName(const CString& path, BOOL bAddToMRU = TRUE) override;

    // A further test, beside the file on show holding its bytes, that the
    // export's source is unchanged once the listing is written (zem_dump's
    // file held since before the open); true when it is.
    void SetExportSourceCheck(std::function<bool()> check) { m_exportSourceCheck = std::move(check); }
    bool IsSavedContentSound(CFileException* pError) override;

    // Commands.
    void OnSaveDecodedListing();
    void OnBoundary(UINT nID);
    void OnUpdateBoundary(CCmdUI* pCmdUI);
    // The view options' items: each turns its option on or off.
    void OnViewOption(UINT nID);
    void OnUpdateViewOption(CCmdUI* pCmdUI);
    // Whether the left pane shows each record's fields in their colours.
    bool IsRecordFieldsShown() const { return m_bRecordFields; }
    void OnUpdateLoadedCommands(CCmdUI* pCmdUI);

    // A cached line longer than this keeps only its first bytes in the
    // cache window, with its length and place in the file; the rest is read
    // when asked for.
    static constexpr std::size_t kLineHeadLength = 64 * 1024;

private:
    // Whether the file open on fd still holds the bytes identity was taken
    // of, however the name now stands.
    bool HoldsItsBytes(int fd, const CFileIdentity& identity) const;
    friend class CZemDocTestPeer;

    struct LineExtent {
        FileOffset start;   // offset of the line in the file
        FileOffset length;  // the line's whole length
    };

    // The side a pane shows: the source lines for the left pane, the
    // decoded lines for any other.
    PaneSide SideOf(const CView* pane) const { return pane == m_pLeftPane ? PaneSide::source : PaneSide::decoded; }
    // Takes the panes from the view list; runs whenever that list changes.
    void LocatePanes();
    void OnViewListChanged() override { LocatePanes(); }
    void MoveCacheWindow(int n);
    // Holds no line: the next request reads the file again.
    void EmptyCacheWindow();
    // The cache window's slot of line n, moving the window there first; -1
    // for a line the file does not have.
    int CacheSlot(int n);
    // Opens the file on show for reading; throws the CFileException that
    // says why when there is none.
    void OpenShownFile(CStdioFile& file) const;
    void SetShownDescriptor(int fd);
    // Keeps fd (or none, -1) as the previous content's, closing the one kept.
    void SetPreviousContent(int fd, const CFileIdentity& identity, bool bIntelHex);
    // Bytes [from, to) of a line of the window, from the file.
    CString ReadLineBytes(const LineExtent& extent, FileOffset from, FileOffset to) const;
    // Bytes [from, to) of cached line i: from its head where it holds them.
    CString LineBytes(int i, FileOffset from, FileOffset to) const;
    // The decoded line of cached line i, of which at least the first
    // columns: a decoded line needs more than the head only where an entry
    // address runs on past it.
    CString DecodedLine(int i, FileOffset columns) const;
    void ReportSaveLoadException(const CString& path, const CFileException* e, BOOL bSaving) override;

    void Complain(const CString& text);
    void Notify(FileEvent event);

    // The cache window: lines m_nCacheFirst to m_nCacheLast, at most
    // m_nCacheSize of them, each with its extent in m_lineExtents.
    CStringList m_lineCache;
    CString m_strEmpty;
    int m_nCacheSize = 100;
    int m_nCacheFirst = 1;
    int m_nCacheLast = 0;
    std::vector<LineExtent> m_lineExtents;  // one for each line of m_lineCache

    // The file's counts, from the scan that opened it.
    int m_nLineCount = 0;
    int m_nMaxLineLength = 0;  // capped for the panes' int arithmetic
    BOOL m_bLoaded = FALSE;
    BOOL m_bExporting = FALSE;  // SaveContent writes the listing only then
    std::unique_ptr<CLineIndex> m_pLineIndex;

    // The panes: the first and the second view, as the window adds them.
    CView* m_pLeftPane = nullptr;
    CView* m_pRightPane = nullptr;
    // Beside the panes, which the panes' GetLineColumns reads anyway.
    ILineRequestListener* m_pLineRequestListener = nullptr;

    // The record format and the right pane's layout.
    CRecordDecoder m_decoder;
    DecodeOptions m_options;
    bool m_bRecordFields = false;
    // With linear addresses on in an Intel HEX file, the base in force at
    // each line of the cache window; empty otherwise.
    std::vector<std::uint32_t> m_lineBases;

    OpenRefusal m_lastRefusal = refusedNone;
    CFileIdentity m_fileIdentity;
    ReloadResult m_lastReload = reloadUnchanged;
    // Set while Reload reads: the check's findings are not shown in boxes.
    bool m_bQuietLoad = false;
    // Set while Reload takes a last record being written as it is.
    bool m_bAcceptPartial = false;
    // Given every byte the opening scan reads, in order: a pass of the
    // command-line tool that rides on the opening instead of reading the
    // file again. The last bytes come only when the file is accepted.
    OpeningTap m_openingTap;
    bool m_bMeasureLines = true;
    // The file the line index was built from, held open: lines are read
    // through it, so a file deleted or replaced under its name stays whole.
    int m_nShownFd = -1;
    // The file shown before the last reload, held open; what it was when
    // read, and its format.
    int m_nPreviousFd = -1;
    CFileIdentity m_previousIdentity;
    bool m_bPreviousIntelHex = false;
    // The copy kept of the previous content, and how its making went; the
    // copy being made of the content on show, for the reload after it.
    int m_nPreviousCopyFd = -1;
    CContentKeeper::Status m_previousCopyStatus = CContentKeeper::Status::none;
    CContentKeeper m_keeper;
    bool m_bKeepsPreviousCopy = true;
    // A read found the file on show written over in place.
    mutable bool m_bBytesGone = false;
    std::function<bool()> m_exportSourceCheck;
    std::vector<IDocumentObserver*> m_observers;
    CRecordResults m_results;
    FileOffset m_nLongestLine = 0;
};

// Hears the document's events (CZemDoc::AddObserver): a pane, the watch of
// the file, the record tools.
class IDocumentObserver {
public:
    virtual void OnDocumentEvent(CZemDoc::FileEvent event) = 0;

protected:
    ~IDocumentObserver() = default;
};
