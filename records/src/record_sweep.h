// The vector path of the record check: hex digits read sixteen (SSE2) or
// thirty-two (AVX2) at a time into bytes and their sum, and line ends found
// 64 bytes at a time. For the check's sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_CHECK_AVX2 1
#endif

#if defined(__SSE2__)
namespace record_sweep {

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

namespace record_sweep {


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
