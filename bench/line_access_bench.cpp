// Moves the document's cache window to random lines of a large download file
// and prints the median and 90th percentile time of one move.
//
//   line_access_bench FILE [MOVES]
#include "document/headless_doc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: line_access_bench FILE [MOVES]\n");
        return 2;
    }
    const int moves = argc > 2 ? std::atoi(argv[2]) : 2000;
    CHeadlessZemDoc doc;
    if (!doc.Open(argv[1]))
        return 1;
    const int count = doc.GetLineCount();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(moves));
    size_t sink = 0;
    for (int i = 0; i < moves; ++i) {
        const int line = pick(random);
        const auto start = std::chrono::steady_clock::now();
        sink += doc.GetLine(PaneSide::decoded, line).size();  // a window move and a decode
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("lines %d, moves %d: median %.1f us, p90 %.1f us, max %.1f us (checksum %zu)\n", count, moves,
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back(), sink);
    return 0;
}
