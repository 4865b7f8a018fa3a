// The record check and the address search over a file already open, as the
// window's commands run them: best of a few runs of the whole-file pass.
//
//   check_bench FILE [RUNS]
#include "records/record_check.h"
#include "base/cpu_features.h"
#include "document/zemdoc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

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

// The same in the processor time this thread spent, which a busy machine
// inflates less than the time on the clock.
template <typename Work>
double BestCpuSeconds(int runs, Work&& work)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now();
        work();
        best = std::min(best, now() - t0);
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
    const double find = BestSeconds(runs, [&] { FindAddressLine(argv[1], intel, 0xFFFFFFFFull, &line); });
    std::printf("address search, not found %.3f s (line %d)\n", find, line);

    // The check's own work, without reading the file: its first 2 MiB held
    // in memory (in the cache, as the block a read just filled is), checked
    // over and over in blocks of 1 MiB of whole lines, on each path, with and
    // without the map's CRC-32s.
    std::vector<char> head(2u << 20);
    std::ifstream in(argv[1], std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    while (!head.empty() && head.back() != '\n')
        head.pop_back();
    constexpr int kPasses = 64;
    for (const bool wide : {true, false}) {
        UseVectorPaths(wide);
        for (const bool crc : {false, true}) {
            long long lines = 0;
            const double seconds = BestCpuSeconds(runs, [&] {
                lines = 0;
                for (int pass = 0; pass < kPasses; ++pass) {
                    CRecordChecker checker(intel);
                    checker.SetCrcWanted(crc);
                    for (std::size_t at = 0; at < head.size();) {
                        std::size_t n = std::min<std::size_t>(1u << 20, head.size() - at);
                        while (at + n < head.size() && head[at + n - 1] != '\n')
                            --n;
                        checker.CheckBlockFaults(head.data() + at, n, [](const CRecordFault&) { return true; });
                        at += n;
                    }
                    lines += checker.GetLinesChecked();
                }
            });
            std::printf("blocks in memory, %s path, %s CRC-32: %.2f ns of processor time a line (%lld lines)\n",
                        wide ? "wide" : "narrow", crc ? "with" : "without", seconds * 1e9 / double(lines ? lines : 1),
                        lines);
        }
    }
    UseVectorPaths(true);
    return 0;
}
