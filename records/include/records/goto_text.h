// What the user types to go to a place in the file: a line number, or the
// address of a record in hex. The window's go-to dialog and zem_dump --goto
// read it by the same rules.
#pragma once

#include <cstdint>
#include <string_view>

namespace goto_text {

inline std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace goto_text

// An address: up to 8 hex digits, with "0x" before or "h" after them or
// neither, blanks around. False when the text does not read as one.
inline bool ParseAddressText(std::string_view text, std::uint64_t* pAddress)
{
    std::string_view t = goto_text::Trimmed(text);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.remove_prefix(2);
    else if (!t.empty() && (t.back() == 'h' || t.back() == 'H'))
        t.remove_suffix(1);
    if (t.empty() || t.size() > 8)
        return false;
    std::uint64_t address = 0;
    for (char c : t) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        address = address * 16 + static_cast<std::uint64_t>(digit);
    }
    *pAddress = address;
    return true;
}

// A line number in decimal, a sign allowed, blanks around; whether it lies
// in the file is the caller's to say. False when the text does not read as
// a number that fits.
inline bool ParseLineNumberText(std::string_view text, long long* pLine)
{
    std::string_view t = goto_text::Trimmed(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.size() > 18)
        return false;
    long long line = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        line = line * 10 + (c - '0');
    }
    *pLine = negative ? -line : line;
    return true;
}
