// Helpers around CString: printf-style formatting, clamped substrings,
// Shift-JIS character classes and conversion to and from UTF-8.
#pragma once

#include "base/types.h"

#include <cstddef>
#include <string_view>

// printf-style formatting into a new byte string.
CString StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Substring that clamps like the framework's Mid: a start past the end gives
// "", a count past the end stops at the end, a count <= 0 gives "".
inline CString StrMid(const CString& s, long start, long count)
{
    if (start < 0 || count <= 0 || static_cast<size_t>(start) >= s.size())
        return CString();
    return s.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// A Shift-JIS lead byte: 0x81-0x9F or 0xE0-0xFC.
inline bool IsSjisLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Conversion between the program's Shift-JIS strings and UTF-8, for the places
// where text meets a terminal, the screen or a file name. Bytes that do not
// convert become U+FFFD (to UTF-8) or '?' (to Shift-JIS).
std::string Utf8FromSjis(std::string_view sjis);
CString SjisFromUtf8(std::string_view utf8);
// The same conversion, answering false when some of the text has no
// Shift-JIS form (and was replaced).
bool SjisFromUtf8Exact(std::string_view utf8, CString* pSjis);

// The first occurrence of text in [data, data + size), or null. Bytes of the
// text's two ends are compared sixteen places at a time, so a pass over a
// large buffer that does not hold the text runs at the speed of reading it.
const char* FindBytes(const char* data, std::size_t size, std::string_view text);
