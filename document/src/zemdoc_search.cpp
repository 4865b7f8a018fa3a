// Search over the lines of one pane: source lines for the left pane, decoded
// lines for the right one, exactly as GetLine gives them.
#include "document/zemdoc.h"

#include "framework/file.h"
#include "framework/strings.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kSearchBufferSize = 1024 * 1024;

// Matching on Shift-JIS character boundaries, counted from the start of the
// line: an occurrence never begins on the second byte of a double-byte
// character. A start column that falls on such a byte moves on to the next
// boundary, so that "one byte after the previous match" finds the next
// occurrence and never a false one inside a character.
class CBoundaryMatcher {
public:
    CBoundaryMatcher(std::string_view line, std::string_view find) : m_line(line), m_find(find) {}

    // First occurrence starting on a boundary at or after from and ending at
    // or before limit; npos when there is none.
    std::size_t FindFirst(std::size_t from, std::size_t limit)
    {
        if (m_find.empty() || limit > m_line.size() || m_find.size() > limit)
            return std::string_view::npos;
        const char* base = m_line.data();
        std::size_t q = from;
        while (q + m_find.size() <= limit) {
            const void* hit = memmem(base + q, limit - q, m_find.data(), m_find.size());
            if (!hit)
                return std::string_view::npos;
            q = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            if (AdvanceTo(q) == q)
                return q;
            ++q;  // began on a trail byte: look further on
        }
        return std::string_view::npos;
    }

    // Last occurrence lying wholly inside the first limit bytes; occurrences
    // may overlap.
    std::size_t FindLast(std::size_t limit)
    {
        std::size_t found = FindFirst(0, limit);
        if (found == std::string_view::npos)
            return found;
        for (;;) {
            const std::size_t next = FindFirst(found + 1, limit);
            if (next == std::string_view::npos)
                return found;
            found = next;
        }
    }

private:
    // Moves the boundary cursor to the first boundary at or after q.
    std::size_t AdvanceTo(std::size_t q)
    {
        if (m_boundary > q) {
            // Only a later search can ask for an earlier place; start over.
            m_boundary = 0;
        }
        while (m_boundary < q) {
            const bool lead = IsSjisLeadByte(static_cast<unsigned char>(m_line[m_boundary]));
            m_boundary += (lead && m_boundary + 1 < m_line.size()) ? 2 : 1;
        }
        return m_boundary;
    }

    std::string_view m_line;
    std::string_view m_find;
    std::size_t m_boundary = 0;
};

} // namespace

BOOL CZemDoc::SearchText(const CView* pane, CString text, BOOL bDown, int* pColumn, int* pLine)
{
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

    LocatePanes();
    const bool decoded = pane != m_pLeftPane;

    // Lines are read straight from the file in blocks of the line index, not
    // through the cache window: a search through a whole file then reads it
    // once instead of reopening it every hundred lines.
    CStdioFile file(kSearchBufferSize);
    CFileException error;
    if (!file.Open(m_strPathName, CStdioFile::modeRead | CStdioFile::typeText, &error))
        throw error;

    CString raw;
    CString decodedLine;
    // The text of a line for this pane; a line the file no longer has is empty.
    auto textOf = [&](bool have) -> std::string_view {
        if (!have)
            return std::string_view();
        if (!decoded)
            return raw;
        m_decoder.DecodeLine(raw, decodedLine);
        return decodedLine;
    };
    auto seekToLine = [&](int line) {
        file.Seek(m_pLineIndex->GetAt(line / kIndexStep), CStdioFile::begin);
        for (int skip = line % kIndexStep; skip > 0; --skip)
            if (!file.SkipString())
                return false;
        return true;
    };

    if (bDown) {
        file.AdviseSequential();
        if (!seekToLine(l))
            return FALSE;
        std::size_t start = static_cast<std::size_t>(c);
        const char* data = nullptr;
        std::size_t length = 0;
        while (file.ReadLineBlock(&data, &length)) {
            const char* p = data;
            const char* end = data + length;
            while (p < end) {
                // In the source lines a line can hold the text only where the
                // raw bytes do, so the lines before the next raw hit in the
                // block are passed over without a closer look.
                if (!decoded) {
                    const void* found = memmem(p, static_cast<std::size_t>(end - p), text.data(), text.size());
                    const char* hit = found ? static_cast<const char*>(found) : end;
                    for (;;) {
                        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(hit - p)));
                        if (!nl)
                            break;  // the hit's line, or the block's last line
                        start = 0;
                        if (++l >= m_nLineCount)
                            return FALSE;
                        p = nl + 1;
                    }
                    if (p >= end)
                        break;
                }
                std::string_view line = TakeBlockLine(p, end);
                if (decoded) {
                    m_decoder.DecodeLine(line, decodedLine);
                    line = decodedLine;
                }
                if (start <= line.size()) {
                    CBoundaryMatcher matcher(line, text);
                    const std::size_t found = matcher.FindFirst(start, line.size());
                    if (found != std::string_view::npos) {
                        *pColumn = static_cast<int>(found);
                        *pLine = l;
                        return TRUE;
                    }
                }
                start = 0;
                if (++l >= m_nLineCount)
                    return FALSE;
            }
        }
        return FALSE;
    }

    // Up: the lines of each index block are read into memory and searched
    // from the last one back.
    std::vector<CString> block;
    std::size_t limit = c > 0 ? static_cast<std::size_t>(c) : std::string_view::npos;
    if (c < 0)
        limit = 0;
    int blockFirst = -1;
    for (; l >= 0; --l) {
        if (blockFirst < 0 || l < blockFirst) {
            blockFirst = l / kIndexStep * kIndexStep;
            block.clear();
            if (seekToLine(blockFirst))
                for (int i = blockFirst; i <= l && file.ReadString(raw); ++i)
                    block.push_back(raw);
        }
        const std::size_t index = static_cast<std::size_t>(l - blockFirst);
        const bool have = index < block.size();
        if (have)
            raw = block[index];
        const std::string_view line = textOf(have);
        const std::size_t end = limit < line.size() ? limit : line.size();
        limit = std::string_view::npos;
        CBoundaryMatcher matcher(line, text);
        const std::size_t found = matcher.FindLast(end);
        if (found != std::string_view::npos) {
            *pColumn = static_cast<int>(found);
            *pLine = l;
            return TRUE;
        }
    }
    return FALSE;
}
