// The check's fast way through the bulk of a sound file: runs of intact data
// records that write above every address written so far, each read in one
// sweep of its digits, with the line ends found from the counts (AVX2) or
// ahead of the lines (SSE2).
#include "records/record_checker.h"
#include "base/cpu_features.h"
#include "base/hex_digits.h"
#include "records/format.h"
#include "record_sweep.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace record_sweep;

template <bool kIntelHex, bool kCountTold>
__attribute__((always_inline)) inline bool CRecordChecker::TakeIntactLine(const char* p, std::size_t digits,
                                                                           const std::uint8_t* head, unsigned sumAll)
{
    const std::size_t bytes = digits / 2;
    if (!kCountTold && m_bEnded)
        return false;
    std::size_t dataByte = 0;
    const unsigned count = head[0];
    LoadAddress first = 0;
    LoadAddress length = 0;
    if (kIntelHex) {
        // A checksum is right when all the bytes add up to 0.
        if ((!kCountTold && bytes != count + CountBeside(RecordFormat::intelHex)) || count == 0 || head[3] != 0
            || (sumAll & 0xFF) != SoundSum(RecordFormat::intelHex))
            return false;
        const std::uint32_t offset = (static_cast<std::uint32_t>(head[1]) << 8) | head[2];
        // A write that wraps round (two pieces) is left to CheckLine.
        if (m_bSegmentBase && offset + count > 0x10000)
            return false;
        first = m_nBase + offset;
        length = count;
        dataByte = 1 + kIntelHexAddressBytes + 1;
    } else {
        // The caller saw the type to be 1, 2 or 3: 2, 3 or 4 address bytes.
        // A checksum is right when all the bytes add up to 0xFF.
        const std::size_t addressBytes = SRecordAddressBytes(p[1]);
        if ((!kCountTold && (bytes < 2 || count != bytes - CountBeside(RecordFormat::sRecord)))
            || count < addressBytes + 2 || (sumAll & 0xFF) != SoundSum(RecordFormat::sRecord))
            return false;
        std::uint32_t word = 0;
        std::memcpy(&word, head + 1, 4);
        first = __builtin_bswap32(word) >> (8 * (4 - addressBytes));
        length = count - addressBytes - 1;
        dataByte = 1 + addressBytes;
    }
    const LoadAddress last = first + length - 1;
    if (last > 0xFFFFFFFFu)
        return false;
    m_pieces[0] = {first, last};
    m_nPieces = 1;
    // Only a write above every address written so far is certain to be no
    // second write.
    if (m_run.bActive) {
        if (first <= m_run.nLast)
            return false;
        if (first != m_run.nLast + 1)
            FlushRun();
    } else if (!m_written.EndsBefore(first)) {
        return false;
    }
    if (m_run.bActive) {
        m_run.nLast = last;
        m_run.nLastLine = m_nLine;
        if (m_bCrcWanted)
            m_run.AddBytes(head + dataByte, static_cast<std::size_t>(length));
    } else {
        m_run.bActive = true;
        m_run.nFirst = first;
        m_run.nLast = last;
        m_run.nFirstLine = m_run.nLastLine = m_nLine;
        m_run.nCrc = 0;
        m_run.nPending = 0;
        if (m_bCrcWanted)
            m_run.AddBytes(head + dataByte, static_cast<std::size_t>(length));
    }
    if (m_pSink)
        m_pSink->Add(*this, first, head + dataByte, static_cast<std::size_t>(length), m_nLine, p);
    if (!kIntelHex)
        ++m_nDataLines;
    ++m_nLine;
    return true;
}

void CRecordChecker::CRun::AddBytesSlowly(const std::uint8_t* bytes, std::size_t count)
{
    if (nPending + count > sizeof pending) {
        nCrc = Crc32Update(nCrc, pending, nPending);
        nPending = 0;
        if (count > sizeof pending) {
            nCrc = Crc32Update(nCrc, bytes, count);
            return;
        }
    }
    std::memcpy(pending + nPending, bytes, count);
    nPending += count;
}

std::uint32_t CRecordChecker::CRun::Crc()
{
    nCrc = Crc32Update(nCrc, pending, nPending);
    nPending = 0;
    return nCrc;
}

void CRecordChecker::FlushRun()
{
    if (!m_run.bActive)
        return;
    m_run.bActive = false;
    if (!m_bWritesTracked)
        return;
    const std::uint32_t crc = m_bCrcWanted ? m_run.Crc() : 0;
    const LoadAddress length = m_run.nLast - m_run.nFirst + 1;
    if (m_bCrcWanted) {
        // A run that starts a range of its own keeps its CRC as it is.
        m_written.Add(m_run.nFirst, m_run.nLast, m_run.nFirstLine, m_run.nLastLine,
                      [&](std::uint32_t start) { return start == 0 ? crc : Crc32Combine(start, crc, length); });
    } else {
        m_written.Add(m_run.nFirst, m_run.nLast, m_run.nFirstLine, m_run.nLastLine,
                      [](std::uint32_t start) { return start; });
    }
}

#if defined(__SSE2__)
// The line ends of the block are found ahead of the lines, a few hundred at
// a time, so that reading one line never waits for the end of the one before.
const char* CRecordChecker::TakeIntactLinesNarrow(const char* p, const char* end, std::size_t maxLines)
{
    const std::size_t start = CountAt(Format());
    // Where the scan stands, and the bytes read, in locals: the sweep's
    // stores of bytes then need no reload of the checker's state.
    std::size_t endAt = m_nEndAt;
    std::size_t nEnds = m_nEnds;
    const char* scanned = std::max(m_pScanned, p);
    alignas(32) std::uint8_t head[kSweepDigits / 2 + 32];
    for (; maxLines > 0; --maxLines) {
        while (endAt < nEnds && m_ends[endAt] < p)
            ++endAt;
        if (endAt == nEnds) {
            if (scanned >= end)
                break;
            scanned = ScanLineEndsNarrow(scanned, end, m_ends, kLineEnds, &nEnds);
            endAt = 0;
            if (nEnds == 0)
                break;
        }
        const char* lf = m_ends[endAt];
        const char* digitsEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        const std::size_t digits = static_cast<std::size_t>(digitsEnd - p) - start;
        if (digitsEnd - p < static_cast<std::ptrdiff_t>(start) || digits % 2 != 0 || digits > kSweepDigits)
            break;
        if (p[0] != RecordStart(Format()) || (!m_bIntelHex && !IsSRecordData(p[1])))
            break;
        // The sweep reads up to 64 bytes past the digits: near the end of
        // the block, it reads a copy.
        const char* digitsAt = p + start;
        char copy[kSweepDigits + 64];
        if (static_cast<std::size_t>(end - digitsAt) < digits + 64) {
            std::memset(copy + digits, 0, 64);
            digitsAt = static_cast<const char*>(std::memcpy(copy, digitsAt, digits));
        }
        unsigned sum = 0;
        if (!SweepNarrow(digitsAt, digits, head, &sum)
            || !(m_bIntelHex ? TakeIntactLine<true, false>(p, digits, head, sum)
                             : TakeIntactLine<false, false>(p, digits, head, sum)))
            break;
        p = lf + 1;
        ++endAt;
    }
    m_nEndAt = endAt;
    m_nEnds = nEnds;
    m_pScanned = scanned;
    return p;
}
#endif

#if defined(ZEM_CHECK_AVX2)
// An intact record's length is told by its byte count: its line end is
// looked for where the count puts it instead of being searched for. The
// sweep sees every digit before that place, so a line that ends sooner (an
// LF or CR among them) or holds anything else goes to CheckLine as before,
// and the lines taken are exactly those the search for line ends would take.
// The loop for one format, so that neither the loop nor TakeIntactLine asks
// for the format line by line.
template <RecordFormat kFormat>
__attribute__((target("avx2"))) const char* CRecordChecker::TakeIntactLinesWideOf(const char* p, const char* end,
                                                                                 std::size_t maxLines)
{
    constexpr bool kIntelHex = kFormat == RecordFormat::intelHex;
    constexpr std::size_t kStart = CountAt(kFormat);
    // A line that starts this far before the end of the block has all that
    // its count can ask for inside it, sweep and line end included.
    constexpr std::size_t kRoom = kStart + RecordDigits(kFormat, 255) + 2 + 64;
    alignas(32) std::uint8_t head[kSweepDigits / 2 + 32];
    for (; maxLines > 0; --maxLines) {
        const bool roomy = end - p > static_cast<std::ptrdiff_t>(kRoom);
        if (!roomy && end - p < static_cast<std::ptrdiff_t>(kStart + 2))
            break;
        if (p[0] != RecordStart(kFormat) || (!kIntelHex && !IsSRecordData(p[1])))
            break;
        const int count = HexByte(p + kStart);
        if (count < 0)
            break;
        const std::size_t digits = RecordDigits(kFormat, static_cast<unsigned>(count));
        const char* digitsAt = p + kStart;
        if ((kIntelHex && digits > kSweepDigits) || (!roomy && end - digitsAt <= static_cast<std::ptrdiff_t>(digits)))
            break;
        const char* lf = digitsAt + digits;
        if (*lf == '\r' && (roomy || lf + 1 < end))
            ++lf;
        if (*lf != '\n')
            break;
        // The sweep reads up to 64 bytes past the digits: near the end of the
        // block, it reads a copy.
        char copy[kSweepDigits + 64];
        if (!roomy && static_cast<std::size_t>(end - digitsAt) < digits + 64) {
            std::memset(copy + digits, 0, 64);
            digitsAt = static_cast<const char*>(std::memcpy(copy, digitsAt, digits));
        }
        unsigned sum = 0;
        if (!SweepWide(digitsAt, digits, head, &sum) || !TakeIntactLine<kIntelHex, true>(p, digits, head, sum))
            break;
        p = lf + 1;
    }
    return p;
}

__attribute__((target("avx2"))) const char* CRecordChecker::TakeIntactLinesWide(const char* p, const char* end,
                                                                               std::size_t maxLines)
{
    if (m_bEnded)
        return p;
    return m_bIntelHex ? TakeIntactLinesWideOf<RecordFormat::intelHex>(p, end, maxLines)
                       : TakeIntactLinesWideOf<RecordFormat::sRecord>(p, end, maxLines);
}
#endif


const char* CRecordChecker::TakeIntactLines(const char* p, const char* end, std::size_t maxLines)
{
#if defined(ZEM_CHECK_AVX2)
    if (HasCpuFeature(CpuFeature::avx2))
        return TakeIntactLinesWide(p, end, maxLines);
#endif
#if defined(__SSE2__)
    return TakeIntactLinesNarrow(p, end, maxLines);
#else
    (void)end;
    (void)maxLines;
    return p;
#endif
}
