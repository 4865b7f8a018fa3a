// Search over the lines of one side: the source lines (the left pane's) or
// the decoded lines (the right pane's), exactly as GetLine gives them.
#include "document/zemdoc.h"
#include "records/whole_file_pass.h"

#include "base/file.h"
#include "base/read_range.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "records/decoded_search.h"
#include "records/download_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kSearchBufferSize = 1024 * 1024;

// One search through one pane's lines, read straight from the file rather
// than through the cache window: a search through a whole file then reads it
// once instead of reopening it every hundred lines. In the source lines a line
// can hold the text only where the raw bytes do, so runs of the file without
// the raw text are passed over whole, their line numbers taken from the line
// index instead of counting line ends.
class CPaneSearch {
public:
    CPaneSearch(CStdioFile& file, const CLineIndex& index, const CRecordDecoder* decoder, std::string_view text,
                const DecodeOptions& options = DecodeOptions(), bool bBases = false)
        : m_file(file), m_index(index), m_nLineCount(index.GetLineCount()), m_pDecoder(decoder), m_text(text),
          m_options(options), m_bBases(bBases && options.bLinearAddress), m_decodedSearch(decoder, text),
          m_progress(MessageText(MessageId::searching))
    {
    }

    // From column c of line l on, the start column included: each match in
    // turn goes to visit(line, column), which answers whether to go on. The
    // next search starts one byte after the match, as Find Next does.
    // *pStopped tells whether visit stopped the search.
    template <typename Visit> PassResult Down(int c, int l, Visit&& visit, bool* pStopped);
    // Backwards from line l, whose occurrences must end at or before limit;
    // *pFound tells whether one was found, at *pLine, *pColumn.
    PassResult Up(std::size_t limit, int l, int* pColumn, int* pLine, bool* pFound);

private:
    static constexpr int kStep = CLineIndex::kStep;
    // How much of the file a search up holds at once: whole index blocks,
    // at least one however long its lines are.
    static constexpr FileOffset kUpChunkBytes = 1024 * 1024;

    // Index entries that name a line of the file (the last may name its end).
    int EntryCount() const { return m_index.GetEntryCount(); }
    FileOffset Entry(int k) const { return m_index.GetEntry(k); }

    // The bytes of the file from offset from to offset to (-1: its end).
    void ReadRange(FileOffset from, FileOffset to, CString& out);
    bool HasRawText(const char* p, const char* end) const
    {
        return FindBytes(p, static_cast<std::size_t>(end - p), m_text) != nullptr;
    }
    std::string_view PaneText(std::string_view raw, std::uint32_t base = 0)
    {
        if (!m_pDecoder)
            return raw;
        if (m_options.Any())
            DecodeLineWithOptions(*m_pDecoder, m_options, raw, static_cast<FileOffset>(raw.size()), base, m_decoded);
        else
            m_pDecoder->DecodeLine(raw, m_decoded);
        return m_decoded;
    }
    // With a view option on, the decoded lines one by one as the pane shows
    // them, each with the base in force at it.
    template <typename Visit> PassResult DownWithOptions(int c, int l, Visit&& visit, bool* pStopped);
    // Every match of the text in line from column start on, in order, to
    // visit(l, column); false once visit answers false.
    template <typename Visit> bool VisitMatches(std::string_view line, std::size_t start, int l, Visit& visit) const;

    CStdioFile& m_file;
    const CLineIndex& m_index;
    const int m_nLineCount;
    const CRecordDecoder* m_pDecoder;  // null for the source lines
    const std::string_view m_text;
    const DecodeOptions m_options;
    const bool m_bBases;  // linear addresses in an Intel HEX file
    CString m_decoded;
    CDecodedLineSearch m_decodedSearch;
    CProgress m_progress;
};

void CPaneSearch::ReadRange(FileOffset from, FileOffset to, CString& out)
{
    // The bytes as they stand, read straight into one buffer sized for the
    // run: through the line reader, a run that is one huge line would be
    // held twice over, in the reader's grown buffer and here.
    out.clear();
    const int fd = m_file.GetDescriptor();
    if (fd < 0)
        throw CFileException::FromErrno(EBADF, m_file.GetFilePath());
    const FileOffset end = to >= 0 ? to : std::max(m_file.GetLength(), from);
    out.resize(static_cast<std::size_t>(end - from));
    // The file may have become shorter than it was: what is there.
    out.resize(ReadTextRange(fd, out.data(), out.size(), from, m_file.GetFilePath()));
}

template <typename Visit>
bool CPaneSearch::VisitMatches(std::string_view line, std::size_t start, int l, Visit& visit) const
{
    CBoundaryMatcher matcher(line, m_text);
    for (std::size_t found; start <= line.size() && (found = matcher.FindFirst(start, line.size())) != std::string_view::npos;
         start = found + 1) {
        if (!visit(l, static_cast<int>(found)))
            return false;
    }
    return true;
}

template <typename Visit>
PassResult CPaneSearch::DownWithOptions(int c, int l, Visit&& visit, bool* pStopped)
{
    bool& stopped = *pStopped;
    stopped = false;
    // The base at line l: its index entry's, then the lines after the entry.
    const int entry = l / kStep;
    m_file.Seek(m_index.GetEntry(entry), CStdioFile::begin);
    std::uint32_t base = m_index.GetEntryBase(entry);
    CString skipped;
    for (int i = entry * kStep; i < l; ++i) {
        FileOffset length = 0;
        if (!m_file.ReadStringHead(skipped, 32, &length))
            return PassResult::done;
        if (m_bBases)
            base = BaseAfterLine(skipped, base);
    }
    std::size_t start = static_cast<std::size_t>(c);
    CWholeFilePass pass(m_file, &m_progress);
    const PassResult result = pass.Run([&](const char* data, std::size_t length) {
        const char* p = data;
        const char* end = data + length;
        while (p < end) {
            const std::string_view raw = TakeBlockLine(p, end);
            const std::string_view line = PaneText(raw, base);
            if (m_bBases)
                base = BaseAfterLine(raw, base);
            if (!VisitMatches(line, start, l, visit)) {
                stopped = true;
                return PassStep::stop;
            }
            start = 0;
            if (++l >= m_nLineCount)
                return PassStep::stop;
        }
        return PassStep::next;
    });
    if (result == PassResult::cancelled)
        stopped = false;
    return result;
}

template <typename Visit>
PassResult CPaneSearch::Down(int c, int l, Visit&& visit, bool* pStopped)
{
    bool& stopped = *pStopped;
    stopped = false;
    m_file.AdviseSequential();
    if (m_pDecoder && m_options.Any())
        return DownWithOptions(c, l, visit, pStopped);
    if (!m_index.SeekToLine(m_file, l))
        return PassResult::done;
    std::size_t start = static_cast<std::size_t>(c);
    CWholeFilePass pass(m_file, &m_progress);
    // Each run of whole lines in turn; stop when visit stops the search or
    // the lines of the index run out.
    const PassResult result = pass.Run([&](const char* data, std::size_t length) {
        const FileOffset dataPos = m_file.GetPosition() - static_cast<FileOffset>(length);
        const char* p = data;
        const char* end = data + length;
        if (m_pDecoder) {
            switch (m_decodedSearch.Search(p, end, l, start, m_nLineCount, visit)) {
            case CDecodedLineSearch::more: break;
            case CDecodedLineSearch::stopped: stopped = true; return PassStep::stop;
            case CDecodedLineSearch::pastLastLine: return PassStep::stop;
            }
            start = 0;
            return PassStep::next;
        }
        while (p < end) {
            // Straight to the line of the next raw occurrence, or past the block.
            const char* hit = FindBytes(p, static_cast<std::size_t>(end - p), m_text);
            const char* next = end;
            if (hit) {
                const void* nl = memrchr(p, '\n', static_cast<std::size_t>(hit - p));
                next = nl ? static_cast<const char*>(nl) + 1 : p;
            }
            if (next != p) {
                l = m_index.LineAt(dataPos + (next - data), p, dataPos + (p - data), l);
                start = 0;
                if (l >= m_nLineCount)
                    return PassStep::stop;
                p = next;
                if (p >= end)
                    break;
            }
            const std::string_view line = TakeBlockLine(p, end);
            if (!VisitMatches(line, start, l, visit)) {
                stopped = true;
                return PassStep::stop;
            }
            start = 0;
            if (++l >= m_nLineCount)
                return PassStep::stop;
        }
        return PassStep::next;
    });
    if (result == PassResult::cancelled)
        stopped = false;
    return result;
}

PassResult CPaneSearch::Up(std::size_t limit, int l, int* pColumn, int* pLine, bool* pFound)
{
    *pFound = false;
    CString chunk;
    std::vector<std::string_view> lines;
    std::vector<std::uint32_t> bases;  // the base in force at each of lines
    // The share done and the cancel go as in every whole-file pass; the
    // runs are read backwards here.
    const CWholeFilePass pass(m_file, &m_progress);
    const FileOffset length = pass.GetLength();
    // The work is the bytes from the file's start to the end of the block
    // the search starts in: the share done is how much of that lies behind
    // the search, from 0 at its start to the whole at the file's start.
    const int firstEnd = l / kStep + 1;
    const FileOffset span = firstEnd < EntryCount() ? std::min(Entry(firstEnd), length) : length;
    // Runs of whole index blocks are read from the back of the file to its
    // front, and each block's lines are searched from its last one back.
    for (int kEnd = l / kStep + 1; kEnd > 0;) {
        const FileOffset endPos = kEnd < EntryCount() ? Entry(kEnd) : -1;
        int kStart = kEnd - 1;
        while (endPos >= 0 && kStart > 0 && endPos - Entry(kStart - 1) <= kUpChunkBytes)
            --kStart;
        const FileOffset chunkPos = Entry(kStart);
        const FileOffset chunkEnd = endPos >= 0 ? std::min(endPos, span) : span;
        if (pass.Report(span - chunkEnd, span) == PassResult::cancelled)
            return PassResult::cancelled;
        ReadRange(chunkPos, endPos, chunk);
        const char* const base = chunk.data();
        for (int k = kEnd - 1; k >= kStart; --k) {
            const std::size_t from = static_cast<std::size_t>(std::min<FileOffset>(Entry(k) - chunkPos, chunk.size()));
            const std::size_t to = k + 1 < kEnd ? static_cast<std::size_t>(std::min<FileOffset>(Entry(k + 1) - chunkPos, chunk.size()))
                                                 : chunk.size();
            const char* p = base + from;
            const char* end = base + std::max(from, to);
            if (!m_pDecoder && !HasRawText(p, end)) {
                l = k * kStep - 1;
                limit = std::string_view::npos;
                continue;
            }
            lines.clear();
            bases.clear();
            std::uint32_t lineBase = m_index.GetEntryBase(k);
            while (p < end && static_cast<int>(lines.size()) <= l - k * kStep) {
                lines.push_back(TakeBlockLine(p, end));
                bases.push_back(lineBase);
                if (m_bBases)
                    lineBase = BaseAfterLine(lines.back(), lineBase);
            }
            for (; l >= k * kStep; --l) {
                // A line the file no longer has is empty.
                const std::size_t n = static_cast<std::size_t>(l - k * kStep);
                const std::string_view line = n < lines.size() ? PaneText(lines[n], bases[n]) : std::string_view();
                CBoundaryMatcher matcher(line, m_text);
                const std::size_t found = matcher.FindLast(std::min(limit, line.size()));
                limit = std::string_view::npos;
                if (found != std::string_view::npos) {
                    *pColumn = static_cast<int>(found);
                    *pLine = l;
                    *pFound = true;
                    return PassResult::done;
                }
            }
        }
        kEnd = kStart;
    }
    return PassResult::done;
}

} // namespace

BOOL CZemDoc::SearchText(PaneSide side, CString text, BOOL bDown, int* pColumn, int* pLine, PassResult* pPass)
{
    if (pPass)
        *pPass = PassResult::done;
    int c = *pColumn;
    int l = *pLine;
    if (!bDown && c == 0) {
        if (l == 0)
            return FALSE;
        --l;
    }
    // No line holds a line feed: a text with one is never found, and must
    // not match across the end of a line in the raw blocks below.
    if (l < 0 || l >= m_nLineCount || m_strPathName.empty() || text.empty() || text.find('\n') != CString::npos)
        return FALSE;

    CStdioFile file(kSearchBufferSize);
    OpenShownFile(file);
    CPaneSearch search(file, *m_pLineIndex, side == PaneSide::decoded ? &m_decoder : nullptr, text, m_options,
                       IsIntelHex());
    // The match goes to the caller's position only when the search was not
    // cancelled: a cancelled search leaves the start as it was.
    int column = c;
    int line = l;
    bool found = false;
    PassResult result = PassResult::done;
    if (bDown) {
        result = search.Down(c, l, [&](int atLine, int atColumn) {
            line = atLine;
            column = atColumn;
            return false;
        }, &found);
    } else {
        // Column 0 means the whole line; a negative one leaves nothing of it.
        const std::size_t limit = c > 0 ? static_cast<std::size_t>(c) : c < 0 ? 0 : std::string_view::npos;
        result = search.Up(limit, l, &column, &line, &found);
    }
    if (pPass)
        *pPass = result;
    if (result == PassResult::cancelled || !found)
        return FALSE;
    *pLine = line;
    *pColumn = column;
    return TRUE;
}

bool CZemDoc::SearchAll(PaneSide side, const CString& text, const std::function<bool(int, int)>& visit,
                        PassResult* pPass)
{
    if (pPass)
        *pPass = PassResult::done;
    if (m_nLineCount == 0 || m_strPathName.empty() || text.empty() || text.find('\n') != CString::npos)
        return FALSE;
    CStdioFile file(kSearchBufferSize);
    OpenShownFile(file);
    CPaneSearch search(file, *m_pLineIndex, side == PaneSide::decoded ? &m_decoder : nullptr, text, m_options,
                       IsIntelHex());
    bool any = false;
    bool stopped = false;
    const PassResult result = search.Down(0, 0, [&](int line, int column) {
        any = true;
        return visit(line, column);
    }, &stopped);
    if (pPass)
        *pPass = result;
    return any;
}
