// Opening, the line index and the cache window.
#include "document/zemdoc.h"

#include "framework/file.h"
#include "framework/services.h"
#include "framework/strings.h"

#include <algorithm>
#include <utility>

namespace {

// Lines longer than this still show; only their columns past it cannot be
// scrolled to, since pane widths and columns are ints.
constexpr FileOffset kMaxLineLength = 0x3FFFFFFF;

// The scan reads large blocks; the cache window reads a few lines at a time.
constexpr std::size_t kScanBufferSize = 1024 * 1024;
constexpr std::size_t kWindowBufferSize = 32 * 1024;

const CString& NotADownloadFileMessage()
{
    static const CString text =
        SjisFromUtf8("このファイルはモトローラＳタイプ形式でもインテルヘキサ形式でもありません！");
    return text;
}

CString LineFormatErrorMessage(int line)
{
    static const CString format = SjisFromUtf8("%d 行目に形式の誤りがあります！");
    return StrFormat(format.c_str(), line);
}

CString TooManyLinesMessage()
{
    static const CString format = SjisFromUtf8("行数が多すぎて開けません（%d 行まで）！");
    return StrFormat(format.c_str(), CZemDoc::kMaxLineCount);
}

} // namespace

CZemDoc::~CZemDoc()
{
    delete m_pLineIndex;
}

BOOL CZemDoc::IsModified()
{
    return CDocument::IsModified();
}

void CZemDoc::SetModifiedFlag(BOOL bModified)
{
    CDocument::SetModifiedFlag(bModified);
}

BOOL CZemDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    m_fileIdentity = CFileIdentity();
    TellFileListener(fileOpened);
    return TRUE;
}

void CZemDoc::ReportSaveLoadException(const CString& path, const CFileException* e, BOOL bSaving)
{
    if (!bSaving)
        m_lastRefusal = refusedFileError;
    if (m_bQuietLoad && !bSaving)
        return;
    CDocument::ReportSaveLoadException(path, e, bSaving);
}

void CZemDoc::Complain(const CString& text)
{
    if (!m_bQuietLoad)
        AfxMessageBox(text);
}

BOOL CZemDoc::OnOpenDocument(const CString& path)
{
    m_lastRefusal = refusedNone;
    // Taken before the file is read: a change while it is read then shows
    // as a difference afterwards, never the other way round.
    const CFileIdentity identity = CFileIdentity::Of(path);
    if (!CDocument::OnOpenDocument(path))
        return FALSE;

    CWaitCursor wait;
    CStdioFile file(kScanBufferSize);
    CFileException error;
    if (!file.Open(path, CStdioFile::modeRead | CStdioFile::shareDenyWrite | CStdioFile::typeText, &error)) {
        ReportSaveLoadException(path, &error, FALSE);
        return FALSE;
    }
    file.AdviseSequential();
    // A line that is refused anyway is not read to its end: a large file that
    // is no download file is refused at once, not after reading it through.
    file.SetFirstByteFilter([](int first) { return first == 'S' || first == ':'; });

    COffsetArray* pIndex = new COffsetArray;
    pIndex->SetSize(64, 64);
    pIndex->SetAt(0, 0);
    int nLines = 0;
    FileOffset nLongest = 0;
    int formatChar = -1;
    auto refuse = [&](OpenRefusal why) {
        delete pIndex;
        m_lastRefusal = why;
        return FALSE;
    };

    OpenRefusal refusal = refusedNone;
    try {
        file.ScanLines([&](FileOffset nLength, int first, FileOffset nextLine) {
            if (nLines == kMaxLineCount) {
                Complain(TooManyLinesMessage());
                refusal = refusedTooLarge;
                return false;
            }
            ++nLines;
            if (nLines % kIndexStep == 0)
                pIndex->SetAtGrow(nLines / kIndexStep, nextLine);
            if (nLength > nLongest)
                nLongest = nLength;
            if (first != 'S' && first != ':') {
                Complain(nLines == 1 ? NotADownloadFileMessage() : LineFormatErrorMessage(nLines));
                refusal = refusedFormat;
                return false;
            }
            if (formatChar >= 0 && first != formatChar) {
                refusal = refusedMixedFormat;
                return false;
            }
            formatChar = first;
            return true;
        });
    } catch (const CFileException& e) {
        ReportSaveLoadException(path, &e, FALSE);
        delete pIndex;
        return FALSE;
    }
    if (refusal != refusedNone)
        return refuse(refusal);

    m_decoder.m_bIntelHex = formatChar != 'S';
    m_decoder.SelectLayout();
    m_bLoaded = TRUE;
    m_nCacheFirst = 1;
    m_nCacheLast = 0;
    m_nLineCount = nLines;
    m_nMaxLineLength = static_cast<int>(std::min(nLongest, kMaxLineLength));
    delete m_pLineIndex;
    m_pLineIndex = pIndex;
    m_fileIdentity = identity;
    return TRUE;
}

void CZemDoc::MoveCacheWindow(int n)
{
    const int half = m_nCacheSize / 2;
    const int first = n < half ? 0 : n - half + 1;
    const int last = std::min(first + m_nCacheSize - 1, m_nLineCount - 1);
    m_nCacheFirst = first;
    m_nCacheLast = last;
    try {
        CStdioFile file(kWindowBufferSize);
        CFileException error;
        if (!file.Open(m_strPathName, CStdioFile::modeRead | CStdioFile::typeText, &error))
            throw error;
        file.Seek(m_pLineIndex->GetAt(first / kIndexStep), CStdioFile::begin);
        for (int skip = first % kIndexStep; skip > 0; --skip)
            if (!file.SkipString())
                break;
        m_lineCache.RemoveAll();
        CString line;
        for (int i = first; i <= last; ++i) {
            // A line the file no longer has (it became shorter) is empty.
            if (!file.ReadString(line))
                line.clear();
            // Moved, not copied: a line of any length is held once.
            m_lineCache.AddTail(std::move(line));
        }
    } catch (...) {
        m_nCacheFirst = 1;
        m_nCacheLast = 0;
        m_lineCache.RemoveAll();
        throw;
    }
}

CString CZemDoc::GetLine(const CView* pane, int n)
{
    if (n < 0 || n >= m_nLineCount || m_strPathName.empty())
        return m_strEmpty;
    if (n < m_nCacheFirst || n > m_nCacheLast)
        MoveCacheWindow(n);
    const CString& line = m_lineCache.GetAt(n - m_nCacheFirst);
    if (pane == m_pLeftPane)
        return line;
    return m_decoder.DecodeLine(line);
}

int CZemDoc::GetPaneWidth(const CView* pane)
{
    LocatePanes();
    if (!m_bLoaded)
        return 0;
    if (pane == m_pLeftPane)
        return m_nMaxLineLength + 7;
    return m_decoder.m_nLineWidth + 7;
}

void CZemDoc::LocatePanes()
{
    if (m_pLeftPane)
        return;
    const std::vector<CView*>& views = GetViews();
    if (!views.empty())
        m_pLeftPane = views[0];
    if (views.size() > 1)
        m_pRightPane = views[1];
}

CView* CZemDoc::GetLeftPane()
{
    LocatePanes();
    return m_pLeftPane;
}

CView* CZemDoc::GetRightPane()
{
    LocatePanes();
    return m_pRightPane;
}

CView* CZemDoc::GetOtherPane(const CView* pane)
{
    LocatePanes();
    return pane == m_pLeftPane ? m_pRightPane : m_pLeftPane;
}
