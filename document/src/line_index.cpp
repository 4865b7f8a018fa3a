#include "document/line_index.h"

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
