// The record check and the address search over a file already open, as the
// window's commands run them: best of a few runs of the whole-file pass.
//
//   check_bench FILE [RUNS]
#include "document/record_check.h"
#include "document/zemdoc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Work>
double BestSeconds(int runs, Work&& work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best)
            best = d.count();
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_bench FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    CZemDoc doc;
    if (!doc.OnOpenDocument(argv[1]))
        return 1;
    const bool intel = doc.IsIntelHex();

    CRecordCheckResult result;
    const double check = BestSeconds(runs, [&] { result = CheckRecordFile(argv[1], intel, 1000000); });
    std::printf("check pass %.3f s: %d lines, %lld faulty, %zu ranges\n", check, result.nLines, result.nFaults,
                result.ranges.GetCount());
    // An address no record holds: the search reads the whole file.
    LineIndex line = 0;
    const double find = BestSeconds(runs, [&] { line = FindAddressLine(argv[1], intel, 0xFFFFFFFFull); });
    std::printf("address search, not found %.3f s (line %d)\n", find, line);
    return 0;
}
