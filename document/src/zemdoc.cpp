// Opening, the line index and the cache window.
#include "document/zemdoc.h"
#include "records/whole_file_pass.h"
#include "records/format.h"

#include "base/file.h"
#include "base/hex_digits.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "records/download_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// Lines longer than this still show; only their columns past it cannot be
// scrolled to, since pane widths and columns are ints.
constexpr FileOffset kMaxLineLength = 0x3FFFFFFF;

// The scan reads as every whole-file pass does; the cache window reads a few
// lines at a time.
constexpr std::size_t kScanBufferSize = CWholeFilePass::kBufferSize;
constexpr std::size_t kWindowBufferSize = 32 * 1024;

CString LineFormatErrorMessage(int line)
{
    return StrFormat(MessageText(MessageId::lineFormatError).c_str(), line);
}

CString TooManyLinesMessage()
{
    return StrFormat(MessageText(MessageId::tooManyLines).c_str(), CZemDoc::kMaxLineCount);
}

// Whether line, the last of a file and without a line end, is a record cut
// off while it is written: nothing but hex digits after its start, and fewer
// of them than its count byte asks for (or not even the count byte yet). A
// line with any other character is what it is, and is judged as one.
bool IsUnfinishedRecord(CString line, FileOffset length, bool bIntelHex)
{
    // Half a CR LF line end is no line end yet.
    if (!line.empty() && line.back() == '\r' && length == static_cast<FileOffset>(line.size())) {
        line.pop_back();
        --length;
    }
    // "S" and the type, or ":"; then the count byte.
    const RecordFormat format = FormatOf(bIntelHex);
    const std::size_t digitsFrom = CountAt(format);
    if (line.empty() || line[0] != RecordStart(format))
        return false;
    if (!bIntelHex && line.size() >= 2 && (line[1] < '0' || line[1] > '9'))
        return false;
    for (std::size_t i = digitsFrom; i < line.size(); ++i)
        if (HexValue(line[i]) < 0)
            return false;
    if (length < static_cast<FileOffset>(digitsFrom + 2))
        return true;
    const int count = HexByte(line.data() + digitsFrom);
    return length < static_cast<FileOffset>(RecordLength(format, static_cast<unsigned>(count)));
}

} // namespace

CZemDoc::~CZemDoc()
{
    SetShownDescriptor(-1);
    SetPreviousContent(-1, CFileIdentity(), false);
}

void CZemDoc::SetShownDescriptor(int fd)
{
    if (m_nShownFd >= 0)
        ::close(m_nShownFd);
    m_nShownFd = fd;
    m_bBytesGone = false;
}

void CZemDoc::OpenShownFile(CStdioFile& file) const
{
    CFileException error;
    if (!file.OpenDescriptor(m_nShownFd, m_strPathName, &error))
        throw error;
}

bool CZemDoc::IsShownFileIntact() const
{
    const bool intact = HoldsItsBytes(m_nShownFd, m_fileIdentity);
    if (!intact)
        m_bBytesGone = true;
    return intact;
}

void CZemDoc::SetPreviousContent(int fd, const CFileIdentity& identity, bool bIntelHex)
{
    if (m_nPreviousFd >= 0)
        ::close(m_nPreviousFd);
    m_nPreviousFd = fd;
    m_previousIdentity = identity;
    m_bPreviousIntelHex = bIntelHex;    if (m_nPreviousCopyFd >= 0)
        ::close(m_nPreviousCopyFd);
    m_nPreviousCopyFd = -1;
    m_previousCopyStatus = CContentKeeper::Status::none;
}

int CZemDoc::GetPreviousForCompare(CString* pWhy) const
{
    if (IsPreviousIntact())
        return m_nPreviousFd;
    if (m_nPreviousCopyFd >= 0)
        return m_nPreviousCopyFd;
    switch (m_previousCopyStatus) {
    case CContentKeeper::Status::tooLarge:
        *pWhy = StrFormat(MessageText(MessageId::previousTooLarge).c_str(),
                          static_cast<int>(m_keeper.GetLimit() / (1024 * 1024)));
        break;
    case CContentKeeper::Status::noPlace:
        *pWhy = MessageText(MessageId::previousNotKept);
        break;
    default:
        *pWhy = MessageText(MessageId::previousContentGone);
        break;
    }
    return -1;
}

bool CZemDoc::IsPreviousIntact() const
{
    return HoldsItsBytes(m_nPreviousFd, m_previousIdentity);
}

bool CZemDoc::HoldsItsBytes(int fd, const CFileIdentity& identity) const
{
    if (fd < 0)
        return false;
    const CFileIdentity now = CFileIdentity::OfDescriptor(fd);
    const CFileIdentity named = CFileIdentity::Of(m_strPathName);
    const bool stillNamed = named.bExists && named.nDevice == now.nDevice && named.nInode == now.nInode;
    return identity.HoldsSameBytesAs(now, stillNamed);
}

bool CZemDoc::IsLineUnavailable(int n) const
{
    return m_bBytesGone && n >= 0 && n < m_nLineCount && (n < m_nCacheFirst || n > m_nCacheLast);
}

CString CZemDoc::GetShownFileName() const
{
    // The process's own name of the descriptor leads to the file even after
    // its last name is gone.
    return m_nShownFd >= 0 ? "/proc/self/fd/" + std::to_string(m_nShownFd) : CString();
}

std::vector<CString> CZemDoc::GetFilesReadFrom() const
{
    std::vector<CString> names;
    if (!m_strPathName.empty())
        names.push_back(m_strPathName);
    if (m_nShownFd >= 0)
        names.push_back(GetShownFileName());
    if (m_nPreviousFd >= 0)
        names.push_back("/proc/self/fd/" + std::to_string(m_nPreviousFd));
    return names;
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
    SetShownDescriptor(-1);
    SetPreviousContent(-1, CFileIdentity(), false);
    m_results.NewContent();
    Notify(fileOpened);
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
    if (!CDocument::OnOpenDocument(path))
        return FALSE;

    CWaitCursor wait;
    CStdioFile file(kScanBufferSize);
    CFileException error;
    if (!file.Open(path, CStdioFile::modeRead | CStdioFile::typeText, &error)) {
        ReportSaveLoadException(path, &error, FALSE);
        return FALSE;
    }
    // The identity of the file opened, taken before it is read: a change
    // while it is read then shows as a difference afterwards, never the
    // other way round, and a file renamed over the path meanwhile is not
    // taken for the one read.
    const CFileIdentity identity = CFileIdentity::OfDescriptor(file.GetDescriptor());
    file.AdviseSequential();
    // A line that is refused anyway is not read to its end: a large file that
    // is no download file is refused at once, not after reading it through.
    file.SetFirstByteFilter([](int first) { return first == 'S' || first == ':'; });

    // Owned here until the open succeeds: any way out, running out of
    // memory included, discards it.
    auto index = std::make_unique<CLineIndex>();
    int formatChar = -2;  // no line's first byte (-1 for an empty line) is this
    auto refuse = [&](OpenRefusal why) {
        m_lastRefusal = why;
        return FALSE;
    };

    OpenRefusal refusal = refusedNone;
    FileOffset nLongest = 0;
    // The last line seen: where it starts, how long it is, where the next
    // one would start (past its line end, if it has one).
    FileOffset lastStart = 0;
    FileOffset lastLength = 0;
    FileOffset lastNext = 0;
    // The lines the scan has taken; the reader hands bytes to the tap only
    // once every line ending among them is taken, and the last line may
    // have no line end.
    int nTaken = 0;
    // Intel HEX: the base in force at each index entry, noted on the same
    // read from the bytes the scan has taken.
    CLineIndex::CBaseFeed bases(*index);
    file.SetTap([&](const char* data, std::size_t length) {
        if (formatChar == ':')
            bases.Feed(data, length);
        if (!m_openingTap)
            return;
        const bool lastWithoutEnd = nTaken > 0 && lastNext == lastStart + lastLength;
        m_openingTap(data, length, nTaken - (lastWithoutEnd ? 1 : 0));
    });
    // A cancel stops the scan as a refused line does, and refuses the file.
    bool cancelled = false;
    try {
        CProgress progress(MessageText(MessageId::readingFile));
        // The share of the file read goes where every whole-file pass
        // reports it.
        const CWholeFilePass pass(file, &progress);
        auto report = [&](FileOffset done) {
            if (pass.Report(done) == PassResult::cancelled)
                cancelled = true;
            return !cancelled;
        };
        // The first line and a line that ends the scan, out of the loop, so
        // that what every other line costs stays small enough to inline.
        auto unusualLine = [&](int number, int first) __attribute__((noinline)) {
            if (number > kMaxLineCount) {
                Complain(TooManyLinesMessage());
                refusal = refusedTooLarge;
                return false;
            }
            if (first != 'S' && first != ':') {
                Complain(number == 1 ? MessageText(MessageId::notADownloadFile) : LineFormatErrorMessage(number));
                refusal = refusedFormat;
                return false;
            }
            if (formatChar >= 0 && first != formatChar) {
                refusal = refusedMixedFormat;
                return false;
            }
            formatChar = first;
            return true;
        };
        auto visit = [&](int number, FileOffset nLength, int first, FileOffset nextLine) {
            if (((number - 1) & 0xFFFF) == 0 && !report(nextLine))
                return false;
            if (nLength > nLongest)
                nLongest = nLength;
            lastStart = lastNext;
            lastNext = nextLine;
            lastLength = nLength;
            nTaken = number;
            return (first == formatChar && number <= kMaxLineCount) || unusualLine(number, first);
        };
        // Once the first line has told the mark every line starts with, the
        // lines are taken many at a time; visit sees the others.
        index->ScanInBulk(file, formatChar, kMaxLineCount, visit, [&](const CLineIndex::MarkedRun& run) {
            nLongest = std::max(nLongest, run.nLongest);
            lastStart = run.lastStart;
            lastLength = run.lastLength;
            lastNext = run.lastNext;
            nTaken = index->GetLineCount();
            return report(lastNext);
        }, m_bMeasureLines);
    } catch (const CFileException& e) {
        ReportSaveLoadException(path, &e, FALSE);
        return FALSE;
    }
    // What was shown before stays, as after any refusal.
    if (cancelled)
        return refuse(refusedCancelled);
    if (refusal != refusedNone)
        return refuse(refusal);
    // The whole file was read and taken: the rest of it to the tap, which
    // rides on this scan and ends here.
    file.TapConsumed();
    file.SetTap(nullptr);
    bases.Finish();
    // A file read again while a build writes it may end in a record cut off;
    // opening takes a file as it is.
    const bool bIntelHex = formatChar == ':';
    if (m_bQuietLoad && !m_bAcceptPartial && index->GetLineCount() > 0 && lastNext == lastStart + lastLength) {
        try {
            CString last;
            file.Seek(lastStart, CStdioFile::begin);
            file.ReadStringPart(last, 1024);
            if (IsUnfinishedRecord(last, lastLength, bIntelHex))
                return refuse(refusedPartialRecord);
        } catch (const CFileException& e) {
            ReportSaveLoadException(path, &e, FALSE);
            return FALSE;
        }
    }
    const int shownFd = ::fcntl(file.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (shownFd < 0) {
        const CFileException error = CFileException::FromErrno(errno, path);
        ReportSaveLoadException(path, &error, FALSE);
        return FALSE;
    }

    if (m_bQuietLoad && m_nShownFd >= 0) {
        // Read again: what was shown stays open for a comparison with the
        // new content, whole when the build deleted it or renamed over it.
        SetPreviousContent(m_nShownFd, m_fileIdentity, IsIntelHex());
        // And the copy made of it at its load, for a file written over in
        // place.
        m_nPreviousCopyFd = m_keeper.Take(&m_previousCopyStatus);
        m_nShownFd = -1;
    } else {
        SetPreviousContent(-1, CFileIdentity(), false);
    }
    m_decoder.m_bIntelHex = formatChar != 'S';
    SetShownDescriptor(shownFd);
    m_decoder.SelectLayout();
    m_bLoaded = TRUE;
    m_nCacheFirst = 1;
    m_nCacheLast = 0;
    m_nLineCount = index->GetLineCount();
    // Lines not measured are taken to be as long as the panes allow.
    m_nMaxLineLength = static_cast<int>(m_bMeasureLines ? std::min(nLongest, kMaxLineLength) : kMaxLineLength);
    m_nLongestLine = m_bMeasureLines ? nLongest : -1;
    m_pLineIndex = std::move(index);
    m_fileIdentity = identity;
    // What was found of the content shown until now is not of this one.
    m_results.NewContent();
    // What the next reload compares with, should the file be written over
    // in place: copied off the load's path.
    if (m_bKeepsPreviousCopy)
        m_keeper.Start(m_nShownFd, identity, path);
    else
        m_keeper.Reset();
    return TRUE;
}

void CZemDoc::MoveCacheWindow(int n)
{
    const int half = m_nCacheSize / 2;
    const int first = n < half ? 0 : n - half + 1;
    const int last = std::min(first + m_nCacheSize - 1, m_nLineCount - 1);
    CStdioFile file(kWindowBufferSize);
    try {
        OpenShownFile(file);
    } catch (...) {
        EmptyCacheWindow();
        throw;
    }
    // The bytes of a file written over in place are another file's now: they
    // are never shown under the old line numbers, and the lines the window
    // holds stay.
    if (!IsShownFileIntact())
        return;
    m_nCacheFirst = first;
    m_nCacheLast = last;
    try {
        m_lineCache.clear();
        m_lineExtents.clear();
        m_lineBases.clear();
        CString line;
        // Linear addresses: the base in force at the first line, from its
        // index entry and the lines after the entry.
        const bool bBases = m_options.bLinearAddress && IsIntelHex();
        std::uint32_t base = 0;
        if (bBases) {
            const int entry = first / kIndexStep;
            base = m_pLineIndex->GetEntryBase(entry);
            m_pLineIndex->SeekToLine(file, entry * kIndexStep);
            for (int i = entry * kIndexStep; i < first; ++i) {
                FileOffset length = 0;
                if (!file.ReadStringHead(line, 32, &length))
                    break;
                base = BaseAfterLine(line, base);
            }
        } else {
            // A file that became shorter leaves the lines it no longer has empty.
            m_pLineIndex->SeekToLine(file, first);
        }
        for (int i = first; i <= last; ++i) {
            // A line the file no longer has (it became shorter) is empty.
            LineExtent extent{file.GetPosition(), 0};
            if (!file.ReadStringHead(line, kLineHeadLength, &extent.length))
                line.clear();
            if (bBases) {
                m_lineBases.push_back(base);
                base = BaseAfterLine(line, base);
            }
            // Moved, not copied; of a long line only its head is held.
            m_lineCache.push_back(std::move(line));
            m_lineExtents.push_back(extent);
        }
        // Written over while it was read: what was read may be either.
        if (!IsShownFileIntact())
            EmptyCacheWindow();
    } catch (...) {
        EmptyCacheWindow();
        throw;
    }
}

void CZemDoc::EmptyCacheWindow()
{
    m_nCacheFirst = 1;
    m_nCacheLast = 0;
    m_lineCache.clear();
    m_lineExtents.clear();
    m_lineBases.clear();
}

CString CZemDoc::ReadLineBytes(const LineExtent& extent, FileOffset from, FileOffset to) const
{
    CString bytes;
    if (to <= from || !IsShownFileIntact())
        return bytes;
    CStdioFile file(kWindowBufferSize);
    OpenShownFile(file);
    file.Seek(extent.start + from, CStdioFile::begin);
    bytes.reserve(static_cast<std::size_t>(to - from));
    // The line's bytes run on to its line end, so the rest of it from here
    // reads as one line; a file that became shorter gives fewer bytes.
    file.ReadStringPart(bytes, static_cast<std::size_t>(to - from));
    return bytes;
}

CString CZemDoc::LineBytes(int i, FileOffset from, FileOffset to) const
{
    const CString& head = m_lineCache[static_cast<std::size_t>(i)];
    const LineExtent& extent = m_lineExtents[static_cast<std::size_t>(i)];
    to = std::min(to, extent.length);
    if (to <= from)
        return CString();
    if (to <= static_cast<FileOffset>(head.size()))
        return head.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return ReadLineBytes(extent, from, to);
}

CString CZemDoc::DecodedLine(int i, FileOffset columns) const
{
    const CString& head = m_lineCache[static_cast<std::size_t>(i)];
    CString decoded;
    const std::uint32_t base = static_cast<std::size_t>(i) < m_lineBases.size() ? m_lineBases[static_cast<std::size_t>(i)] : 0;
    const FileOffset more = DecodeLineWithOptions(m_decoder, m_options, head,
                                                  m_lineExtents[static_cast<std::size_t>(i)].length, base, decoded);
    const FileOffset shown = static_cast<FileOffset>(decoded.size());
    if (more == 0 || columns <= shown)
        return decoded;
    // An entry address longer than the head: its further bytes as far as
    // asked, up to a NUL.
    const FileOffset from = static_cast<FileOffset>(head.size());
    CString rest = LineBytes(i, from, std::min(more, from + (columns - shown)));
    rest.resize(std::strlen(rest.c_str()));
    return decoded + rest;
}

int CZemDoc::CacheSlot(int n)
{
    if (n < 0 || n >= m_nLineCount || m_strPathName.empty())
        return -1;
    if (n < m_nCacheFirst || n > m_nCacheLast)
        MoveCacheWindow(n);
    if (n < m_nCacheFirst || n > m_nCacheLast)
        return -1;
    return n - m_nCacheFirst;
}

CString CZemDoc::GetLine(PaneSide side, int n)
{
    const int i = CacheSlot(n);
    if (i < 0)
        return m_strEmpty;
    const CString& head = m_lineCache[static_cast<std::size_t>(i)];
    const FileOffset length = m_lineExtents[static_cast<std::size_t>(i)].length;
    if (side == PaneSide::decoded)
        return DecodedLine(i, length + 14);
    // Asked for whole, a long source line is read whole.
    if (length > static_cast<FileOffset>(head.size()))
        return LineBytes(i, 0, length);
    return head;
}

CString CZemDoc::GetLineColumns(PaneSide side, int n, FileOffset first, FileOffset count, FileOffset* pTextFirst)
{
    *pTextFirst = 0;
    const int i = CacheSlot(n);
    if (m_pLineRequestListener)
        m_pLineRequestListener->OnLineRequested(side, n);
    if (i < 0)
        return m_strEmpty;
    const CString& head = m_lineCache[static_cast<std::size_t>(i)];
    const FileOffset length = m_lineExtents[static_cast<std::size_t>(i)].length;
    const bool whole = length <= static_cast<FileOffset>(head.size());
    first = std::max<FileOffset>(first, 0);
    count = std::max<FileOffset>(count, 0);
    // One more byte on either side: a double-byte character across an edge.
    const FileOffset end = first + count + 2;

    if (side == PaneSide::decoded)
        return DecodedLine(i, end);

    if (whole)
        return head;
    const FileOffset stop = std::min(end, length);
    const FileOffset start = std::min(first, stop);
    // Characters are found from the last byte before the part that cannot
    // lead a double-byte character: the lead-range bytes after it pair up.
    constexpr FileOffset kLookBack = 4096;
    const FileOffset from = std::max<FileOffset>(0, start - kLookBack);
    CString bytes = LineBytes(i, from, stop);
    FileOffset textFirst = start;
    while (textFirst > from && textFirst - from <= static_cast<FileOffset>(bytes.size())
           && IsSjisLeadByte(static_cast<unsigned char>(bytes[static_cast<std::size_t>(textFirst - from - 1)])))
        --textFirst;
    *pTextFirst = textFirst;
    const std::size_t skip = std::min(bytes.size(), static_cast<std::size_t>(textFirst - from));
    return bytes.substr(skip);
}

int CZemDoc::GetPaneWidth(PaneSide side) const
{
    if (!m_bLoaded)
        return 0;
    if (side == PaneSide::source)
        return m_nMaxLineLength + 7;
    if (m_options.Any())
        return OptionsLineWidth(m_decoder, m_options, MaxDataBytesOfLine(IsIntelHex(), m_nMaxLineLength)) + 7;
    return m_decoder.m_nLineWidth + 7;
}

void CZemDoc::SetDecodeOptions(const DecodeOptions& options)
{
    if (options == m_options)
        return;
    m_options = options;
    // The window's lines are read again with the bases they now need.
    EmptyCacheWindow();
    if (CView* right = GetRightPane())
        right->OnUpdate(nullptr, HINT_PANE_WIDTH, nullptr);
}

std::uint32_t CZemDoc::GetLineBase(int n)
{
    if (!IsIntelHex() || n < 0 || n >= m_nLineCount || !m_bLoaded)
        return 0;
    const DecodeOptions kept = m_options;
    if (!m_options.bLinearAddress) {
        // The window with its bases, then as it was.
        m_options.bLinearAddress = true;
        EmptyCacheWindow();
    }
    std::uint32_t base = 0;
    try {
        const int i = CacheSlot(n);
        if (i >= 0 && static_cast<std::size_t>(i) < m_lineBases.size())
            base = m_lineBases[static_cast<std::size_t>(i)];
    } catch (...) {
        m_options = kept;
        throw;
    }
    m_options = kept;
    return base;
}

void CZemDoc::LocatePanes()
{
    // A pane keeps its side while it is a view of the document: the right
    // pane never serves source lines because the left one went first.
    const std::vector<CView*>& views = GetViews();
    auto present = [&views](const CView* pane) { return std::find(views.begin(), views.end(), pane) != views.end(); };
    if (!present(m_pLeftPane))
        m_pLeftPane = nullptr;
    if (!present(m_pRightPane))
        m_pRightPane = nullptr;
    for (CView* view : views) {
        if (view == m_pLeftPane || view == m_pRightPane)
            continue;
        if (!m_pLeftPane)
            m_pLeftPane = view;
        else if (!m_pRightPane)
            m_pRightPane = view;
    }
}

CView* CZemDoc::GetLeftPane()
{
    return m_pLeftPane;
}

CView* CZemDoc::GetRightPane()
{
    return m_pRightPane;
}

CView* CZemDoc::GetOtherPane(const CView* pane)
{
    return pane == m_pLeftPane ? m_pRightPane : m_pLeftPane;
}
