// Search in the decoded lines (the right pane's) of runs of whole source
// lines, shared by the search over the open file and the search that rides
// on a pass over it; and the matching on character boundaries both panes use.
#pragma once

#include "base/file.h"
#include "base/strings.h"
#include "records/record_decoder.h"

#include <climits>
#include <cstddef>
#include <string_view>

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
            const char* hit = FindBytes(base + q, limit - q, m_find);
            if (!hit)
                return std::string_view::npos;
            q = static_cast<std::size_t>(hit - base);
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

class CDecodedLineSearch {
public:
    enum Outcome { more, stopped, pastLastLine };

    // decoder (with its layout chosen) and text stay the caller's and
    // outlive the search.
    CDecodedLineSearch(const CRecordDecoder* decoder, std::string_view text) : m_pDecoder(decoder), m_text(text) {}

    // Every match in the decoded lines of the whole lines from p to end
    // (line ends included; the last line may have none), the first of them
    // line l, from column start of that line: each to visit(line, column),
    // in order. A batch of lines whose decoded text cannot hold the text is
    // passed over whole. l moves past the lines searched. Answers stopped
    // when visit answers false, pastLastLine when l reaches lineCount.
    template <typename Visit>
    Outcome Search(const char* p, const char* end, int& l, std::size_t start, int lineCount, Visit&& visit)
    {
        // Lines are looked at one by one only up to here: the end of a batch
        // that holds the text somewhere.
        const char* oneByOne = p;
        while (p < end) {
            if (p >= oneByOne) {
                const char* next = p;
                std::size_t nLines = 0;
                const std::string_view decoded = m_pDecoder->DecodeLinesToSearch(next, end, m_batch, m_text, &nLines);
                if (!FindBytes(decoded.data(), decoded.size(), m_text)) {
                    l += static_cast<int>(nLines);
                    start = 0;
                    if (l >= lineCount)
                        return pastLastLine;
                    p = next;
                    continue;
                }
                oneByOne = next;
            }
            m_pDecoder->DecodeLine(TakeBlockLine(p, end), m_decoded);
            const std::string_view line = m_decoded;
            CBoundaryMatcher matcher(line, m_text);
            for (std::size_t found; start <= line.size() &&
                                    (found = matcher.FindFirst(start, line.size())) != std::string_view::npos;
                 start = found + 1) {
                if (!visit(l, static_cast<int>(found)))
                    return stopped;
            }
            start = 0;
            if (++l >= lineCount)
                return pastLastLine;
        }
        return more;
    }

private:
    const CRecordDecoder* m_pDecoder;
    std::string_view m_text;
    CString m_decoded;
    CRecordDecoder::CLineBatch m_batch;
};
