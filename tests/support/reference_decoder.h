// The decoded line worked out step by step as the record syntax describes it,
// with no table, no vector and no prepared layout: one printf of the layout's
// format for a data line. The yardstick the decoder's fast paths are held to.
#pragma once

#include "records/record_decoder.h"
#include "base/strings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace reference {

// The text upper-cased a character at a time: a-z become A-Z, and a double-
// byte character (a lead byte and the byte after it) goes through whole.
inline std::string UpperCased(const std::string& text)
{
    std::string u = text;
    for (size_t k = 0; k < u.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(u[k]);
        if (IsSjisLeadByte(c) && k + 1 < u.size())
            ++k;
        else if (c >= 'a' && c <= 'z')
            u[k] = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

inline std::string HexToText(const std::string& hex)
{
    const std::string u = UpperCased(hex);
    const size_t n = u.size();
    static const std::string kDigits = "0123456789ABCDEF";
    // The end of the text counts 16; a byte that is no digit counts -1.
    auto d = [&](size_t k) -> int {
        if (k >= n)
            return 16;
        const size_t at = kDigits.find(u[k]);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    };
    std::string text;
    for (size_t i = 0; i < n; i += 2) {
        const int v = 16 * d(i) + d(i + 1);
        const bool lead = (v >= 129 && v <= 159) || (v >= 224 && v <= 239);
        if (v < 0) {
            text += ' ';
        } else if ((v >= 32 && v <= 126) || (v >= 161 && v <= 223)) {
            text += static_cast<char>(v);
        } else if (!lead) {
            text += '.';
        } else if (i + 3 < n) {
            const int w = 16 * d(i + 2) + d(i + 3);
            if ((w >= 64 && w <= 126) || (w >= 128 && w <= 252)) {
                text += static_cast<char>(v);
                text += static_cast<char>(w);
                i += 2;
            } else {
                text += '.';
            }
        } else {
            text += '.';
        }
    }
    return text;
}

// sub(k, n): at most n bytes from k, empty when k is past the end or n <= 0.
inline std::string Sub(const std::string& line, long k, long n)
{
    if (k < 0 || n <= 0 || static_cast<size_t>(k) >= line.size())
        return {};
    return line.substr(static_cast<size_t>(k), static_cast<size_t>(n));
}

// What printf's "%s" shows of a field: the bytes before the first NUL.
inline std::string AsC(const std::string& s)
{
    return std::string(s.c_str());
}

inline std::string DataLine(const char* format, const std::string& address, const std::string& data)
{
    const std::string h = (data + std::string(32, ' ')).substr(0, 32);
    const std::string column = HexToText(h);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, address.c_str(), h[0], h[1], h[2], h[3], h[4], h[5],
                                h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15], h[16], h[17],
                                h[18], h[19], h[20], h[21], h[22], h[23], h[24], h[25], h[26], h[27], h[28], h[29],
                                h[30], h[31], column.c_str());
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// The decoded line of line in the decoder's syntax and current format.
inline std::string DecodeLine(const CRecordDecoder& decoder, const std::string& line)
{
    const long L = static_cast<long>(line.size());
    const char* format = decoder.m_pszFormat;
    if (!decoder.m_bIntelHex) {
        if (L < 2 || line[0] != 'S')
            return {};
        switch (line[1]) {
        case '0':
            return "file name : " + HexToText(Sub(line, 8, 16)) + "." + HexToText(Sub(line, 24, 6));
        case '1':
            return DataLine(format, "0000" + Sub(line, 4, 4), Sub(line, 8, L - 10));
        case '2':
            return DataLine(format, "00" + Sub(line, 4, 6), Sub(line, 10, L - 12));
        case '3':
            return DataLine(format, Sub(line, 4, 8), Sub(line, 12, L - 14));
        case '7':
        case '8':
        case '9':
            return "entry address " + AsC(Sub(line, 4, L - 6));
        default:
            return {};
        }
    }
    if (L < 9 || line[0] != ':')
        return {};
    switch (line[8]) {
    case '0':
        return DataLine(format, Sub(line, 3, 4), Sub(line, 9, L - 11));
    case '1':
        return "End of File Record";
    case '2':
        return "Extended Address Record (base address " + AsC(Sub(line, 9, 4)) + ")";
    case '3':
        return "Start Address Record (start address " + AsC(Sub(line, 9, 4)) + ":" + AsC(Sub(line, 13, 4)) + ")";
    default:
        return {};
    }
}

// The view options worked out the long way. A data line with every byte:
// the bytes in rows of 16 slots (as many rows as the record's bytes take,
// at most 255 bytes), each group of the boundary followed by a blank and
// two after every eighth byte, the column one character a slot.
inline std::string OptionsDataLine(int boundary, bool bIntelHex, const std::string& address, const std::string& data,
                                   bool bAllBytes)
{
    // A record holds at most 255 bytes: more digits than that are not shown.
    const std::string held = bAllBytes ? data.substr(0, 2 * 255) : data;
    const std::size_t bytes = (held.size() + 1) / 2;
    std::size_t slots = 16;
    if (bAllBytes)
        while (slots < bytes)
            slots += 16;
    const std::string h = (held + std::string(2 * slots, ' ')).substr(0, 2 * slots);
    const std::size_t perGroup = boundary == 0 ? 1 : boundary == 1 ? 2 : boundary == 2 ? 4 : 0;
    std::string digits;
    for (std::size_t b = 0; b < slots; ++b) {
        if (b > 0 && perGroup > 0 && b % perGroup == 0)
            digits += b % 8 == 0 ? "  " : " ";
        digits += h.substr(2 * b, 2);
    }
    char head[64];
    std::snprintf(head, sizeof head, bIntelHex ? "%-4s : " : "%s : ", AsC(address).c_str());
    char column[600];
    std::snprintf(column, sizeof column, "%-16s", HexToText(h).c_str());
    return head + digits + " : " + column;
}

// Every decoded line of a file's lines with the options, the base of the
// 02 and 04 records followed from the first line on.
inline std::vector<std::string> DecodeWithOptions(const CRecordDecoder& decoder, const std::vector<std::string>& lines,
                                                  bool bLinear, bool bAllBytes)
{
    std::vector<std::string> out;
    unsigned long base = 0;
    for (const std::string& line : lines) {
        const long L = static_cast<long>(line.size());
        const int b = decoder.m_nBoundary;
        if (!decoder.m_bIntelHex) {
            if (bAllBytes && L >= 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3') {
                const int n = 2 * (line[1] - '0' + 1);
                const std::string address = std::string(8 - n, '0') + Sub(line, 4, n);
                out.push_back(OptionsDataLine(b, false, address, Sub(line, 4 + n, L - 4 - n - 2), true));
            } else {
                out.push_back(DecodeLine(decoder, line));
            }
            continue;
        }
        if (L >= 9 && line[0] == ':' && line[8] == '0' && (bLinear || bAllBytes)) {
            std::string address = Sub(line, 3, 4);
            const bool hex = address.size() == 4 && address.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            if (bLinear && hex) {
                char text[16];
                std::snprintf(text, sizeof text, "%08lX", (base + std::stoul(address, nullptr, 16)) & 0xFFFFFFFFul);
                address = text;
            }
            out.push_back(OptionsDataLine(b, true, address, Sub(line, 9, L - 11), bAllBytes));
        } else {
            out.push_back(DecodeLine(decoder, line));
        }
        // An intact 02 or 04 record, and nothing else, sets the base.
        if (L == 15 && line[0] == ':' && line.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            unsigned sum = 0;
            for (int i = 1; i < 15; i += 2)
                sum += static_cast<unsigned>(std::stoul(line.substr(static_cast<std::size_t>(i), 2), nullptr, 16));
            const std::string type = line.substr(7, 2);
            if (line.substr(1, 2) == "02" && (sum & 0xFF) == 0 && (type == "02" || type == "04")) {
                const unsigned long word = std::stoul(line.substr(9, 4), nullptr, 16);
                base = type == "02" ? word * 16 : word * 65536;
            }
        }
    }
    return out;
}

} // namespace reference
