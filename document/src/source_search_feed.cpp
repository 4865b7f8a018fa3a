#include "document/source_search_feed.h"

#include "document/zemdoc.h"

#include "base/strings.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Held matches of one line beyond which they go out before the line end
// comes, when the line is sure to be accepted: memory stays flat however
// many matches one long line holds.
constexpr std::size_t kMaxHeld = 64 * 1024;

// The first byte at or after p that is not ASCII, or end.
const char* SkipAscii(const char* p, const char* end)
{
#if defined(__SSE2__)
    for (; p + 16 <= end; p += 16) {
        const unsigned high =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (high != 0)
            return p + __builtin_ctz(high);
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

// Whether the byte at end is the second byte of a double-byte character,
// walking the characters from p on, where trail tells the same of p.
bool WalkCharacters(const char* p, const char* end, bool trail)
{
    if (p >= end)
        return trail;
    if (trail)
        ++p;
    for (;;) {
        p = SkipAscii(p, end);
        if (p >= end)
            return p > end;
        p += IsSjisLeadByte(static_cast<unsigned char>(*p)) ? 2 : 1;
    }
}

} // namespace

struct CSourceSearchFeed::Window {
    const char* tail;
    FileOffset tailAt;  // file offset of tail[0]
    std::size_t tailLength;
    const char* piece;
    FileOffset pieceAt;  // tailAt + tailLength
    std::size_t pieceLength;

    FileOffset End() const { return pieceAt + static_cast<FileOffset>(pieceLength); }
    char At(FileOffset pos) const { return pos < pieceAt ? tail[pos - tailAt] : piece[pos - pieceAt]; }
    // f(begin, end, offset of begin) for the parts of [from, to), in order.
    template <typename F> void Parts(FileOffset from, FileOffset to, F&& f) const
    {
        if (from < pieceAt) {
            const FileOffset stop = std::min(to, pieceAt);
            if (from < stop)
                f(tail + (from - tailAt), tail + (stop - tailAt), from);
        }
        const FileOffset start = std::max(from, pieceAt);
        if (start < to)
            f(piece + (start - pieceAt), piece + (to - pieceAt), start);
    }
    // The offset of the last LF in [from, to), -1 for none.
    FileOffset LastLf(FileOffset from, FileOffset to) const
    {
        FileOffset last = -1;
        Parts(from, to, [&](const char* b, const char* e, FileOffset at) {
            if (const void* nl = memrchr(b, '\n', static_cast<std::size_t>(e - b)))
                last = at + (static_cast<const char*>(nl) - b);
        });
        return last;
    }
    int CountLf(FileOffset from, FileOffset to) const
    {
        int count = 0;
        Parts(from, to, [&](const char* b, const char* e, FileOffset) {
            count += static_cast<int>(std::count(b, e, '\n'));
        });
        return count;
    }
    // Whether to is a second byte, walking from from, of which trail says so.
    bool Walk(FileOffset from, FileOffset to, bool trail) const
    {
        // A double-byte character split between the parts: the walk over the
        // first ends past it, one byte into the second.
        Parts(from, to, [&](const char* b, const char* e, FileOffset) { trail = WalkCharacters(b, e, trail); });
        return trail;
    }
};

CSourceSearchFeed::CSourceSearchFeed(CString text, std::function<bool(int, int)> visit)
    : m_text(std::move(text)), m_visit(std::move(visit))
{
    m_bInert = m_text.empty() || m_text.find('\n') != std::string::npos;
}

void CSourceSearchFeed::Add(const char* data, std::size_t length, int lineEnds)
{
    if (m_bInert || length == 0)
        return;
    if (m_end == 0) {
        m_nFirstByte = static_cast<unsigned char>(data[0]);
        m_nLineFirstByte = m_nFirstByte;
    } else if (m_nLineFirstByte < 0) {
        // The line began where these bytes begin.
        m_nLineFirstByte = static_cast<unsigned char>(data[0]);
    }
    const Window w{m_tail.data(), m_end - static_cast<FileOffset>(m_tail.size()), m_tail.size(),
                   data, m_end, length};
    const FileOffset k = static_cast<FileOffset>(m_text.size());
    const FileOffset end = w.End();
    // Judged now: the occurrences whose byte after them is here too, so
    // that a CR before an LF is told from a CR inside the line.
    const FileOffset judgeTo = end - k;  // starts before this
    if (m_searchedTo < std::min(judgeTo, w.pieceAt)) {
        // Across the join of the kept tail and these bytes.
        const FileOffset seamTo = std::min(end, w.pieceAt + k);
        std::string seam;
        w.Parts(m_searchedTo, seamTo, [&](const char* b, const char* e, FileOffset) { seam.append(b, e); });
        for (std::size_t q = 0;;) {
            const char* hit = FindBytes(seam.data() + q, seam.size() - q, m_text);
            if (!hit)
                break;
            const FileOffset at = m_searchedTo + (hit - seam.data());
            if (at >= std::min(judgeTo, w.pieceAt))
                break;
            Judge(at, w);
            q = static_cast<std::size_t>(hit - seam.data()) + 1;
        }
    }
    if (judgeTo > w.pieceAt) {
        // Inside these bytes, up to the last one (its next byte is unknown).
        const std::size_t searchEnd = length - 1;
        for (std::size_t q = static_cast<std::size_t>(std::max(m_searchedTo, w.pieceAt) - w.pieceAt);
             q + m_text.size() <= searchEnd;) {
            const char* hit = FindBytes(data + q, searchEnd - q, m_text);
            if (!hit)
                break;
            Judge(w.pieceAt + (hit - data), w);
            q = static_cast<std::size_t>(hit - data) + 1;
        }
    }
    m_searchedTo = std::max(m_searchedTo, judgeTo);
    // Keep the last bytes, and know the line and column where they start:
    // its line from the LFs the pass counted, not from counting them here.
    const FileOffset keepFrom = std::max(w.tailAt, end - k);
    Advance(keepFrom, w, lineEnds - w.CountLf(keepFrom, end));
    std::string kept;
    w.Parts(keepFrom, end, [&](const char* b, const char* e, FileOffset) { kept.append(b, e); });
    m_tail.swap(kept);
    m_end = end;
    if (m_pendingLine >= 0 && lineEnds > m_pendingLine)
        Flush();
}

bool CSourceSearchFeed::Finish()
{
    if (m_bInert)
        return false;
    // The last line has no line end after it: what is left of the kept bytes.
    const Window w{m_tail.data(), m_end - static_cast<FileOffset>(m_tail.size()), m_tail.size(), nullptr, m_end, 0};
    const FileOffset from = std::max(m_searchedTo, w.tailAt);
    for (std::size_t q = static_cast<std::size_t>(from - w.tailAt);;) {
        const char* hit = FindBytes(m_tail.data() + q, m_tail.size() - q, m_text);
        if (!hit)
            break;
        Judge(w.tailAt + (hit - m_tail.data()), w);
        q = static_cast<std::size_t>(hit - m_tail.data()) + 1;
    }
    m_searchedTo = m_end;
    Flush();
    return m_bFound;
}

void CSourceSearchFeed::Advance(FileOffset to, const Window& w, int lineAtTo)
{
    if (to <= m_at)
        return;
    const FileOffset lastLf = w.LastLf(m_at, to);
    if (lastLf >= 0) {
        m_line = lineAtTo >= 0 ? lineAtTo : m_line + w.CountLf(m_at, lastLf + 1);
        m_lineStart = lastLf + 1;
        m_nLineFirstByte = m_lineStart < w.End() ? static_cast<unsigned char>(w.At(m_lineStart)) : -1;
        m_bLineSure = false;
        m_bTrail = w.Walk(m_lineStart, to, false);
    } else {
        m_bTrail = w.Walk(m_at, to, m_bTrail);
    }
    m_at = to;
}

void CSourceSearchFeed::Judge(FileOffset at, const Window& w)
{
    if (m_bStopped)
        return;
    Advance(at, w);
    // An occurrence that starts on a double-byte character's second byte is
    // none, as Find Next skips it.
    if (m_bTrail)
        return;
    // One that ends with the CR of a CR LF line end reaches past the line.
    const FileOffset after = at + static_cast<FileOffset>(m_text.size());
    if (m_text.back() == '\r' && after < w.End() && w.At(after) == '\n')
        return;
    Accept(m_line, static_cast<int>(at - m_lineStart));
}

void CSourceSearchFeed::Accept(int line, int column)
{
    m_bFound = true;
    if (line != m_pendingLine) {
        Flush();
        m_pendingLine = line;
    }
    m_pending.push_back(column);
    if (m_pending.size() < kMaxHeld)
        return;
    // A line with this many matches: when the pass accepts it anyway (it
    // begins as the first line does and is within the line limit), they go
    // out now; else they would never go out.
    if (!m_bLineSure)
        m_bLineSure = m_nLineFirstByte == m_nFirstByte && (m_nFirstByte == 'S' || m_nFirstByte == ':')
                      && line < CZemDoc::kMaxLineCount;
    if (m_bLineSure) {
        for (const int c : m_pending)
            if (!m_bStopped && !m_visit(line, c))
                m_bStopped = true;
    }
    m_pending.clear();
}

void CSourceSearchFeed::Flush()
{
    for (const int c : m_pending)
        if (!m_bStopped && !m_visit(m_pendingLine, c))
            m_bStopped = true;
    m_pending.clear();
    m_pendingLine = -1;
}
