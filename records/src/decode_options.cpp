// The decoded line with the view options: the linear address of an Intel HEX
// data record and every data byte of a record. The layout follows the
// decoder's own, so that a line the options do not touch is the same.
#include "records/decode_options.h"

#include "base/hex_digits.h"
#include "base/strings.h"

#include <algorithm>
#include <cstring>

namespace {

std::string_view Sub(std::string_view line, long k, long n)
{
    if (k < 0 || n <= 0 || k >= static_cast<long>(line.size()))
        return {};
    return line.substr(static_cast<std::size_t>(k), static_cast<std::size_t>(n));
}

// Digits in a group of the boundary; 0 for none, which has no blanks.
int GroupDigits(int boundary)
{
    switch (boundary) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    default: return 0;
    }
}

// The byte slots of a data line: 16, or with every byte shown as many rows
// of 16 as the record's bytes take, so that records of the same length line
// up and a record of 16 bytes or fewer looks as without the option.
int SlotsFor(int nBytes, bool bAllBytes)
{
    if (!bAllBytes || nBytes <= 16)
        return 16;
    nBytes = std::min(nBytes, kMaxRecordDataBytes);
    return (nBytes + 15) / 16 * 16;
}

int DigitsWidth(int boundary, int slots)
{
    const int digits = 2 * slots;
    const int group = GroupDigits(boundary);
    if (group == 0)
        return digits;
    // A blank between groups, and one more between every 8 bytes.
    return digits + (digits / group - 1) + (digits / 16 - 1);
}

void PutDataLine(const CRecordDecoder& decoder, std::string_view address, std::string_view data, bool bAllBytes,
                 CString& out)
{
    const int slots = SlotsFor(static_cast<int>((data.size() + 1) / 2), bAllBytes);
    CString digits(data.substr(0, std::min<std::size_t>(data.size(), 2 * static_cast<std::size_t>(slots))));
    digits.resize(2 * static_cast<std::size_t>(slots), ' ');
    const CString column = decoder.HexToText(digits);

    // The address is a C string in the decoder's format: it ends at a NUL.
    address = address.substr(0, std::min(address.size(), std::strlen(CString(address).c_str())));
    out.clear();
    out.reserve(address.size() + 6 + static_cast<std::size_t>(DigitsWidth(decoder.m_nBoundary, slots)) + column.size());
    out.append(address.data(), address.size());
    if (decoder.m_bIntelHex && address.size() < 4)
        out.append(4 - address.size(), ' ');
    out.append(" : ");
    const std::size_t group = static_cast<std::size_t>(GroupDigits(decoder.m_nBoundary));
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && group > 0 && k % group == 0) {
            out.push_back(' ');
            if (k % 16 == 0)
                out.push_back(' ');
        }
        out.push_back(digits[k]);
    }
    out.append(" : ");
    out.append(column);
    if (column.size() < 16)
        out.append(16 - column.size(), ' ');
}

} // namespace

bool ExtendedAddressBase(std::string_view line, std::uint32_t* pBase)
{
    if (line.size() != 15 || line[0] != ':')
        return false;
    int bytes[7];
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i) {
        bytes[i] = HexByte(line.data() + 1 + 2 * i);
        if (bytes[i] < 0)
            return false;
        sum += static_cast<unsigned>(bytes[i]);
    }
    if (bytes[0] != 2 || (sum & 0xFF) != 0 || (bytes[3] != 2 && bytes[3] != 4))
        return false;
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[4] << 8 | bytes[5]);
    *pBase = bytes[3] == 2 ? word << 4 : word << 16;
    return true;
}

FileOffset DecodeLineWithOptions(const CRecordDecoder& decoder, const DecodeOptions& options,
                                 std::string_view head, FileOffset length, std::uint32_t base, CString& out)
{
    if (!options.Any())
        return decoder.DecodeLineHead(head, length, out);
    // The fields are taken as the decoder takes them, of the line by its
    // whole length, cut to the bytes at hand.
    const long L = static_cast<long>(length);
    const long kMaxDigits = 2L * kMaxRecordDataBytes;
    auto sub = [head](long k, long n) { return Sub(head, k, n); };
    if (!decoder.m_bIntelHex) {
        if (!options.bAllBytes || L < 2 || head[0] != 'S' || head[1] < '1' || head[1] > '3')
            return decoder.DecodeLineHead(head, length, out);
        const int addressDigits = 2 * (head[1] - '0' + 1);
        char address[8];
        const std::string_view field = sub(4, addressDigits);
        std::memset(address, '0', 8);
        std::copy_n(field.data(), field.size(), address + 8 - addressDigits);
        const long dataAt = 4 + addressDigits;
        PutDataLine(decoder, std::string_view(address, 8 - addressDigits + field.size()),
                    sub(dataAt, std::min(L - dataAt - 2, kMaxDigits)), true, out);
        return 0;
    }
    if (L < 9 || head[0] != ':' || head[8] != '0')
        return decoder.DecodeLineHead(head, length, out);
    const std::string_view field = sub(3, 4);
    char linear[9];
    std::string_view address = field;
    if (options.bLinearAddress && field.size() == 4) {
        const int hi = HexByte(field.data());
        const int lo = HexByte(field.data() + 2);
        if (hi >= 0 && lo >= 0) {
            const std::uint32_t value = base + static_cast<std::uint32_t>(hi << 8 | lo);
            static const char kHex[] = "0123456789ABCDEF";
            for (int i = 0; i < 8; ++i)
                linear[i] = kHex[(value >> (28 - 4 * i)) & 0xF];
            address = std::string_view(linear, 8);
        }
    }
    PutDataLine(decoder, address, sub(9, std::min(L - 11, options.bAllBytes ? kMaxDigits : 32L)),
                options.bAllBytes, out);
    return 0;
}

int OptionsLineWidth(const CRecordDecoder& decoder, const DecodeOptions& options, int nMaxDataBytes)
{
    if (!options.Any() || (!decoder.m_bIntelHex && !options.bAllBytes))
        return decoder.m_nLineWidth;
    const int address = decoder.m_bIntelHex ? (options.bLinearAddress ? 8 : 4) : 8;
    const int slots = SlotsFor(nMaxDataBytes, options.bAllBytes);
    return address + 3 + DigitsWidth(decoder.m_nBoundary, slots) + 3 + slots;
}

int MaxDataBytesOfLine(bool bIntelHex, FileOffset nLength)
{
    // The shortest data record: ":", count, address, type and checksum are
    // 11 bytes; "S1", count, a 16-bit address and checksum 10.
    const FileOffset digits = nLength - (bIntelHex ? 11 : 10);
    if (digits <= 0)
        return 0;
    return static_cast<int>(std::min<FileOffset>((digits + 1) / 2, kMaxRecordDataBytes));
}
