// Any bytes as the lines of a download file of either format: the record
// check over whole blocks must find exactly what it finds line by line, and
// neither may read outside the bytes.
#include "document/record_check.h"
#include "framework/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool intel = (data[0] & 1) != 0;
    // An exact-size copy, so a read past the end is caught.
    std::vector<char> bytes(data + 1, data + size);
    struct Seen {
        int line;
        RecordFault kind;
        std::uint32_t found;
        bool operator==(const Seen& o) const { return line == o.line && kind == o.kind && found == o.found; }
    };
    std::vector<Seen> byLine;
    {
        CRecordChecker checker(intel);
        CRecordFault fault;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end)
            if (checker.CheckLine(TakeBlockLine(p, end), &fault))
                byLine.push_back({fault.nLine, fault.kind, fault.nFound});
    }
    std::vector<Seen> byBlock;
    {
        CRecordChecker checker(intel);
        checker.CheckBlock(bytes.data(), bytes.size(), [&](bool faulty, const CRecordFault& fault) {
            if (faulty)
                byBlock.push_back({fault.nLine, fault.kind, fault.nFound});
            return true;
        });
    }
    if (!(byLine == byBlock))
        std::abort();
    return 0;
}
