// Any bytes as the lines of a download file of either format: the record
// check over whole blocks, and line by line with each line handed over in
// pieces (as a line longer than the read buffer is), must find exactly what
// it finds line by line, and none may read outside the bytes. The check fed
// with the bytes in pieces, as the opening scan hands them over, finds the
// same too.
#include "document/record_check.h"
#include "base/file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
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
    // Each line again in pieces, as the check reads a line longer than its
    // buffer: the same faults, and the same addresses for every line.
    {
        const std::size_t piece = 1 + (data[0] >> 1);
        CRecordChecker whole(intel);
        CRecordChecker pieces(intel);
        std::vector<Seen> byPieces;
        CRecordFault fault;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const std::string_view line = TakeBlockLine(p, end);
            whole.CheckLine(line, &fault);
            pieces.BeginLongLine();
            for (std::size_t at = 0; at < line.size(); at += piece)
                pieces.AddLongLinePiece(line.data() + at, std::min(piece, line.size() - at));
            if (pieces.EndLongLine(&fault))
                byPieces.push_back({fault.nLine, fault.kind, fault.nFound});
            if (pieces.GetPieceCount() != whole.GetPieceCount())
                std::abort();
            for (int i = 0; i < whole.GetPieceCount(); ++i)
                if (pieces.GetPieceFirst(i) != whole.GetPieceFirst(i) || pieces.GetPieceLast(i) != whole.GetPieceLast(i))
                    std::abort();
        }
        if (!(byLine == byPieces))
            std::abort();
    }
    // The feed takes the format the first byte names; fed in pieces, lines
    // longer than a small carry go to the checker in pieces of their own.
    if (bytes.empty() || (bytes[0] != 'S') == intel) {
        const std::size_t piece = 1 + (data[0] >> 2);
        std::vector<Seen> byFeed;
        CRecordCheckFeed feed([&](const CRecordFault& f) { byFeed.push_back({f.nLine, f.kind, f.nFound}); },
                              data[0] >> 4);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            feed.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        feed.Finish();
        if (!(byLine == byFeed))
            std::abort();
    }
    return 0;
}
