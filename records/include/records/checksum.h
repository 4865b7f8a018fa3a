// The checksums a target computes over its flash: the CRCs of the public
// catalogue, Adler-32, plain byte sums and the STM32 CRC unit's word-wise
// CRC. Each is fed bytes in address order; a run of equal bytes (an erased
// gap read as its fill value) is taken in a number of steps that grows with
// the logarithm of its length, so that a gap of gigabytes costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class ChecksumKind : std::uint8_t {
    crc32,         // CRC-32 (ISO-HDLC): zlib's
    crc32c,        // CRC-32C (Castagnoli)
    crc32Mpeg2,    // CRC-32/MPEG-2
    crc16Ibm3740,  // CRC-16/IBM-3740, the one often called CCITT-FALSE
    crc16Xmodem,   // CRC-16/XMODEM
    crc16Arc,      // CRC-16/ARC
    crc16Modbus,   // CRC-16/MODBUS
    crc8Smbus,     // CRC-8/SMBUS
    adler32,       // ADLER-32: zlib's
    sum8,          // the bytes' sum modulo 2^8
    sum16,         // the bytes' sum modulo 2^16
    stm32,         // the STM32 CRC unit's default: CRC-32/MPEG-2 over 32-bit words read little-endian
};

// Every kind, in the order they are listed to the user.
const std::vector<ChecksumKind>& AllChecksumKinds();
// The name the catalogue gives it ("CRC-16/IBM-3740").
const char* ChecksumName(ChecksumKind kind);
// The kind named (upper or lower case); false when none is.
bool FindChecksumKind(std::string_view name, ChecksumKind* pKind);
// The number of hex digits of its value (2, 4 or 8).
int ChecksumDigits(ChecksumKind kind);
// Whether it is taken over whole 32-bit words only (STM32): the bytes must
// come in a multiple of 4.
bool ChecksumNeedsWords(ChecksumKind kind);

// One checksum over bytes appended in order.
class CChecksum {
public:
    explicit CChecksum(ChecksumKind kind);

    void Update(const void* data, std::size_t length);
    // count bytes of value, in steps that grow with the logarithm of count.
    void UpdateRun(std::uint8_t value, std::uint64_t count);
    // The value over the bytes so far. For STM32, over the whole words so
    // far (a partial word is left out).
    std::uint32_t GetValue() const;
    std::uint64_t GetLength() const { return m_nLength; }
    ChecksumKind GetKind() const { return m_kind; }

private:
    // A STM32 word completed in m_word goes to the register.
    void FlushWord();

    ChecksumKind m_kind;
    std::uint64_t m_nLength = 0;
    // The CRC register (as the algorithm keeps it: reflected ones reflected),
    // Adler-32's two sums (a low, b high), or the byte sum.
    std::uint32_t m_nState = 0;
    // STM32: the bytes of the word not complete yet.
    std::uint8_t m_word[4] = {};
};
