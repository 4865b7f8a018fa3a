// CRC-32 with the IEEE polynomial, the value zlib's crc32 gives, computed
// here so that the document layer needs no compression library: over bytes,
// over the hex digits of a record as they stand in the line, and the CRC of
// two pieces joined from the CRCs of each.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of bytes appended to what crc describes (0 for nothing):
// Crc32Update(Crc32Update(0, a), b) is the CRC of a followed by b.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length);

// The same over the bytes that byteCount pairs of hex digits at digits spell
// (either case). The digits must be hex digits; the caller has checked them.
std::uint32_t Crc32UpdateHex(std::uint32_t crc, const char* digits, std::size_t byteCount);

// The CRC-32 of a followed by b, from crcA, crcB and the length of b: the
// order of the pieces' bytes need not be the order in which they were read.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

// What Crc32Combine multiplies crcA by for a piece of lengthB bytes, for a
// caller that joins many pieces of one length: Crc32Shift(factor, crcA) ^ crcB
// is Crc32Combine(crcA, crcB, lengthB).
std::uint32_t Crc32ShiftFactor(std::uint64_t lengthB);
std::uint32_t Crc32Shift(std::uint32_t factor, std::uint32_t crc);
