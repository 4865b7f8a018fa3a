// What a user types for a range of load addresses and for the value of the
// bytes no record writes: "FIRST-LAST" in hex, both ends included, or
// "all"; a fill value of one byte in hex. The checksum and the comparison
// read them alike.
#pragma once

#include "records/record_check.h"

#include <cstdint>
#include <string_view>

struct CAddressRangeText {
    // "all": the lowest to the highest address the intact data records
    // write; nFirst and nLast then mean nothing.
    bool bAll = false;
    LoadAddress nFirst = 0;
    LoadAddress nLast = 0;
};

// Why a range or a fill value was refused.
enum class AddressTextError {
    none,
    notHex,      // a character that is no hex digit (or nothing where a number goes)
    reversed,    // the last address lies below the first
    tooHigh,     // an address past FFFFFFFF
    notAByte,    // a fill value past FF
};

// Reads "FIRST-LAST" (hex digits, "0x" allowed before each, spaces around
// either ignored) or "all" (any case).
AddressTextError ParseAddressRange(std::string_view text, CAddressRangeText* pRange);
// Reads a fill value: one or two hex digits, "0x" allowed.
AddressTextError ParseFillValue(std::string_view text, std::uint8_t* pValue);
