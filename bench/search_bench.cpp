// Searches a large download file for a text that does not occur, down from
// its first line and up from its last, in the left and in the right pane;
// then exports its decoded listing. Prints the wall time of each.
//
//   search_bench FILE OUT
#include "document/headless_doc.h"

#include <chrono>
#include <cstdio>

namespace {

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_bench FILE OUT\n");
        return 2;
    }
    CHeadlessZemDoc doc;
    if (!doc.Open(argv[1]))
        return 1;
    for (const BOOL down : {TRUE, FALSE}) {
        for (const PaneSide side : {PaneSide::source, PaneSide::decoded}) {
            // Down from the first line, or up from the end of the last one.
            int line = down ? 0 : doc.GetLineCount() - 1;
            int column = down ? 0 : 1 << 20;
            const auto start = std::chrono::steady_clock::now();
            const BOOL found = doc.SearchText(side, "no such text", down, &column, &line);
            std::printf("search %s %s pane: %.3f s (%s)\n", down ? "down" : "up",
                        side == PaneSide::source ? "left" : "right",
                        Seconds(start), found ? "found" : "not found");
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const BOOL saved = doc.OnSaveDocument(argv[2]);
    std::printf("export: %.3f s (%s)\n", Seconds(start), saved ? "written" : "failed");
    return 0;
}
