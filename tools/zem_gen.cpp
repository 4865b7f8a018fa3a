// zem_gen: writes a large download file for benchmarks.
//
//   zem_gen --format srec|ihex --size BYTES [--crlf] [--gaps] [--reverse] [--one-line] OUT
//
// Records carry 16 data bytes each, with correct checksums and deterministic
// data that mixes ASCII text, Shift-JIS text, binary and erased (FF) runs, so
// every column of the decoded listing has work to do. srec writes an S0 header,
// S3 records from address 0 and an S7 end; ihex writes 00 records, an 04
// extended linear address before every 64 KiB, and an 01 end. Data records are
// written while the file, end record included, stays within BYTES.
// BYTES may end in K, M or G (powers of 1024).
//
// --gaps leaves 16 bytes unwritten after each record, so every record is an
// address range of its own; --reverse (srec) writes the records from the
// highest address down; --one-line (srec) writes one S3 line whose digits fill
// BYTES (its byte count cannot say so: the record check calls it faulty), then
// the end record.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: zem_gen --format srec|ihex --size BYTES[K|M|G] [--crlf] [--gaps] [--reverse] [--one-line] OUT\n"
    "  --gaps      16 unwritten bytes after each record: every record a range of its own\n"
    "  --reverse   (srec) records from the highest address down\n"
    "  --one-line  (srec) one S3 line of BYTES, then the end record\n";

// Upper-case hex of every byte value, two characters each.
struct HexTable {
    char pair[256][2];
    HexTable()
    {
        static const char digits[] = "0123456789ABCDEF";
        for (int v = 0; v < 256; ++v) {
            pair[v][0] = digits[v >> 4];
            pair[v][1] = digits[v & 15];
        }
    }
};
const HexTable kHex;

inline char* PutByte(char* p, unsigned v)
{
    std::memcpy(p, kHex.pair[v & 0xFF], 2);
    return p + 2;
}

// Deterministic pseudo-random numbers (xorshift64*), the same on every run.
class Random {
public:
    std::uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

private:
    std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

// The data bytes cycle through this pattern. Its length is no multiple of 16,
// so each pass through it starts the records at another offset.
std::vector<unsigned char> MakePattern()
{
    static const char* const kAscii[] = {
        "Hello, World 123 ",
        "The quick brown fox jumps over the lazy dog. ",
        "zem_view benchmark data 0123456789 ",
        "BOOT LOADER V1.02 (C) ",
        "ERROR: checksum mismatch at %08lX\n",
    };
    // Shift-JIS: kanji, hiragana and katakana, and half-width katakana.
    static const char* const kSjis[] = {
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41",  // 日本語のテキスト、
        "\xB6\xC0\xB6\xC5\x20\xC3\xDE\xB0\xC0\x20",                                  // ｶﾀｶﾅ ﾃﾞｰﾀ
        ("\x8A\xBF\x8E\x9A\x82\xC6\x82\xA9\x82\xC8\x82\xCC\x95\x5C\x8E\xA6\x83\x65"  // 漢字とかなの表示テ
         "\x83\x58\x83\x67\x81\x42"),                                                // スト。 (one text)
        "\x83\x81\x83\x82\x83\x8A\x97\xCC\x88\xE6",                                  // メモリ領域
        "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x90\xA2\x8A\x45",                  // こんにちは世界
    };
    const size_t size = (1u << 20) + 13;
    std::vector<unsigned char> pattern;
    pattern.reserve(size + 64);
    Random random;
    while (pattern.size() < size) {
        switch (random.Below(8)) {
        case 0:
        case 1:
        case 2: {
            const char* text = kAscii[random.Below(sizeof kAscii / sizeof kAscii[0])];
            pattern.insert(pattern.end(), text, text + std::strlen(text));
            break;
        }
        case 3:
        case 4:
        case 5: {
            const char* text = kSjis[random.Below(sizeof kSjis / sizeof kSjis[0])];
            pattern.insert(pattern.end(), text, text + std::strlen(text));
            break;
        }
        case 6: {
            const unsigned n = 8 + random.Below(40);
            for (unsigned i = 0; i < n; ++i)
                pattern.push_back(static_cast<unsigned char>(random.Next() >> 56));
            break;
        }
        default:
            pattern.insert(pattern.end(), 16 + random.Below(48), random.Below(2) ? 0xFF : 0x00);
            break;
        }
    }
    pattern.resize(size);
    // Room to read one record past the end without wrapping inside it.
    pattern.insert(pattern.end(), pattern.begin(), pattern.begin() + 16);
    return pattern;
}

class Writer {
public:
    explicit Writer(std::FILE* file) : m_file(file), m_buffer(kCapacity) {}

    // Room for at least one more record.
    char* Reserve()
    {
        if (m_used + kMaxRecord > kCapacity)
            Flush();
        return m_buffer.data() + m_used;
    }
    void Commit(char* end) { m_used = static_cast<size_t>(end - m_buffer.data()); }

    bool Flush()
    {
        if (m_used > 0 && std::fwrite(m_buffer.data(), 1, m_used, m_file) != m_used)
            m_failed = true;
        m_used = 0;
        return !m_failed;
    }
    bool Failed() const { return m_failed; }

private:
    static constexpr size_t kCapacity = 8u << 20;
    static constexpr size_t kMaxRecord = 128;
    std::FILE* m_file;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
};

struct Options {
    bool bIntelHex = false;
    bool bCrlf = false;
    bool bGaps = false;
    bool bReverse = false;
    bool bOneLine = false;
    std::uint64_t nSize = 0;
    const char* pszOut = nullptr;
};

bool ParseSize(const char* text, std::uint64_t& size)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || errno != 0 || *text == '-')
        return false;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10;
    else if (*end == 'M' || *end == 'm')
        shift = 20;
    else if (*end == 'G' || *end == 'g')
        shift = 30;
    if (shift != 0)
        ++end;
    if (*end != '\0' || value > (~0ULL >> shift))
        return false;
    size = value << shift;
    return true;
}

bool ParseArguments(int argc, char** argv, Options& options)
{
    bool bFormat = false;
    bool bSize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            const std::string format = argv[++i];
            if (format != "srec" && format != "ihex")
                return false;
            options.bIntelHex = format == "ihex";
            bFormat = true;
        } else if (arg == "--size" && i + 1 < argc) {
            if (!ParseSize(argv[++i], options.nSize))
                return false;
            bSize = true;
        } else if (arg == "--crlf") {
            options.bCrlf = true;
        } else if (arg == "--gaps") {
            options.bGaps = true;
        } else if (arg == "--reverse") {
            options.bReverse = true;
        } else if (arg == "--one-line") {
            options.bOneLine = true;
        } else if (!arg.empty() && arg[0] != '-' && options.pszOut == nullptr) {
            options.pszOut = argv[i];
        } else {
            return false;
        }
    }
    if ((options.bReverse || options.bOneLine) && options.bIntelHex)
        return false;
    return bFormat && bSize && options.pszOut != nullptr;
}

char* PutEol(char* p, bool bCrlf)
{
    if (bCrlf)
        *p++ = '\r';
    *p++ = '\n';
    return p;
}

// S-record of the given type: count, address of nAddressBytes, data, checksum.
char* PutSRecord(char* p, char type, std::uint32_t address, int nAddressBytes, const unsigned char* data,
                 int nData, bool bCrlf)
{
    const unsigned count = static_cast<unsigned>(nAddressBytes + nData + 1);
    unsigned sum = count;
    *p++ = 'S';
    *p++ = type;
    p = PutByte(p, count);
    for (int shift = (nAddressBytes - 1) * 8; shift >= 0; shift -= 8) {
        const unsigned b = (address >> shift) & 0xFF;
        sum += b;
        p = PutByte(p, b);
    }
    for (int i = 0; i < nData; ++i) {
        sum += data[i];
        p = PutByte(p, data[i]);
    }
    p = PutByte(p, ~sum);
    return PutEol(p, bCrlf);
}

// Intel HEX record: count, 16-bit address, type, data, checksum.
char* PutIntelRecord(char* p, unsigned type, unsigned address, const unsigned char* data, int nData, bool bCrlf)
{
    unsigned sum = static_cast<unsigned>(nData) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    *p++ = ':';
    p = PutByte(p, static_cast<unsigned>(nData));
    p = PutByte(p, address >> 8);
    p = PutByte(p, address);
    p = PutByte(p, type);
    for (int i = 0; i < nData; ++i) {
        sum += data[i];
        p = PutByte(p, data[i]);
    }
    p = PutByte(p, 0x100 - (sum & 0xFF));
    return PutEol(p, bCrlf);
}

bool Generate(const Options& options, std::FILE* file)
{
    const std::vector<unsigned char> pattern = MakePattern();
    const size_t nPattern = pattern.size() - 16;
    const std::uint64_t eol = options.bCrlf ? 2 : 1;
    Writer writer(file);
    std::uint64_t total = 0;
    size_t offset = 0;
    std::uint32_t address = 0;

    if (!options.bIntelHex) {
        static const unsigned char kName[] = {'B', 'E', 'N', 'C', 'H', ' ', ' ', ' ', 'M', 'O', 'T'};
        char* p = writer.Reserve();
        char* end = PutSRecord(p, '0', 0, 2, kName, 11, options.bCrlf);
        total += static_cast<std::uint64_t>(end - p);
        writer.Commit(end);
        const std::uint64_t dataLen = 2 + 2 + 8 + 32 + 2 + eol; // S3, 16 bytes
        const std::uint64_t endLen = 2 + 2 + 8 + 2 + eol;       // S7
        const std::uint32_t step = options.bGaps ? 32 : 16;
        if (options.bOneLine) {
            // S3, a count, an address, then digits up to BYTES.
            const std::uint64_t head = 2 + 2 + 8;
            const std::uint64_t digits = options.nSize > total + head + eol + endLen
                                             ? (options.nSize - total - head - eol - endLen) & ~std::uint64_t(1)
                                             : 0;
            p = writer.Reserve();
            std::memcpy(p, "S3FF00000000", head);
            writer.Commit(p + head);
            for (std::uint64_t done = 0; done < digits;) {
                p = writer.Reserve();
                const std::uint64_t n = digits - done < 64 ? digits - done : 64;
                for (std::uint64_t i = 0; i < n; i += 2)
                    p = PutByte(p, pattern[offset++ % nPattern]);
                writer.Commit(p);
                done += n;
            }
            writer.Commit(PutEol(writer.Reserve(), options.bCrlf));
        } else {
            const std::uint64_t records =
                options.nSize > total + endLen ? (options.nSize - total - endLen) / dataLen : 0;
            if (options.bReverse && records > 0)
                address = static_cast<std::uint32_t>((records - 1) * step);
            while (total + dataLen + endLen <= options.nSize) {
                p = writer.Reserve();
                end = PutSRecord(p, '3', address, 4, &pattern[offset], 16, options.bCrlf);
                writer.Commit(end);
                total += dataLen;
                address = options.bReverse ? address - step : address + step;
                offset += 16;
                if (offset >= nPattern)
                    offset -= nPattern;
            }
        }
        p = writer.Reserve();
        writer.Commit(PutSRecord(p, '7', 0, 4, nullptr, 0, options.bCrlf));
    } else {
        const std::uint64_t dataLen = 1 + 2 + 4 + 2 + 32 + 2 + eol; // 00, 16 bytes
        const std::uint64_t baseLen = 1 + 2 + 4 + 2 + 4 + 2 + eol;  // 04
        const std::uint64_t endLen = 1 + 2 + 4 + 2 + 2 + eol;       // 01
        for (;;) {
            const bool bNewBase = (address & 0xFFFF) == 0;
            if (total + (bNewBase ? baseLen : 0) + dataLen + endLen > options.nSize)
                break;
            char* p = writer.Reserve();
            char* end = p;
            if (bNewBase) {
                const unsigned char base[2] = {static_cast<unsigned char>(address >> 24),
                                               static_cast<unsigned char>(address >> 16)};
                end = PutIntelRecord(end, 4, 0, base, 2, options.bCrlf);
            }
            end = PutIntelRecord(end, 0, address & 0xFFFF, &pattern[offset], 16, options.bCrlf);
            writer.Commit(end);
            total += static_cast<std::uint64_t>(end - p);
            address += options.bGaps ? 32 : 16;
            offset += 16;
            if (offset >= nPattern)
                offset -= nPattern;
        }
        char* p = writer.Reserve();
        writer.Commit(PutIntelRecord(p, 1, 0, nullptr, 0, options.bCrlf));
    }
    return writer.Flush();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::FILE* file = std::fopen(options.pszOut, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "zem_gen: cannot create %s: %s\n", options.pszOut, std::strerror(errno));
        return 1;
    }
    const bool bWritten = Generate(options, file);
    if (std::fclose(file) != 0 || !bWritten) {
        std::fprintf(stderr, "zem_gen: cannot write %s\n", options.pszOut);
        return 1;
    }
    return 0;
}
