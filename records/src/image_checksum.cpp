/*
 * Works out checksums of a span of load addresses from a file's address map and, where needed, a
 * read of its bytes. Cover first measures the span against the map: the bytes held, the first gap,
 * and whether any range reaches past either end. ComputeImageChecksums refuses or goes on from
 * that measure. When only CRC-32 is asked for and no range reaches past the span, the value is
 * joined from the map's own range CRCs and fill runs, without reading the file. Otherwise
 * WalkImage hands the bytes on in address order, each checksum is fed them with gaps filled, and a
 * walk that disagrees with the map reports the file as changed.
 */
#include "records/image_checksum.h"

#include "records/crc32.h"

#include <algorithm>

namespace {

// What the map says of [first, last]: the first gap, the bytes held, and
// whether every range that reaches into it lies wholly inside.
struct CCoverage {
    bool bGap = false;
    LoadAddress nGapFirst = 0;
    LoadAddress nGapLast = 0;
    LoadAddress nHeld = 0;
    bool bWholeRanges = true;
};

CCoverage Cover(const CAddressSet& map, LoadAddress first, LoadAddress last)
{
    CCoverage c;
    LoadAddress at = first;  // the next address not looked at yet
    // The break below needs the ranges in ascending order: the loop skips ranges wholly below
    // first and stops at the first wholly above last.
    for (const CAddressRange r : map) {
        if (r.nLast < first)
            continue;
        if (r.nFirst > last)
            break;
        if (r.nFirst < first || r.nLast > last)
            c.bWholeRanges = false;
        // A range that starts before first leaves at equal to first, so no gap is seen before it;
        // only the first gap is kept.
        if (r.nFirst > at && !c.bGap) {
            c.bGap = true;
            c.nGapFirst = at;
            c.nGapLast = r.nFirst - 1;
        }
        // E.g. span [0x100, 0x1FF] with ranges [0x100, 0x17F] and [0x1C0, 0x1FF]: held is 0x80 +
        // 0x40 = 192 bytes, and the gap is [0x180, 0x1BF].
        c.nHeld += std::min(r.nLast, last) - std::max(r.nFirst, first) + 1;
        at = r.nLast + 1;
    }
    // A span that ends past the last range gets its gap here, unless an earlier gap was already
    // found.
    if (at <= last && !c.bGap) {
        c.bGap = true;
        c.nGapFirst = at;
        c.nGapLast = last;
    }
    return c;
}

// The CRC-32 from the map's own CRCs: each range's joined to what comes
// before, the gaps as runs of the fill value.
std::uint32_t Crc32FromMap(const CAddressSet& map, LoadAddress first, LoadAddress last, std::uint8_t fill)
{
    std::uint32_t crc = 0;
    LoadAddress at = first;
    // fillTo does not move at; the loop sets at after each range, and the final call fills from
    // the last range's end.
    auto fillTo = [&](LoadAddress end) {
        if (end <= at)
            return;
        CChecksum run(ChecksumKind::crc32);
        run.UpdateRun(fill, end - at);
        crc = Crc32Combine(crc, run.GetValue(), end - at);
    };
    for (const CAddressRange r : map) {
        if (r.nLast < first)
            continue;
        if (r.nFirst > last)
            break;
        fillTo(r.nFirst);
        // Joining the whole range's CRC is right only when no range reaches past first or last,
        // which the caller checks first.
        crc = Crc32Combine(crc, r.nCrc, r.nLast - r.nFirst + 1);
        at = r.nLast + 1;
    }
    fillTo(last + 1);
    return crc;
}

} // namespace

CImageChecksumResult ComputeImageChecksums(const CImageSource& source, const CAddressSet& map,
                                           const CChecksumRequest& request, IProgressIndicator* pProgress)
{
    CImageChecksumResult result;
    // With bAll the span runs from the lowest range start to the highest range end.
    if (request.range.bAll) {
        if (map.GetCount() == 0) {
            result.status = CImageChecksumResult::noData;
            return result;
        }
        result.nFirst = map.GetRange(0).nFirst;
        result.nLast = map.GetRange(map.GetCount() - 1).nLast;
    } else {
        result.nFirst = request.range.nFirst;
        result.nLast = request.range.nLast;
    }
    const LoadAddress first = result.nFirst;
    const LoadAddress last = result.nLast;
    const CCoverage cover = Cover(map, first, last);
    if (cover.nHeld == 0) {
        result.status = CImageChecksumResult::noData;
        return result;
    }
    // With bFill a gap is filled; without it, the first gap is reported.
    if (cover.bGap && !request.bFill) {
        result.status = CImageChecksumResult::gap;
        result.nGapFirst = cover.nGapFirst;
        result.nGapLast = cover.nGapLast;
        return result;
    }
    const LoadAddress length = last - first + 1;
    for (ChecksumKind kind : request.kinds) {
        // Word-based kinds need the whole length, gaps included, to be a multiple of 4.
        if (ChecksumNeedsWords(kind) && length % 4 != 0) {
            result.status = CImageChecksumResult::notWords;
            return result;
        }
    }
    // In Cover's example: a length of 256 with 192 held gives 64 filled.
    result.nFilled = length - cover.nHeld;

    const bool crc32Only = std::all_of(request.kinds.begin(), request.kinds.end(),
                                       [](ChecksumKind k) { return k == ChecksumKind::crc32; });
    if (crc32Only && cover.bWholeRanges) {
        const std::uint32_t crc = Crc32FromMap(map, first, last, request.nFill);
        for (ChecksumKind kind : request.kinds)
            result.values.push_back({kind, crc});
        return result;
    }

    std::vector<CChecksum> sums;
    for (ChecksumKind kind : request.kinds)
        sums.emplace_back(kind);
    LoadAddress at = first;
    LoadAddress held = 0;
    bool consistent = true;
    // Fills up to end; false when the map said there is no gap there.
    auto fillTo = [&](LoadAddress end) {
        if (end <= at)
            return true;
        if (!request.bFill)
            return false;
        for (CChecksum& s : sums)
            s.UpdateRun(request.nFill, end - at);
        at = end;
        return true;
    };
    // The bytes come in address order; at is the next address expected, and held counts the bytes
    // seen.
    const CImageWalkResult walk = WalkImage(
        source, first, last,
        [&](LoadAddress address, const std::uint8_t* data, std::size_t count) {
            // Bytes below what was handed on already, or a gap the map did
            // not have: the file is not the one the map was taken of.
            if (address < at || !fillTo(address)) {
                consistent = false;
                return false;
            }
            for (CChecksum& s : sums)
                s.Update(data, count);
            at = address + count;
            held += count;
            return true;
        },
        pProgress);
    if (walk.pass == PassResult::cancelled) {
        result.status = CImageChecksumResult::cancelled;
        return result;
    }
    // A held count unlike the map's, or a tail gap the map lacked while bFill is off, also means
    // the file is not the one mapped.
    if (walk.bFileChanged || !consistent || held != cover.nHeld || !fillTo(last + 1)) {
        result.status = CImageChecksumResult::fileChanged;
        return result;
    }
    for (const CChecksum& s : sums)
        result.values.push_back({s.GetKind(), s.GetValue()});
    return result;
}
