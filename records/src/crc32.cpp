// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320): eight tables, so
// the loop takes eight bytes a step; the joining of two CRCs multiplies by
// x^(8n) modulo the polynomial, with the powers x^(2^k) tabled.
#include "records/crc32.h"

#include "base/cpu_features.h"
#include "base/hex_digits.h"

#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeTables()
{
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t k = 1; k < 8; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr CrcTables kTables = MakeTables();

// The running register (the CRC before its final inversion) over n bytes.
inline std::uint32_t UpdateRegister(std::uint32_t c, const unsigned char* p, std::size_t n)
{
    while (n >= 8) {
        std::uint32_t lo;
        std::uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24]
            ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return c;
}

#if defined(__x86_64__)
// The register over n bytes (n at least 64) by carry-less multiplication:
// four 16-byte lanes folded forward 64 bytes a step, then into one, which
// is reduced to 32 bits (Barrett). The constants are x^k modulo the
// polynomial for the distances folded over, bit-reflected; what is left
// after the last whole 16 bytes goes through the tables.
__attribute__((target("pclmul,sse4.1"))) inline __m128i LoadLane(const unsigned char* q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x carried forward by the distance k stands for, added to next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldLane(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateRegisterClmul(std::uint32_t c, const unsigned char* p,
                                                                            std::size_t n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // 4 * 128 bits
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // 128 bits
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // mu and P
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = LoadLane(p + 16);
    __m128i x2 = LoadLane(p + 32);
    __m128i x3 = LoadLane(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = FoldLane(x0, k1k2, LoadLane(p));
        x1 = FoldLane(x1, k1k2, LoadLane(p + 16));
        x2 = FoldLane(x2, k1k2, LoadLane(p + 32));
        x3 = FoldLane(x3, k1k2, LoadLane(p + 48));
        p += 64;
        n -= 64;
    }
    x0 = FoldLane(x0, k3k4, x1);
    x0 = FoldLane(x0, k3k4, x2);
    x0 = FoldLane(x0, k3k4, x3);
    while (n >= 16) {
        x0 = FoldLane(x0, k3k4, LoadLane(p));
        p += 16;
        n -= 16;
    }
    // 128 bits to 64, then to 32 with the remainder's factor, then Barrett.
    __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x0, k3k4, 0x10), _mm_srli_si128(x0, 8));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    c = static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
    return UpdateRegister(c, p, n);
}
#endif

// The register over n bytes, by the fastest way the processor offers.
inline std::uint32_t UpdateRegisterAny(std::uint32_t c, const unsigned char* p, std::size_t n)
{
#if defined(__x86_64__)
    if (n >= 64 && HasCpuFeature(CpuFeature::pclmul))
        return UpdateRegisterClmul(c, p, n);
#endif
    return UpdateRegister(c, p, n);
}

// a times b modulo the polynomial, both as reflected polynomials.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
            if ((a & (m - 1)) == 0)
                break;
        }
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial for k from 0.
std::array<std::uint32_t, 64> MakePowers()
{
    std::array<std::uint32_t, 64> t{};
    std::uint32_t p = 1u << 30;  // x^1
    t[0] = p;
    for (std::size_t k = 1; k < t.size(); ++k)
        t[k] = p = MultiplyModP(p, p);
    return t;
}

} // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length)
{
    return ~UpdateRegisterAny(~crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t Crc32UpdateHex(std::uint32_t crc, const char* digits, std::size_t byteCount)
{
    // Decoded into a small buffer a piece at a time, then run through the
    // eight-byte loop.
    unsigned char bytes[256];
    std::uint32_t c = ~crc;
    while (byteCount > 0) {
        const std::size_t n = byteCount < sizeof bytes ? byteCount : sizeof bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(HexValue(digits[2 * i]) * 16
                                                  + HexValue(digits[2 * i + 1]));
        c = UpdateRegisterAny(c, bytes, n);
        digits += 2 * n;
        byteCount -= n;
    }
    return ~c;
}

std::uint32_t Crc32ShiftFactor(std::uint64_t lengthB)
{
    static const std::array<std::uint32_t, 64> kPowers = MakePowers();
    // x^(8 * lengthB): the powers x^(2^k) for the bits of lengthB, from x^8.
    std::uint32_t p = 1u << 31;  // x^0
    for (std::size_t k = 3; lengthB != 0; lengthB >>= 1, ++k)
        if (lengthB & 1)
            p = MultiplyModP(kPowers[k % 64], p);
    return p;
}

std::uint32_t Crc32Shift(std::uint32_t factor, std::uint32_t crc)
{
    return MultiplyModP(factor, crc);
}

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB)
{
    return MultiplyModP(Crc32ShiftFactor(lengthB), crcA) ^ crcB;
}
