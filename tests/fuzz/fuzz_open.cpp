// Opens arbitrary bytes as a download file, then reads lines of both sides,
// moves the cache window about and writes the decoded listing.
#include "framework/archive.h"
#include "base/file.h"
#include "fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzDocument doc(data, size);
    if (doc.Open()) {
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
    return 0;
}
