// Record lines with their byte count and checksum made right, for tests
// that need intact records and put faults in them on purpose.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

inline std::string Hex(const std::vector<unsigned>& bytes)
{
    std::string s;
    char buf[3];
    for (unsigned b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
        s += buf;
    }
    return s;
}

// An intact S-record of type t with the address bytes and data given.
inline std::string SRec(char t, std::vector<unsigned> address, const std::vector<unsigned>& data)
{
    std::vector<unsigned> body = std::move(address);
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = static_cast<unsigned>(body.size() + 1);
    for (unsigned b : body)
        sum += b;
    body.insert(body.begin(), static_cast<unsigned>(body.size() + 1));
    body.push_back(~sum & 0xFF);
    return std::string("S") + t + Hex(body);
}

inline std::string S1(unsigned address, const std::vector<unsigned>& data)
{
    return SRec('1', {address >> 8, address}, data);
}

// An intact Intel HEX record.
inline std::string IHex(unsigned type, unsigned offset, const std::vector<unsigned>& data)
{
    std::vector<unsigned> body{static_cast<unsigned>(data.size()), offset >> 8, offset & 0xFF, type};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned b : body)
        sum += b;
    body.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + Hex(body);
}

inline std::vector<unsigned> Bytes(unsigned n, unsigned first = 0)
{
    std::vector<unsigned> v;
    for (unsigned i = 0; i < n; ++i)
        v.push_back((first + i) & 0xFF);
    return v;
}

