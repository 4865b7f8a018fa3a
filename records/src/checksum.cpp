// The checksums, table-driven a byte at a time (CRC-32 through the map's own
// eight-byte loop). A run of n equal bytes is taken by doubling: the CRC
// register r of a block of 2k such bytes is r(k) * x^(8k) + r(k) modulo the
// polynomial, as zlib joins two CRCs, worked in the unreflected form for
// every CRC and reflected back for those that keep their register so.
#include "records/checksum.h"
#include "records/crc32.h"

#include <array>
#include <cctype>
#include <string>

namespace {

struct CCrcParameters {
    int width;
    std::uint32_t poly;  // unreflected, without the top bit
    std::uint32_t init;
    bool reflected;      // input and output reflected alike
    std::uint32_t xorOut;
};

struct CKindInfo {
    ChecksumKind kind;
    const char* name;
    int digits;
    CCrcParameters crc;  // width 0: not a CRC
};

const CKindInfo kKinds[] = {
    {ChecksumKind::crc32, "CRC-32", 8, {32, 0x04C11DB7u, 0xFFFFFFFFu, true, 0xFFFFFFFFu}},
    {ChecksumKind::crc32c, "CRC-32C", 8, {32, 0x1EDC6F41u, 0xFFFFFFFFu, true, 0xFFFFFFFFu}},
    {ChecksumKind::crc32Mpeg2, "CRC-32/MPEG-2", 8, {32, 0x04C11DB7u, 0xFFFFFFFFu, false, 0}},
    {ChecksumKind::crc16Ibm3740, "CRC-16/IBM-3740", 4, {16, 0x1021u, 0xFFFFu, false, 0}},
    {ChecksumKind::crc16Xmodem, "CRC-16/XMODEM", 4, {16, 0x1021u, 0, false, 0}},
    {ChecksumKind::crc16Arc, "CRC-16/ARC", 4, {16, 0x8005u, 0, true, 0}},
    {ChecksumKind::crc16Modbus, "CRC-16/MODBUS", 4, {16, 0x8005u, 0xFFFFu, true, 0}},
    {ChecksumKind::crc8Smbus, "CRC-8/SMBUS", 2, {8, 0x07u, 0, false, 0}},
    {ChecksumKind::adler32, "ADLER-32", 8, {0, 0, 0, false, 0}},
    {ChecksumKind::sum8, "SUM8", 2, {0, 0, 0, false, 0}},
    {ChecksumKind::sum16, "SUM16", 4, {0, 0, 0, false, 0}},
    // The device's unit: CRC-32/MPEG-2 fed whole words, most significant bit first.
    {ChecksumKind::stm32, "STM32", 8, {32, 0x04C11DB7u, 0xFFFFFFFFu, false, 0}},
};

const CKindInfo& Info(ChecksumKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

constexpr std::uint32_t kAdlerModulus = 65521;

std::uint32_t Mask(int width)
{
    return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

std::uint32_t Reflect(std::uint32_t value, int width)
{
    std::uint32_t r = 0;
    for (int i = 0; i < width; ++i, value >>= 1)
        r = (r << 1) | (value & 1);
    return r;
}

// One byte-at-a-time table per CRC kind, made when first asked for.
using CrcTable = std::array<std::uint32_t, 256>;

CrcTable MakeTable(const CCrcParameters& p)
{
    CrcTable t{};
    if (p.reflected) {
        const std::uint32_t poly = Reflect(p.poly, p.width);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
            t[n] = c;
        }
    } else {
        const std::uint32_t top = 1u << (p.width - 1);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = p.width >= 8 ? n << (p.width - 8) : n;
            for (int k = 0; k < 8; ++k)
                c = (c & top) ? (c << 1) ^ p.poly : c << 1;
            t[n] = c & Mask(p.width);
        }
    }
    return t;
}

const CrcTable& Table(ChecksumKind kind)
{
    static const std::array<CrcTable, std::size(kKinds)> tables = [] {
        std::array<CrcTable, std::size(kKinds)> all{};
        for (std::size_t i = 0; i < std::size(kKinds); ++i)
            if (kKinds[i].crc.width > 0)
                all[i] = MakeTable(kKinds[i].crc);
        return all;
    }();
    return tables[static_cast<std::size_t>(kind)];
}

std::uint32_t CrcUpdate(ChecksumKind kind, std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    const CCrcParameters& c = Info(kind).crc;
    if (kind == ChecksumKind::crc32)
        return ~Crc32Update(~reg, p, n);
    const CrcTable& t = Table(kind);
    if (c.reflected) {
        while (n-- > 0)
            reg = (reg >> 8) ^ t[(reg ^ *p++) & 0xFF];
        return reg;
    }
    const int shift = c.width - 8;
    const std::uint32_t mask = Mask(c.width);
    while (n-- > 0)
        reg = ((reg << 8) ^ t[((reg >> shift) ^ *p++) & 0xFF]) & mask;
    return reg;
}

// a times b modulo the polynomial, unreflected, both below x^width.
std::uint32_t MultiplyMod(std::uint32_t a, std::uint32_t b, const CCrcParameters& c)
{
    const std::uint32_t top = 1u << (c.width - 1);
    const std::uint32_t mask = Mask(c.width);
    std::uint32_t r = 0;
    for (int i = c.width - 1; i >= 0; --i) {
        r = ((r & top) ? (r << 1) ^ c.poly : r << 1) & mask;
        if ((b >> i) & 1)
            r ^= a;
    }
    return r;
}

// x^(8 n) modulo the polynomial, unreflected.
std::uint32_t PowerOfX(std::uint64_t n, const CCrcParameters& c)
{
    std::uint32_t result = 1;
    // x^8 reduced: for width 8 that is the polynomial itself.
    std::uint32_t base = c.width > 8 ? 1u << 8 : c.poly;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            result = MultiplyMod(result, base, c);
        base = MultiplyMod(base, base, c);
    }
    return result;
}

// The register after count bytes of value, from reg: the register moved on
// by count bytes (times x^(8 count)) plus the register of the run alone
// from zero, made by doubling.
std::uint32_t CrcRun(ChecksumKind kind, std::uint32_t reg, std::uint8_t value, std::uint64_t count)
{
    const CCrcParameters& c = Info(kind).crc;
    auto toPlain = [&](std::uint32_t r) { return c.reflected ? Reflect(r, c.width) : r; };
    // The register of one byte from zero, unreflected.
    std::uint32_t block = toPlain(CrcUpdate(kind, 0, &value, 1));
    std::uint32_t blockShift = PowerOfX(1, c);  // x^(8 * block length)
    std::uint32_t run = 0;
    for (std::uint64_t n = count; n != 0; n >>= 1) {
        if (n & 1)
            run = MultiplyMod(run, blockShift, c) ^ block;
        block = MultiplyMod(block, blockShift, c) ^ block;
        blockShift = MultiplyMod(blockShift, blockShift, c);
    }
    const std::uint32_t moved = MultiplyMod(toPlain(reg), PowerOfX(count, c), c);
    return toPlain(moved ^ run);  // reflection is its own inverse
}

std::uint64_t Mod(std::uint64_t value, std::uint64_t modulus)
{
    return value % modulus;
}

} // namespace

const std::vector<ChecksumKind>& AllChecksumKinds()
{
    static const std::vector<ChecksumKind> all = [] {
        std::vector<ChecksumKind> v;
        for (const CKindInfo& k : kKinds)
            v.push_back(k.kind);
        return v;
    }();
    return all;
}

const char* ChecksumName(ChecksumKind kind)
{
    return Info(kind).name;
}

bool FindChecksumKind(std::string_view name, ChecksumKind* pKind)
{
    for (const CKindInfo& k : kKinds) {
        const std::string_view known = k.name;
        if (known.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < known.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(name[i])) == known[i];
        if (same) {
            *pKind = k.kind;
            return true;
        }
    }
    return false;
}

int ChecksumDigits(ChecksumKind kind)
{
    return Info(kind).digits;
}

bool ChecksumNeedsWords(ChecksumKind kind)
{
    return kind == ChecksumKind::stm32;
}

CChecksum::CChecksum(ChecksumKind kind) : m_kind(kind)
{
    const CCrcParameters& c = Info(kind).crc;
    if (c.width > 0)
        m_nState = c.init;
    else if (kind == ChecksumKind::adler32)
        m_nState = 1;
}

void CChecksum::FlushWord()
{
    // The word read little-endian, fed most significant byte first.
    const std::uint8_t bytes[4] = {m_word[3], m_word[2], m_word[1], m_word[0]};
    m_nState = CrcUpdate(ChecksumKind::crc32Mpeg2, m_nState, bytes, 4);
}

void CChecksum::Update(const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    switch (m_kind) {
    case ChecksumKind::adler32: {
        std::uint32_t a = m_nState & 0xFFFF;
        std::uint32_t b = m_nState >> 16;
        for (std::size_t left = length; left > 0;) {
            // 5552 bytes keep b below 2^32 before it is reduced (zlib's NMAX).
            std::size_t n = left < 5552 ? left : 5552;
            left -= n;
            while (n-- > 0) {
                a += *p++;
                b += a;
            }
            a %= kAdlerModulus;
            b %= kAdlerModulus;
        }
        m_nState = (b << 16) | a;
        break;
    }
    case ChecksumKind::sum8:
    case ChecksumKind::sum16: {
        std::uint32_t sum = m_nState;
        for (std::size_t i = 0; i < length; ++i)
            sum += p[i];
        m_nState = sum & (m_kind == ChecksumKind::sum8 ? 0xFFu : 0xFFFFu);
        break;
    }
    case ChecksumKind::stm32:
        for (std::size_t i = 0; i < length; ++i) {
            m_word[(m_nLength + i) & 3] = p[i];
            if (((m_nLength + i) & 3) == 3)
                FlushWord();
        }
        break;
    default:
        m_nState = CrcUpdate(m_kind, m_nState, p, length);
        break;
    }
    m_nLength += length;
}

void CChecksum::UpdateRun(std::uint8_t value, std::uint64_t count)
{
    switch (m_kind) {
    case ChecksumKind::adler32: {
        // a grows by value each byte; b by each new a: count a + value
        // count (count + 1) / 2.
        const std::uint64_t a = m_nState & 0xFFFF;
        const std::uint64_t b = m_nState >> 16;
        const std::uint64_t n = Mod(count, kAdlerModulus);
        // count (count + 1) / 2 without overflow: halve the even factor first.
        const std::uint64_t triangle = count % 2 == 0 ? Mod(count / 2, kAdlerModulus) * Mod(count + 1, kAdlerModulus)
                                                      : n * Mod((count + 1) / 2, kAdlerModulus);
        const std::uint64_t newA = (a + value * n) % kAdlerModulus;
        const std::uint64_t newB = (b + n * a + value * (triangle % kAdlerModulus)) % kAdlerModulus;
        m_nState = static_cast<std::uint32_t>((newB << 16) | newA);
        m_nLength += count;
        return;
    }
    case ChecksumKind::sum8:
    case ChecksumKind::sum16:
        m_nState = static_cast<std::uint32_t>((m_nState + value * Mod(count, 0x10000))
                                              & (m_kind == ChecksumKind::sum8 ? 0xFFu : 0xFFFFu));
        m_nLength += count;
        return;
    case ChecksumKind::stm32: {
        // The partial word is completed a byte at a time; whole words of
        // equal bytes read the same either way round, so they are a run of
        // the plain CRC.
        while (count > 0 && (m_nLength & 3) != 0) {
            Update(&value, 1);
            --count;
        }
        const std::uint64_t words = count / 4;
        if (words > 0) {
            m_nState = CrcRun(ChecksumKind::crc32Mpeg2, m_nState, value, 4 * words);
            m_nLength += 4 * words;
        }
        for (count -= 4 * words; count > 0; --count)
            Update(&value, 1);
        return;
    }
    default:
        m_nState = CrcRun(m_kind, m_nState, value, count);
        m_nLength += count;
        return;
    }
}

std::uint32_t CChecksum::GetValue() const
{
    const CCrcParameters& c = Info(m_kind).crc;
    if (c.width > 0)
        return (m_nState ^ c.xorOut) & Mask(c.width);
    return m_nState;
}
