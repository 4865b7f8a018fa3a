// Go to by address: the first line whose data record holds an address.
#pragma once

#include "records/address_set.h"
#include "records/format.h"
#include "records/record_checker.h"
#include "framework/services.h"
#include "records/whole_file_pass.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Finds the first line whose data record holds an address (Intel HEX bases
// applied), reading the lines of a file in order: the same line as the
// record check names, when its pieces are asked for line by line. A data
// record holds the address when its digits are all hex digits and its byte
// count is right, whatever else is wrong with it (a wrong checksum, an
// address written twice, a record after the end record); only intact Intel
// HEX 02 and 04 records set a base, as in the check.
//
// Most lines cannot hold the address, and their heads say so: the start
// character, type, count and address, and a length that matches the count.
// Only a line whose head says it holds the address, and an Intel HEX line
// that may change the base or end the file, is checked in full, by the
// record checker.
class CAddressFinder {
public:
    CAddressFinder(bool bIntelHex, LoadAddress address);

    // The next run of whole lines as they stand in the file (line ends
    // included); a last line without its line end is the file's last line.
    // True once the line is found: it is then the answer, and nothing more
    // is looked at.
    bool TakeLines(const char* data, std::size_t length);
    // The next line, too long for any record to stand in it, passed over.
    void PassLongLine() { ++m_nLine; }

    // The bytes of the file in pieces of any size, as another pass reads
    // them (the opening's tap); Finish at the end takes the last line when
    // it has no line end.
    void Add(const char* data, std::size_t length);
    void Finish();

    bool Found() const { return m_nFound >= 0; }
    // The index of the line found, -1 while none is.
    LineIndex GetLine() const { return m_nFound; }

private:
    // One line without its line end: whether it holds the address.
    bool TakeLine(std::string_view line);
    template <RecordFormat kFormat> bool TakeLine(std::string_view line);
    template <RecordFormat kFormat> bool TakeLinesOf(const char* p, const char* end);
    template <RecordFormat kFormat> bool TakeLinesPlain(const char* p, const char* end);
    template <RecordFormat kFormat> bool TakeLinesWide(const char* p, const char* end);
    // Whether the line's head says that it may hold the address.
    bool SRecordNear(std::string_view line) const;
    bool SRecordMayHold(std::string_view line) const;
    bool IntelHexNear(std::string_view line) const;
    bool IntelHexMayHold(std::string_view line);
    void SetIntelHexNear();
    // An Intel HEX record of another type than data, which holds nothing.
    bool TakeIntelHexOther(std::string_view line, unsigned type);
    // The full check of a line: whether its record holds the address.
    bool CheckedHolds(std::string_view line);

    CRecordChecker m_checker;
    bool m_bIntelHex;
    LoadAddress m_nAddress;
    LineIndex m_nLine = 0;
    LineIndex m_nFound = -1;
    // S-records: the texts that the address digits but the last two of a
    // record that holds the address may be (lower case, by type S1, S2, S3,
    // the first digit in the low byte), and which of the eight digits they
    // are.
    std::uint64_t m_nPrefix[2][3] = {};
    std::uint64_t m_nPrefixMask[3] = {};
    // Intel HEX under a linear base: the same for the first two digits of a
    // data record's offset, with the type's digits, "00".
    bool m_bIntelHexNear = false;
    std::uint64_t m_nIntelHexNear[2] = {};
    // Add: the start of a line whose end has not come yet, or, past the
    // length of the longest record, only that such a line is under way.
    std::string m_carry;
    bool m_bLong = false;
};

// The first line whose data record holds address (Intel HEX bases applied)
// into *pLine, or -1; *pLine is -1 too when the search is cancelled.
PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress = nullptr);
