// Hex digits as the record formats write them: either case counts.
#pragma once

#include <array>
#include <cstdint>

namespace hex_digits_detail {
constexpr std::array<std::int8_t, 256> MakeTable()
{
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
        t[c + 'a' - 'A'] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return t;
}
inline constexpr std::array<std::int8_t, 256> kTable = MakeTable();
} // namespace hex_digits_detail

// A digit's value, -1 for a character that is no hex digit.
inline int HexValue(char c)
{
    return hex_digits_detail::kTable[static_cast<unsigned char>(c)];
}

// The byte that two hex digits spell, or -1.
inline int HexByte(const char* p)
{
    const int hi = HexValue(p[0]);
    const int lo = HexValue(p[1]);
    return (hi | lo) < 0 ? -1 : hi * 16 + lo;
}
