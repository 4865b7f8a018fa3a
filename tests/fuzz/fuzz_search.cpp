// Searches arbitrary text in arbitrary lines, both panes, both directions,
// from arbitrary start positions; and every match of either pane found in
// the opening's read against the search of the open file. The input is: 2
// bytes of start line and column, a pattern length byte, the pattern, then
// the file's bytes.
#include "base/strings.h"
#include "records/decoded_search_feed.h"
#include "document/source_search_feed.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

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

    // The matches of the left pane found while the file is opened, in reads
    // of 64 bytes; nothing of them goes out unless the file is accepted.
    CFuzzDocument doc(file, fileSize);
    std::vector<std::pair<int, int>> inPass;
    CSourceSearchFeed feed(pattern, [&](int line, int column) {
        inPass.emplace_back(line, column);
        return true;
    });
    std::vector<std::pair<int, int>> decodedInPass;
    CDecodedSearchFeed decodedFeed(doc.GetBoundary(), pattern, [&](int line, int column) {
        decodedInPass.emplace_back(line, column);
        return true;
    });
    doc.SetOpeningTap([&](const char* bytes, std::size_t length, int lineEnds) {
        feed.Add(bytes, length, lineEnds);
        decodedFeed.Add(bytes, length);
    });
    const bool bOpened = doc.Open();
    if (!bOpened) {
        // Whatever was reported came from lines before the refusal, in order.
        for (const auto* found : {&inPass, &decodedInPass})
            for (std::size_t i = 1; i < found->size(); ++i)
                if ((*found)[i] <= (*found)[i - 1])
                    std::abort();
    }
    if (bOpened) {
        const bool found = feed.Finish();
        const bool decodedFound = decodedFeed.Finish();
        std::vector<std::pair<int, int>> all;
        const bool any = doc.SearchAll(PaneSide::source, pattern, [&](int line, int column) {
            all.emplace_back(line, column);
            return true;
        });
        if (found != any || inPass != all)
            std::abort();
        all.clear();
        const bool anyDecoded = doc.SearchAll(PaneSide::decoded, pattern, [&](int line, int column) {
            all.emplace_back(line, column);
            return true;
        });
        if (decodedFound != anyDecoded || decodedInPass != all)
            std::abort();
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
