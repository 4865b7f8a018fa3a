#include "base/strings.h"
#include "base/cpu_features.h"

#include <cerrno>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <iconv.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEM_FIND_BYTES_AVX2 1
#endif

CString StrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    CString result;
    if (needed > 0) {
        result.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return result;
}

namespace {

// Runs iconv over the whole input; an unconvertible sequence is skipped one
// byte at a time and replaced, so conversion never fails as a whole.
// *pExact, when given, tells whether nothing had to be replaced.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool* pExact = nullptr)
{
    if (pExact)
        *pExact = true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    std::vector<char> buffer(4096);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: drop one byte and go on.
            out.append(replacement);
            if (pExact)
                *pExact = false;
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string Utf8FromSjis(std::string_view sjis)
{
    return Convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD");
}

CString SjisFromUtf8(std::string_view utf8)
{
    return Convert("CP932", "UTF-8", utf8, "?");
}

bool SjisFromUtf8Exact(std::string_view utf8, CString* pSjis)
{
    bool exact = false;
    *pSjis = Convert("CP932", "UTF-8", utf8, "?", &exact);
    return exact;
}

#if defined(ZEM_FIND_BYTES_AVX2)
namespace {

// The places of 32 from p whose first and last bytes are the text's (the
// last k - 1 places on).
__attribute__((target("avx2"), always_inline)) inline __m256i Candidates(const char* p, std::size_t k, __m256i first,
                                                                         __m256i last)
{
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), first),
                            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1)), last));
}

// The first of the places of mask, counted from at, where the text is whole.
inline const char* Verify(const char* at, unsigned mask, std::string_view text)
{
    for (; mask != 0; mask &= mask - 1) {
        const char* p = at + __builtin_ctz(mask);
        if (std::memcmp(p + 1, text.data() + 1, text.size() - 2) == 0)
            return p;
    }
    return nullptr;
}

// Thirty-two places at a time where the processor has AVX2 (the build does
// not assume it): a search of the source lines is then as fast as reading
// the file. Four such steps share one test of whether any place may match,
// as most of a file holds none. Answers the first occurrence in the places
// it looked at, and in *pDone how many places those were.
__attribute__((target("avx2"))) const char* FindBytesAvx2(const char* data, std::size_t size,
                                                           std::string_view text, std::size_t* pDone)
{
    const std::size_t k = text.size();
    const __m256i first = _mm256_set1_epi8(text[0]);
    const __m256i last = _mm256_set1_epi8(text[k - 1]);
    std::size_t i = 0;
    for (; i + (k - 1) + 128 <= size; i += 128) {
        const char* p = data + i;
        const __m256i c0 = Candidates(p, k, first, last);
        const __m256i c1 = Candidates(p + 32, k, first, last);
        const __m256i c2 = Candidates(p + 64, k, first, last);
        const __m256i c3 = Candidates(p + 96, k, first, last);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
        if (_mm256_testz_si256(any, any))
            continue;
        const unsigned masks[] = {static_cast<unsigned>(_mm256_movemask_epi8(c0)),
                                  static_cast<unsigned>(_mm256_movemask_epi8(c1)),
                                  static_cast<unsigned>(_mm256_movemask_epi8(c2)),
                                  static_cast<unsigned>(_mm256_movemask_epi8(c3))};
        for (std::size_t j = 0; j < 4; ++j)
            if (const char* hit = Verify(p + 32 * j, masks[j], text))
                return hit;
    }
    for (; i + (k - 1) + 32 <= size; i += 32) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(Candidates(data + i, k, first, last)));
        if (const char* hit = Verify(data + i, mask, text))
            return hit;
    }
    *pDone = i;
    return nullptr;
}


} // namespace
#endif

const char* FindBytes(const char* data, std::size_t size, std::string_view text)
{
    const std::size_t k = text.size();
    if (k == 0)
        return data;
    if (k > size)
        return nullptr;
    if (k == 1)
        return static_cast<const char*>(std::memchr(data, text[0], size));
    std::size_t i = 0;
#if defined(ZEM_FIND_BYTES_AVX2)
    // A short buffer (a decoded line, say) stays with the narrower loop.
    if (size >= 256 && HasCpuFeature(CpuFeature::avx2)) {
        if (const char* hit = FindBytesAvx2(data, size, text, &i))
            return hit;
    }
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[k - 1]);
    for (; i + (k - 1) + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + 1, text.data() + 1, k - 2) == 0)
                return data + at;
            mask &= mask - 1;
        }
    }
#endif
    // The last places, fewer than sixteen: too few to pay for memmem's set-up,
    // which a search of short decoded lines would meet on every line.
    for (; i + k <= size; ++i)
        if (data[i] == text[0] && std::memcmp(data + i + 1, text.data() + 1, k - 1) == 0)
            return data + i;
    return nullptr;
}
