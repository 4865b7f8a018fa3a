// Opens arbitrary bytes as a download file, then reads lines of both sides,
// moves the cache window about and writes the decoded listing. The same bytes
// opened again with read buffers large enough for the lines to be taken in
// bulk give the same document, measured or not.
#include "framework/archive.h"
#include "base/cpu_features.h"
#include "base/file.h"
#include "fuzz_support.h"
#include "../support/reference_lines.h"
#include "../support/zemdoc_peer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct OpenedAs {
    bool bOpened = false;
    int refusal = 0;
    int nLines = 0;
    FileOffset nLongest = 0;
    std::vector<FileOffset> entries;
    bool operator==(const OpenedAs& o) const
    {
        return bOpened == o.bOpened && refusal == o.refusal && nLines == o.nLines && nLongest == o.nLongest
               && entries == o.entries;
    }
};

OpenedAs Describe(CFuzzDocument& doc, bool bOpened)
{
    OpenedAs a;
    a.bOpened = bOpened;
    a.refusal = static_cast<int>(doc.GetLastRefusal());
    if (bOpened) {
        a.nLines = doc.GetLineCount();
        a.nLongest = doc.GetLongestLineLength();
        const CLineIndex& index = CZemDocTestPeer(doc).LineIndex();
        for (int k = 0; k < index.GetEntryCount(); ++k)
            a.entries.push_back(index.GetEntry(k));
    }
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzDocument doc(data, size);
    const bool bOpened = doc.Open();
    const OpenedAs small = Describe(doc, bOpened);
    if (bOpened) {
        // The lines as they are: the count, the longest and the index.
        const std::vector<ReferenceLine> lines = ReferenceLines(std::string(reinterpret_cast<const char*>(data), size));
        if (small.nLines != static_cast<int>(lines.size()))
            __builtin_trap();
        FileOffset longest = 0;
        for (const ReferenceLine& line : lines)
            longest = std::max(longest, static_cast<FileOffset>(line.text.size()));
        if (small.nLongest != longest)
            __builtin_trap();
        for (std::size_t k = 1; k < small.entries.size(); ++k)
            if (small.entries[k] != lines[k * CLineIndex::kStep - 1].next)
                __builtin_trap();

        const int count = doc.GetLineCount();
        for (int n : {0, count / 2, count - 1, count, 120, 49, 50, 100, -1})
            for (const PaneSide side : {PaneSide::source, PaneSide::decoded}) {
                const CString whole = doc.GetLine(side, n);
                // What a pane draws of the line is a part of the whole text.
                for (const FileOffset first : {0, 7, 4000}) {
                    FileOffset textFirst = 0;
                    const CString part = doc.GetLineColumns(side, n, first, 80, &textFirst);
                    if (static_cast<std::size_t>(textFirst) > whole.size()
                        || whole.compare(static_cast<std::size_t>(textFirst), part.size(), part) != 0)
                        __builtin_trap();
                }
            }
        CFile out;
        if (out.Open("/dev/null", CFile::modeCreate | CFile::modeWrite)) {
            // A small buffer, so that flushes and lines written past the
            // buffer come with small inputs (and no 64 KiB is cleared each run).
            CArchive ar(&out, CArchive::store, 64);
            doc.WriteDecodedListing(ar);
            ar.Close();
        }
    }

    // 64-byte reads leave every line to the line-by-line scan; with 1000
    // bytes a read the lines are taken in bulk, refills included.
    CStdioFile::SetBufferCeiling(1000);
    CFuzzDocument again(data, size);
    const bool bAgain = again.Open();
    const OpenedAs large = Describe(again, bAgain);
    if (!(large == small))
        __builtin_trap();
    // Unmeasured, as what rides on the opening asks for, by the vector path
    // and the plain one: the same but for the longest line, not known.
    for (const bool wide : {true, false}) {
        UseVectorPaths(wide);
        CFuzzDocument unmeasured(data, size);
        unmeasured.SetLinesMeasured(false);
        const bool bUnmeasured = unmeasured.Open();
        OpenedAs counted = Describe(unmeasured, bUnmeasured);
        UseVectorPaths(true);
        if (bUnmeasured && counted.nLongest != -1)
            __builtin_trap();
        counted.nLongest = small.nLongest;
        if (!(counted == small))
            __builtin_trap();
    }
    CStdioFile::SetBufferCeiling(64);
    return 0;
}
