#include "document/line_index.h"
#include "base/cpu_features.h"

#include "records/decode_options.h"
#include "base/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

CLineIndex::CLineIndex()
{
    m_entries.reserve(64);
    m_entries.push_back(0);
}

bool CLineIndex::SeekToLine(CStdioFile& file, int line) const
{
    file.Seek(GetEntry(line / kStep), CStdioFile::begin);
    for (int skip = line % kStep; skip > 0; --skip)
        if (!file.SkipString())
            return false;
    return true;
}

int CLineIndex::LineAt(FileOffset target, const char* known, FileOffset knownPos, int knownLine) const
{
    int lo = 0;
    int hi = GetEntryCount();
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (GetEntry(mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    const char* p = known;
    int line = knownLine;
    if (GetEntry(lo) > knownPos && GetEntry(lo) <= target) {
        p = known + (GetEntry(lo) - knownPos);
        line = lo * kStep;
    }
    const char* end = known + (target - knownPos);
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl)
            break;
        ++line;
        p = static_cast<const char*>(nl) + 1;
    }
    return line;
}

namespace {

// The longest of the lines that end at the LFs of ends after the first two
// in a block of 64 bytes at block (lines that begin and end in it), each
// measured without its line end; from is the second LF's bit. Answers
// their number through *pLines.
FileOffset LongestLaterLines(const char* block, std::uint64_t ends, int from, int* pLines)
{
    FileOffset longest = 0;
    const char* previous = block + from;
    int lines = 0;
    for (; ends != 0; ends &= ends - 1, ++lines) {
        const char* nl = block + __builtin_ctzll(ends);
        // Every line here starts with the mark, so is not empty: the byte
        // before its LF is its own.
        const FileOffset length = static_cast<FileOffset>(nl - previous - 1) - (nl[-1] == '\r' ? 1 : 0);
        longest = std::max(longest, length);
        previous = nl;
    }
    *pLines = lines;
    return longest;
}

// Where the n-th line end of a block's mask lies (n from 1).
inline int NthLineEnd(std::uint64_t ends, int n)
{
    for (; n > 1; --n)
        ends &= ends - 1;
    return __builtin_ctzll(ends);
}

// The lines of a batch of blocks, counted not measured, a block at a time,
// and where the index entries among them begin: nothing reaches the index
// until Commit, so that a batch left to be taken block by block leaves no
// trace.
class CBatchTally {
public:
    // untilEntry: the lines to take until the one after whose line end the
    // next entry begins.
    explicit CBatchTally(int untilEntry) : m_nTarget(untilEntry) {}

    __attribute__((always_inline)) void Block(const char* block, std::uint64_t ends)
    {
        // A block holds at most 64 lines, fewer than kStep: one entry at most.
        static_assert(CLineIndex::kStep > 64, "one index entry a block at most");
        const int inBlock = __builtin_popcountll(ends);
        // The lines of the batch after which an entry begins are the
        // target-th, the (target + kStep)-th and so on.
        if (m_nLines + inBlock >= m_nTarget) {
            m_entryAt[m_nEntries++] = block + NthLineEnd(ends, m_nTarget - m_nLines) + 1;
            m_nTarget += CLineIndex::kStep;
        }
        m_lastBlock = ends != 0 ? block : m_lastBlock;
        m_nLastEnds = ends != 0 ? ends : m_nLastEnds;
        m_nLines += inBlock;
    }
    int Lines() const { return m_nLines; }
    // The batch's entries into the index, and where the scan stands after it.
    __attribute__((always_inline)) void Commit(std::vector<FileOffset>& entries, const char* data, FileOffset base,
                                               int& count, int& untilEntry, const char*& lineStart) const
    {
        for (std::size_t k = 0; k < m_nEntries; ++k)
            entries.push_back(base + static_cast<FileOffset>(m_entryAt[k] - data));
        untilEntry = m_nTarget - m_nLines;
        count += m_nLines;
        if (m_lastBlock)
            lineStart = m_lastBlock + (63 - __builtin_clzll(m_nLastEnds)) + 1;
    }

private:
    int m_nTarget;
    int m_nLines = 0;
    const char* m_entryAt[CLineIndex::kBatch];
    std::size_t m_nEntries = 0;
    const char* m_lastBlock = nullptr;  // the last block with a line end
    std::uint64_t m_nLastEnds = 0;
};

// Takes a batch of n blocks of lines that are counted, not measured, when
// every line starts with the mark and the count stays clear of the limit,
// from the masks' bit counts in one walk over the blocks. False leaves the
// batch to be taken block by block.
__attribute__((always_inline)) inline bool TakeBatchBody(std::vector<FileOffset>& entries, const char* data,
                                                         FileOffset base, const char* batch, std::size_t n,
                                                         const std::uint64_t* ends, const std::uint64_t* marked,
                                                         int nMaxLines, int& count, int& untilEntry,
                                                         const char*& lineStart)
{
    CBatchTally tally(untilEntry);
    std::uint64_t unmarked = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unmarked |= ends[i] & ~marked[i];
        tally.Block(batch + 64 * i, ends[i]);
    }
    if (unmarked != 0 || nMaxLines - count - tally.Lines() < 64)
        return false;
    tally.Commit(entries, data, base, count, untilEntry, lineStart);
    return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the processor's own bit count, where it has one.
__attribute__((target("popcnt"))) bool TakeBatchPopcnt(std::vector<FileOffset>& entries, const char* data,
                                                       FileOffset base, const char* batch, std::size_t n,
                                                       const std::uint64_t* ends, const std::uint64_t* marked,
                                                       int nMaxLines, int& count, int& untilEntry,
                                                       const char*& lineStart)
{
    return TakeBatchBody(entries, data, base, batch, n, ends, marked, nMaxLines, count, untilEntry, lineStart);
}

// The same straight from the bytes, where the processor has AVX2: the line
// ends' masks are counted as they are made, never stored, and the test of
// the byte after each line end stays in vector registers until the batch
// ends. The bit work of one block overlaps the vector work of the next.
__attribute__((target("avx2,popcnt"))) bool TakeBatchAvx2(std::vector<FileOffset>& entries, const char* data,
                                                          FileOffset base, const char* batch, std::size_t n,
                                                          char mark, int nMaxLines, int& count, int& untilEntry,
                                                          const char*& lineStart)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i m = _mm256_set1_epi8(mark);
    __m256i unmarked = _mm256_setzero_si256();
    CBatchTally tally(untilEntry);
    for (std::size_t i = 0; i < n; ++i) {
        const char* p = batch + 64 * i;
        const __m256i endsLow = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lf);
        const __m256i endsHigh = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), lf);
        const __m256i markLow = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), m);
        const __m256i markHigh = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33)), m);
        unmarked = _mm256_or_si256(unmarked, _mm256_or_si256(_mm256_andnot_si256(markLow, endsLow),
                                                             _mm256_andnot_si256(markHigh, endsHigh)));
        tally.Block(p, static_cast<unsigned>(_mm256_movemask_epi8(endsLow))
                           | static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(endsHigh))) << 32);
    }
    if (!_mm256_testz_si256(unmarked, unmarked) || nMaxLines - count - tally.Lines() < 64)
        return false;
    tally.Commit(entries, data, base, count, untilEntry, lineStart);
    return true;
}

#endif

} // namespace

bool CLineIndex::TakeBatch(const char* data, FileOffset base, const char* batch, std::size_t n, char mark,
                           int nMaxLines, int& count, int& untilEntry, const char*& lineStart)
{
    if (n > kBatch)
        return false;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasCpuFeature(CpuFeature::avx2) && HasCpuFeature(CpuFeature::popcnt))
        return TakeBatchAvx2(m_entries, data, base, batch, n, mark, nMaxLines, count, untilEntry, lineStart);
#endif
    std::uint64_t ends[kBatch];
    std::uint64_t marked[kBatch];
    FindLineEnds(batch, n, mark, ends, marked);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasCpuFeature(CpuFeature::popcnt))
        return TakeBatchPopcnt(m_entries, data, base, batch, n, ends, marked, nMaxLines, count, untilEntry,
                               lineStart);
#endif
    return TakeBatchBody(m_entries, data, base, batch, n, ends, marked, nMaxLines, count, untilEntry, lineStart);
}

int CLineIndex::ScanMarked(CStdioFile& file, char mark, int nMaxLines, MarkedRun& run)
{
    std::size_t size = 0;
    const char* data = file.PeekBuffered(&size);
    // Every block looks at the byte after it, where a line may start.
    if (size < 65 || data[0] != mark)
        return 0;
    const std::size_t nBlocks = (size - 1) / 64;
    const FileOffset base = file.GetPosition();
    // An index that grows by copying itself copies megabytes on a file of
    // gigabytes: when these bytes could fill it, room is made for the file's
    // entries at the rate of the lines so far (within the line limit, and at
    // most sixteen times the room there is, should the rate change). Only
    // room: pages never written take no memory, and a refusal is no fault.
    if (m_entries.capacity() - m_entries.size() < size / (2 * kStep) + 1 && m_nLineCount >= 16 * kStep && base > 0) {
        const double expected = static_cast<double>(m_nLineCount) / static_cast<double>(base)
                                * static_cast<double>(file.GetLength()) / kStep * 1.125;
        const double most = std::min(static_cast<double>(nMaxLines / kStep + 2),
                                     16.0 * static_cast<double>(m_entries.capacity()));
        if (std::min(expected, most) > static_cast<double>(m_entries.capacity())) {
            try {
                m_entries.reserve(static_cast<std::size_t>(std::min(expected, most)));
            } catch (const std::bad_alloc&) {
            }
        }
    }
    const char* lineStart = data;
    FileOffset nLongest = run.nLongest;
    int count = m_nLineCount;
    // The lines still to take until the one after whose line end the next
    // index entry begins (1 to kStep).
    int untilEntry = kStep - count % kStep;
    std::uint64_t ends[kBatch];
    std::uint64_t marked[kBatch];
    bool stop = false;
    // A block's lines are taken together, from its masks: the count, the
    // index entry among them and the longest line are the work of a few
    // instructions for the first two line ends, without a branch; only a
    // block of three or more line ends goes through them one by one.
    for (std::size_t from = 0; from < nBlocks && !stop; from += kBatch) {
        const std::size_t n = std::min<std::size_t>(kBatch, nBlocks - from);
        if (!run.bMeasure && TakeBatch(data, base, data + 64 * from, n, mark, nMaxLines, count, untilEntry,
                                       lineStart))
            continue;
        FindLineEnds(data + 64 * from, n, mark, ends, marked);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t lineEnds = ends[i];
            if (lineEnds == 0)
                continue;
            // A line after one of these line ends that does not start with
            // the mark (an empty line, a CR LF alone, another format's
            // line), or a count that may pass the limit: left to Scan, which
            // says what is wrong.
            if ((lineEnds & ~marked[i]) != 0 || nMaxLines - count < 64) {
                stop = true;
                break;
            }
            const char* block = data + 64 * (from + i);
            // The first line ending here may have begun blocks before. It
            // starts with the mark, so the byte before its LF is its own.
            const int first = __builtin_ctzll(lineEnds);
            const char* nl = block + first;
            nLongest = std::max(nLongest, static_cast<FileOffset>(nl - lineStart) - (nl[-1] == '\r' ? 1 : 0));
            // The second, if there is one, without a branch: at lines of
            // 30 to 63 bytes a block ends one or two, in no order a branch
            // could learn.
            const std::uint64_t fromSecond = lineEnds & (lineEnds - 1);
            const int second = __builtin_ctzll(fromSecond | (std::uint64_t{1} << 63));
            const FileOffset secondLength =
                static_cast<FileOffset>(second - first - 1) - (block[second - 1] == '\r' ? 1 : 0);
            nLongest = std::max(nLongest, fromSecond != 0 ? secondLength : FileOffset{0});
            int lines = 1 + (fromSecond != 0 ? 1 : 0);
            if (const std::uint64_t fromThird = fromSecond & (fromSecond - 1)) {
                int later = 0;
                nLongest = std::max(nLongest, LongestLaterLines(block, fromThird, second, &later));
                lines += later;
            }
            if (lines >= untilEntry) {
                m_entries.push_back(base + static_cast<FileOffset>(block + NthLineEnd(lineEnds, untilEntry) + 1 - data));
                untilEntry += kStep;
            }
            untilEntry -= lines;
            count += lines;
            lineStart = block + (63 - __builtin_clzll(lineEnds)) + 1;
        }
    }
    const int taken = count - m_nLineCount;
    if (taken > 0) {
        m_nLineCount = count;
        file.SkipBuffered(static_cast<std::size_t>(lineStart - data));
        // The last line taken: from the LF before its own, or the start.
        const char* lastEnd = lineStart - 1;
        const void* before = memrchr(data, '\n', static_cast<std::size_t>(lastEnd - data));
        const char* lastStart = before ? static_cast<const char*>(before) + 1 : data;
        run.nLongest = nLongest;
        run.lastStart = base + static_cast<FileOffset>(lastStart - data);
        run.lastLength = static_cast<FileOffset>(lastEnd - lastStart) - (lastEnd[-1] == '\r' ? 1 : 0);
        run.lastNext = base + static_cast<FileOffset>(lineStart - data);
    }
    return taken;
}

namespace {

// An extended address record is 15 bytes; with a CR and the LF, 17.
constexpr std::size_t kRecordBytes = 17;

} // namespace

void CLineIndex::CBaseFeed::FillEntries(FileOffset limit)
{
    std::vector<std::uint32_t>& bases = m_index.m_entryBases;
    const int count = m_index.GetEntryCount();
    while (m_nextEntry < count && m_index.GetEntry(m_nextEntry) <= limit) {
        // Nothing kept while the bases are all 0.
        if (m_base != 0 || !bases.empty()) {
            bases.resize(static_cast<std::size_t>(m_nextEntry), 0);
            bases.push_back(m_base);
        }
        ++m_nextEntry;
    }
}

void CLineIndex::CBaseFeed::Found(FileOffset offset, std::string_view line)
{
    std::uint32_t base = 0;
    const std::size_t end = line.find('\n');
    if (end == std::string_view::npos && line.size() >= kRecordBytes)
        return;
    line = line.substr(0, end);
    // The line as the reader gives it: without LF or CR LF.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!ExtendedAddressBase(line, &base))
        return;
    // An entry at the record's own line still has the base before it.
    FillEntries(offset);
    m_base = base;
}

void CLineIndex::CBaseFeed::Feed(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    const char* end = data + length;
    if (!m_carry.empty()) {
        const std::size_t want = std::min(length, kRecordBytes - m_carry.size());
        const void* nl = std::memchr(data, '\n', want);
        m_carry.append(data, nl ? static_cast<const char*>(nl) + 1 - data : want);
        if (nl || m_carry.size() >= kRecordBytes) {
            Found(m_carryOffset, m_carry);
            m_carry.clear();
        }
    }
    // In a download file a colon starts a line, and an extended address
    // record's count is 02; data records of 2 bytes are the rare other hits.
    for (const char* p = data; p < end;) {
        const char* hit = FindBytes(p, static_cast<std::size_t>(end - p), ":02");
        if (!hit)
            break;
        const char before = hit > data ? hit[-1] : m_prevByte;
        if (before == '\n') {
            const FileOffset at = m_offset + (hit - data);
            const std::size_t room = static_cast<std::size_t>(end - hit);
            const std::size_t take = std::min(room, kRecordBytes);
            if (take == kRecordBytes || std::memchr(hit, '\n', take)) {
                Found(at, std::string_view(hit, take));
            } else if (m_carry.empty()) {
                m_carry.assign(hit, take);
                m_carryOffset = at;
            }
        }
        p = hit + 1;
    }
    // ":" or ":0" at a line start at the very end: perhaps a record whose
    // start the search could not see whole.
    for (std::size_t k = 2; k >= 1 && m_carry.empty(); --k) {
        if (length < k)
            continue;
        const char* tail = end - k;
        const char before = tail > data ? tail[-1] : m_prevByte;
        if (before == '\n' && tail[0] == ':' && (k == 1 || tail[1] == '0')) {
            m_carry.assign(tail, k);
            m_carryOffset = m_offset + (tail - data);
        }
    }
    m_offset += static_cast<FileOffset>(length);
    m_prevByte = end[-1];
    // A record still cut off may yet change the base of the entries after it.
    FillEntries(m_carry.empty() ? m_offset : m_carryOffset);
}

void CLineIndex::CBaseFeed::Finish()
{
    if (!m_carry.empty()) {
        Found(m_carryOffset, m_carry);
        m_carry.clear();
    }
    // Entries past the bytes fed (none, when the whole file was): the last base.
    FillEntries(std::numeric_limits<FileOffset>::max());
}
