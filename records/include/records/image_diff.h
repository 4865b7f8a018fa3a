// Two download files compared by address: the bytes their intact data
// records write (Intel HEX bases applied, the rules of the address map), not
// their lines, so the same image in other record lengths, another order or
// the other format is the same.
//
// Neither image is ever held in memory. A first pass over each file notes its
// runs: stretches of consecutive lines that write consecutive addresses (a
// file in ascending order is one run), each with the address range and the
// place of its first line. The runs are sorted by address, and both lists
// are walked together in ascending order, reading the bytes of each run from
// its file again in bounded pieces. Memory: the read buffers (a few MiB at
// most) and about 50 bytes per run, with the address set of the check.
#pragma once

#include "records/record_check.h"

#include <cstdint>
#include <functional>
#include <vector>

// One row of a comparison: a maximal run of addresses of one kind (bytes
// only A holds, bytes only B holds, or bytes both hold with other values),
// or a faulty record of one side, which writes nothing and is named on its
// own rather than seen as bytes the other file alone holds.
struct CImageDifference {
    enum Kind { onlyA, onlyB, differing, faultyA, faultyB };

    Kind kind = differing;
    // The run; for a faulty record the range it would write, when its count
    // and address could be read (bHasRange).
    bool bHasRange = true;
    LoadAddress nFirst = 0;
    LoadAddress nLast = 0;
    LoadAddress nOnlyA = 0;  // bytes of the run only A holds
    LoadAddress nOnlyB = 0;  // bytes of the run only B holds
    // The lines (from 0) of A and of B that hold the run's first byte; -1
    // for a side that does not hold it or that has no lines (a binary). A
    // faulty record's line is on its own side.
    LineIndex nLineA = -1;
    LineIndex nLineB = -1;
    // What is wrong with a faulty record.
    CRecordFault fault;

    LoadAddress GetSize() const { return bHasRange ? nLast - nFirst + 1 : 0; }
    Kind GetKind() const { return kind; }
    bool IsFaulty() const { return kind == faultyA || kind == faultyB; }
};

// Lines [nFirst, nLast] (from 0) of one file.
struct CLineSpan {
    LineIndex nFirst = 0;
    LineIndex nLast = 0;
    bool operator==(const CLineSpan& o) const { return nFirst == o.nFirst && nLast == o.nLast; }
};

struct CImageCompareResult;

struct CImageCompareOptions {
    // Whether to gather the lines of A, and of B, that hold a byte that
    // differs (or that only that file holds), as spans in line order.
    bool bCollectLinesA = false;
    bool bCollectLinesB = false;
    // The value an address reads as on a side that does not hold it (the
    // erased value of a flash): with bFill, a byte of that value one side
    // holds where the other holds nothing is no difference.
    bool bFill = false;
    std::uint8_t nFill = 0xFF;
    IProgressIndicator* pProgress = nullptr;
    // Without a progress indicator, each file is checked on a thread of its
    // own and the bytes compared as the checks take them: two files in
    // ascending address order without faulty records are then read once.
    // Any other pair is read again by address after the checks. Off, every
    // pair is read twice (for tests of that way).
    bool bOnePass = true;
    // Called once the checks have read both files, before the first row is
    // handed on, with what they found (the lines, the first line that is no
    // record of its file's format); false gives the comparison up
    // (bGivenUp) without a row.
    std::function<bool(const CImageCompareResult&)> beforeRows;
};

struct CImageCompareResult {
    // Cancelled: nothing else here counts.
    PassResult pass = PassResult::done;
    // A file changed between the passes over it: the comparison was given
    // up, and what it reported cannot be trusted.
    bool bFileChanged = false;
    // The rows handed on, faulty records' rows included.
    long long nDifferences = 0;
    // The faulty lines of each file: they write nothing, as in the map.
    long long nFaultsA = 0;
    long long nFaultsB = 0;
    // Faulty lines past what the comparison keeps of a side: no row names
    // them.
    long long nFaultsUnlistedA = 0;
    long long nFaultsUnlistedB = 0;
    bool bHasEntryA = false;
    bool bHasEntryB = false;
    std::uint32_t nEntryA = 0;
    std::uint32_t nEntryB = 0;
    // The runs of consecutive records of each file.
    std::size_t nRunsA = 0;
    std::size_t nRunsB = 0;
    // With bCollectLines*: the lines holding differing bytes, merged, in
    // line order.
    std::vector<CLineSpan> linesA;
    std::vector<CLineSpan> linesB;

    // A binary side has no entry address: the entry is then not compared.
    bool bEntryCompared = true;

    // The lines each file has (0 for a binary), and the first (from 0) whose
    // first character is not the one its format's records start with (an
    // empty line included), or -1.
    LineIndex nLinesA = 0;
    LineIndex nLinesB = 0;
    LineIndex nForeignLineA = -1;
    LineIndex nForeignLineB = -1;
    // beforeRows answered false: no row was handed on.
    bool bGivenUp = false;
    // Both files were read once, compared as their checks went.
    bool bOnePass = false;

    bool EntryDiffers() const
    {
        return bEntryCompared && (bHasEntryA != bHasEntryB || (bHasEntryA && nEntryA != nEntryB));
    }
    bool Same() const
    {
        return nDifferences == 0 && !EntryDiffers() && pass == PassResult::done && !bFileChanged && !bGivenUp;
    }
};

// Compares the images of the download files at pathA and pathB (each read
// as the format given), handing each difference in ascending address order
// to onDifference until it answers false. File errors throw CFileException.
CImageCompareResult CompareImages(const CString& pathA, bool bIntelHexA, const CString& pathB, bool bIntelHexB,
                                  const std::function<bool(const CImageDifference&)>& onDifference,
                                  const CImageCompareOptions& options = CImageCompareOptions());

// One side of a comparison: the download file at strPath, or, with
// nDescriptor set, the file behind that open descriptor, which the caller
// keeps. Such a file is read at offsets (its descriptor's offset does not
// move), whatever became of its names: one deleted or renamed over stays
// readable this way. strPath then names it in messages only.
//
// With bBinary the file is no download file but a raw image, its first byte
// at nBase (a read-back of a target's memory): it has no lines, no records
// and no entry address. Bytes that would lie past address FFFFFFFF are not
// compared; BinaryFits tells the caller beforehand.
struct CImageSource {
    CString strPath;
    int nDescriptor = -1;
    bool bIntelHex = false;
    bool bBinary = false;
    LoadAddress nBase = 0;
};

// Whether a binary image of size bytes fits the address space from base.
inline bool BinaryFits(LoadAddress base, std::uint64_t size)
{
    return base <= 0xFFFFFFFFu && size <= 0x100000000u - base;
}

// The same for two sides given either way.
CImageCompareResult CompareImages(const CImageSource& a, const CImageSource& b,
                                  const std::function<bool(const CImageDifference&)>& onDifference,
                                  const CImageCompareOptions& options = CImageCompareOptions());

// How a walk of one image went. Cancelled: nothing else here counts.
struct CImageWalkResult {
    PassResult pass = PassResult::done;
    // The file changed between the passes over it: what was handed on
    // cannot be trusted.
    bool bFileChanged = false;
    // The faulty lines, which write nothing, as in the map.
    long long nFaults = 0;
};

// The bytes the intact data records of one file write within [first, last],
// in ascending address order, by the comparison's two passes (its runs
// noted, then read again in address order): onBytes(address, data, count)
// for each piece, until it answers false. Memory as the comparison's for
// one file. File errors throw CFileException.
CImageWalkResult WalkImage(const CImageSource& source, LoadAddress first, LoadAddress last,
                           const std::function<bool(LoadAddress, const std::uint8_t*, std::size_t)>& onBytes,
                           IProgressIndicator* pProgress = nullptr);
