// Any bytes as the lines of a download file of either format: the record
// check over whole blocks (on its wide or its narrow path, with or without
// the map's CRC-32s, as the input picks), and line by line with each line handed over in pieces
// (as a line longer than the read buffer is), must find exactly what it
// finds line by line, the same map included, and none may read outside the
// bytes. The check fed with the bytes in pieces, as the opening scan hands
// them over, finds the same too.
#include "records/record_check.h"
#include "base/cpu_features.h"
#include "base/file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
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
    // Every way of checking finds the same faulty lines: each list is made
    // room for once, at most a line each.
    std::vector<Seen> byLine;
    byLine.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    // The map as well: each range with its lines and its CRC-32.
    using Range = std::tuple<LoadAddress, LoadAddress, int, int, std::uint32_t>;
    auto rangesOf = [](const CRecordChecker& checker, bool crc) {
        std::vector<Range> ranges;
        for (const CAddressRange r : checker.GetAddressSet())
            ranges.emplace_back(r.nFirst, r.nLast, r.nFirstLine, r.nLastLine, crc ? r.nCrc : 0);
        return ranges;
    };
    // Line by line, and each line again in pieces, as the check reads a line
    // longer than its buffer: the same faults, and the same addresses for
    // every line.
    std::vector<Range> lineRanges;
    {
        const std::size_t piece = 1 + (data[0] >> 1);
        CRecordChecker checker(intel);
        CRecordChecker pieces(intel);
        std::vector<Seen> byPieces;
        byPieces.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
        CRecordFault fault;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const std::string_view line = TakeBlockLine(p, end);
            if (checker.CheckLine(line, &fault))
                byLine.push_back({fault.nLine, fault.kind, fault.nFound});
            pieces.BeginLongLine();
            for (std::size_t at = 0; at < line.size(); at += piece)
                pieces.AddLongLinePiece(line.data() + at, std::min(piece, line.size() - at));
            if (pieces.EndLongLine(&fault))
                byPieces.push_back({fault.nLine, fault.kind, fault.nFound});
            if (pieces.GetPieceCount() != checker.GetPieceCount())
                std::abort();
            for (int i = 0; i < checker.GetPieceCount(); ++i)
                if (pieces.GetPieceFirst(i) != checker.GetPieceFirst(i)
                    || pieces.GetPieceLast(i) != checker.GetPieceLast(i))
                    std::abort();
        }
        if (!(byLine == byPieces))
            std::abort();
        lineRanges = rangesOf(checker, true);
    }
    // The block checks, which take intact ascending records in bulk: on the
    // wide path (where the processor has it) or the narrow one, with or
    // without the CRC-32s, as the input's second byte picks (one way a run:
    // each way is an input of its own to the fuzzer, and a run costs a third
    // of running them all), every line handed over or only the faulty ones.
    {
        const unsigned pick = size > 1 ? data[1] : 0;
        const bool wide = (pick & 0x08) == 0;
        const bool crc = (pick & 0x10) == 0;
        UseVectorPaths(wide);
        std::vector<Seen> byBlock;
        byBlock.reserve(byLine.size());
        CRecordChecker checker(intel);
        checker.SetCrcWanted(crc);
        checker.CheckBlock(bytes.data(), bytes.size(), [&](bool faulty, const CRecordFault& fault) {
            if (faulty)
                byBlock.push_back({fault.nLine, fault.kind, fault.nFound});
            return true;
        });
        if (!(byLine == byBlock))
            std::abort();
        std::vector<Range> ranges = rangesOf(checker, crc);
        std::vector<Range> want = lineRanges;
        if (!crc)
            for (Range& r : want)
                std::get<4>(r) = 0;
        if (ranges != want)
            std::abort();
        // Only the faulty lines, in blocks that end at the line ends the
        // input's second byte picks.
        std::vector<Seen> byFaults;
        byFaults.reserve(byLine.size());
        CRecordChecker faults(intel);
        faults.SetCrcWanted(crc);
        const std::size_t every = 1 + pick % 8;
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t next = at;
            for (std::size_t k = 0; k < every && next < bytes.size(); ++k) {
                const void* lf = std::memchr(bytes.data() + next, '\n', bytes.size() - next);
                next = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : bytes.size();
            }
            faults.CheckBlockFaults(bytes.data() + at, next - at, [&](const CRecordFault& fault) {
                byFaults.push_back({fault.nLine, fault.kind, fault.nFound});
                return true;
            });
            at = next;
        }
        if (!(byLine == byFaults) || rangesOf(faults, crc) != want)
            std::abort();
        UseVectorPaths(true);
    }
    // The feed takes the format the first byte names; fed in pieces, lines
    // longer than a small carry go to the checker in pieces of their own.
    if (bytes.empty() || (bytes[0] != 'S') == intel) {
        const std::size_t piece = 1 + (data[0] >> 2);
        std::vector<Seen> byFeed;
        byFeed.reserve(byLine.size());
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
