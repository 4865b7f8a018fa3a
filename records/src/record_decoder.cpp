#include "records/record_decoder.h"
#include "records/format.h"
#include "base/cpu_features.h"

#include "base/file.h"
#include "base/strings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#define ZEM_DECODER_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_DECODER_SSSE3 1
#endif

namespace {

// Whether the SSSE3 paths may run: built with them, and the processor has it.
inline bool HasSsse3()
{
#if defined(ZEM_DECODER_SSSE3)
    return HasCpuFeature(CpuFeature::ssse3);
#else
    return false;
#endif
}

// The fields' places in a line, as signed counts: a field is cut to the bytes
// at hand by its whole line's length.
constexpr long kSAddressAt = static_cast<long>(AddressAt(RecordFormat::sRecord));
constexpr long kSDataAt(char type)
{
    return static_cast<long>(SRecordDataAt(type));
}
constexpr long kHexAddressAt = static_cast<long>(AddressAt(RecordFormat::intelHex));
constexpr long kHexDataAt = static_cast<long>(kIntelHexDataAt);
constexpr long kSum = static_cast<long>(kChecksumDigits);

// The data-line formats. Each takes the address, the 32 hex digit characters
// and the character column. The digits are grouped by byte, word, long or not
// at all, with an extra space between the 8th and the 9th byte.
const char kSrecByte[] =
    "%s : %c%c %c%c %c%c %c%c %c%c %c%c %c%c %c%c  %c%c %c%c %c%c %c%c %c%c %c%c %c%c %c%c : %-16s";
const char kSrecWord[] =
    "%s : %c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c  %c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c : %-16s";
const char kSrecLong[] =
    "%s : %c%c%c%c%c%c%c%c %c%c%c%c%c%c%c%c  %c%c%c%c%c%c%c%c %c%c%c%c%c%c%c%c : %-16s";
const char kSrecNone[] =
    "%s : %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c : %-16s";
const char kIhexByte[] =
    "%-4s : %c%c %c%c %c%c %c%c %c%c %c%c %c%c %c%c  %c%c %c%c %c%c %c%c %c%c %c%c %c%c %c%c : %-16s";
const char kIhexWord[] =
    "%-4s : %c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c  %c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c : %-16s";
const char kIhexLong[] =
    "%-4s : %c%c%c%c%c%c%c%c %c%c%c%c%c%c%c%c  %c%c%c%c%c%c%c%c %c%c%c%c%c%c%c%c : %-16s";
const char kIhexNone[] =
    "%-4s : %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c : %-16s";

struct Layout {
    const char* pszFormat;
    int nLineWidth; // with a full address and a 16-byte column
};

// [Intel HEX][boundary: byte, word, long, none]
const Layout kLayouts[2][4] = {
    {{kSrecByte, 78}, {kSrecWord, 70}, {kSrecLong, 66}, {kSrecNone, 62}},
    {{kIhexByte, 74}, {kIhexWord, 66}, {kIhexLong, 62}, {kIhexNone, 58}},
};

const char kHexDigits[] = "0123456789ABCDEF";

// A record is filled up to 16 bytes of digits with these.
const char kBlankDigits[] = "                                ";

// Substring of at most n bytes from k that clamps like the framework's Mid.
// Kept on string_view so the per-line path copies nothing.
std::string_view Sub(std::string_view line, long k, long n)
{
    if (k < 0 || n <= 0 || static_cast<size_t>(k) >= line.size())
        return {};
    return line.substr(static_cast<size_t>(k), static_cast<size_t>(n));
}

// What printf's "%s" takes of a field: everything before the first NUL.
// Fields are a few bytes long, too short to be worth a call of memchr.
std::string_view AsCString(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && s[n] != '\0')
        ++n;
    return s.substr(0, n);
}

bool IsPlainAscii(const char* text, size_t n)
{
    std::uint64_t any = 0;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + k, 8);
        any |= word;
    }
    for (; k < n; ++k)
        any |= static_cast<unsigned char>(text[k]);
    return (any & 0x8080808080808080ULL) == 0;
}

// Bytes that "%s" with this field width makes of value (already cut at NUL).
template <typename Field>
size_t FieldLength(std::string_view value, const Field& field)
{
    return std::max(value.size(), static_cast<size_t>(field.nWidth));
}

char* PutText(char* p, std::string_view text)
{
    // copy_n, not memcpy: an empty view may carry a null pointer.
    return std::copy_n(text.data(), text.size(), p);
}

// Writes value justified in a field of nField bytes.
char* PutField(char* p, std::string_view value, size_t nField, bool bLeft)
{
    const size_t pad = nField - value.size();
    if (!bLeft) {
        std::memset(p, ' ', pad);
        p += pad;
    }
    p = PutText(p, value);
    if (bLeft) {
        std::memset(p, ' ', pad);
        p += pad;
    }
    return p;
}

// Copies the digits group by group; a fixed length lets memcpy be inlined.
template <size_t N>
void CopyRuns(char* middle, const int* anRunOffset, int nRuns, const char* digits)
{
    for (int r = 0; r < nRuns; ++r)
        std::memcpy(middle + anRunOffset[r], digits + r * N, N);
}

// The upper-cased copy only ever turns a single-byte a-z into A-Z; a double-
// byte character goes through unchanged, trail byte included.
inline unsigned char UpperSingleByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

inline bool IsTrailByteValue(int w)
{
    return (w >= 64 && w <= 126) || (w >= 128 && w <= 252);
}

// What a pair of digits adds to the character column, by its value: the byte
// itself, "." or " ", or 0 where a lead byte needs a look at the next pair.
// A value runs from 16 * -1 + -1 (two non-digits) to 16 * 15 + 16 (a last F
// paired with the end of the text).
struct ColumnBytes {
    static constexpr int kLowest = -17;
    static constexpr int kHighest = 256;
    char abyByte[kHighest - kLowest + 1];

    constexpr ColumnBytes() : abyByte{}
    {
        for (int v = kLowest; v <= kHighest; ++v) {
            char c = '.';
            if (v < 0)
                c = ' ';
            else if ((v >= 32 && v <= 126) || (v >= 161 && v <= 223))
                c = static_cast<char>(v);
            else if ((v >= 129 && v <= 159) || (v >= 224 && v <= 239))
                c = 0;
            abyByte[v - kLowest] = c;
        }
    }
    constexpr char Of(int v) const { return abyByte[v - kLowest]; }
};
constexpr ColumnBytes kColumnBytes;

// The column text of n digits, given the value d(k) of the k-th digit (d(n) is
// the end of the text) and column(i), the byte of the pair at i by its value.
template <typename Value, typename Column>
size_t ColumnText(size_t n, Value d, Column column, char* text)
{
    size_t out = 0;
    for (size_t i = 0; i < n; i += 2) {
        const char c = column(i);
        if (c != 0) {
            text[out++] = c;
            continue;
        }
        // A lead byte forms a double-byte character only with a valid trail
        // byte in the next pair; then both pairs are consumed.
        if (i + 3 < n) {
            const int w = 16 * d(i + 2) + d(i + 3);
            if (IsTrailByteValue(w)) {
                text[out++] = static_cast<char>(16 * d(i) + d(i + 1));
                text[out++] = static_cast<char>(w);
                i += 2;
                continue;
            }
        }
        text[out++] = '.';
    }
    return out;
}

#if defined(ZEM_DECODER_SSE2)
// Digit values of 16 ASCII bytes: 0 to 15, or -1 for a byte that is no digit
// once a to z are upper-cased. Signed compares are right for bytes below 0x80.
inline __m128i DigitValues16(__m128i c)
{
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('z' + 1)));
    const __m128i u = _mm_sub_epi8(c, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    const __m128i dec =
        _mm_and_si128(_mm_cmpgt_epi8(u, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(u, _mm_set1_epi8('9' + 1)));
    const __m128i hex =
        _mm_and_si128(_mm_cmpgt_epi8(u, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(u, _mm_set1_epi8('F' + 1)));
    const __m128i value = _mm_or_si128(_mm_and_si128(dec, _mm_sub_epi8(u, _mm_set1_epi8('0'))),
                                       _mm_and_si128(hex, _mm_sub_epi8(u, _mm_set1_epi8('A' - 10))));
    return _mm_or_si128(value, _mm_andnot_si128(_mm_or_si128(dec, hex), _mm_set1_epi8(-1)));
}

// The 8 pair values 16 * d(first) + d(second) of 16 digit values, as 16-bit
// lanes from -17 to 255.
inline __m128i PairValues8(__m128i d)
{
    const __m128i first = _mm_srai_epi16(_mm_slli_epi16(d, 8), 8);
    const __m128i second = _mm_srai_epi16(d, 8);
    return _mm_add_epi16(_mm_slli_epi16(first, 4), second);
}

inline __m128i Within(__m128i v, short lowest, short highest)
{
    return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<short>(lowest - 1))),
                         _mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<short>(highest + 1))));
}

// The column byte of each pair value, as kColumnBytes has it; a lead byte
// gives "." here, put right afterwards when a trail byte follows.
inline __m128i ColumnBytes8(__m128i v)
{
    const __m128i shown = _mm_or_si128(Within(v, 32, 126), Within(v, 161, 223));
    const __m128i negative = _mm_cmplt_epi16(v, _mm_setzero_si128());
    const __m128i other = _mm_or_si128(_mm_and_si128(negative, _mm_set1_epi16(' ')),
                                       _mm_andnot_si128(negative, _mm_set1_epi16('.')));
    return _mm_or_si128(_mm_and_si128(shown, v), _mm_andnot_si128(shown, other));
}

inline unsigned LaneMask(__m128i a, __m128i b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}

// Lead bytes, in order: each takes a valid trail byte in the next pair with
// it, that pair then being no lead byte of its own. Bit k of lead and trail
// tells whether the value of pair k is one; value holds the 16 pair values.
inline void ResolveLeadBytes(unsigned lead, unsigned trail, const unsigned char* value, char* text)
{
    while (lead != 0) {
        const int at = __builtin_ctz(lead);
        if (at < 15 && ((trail >> (at + 1)) & 1u) != 0) {
            text[at] = static_cast<char>(value[at]);
            text[at + 1] = static_cast<char>(value[at + 1]);
            lead &= ~((2u << (at + 1)) - 1u);
        } else {
            lead &= lead - 1;
        }
    }
}

// The column text of 32 ASCII digits, 16 pairs at a time: false, and nothing
// written, when a byte is 0x80 or more (a double-byte character is then
// copied through unchanged by the plain path).
bool ColumnText32(const char* hex, char* text)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
        return false;
    const __m128i va = PairValues8(DigitValues16(a));
    const __m128i vb = PairValues8(DigitValues16(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_packus_epi16(ColumnBytes8(va), ColumnBytes8(vb)));
    unsigned lead = LaneMask(_mm_or_si128(Within(va, 129, 159), Within(va, 224, 239)),
                             _mm_or_si128(Within(vb, 129, 159), Within(vb, 224, 239)));
    if (lead == 0)
        return true;
    const unsigned trail = LaneMask(_mm_or_si128(Within(va, 64, 126), Within(va, 128, 252)),
                                    _mm_or_si128(Within(vb, 64, 126), Within(vb, 128, 252)));
    alignas(16) unsigned char value[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(value), _mm_packus_epi16(va, vb));
    ResolveLeadBytes(lead, trail, value, text);
    return true;
}
#endif

#if defined(ZEM_DECODER_SSSE3)
// The middle of a data line, 16-byte piece by piece: shuffles of the
// first 16 digits and the last 16, the literal text laid over them; then
// the column, and the tail.
// N pieces, or nPieces when N is 0: a count known here unrolls the loop.
template <int N, typename Layout>
__attribute__((target("ssse3"), always_inline)) inline void PutPieces(const Layout& layout, __m128i first,
                                                                      __m128i second, char* dest)
{
    auto mask = [](const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
    const int nPieces = N > 0 ? N : layout.nPieces;
#pragma GCC unroll 8
    for (int i = 0; i < nPieces; ++i) {
        const __m128i piece = _mm_or_si128(mask(layout.abyLiteral[i]),
                                           _mm_or_si128(_mm_shuffle_epi8(first, mask(layout.abyShuffle[i][0])),
                                                        _mm_shuffle_epi8(second, mask(layout.abyShuffle[i][1]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + layout.anStart[i]), piece);
    }
}

template <typename Layout>
__attribute__((target("ssse3"), always_inline)) inline void PutAfterAddress(const Layout& layout, __m128i first,
                                                                            __m128i second, __m128i column,
                                                                            char* dest)
{
    switch (layout.nPieces) {
    case 2:
        PutPieces<2>(layout, first, second, dest);
        break;
    case 3:
        PutPieces<3>(layout, first, second, dest);
        break;
    case 4:
        PutPieces<4>(layout, first, second, dest);
        break;
    default:
        PutPieces<0>(layout, first, second, dest);
        break;
    }
    char* p = dest + layout.strMiddle.size();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), column);
    if (!layout.strTail.empty())
        std::copy_n(layout.strTail.data(), layout.strTail.size(), p + 16);
}

// What a pair value is, told by a bit that both a table of its high half and
// a table of its low half carry: shown as itself (32-126, 161-223), a lead
// byte (129-159, 224-239), a trail byte (64-126, 128-252). The "except"
// bits leave out one end of a row: 0x7F, 0x80, 0xA0, 0xFD-0xFF.
enum : unsigned char {
    kShownRow = 0x01,
    kShownRowBut7F = 0x02,
    kShownRowButA0 = 0x04,
    kLeadRow = 0x08,
    kLeadRowBut80 = 0x10,
    kTrailRow = 0x20,
    kTrailRowBut7F = 0x40,
    kTrailRowToFC = 0x80,
};
constexpr unsigned char kShownBits = kShownRow | kShownRowBut7F | kShownRowButA0;
constexpr unsigned char kLeadBits = kLeadRow | kLeadRowBut80;
constexpr unsigned char kTrailBits = kTrailRow | kTrailRowBut7F | kTrailRowToFC;

// The column bytes of 16 pair values (every digit a digit), as ColumnText
// makes them: each lead byte with a trail byte in the next pair takes that
// pair with it, unless it is itself the trail of the pair before; worked
// out for all 16 at once, without a branch on the bytes.
__attribute__((target("ssse3"), always_inline)) inline __m128i ColumnOfValues(__m128i v)
{
    const __m128i high = _mm_setr_epi8(0, 0, kShownRow, kShownRow, kShownRow | kTrailRow, kShownRow | kTrailRow,
                                       kShownRow | kTrailRow, kShownRowBut7F | kTrailRowBut7F,
                                       kLeadRowBut80 | kTrailRow, kLeadRow | kTrailRow, kShownRowButA0 | kTrailRow,
                                       kShownRow | kTrailRow, kShownRow | kTrailRow, kShownRow | kTrailRow,
                                       kLeadRow | kTrailRow, static_cast<char>(kTrailRowToFC));
    constexpr char kWholeRow = kShownRow | kLeadRow | kTrailRow;
    constexpr char kBut0 = kWholeRow | kShownRowBut7F | kTrailRowBut7F | static_cast<char>(kTrailRowToFC);
    constexpr char kMiddle = static_cast<char>(0xFF);
    constexpr char kToE = kWholeRow | kShownRowBut7F | kTrailRowBut7F | kShownRowButA0 | kLeadRowBut80;
    constexpr char kButF = kWholeRow | kShownRowButA0 | kLeadRowBut80;
    const __m128i low = _mm_setr_epi8(kBut0, kMiddle, kMiddle, kMiddle, kMiddle, kMiddle, kMiddle, kMiddle, kMiddle,
                                      kMiddle, kMiddle, kMiddle, kMiddle, kToE, kToE, kButF);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i kind = _mm_and_si128(_mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)),
                                       _mm_shuffle_epi8(low, _mm_and_si128(v, nibble)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i hidden = _mm_cmpeq_epi8(_mm_and_si128(kind, _mm_set1_epi8(kShownBits)), zero);
    const __m128i shown = _mm_or_si128(_mm_andnot_si128(hidden, v), _mm_and_si128(hidden, _mm_set1_epi8('.')));
    const unsigned lead =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(kind, _mm_set1_epi8(kLeadBits)), zero)));
    const unsigned trail = ~static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(kind, _mm_set1_epi8(static_cast<char>(kTrailBits))), zero)));
    // Bit k: a lead byte in pair k and a trail byte in pair k + 1. In a run
    // of such bits the first takes its next pair, the second is that pair,
    // the third takes again: every other bit from the run's start. Adding
    // the starts at even places clears those runs (the carry runs through
    // them), which tells them from the runs that start at odd places.
    const unsigned can = lead & (trail >> 1) & 0x7FFFu;
    const unsigned starts = can & ~(can << 1);
    const unsigned cleared = can + (starts & 0x5555u);
    const unsigned taking = ((can & ~cleared) & 0x5555u) | ((can & cleared) & 0xAAAAu);
    const unsigned whole = taking | (taking << 1);
    // The 16 bits of whole as 16 byte masks.
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(whole)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const __m128i kept = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
    return _mm_or_si128(_mm_and_si128(kept, v), _mm_andnot_si128(kept, shown));
}

// The 16 digit values of 16 ASCII bytes (a-f counting as A-F), and in
// *pNotDigit the bytes that are no digit.
__attribute__((target("ssse3"), always_inline)) inline __m128i NibblesOf(__m128i c, __m128i* pNotDigit)
{
    // A digit is 0-9 in row 3, or 1-6 in rows 4 and 6; letters add 9.
    const __m128i rows = _mm_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i columns = _mm_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m128i letters = _mm_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i row = _mm_and_si128(_mm_srli_epi16(c, 4), nibble);
    const __m128i column = _mm_and_si128(c, nibble);
    const __m128i digit = _mm_and_si128(_mm_shuffle_epi8(rows, row), _mm_shuffle_epi8(columns, column));
    *pNotDigit = _mm_or_si128(*pNotDigit, _mm_cmpeq_epi8(digit, _mm_setzero_si128()));
    return _mm_add_epi8(column, _mm_shuffle_epi8(letters, row));
}

// The column of 32 ASCII digits a, b (no byte of 0x80 or more) into
// *pColumn. Where one is no digit, the way of ColumnText32 with its values
// of -1, or, without bFallBack, false and no column.
__attribute__((target("ssse3"), always_inline)) inline bool ColumnOfDigits(__m128i a, __m128i b, const char* hex,
                                                                           bool bFallBack, __m128i* pColumn)
{
    __m128i notDigit = _mm_setzero_si128();
    const __m128i da = NibblesOf(a, &notDigit);
    const __m128i db = NibblesOf(b, &notDigit);
    if (_mm_movemask_epi8(notDigit) != 0) {
        if (!bFallBack)
            return false;
        alignas(16) char text[16];
        ColumnText32(hex, text);
        *pColumn = _mm_load_si128(reinterpret_cast<const __m128i*>(text));
        return true;
    }
    // 16 * first + second, 0 to 255 in each 16-bit lane, then as bytes.
    const __m128i weights = _mm_set1_epi16(0x0110);
    *pColumn = ColumnOfValues(_mm_packus_epi16(_mm_maddubs_epi16(da, weights), _mm_maddubs_epi16(db, weights)));
    return true;
}

__attribute__((target("ssse3"))) bool ColumnText32Ssse3(const char* hex, char* text)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
        return false;
    __m128i column;
    ColumnOfDigits(a, b, hex, true, &column);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), column);
    return true;
}
#endif

} // namespace

// The digit and column tables depend only on the digit alphabet, so every
// decoder shares one set, built the first time a decoder is made.
struct CRecordDecoder::DigitTables {
    signed char anDigitValue[256];
    signed char anUpperDigitValue[256];
    char achPairColumn[128 * 128];

    DigitTables()
    {
        // A digit's value is its first index in the alphabet; everything else
        // is no digit at all.
        const std::string_view digits = kHexDigits;
        std::fill(std::begin(anDigitValue), std::end(anDigitValue), static_cast<signed char>(-1));
        for (size_t k = digits.size(); k-- > 0;)
            anDigitValue[static_cast<unsigned char>(digits[k])] = static_cast<signed char>(k);
        for (int c = 0; c < 256; ++c)
            anUpperDigitValue[c] = anDigitValue[UpperSingleByte(static_cast<unsigned char>(c))];
        for (int first = 0; first < 128; ++first) {
            for (int second = 0; second < 128; ++second) {
                const int v = 16 * anUpperDigitValue[first] + anUpperDigitValue[second];
                achPairColumn[first << 7 | second] = kColumnBytes.Of(v);
            }
        }
    }

    static const DigitTables& Shared()
    {
        static const DigitTables tables;
        return tables;
    }
};

CRecordDecoder::CRecordDecoder()
    : m_bIntelHex(FALSE)
    , m_nBoundary(0)
    , m_nLineWidth(0)
    , m_strHexDigits(kHexDigits)
    , m_pszFormat(nullptr)
    , m_anDigitValue(DigitTables::Shared().anDigitValue)
    , m_anUpperDigitValue(DigitTables::Shared().anUpperDigitValue)
    , m_achPairColumn(DigitTables::Shared().achPairColumn)
{
    SelectLayout();
}

CRecordDecoder::~CRecordDecoder() = default;

void CRecordDecoder::SelectLayout()
{
    const int row = m_bIntelHex ? 1 : 0;
    const int column = (m_nBoundary == 0 || m_nBoundary == 1 || m_nBoundary == 2) ? m_nBoundary : 3;
    m_pszFormat = kLayouts[row][column].pszFormat;
    m_nLineWidth = kLayouts[row][column].nLineWidth;
    m_layout = SharedLayout(row, column);
}

const CRecordDecoder::PreparedLayout& CRecordDecoder::SharedLayout(int row, int column)
{
    // Each of the eight layouts is taken apart once, for every decoder.
    static const auto layouts = [] {
        std::array<std::array<PreparedLayout, 4>, 2> all;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                if (!PrepareLayout(kLayouts[r][c].pszFormat, all[r][c]))
                    all[r][c].pszSource = nullptr;
        return all;
    }();
    return layouts[row][column];
}

// Accepts text, "%%", then "%s" (address), 32 "%c" and "%s" (column), where
// each "%s" may carry "-" and a width. Anything else is left to printf.
bool CRecordDecoder::PrepareLayout(const char* pszFormat, PreparedLayout& layout)
{
    layout = PreparedLayout();
    if (pszFormat == nullptr)
        return false;
    enum { kHead, kMiddle, kTail } stage = kHead;
    int nDigits = 0;
    CString* literal = &layout.strHead;
    for (const char* p = pszFormat; *p != '\0';) {
        if (*p != '%') {
            literal->push_back(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            literal->push_back(*p++);
            continue;
        }
        bool bLeft = false;
        while (*p == '-') {
            bLeft = true;
            ++p;
        }
        if (*p == '0')
            return false; // a flag, not a width
        int nWidth = 0;
        while (*p >= '0' && *p <= '9') {
            nWidth = nWidth * 10 + (*p++ - '0');
            if (nWidth > 4096)
                return false;
        }
        const char conversion = *p;
        if (conversion == 's' && stage == kHead) {
            layout.address = {bLeft, nWidth};
            literal = &layout.strMiddle;
            stage = kMiddle;
        } else if (conversion == 's' && stage == kMiddle && nDigits == kDigits) {
            layout.column = {bLeft, nWidth};
            literal = &layout.strTail;
            stage = kTail;
        } else if (conversion == 'c' && stage == kMiddle && nDigits < kDigits && !bLeft && nWidth == 0) {
            layout.anSlot[nDigits++] = static_cast<int>(layout.strMiddle.size());
            layout.strMiddle.push_back(' ');
        } else {
            return false;
        }
        ++p;
    }
    if (stage != kTail)
        return false;
    for (int k = 0; k < kDigits;) {
        int n = 1;
        while (k + n < kDigits && layout.anSlot[k + n] == layout.anSlot[k] + n)
            ++n;
        if (layout.nRuns > 0 && n != layout.nRunLength) {
            layout.nRunLength = 0;
            break;
        }
        layout.nRunLength = n;
        layout.anRunOffset[layout.nRuns++] = layout.anSlot[k];
        k += n;
    }
    layout.pszSource = pszFormat;
    PrepareShuffle(layout);
    return true;
}

void CRecordDecoder::PrepareShuffle(PreparedLayout& layout)
{
    layout.nPieces = 0;
    layout.nAfterAddress = 0;
    // The column of 32 digits is always 16 bytes: a wider field pads it.
    if (layout.column.nWidth > kDigits / 2)
        return;
    // The middle, where each byte comes from a digit (0 to 31) or the
    // literal text (-1), is put together piece by piece; the column is then
    // stored whole after it, and the tail copied.
    const int total = static_cast<int>(layout.strMiddle.size());
    std::vector<int> source(static_cast<size_t>(total), -1);
    CString literal = layout.strMiddle;
    for (int k = 0; k < kDigits; ++k) {
        source[static_cast<size_t>(layout.anSlot[k])] = k;
        literal[static_cast<size_t>(layout.anSlot[k])] = '\0';
    }
    const int nPieces = (total + 15) / 16;
    if (total < 16 || nPieces > PreparedLayout::kMaxPieces)
        return;
    for (int i = 0; i < nPieces; ++i) {
        // The last piece ends where the middle ends, over the one before it
        // where the length is no multiple of 16: no byte is written past
        // the middle.
        const int start = std::min(16 * i, total - 16);
        layout.anStart[i] = start;
        for (int q = 0; q < 16; ++q) {
            const int at = start + q;
            const int from = source[static_cast<size_t>(at)];
            for (int r = 0; r < 2; ++r)
                layout.abyShuffle[i][r][q] = from >= 0 && from / 16 == r ? static_cast<unsigned char>(from % 16) : 0x80;
            layout.abyLiteral[i][q] = static_cast<unsigned char>(literal[static_cast<size_t>(at)]);
        }
    }
    layout.nPieces = nPieces;
    layout.nAfterAddress = total + kDigits / 2 + static_cast<int>(layout.strTail.size());
}

#if defined(ZEM_DECODER_SSSE3)
__attribute__((target("ssse3")))
#endif
bool CRecordDecoder::ShuffleDataLine(std::string_view address, const char* digits, const char* column,
                                     CString& out) const
{
    if (!HasSsse3() || m_layout.nPieces == 0)
        return false;
    const std::string_view addressText = AsCString(address);
    const size_t nAddressField = FieldLength(addressText, m_layout.address);
    const size_t nHead = m_layout.strHead.size() + nAddressField;
    out.resize(nHead + static_cast<size_t>(m_layout.nAfterAddress));
    char* p = PutText(out.data(), m_layout.strHead);
    p = PutField(p, addressText, nAddressField, m_layout.address.bLeft);
#if defined(ZEM_DECODER_SSSE3)
    PutAfterAddress(m_layout, _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 16)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(column)), p);
#else
    (void)digits;
    (void)column;
#endif
    return true;
}

std::size_t CRecordDecoder::WholeDataLineRoom() const
{
    return m_layout.strHead.size() + std::max<std::size_t>(8, static_cast<std::size_t>(m_layout.address.nWidth))
        + static_cast<std::size_t>(m_layout.nAfterAddress);
}

#if defined(ZEM_DECODER_SSSE3)
__attribute__((target("ssse3"), always_inline))
#endif
inline char* CRecordDecoder::PutWholeDataLine(std::string_view line, char* dest, bool bEnd) const
{
#if defined(ZEM_DECODER_SSSE3)
    // The same fields as DecodeLineHead takes, when the line holds all of
    // them: an address of its full length and at least 32 data digits
    // before the checksum.
    const std::size_t L = line.size();
    const char* const s = line.data();
    // The address text in a register, made of a load of the line's bytes
    // before it: a 4-digit address takes "0000" in place of "S1" and the
    // count, a 6-digit one "00" in place of the count.
    std::uint64_t address = 0;
    std::size_t nAddress = 8;
    std::size_t at = 0;
    if (!m_bIntelHex) {
        if (L < 2 || s[0] != RecordStart(RecordFormat::sRecord))
            return nullptr;
        if (!IsSRecordData(s[1]))
            return nullptr;
        at = SRecordDataAt(s[1]);
        if (L < at + kDigits + 2)
            return nullptr;
        std::memcpy(&address, s + at - 8, 8);
        const std::uint64_t kept = ~std::uint64_t{0} << (8 * (12 - at));
        address = (address & kept) | (0x3030303030303030ULL & ~kept);
    } else {
        if (L < kIntelHexDataAt || s[0] != ':' || s[kIntelHexTypeAt + 1] != '0')
            return nullptr;
        at = kIntelHexDataAt;
        if (L < at + kDigits + 2)
            return nullptr;
        std::uint32_t four;
        std::memcpy(&four, s + kHexAddressAt, 4);
        address = four | 0xFFFFFFFF00000000ULL; // no NUL in the bytes beyond
        nAddress = 4;
    }
    // An address cut by a NUL is left to the general path.
    if (((address - 0x0101010101010101ULL) & ~address & 0x8080808080808080ULL) != 0)
        return nullptr;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 16));
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0)
        return nullptr; // a double-byte character among the digits
    __m128i column;
    if (!ColumnOfDigits(first, second, s + at, !bEnd, &column))
        return nullptr;
    if (bEnd) {
        // Only the end, for a search, of a line that holds nothing but digits
        // and the layout's literal text before its column: an address of
        // digits too.
        __m128i notDigit = _mm_setzero_si128();
        NibblesOf(_mm_cvtsi64_si128(static_cast<long long>(address)), &notDigit);
        if ((_mm_movemask_epi8(notDigit) & ((1 << nAddress) - 1)) != 0)
            return nullptr;
        const int last = m_layout.nPieces - 1;
        auto mask = [](const unsigned char* bytes) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        };
        const __m128i piece =
            _mm_or_si128(mask(m_layout.abyLiteral[last]),
                         _mm_or_si128(_mm_shuffle_epi8(first, mask(m_layout.abyShuffle[last][0])),
                                      _mm_shuffle_epi8(second, mask(m_layout.abyShuffle[last][1]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), piece);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), column);
        std::copy_n(m_layout.strTail.data(), m_layout.strTail.size(), dest + 32);
        return dest + 32 + m_layout.strTail.size();
    }
    char* p = dest;
    if (m_layout.strHead.empty() && m_layout.address.nWidth <= static_cast<int>(nAddress)) {
        // Every layout of ours: the address and nothing before it. Its
        // bytes beyond a 4-digit address are overwritten by the pieces.
        std::memcpy(p, &address, 8);
        p += nAddress;
    } else {
        char text[8];
        std::memcpy(text, &address, 8);
        const std::string_view value(text, nAddress);
        p = PutText(p, m_layout.strHead);
        p = PutField(p, value, FieldLength(value, m_layout.address), m_layout.address.bLeft);
    }
    PutAfterAddress(m_layout, first, second, column, p);
    return p + m_layout.nAfterAddress;
#else
    (void)line;
    (void)dest;
    (void)bEnd;
    return nullptr;
#endif
}

char* CRecordDecoder::CLineBatch::Reserve(std::size_t used, std::size_t n)
{
    if (n > m_nCapacity) {
        // Grown as the lines need, to a little over kBatchBytes at most for
        // lines of ordinary length: a batch kept for a pass is made once, and
        // one used for a few short lines stays small.
        const std::size_t capacity = std::max<std::size_t>({n, 2 * m_nCapacity, 4096});
        std::unique_ptr<char[]> buffer(new char[capacity]);
        std::copy_n(m_buffer.get(), used, buffer.get());
        m_buffer = std::move(buffer);
        m_nCapacity = capacity;
    }
    return m_buffer.get();
}

namespace {

// The line ends of a run of lines 64 bytes at a time, where the run has
// them, and memchr's way in its last bytes: most lines of a download file
// are shorter than 64 bytes, too short to pay for a call of memchr.
class CLineEnds {
public:
    explicit CLineEnds(const char* end) : m_end(end) {}

    // The first LF at or after from, or null.
    const char* Next(const char* from) const
    {
        while (m_end - from >= 64) {
            if (const std::uint64_t bits = LineFeeds(from))
                return from + __builtin_ctzll(bits);
            from += 64;
        }
        return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(m_end - from)));
    }

    // The next line as TakeBlockLine takes it.
    std::string_view Take(const char*& p) { return TakeLineTo(p, Next(p), m_end); }

private:
    static std::uint64_t LineFeeds(const char* data)
    {
#if defined(ZEM_DECODER_SSE2)
        const __m128i lf = _mm_set1_epi8('\n');
        std::uint64_t bits = 0;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
            bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))))
                << (16 * k);
        }
        return bits;
#else
        std::uint64_t bits = 0;
        for (int k = 0; k < 64; ++k)
            bits |= static_cast<std::uint64_t>(data[k] == '\n') << k;
        return bits;
#endif
    }

    const char* const m_end;
};

} // namespace

bool CRecordDecoder::HasWholeDataLines() const
{
    return HasSsse3() && m_layout.nPieces > 0 && m_layout.pszSource != nullptr
        && m_layout.pszSource == m_pszFormat;
}

std::string_view CRecordDecoder::DecodeLinesToSearch(const char*& p, const char* end, CLineBatch& batch,
                                                     std::string_view text, std::size_t* pLines) const
{
    // Before its column a whole data record's decoded line holds digits,
    // the layout's literal text and blanks only.
    bool abBefore[256] = {};
    for (const unsigned char c : std::string_view("0123456789ABCDEFabcdef "))
        abBefore[c] = true;
    for (const unsigned char c : m_layout.strHead)
        abBefore[c] = true;
    for (const unsigned char c : m_layout.strMiddle)
        abBefore[c] = true;
    const bool bOther =
        std::any_of(text.begin(), text.end(), [&](char c) { return !abBefore[static_cast<unsigned char>(c)]; });
    if (HasWholeDataLines() && bOther && text.size() <= 16)
        return DecodeWholeLines(p, end, batch, pLines, true);
    return DecodeLines(p, end, batch, pLines);
}

std::string_view CRecordDecoder::DecodeLines(const char*& p, const char* end, CLineBatch& batch,
                                             std::size_t* pLines) const
{
    if (HasWholeDataLines())
        return DecodeWholeLines(p, end, batch, pLines, false);
    std::size_t used = 0;
    std::size_t nLines = 0;
    char* buffer = batch.Reserve(0, 0);
    CLineEnds lineEnds(end);
    while (p < end && used < kBatchBytes) {
        buffer = PutDecodedLine(lineEnds.Take(p), batch, &used);
        ++nLines;
    }
    if (pLines)
        *pLines = nLines;
    return std::string_view(buffer, used);
}

char* CRecordDecoder::PutDecodedLine(std::string_view line, CLineBatch& batch, std::size_t* pUsed) const
{
    DecodeLine(line, batch.m_line);
    char* const buffer = batch.Reserve(*pUsed, *pUsed + batch.m_line.size() + 1);
    std::copy_n(batch.m_line.data(), batch.m_line.size(), buffer + *pUsed);
    *pUsed += batch.m_line.size();
    buffer[(*pUsed)++] = '\n';
    return buffer;
}

#if defined(ZEM_DECODER_SSSE3)
__attribute__((target("ssse3")))
#endif
std::string_view CRecordDecoder::DecodeWholeLines(const char*& p, const char* end, CLineBatch& batch,
                                                  std::size_t* pLines, bool bEnds) const
{
    const std::size_t room = WholeDataLineRoom() + 1;
    std::size_t used = 0;
    std::size_t nLines = 0;
    char* buffer = batch.Reserve(0, room);
    CLineEnds lineEnds(end);
    while (p < end && used < kBatchBytes) {
        const std::string_view line = lineEnds.Take(p);
        ++nLines;
        // Room for the longest data line ahead of each line.
        if (batch.m_nCapacity - used < room)
            buffer = batch.Reserve(used, used + room);
        if (char* stop = PutWholeDataLine(line, buffer + used, bEnds)) {
            *stop = '\n';
            used = static_cast<std::size_t>(stop + 1 - buffer);
            continue;
        }
        buffer = PutDecodedLine(line, batch, &used);
    }
    if (pLines)
        *pLines = nLines;
    return std::string_view(buffer, used);
}

CString CRecordDecoder::DecodeLine(const CString& line) const
{
    CString result;
    DecodeLine(std::string_view(line), result);
    return result;
}

void CRecordDecoder::DecodeLine(std::string_view line, CString& out) const
{
    DecodeLineHead(line, static_cast<FileOffset>(line.size()), out);
}

FileOffset CRecordDecoder::DecodeLineHead(std::string_view line, FileOffset length, CString& out) const
{
    // A data line overwrites out in full; only the other results clear it
    // first, so that in an export out keeps the size of the previous line.
    // Fields are taken of the line by its whole length and cut to the bytes
    // at hand.
    const long L = static_cast<long>(length);
    auto sub = [line](long k, long n) { return Sub(line, k, n); };

    if (!m_bIntelHex) {
        if (L < 2 || line[0] != RecordStart(RecordFormat::sRecord)) {
            out.clear();
            return 0;
        }
        char address[8];
        switch (line[1]) {
        case '0': {
            // Name and extension sit at fixed places; the record length is not
            // consulted, so a short header shows its checksum as name bytes.
            char text[12];
            const std::string_view name = sub(kSDataAt('0'), 16);
            const std::string_view ext = sub(kSDataAt('0') + 16, 6);
            out.assign("file name : ");
            out.append(text, HexToText(name.data(), name.size(), text));
            out.push_back('.');
            out.append(text, HexToText(ext.data(), ext.size(), text));
            return 0;
        }
        case '1': {
            const std::string_view field = sub(kSAddressAt, 4);
            std::memcpy(address, "0000", 4);
            std::copy_n(field.data(), field.size(), address + 4);
            FormatDataLine(std::string_view(address, 4 + field.size()), sub(kSDataAt('1'), L - kSDataAt('1') - kSum),
                           out);
            return 0;
        }
        case '2': {
            const std::string_view field = sub(kSAddressAt, 6);
            std::memcpy(address, "00", 2);
            std::copy_n(field.data(), field.size(), address + 2);
            FormatDataLine(std::string_view(address, 2 + field.size()), sub(kSDataAt('2'), L - kSDataAt('2') - kSum),
                           out);
            return 0;
        }
        case '3':
            FormatDataLine(sub(kSAddressAt, 8), sub(kSDataAt('3'), L - kSDataAt('3') - kSum), out);
            return 0;
        case '7':
        case '8':
        case '9': {
            out.assign("entry address ");
            const std::string_view field = sub(kSAddressAt, L - kSAddressAt - kSum);
            const std::string_view address = AsCString(field);
            out.append(address);
            // The address goes on past the bytes at hand, unless a NUL ended it.
            if (address.size() == field.size() && kSAddressAt + static_cast<long>(field.size()) < L - kSum)
                return static_cast<FileOffset>(L - kSum);
            return 0;
        }
        default:
            out.clear();
            return 0;
        }
    }

    // The record type is told by its second digit alone.
    if (L < kHexDataAt || line[0] != RecordStart(RecordFormat::intelHex)) {
        out.clear();
        return 0;
    }
    switch (line[kIntelHexTypeAt + 1]) {
    case '0':
        FormatDataLine(sub(kHexAddressAt, 4), sub(kHexDataAt, L - kHexDataAt - kSum), out);
        return 0;
    case '1':
        out.assign("End of File Record");
        return 0;
    case '2':
        out.assign("Extended Address Record (base address ");
        out.append(AsCString(sub(kHexDataAt, 4)));
        out.push_back(')');
        return 0;
    case '3':
        out.assign("Start Address Record (start address ");
        out.append(AsCString(sub(kHexDataAt, 4)));
        out.push_back(':');
        out.append(AsCString(sub(kHexDataAt + 4, 4)));
        out.push_back(')');
        return 0;
    default:
        out.clear();
        return 0;
    }
}

void CRecordDecoder::FormatDataLine(std::string_view address, std::string_view data, CString& out) const
{
    // Only the first 16 bytes are shown; a short record is filled with blanks.
    // A whole record is copied in one piece of a fixed size, which the vector
    // loads of the column and the shuffles then read back at once.
    char digits[kDigits];
    if (data.size() >= kDigits) {
        std::memcpy(digits, data.data(), kDigits);
    } else {
        std::copy_n(data.data(), data.size(), digits);
        std::memcpy(digits + data.size(), kBlankDigits, kDigits - data.size());
    }
    char column[kDigits / 2];

    const size_t nColumn = HexToText(digits, kDigits, column);
    const std::string_view columnText(column, nColumn);

    const bool bPrepared = m_layout.pszSource != nullptr && m_layout.pszSource == m_pszFormat;
    if (bPrepared && ShuffleDataLine(address, digits, column, out))
        return;
    if (!bPrepared) {
        // The format was not one SelectLayout prepared.
        FormatWithPrintf(address, digits, columnText, out);
        return;
    }

    // Sized once, then filled by copying: this runs for every line of an export.
    const std::string_view addressText = AsCString(address);
    const size_t nAddressField = FieldLength(addressText, m_layout.address);
    const size_t nColumnField = FieldLength(columnText, m_layout.column);
    out.resize(m_layout.strHead.size() + nAddressField + m_layout.strMiddle.size() + nColumnField
               + m_layout.strTail.size());
    char* p = out.data();
    p = PutText(p, m_layout.strHead);
    p = PutField(p, addressText, nAddressField, m_layout.address.bLeft);
    char* middle = p;
    p = PutText(p, m_layout.strMiddle);
    switch (m_layout.nRunLength) {
    case 2:
        CopyRuns<2>(middle, m_layout.anRunOffset, m_layout.nRuns, digits);
        break;
    case 4:
        CopyRuns<4>(middle, m_layout.anRunOffset, m_layout.nRuns, digits);
        break;
    case 8:
        CopyRuns<8>(middle, m_layout.anRunOffset, m_layout.nRuns, digits);
        break;
    case 32:
        CopyRuns<32>(middle, m_layout.anRunOffset, m_layout.nRuns, digits);
        break;
    default:
        for (int k = 0; k < kDigits; ++k)
            middle[m_layout.anSlot[k]] = digits[k];
        break;
    }
    p = PutField(p, columnText, nColumnField, m_layout.column.bLeft);
    PutText(p, m_layout.strTail);
}

void CRecordDecoder::FormatWithPrintf(std::string_view address, const char* digits, std::string_view column,
                                      CString& out) const
{
    if (m_pszFormat == nullptr) {
        out.clear();
        return;
    }
    const CString a(address);
    const CString c(column);
    const char* d = digits;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    out = StrFormat(m_pszFormat, a.c_str(), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                    d[11], d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22], d[23],
                    d[24], d[25], d[26], d[27], d[28], d[29], d[30], d[31], c.c_str());
#pragma GCC diagnostic pop
}

CString CRecordDecoder::HexToText(const CString& hex) const
{
    CString text((hex.size() + 1) / 2, '\0');
    text.resize(HexToText(hex.data(), hex.size(), text.data()));
    return text;
}

size_t CRecordDecoder::HexToText(const char* hex, size_t n, char* text) const
{
#if defined(ZEM_DECODER_SSE2)
    // The 32 digits of every data line.
    if (n == kDigits && VectorPathsOn()) {
#if defined(ZEM_DECODER_SSSE3)
        if (HasSsse3() ? ColumnText32Ssse3(hex, text) : ColumnText32(hex, text))
            return kDigits / 2;
#else
        if (ColumnText32(hex, text))
            return kDigits / 2;
#endif
    }
#endif
    if (IsPlainAscii(hex, n)) {
        // No byte of 0x80 or more, so no double-byte character to copy
        // through unchanged: each pair is valued straight from the text.
        // Record lines are plain ASCII, so nearly every line comes here.
        auto d = [this, hex, n](size_t k) -> int {
            return k < n ? m_anUpperDigitValue[static_cast<unsigned char>(hex[k])] : 16;
        };
        auto column = [this, hex, n, d](size_t i) {
            return i + 1 < n
                ? m_achPairColumn[static_cast<unsigned char>(hex[i]) << 7 | static_cast<unsigned char>(hex[i + 1])]
                : kColumnBytes.Of(16 * d(i) + 16);
        };
        return ColumnText(n, d, column, text);
    }

    signed char small[kDigits + 1];
    std::vector<signed char> large;
    signed char* values = small;
    if (n + 1 > sizeof small) {
        large.resize(n + 1);
        values = large.data();
    }
    DigitValues(hex, n, values);
    auto d = [values](size_t k) -> int { return values[k]; };
    auto column = [values](size_t i) { return kColumnBytes.Of(16 * values[i] + values[i + 1]); };
    return ColumnText(n, d, column, text);
}

void CRecordDecoder::DigitValues(const char* hex, size_t n, signed char* d) const
{
    for (size_t k = 0; k < n;) {
        const unsigned char c = static_cast<unsigned char>(hex[k]);
        if (IsSjisLeadByte(c) && k + 1 < n) {
            // A double-byte character is copied as it is, trail byte included.
            d[k] = m_anDigitValue[c];
            d[k + 1] = m_anDigitValue[static_cast<unsigned char>(hex[k + 1])];
            k += 2;
        } else {
            d[k] = m_anUpperDigitValue[c];
            ++k;
        }
    }
    // An odd-length text pairs its last digit with the end, which counts 16.
    d[n] = 16;
}
