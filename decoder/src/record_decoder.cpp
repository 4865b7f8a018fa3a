#include "decoder/record_decoder.h"

#include "base/strings.h"

#include <algorithm>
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

bool g_bVectorPaths = true;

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
const bool g_bHasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

inline __m128i WithinBytes(__m128i v, char lowest, char highest)
{
    return _mm_cmpeq_epi8(v, _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8(lowest)), _mm_set1_epi8(highest)));
}

// The same as ColumnText32 with one multiply-add a pair where the processor
// has it, for 32 digits that are all digits (every record of a sound file);
// others go the way of ColumnText32.
__attribute__((target("ssse3"))) bool ColumnText32Ssse3(const char* hex, char* text)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
        return false;
    const __m128i da = DigitValues16(a);
    const __m128i db = DigitValues16(b);
    if (_mm_movemask_epi8(_mm_or_si128(da, db)) != 0)
        return ColumnText32(hex, text);
    // 16 * first + second, 0 to 255 in each 16-bit lane, then as bytes.
    const __m128i weights = _mm_set1_epi16(0x0110);
    const __m128i v = _mm_packus_epi16(_mm_maddubs_epi16(weights, da), _mm_maddubs_epi16(weights, db));
    const __m128i shown = _mm_or_si128(WithinBytes(v, 32, 126), WithinBytes(v, char(161), char(223)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text),
                     _mm_or_si128(_mm_and_si128(shown, v), _mm_andnot_si128(shown, _mm_set1_epi8('.'))));
    unsigned lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(WithinBytes(v, char(129), char(159)), WithinBytes(v, char(224), char(239)))));
    if (lead == 0)
        return true;
    const unsigned trail = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(WithinBytes(v, 64, 126), WithinBytes(v, char(128), char(252)))));
    alignas(16) unsigned char value[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(value), v);
    ResolveLeadBytes(lead, trail, value, text);
    return true;
}

// Each 16-byte piece of a data line after its address: three shuffles, of
// the first 16 digits, the last 16 and the column, the literal text laid
// over them.
__attribute__((target("ssse3"))) void ShufflePieces(int nPieces, const int* anStart,
                                                    const unsigned char (*abyShuffle)[3][16],
                                                    const unsigned char (*abyLiteral)[16], const char* digits,
                                                    const char* column, char* dest)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 16));
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
    auto mask = [](const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
    for (int i = 0; i < nPieces; ++i) {
        const __m128i piece = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(first, mask(abyShuffle[i][0])), _mm_shuffle_epi8(second, mask(abyShuffle[i][1]))),
            _mm_or_si128(_mm_shuffle_epi8(text, mask(abyShuffle[i][2])), mask(abyLiteral[i])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + anStart[i]), piece);
    }
}
#else
const bool g_bHasSsse3 = false;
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

void CRecordDecoder::UseVectorPaths(bool bUse)
{
    g_bVectorPaths = bUse;
}

void CRecordDecoder::SelectLayout()
{
    const int row = m_bIntelHex ? 1 : 0;
    const int column = (m_nBoundary == 0 || m_nBoundary == 1 || m_nBoundary == 2) ? m_nBoundary : 3;
    m_pszFormat = kLayouts[row][column].pszFormat;
    m_nLineWidth = kLayouts[row][column].nLineWidth;
    if (!PrepareLayout(m_pszFormat, m_layout))
        m_layout.pszSource = nullptr;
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
    // Where each byte after the address comes from: a digit (0 to 31), a
    // column byte (32 to 47), or the literal text (-1).
    std::vector<int> source;
    CString literal;
    for (const char c : layout.strMiddle) {
        source.push_back(-1);
        literal.push_back(c);
    }
    for (int k = 0; k < kDigits; ++k) {
        source[static_cast<size_t>(layout.anSlot[k])] = k;
        literal[static_cast<size_t>(layout.anSlot[k])] = '\0';
    }
    for (int j = 0; j < kDigits / 2; ++j) {
        source.push_back(kDigits + j);
        literal.push_back('\0');
    }
    for (const char c : layout.strTail) {
        source.push_back(-1);
        literal.push_back(c);
    }
    const int total = static_cast<int>(source.size());
    const int nPieces = (total + 15) / 16;
    if (nPieces > PreparedLayout::kMaxPieces)
        return;
    for (int i = 0; i < nPieces; ++i) {
        // The last piece ends where the line ends, over the one before it
        // where the length is no multiple of 16: no byte is written past
        // the line.
        const int start = std::min(16 * i, total - 16);
        layout.anStart[i] = start;
        for (int q = 0; q < 16; ++q) {
            const int at = start + q;
            const int from = source[static_cast<size_t>(at)];
            for (int r = 0; r < 3; ++r)
                layout.abyShuffle[i][r][q] = from >= 0 && from / 16 == r ? static_cast<unsigned char>(from % 16) : 0x80;
            layout.abyLiteral[i][q] = static_cast<unsigned char>(literal[static_cast<size_t>(at)]);
        }
    }
    layout.nPieces = nPieces;
    layout.nAfterAddress = total;
}

bool CRecordDecoder::ShuffleDataLine(std::string_view address, const char* digits, const char* column,
                                     CString& out) const
{
    if (!g_bHasSsse3 || !g_bVectorPaths || m_layout.nPieces == 0)
        return false;
    const std::string_view addressText = AsCString(address);
    const size_t nAddressField = FieldLength(addressText, m_layout.address);
    const size_t nHead = m_layout.strHead.size() + nAddressField;
    out.resize(nHead + static_cast<size_t>(m_layout.nAfterAddress));
    char* p = PutText(out.data(), m_layout.strHead);
    p = PutField(p, addressText, nAddressField, m_layout.address.bLeft);
#if defined(ZEM_DECODER_SSSE3)
    ShufflePieces(m_layout.nPieces, m_layout.anStart, m_layout.abyShuffle, m_layout.abyLiteral, digits, column, p);
#else
    (void)digits;
    (void)column;
#endif
    return true;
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
        if (L < 2 || line[0] != 'S') {
            out.clear();
            return 0;
        }
        char address[8];
        switch (line[1]) {
        case '0': {
            // Name and extension sit at fixed places; the record length is not
            // consulted, so a short header shows its checksum as name bytes.
            char text[12];
            const std::string_view name = sub(8, 16);
            const std::string_view ext = sub(24, 6);
            out.assign("file name : ");
            out.append(text, HexToText(name.data(), name.size(), text));
            out.push_back('.');
            out.append(text, HexToText(ext.data(), ext.size(), text));
            return 0;
        }
        case '1': {
            const std::string_view field = sub(4, 4);
            std::memcpy(address, "0000", 4);
            std::copy_n(field.data(), field.size(), address + 4);
            FormatDataLine(std::string_view(address, 4 + field.size()), sub(8, L - 10), out);
            return 0;
        }
        case '2': {
            const std::string_view field = sub(4, 6);
            std::memcpy(address, "00", 2);
            std::copy_n(field.data(), field.size(), address + 2);
            FormatDataLine(std::string_view(address, 2 + field.size()), sub(10, L - 12), out);
            return 0;
        }
        case '3':
            FormatDataLine(sub(4, 8), sub(12, L - 14), out);
            return 0;
        case '7':
        case '8':
        case '9': {
            out.assign("entry address ");
            const std::string_view field = sub(4, L - 6);
            const std::string_view address = AsCString(field);
            out.append(address);
            // The address goes on past the bytes at hand, unless a NUL ended it.
            if (address.size() == field.size() && 4 + static_cast<long>(field.size()) < L - 2)
                return static_cast<FileOffset>(L - 2);
            return 0;
        }
        default:
            out.clear();
            return 0;
        }
    }

    // The record type is told by its second digit alone.
    if (L < 9 || line[0] != ':') {
        out.clear();
        return 0;
    }
    switch (line[8]) {
    case '0':
        FormatDataLine(sub(3, 4), sub(9, L - 11), out);
        return 0;
    case '1':
        out.assign("End of File Record");
        return 0;
    case '2':
        out.assign("Extended Address Record (base address ");
        out.append(AsCString(sub(9, 4)));
        out.push_back(')');
        return 0;
    case '3':
        out.assign("Start Address Record (start address ");
        out.append(AsCString(sub(9, 4)));
        out.push_back(':');
        out.append(AsCString(sub(13, 4)));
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
    if (n == kDigits && g_bVectorPaths) {
#if defined(ZEM_DECODER_SSSE3)
        if (g_bHasSsse3 ? ColumnText32Ssse3(hex, text) : ColumnText32(hex, text))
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
