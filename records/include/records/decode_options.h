// View options of the decoded line, each off by default: with none on, every
// decoded line is CRecordDecoder's own, byte for byte. Kept beside the
// decoder rather than in it, so that the decoder's layouts stay as they are.
#pragma once

#include "records/record_decoder.h"

#include <cstdint>
#include <string_view>

struct DecodeOptions {
    // Intel HEX data lines show the 8-digit linear address: the offset of
    // the record plus the base of the 02 or 04 record in force at its line.
    bool bLinearAddress = false;
    // A data line shows every data byte of its record, not only the first 16.
    bool bAllBytes = false;

    bool Any() const { return bLinearAddress || bAllBytes; }
    bool operator==(const DecodeOptions& o) const
    {
        return bLinearAddress == o.bLinearAddress && bAllBytes == o.bAllBytes;
    }
    bool operator!=(const DecodeOptions& o) const { return !(*this == o); }
};

// A record holds at most 255 data bytes (its count is one byte): a line that
// holds more digits shows its first 255 bytes.
constexpr int kMaxRecordDataBytes = 255;

// Whether line is an intact Intel HEX extended address record (02 segment,
// 04 linear: count 02, sum 0, the line without its line end ending at the
// checksum); *pBase
// is then the base it puts in force (the segment times 16, or the upper
// 16 bits of the address). A faulty one changes nothing, as in the record
// check and the map.
bool ExtendedAddressBase(std::string_view line, std::uint32_t* pBase);
// The base in force after line, given the one before it.
inline std::uint32_t BaseAfterLine(std::string_view line, std::uint32_t base)
{
    std::uint32_t next = 0;
    return ExtendedAddressBase(line, &next) ? next : base;
}

// The decoded line of a line whose first bytes, head, are at hand and whose
// whole length is length, as CRecordDecoder::DecodeLineHead answers it, with
// the options applied; base is the Intel HEX base in force at the line.
// With no option on it is DecodeLineHead itself.
FileOffset DecodeLineWithOptions(const CRecordDecoder& decoder, const DecodeOptions& options,
                                 std::string_view head, FileOffset length, std::uint32_t base, CString& out);

// The width of the widest data line with the options, where no record holds
// more than nMaxDataBytes data bytes; the decoder's m_nLineWidth without
// options.
int OptionsLineWidth(const CRecordDecoder& decoder, const DecodeOptions& options, int nMaxDataBytes);

// The most data bytes a data record of a line of nLength bytes can hold in
// this format (an upper bound: the shortest data record's fields taken off).
int MaxDataBytesOfLine(bool bIntelHex, FileOffset nLength);
