// What the record check finds wrong with a record.
#pragma once

#include "base/types.h"

#include <cstdint>

// What is wrong with a record, in the order in which the check tries them:
// a record is reported once, with the first that applies.
enum class RecordFault : std::uint8_t {
    none,
    notHex,          // nFound: 1-based column of the character
    oddDigits,       // nFound: number of hex digits
    badCount,        // nFound: bytes the record holds; nExpected: bytes its count asks for
    badChecksum,     // nFound: checksum in the record; nExpected: the right one
    unknownType,     // nFound: the type (S-record: the character after "S")
    tooShort,        // the record cannot hold its type's address and checksum
    badDataLength,   // nFound: data bytes; nExpected: the bytes its type needs
    badRecordCount,  // nFound: the S5/S6 count; nExpected: the S1/S2/S3 lines before it
    writtenTwice,    // nFound: the first address an earlier record already wrote
    afterEnd,        // the record follows the end record
};

struct CRecordFault {
    LineIndex nLine = 0;  // from 0
    RecordFault kind = RecordFault::none;
    std::uint32_t nFound = 0;
    std::uint32_t nExpected = 0;
};

// What is wrong, in the user's words (Shift-JIS), without the line number.
CString DescribeFault(const CRecordFault& fault);
