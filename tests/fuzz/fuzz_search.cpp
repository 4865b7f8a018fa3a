// Searches arbitrary text in arbitrary lines, both panes, both directions,
// from arbitrary start positions. The input is: 2 bytes of start line and
// column, a pattern length byte, the pattern, then the file's bytes.
#include "base/strings.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int startLine = data[0] % 16;
    const int startColumn = static_cast<signed char>(data[1]);
    const std::size_t patternLength = std::min<std::size_t>(data[2] % 8, size - 3);
    const CString pattern(reinterpret_cast<const char*>(data + 3), patternLength);
    const std::uint8_t* file = data + 3 + patternLength;
    const std::size_t fileSize = size - 3 - patternLength;

    CFuzzDocument doc(file, fileSize);
    if (doc.Open()) {
        for (const PaneSide side : {PaneSide::source, PaneSide::decoded}) {
            for (BOOL down : {TRUE, FALSE}) {
                int line = startLine;
                int column = down && startColumn < 0 ? 0 : startColumn;
                if (doc.SearchText(side, pattern, down, &column, &line)) {
                    // A match is where the pattern stands, never inside a
                    // double-byte character's second byte.
                    const CString text = doc.GetLine(side, line);
                    if (text.compare(static_cast<std::size_t>(column), pattern.size(), pattern) != 0)
                        std::abort();
                    std::size_t boundary = 0;
                    while (boundary < static_cast<std::size_t>(column))
                        boundary += IsSjisLeadByte(static_cast<unsigned char>(text[boundary])) &&
                                            boundary + 1 < text.size() ? 2 : 1;
                    if (boundary != static_cast<std::size_t>(column))
                        std::abort();
                }
            }
        }
    }
    return 0;
}
