#include "document/line_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

CLineIndex::CLineIndex()
{
    m_entries.reserve(64);
    m_entries.push_back(0);
}

bool CLineIndex::SeekToLine(CStdioFile& file, int line) const
{
    file.Seek(GetEntry(line / kStep), CStdioFile::begin);
    for (int skip = line % kStep; skip > 0; --skip)
        if (!file.SkipString())
            return false;
    return true;
}

int CLineIndex::LineAt(FileOffset target, const char* known, FileOffset knownPos, int knownLine) const
{
    int lo = 0;
    int hi = GetEntryCount();
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (GetEntry(mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    const char* p = known;
    int line = knownLine;
    if (GetEntry(lo) > knownPos && GetEntry(lo) <= target) {
        p = known + (GetEntry(lo) - knownPos);
        line = lo * kStep;
    }
    const char* end = known + (target - knownPos);
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl)
            break;
        ++line;
        p = static_cast<const char*>(nl) + 1;
    }
    return line;
}

int CLineIndex::ScanMarked(CStdioFile& file, char mark, int nMaxLines, MarkedRun& run)
{
    std::size_t size = 0;
    const char* data = file.PeekBuffered(&size);
    // Every block looks at the byte after it, where a line may start.
    if (size < 65 || data[0] != mark)
        return 0;
    const std::size_t nBlocks = (size - 1) / 64;
    const FileOffset base = file.GetPosition();
    const char* lineStart = data;
    const char* lastStart = data;
    FileOffset lastLength = 0;
    FileOffset nLongest = run.nLongest;
    int count = m_nLineCount;
    enum { kBatch = 64 };
    std::uint64_t ends[kBatch];
    std::uint64_t marked[kBatch];
    bool stop = false;
    for (std::size_t from = 0; from < nBlocks && !stop; from += kBatch) {
        const std::size_t n = std::min<std::size_t>(kBatch, nBlocks - from);
        FindLineEnds(data + 64 * from, n, mark, ends, marked);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t lineEnds = ends[i];
            if (lineEnds == 0)
                continue;
            // A line after one of these line ends that does not start with
            // the mark (an empty line, a CR LF alone, another format's
            // line), or a count that may pass the limit: left to Scan, which
            // says what is wrong.
            if ((lineEnds & ~marked[i]) != 0 || nMaxLines - count < 64) {
                stop = true;
                break;
            }
            const char* block = data + 64 * (from + i);
            // The line end after which the next index entry begins, if it is
            // one of these.
            const int toEntry = kStep - count % kStep;
            int seen = 0;
            do {
                const char* nl = block + __builtin_ctzll(lineEnds);
                lineEnds &= lineEnds - 1;
                // Every line here starts with the mark, so is not empty: the
                // byte before its LF is its own.
                const FileOffset length = static_cast<FileOffset>(nl - lineStart) - (nl[-1] == '\r' ? 1 : 0);
                nLongest = std::max(nLongest, length);
                lastStart = lineStart;
                lastLength = length;
                lineStart = nl + 1;
                if (++seen == toEntry)
                    m_entries.push_back(base + static_cast<FileOffset>(lineStart - data));
            } while (lineEnds != 0);
            count += seen;
        }
    }
    const int taken = count - m_nLineCount;
    if (taken > 0) {
        m_nLineCount = count;
        file.SkipBuffered(static_cast<std::size_t>(lineStart - data));
        run.nLongest = nLongest;
        run.lastStart = base + static_cast<FileOffset>(lastStart - data);
        run.lastLength = lastLength;
        run.lastNext = base + static_cast<FileOffset>(lineStart - data);
    }
    return taken;
}
