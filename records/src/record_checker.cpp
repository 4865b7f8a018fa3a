// The line checker: a record's digits read, its head and checksum checked,
// its write held against the address set; a line too long to hold read in
// pieces.
#include "records/record_checker.h"
#include "base/messages.h"
#include "base/strings.h"
#include "base/cpu_features.h"
#include "base/hex_digits.h"
#include "records/format.h"
#include "record_sweep.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace record_sweep;

// Turns a fault into its message text; none gives an empty string. Each kind fills its message
// with the fault's found and expected numbers, in the order that message takes them.
CString DescribeFault(const CRecordFault& fault)
{
    switch (fault.kind) {
    case RecordFault::none:
        return CString();
    case RecordFault::notHex:
        return StrFormat(MessageText(MessageId::faultNotHex).c_str(), fault.nFound);
    case RecordFault::oddDigits:
        return StrFormat(MessageText(MessageId::faultOddDigits).c_str(), fault.nFound);
    case RecordFault::badCount:
        return StrFormat(MessageText(MessageId::faultByteCount).c_str(), fault.nExpected,
                         fault.nFound);
    case RecordFault::badChecksum:
        return StrFormat(MessageText(MessageId::faultChecksum).c_str(), fault.nExpected,
                         fault.nFound);
    case RecordFault::unknownType:
        // A type value from 0x21 to 0x7E, such as the '4' of an S4 line, is shown as its
        // character; any other value is shown as a number.
        if (fault.nFound < 0x100 && fault.nFound > 0x20 && fault.nFound < 0x7F)
            return StrFormat(MessageText(MessageId::faultUnknownSType).c_str(), static_cast<char>(fault.nFound));
        return StrFormat(MessageText(MessageId::faultUnknownType).c_str(), fault.nFound);
    case RecordFault::tooShort:
        return MessageText(MessageId::faultTooShort);
    case RecordFault::badDataLength:
        return StrFormat(MessageText(MessageId::faultDataCount).c_str(),
                         fault.nExpected, fault.nFound);
    case RecordFault::badRecordCount:
        return StrFormat(MessageText(MessageId::faultRecordCount).c_str(), fault.nExpected,
                         fault.nFound);
    case RecordFault::writtenTwice:
        return StrFormat(MessageText(MessageId::faultOverlap).c_str(), fault.nFound);
    case RecordFault::afterEnd:
        return MessageText(MessageId::faultAfterEnd);
    }
    return CString();
}

CRecordChecker::CRecordChecker(bool bIntelHex) : m_bIntelHex(bIntelHex) {}

// Returns true when the line has a fault, which *pFault then describes, and false for a sound
// line. The digits are read from the column that CountAt gives for the format.
bool CRecordChecker::CheckLine(std::string_view line, CRecordFault* pFault)
{
    *pFault = CRecordFault();
    const RecordFault parsed = ReadBytes(line, CountAt(Format()), pFault);
    return CheckParsed(line, parsed, pFault);
}

bool CRecordChecker::CheckParsed(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    // The checks below look at the address set as it stands.
    FlushRun();
    pFault->nLine = m_nLine;
    // Pieces left by the previous line are dropped. A line that faults before its address is read
    // therefore writes nothing and has nothing checked.
    m_nPieces = 0;
    pFault->kind = m_bIntelHex ? CheckIntelHex(line, parsed, pFault) : CheckSRecord(line, parsed, pFault);
    // The line count advances for every line, faulty or not, so the nLine of a later fault counts
    // all lines read.
    ++m_nLine;
    return pFault->kind != RecordFault::none;
}


// Reads the digits from start as byte pairs. The first kHeadBytes bytes go to m_head, m_nSum gets
// the sum of every byte but the last, and m_nLastByte gets the last one, the checksum. These three
// are reset first, so on a fault they stay zero.
RecordFault CRecordChecker::ReadBytes(std::string_view line, std::size_t start, CRecordFault* pFault)
{
    m_nBytes = 0;
    m_nSum = 0;
    m_nLastByte = 0;
    const std::size_t digits = line.size() > start ? line.size() - start : 0;
    const char* p = line.data() + start;
    const std::size_t pairs = digits / 2;
    unsigned sum = 0;  // of every byte, the last one included
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen digits at a time: the common record is checked and summed with
    // a handful of instructions per eight bytes, which keeps the check close
    // to the speed of merely reading the file.
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i total = zero;
        // Each pass takes 16 digits, which is 8 bytes. A block holding any non-digit stops the
        // passes and leaves i at that block's first pair, where the plain loop resumes and finds
        // the exact pair.
        for (; 2 * i + 16 <= digits; i += 8) {
            unsigned valid = 0;
            const __m128i value = HexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)), &valid);
            if (valid != 0xFFFF)
                break;  // the plain loop below finds the column
            const __m128i bytes = DigitPairBytes(value);
            total = _mm_add_epi64(total, _mm_sad_epu8(bytes, zero));
            if (i + 8 <= kHeadBytes)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(m_head + i), _mm_packus_epi16(bytes, bytes));
        }
        // The two 64-bit halves of the summed absolute differences together give the byte sum so
        // far.
        sum = static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
    }
#endif
    unsigned last = 0;
    for (; i < pairs; ++i) {
        const int hi = HexValue(p[2 * i]);
        const int lo = HexValue(p[2 * i + 1]);
        // HexValue is negative for a non-digit, so the or of the two values is negative when
        // either character is one.
        if ((hi | lo) < 0)
            break;
        const unsigned byte = static_cast<unsigned>(hi * 16 + lo);
        if (i < kHeadBytes)
            m_head[i] = static_cast<std::uint8_t>(byte);
        sum += byte;
    }
    // A pair with a non-digit, or an odd last character that is no digit, counts as notHex rather
    // than oddDigits. The scan from the broken pair finds the first non-digit, and nFound is its
    // 1-based column. For example, with start 2 and digits "1G", k stops at 1 and nFound is 4.
    if (i < pairs || (digits % 2 != 0 && HexValue(p[digits - 1]) < 0)) {
        std::size_t k = 2 * i;
        while (k < digits && HexValue(p[k]) >= 0)
            ++k;
        pFault->nFound = static_cast<std::uint32_t>(start + k + 1);
        return RecordFault::notHex;
    }
    if (digits % 2 != 0) {
        // nFound is the count of digits, e.g. 41 for 20 whole bytes and one lone digit.
        pFault->nFound = static_cast<std::uint32_t>(digits);
        return RecordFault::oddDigits;
    }
    if (pairs > 0)
        last = static_cast<unsigned>(HexValue(p[digits - 2]) * 16 + HexValue(p[digits - 1]));
    m_nBytes = pairs;
    // The checksum byte is taken back out of the sum, leaving only the bytes the checksum covers.
    m_nSum = sum - last;
    m_nLastByte = static_cast<std::uint8_t>(last);
    return RecordFault::none;
}

void CRecordChecker::BeginLongLine()
{
    // Starts a line read in pieces: AddLongLinePiece calls follow, then one EndLongLine.
    m_long = CLongLine();
}

// The first start characters fill head, then digits are paired across piece boundaries, with
// nHighDigit holding a pending high digit or -1. The first non-digit sets bNotHex and nNotHexAt,
// its index among the digits. After that, characters are only counted in nLength.
void CRecordChecker::AddLongLinePiece(const char* data, std::size_t length)
{
    const std::size_t start = CountAt(Format());
    std::size_t i = 0;
    // The mark and the type before the digits.
    for (; i < length && m_long.nLength < start; ++i, ++m_long.nLength)
        m_long.head[m_long.nLength] = data[i];
    if (m_long.bNotHex) {
        // The fault is known: the rest only counts.
        m_long.nLength += length - i;
        return;
    }
    // A byte whose digits lie in two pieces.
    if (m_long.nHighDigit >= 0 && i < length) {
        const int low = HexValue(data[i]);
        if (low < 0) {
            m_long.bNotHex = true;
            m_long.nNotHexAt = m_long.nLength - start;
            m_long.nLength += length - i;
            return;
        }
        AddLongLineByte(static_cast<unsigned>(m_long.nHighDigit * 16 + low));
        m_long.nHighDigit = -1;
        ++m_long.nLength;
        ++i;
    }
#if defined(__SSE2__)
    // Sixteen digits at a time past the first bytes, which are kept.
    if (m_long.nBytes >= kHeadBytes) {
        const __m128i zero = _mm_setzero_si128();
        __m128i total = zero;
        std::size_t k = i;
        for (; length - k >= 16; k += 16) {
            unsigned valid = 0;
            const __m128i value = HexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k)), &valid);
            if (valid != 0xFFFF)
                break;  // the plain loop below finds the column
            total = _mm_add_epi64(total, _mm_sad_epu8(DigitPairBytes(value), zero));
        }
        if (k > i) {
            m_long.nSum += static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
            // The run's last byte becomes the checksum candidate; any later byte replaces it.
            m_long.nLastByte = static_cast<std::uint8_t>(HexValue(data[k - 2]) * 16 + HexValue(data[k - 1]));
            m_long.nBytes += (k - i) / 2;
            m_long.nLength += k - i;
            i = k;
        }
    }
#endif
    for (; i < length; ++i, ++m_long.nLength) {
        const int digit = HexValue(data[i]);
        if (digit < 0) {
            m_long.bNotHex = true;
            m_long.nNotHexAt = m_long.nLength - start;
            m_long.nLength += length - i;
            return;
        }
        if (m_long.nHighDigit < 0) {
            m_long.nHighDigit = digit;
        } else {
            AddLongLineByte(static_cast<unsigned>(m_long.nHighDigit * 16 + digit));
            m_long.nHighDigit = -1;
        }
    }
}

// Gives the results ReadBytes would give for the whole line, then runs the same checks as
// CheckLine and returns true on a fault. The fault column start + nNotHexAt + 1 is 1-based, as in
// ReadBytes.
bool CRecordChecker::EndLongLine(CRecordFault* pFault)
{
    *pFault = CRecordFault();
    const std::size_t start = CountAt(Format());
    const std::uint64_t digits = m_long.nLength > start ? m_long.nLength - start : 0;
    // The same outcome as ReadBytes gives for the whole line.
    RecordFault parsed = RecordFault::none;
    m_nBytes = 0;
    m_nSum = 0;
    m_nLastByte = 0;
    if (m_long.bNotHex) {
        pFault->nFound = static_cast<std::uint32_t>(start + m_long.nNotHexAt + 1);
        parsed = RecordFault::notHex;
    } else if (digits % 2 != 0) {
        pFault->nFound = static_cast<std::uint32_t>(digits);
        parsed = RecordFault::oddDigits;
    } else {
        m_nBytes = static_cast<std::size_t>(m_long.nBytes);
        // The last byte read is the checksum and is taken out of the sum, as ReadBytes does.
        m_nSum = m_long.nSum - (m_long.nBytes > 0 ? m_long.nLastByte : 0);
        m_nLastByte = m_long.nBytes > 0 ? m_long.nLastByte : 0;
    }
    // The checks after the digits look at no more of the line than its mark
    // and its type.
    const std::string_view head(m_long.head, static_cast<std::size_t>(std::min<std::uint64_t>(m_long.nLength, 2)));
    // A head of at most two characters holds no data digits. AddPieces therefore takes data only
    // from the bytes kept in m_head, and a piece beyond them adds nothing to the CRC.
    return CheckParsed(head, parsed, pFault);
}

// Splits a write of length bytes at offset into ranges within a space of 2^bits bytes above base;
// a write past the space's end wraps to base as a second range. E.g. bits 16, base 0x12340, offset
// 0xFFF8, length 16 gives [0x22338, 0x2233F] and [0x12340, 0x12347]. A length of 0 gives no range.
inline void CRecordChecker::SetPieces(LoadAddress base, LoadAddress offset, LoadAddress length, int bits)
{
    m_nPieces = 0;
    if (length == 0)
        return;
    const LoadAddress space = LoadAddress(1) << bits;
    offset &= space - 1;
    const LoadAddress room = space - offset;
    const LoadAddress first = std::min(length, room);
    m_pieces[m_nPieces++] = {base + offset, base + offset + first - 1};
    if (length > room)
        m_pieces[m_nPieces++] = {base, base + (length - room) - 1};
}

// Only when writes are tracked, reports writtenTwice with an address, as FindCommon gives it, that
// a piece shares with earlier writes. The pieces are checked in order and the first overlap is
// reported.
inline RecordFault CRecordChecker::CheckWrite(CRecordFault* pFault) const
{
    if (!m_bWritesTracked)
        return RecordFault::none;
    for (int i = 0; i < m_nPieces; ++i) {
        LoadAddress common = 0;
        if (m_written.FindCommon(m_pieces[i].first, m_pieces[i].last, &common)) {
            pFault->nFound = static_cast<std::uint32_t>(common);
            return RecordFault::writtenTwice;
        }
    }
    return RecordFault::none;
}

// dataDigit is the line column of the first data digit. The pieces take the data bytes in order,
// the first piece starting at data byte dataByte.
void CRecordChecker::AddPieces(std::string_view line, std::size_t dataDigit)
{
    // The record's bytes as reading its digits kept them, where they all were
    // kept (an intact record always is, as it is short); else from the digits.
    std::size_t dataByte = (dataDigit - CountAt(Format())) / 2;
    const std::size_t kept = std::min(m_nBytes, kHeadBytes);
    if (m_pSink) {
        std::size_t at = dataByte;
        for (int i = 0; i < m_nPieces; ++i) {
            const std::size_t count = static_cast<std::size_t>(m_pieces[i].last - m_pieces[i].first + 1);
            // A piece goes to the sink only when all its bytes lie in m_head; a piece reaching
            // past them is skipped, though later pieces still advance from its end.
            if (at + count <= kept)
                m_pSink->Add(*this, m_pieces[i].first, m_head + at, count, m_nLine, m_pLineStart);
            at += count;
        }
    }
    if (!m_bWritesTracked)
        return;
    for (int i = 0; i < m_nPieces; ++i) {
        const std::size_t count = static_cast<std::size_t>(m_pieces[i].last - m_pieces[i].first + 1);
        const std::uint8_t* bytes = dataByte + count <= kept ? m_head + dataByte : nullptr;
        // The guard keeps a line given only by its head from being read past.
        const char* digits = dataDigit + 2 * count <= line.size() ? line.data() + dataDigit : nullptr;
        // When a CRC is wanted, the callback folds the piece's bytes into the value passed as
        // start. It uses m_head where the bytes are kept, else the line's digits where the line
        // holds them, else returns start unchanged.
        m_written.Add(m_pieces[i].first, m_pieces[i].last, m_nLine, [&](std::uint32_t start) {
            if (!m_bCrcWanted)
                return start;
            return bytes ? Crc32Update(start, bytes, count) : digits ? Crc32UpdateHex(start, digits, count) : start;
        });
        dataDigit += 2 * count;
        dataByte += count;
    }
}

// Checks run in a fixed order and the first fault found is reported: mark and length, digits,
// count byte, checksum, type, count records, overlap, then after-end. Only a line passing all of
// them writes its data.
RecordFault CRecordChecker::CheckSRecord(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    const char type = line.size() > 1 ? line[1] : '\0';
    const bool dataLine = IsSRecordData(type);
    const bool endLine = IsSRecordEnd(type);
    const bool afterEnd = m_bEnded;
    const std::uint32_t dataLinesBefore = m_nDataLines;
    // Every S1/S2/S3 line counts for a later S5/S6, whatever else is wrong
    // with it.
    if (dataLine)
        ++m_nDataLines;

    if (line.size() < CountAt(RecordFormat::sRecord) || line[0] != RecordStart(RecordFormat::sRecord))
        return RecordFault::tooShort;
    RecordFault fault = parsed;
    if (fault != RecordFault::none)
        return fault;
    if (m_nBytes == 0)
        return RecordFault::tooShort;
    // The count byte counts every byte after it. For S1, a count of 0x13 means 20 bytes read: the
    // count, 2 address bytes, 16 data bytes and the checksum.
    const unsigned count = m_head[0];
    if (count != m_nBytes - 1) {
        pFault->nFound = static_cast<std::uint32_t>(m_nBytes);
        pFault->nExpected = count + 1;
        return RecordFault::badCount;
    }
    if (m_nBytes < 2)
        return RecordFault::tooShort;
    const std::size_t addressBytes = SRecordAddressBytes(type);
    std::uint32_t address = 0;
    // The address is read big-endian from the head bytes. The data length is what count leaves
    // after the address and the checksum.
    if (addressBytes > 0 && count >= addressBytes + 1) {
        for (std::size_t i = 0; i < addressBytes; ++i)
            address = (address << 8) | m_head[1 + i];
        if (dataLine)
            SetPieces(0, address, count - addressBytes - 1, 32);
    }
    const std::uint8_t checksum = RecordChecksum(RecordFormat::sRecord, m_nSum);
    if (checksum != m_nLastByte) {
        pFault->nFound = m_nLastByte;
        pFault->nExpected = checksum;
        return RecordFault::badChecksum;
    }
    if (addressBytes == 0) {
        pFault->nFound = static_cast<unsigned char>(type);
        return RecordFault::unknownType;
    }
    if (count < addressBytes + 1)
        return RecordFault::tooShort;

    if (type == '5' || type == '6') {
        // The count field holds 16 or 24 bits: a writer puts the count modulo
        // that, so a file of more data records than the field can count still
        // has a sound count record.
        const std::uint32_t expected = dataLinesBefore & (type == '5' ? 0xFFFFu : 0xFFFFFFu);
        // With 70000 data lines before it, an S5 must hold 70000 & 0xFFFF, which is 4464.
        if (address != expected) {
            pFault->nFound = address;
            pFault->nExpected = expected;
            return RecordFault::badRecordCount;
        }
    }
    if (dataLine) {
        fault = CheckWrite(pFault);
        if (fault != RecordFault::none)
            return fault;
    }
    // A record after the end record is reported only when it is otherwise sound.
    if (afterEnd)
        return RecordFault::afterEnd;
    // On a line that is not a data line, m_nPieces is still 0 from CheckParsed, so nothing is
    // added. The data digits start right after the address digits.
    AddPieces(line, AddressAt(RecordFormat::sRecord) + 2 * addressBytes);
    // Only an intact end record ends the file and gives the entry address:
    // a faulty record does nothing, as it writes nothing.
    if (endLine) {
        m_bEnded = true;
        // Only the first end record's address is kept as the entry.
        if (!m_bHasEntry) {
            m_bHasEntry = true;
            m_nEntry = address;
        }
    }
    return RecordFault::none;
}

// Checks run in the same order as for S-records: mark, digits, count, checksum, type, fixed data
// length for non-data types, overlap and after-end. Only then does the record take effect.
RecordFault CRecordChecker::CheckIntelHex(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    const bool afterEnd = m_bEnded;
    if (line.empty() || line[0] != RecordStart(RecordFormat::intelHex))
        return RecordFault::tooShort;
    RecordFault fault = parsed;
    if (fault != RecordFault::none)
        return fault;
    if (m_nBytes == 0)
        return RecordFault::tooShort;
    const unsigned count = m_head[0];
    // The record must hold its count of data bytes plus the CountBeside bytes that go with them.
    if (m_nBytes != count + CountBeside(RecordFormat::intelHex)) {
        pFault->nFound = static_cast<std::uint32_t>(m_nBytes);
        pFault->nExpected = static_cast<std::uint32_t>(count + CountBeside(RecordFormat::intelHex));
        return RecordFault::badCount;
    }
    const unsigned type = m_head[3];
    const std::uint32_t offset = (static_cast<std::uint32_t>(m_head[1]) << 8) | m_head[2];
    // With a segment base, the 16-bit offset wraps inside the 64K segment starting at m_nBase.
    // With a linear base, the address is m_nBase plus offset in a 32-bit space.
    if (type == 0) {
        if (m_bSegmentBase)
            SetPieces(m_nBase, offset, count, 16);
        else
            SetPieces(0, m_nBase + offset, count, 32);
    }
    const std::uint8_t checksum = RecordChecksum(RecordFormat::intelHex, m_nSum);
    if (checksum != m_nLastByte) {
        pFault->nFound = m_nLastByte;
        pFault->nExpected = checksum;
        return RecordFault::badChecksum;
    }
    if (type > kIntelHexLastType) {
        pFault->nFound = type;
        return RecordFault::unknownType;
    }
    if (type != 0 && count != IntelHexDataLength(type)) {
        pFault->nFound = count;
        pFault->nExpected = IntelHexDataLength(type);
        return RecordFault::badDataLength;
    }
    if (type == 0) {
        fault = CheckWrite(pFault);
        if (fault != RecordFault::none)
            return fault;
    }
    if (afterEnd)
        return RecordFault::afterEnd;
    // The first two data bytes, read big-endian, are the base or entry word of types 2 to 5.
    const std::uint32_t word = (static_cast<std::uint32_t>(m_head[4]) << 8) | m_head[5];
    switch (type) {
    case 0:
        AddPieces(line, kIntelHexDataAt);
        break;
    case 1:
        m_bEnded = true;
        break;
    case 2:
        // A segment word of 0x1234 gives a base of 0x12340.
        m_nBase = static_cast<LoadAddress>(word) << 4;
        m_bSegmentBase = true;
        break;
    case 4:
        m_nBase = static_cast<LoadAddress>(word) << 16;
        m_bSegmentBase = false;
        break;
    case 3:
    case 5:
        if (!m_bHasEntry) {
            const std::uint32_t low = (static_cast<std::uint32_t>(m_head[6]) << 8) | m_head[7];
            m_bHasEntry = true;
            // Type 3 gives segment * 16 + offset, e.g. 0x1000:0x0100 gives 0x10100; type 5 gives a
            // linear 32-bit address. Only the first entry record counts.
            m_nEntry = type == 3 ? (word << 4) + low : (word << 16) | low;
        }
        break;
    default:
        break;
    }
    return RecordFault::none;
}
