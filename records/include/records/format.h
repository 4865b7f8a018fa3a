// The two record syntaxes in one place: where a record's head (its start
// character, type, byte count and address) and its data stand in a line,
// and how they are read. Every reader of a record takes the layout from
// here, so a rule changed once holds everywhere.
//
//   S-record:  S t cc aaaa[aa[aa]] dd... ss   the count counts the address,
//                                             the data and the checksum
//   Intel HEX: : cc aaaa tt dd... ss          the count counts the data only
#pragma once

#include "base/hex_digits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class RecordFormat : std::uint8_t { sRecord, intelHex };

inline constexpr RecordFormat FormatOf(bool bIntelHex)
{
    return bIntelHex ? RecordFormat::intelHex : RecordFormat::sRecord;
}

// The character every record of the format starts with.
inline constexpr char RecordStart(RecordFormat format)
{
    return format == RecordFormat::intelHex ? ':' : 'S';
}

// Where the byte count's two digits stand: after "S" and the type, or ":".
// Every character from there on is a hex digit in a sound record.
inline constexpr std::size_t CountAt(RecordFormat format)
{
    return format == RecordFormat::intelHex ? 1 : 2;
}

// Where the address digits start.
inline constexpr std::size_t AddressAt(RecordFormat format)
{
    return CountAt(format) + 2;
}

// Intel HEX: the type byte's two digits, after the 16-bit address; its data
// after them.
inline constexpr std::size_t kIntelHexTypeAt = 7;
inline constexpr std::size_t kIntelHexDataAt = 9;
inline constexpr std::size_t kIntelHexAddressBytes = 2;

// Bytes of a record the count does not cover, the count byte included: the
// address, type and checksum of Intel HEX; only the count of an S-record.
inline constexpr std::size_t CountBeside(RecordFormat format)
{
    return format == RecordFormat::intelHex ? 5 : 1;
}

// The hex digits after CountAt that a record of count bytes holds, and the
// length of the whole record (line end not included).
inline constexpr std::size_t RecordDigits(RecordFormat format, unsigned count)
{
    return 2 * (count + CountBeside(format));
}
inline constexpr std::size_t RecordLength(RecordFormat format, unsigned count)
{
    return CountAt(format) + RecordDigits(format, count);
}

// The address bytes of an S-record of type (the character after "S"), 0 for
// a type the format does not know.
inline constexpr std::size_t SRecordAddressBytes(char type)
{
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

// Where an S-record's data digits start, after its type's address.
inline constexpr std::size_t SRecordDataAt(char type)
{
    return AddressAt(RecordFormat::sRecord) + 2 * SRecordAddressBytes(type);
}

// The checksum's digits end every record.
inline constexpr std::size_t kChecksumDigits = 2;

// Whether an S-record of type writes data (S1, S2, S3), and whether it ends
// the file (S7, S8, S9).
inline constexpr bool IsSRecordData(char type)
{
    return type == '1' || type == '2' || type == '3';
}
inline constexpr bool IsSRecordEnd(char type)
{
    return type == '7' || type == '8' || type == '9';
}

// Intel HEX types: data, end of file, extended segment address, start
// segment address, extended linear address, start linear address; each
// type but data has a fixed count.
inline constexpr unsigned kIntelHexLastType = 5;
inline constexpr unsigned IntelHexDataLength(unsigned type)
{
    constexpr unsigned kLength[] = {0, 0, 2, 4, 2, 4};
    return type <= kIntelHexLastType ? kLength[type] : 0;
}

// The checksum that makes a record sound, from the sum of its bytes before
// the checksum: their ones' complement for S-records, their two's complement
// for Intel HEX. Summed with the checksum, the bytes of a sound record come
// to SoundSum's low byte.
inline constexpr std::uint8_t RecordChecksum(RecordFormat format, unsigned sum)
{
    return format == RecordFormat::intelHex ? static_cast<std::uint8_t>(0x100 - (sum & 0xFF))
                                            : static_cast<std::uint8_t>(~sum);
}
inline constexpr unsigned SoundSum(RecordFormat format)
{
    return format == RecordFormat::intelHex ? 0x00 : 0xFF;
}

// A record's head as read from its line.
struct CRecordHead {
    // S-record: the character after "S"; Intel HEX: the type byte.
    unsigned nType = 0;
    // The byte count.
    unsigned nCount = 0;
    // Bytes of address the type has (0: a type the format does not know) and
    // the address, read only when the record holds all of its digits.
    std::size_t nAddressBytes = 0;
    bool bAddress = false;
    std::uint32_t nAddress = 0;
    // Where the data digits start, and the data bytes the count leaves
    // (none when the count is too small for the address and checksum).
    std::size_t nDataAt = 0;
    std::size_t nDataBytes = 0;
    // The length the count asks the record to have, line end not included.
    std::size_t nLength = 0;
};

// Reads the head of line, a record of format: false when the line does not
// start as one (its start character, an S-record's type, the count and an
// Intel HEX record's address and type in hex digits). The address is read
// when its digits are all there and hex digits; nothing past the head is
// looked at.
inline bool ReadRecordHead(RecordFormat format, std::string_view line, CRecordHead* pHead)
{
    *pHead = CRecordHead();
    const std::size_t countAt = CountAt(format);
    if (line.empty() || line[0] != RecordStart(format))
        return false;
    if (format == RecordFormat::intelHex) {
        if (line.size() < kIntelHexDataAt)
            return false;
        const int count = HexByte(line.data() + countAt);
        const int high = HexByte(line.data() + AddressAt(format));
        const int low = HexByte(line.data() + AddressAt(format) + 2);
        const int type = HexByte(line.data() + kIntelHexTypeAt);
        if ((count | high | low | type) < 0)
            return false;
        pHead->nType = static_cast<unsigned>(type);
        pHead->nCount = static_cast<unsigned>(count);
        pHead->nAddressBytes = kIntelHexAddressBytes;
        pHead->bAddress = true;
        pHead->nAddress = static_cast<std::uint32_t>(high << 8 | low);
        pHead->nDataAt = kIntelHexDataAt;
        pHead->nDataBytes = pHead->nCount;
        pHead->nLength = RecordLength(format, pHead->nCount);
        return true;
    }
    if (line.size() < countAt + 2)
        return false;
    const int count = HexByte(line.data() + countAt);
    if (count < 0)
        return false;
    pHead->nType = static_cast<unsigned char>(line[1]);
    pHead->nCount = static_cast<unsigned>(count);
    pHead->nAddressBytes = SRecordAddressBytes(line[1]);
    pHead->nDataAt = AddressAt(format) + 2 * pHead->nAddressBytes;
    pHead->nDataBytes = pHead->nAddressBytes > 0 && pHead->nCount >= pHead->nAddressBytes + 1
                            ? pHead->nCount - pHead->nAddressBytes - 1
                            : 0;
    pHead->nLength = RecordLength(format, pHead->nCount);
    if (pHead->nAddressBytes > 0 && line.size() >= pHead->nDataAt) {
        std::uint32_t address = 0;
        bool hex = true;
        for (std::size_t i = 0; i < pHead->nAddressBytes && hex; ++i) {
            const int b = HexByte(line.data() + AddressAt(format) + 2 * i);
            hex = b >= 0;
            address = address << 8 | static_cast<std::uint32_t>(b & 0xFF);
        }
        pHead->bAddress = hex;
        pHead->nAddress = hex ? address : 0;
    }
    return true;
}

// Reads count bytes from their hex digits at digits into out: false when a
// character is no hex digit.
inline bool ReadRecordBytes(const char* digits, std::size_t count, std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int b = HexByte(digits + 2 * i);
        if (b < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(b);
    }
    return true;
}
