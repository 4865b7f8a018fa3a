// Go to by address: the lines' heads read, the few lines that may hold the
// address checked in full.
#include "records/goto_address.h"
#include "records/download_file.h"
#include "records/format.h"
#include "record_sweep.h"

#include "base/cpu_features.h"
#include "base/file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Past this many bytes (a CR included) no line holds a record: neither one
// that holds the address nor one that sets a base.
constexpr std::size_t kLongestRecordLine =
    std::max(RecordLength(RecordFormat::sRecord, 255), RecordLength(RecordFormat::intelHex, 255)) + 1;

constexpr LoadAddress kAddressMask = 0xFFFFFFFFu;

// The lower-case hex digits of value's last digits digits (up to 8), the
// first in the low byte, as eight characters of a line are read at once.
std::uint64_t DigitsText(std::uint32_t value, std::size_t digits)
{
    std::uint64_t text = 0;
    for (std::size_t k = 0; k < digits; ++k)
        text |= static_cast<std::uint64_t>("0123456789abcdef"[value >> (4 * (digits - 1 - k)) & 0xF]) << (8 * k);
    return text;
}

// The eight characters after an Intel HEX record's colon: the count's
// digits, the offset's and the type's. The offset's first two and the type
// are what the quick look compares; "00", the type of a data record.
constexpr std::uint64_t kIntelHexNearDigits = 0xFFFF0000FFFF0000u;
constexpr std::uint64_t kIntelHexTypeDigits = 0xFFFF000000000000u;
constexpr std::uint64_t kIntelHexDataType = 0x3030000000000000u;

} // namespace

CAddressFinder::CAddressFinder(bool bIntelHex, LoadAddress address)
    : m_checker(bIntelHex), m_bIntelHex(bIntelHex), m_nAddress(address)
{
    // Only the records that may hold the address reach the checker, one at a
    // time: their bytes need no CRC-32.
    m_checker.SetCrcWanted(false);
    // An S-record holds the address only when the record's address is at
    // most kMostData - 1 below it (the 32-bit space wrapping round), so the
    // address's digits but the last two are one of two texts: those of the
    // address and of the address kMostData - 1 below it. A record of fewer
    // address bytes has fewer of those digits; their texts here may take in
    // records that do not hold the address, never leave out one that does.
    constexpr unsigned kMostData = 255 - 2 - 1;
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t near = static_cast<std::uint32_t>(address - (i == 0 ? 0 : kMostData - 1));
        for (std::size_t type = 0; type < 3; ++type) {
            const std::size_t digits = 2 * (SRecordAddressBytes(static_cast<char>('1' + type)) - 1);
            m_nPrefix[i][type] = DigitsText(near >> 8, digits);
            m_nPrefixMask[type] = (std::uint64_t(1) << (8 * digits)) - 1;
        }
    }
    if (bIntelHex)
        SetIntelHexNear();
}

// An Intel HEX data record holds the address, in a linear base, only when
// its offset is at most 254 below the address less the base (the 32-bit
// space wrapping round), so the offset's first two digits are one of two
// texts, as an S-record's address's are. Under a segment base every data
// record goes on to have its head read.
void CAddressFinder::SetIntelHexNear()
{
    m_bIntelHexNear = !m_checker.IsSegmentBase();
    const std::uint32_t inSpace = static_cast<std::uint32_t>(m_nAddress - m_checker.GetBase());
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t near = inSpace - (i == 0 ? 0 : 255 - 1);
        m_nIntelHexNear[i] = DigitsText(near >> 8 & 0xFF, 2) << 16 | kIntelHexDataType;
    }
}

__attribute__((noinline)) bool CAddressFinder::CheckedHolds(std::string_view line)
{
    CRecordFault fault;
    m_checker.CheckLine(line, &fault);
    // A faulty record's pieces count: it says where its data go.
    for (int i = 0; i < m_checker.GetPieceCount(); ++i)
        if (m_checker.GetPieceFirst(i) <= m_nAddress && m_nAddress <= m_checker.GetPieceLast(i))
            return true;
    return false;
}

namespace {

// The values of the eight characters at p read as hex digits, one a byte,
// the first in the low byte, without asking whether they are digits: right
// for a hex digit of either case, some number below 32 for anything else.
// A line whose head reads wrong this way is not a sound record, and the full
// check tells so.
inline std::uint64_t LooseDigitValues(const char* p)
{
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    // '0'-'9' are 0x30-0x39, 'A'-'F' and 'a'-'f' 0x41-0x46 and 0x61-0x66:
    // the low four bits, plus 9 for a letter (bit 6).
    return (x & 0x0F0F0F0F0F0F0F0Fu) + ((x >> 6) & 0x0101010101010101u) * 9;
}

// The four bytes that the eight digits at p spell, the first in the low byte.
inline std::uint32_t LooseHexBytes(const char* p)
{
    const std::uint64_t v = LooseDigitValues(p);
    // Each even byte: its digit times 16 plus the next one.
    std::uint64_t pairs = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;
    pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(pairs | (pairs >> 16));
}

// The byte that the two digits at p spell, read the same way.
inline unsigned LooseHexByte(const char* p)
{
    auto value = [](char c) {
        const unsigned u = static_cast<unsigned char>(c);
        return (u & 0x0F) + ((u >> 6) & 1) * 9;
    };
    return value(p[0]) * 16 + value(p[1]);
}

// The address range of a data record at first, of length bytes, holds
// address, in a space of 32 bits that wraps round as the check's does.
inline bool RangeHolds(LoadAddress first, LoadAddress length, LoadAddress address)
{
    return address <= kAddressMask && ((address - first) & kAddressMask) < length;
}

} // namespace

// A record holds the address only when its length is what its count asks
// for, so a line of any other length is passed over by its head alone; so is
// one whose address range misses the address. A line that passes is checked
// in full: its digits may not all be hex digits.
__attribute__((noinline)) bool CAddressFinder::SRecordMayHold(std::string_view line) const
{
    constexpr RecordFormat kS = RecordFormat::sRecord;
    const char* p = line.data();
    if (line.size() < AddressAt(kS) || p[0] != RecordStart(kS) || !IsSRecordData(p[1]))
        return false;
    const std::size_t addressBytes = SRecordAddressBytes(p[1]);
    const unsigned count = LooseHexByte(p + CountAt(kS));
    // A record with a byte of data holds its eight digits of address at
    // least: the shortest, an S1 record, has four digits of data after them.
    if (line.size() != RecordLength(kS, count) || count < addressBytes + 2)
        return false;
    const std::uint32_t first = __builtin_bswap32(LooseHexBytes(p + AddressAt(kS))) >> (8 * (4 - addressBytes));
    return RangeHolds(first, count - addressBytes - 1, m_nAddress);
}

inline bool CAddressFinder::IntelHexMayHold(std::string_view line)
{
    constexpr RecordFormat kIntel = RecordFormat::intelHex;
    const char* p = line.data();
    if (line.size() < RecordLength(kIntel, 0) || p[0] != RecordStart(kIntel))
        return false;
    // The count, the address and the type, one byte each in that order.
    const std::uint32_t head = LooseHexBytes(p + CountAt(kIntel));
    const unsigned type = head >> 24;
    if (type != 0)
        return TakeIntelHexOther(line, type);
    const unsigned count = head & 0xFF;
    const LoadAddress offset = (head & 0xFF00) | (head >> 16 & 0xFF);
    if (line.size() != RecordLength(kIntel, count) || count == 0)
        return false;
    const LoadAddress base = m_checker.GetBase();
    // A write that wraps round within its segment (two pieces) is left to
    // the full check.
    if (m_checker.IsSegmentBase())
        return offset + count > 0x10000 || m_nAddress - (base + offset) < count;
    return RangeHolds(base + offset, count, m_nAddress);
}

__attribute__((noinline)) bool CAddressFinder::TakeIntelHexOther(std::string_view line, unsigned type)
{
    // An end record or a base record changes what the records after it
    // hold when it is intact, which only the full check tells.
    if (type == 1 || type == 2 || type == 4) {
        CRecordFault fault;
        m_checker.CheckLine(line, &fault);
        SetIntelHexNear();
    }
    return false;
}

// Whether an Intel HEX line may hold the address or change the base: false
// for a data record whose offset's first two digits (either case) are
// neither of the texts that it must begin with, the one question most
// lines get; true for anything else, whose head is read.
__attribute__((always_inline)) inline bool CAddressFinder::IntelHexNear(std::string_view line) const
{
    constexpr RecordFormat kIntel = RecordFormat::intelHex;
    if (!m_bIntelHexNear || line.size() < RecordLength(kIntel, 0))
        return true;
    std::uint64_t digits = 0;
    std::memcpy(&digits, line.data() + CountAt(kIntel), sizeof digits);
    digits |= 0x2020202020202020u;
    const std::uint64_t near = digits & kIntelHexNearDigits;
    return near == m_nIntelHexNear[0] || near == m_nIntelHexNear[1]
           || (digits & kIntelHexTypeDigits) != kIntelHexDataType;
}

// Whether the digits of an S-record's address but its last two are one of
// the texts that the record's address must begin with to hold the address
// (either case): the one question most lines get.
__attribute__((always_inline)) inline bool CAddressFinder::SRecordNear(std::string_view line) const
{
    constexpr RecordFormat kS = RecordFormat::sRecord;
    // The shortest record that holds an address, an S1 record of one data
    // byte, is as long as the start, type, count and eight digits.
    constexpr std::size_t kShortest = AddressAt(kS) + 8;
    static_assert(kShortest == RecordLength(kS, 2 + 1 + 1), "an S1 record of a byte of data");
    const char* p = line.data();
    if (line.size() < kShortest || p[0] != RecordStart(kS))
        return false;
    const unsigned type = static_cast<unsigned char>(p[1]) - '1';
    if (type > 2)
        return false;
    std::uint64_t digits = 0;
    std::memcpy(&digits, p + AddressAt(kS), sizeof digits);
    // A letter's bit 5 set makes either case one; a digit has it set.
    digits = (digits | 0x2020202020202020u) & m_nPrefixMask[type];
    return digits == m_nPrefix[0][type] || digits == m_nPrefix[1][type];
}

template <RecordFormat kFormat>
__attribute__((always_inline)) inline bool CAddressFinder::TakeLine(std::string_view line)
{
    const bool mayHold =
        kFormat == RecordFormat::intelHex ? IntelHexNear(line) && IntelHexMayHold(line)
                                           : SRecordNear(line) && SRecordMayHold(line);
    if (mayHold && CheckedHolds(line)) {
        m_nFound = m_nLine++;
        return true;
    }
    ++m_nLine;
    return false;
}

bool CAddressFinder::TakeLine(std::string_view line)
{
    return m_bIntelHex ? TakeLine<RecordFormat::intelHex>(line) : TakeLine<RecordFormat::sRecord>(line);
}

template <RecordFormat kFormat>
bool CAddressFinder::TakeLinesPlain(const char* p, const char* end)
{
    while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
        std::size_t n = static_cast<std::size_t>(lf - p);
        if (n > 0 && lf[-1] == '\r')
            --n;
        if (TakeLine<kFormat>(std::string_view(p, n)))
            return true;
        p = lf + 1;
    }
    // The file's last line, without a line end: a CR at its end is its own.
    return p < end && TakeLine<kFormat>(std::string_view(p, static_cast<std::size_t>(end - p)));
}

#if defined(ZEM_CHECK_AVX2)
// The line ends are found 64 bytes at a time, apart from the lines: reading
// a line never waits for the end of the one before to be found.
template <RecordFormat kFormat>
__attribute__((target("avx2"))) bool CAddressFinder::TakeLinesWide(const char* p, const char* end)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    for (const char* at = p; end - at >= 64; at += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        std::uint64_t ends =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))
            | static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
        for (; ends != 0; ends &= ends - 1) {
            const char* nl = at + __builtin_ctzll(ends);
            std::size_t n = static_cast<std::size_t>(nl - p);
            if (n > 0 && nl[-1] == '\r')
                --n;
            if (TakeLine<kFormat>(std::string_view(p, n)))
                return true;
            p = nl + 1;
        }
    }
    // The last bytes, where the line now taken may have begun before.
    return TakeLinesPlain<kFormat>(p, end);
}
#endif

template <RecordFormat kFormat>
bool CAddressFinder::TakeLinesOf(const char* p, const char* end)
{
#if defined(ZEM_CHECK_AVX2)
    if (HasCpuFeature(CpuFeature::avx2))
        return TakeLinesWide<kFormat>(p, end);
#endif
    return TakeLinesPlain<kFormat>(p, end);
}

bool CAddressFinder::TakeLines(const char* data, std::size_t length)
{
    if (Found())
        return true;
    return m_bIntelHex ? TakeLinesOf<RecordFormat::intelHex>(data, data + length)
                       : TakeLinesOf<RecordFormat::sRecord>(data, data + length);
}

void CAddressFinder::Add(const char* data, std::size_t length)
{
    if (Found() || length == 0)
        return;
    const char* p = data;
    const char* end = data + length;
    if (m_bLong || !m_carry.empty()) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', length));
        if (!lf) {
            if (!m_bLong)
                m_carry.append(p, length);
            m_bLong = m_bLong || m_carry.size() > kLongestRecordLine;
            if (m_bLong)
                m_carry.clear();
            return;
        }
        if (m_bLong) {
            PassLongLine();
            m_bLong = false;
        } else {
            m_carry.append(p, lf);
            // A CR that ended the last piece may begin this line end.
            if (m_carry.back() == '\r')
                m_carry.pop_back();
            const bool found = TakeLine(m_carry);
            m_carry.clear();
            if (found)
                return;
        }
        p = lf + 1;
    }
    if (const char* last = static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)))) {
        if (TakeLines(p, static_cast<std::size_t>(last + 1 - p)))
            return;
        p = last + 1;
    }
    if (static_cast<std::size_t>(end - p) > kLongestRecordLine)
        m_bLong = true;
    else
        m_carry.assign(p, end);
}

void CAddressFinder::Finish()
{
    if (!Found() && !m_bLong && !m_carry.empty())
        TakeLine(m_carry);
    m_carry.clear();
    m_bLong = false;
}

PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress)
{
    CAddressFinder finder(bIntelHex, address);
    CStdioFile file(CWholeFilePass::kBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    CWholeFilePass pass(file, pProgress);
    const PassResult result = pass.Run(
        [&](const char* data, std::size_t length) {
            return finder.TakeLines(data, length) ? PassStep::stop : PassStep::next;
        },
        [&] {
            // A line longer than the buffer holds no record: read past it.
            FileOffset done = file.GetPosition();
            bool cancelled = false;
            file.ReadStringPieces([&](const char*, std::size_t n) {
                done += static_cast<FileOffset>(n);
                cancelled = pass.Report(done) == PassResult::cancelled;
                return !cancelled;
            });
            if (cancelled)
                return PassStep::cancelled;
            finder.PassLongLine();
            return PassStep::next;
        });
    *pLine = result == PassResult::done ? finder.GetLine() : -1;
    return result;
}
