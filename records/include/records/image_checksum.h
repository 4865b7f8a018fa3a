// Checksums over a range of load addresses of one download file's image, as
// a target computes them over its flash: the bytes the intact data records
// write, in address order, with every address no record writes read as the
// fill value. The image follows the map's rules (a faulty record writes
// nothing, so an address only it names is a gap).
//
// Where the map's own CRC-32s answer (CRC-32 alone, over ranges the request
// takes whole) nothing is read again; otherwise the bytes are read in
// address order as the comparison reads them. A gap costs the same whatever
// its length.
#pragma once

#include "records/address_range.h"
#include "records/checksum.h"
#include "records/image_diff.h"

#include <cstdint>
#include <vector>

struct CChecksumRequest {
    CAddressRangeText range;
    // Without a fill value a gap in the range is refused.
    bool bFill = false;
    std::uint8_t nFill = 0xFF;
    std::vector<ChecksumKind> kinds;
};

struct CChecksumValue {
    ChecksumKind kind;
    std::uint32_t nValue;
};

struct CImageChecksumResult {
    enum Status {
        done,
        cancelled,
        gap,          // a gap and no fill value: the first gap is nGapFirst-nGapLast
        noData,       // no intact data record writes within the range (or at all, for "all")
        notWords,     // STM32 over a range whose length is not a multiple of 4
        fileChanged,  // the file changed between its passes: nothing here counts
    };
    Status status = done;
    // The range, "all" made the addresses it means (not for noData of "all").
    LoadAddress nFirst = 0;
    LoadAddress nLast = 0;
    LoadAddress nGapFirst = 0;
    LoadAddress nGapLast = 0;
    // How many bytes of the range were the fill value.
    LoadAddress nFilled = 0;
    // In the order of the request's kinds.
    std::vector<CChecksumValue> values;
};

// The checksums of the request over the image of source, whose map (the
// address set of its record check) is given. Refusals are answered before
// anything is read. File errors throw CFileException.
CImageChecksumResult ComputeImageChecksums(const CImageSource& source, const CAddressSet& map,
                                           const CChecksumRequest& request, IProgressIndicator* pProgress = nullptr);
