// The record check, the address set and the whole-file passes built on them.
#include "records/record_check.h"
#include "records/whole_file_pass.h"

#include "base/file.h"
#include "base/hex_digits.h"
#include "base/messages.h"
#include "base/strings.h"
#include "records/download_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_CHECK_AVX2 1
#endif

namespace {

constexpr std::size_t kCheckBufferSize = CWholeFilePass::kBufferSize;

} // namespace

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

namespace {

// Ranges a leaf holds at most. A leaf that fills is split in two halves, or a
// new leaf is begun when the write goes past either end of it, so leaves stay
// at least half full and writes in either direction fill them whole.
constexpr std::size_t kLeafSize = 512;

} // namespace

bool CAddressSet::FindLastAtOrBelow(LoadAddress address, CPlace* pPlace) const
{
    const auto leaf = std::upper_bound(m_leaves.begin(), m_leaves.end(), address,
                                       [](LoadAddress a, const CLeaf& l) { return a < l.nFirst; });
    if (leaf == m_leaves.begin())
        return false;
    const std::vector<CEntry>& entries = std::prev(leaf)->entries;
    const auto entry = std::upper_bound(entries.begin(), entries.end(), address,
                                        [](LoadAddress a, const CEntry& e) { return a < e.nFirst; });
    pPlace->leaf = static_cast<std::size_t>(std::prev(leaf) - m_leaves.begin());
    pPlace->entry = static_cast<std::size_t>(std::prev(entry) - entries.begin());
    return true;
}

bool CAddressSet::Next(CPlace* pPlace) const
{
    if (pPlace->entry + 1 < m_leaves[pPlace->leaf].entries.size()) {
        ++pPlace->entry;
        return true;
    }
    if (pPlace->leaf + 1 < m_leaves.size()) {
        ++pPlace->leaf;
        pPlace->entry = 0;
        return true;
    }
    return false;
}

bool CAddressSet::FindCommonSearching(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const
{
    if (m_leaves.empty())
        return false;
    // The range that starts at or below first holds it when it reaches it;
    // otherwise only the range after it can start within [first, last], as
    // every later one starts later still.
    CPlace place{0, 0};
    if (FindLastAtOrBelow(first, &place)) {
        if (At(place).nLast >= first) {
            *pCommon = first;
            return true;
        }
        if (!Next(&place))
            return false;
    }
    if (At(place).nFirst <= last) {
        *pCommon = At(place).nFirst;
        return true;
    }
    return false;
}

CAddressSet::CPlace CAddressSet::Insert(CPlace place, const CEntry& entry)
{
    m_bLeafStartsValid = false;
    ++m_nCount;
    if (m_leaves.empty()) {
        m_leaves.push_back({entry.nFirst, {entry}});
        return {0, 0};
    }
    CLeaf* leaf = &m_leaves[place.leaf];
    if (leaf->entries.size() == kLeafSize) {
        if (place.entry == kLeafSize && place.leaf + 1 < m_leaves.size()
            && m_leaves[place.leaf + 1].entries.size() < kLeafSize) {
            // Past the end of a full leaf: at the front of the next one.
            place = {place.leaf + 1, 0};
            leaf = &m_leaves[place.leaf];
        } else if (place.entry == kLeafSize || place.entry == 0) {
            // Past either end of a full leaf: a new leaf, which the next
            // writes in the same direction fill.
            const std::size_t at = place.entry == 0 ? place.leaf : place.leaf + 1;
            m_leaves.insert(m_leaves.begin() + static_cast<std::ptrdiff_t>(at), CLeaf{entry.nFirst, {entry}});
            return {at, 0};
        } else {
            // Inside a full leaf: split it in halves.
            const auto middle = leaf->entries.begin() + kLeafSize / 2;
            CLeaf upper{middle->nFirst, std::vector<CEntry>(middle, leaf->entries.end())};
            leaf->entries.erase(middle, leaf->entries.end());
            leaf->entries.shrink_to_fit();
            m_leaves.insert(m_leaves.begin() + static_cast<std::ptrdiff_t>(place.leaf + 1), std::move(upper));
            if (place.entry > kLeafSize / 2)
                place = {place.leaf + 1, place.entry - kLeafSize / 2};
            leaf = &m_leaves[place.leaf];
        }
    }
    std::vector<CEntry>& entries = leaf->entries;
    // Grow by doubling, never past a full leaf.
    if (entries.size() == entries.capacity())
        entries.reserve(std::min(kLeafSize, std::max<std::size_t>(4, 2 * entries.capacity())));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place.entry), entry);
    leaf->nFirst = entries.front().nFirst;
    return place;
}

void CAddressSet::Erase(const CPlace& place)
{
    m_bLeafStartsValid = false;
    --m_nCount;
    std::vector<CEntry>& entries = m_leaves[place.leaf].entries;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(place.entry));
    if (entries.empty())
        m_leaves.erase(m_leaves.begin() + static_cast<std::ptrdiff_t>(place.leaf));
    else
        m_leaves[place.leaf].nFirst = entries.front().nFirst;
}

void CAddressSet::AddSearching(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine,
                               std::uint32_t crc)
{
    const CEntry added{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), firstLine, lastLine, crc};
    CPlace place{0, 0};
    if (!m_leaves.empty() && LoadAddress(m_leaves.back().entries.back().nLast) + 1 < first) {
        // Past the end with a gap: a new range after the last one, the common
        // case of ascending writes that leave gaps.
        place = Insert({m_leaves.size() - 1, m_leaves.back().entries.size()}, added);
    } else {
        const bool found = FindLastAtOrBelow(first, &place);
        if (found && LoadAddress(At(place).nLast) + 1 >= first) {
            // The range at or below first reaches it or touches it: it grows.
            CEntry& entry = At(place);
            if (LoadAddress(entry.nLast) + 1 == first && m_bCrcKept)
                entry.nCrc = Crc32Combine(entry.nCrc, crc, last - first + 1);
            entry.nLast = std::max(entry.nLast, added.nLast);
            entry.nFirstLine = std::min(entry.nFirstLine, firstLine);
            entry.nLastLine = std::max(entry.nLastLine, lastLine);
        } else {
            // A range of its own, after the one below first, if any.
            place = Insert(found ? CPlace{place.leaf, place.entry + 1} : CPlace{0, 0}, added);
        }
    }
    // Ranges that the grown one now reaches or touches join it.
    for (CPlace next = place; Next(&next) && At(next).nFirst <= LoadAddress(At(place).nLast) + 1;) {
        const CEntry joined = At(next);
        CEntry& entry = At(place);
        if (LoadAddress(entry.nLast) + 1 == joined.nFirst && m_bCrcKept)
            entry.nCrc = Crc32Combine(entry.nCrc, joined.nCrc, LoadAddress(joined.nLast) - joined.nFirst + 1);
        entry.nLast = std::max(entry.nLast, joined.nLast);
        entry.nFirstLine = std::min(entry.nFirstLine, joined.nFirstLine);
        entry.nLastLine = std::max(entry.nLastLine, joined.nLastLine);
        Erase(next);
        next = place;
    }
}

CAddressRange CAddressSet::GetRange(std::size_t index) const
{
    if (!m_bLeafStartsValid) {
        m_leafStarts.resize(m_leaves.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < m_leaves.size(); ++i) {
            m_leafStarts[i] = start;
            start += m_leaves[i].entries.size();
        }
        m_bLeafStartsValid = true;
    }
    const auto it = std::upper_bound(m_leafStarts.begin(), m_leafStarts.end(), index);
    const std::size_t leaf = static_cast<std::size_t>(std::prev(it) - m_leafStarts.begin());
    const CEntry& e = m_leaves[leaf].entries[index - m_leafStarts[leaf]];
    return {e.nFirst, e.nLast, e.nFirstLine, e.nLastLine, e.nCrc};
}

std::size_t CAddressSet::GetBytesHeld() const
{
    std::size_t bytes = m_leaves.capacity() * sizeof(CLeaf) + m_leafStarts.capacity() * sizeof(std::size_t);
    for (const CLeaf& leaf : m_leaves)
        bytes += leaf.entries.capacity() * sizeof(CEntry);
    return bytes;
}

std::uint32_t CAddressSet::GetImageCrc() const
{
    if (!m_bImageCrcValid) {
        // Ranges of one length (a file of equal blocks) share the factor.
        std::uint32_t crc = 0;
        LoadAddress factorLength = 0;
        std::uint32_t factor = Crc32ShiftFactor(0);
        for (const CLeaf& leaf : m_leaves) {
            for (const CEntry& e : leaf.entries) {
                const LoadAddress length = LoadAddress(e.nLast) - e.nFirst + 1;
                if (length != factorLength) {
                    factor = Crc32ShiftFactor(length);
                    factorLength = length;
                }
                crc = Crc32Shift(factor, crc) ^ e.nCrc;
            }
        }
        m_nImageCrc = crc;
        m_bImageCrcValid = true;
    }
    return m_nImageCrc;
}

CAddressRange CAddressSet::const_iterator::operator*() const
{
    const CEntry& e = m_pSet->m_leaves[m_nLeaf].entries[m_nEntry];
    return {e.nFirst, e.nLast, e.nFirstLine, e.nLastLine, e.nCrc};
}

CAddressSet::const_iterator& CAddressSet::const_iterator::operator++()
{
    if (++m_nEntry == m_pSet->m_leaves[m_nLeaf].entries.size()) {
        ++m_nLeaf;
        m_nEntry = 0;
    }
    return *this;
}

CRecordChecker::CRecordChecker(bool bIntelHex) : m_bIntelHex(bIntelHex) {}

bool CRecordChecker::CheckLine(std::string_view line, CRecordFault* pFault)
{
    *pFault = CRecordFault();
    const RecordFault parsed = ReadBytes(line, m_bIntelHex ? 1 : 2, pFault);
    return CheckParsed(line, parsed, pFault);
}

bool CRecordChecker::CheckParsed(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    // The checks below look at the address set as it stands.
    FlushRun();
    pFault->nLine = m_nLine;
    m_nPieces = 0;
    pFault->kind = m_bIntelHex ? CheckIntelHex(line, parsed, pFault) : CheckSRecord(line, parsed, pFault);
    ++m_nLine;
    return pFault->kind != RecordFault::none;
}

#if defined(__SSE2__)
namespace {

// Sixteen characters read as hex digits of either case: *pValid has a bit
// for each one that is a digit, and the answer holds each digit's value.
inline __m128i HexDigitValues(__m128i x, unsigned* pValid)
{
    const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i isLetter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    *pValid = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
    return _mm_or_si128(_mm_and_si128(isDigit, _mm_sub_epi8(x, _mm_set1_epi8('0'))),
                        _mm_and_si128(isLetter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// Digit values taken in pairs as bytes: each 16-bit lane holds one byte, its
// high digit first.
inline __m128i DigitPairBytes(__m128i value)
{
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(value, 4), _mm_set1_epi16(0x00F0)), _mm_srli_epi16(value, 8));
}

} // namespace
#endif

namespace {

#if defined(ZEM_CHECK_AVX2)
const bool g_bHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
bool g_bUseWidePath = true;

// The sweeps read no more digits than the longest intact record has (a
// count of 255 and the bytes it counts).
constexpr std::size_t kSweepDigits = 512;

#if defined(__SSE2__)
// Reads the characters [q, q + digits) as hex digits sixteen at a time,
// keeping the bytes they spell at head and the sum of those bytes in *pSum:
// false when one of them is no digit. Reads whole sixteens, past the digits
// up to the next multiple of 16.
inline bool SweepNarrow(const char* q, std::size_t digits, std::uint8_t* head, unsigned* pSum)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairLanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i total = zero;
    for (std::size_t k = 0; k < digits; k += 16) {
        unsigned valid = 0;
        __m128i bytes = DigitPairBytes(HexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k)), &valid));
        const std::size_t left = digits - k;
        if (left < 16) {
            if ((~valid & ((1u << left) - 1)) != 0)
                return false;
            bytes = _mm_and_si128(bytes, _mm_cmplt_epi16(pairLanes, _mm_set1_epi16(static_cast<short>(left / 2))));
        } else if (valid != 0xFFFF) {
            return false;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(head + k / 2), _mm_packus_epi16(bytes, bytes));
        total = _mm_add_epi64(total, _mm_sad_epu8(bytes, zero));
    }
    *pSum = static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
    return true;
}

// The scans' last few bytes of a block, one by one, after the n line ends
// they found 64 bytes at a time.
inline const char* ScanLineEndsTail(const char* s, const char* end, const char** ends, std::size_t room,
                                    std::size_t n, std::size_t* pCount)
{
    if (end - s < 64)
        for (; s < end && n < room; ++s)
            if (*s == '\n')
                ends[n++] = s;
    *pCount = n;
    return s;
}

// Each LF from s up to end, up to room of them, into ends; answers how far
// it looked.
inline const char* ScanLineEndsNarrow(const char* s, const char* end, const char** ends, std::size_t room,
                                      std::size_t* pCount)
{
    std::size_t n = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - s >= 64 && n + 64 <= room; s += 64) {
        auto at = [&](int i) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i)), lf))));
        };
        std::uint64_t mask = at(0) | (at(1) << 16) | (at(2) << 32) | (at(3) << 48);
        for (; mask != 0; mask &= mask - 1)
            ends[n++] = s + __builtin_ctzll(mask);
    }
    return ScanLineEndsTail(s, end, ends, room, n, pCount);
}
#endif

#if defined(ZEM_CHECK_AVX2)
// The same as SweepNarrow thirty-two digits at a time, each told and valued
// by its two nibbles through table lookups.
__attribute__((target("avx2"), always_inline)) inline bool SweepWide(const char* q, std::size_t digits, std::uint8_t* head,
                                                      unsigned* pSum)
{
    // By the high nibble: 1 for the row of '0'-'9', 2 for the rows of the
    // letters; by the low nibble, which of those rows it is a digit in.
    const __m256i classHigh =
        _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i classLow =
        _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
    // What the high nibble adds to the low one's value: 9 for a letter.
    const __m256i valueHigh =
        _mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i weights = _mm256_set1_epi16(0x0110);  // the first digit times 16, the second times 1
    const __m256i pairLanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    if (digits <= 64) {
        // The common record (up to 32 bytes) in two reads and no loop.
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i low0 = _mm256_and_si256(c0, nibble);
        const __m256i low1 = _mm256_and_si256(c1, nibble);
        const __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(c0, 4), nibble);
        const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(c1, 4), nibble);
        const __m256i class0 = _mm256_and_si256(_mm256_shuffle_epi8(classHigh, high0), _mm256_shuffle_epi8(classLow, low0));
        const __m256i class1 = _mm256_and_si256(_mm256_shuffle_epi8(classHigh, high1), _mm256_shuffle_epi8(classLow, low1));
        const std::uint64_t invalid =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(class0, _mm256_setzero_si256())))
            | static_cast<std::uint64_t>(static_cast<unsigned>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(class1, _mm256_setzero_si256()))))
                  << 32;
        const std::uint64_t wanted = digits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << digits) - 1;
        if ((invalid & wanted) != 0)
            return false;
        const __m256i half = _mm256_set1_epi16(static_cast<short>(digits / 2));
        const __m256i pairs0 = _mm256_and_si256(
            _mm256_maddubs_epi16(_mm256_add_epi8(low0, _mm256_shuffle_epi8(valueHigh, high0)), weights),
            _mm256_cmpgt_epi16(half, pairLanes));
        const __m256i pairs1 = _mm256_and_si256(
            _mm256_maddubs_epi16(_mm256_add_epi8(low1, _mm256_shuffle_epi8(valueHigh, high1)), weights),
            _mm256_cmpgt_epi16(half, _mm256_add_epi16(pairLanes, _mm256_set1_epi16(16))));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs0, pairs1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(head), bytes);
        const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
        const __m128i total = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        *pSum = static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
        return true;
    }
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (std::size_t k = 0; k < digits; k += 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
        const __m256i low = _mm256_and_si256(c, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
        const __m256i digitClass =
            _mm256_and_si256(_mm256_shuffle_epi8(classHigh, high), _mm256_shuffle_epi8(classLow, low));
        const unsigned invalid =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(digitClass, _mm256_setzero_si256())));
        __m256i pairs = _mm256_maddubs_epi16(_mm256_add_epi8(low, _mm256_shuffle_epi8(valueHigh, high)), weights);
        const std::size_t left = digits - k;
        if (left < 32) {
            if ((invalid & ((1u << left) - 1)) != 0)
                return false;
            pairs = _mm256_and_si256(pairs,
                                     _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(left / 2)), pairLanes));
        } else if (invalid != 0) {
            return false;
        }
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(head + k / 2), bytes);
        total = _mm_add_epi64(total, _mm_sad_epu8(bytes, zero));
    }
    *pSum = static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
    return true;
}

#endif

} // namespace

void CRecordChecker::UseWidePath(bool bUse)
{
    g_bUseWidePath = bUse;
}

template <bool kIntelHex, bool kCountTold>
__attribute__((always_inline)) inline bool CRecordChecker::TakeIntactLine(const char* p, std::size_t digits,
                                                                           const std::uint8_t* head, unsigned sumAll)
{
    const std::size_t bytes = digits / 2;
    if (!kCountTold && m_bEnded)
        return false;
    std::size_t dataByte = 0;
    const unsigned count = head[0];
    LoadAddress first = 0;
    LoadAddress length = 0;
    if (kIntelHex) {
        // A checksum is right when all the bytes add up to 0.
        if ((!kCountTold && bytes != count + 5) || count == 0 || head[3] != 0 || (sumAll & 0xFF) != 0)
            return false;
        const std::uint32_t offset = (static_cast<std::uint32_t>(head[1]) << 8) | head[2];
        // A write that wraps round (two pieces) is left to CheckLine.
        if (m_bSegmentBase && offset + count > 0x10000)
            return false;
        first = m_nBase + offset;
        length = count;
        dataByte = 4;
    } else {
        // The caller saw the type to be 1, 2 or 3: 2, 3 or 4 address bytes.
        // A checksum is right when all the bytes add up to 0xFF.
        const std::size_t addressBytes = static_cast<std::size_t>(p[1] - '0') + 1;
        if ((!kCountTold && (bytes < 2 || count != bytes - 1)) || count < addressBytes + 2
            || (sumAll & 0xFF) != 0xFF)
            return false;
        std::uint32_t word = 0;
        std::memcpy(&word, head + 1, 4);
        first = __builtin_bswap32(word) >> (8 * (4 - addressBytes));
        length = count - addressBytes - 1;
        dataByte = 1 + addressBytes;
    }
    const LoadAddress last = first + length - 1;
    if (last > 0xFFFFFFFFu)
        return false;
    m_pieces[0] = {first, last};
    m_nPieces = 1;
    // Only a write above every address written so far is certain to be no
    // second write.
    if (m_run.bActive) {
        if (first <= m_run.nLast)
            return false;
        if (first != m_run.nLast + 1)
            FlushRun();
    } else if (!m_written.EndsBefore(first)) {
        return false;
    }
    if (m_run.bActive) {
        m_run.nLast = last;
        m_run.nLastLine = m_nLine;
        if (m_bCrcWanted)
            m_run.nCrc = Crc32Update(m_run.nCrc, head + dataByte, static_cast<std::size_t>(length));
    } else {
        m_run.bActive = true;
        m_run.nFirst = first;
        m_run.nLast = last;
        m_run.nFirstLine = m_run.nLastLine = m_nLine;
        m_run.nCrc = m_bCrcWanted ? Crc32Update(0, head + dataByte, static_cast<std::size_t>(length)) : 0;
    }
    if (!kIntelHex)
        ++m_nDataLines;
    ++m_nLine;
    return true;
}

void CRecordChecker::FlushRun()
{
    if (!m_run.bActive)
        return;
    m_run.bActive = false;
    if (!m_bWritesTracked)
        return;
    const std::uint32_t crc = m_run.nCrc;
    const LoadAddress length = m_run.nLast - m_run.nFirst + 1;
    if (m_bCrcWanted) {
        // A run that starts a range of its own keeps its CRC as it is.
        m_written.Add(m_run.nFirst, m_run.nLast, m_run.nFirstLine, m_run.nLastLine,
                      [&](std::uint32_t start) { return start == 0 ? crc : Crc32Combine(start, crc, length); });
    } else {
        m_written.Add(m_run.nFirst, m_run.nLast, m_run.nFirstLine, m_run.nLastLine,
                      [](std::uint32_t start) { return start; });
    }
}

#if defined(__SSE2__)
// The line ends of the block are found ahead of the lines, a few hundred at
// a time, so that reading one line never waits for the end of the one before.
const char* CRecordChecker::TakeIntactLinesNarrow(const char* p, const char* end, std::size_t maxLines)
{
    const std::size_t start = m_bIntelHex ? 1 : 2;
    // Where the scan stands, and the bytes read, in locals: the sweep's
    // stores of bytes then need no reload of the checker's state.
    std::size_t endAt = m_nEndAt;
    std::size_t nEnds = m_nEnds;
    const char* scanned = std::max(m_pScanned, p);
    alignas(32) std::uint8_t head[kSweepDigits / 2 + 32];
    for (; maxLines > 0; --maxLines) {
        while (endAt < nEnds && m_ends[endAt] < p)
            ++endAt;
        if (endAt == nEnds) {
            if (scanned >= end)
                break;
            scanned = ScanLineEndsNarrow(scanned, end, m_ends, kLineEnds, &nEnds);
            endAt = 0;
            if (nEnds == 0)
                break;
        }
        const char* lf = m_ends[endAt];
        const char* digitsEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        const std::size_t digits = static_cast<std::size_t>(digitsEnd - p) - start;
        if (digitsEnd - p < static_cast<std::ptrdiff_t>(start) || digits % 2 != 0 || digits > kSweepDigits)
            break;
        if (m_bIntelHex ? p[0] != ':' : p[0] != 'S' || static_cast<unsigned char>(p[1] - '1') > 2)
            break;
        // The sweep reads up to 64 bytes past the digits: near the end of
        // the block, it reads a copy.
        const char* digitsAt = p + start;
        char copy[kSweepDigits + 64];
        if (static_cast<std::size_t>(end - digitsAt) < digits + 64) {
            std::memset(copy + digits, 0, 64);
            digitsAt = static_cast<const char*>(std::memcpy(copy, digitsAt, digits));
        }
        unsigned sum = 0;
        if (!SweepNarrow(digitsAt, digits, head, &sum)
            || !(m_bIntelHex ? TakeIntactLine<true, false>(p, digits, head, sum)
                             : TakeIntactLine<false, false>(p, digits, head, sum)))
            break;
        p = lf + 1;
        ++endAt;
    }
    m_nEndAt = endAt;
    m_nEnds = nEnds;
    m_pScanned = scanned;
    return p;
}
#endif

#if defined(ZEM_CHECK_AVX2)
// An intact record's length is told by its byte count: its line end is
// looked for where the count puts it instead of being searched for. The
// sweep sees every digit before that place, so a line that ends sooner (an
// LF or CR among them) or holds anything else goes to CheckLine as before,
// and the lines taken are exactly those the search for line ends would take.
// The loop for one format (kIntelHex a constant), so that neither the loop
// nor TakeIntactLine asks for the format line by line.
#define ZEM_TAKE_INTACT_LINES_WIDE(kIntelHex)                                                                    \
    constexpr std::size_t kStart = (kIntelHex) ? 1 : 2;                                                          \
    /* Bytes beside the count: the address, type and checksum of Intel */                                       \
    /* HEX, the checksum of S-records (whose count counts the address). */                                      \
    constexpr std::size_t kCountBeside = (kIntelHex) ? 5 : 1;                                                    \
    /* A line that starts this far before the end of the block has all */                                       \
    /* that its count can ask for inside it, sweep and line end included. */                                    \
    constexpr std::size_t kRoom = kStart + 2 * (255 + kCountBeside) + 2 + 64;                                    \
    for (; maxLines > 0; --maxLines) {                                                                           \
        const bool roomy = end - p > static_cast<std::ptrdiff_t>(kRoom);                                         \
        if (!roomy && end - p < static_cast<std::ptrdiff_t>(kStart + 2))                                         \
            break;                                                                                               \
        if ((kIntelHex) ? p[0] != ':' : p[0] != 'S' || static_cast<unsigned char>(p[1] - '1') > 2)              \
            break;                                                                                               \
        const int count = HexByte(p + kStart);                                                                   \
        if (count < 0)                                                                                           \
            break;                                                                                               \
        const std::size_t digits = 2 * (static_cast<std::size_t>(count) + kCountBeside);                         \
        const char* digitsAt = p + kStart;                                                                       \
        if (((kIntelHex) && digits > kSweepDigits)                                                               \
            || (!roomy && end - digitsAt <= static_cast<std::ptrdiff_t>(digits)))                                \
            break;                                                                                               \
        const char* lf = digitsAt + digits;                                                                      \
        if (*lf == '\r' && (roomy || lf + 1 < end))                                                              \
            ++lf;                                                                                                \
        if (*lf != '\n')                                                                                         \
            break;                                                                                               \
        /* The sweep reads up to 64 bytes past the digits: near the end of */                                   \
        /* the block, it reads a copy. */                                                                        \
        char copy[kSweepDigits + 64];                                                                            \
        if (!roomy && static_cast<std::size_t>(end - digitsAt) < digits + 64) {                                  \
            std::memset(copy + digits, 0, 64);                                                                   \
            digitsAt = static_cast<const char*>(std::memcpy(copy, digitsAt, digits));                            \
        }                                                                                                        \
        unsigned sum = 0;                                                                                        \
        if (!SweepWide(digitsAt, digits, head, &sum) || !TakeIntactLine<(kIntelHex), true>(p, digits, head, sum))\
            break;                                                                                               \
        p = lf + 1;                                                                                              \
    }                                                                                                            \
    return p;

__attribute__((target("avx2"))) const char* CRecordChecker::TakeIntactLinesWide(const char* p, const char* end,
                                                                               std::size_t maxLines)
{
    if (m_bEnded)
        return p;
    alignas(32) std::uint8_t head[kSweepDigits / 2 + 32];
    if (m_bIntelHex) {
        ZEM_TAKE_INTACT_LINES_WIDE(true)
    } else {
        ZEM_TAKE_INTACT_LINES_WIDE(false)
    }
}

#undef ZEM_TAKE_INTACT_LINES_WIDE
#endif


const char* CRecordChecker::TakeIntactLines(const char* p, const char* end, std::size_t maxLines)
{
#if defined(ZEM_CHECK_AVX2)
    if (g_bHasAvx2 && g_bUseWidePath)
        return TakeIntactLinesWide(p, end, maxLines);
#endif
#if defined(__SSE2__)
    return TakeIntactLinesNarrow(p, end, maxLines);
#else
    (void)end;
    (void)maxLines;
    return p;
#endif
}

template <bool kEveryLine, typename Visit>
bool CRecordChecker::CheckLines(const char* data, std::size_t length, Visit&& visit)
{
    const char* p = data;
    const char* end = data + length;
    CRecordFault fault;
    m_pBlock = data;
    // No line end found in an earlier block counts here.
    m_nEnds = m_nEndAt = 0;
    m_pScanned = data;
    bool going = true;
    while (going && p < end) {
        m_pLineStart = p;
        const char* next = TakeIntactLines(p, end, kEveryLine ? 1 : SIZE_MAX);
        if (next != p) {
            p = next;
            if (kEveryLine) {
                fault = CRecordFault();
                fault.nLine = m_nLine - 1;
                going = visit(false, fault);
            }
            continue;
        }
        const bool faulty = CheckLine(TakeBlockLine(p, end), &fault);
        if (kEveryLine || faulty)
            going = visit(faulty, fault);
    }
    FlushRun();
    return going;
}

bool CRecordChecker::CheckBlock(const char* data, std::size_t length,
                                const std::function<bool(bool, const CRecordFault&)>& visit)
{
    return CheckLines<true>(data, length, visit);
}

bool CRecordChecker::CheckBlockFaults(const char* data, std::size_t length,
                                      const std::function<bool(const CRecordFault&)>& onFault)
{
    return CheckLines<false>(data, length, [&](bool, const CRecordFault& fault) { return onFault(fault); });
}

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
        sum = static_cast<unsigned>(_mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
    }
#endif
    unsigned last = 0;
    for (; i < pairs; ++i) {
        const int hi = HexValue(p[2 * i]);
        const int lo = HexValue(p[2 * i + 1]);
        if ((hi | lo) < 0)
            break;
        const unsigned byte = static_cast<unsigned>(hi * 16 + lo);
        if (i < kHeadBytes)
            m_head[i] = static_cast<std::uint8_t>(byte);
        sum += byte;
    }
    if (i < pairs || (digits % 2 != 0 && HexValue(p[digits - 1]) < 0)) {
        std::size_t k = 2 * i;
        while (k < digits && HexValue(p[k]) >= 0)
            ++k;
        pFault->nFound = static_cast<std::uint32_t>(start + k + 1);
        return RecordFault::notHex;
    }
    if (digits % 2 != 0) {
        pFault->nFound = static_cast<std::uint32_t>(digits);
        return RecordFault::oddDigits;
    }
    if (pairs > 0)
        last = static_cast<unsigned>(HexValue(p[digits - 2]) * 16 + HexValue(p[digits - 1]));
    m_nBytes = pairs;
    m_nSum = sum - last;
    m_nLastByte = static_cast<std::uint8_t>(last);
    return RecordFault::none;
}

void CRecordChecker::BeginLongLine()
{
    m_long = CLongLine();
}

void CRecordChecker::AddLongLinePiece(const char* data, std::size_t length)
{
    const std::size_t start = m_bIntelHex ? 1 : 2;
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

bool CRecordChecker::EndLongLine(CRecordFault* pFault)
{
    *pFault = CRecordFault();
    const std::size_t start = m_bIntelHex ? 1 : 2;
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
        m_nSum = m_long.nSum - (m_long.nBytes > 0 ? m_long.nLastByte : 0);
        m_nLastByte = m_long.nBytes > 0 ? m_long.nLastByte : 0;
    }
    // The checks after the digits look at no more of the line than its mark
    // and its type.
    const std::string_view head(m_long.head, static_cast<std::size_t>(std::min<std::uint64_t>(m_long.nLength, 2)));
    return CheckParsed(head, parsed, pFault);
}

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

void CRecordChecker::AddPieces(std::string_view line, std::size_t dataDigit)
{
    if (!m_bWritesTracked)
        return;
    // The record's bytes as reading its digits kept them, where they all were
    // kept (an intact record always is, as it is short); else from the digits.
    const std::size_t markLength = m_bIntelHex ? 1 : 2;
    std::size_t dataByte = (dataDigit - markLength) / 2;
    const std::size_t kept = std::min(m_nBytes, kHeadBytes);
    for (int i = 0; i < m_nPieces; ++i) {
        const std::size_t count = static_cast<std::size_t>(m_pieces[i].last - m_pieces[i].first + 1);
        const std::uint8_t* bytes = dataByte + count <= kept ? m_head + dataByte : nullptr;
        // The guard keeps a line given only by its head from being read past.
        const char* digits = dataDigit + 2 * count <= line.size() ? line.data() + dataDigit : nullptr;
        m_written.Add(m_pieces[i].first, m_pieces[i].last, m_nLine, [&](std::uint32_t start) {
            if (!m_bCrcWanted)
                return start;
            return bytes ? Crc32Update(start, bytes, count) : digits ? Crc32UpdateHex(start, digits, count) : start;
        });
        dataDigit += 2 * count;
        dataByte += count;
    }
}

RecordFault CRecordChecker::CheckSRecord(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    const char type = line.size() > 1 ? line[1] : '\0';
    const bool dataLine = type == '1' || type == '2' || type == '3';
    const bool endLine = type == '7' || type == '8' || type == '9';
    const bool afterEnd = m_bEnded;
    const std::uint32_t dataLinesBefore = m_nDataLines;
    // Every S1/S2/S3 line counts for a later S5/S6, whatever else is wrong
    // with it.
    if (dataLine)
        ++m_nDataLines;

    if (line.size() < 2 || line[0] != 'S')
        return RecordFault::tooShort;
    RecordFault fault = parsed;
    if (fault != RecordFault::none)
        return fault;
    if (m_nBytes == 0)
        return RecordFault::tooShort;
    const unsigned count = m_head[0];
    if (count != m_nBytes - 1) {
        pFault->nFound = static_cast<std::uint32_t>(m_nBytes);
        pFault->nExpected = count + 1;
        return RecordFault::badCount;
    }
    if (m_nBytes < 2)
        return RecordFault::tooShort;
    std::size_t addressBytes = 0;
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        addressBytes = 2;
        break;
    case '2':
    case '6':
    case '8':
        addressBytes = 3;
        break;
    case '3':
    case '7':
        addressBytes = 4;
        break;
    default:
        break;
    }
    std::uint32_t address = 0;
    if (addressBytes > 0 && count >= addressBytes + 1) {
        for (std::size_t i = 0; i < addressBytes; ++i)
            address = (address << 8) | m_head[1 + i];
        if (dataLine)
            SetPieces(0, address, count - addressBytes - 1, 32);
    }
    const std::uint8_t checksum = static_cast<std::uint8_t>(~m_nSum);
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
    if (afterEnd)
        return RecordFault::afterEnd;
    AddPieces(line, 2 + 2 * (1 + addressBytes));
    // Only an intact end record ends the file and gives the entry address:
    // a faulty record does nothing, as it writes nothing.
    if (endLine) {
        m_bEnded = true;
        if (!m_bHasEntry) {
            m_bHasEntry = true;
            m_nEntry = address;
        }
    }
    return RecordFault::none;
}

RecordFault CRecordChecker::CheckIntelHex(std::string_view line, RecordFault parsed, CRecordFault* pFault)
{
    const bool afterEnd = m_bEnded;
    if (line.empty() || line[0] != ':')
        return RecordFault::tooShort;
    RecordFault fault = parsed;
    if (fault != RecordFault::none)
        return fault;
    if (m_nBytes == 0)
        return RecordFault::tooShort;
    const unsigned count = m_head[0];
    if (m_nBytes != count + 5) {
        pFault->nFound = static_cast<std::uint32_t>(m_nBytes);
        pFault->nExpected = count + 5;
        return RecordFault::badCount;
    }
    const unsigned type = m_head[3];
    const std::uint32_t offset = (static_cast<std::uint32_t>(m_head[1]) << 8) | m_head[2];
    if (type == 0) {
        if (m_bSegmentBase)
            SetPieces(m_nBase, offset, count, 16);
        else
            SetPieces(0, m_nBase + offset, count, 32);
    }
    const std::uint8_t checksum = static_cast<std::uint8_t>(0x100 - (m_nSum & 0xFF));
    if (checksum != m_nLastByte) {
        pFault->nFound = m_nLastByte;
        pFault->nExpected = checksum;
        return RecordFault::badChecksum;
    }
    if (type > 5) {
        pFault->nFound = type;
        return RecordFault::unknownType;
    }
    static constexpr unsigned kDataLength[] = {0, 0, 2, 4, 2, 4};
    if (type != 0 && count != kDataLength[type]) {
        pFault->nFound = count;
        pFault->nExpected = kDataLength[type];
        return RecordFault::badDataLength;
    }
    if (type == 0) {
        fault = CheckWrite(pFault);
        if (fault != RecordFault::none)
            return fault;
    }
    if (afterEnd)
        return RecordFault::afterEnd;
    const std::uint32_t word = (static_cast<std::uint32_t>(m_head[4]) << 8) | m_head[5];
    switch (type) {
    case 0:
        AddPieces(line, 9);
        break;
    case 1:
        m_bEnded = true;
        break;
    case 2:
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
            m_nEntry = type == 3 ? (word << 4) + low : (word << 16) | low;
        }
        break;
    default:
        break;
    }
    return RecordFault::none;
}

// Whole lines are checked where they stand in the read buffer; a line longer
// than the buffer is read in pieces.
PassResult CheckFileLines(const CString& path, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress)
{
    CStdioFile file(kCheckBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    return CheckFileLines(file, checker, onLine, pProgress);
}

template <bool kEveryLine, typename Visit>
PassResult CRecordChecker::CheckFile(CStdioFile& file, CRecordChecker& checker, Visit&& visit,
                                     IProgressIndicator* pProgress)
{
    CWholeFilePass pass(file, pProgress);
    return pass.Run(
        [&](const char* data, std::size_t length) {
            checker.m_nBlockOffset = file.GetPosition() - static_cast<FileOffset>(length);
            return checker.CheckLines<kEveryLine>(data, length, visit) ? PassStep::next : PassStep::stop;
        },
        [&] {
            FileOffset done = file.GetPosition();
            checker.m_nBlockOffset = done;
            checker.m_pBlock = checker.m_pLineStart = nullptr;
            bool cancelled = false;
            checker.BeginLongLine();
            file.ReadStringPieces([&](const char* piece, std::size_t n) {
                checker.AddLongLinePiece(piece, n);
                done += static_cast<FileOffset>(n);
                cancelled = !pass.Report(done);
                return !cancelled;
            });
            if (cancelled)
                return PassStep::cancelled;
            CRecordFault fault;
            const bool faulty = checker.EndLongLine(&fault);
            return (kEveryLine || faulty) && !visit(faulty, fault) ? PassStep::stop : PassStep::next;
        });
}

PassResult CheckFileLines(CStdioFile& file, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress)
{
    return CRecordChecker::CheckFile<true>(file, checker, onLine, pProgress);
}

CRecordCheckResult CheckRecordFile(const CString& path, bool bIntelHex, std::size_t maxKept,
                                   const std::function<void(const CRecordFault&)>& onFault,
                                   IProgressIndicator* pProgress)
{
    CRecordCheckResult result;
    CRecordChecker checker(bIntelHex);
    // Only the faulty lines are handed over.
    auto onLine = [&](bool, const CRecordFault& fault) {
        ++result.nFaults;
        if (result.faults.size() < maxKept)
            result.faults.push_back(fault);
        if (onFault)
            onFault(fault);
        return true;
    };
    CStdioFile file(kCheckBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    result.pass = CRecordChecker::CheckFile<false>(file, checker, onLine, pProgress);
    result.nLines = checker.GetLinesChecked();
    result.ranges = checker.TakeAddressSet();
    result.bHasEntry = checker.HasEntry();
    result.nEntry = checker.GetEntry();
    return result;
}

PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress)
{
    CRecordChecker checker(bIntelHex);
    LineIndex found = -1;
    const std::function<bool(bool, const CRecordFault&)> onLine = [&](bool, const CRecordFault& fault) {
        if (!LineHoldsAddress(checker, address))
            return true;
        found = fault.nLine;
        return false;
    };
    const PassResult result = CheckFileLines(path, checker, onLine, pProgress);
    *pLine = result == PassResult::done ? found : -1;
    return result;
}

CRecordCheckFeed::CRecordCheckFeed(std::function<void(const CRecordFault&)> onFault, std::size_t carryLimit)
    : m_onFault(std::move(onFault)), m_nCarryLimit(carryLimit)
{
    m_onFaultyLine = [this](const CRecordFault& fault) { return OnLine(true, fault); };
}

CRecordCheckFeed::~CRecordCheckFeed() = default;

bool CRecordCheckFeed::OnLine(bool faulty, const CRecordFault& fault)
{
    if (m_visit && !m_visit(*m_pChecker, faulty, fault)) {
        m_bStopped = true;
        return false;
    }
    if (faulty) {
        ++m_result.nFaults;
        if (m_onFault)
            m_onFault(fault);
    }
    return true;
}

void CRecordCheckFeed::Add(const char* data, std::size_t length)
{
    if (length == 0 || m_bStopped)
        return;
    if (!m_pChecker) {
        m_pChecker = std::make_unique<CRecordChecker>(data[0] != 'S');
        m_pChecker->SetCrcWanted(m_bCrcWanted);
    }
    const char* p = data;
    const char* end = data + length;
    while (p < end && !m_bStopped) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            AddPartial(p, static_cast<std::size_t>(end - p));
            return;
        }
        if (m_bLong || !m_carry.empty()) {
            EndLine(p, static_cast<std::size_t>(nl - p));
            p = nl + 1;
            continue;
        }
        // Whole lines, checked where they stand.
        const char* last = static_cast<const char*>(memrchr(nl, '\n', static_cast<std::size_t>(end - nl)));
        if (m_visit)
            m_pChecker->CheckBlock(p, static_cast<std::size_t>(last + 1 - p),
                                   [this](bool faulty, const CRecordFault& fault) { return OnLine(faulty, fault); });
        else
            m_pChecker->CheckBlockFaults(p, static_cast<std::size_t>(last + 1 - p), m_onFaultyLine);
        p = last + 1;
    }
}

// Bytes of a line whose end has not come yet.
void CRecordCheckFeed::AddPartial(const char* data, std::size_t length)
{
    if (!m_bLong) {
        m_carry.append(data, length);
        if (m_carry.size() <= m_nCarryLimit)
            return;
        m_pChecker->BeginLongLine();
        m_bLong = true;
        m_bPendingCr = false;
        const std::string carried = std::move(m_carry);
        m_carry.clear();
        data = carried.data();
        length = carried.size();
        // A CR at the end may begin the line end: held back until the next
        // byte shows.
        m_bPendingCr = length > 0 && data[length - 1] == '\r';
        m_pChecker->AddLongLinePiece(data, length - (m_bPendingCr ? 1 : 0));
        return;
    }
    if (m_bPendingCr)
        m_pChecker->AddLongLinePiece("\r", 1);
    m_bPendingCr = length > 0 && data[length - 1] == '\r';
    m_pChecker->AddLongLinePiece(data, length - (m_bPendingCr ? 1 : 0));
}

// The last bytes of the line carried over, up to its LF (not included).
void CRecordCheckFeed::EndLine(const char* data, std::size_t length)
{
    CRecordFault fault;
    if (!m_bLong) {
        m_carry.append(data, length);
        if (!m_carry.empty() && m_carry.back() == '\r')
            m_carry.pop_back();
        const bool faulty = m_pChecker->CheckLine(m_carry, &fault);
        m_carry.clear();
        OnLine(faulty, fault);
        return;
    }
    if (length > 0) {
        if (m_bPendingCr)
            m_pChecker->AddLongLinePiece("\r", 1);
        if (data[length - 1] == '\r')
            --length;
        m_pChecker->AddLongLinePiece(data, length);
    }
    // With nothing before the LF, a CR held back was the line end's.
    m_bPendingCr = false;
    m_bLong = false;
    const bool faulty = m_pChecker->EndLongLine(&fault);
    OnLine(faulty, fault);
}

CRecordCheckResult CRecordCheckFeed::Finish()
{
    if (m_pChecker && !m_bStopped) {
        CRecordFault fault;
        if (m_bLong) {
            // A last line without a line end keeps a CR at its very end.
            if (m_bPendingCr)
                m_pChecker->AddLongLinePiece("\r", 1);
            m_bPendingCr = false;
            m_bLong = false;
            const bool faulty = m_pChecker->EndLongLine(&fault);
            OnLine(faulty, fault);
        } else if (!m_carry.empty()) {
            const bool faulty = m_pChecker->CheckLine(m_carry, &fault);
            m_carry.clear();
            OnLine(faulty, fault);
        }
        m_result.nLines = m_pChecker->GetLinesChecked();
        m_result.ranges = m_pChecker->TakeAddressSet();
        m_result.bHasEntry = m_pChecker->HasEntry();
        m_result.nEntry = m_pChecker->GetEntry();
    }
    return std::move(m_result);
}
