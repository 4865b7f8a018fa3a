/*
 * Parses the user's text for an address range or a fill byte. ParseAddressRange takes "all" in any
 * letter case, or two hex numbers split at the first dash, each with blanks or tabs around it and
 * an optional 0x, both within 32 bits and the first not above the last. ParseFillValue takes one
 * hex number up to 0xFF. Both go through ParseHex, which reports a bad digit ahead of a value too
 * big.
 */
#include "records/address_range.h"

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A hex number up to limit; leading zeros are as many as the user likes.
AddressTextError ParseHex(std::string_view s, std::uint64_t limit, AddressTextError tooBig, std::uint64_t* pValue)
{
    s = Trim(s);
    // "0x" alone is not stripped, so it fails as notHex on the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    if (s.empty())
        return AddressTextError::notHex;
    std::uint64_t value = 0;
    bool over = false;
    for (char c : s) {
        const int d = Digit(c);
        if (d < 0)
            return AddressTextError::notHex;
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > limit) {
            over = true;
            value = limit + 1;  // keeps it from wrapping while the digits are checked
        }
    }
    if (over)
        return tooBig;
    *pValue = value;
    return AddressTextError::none;
}

} // namespace

AddressTextError ParseAddressRange(std::string_view text, CAddressRangeText* pRange)
{
    text = Trim(text);
    if (text.size() == 3) {
        const std::string_view all = "all";
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i)
            same = same && (text[i] | 0x20) == all[i];
        if (same) {
            *pRange = CAddressRangeText();
            pRange->bAll = true;
            return AddressTextError::none;
        }
    }
    // A second dash stays in the last number and makes it notHex.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return AddressTextError::notHex;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // The last number is parsed only when the first is good, so the first one's error is the one
    // reported.
    AddressTextError e = ParseHex(text.substr(0, dash), 0xFFFFFFFFu, AddressTextError::tooHigh, &first);
    if (e == AddressTextError::none)
        e = ParseHex(text.substr(dash + 1), 0xFFFFFFFFu, AddressTextError::tooHigh, &last);
    if (e != AddressTextError::none)
        return e;
    if (last < first)
        return AddressTextError::reversed;
    // *pRange is written only on success and keeps its old contents on any error.
    pRange->bAll = false;
    pRange->nFirst = first;
    pRange->nLast = last;
    return AddressTextError::none;
}

AddressTextError ParseFillValue(std::string_view text, std::uint8_t* pValue)
{
    std::uint64_t value = 0;
    const AddressTextError e = ParseHex(text, 0xFF, AddressTextError::notAByte, &value);
    if (e == AddressTextError::none)
        *pValue = static_cast<std::uint8_t>(value);
    return e;
}
