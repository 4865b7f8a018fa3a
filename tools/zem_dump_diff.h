// zem_dump --diff A B: one line per maximal run of addresses of one kind
// where the images of two download files differ, "FIRST-LAST", the byte
// count, which file alone holds the run ("A のみ", "B のみ") or that both do
// with other bytes, and the lines of A and B holding its first byte; one
// line per faulty record, with the range it would write ("-" when it cannot
// be read), its file and line and what is wrong; a line for a different
// entry address. Exit status: 0 the same, 3 different, 1 a file refused,
// 2 a file unreadable. With the build's ELF file, each line ends in the
// symbol nearest before the run's first address and the offset from it.
#pragma once

class CElfSymbols;

#include <cstdint>

struct CDiffRequest {
    // --base: a side that is no download file is a raw binary whose first
    // byte is at nBase.
    bool bBase = false;
    std::uint64_t nBase = 0;
    // --fill: the value an address a side does not hold reads as.
    bool bFill = false;
    std::uint8_t nFill = 0xFF;
};

int RunDiff(const char* pathA, const char* pathB, const CDiffRequest& request = CDiffRequest(),
            const CElfSymbols* pElf = nullptr);
