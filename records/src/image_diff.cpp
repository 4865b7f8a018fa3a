// Two images compared by address, each read from its file twice: once to
// find its runs, then again run by run in address order.
#include "records/image_diff.h"
#include "records/format.h"
#include "records/whole_file_pass.h"

#include "base/hex_digits.h"
#include "base/read_range.h"
#include "records/download_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <deque>
#include <memory>
#include <sys/stat.h>
#include <exception>
#include <thread>
#include <unordered_map>
#include <unistd.h>

namespace {

// The first pass's read buffer, the record check's.
constexpr std::size_t kCollectBufferSize = CWholeFilePass::kBufferSize;
// The passes over a scattered file read in smaller pieces: its images are
// in memory, and the buffers are a good part of what the comparison costs.
constexpr std::size_t kPagedBufferSize = 64 * 1024;

// Consecutive lines writing consecutive addresses: [nFirst, nLast], from the
// line at nOffset (line number nLine), whose first nSkip data bytes belong
// to an earlier run (a record that wraps round the address space ends one
// run and starts another).
struct CRun {
    std::uint32_t nFirst;
    std::uint32_t nLast;
    FileOffset nOffset;
    LineIndex nLine;
    std::uint16_t nSkip;
};

// A faulty record of one file: its line and fault, and the range it would
// write when its count and address could be read.
struct CFaultyRecord {
    CRecordFault fault;
    bool bHasRange = false;
    std::uint32_t nFirst = 0;
    std::uint32_t nLast = 0;
};

// Faulty records a side keeps for rows of their own, at most: a file of
// garbage lines must not fill the memory. The others are counted.
constexpr std::size_t kFaultsKept = 1000000;

// A file's runs in address order, and what its check found besides.
struct CImageRuns {
    // Chunked, so that a list of millions never needs a second copy while it
    // grows.
    std::deque<CRun> runs;
    LoadAddress nBytes = 0;
    long long nFaults = 0;
    bool bHasEntry = false;
    std::uint32_t nEntry = 0;
    // The faulty records kept, in line order, and those not kept.
    std::vector<CFaultyRecord> faults;
    long long nFaultsUnlisted = 0;
    // The lines checked, and the first that is no record of the format.
    LineIndex nLines = 0;
    LineIndex nForeignLine = -1;
};

// The file changed under the comparison: a line is not what the first pass
// read there.
struct CFileChangedUnderUs {};

// Progress of one step of several, as a share of the whole.
class CStepProgress : public IProgressIndicator {
public:
    CStepProgress(IProgressIndicator* whole, int step, int steps) : m_pWhole(whole), m_nStep(step), m_nSteps(steps) {}
    bool Update(FileOffset done, FileOffset total) override
    {
        if (!m_pWhole)
            return true;
        const FileOffset share = total > 0 ? std::min<FileOffset>(1000, done * 1000 / total) : 0;
        return m_pWhole->Update(m_nStep * 1000 + share, m_nSteps * 1000);
    }

private:
    IProgressIndicator* m_pWhole;
    int m_nStep;
    int m_nSteps;
};

// Opens a side for reading, from its start; throws the CFileException that
// says why when it cannot.
void OpenSource(CStdioFile& file, const CImageSource& source)
{
    if (source.nDescriptor < 0) {
        OpenDownloadFile(file, source.strPath);
        return;
    }
    // A duplicate of the caller's descriptor, read by offset only.
    CFileException error;
    if (!file.OpenDescriptor(source.nDescriptor, source.strPath, &error))
        throw error;
}

// Keeps a faulty record of the line just checked: one entry for each piece
// it would write (two for a write that wraps round), or one without a range
// when its count or address could not be read.
void NoteFault(const CRecordChecker& checker, const CRecordFault& fault, CImageRuns* pImage, bool bIntelHex)
{
    if (pImage->nForeignLine < 0 && checker.GetLineMark() != RecordStart(FormatOf(bIntelHex)))
        pImage->nForeignLine = fault.nLine;
    if (pImage->faults.size() >= kFaultsKept) {
        ++pImage->nFaultsUnlisted;
        return;
    }
    CFaultyRecord record;
    record.fault = fault;
    if (checker.GetPieceCount() == 0) {
        pImage->faults.push_back(record);
        return;
    }
    record.bHasRange = true;
    for (int i = 0; i < checker.GetPieceCount(); ++i) {
        record.nFirst = static_cast<std::uint32_t>(checker.GetPieceFirst(i));
        record.nLast = static_cast<std::uint32_t>(checker.GetPieceLast(i));
        pImage->faults.push_back(record);
    }
}

// What the check of a side leaves besides its runs and faults: the entry
// address and the lines read; with bRuns, the runs put in address order.
void NoteCheckEnd(const CRecordChecker& checker, CImageRuns* pImage, bool bRuns)
{
    pImage->bHasEntry = checker.HasEntry();
    pImage->nEntry = checker.GetEntry();
    pImage->nLines = checker.GetLinesChecked();
    if (!bRuns)
        return;
    auto byAddress = [](const CRun& a, const CRun& b) { return a.nFirst < b.nFirst; };
    if (!std::is_sorted(pImage->runs.begin(), pImage->runs.end(), byAddress))
        std::sort(pImage->runs.begin(), pImage->runs.end(), byAddress);
}

// Past this many runs, a file whose runs are short on average (scattered
// records: a shuffled file) is better held in memory by pages: re-reading
// each run costs a read a run, and the list of runs costs more than the
// bytes. Long runs keep the streaming walk, whose memory stays small.
constexpr std::size_t kRunsBeforePaging = 1 << 13;
constexpr LoadAddress kShortRun = 64;

// With pbScattered, gives up (answering done, *pbScattered set) as soon as
// the file shows itself scattered.
PassResult CollectRuns(const CImageSource& source, IProgressIndicator* pProgress, CImageRuns* pImage,
                       bool* pbScattered = nullptr)
{
    CRecordChecker checker(source.bIntelHex);
    // The runs need the records' addresses, not the CRC-32 of their bytes.
    checker.SetCrcWanted(false);
    bool open = false;  // whether the last run can still grow
    const std::function<bool(bool, const CRecordFault&)> onLine = [&](bool faulty, const CRecordFault& fault) {
        if (faulty) {
            ++pImage->nFaults;
            open = false;
            NoteFault(checker, fault, pImage, source.bIntelHex);
            return true;
        }
        for (int i = 0; i < checker.GetPieceCount(); ++i) {
            const LoadAddress first = checker.GetPieceFirst(i);
            const LoadAddress last = checker.GetPieceLast(i);
            pImage->nBytes += last - first + 1;
            if (open && LoadAddress(pImage->runs.back().nLast) + 1 == first) {
                pImage->runs.back().nLast = static_cast<std::uint32_t>(last);
                continue;
            }
            if (pbScattered && pImage->runs.size() >= kRunsBeforePaging
                && pImage->nBytes < kShortRun * pImage->runs.size()) {
                *pbScattered = true;
                return false;
            }
            const LoadAddress skip = i == 0 ? 0 : checker.GetPieceLast(0) - checker.GetPieceFirst(0) + 1;
            pImage->runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                                    checker.GetLineOffset(), fault.nLine, static_cast<std::uint16_t>(skip)});
            open = true;
        }
        return true;
    };
    CStdioFile file(kCollectBufferSize);
    OpenSource(file, source);
    file.AdviseSequential();
    if (CheckFileLines(file, checker, onLine, pProgress) == PassResult::cancelled)
        return PassResult::cancelled;
    NoteCheckEnd(checker, pImage, true);
    return PassResult::done;
}

// Reads the lines of a file at any offset through a window that starts small
// after a far jump and doubles while the reads stay near, up to 1 MiB: a file
// of scattered runs costs a small read a run, a file read in order reads in
// large pieces. A jump back to just before the window (records written from
// the highest address down) reads the window ending there, so that the runs
// before it are read with it.
class CLineReader {
public:
    explicit CLineReader(const CImageSource& source) : m_file(4096)
    {
        OpenSource(m_file, source);
        m_strPath = source.strPath;
    }

    // The line at offset, without its line end, and the offset of the next
    // one; false when offset is at the end of the file.
    bool ReadLine(FileOffset offset, const char** pLine, std::size_t* pLength, FileOffset* pNext)
    {
        if (offset < m_nStart || offset > m_nStart + static_cast<FileOffset>(m_nEnd)) {
            const bool backward = offset < m_nStart;
            const FileOffset distance = backward ? m_nStart - offset : offset - m_nStart - static_cast<FileOffset>(m_nEnd);
            m_nReadSize = distance <= static_cast<FileOffset>(kLastRead) ? std::min(kLastRead, 2 * m_nReadSize) : kFirstRead;
            m_nStart = backward ? std::max<FileOffset>(0, offset + static_cast<FileOffset>(2 * kLongestLine - m_nReadSize))
                                : offset;
            m_nEnd = 0;
            m_bEof = false;
        }
        std::size_t at = static_cast<std::size_t>(offset - m_nStart);
        std::size_t searched = at;
        for (;;) {
            const char* nl = searched < m_nEnd ? static_cast<const char*>(std::memchr(
                                                     m_buffer.data() + searched, '\n', m_nEnd - searched))
                                               : nullptr;
            if (nl || (m_bEof && m_nEnd > at)) {
                const std::size_t stop = nl ? static_cast<std::size_t>(nl - m_buffer.data()) : m_nEnd;
                std::size_t length = stop - at;
                if (nl && length > 0 && m_buffer[stop - 1] == '\r')
                    --length;
                *pLine = m_buffer.data() + at;
                *pLength = length;
                *pNext = m_nStart + static_cast<FileOffset>(nl ? stop + 1 : stop);
                return true;
            }
            if (m_bEof)
                return false;
            // After a jump back the window is empty and the line lies inside
            // what is read next, not at its start.
            searched = std::max(m_nEnd, at);
            // Keep the line begun, drop what is before it, read on.
            if (at > 0 && m_nEnd > 0) {
                std::memmove(m_buffer.data(), m_buffer.data() + at, m_nEnd - at);
                m_nStart += static_cast<FileOffset>(at);
                m_nEnd -= at;
                searched -= at;
                at = 0;
            }
            if (m_nEnd > at && m_nEnd - at > kLongestLine)
                throw CFileChangedUnderUs();  // no intact record is this long
            if (m_buffer.size() < m_nEnd + m_nReadSize)
                m_buffer.resize(m_nEnd + m_nReadSize);
            // The text ends where the first pass saw it end.
            const CTextRead read = ReadTextAt(m_file.GetDescriptor(), m_buffer.data() + m_nEnd, m_nReadSize,
                                              m_nStart + static_cast<FileOffset>(m_nEnd), m_strPath);
            m_nEnd += read.nBytes;
            if (read.bEnd)
                m_bEof = true;
            m_nReadSize = std::min(kLastRead, 2 * m_nReadSize);
        }
    }

private:
    static constexpr std::size_t kFirstRead = 4096;
    static constexpr std::size_t kLastRead = 1024 * 1024;
    // Longer than any intact record's line (255 bytes, CR LF).
    static constexpr std::size_t kLongestLine = 1024;

    CStdioFile m_file;  // opened as the first pass opened it; read by offset
    CString m_strPath;
    std::vector<char> m_buffer;
    FileOffset m_nStart = 0;  // the file offset of m_buffer[0]
    std::size_t m_nEnd = 0;
    std::size_t m_nReadSize = kFirstRead;
    bool m_bEof = false;
};

// One side's bytes in address order, as the walk reads them.
class IImageStream {
public:
    virtual ~IImageStream() = default;
    virtual bool AtEnd() const = 0;
    // The address of the next byte, and the bytes from there on that lie in
    // one piece (at least one).
    virtual LoadAddress GetAddress() const = 0;
    virtual std::size_t GetSpan() const = 0;
    virtual const std::uint8_t* GetData() const = 0;
    // The line (from 0) that holds the next byte; -1 for a side without lines.
    virtual LineIndex GetLine() const = 0;
    // Moves count bytes on, at most GetSpan().
    virtual void Advance(std::size_t count) = 0;
    // The bytes from the next on that lie at consecutive addresses in
    // memory, across lines (at least GetSpan()), and the move over count of
    // them: long equal stretches are passed in one step.
    virtual std::size_t GetReach() const { return GetSpan(); }
    virtual void Skip(std::size_t count) { Advance(count); }
};

// One file's bytes in address order: its runs one after the other, each
// read line by line from where it starts.
class CImageReader : public IImageStream {
public:
    // Reads the runs from the firstRun-th on.
    CImageReader(const CImageSource& source, const CImageRuns& image, std::size_t firstRun = 0)
        : m_reader(source), m_bIntelHex(source.bIntelHex), m_runs(image.runs), m_nNextRun(firstRun)
    {
        StartRun();
    }

    bool AtEnd() const override { return m_bAtEnd; }
    // A piece lies in one line and one run.
    LoadAddress GetAddress() const override { return m_nAddress; }
    std::size_t GetSpan() const override
    {
        return static_cast<std::size_t>(std::min<LoadAddress>(m_nBytes - m_nAt, m_nRunLast - m_nAddress + 1));
    }
    const std::uint8_t* GetData() const override { return m_data + m_nAt; }
    LineIndex GetLine() const override { return m_nLine; }

    void Advance(std::size_t count) override
    {
        m_nAt += count;
        m_nAddress += count;
        if (m_nAddress > m_nRunLast)
            StartRun();
        else if (m_nAt == m_nBytes)
            NextDataLine();
    }

private:
    void StartRun()
    {
        if (m_nNextRun == m_runs.size()) {
            m_bAtEnd = true;
            return;
        }
        const CRun& run = m_runs[m_nNextRun++];
        m_nLine = run.nLine;
        if (!ReadDataLine(run.nOffset) || m_nBytes <= run.nSkip)
            throw CFileChangedUnderUs();
        m_nAt = run.nSkip;
        m_nAddress = run.nFirst;
        m_nRunLast = run.nLast;
    }

    // The next line that writes bytes.
    void NextDataLine()
    {
        do {
            ++m_nLine;
            if (!ReadDataLine(m_nNextOffset))
                throw CFileChangedUnderUs();
        } while (m_nBytes == 0);
        m_nAt = 0;
    }

    // Reads the line at offset and its data bytes (none for a record that
    // writes nothing); false at the end of the file. The first pass found
    // every line of a run intact; a line that is not is a changed file.
    bool ReadDataLine(FileOffset offset)
    {
        const char* line = nullptr;
        std::size_t length = 0;
        if (!m_reader.ReadLine(offset, &line, &length, &m_nNextOffset))
            return false;
        m_nBytes = 0;
        const RecordFormat format = FormatOf(m_bIntelHex);
        CRecordHead head;
        if (length < RecordLength(format, 0) || !ReadRecordHead(format, std::string_view(line, length), &head))
            throw CFileChangedUnderUs();
        if (m_bIntelHex ? head.nType != 0 : !IsSRecordData(static_cast<char>(head.nType)))
            return true;
        if (length != head.nLength || (!m_bIntelHex && head.nCount < head.nAddressBytes + 1)
            || !ReadRecordBytes(line + head.nDataAt, head.nDataBytes, m_data))
            throw CFileChangedUnderUs();
        m_nBytes = head.nDataBytes;
        return true;
    }

    CLineReader m_reader;
    bool m_bIntelHex;
    const std::deque<CRun>& m_runs;
    std::size_t m_nNextRun = 0;
    bool m_bAtEnd = false;
    LoadAddress m_nAddress = 0;
    LoadAddress m_nRunLast = 0;
    LineIndex m_nLine = 0;
    FileOffset m_nNextOffset = 0;
    std::uint8_t m_data[256];
    std::size_t m_nBytes = 0;
    std::size_t m_nAt = 0;
};

// The bytes of a scattered file held in memory, by pages of addresses in
// address order: memory grows with the pages the image touches, not with its
// records. The lines are not kept; the rows' lines are found afterwards by
// another pass (CRowLines).
class CPagedImage {
public:
    static constexpr unsigned kPageBits = 12;
    static constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;
    struct CPage {
        std::uint32_t nNumber;  // address >> kPageBits
        std::uint8_t data[kPageSize];
        std::uint64_t present[kPageSize / 64];
    };

    void Put(LoadAddress first, const std::uint8_t* data, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const LoadAddress at = first + i;
            const std::uint32_t number = static_cast<std::uint32_t>(at >> kPageBits);
            if (!m_pLast || m_pLast->nNumber != number)
                m_pLast = FindOrAdd(number);
            const std::size_t offset = static_cast<std::size_t>(at & (kPageSize - 1));
            m_pLast->data[offset] = data[i];
            m_pLast->present[offset / 64] |= std::uint64_t(1) << (offset % 64);
        }
    }
    // The first address of [first, last] already put; false when none is.
    bool FindPresent(LoadAddress first, LoadAddress last, LoadAddress* pCommon)
    {
        for (LoadAddress at = first; at <= last; ++at) {
            const std::uint32_t number = static_cast<std::uint32_t>(at >> kPageBits);
            if (!m_pLast || m_pLast->nNumber != number) {
                const auto it = m_index.find(number);
                if (it == m_index.end()) {
                    at = (LoadAddress(number) + 1) * kPageSize - 1;  // past this page
                    continue;
                }
                m_pLast = it->second;
            }
            const std::size_t offset = static_cast<std::size_t>(at & (kPageSize - 1));
            if (m_pLast->present[offset / 64] & (std::uint64_t(1) << (offset % 64))) {
                *pCommon = at;
                return true;
            }
        }
        return false;
    }
    std::size_t GetMemory() const { return m_pages.size() * (sizeof(CPage) + 32); }
    // The pages in address order, once every byte is put.
    const std::vector<std::unique_ptr<CPage>>& Sorted()
    {
        std::sort(m_pages.begin(), m_pages.end(),
                  [](const std::unique_ptr<CPage>& a, const std::unique_ptr<CPage>& b) { return a->nNumber < b->nNumber; });
        m_index.clear();
        return m_pages;
    }

private:
    CPage* FindOrAdd(std::uint32_t number)
    {
        auto [it, added] = m_index.emplace(number, nullptr);
        if (added) {
            m_pages.push_back(std::make_unique<CPage>());
            CPage* page = m_pages.back().get();
            page->nNumber = number;
            std::memset(page->present, 0, sizeof page->present);
            it->second = page;
        }
        return it->second;
    }

    std::vector<std::unique_ptr<CPage>> m_pages;
    std::unordered_map<std::uint32_t, CPage*> m_index;
    CPage* m_pLast = nullptr;
};

// The data bytes of the intact data record whose text starts at line.
std::size_t DecodeDataLine(const char* line, bool bIntelHex, std::uint8_t* data)
{
    std::size_t dataDigit;
    std::size_t count;
    if (bIntelHex) {
        count = static_cast<std::size_t>(HexByte(line + 1));
        dataDigit = 9;
    } else {
        const std::size_t addressBytes = static_cast<std::size_t>(line[1] - '0') + 1;
        count = static_cast<std::size_t>(HexByte(line + 2)) - addressBytes - 1;
        dataDigit = 4 + 2 * addressBytes;
    }
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<std::uint8_t>(HexByte(line + dataDigit + 2 * i));
    return count;
}

// Reads a file into pages, with what its check finds besides (faults, entry)
// into pImage. Gives up (done, *pbTooSparse set) when the pages would cost
// far more than the bytes they hold: a file of records scattered thinly
// over the address space is walked run by run instead.
PassResult CollectPages(const CImageSource& source, IProgressIndicator* pProgress, CImageRuns* pImage,
                        CPagedImage* pPages, bool* pbTooSparse)
{
    constexpr std::size_t kSlack = 64 * 1024 * 1024;
    CRecordChecker checker(source.bIntelHex);
    checker.SetCrcWanted(false);
    // The pages tell a second write, at the cost of a look at their bits; the
    // checker's address set would cost far more for scattered records.
    checker.SetWritesTracked(false);
    std::uint8_t data[256];
    const std::function<bool(bool, const CRecordFault&)> onLine = [&](bool faulty, const CRecordFault& checked) {
        CRecordFault fault = checked;
        // A data record that writes an address written before is faulty for
        // that first, as the check finds it, ahead of following the end.
        if ((!faulty || fault.kind == RecordFault::afterEnd) && checker.GetPieceCount() > 0) {
            for (int i = 0; i < checker.GetPieceCount(); ++i) {
                LoadAddress common = 0;
                if (pPages->FindPresent(checker.GetPieceFirst(i), checker.GetPieceLast(i), &common)) {
                    faulty = true;
                    fault.kind = RecordFault::writtenTwice;
                    fault.nFound = static_cast<std::uint32_t>(common);
                    fault.nExpected = 0;
                    break;
                }
            }
        }
        if (faulty) {
            ++pImage->nFaults;
            NoteFault(checker, fault, pImage, source.bIntelHex);
            return true;
        }
        if (checker.GetPieceCount() == 0 || !checker.GetLineText())
            return true;
        DecodeDataLine(checker.GetLineText(), source.bIntelHex, data);
        std::size_t at = 0;
        for (int i = 0; i < checker.GetPieceCount(); ++i) {
            const LoadAddress first = checker.GetPieceFirst(i);
            const std::size_t n = static_cast<std::size_t>(checker.GetPieceLast(i) - first + 1);
            pPages->Put(first, data + at, n);
            at += n;
            pImage->nBytes += n;
        }
        if (pPages->GetMemory() > kSlack && pPages->GetMemory() / 8 > pImage->nBytes) {
            *pbTooSparse = true;
            return false;
        }
        return true;
    };
    CStdioFile file(kPagedBufferSize);
    OpenSource(file, source);
    file.AdviseSequential();
    if (CheckFileLines(file, checker, onLine, pProgress) == PassResult::cancelled)
        return PassResult::cancelled;
    NoteCheckEnd(checker, pImage, false);
    return PassResult::done;
}

// A paged image's bytes in address order, a stretch of present bytes within
// one page at a time. Its lines are unknown here (-1).
class CPagedReader : public IImageStream {
public:
    explicit CPagedReader(CPagedImage& image) : m_pages(image.Sorted()) { Settle(0); }

    bool AtEnd() const override { return m_nPage == m_pages.size(); }
    LoadAddress GetAddress() const override
    {
        return (LoadAddress(m_pages[m_nPage]->nNumber) << CPagedImage::kPageBits) + m_nAt;
    }
    std::size_t GetSpan() const override { return m_nSpan; }
    const std::uint8_t* GetData() const override { return m_pages[m_nPage]->data + m_nAt; }
    LineIndex GetLine() const override { return -1; }
    void Advance(std::size_t count) override
    {
        m_nSpan -= count;
        m_nAt += count;
        if (m_nSpan == 0)
            Settle(m_nAt);
    }

private:
    // Moves to the first present byte at or after at in this page, or to the
    // next page's.
    void Settle(std::size_t at)
    {
        for (; m_nPage < m_pages.size(); ++m_nPage, at = 0) {
            const std::uint64_t* present = m_pages[m_nPage]->present;
            at = Find(present, at, true);
            if (at < CPagedImage::kPageSize) {
                m_nAt = at;
                m_nSpan = Find(present, at, false) - at;
                return;
            }
        }
    }
    // The first index at or after at whose bit is set (or clear), or the
    // page size.
    static std::size_t Find(const std::uint64_t* bits, std::size_t at, bool set)
    {
        while (at < CPagedImage::kPageSize) {
            std::uint64_t word = bits[at / 64];
            if (!set)
                word = ~word;
            word >>= at % 64;
            if (word != 0)
                return at + static_cast<std::size_t>(__builtin_ctzll(word));
            at = (at / 64 + 1) * 64;
        }
        return CPagedImage::kPageSize;
    }

    const std::vector<std::unique_ptr<CPagedImage::CPage>>& m_pages;
    std::size_t m_nPage = 0;
    std::size_t m_nAt = 0;
    std::size_t m_nSpan = 0;
};

// A raw binary image read in pieces from its start, its first byte at the
// source's base; bytes past address FFFFFFFF are left out.
class CBinaryReader : public IImageStream {
public:
    explicit CBinaryReader(const CImageSource& source) : m_file(4096), m_strPath(source.strPath)
    {
        if (source.nDescriptor >= 0) {
            CFileException error;
            if (!m_file.OpenDescriptor(source.nDescriptor, source.strPath, &error))
                throw error;
        } else {
            CFileException error;
            if (!m_file.Open(source.strPath, CStdioFile::modeRead, &error))
                throw error;
        }
        m_file.AdviseSequential();
        const std::uint64_t length = static_cast<std::uint64_t>(m_file.GetLength());
        m_nAddress = source.nBase;
        m_nSize = source.nBase > 0xFFFFFFFFu ? 0 : std::min<std::uint64_t>(length, 0x100000000u - source.nBase);
        m_buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, std::max<std::uint64_t>(m_nSize, 1))));
        Fill();
    }

    bool AtEnd() const override { return m_nAt == m_nEnd; }
    LoadAddress GetAddress() const override { return m_nAddress; }
    std::size_t GetSpan() const override { return m_nEnd - m_nAt; }
    const std::uint8_t* GetData() const override { return m_buffer.data() + m_nAt; }
    LineIndex GetLine() const override { return -1; }
    void Advance(std::size_t count) override
    {
        m_nAt += count;
        m_nAddress += count;
        if (m_nAt == m_nEnd)
            Fill();
    }
    LoadAddress GetBytes() const { return m_nSize; }

private:
    static constexpr std::size_t kPiece = 1024 * 1024;

    void Fill()
    {
        m_nAt = m_nEnd = 0;
        const std::uint64_t left = m_nSize - m_nRead;
        if (left == 0)
            return;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(m_file.GetDescriptor(), m_buffer.data() + got, want - got,
                                      static_cast<off_t>(m_nRead + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw CFileException::FromErrno(errno, m_strPath);
            if (n == 0)
                throw CFileChangedUnderUs();  // shorter than when the comparison began
            got += static_cast<std::size_t>(n);
        }
        m_nRead += got;
        m_nEnd = got;
    }

    CStdioFile m_file;
    CString m_strPath;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nRead = 0;
    LoadAddress m_nAddress = 0;
    std::size_t m_nAt = 0;
    std::size_t m_nEnd = 0;
};

// The addresses one side's faulty records would write, merged, asked in
// ascending order: bytes the other side alone holds there are named by the
// faulty record's row, not as bytes only the other file holds.
class CCoverage {
public:
    explicit CCoverage(const std::vector<CFaultyRecord>& faults)
    {
        for (const CFaultyRecord& f : faults)
            if (f.bHasRange)
                m_ranges.push_back({f.nFirst, f.nLast});
        std::sort(m_ranges.begin(), m_ranges.end());
        std::vector<std::pair<LoadAddress, LoadAddress>> merged;
        for (const auto& r : m_ranges) {
            if (!merged.empty() && r.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        m_ranges = std::move(merged);
    }

    // Hands each stretch of [first, last] no range covers to uncovered(first,
    // last), in order, until it answers false. Calls come in ascending order
    // of first.
    template <typename Uncovered> bool ForEachUncovered(LoadAddress first, LoadAddress last, Uncovered&& uncovered)
    {
        while (m_nAt < m_ranges.size() && m_ranges[m_nAt].second < first)
            ++m_nAt;
        for (std::size_t i = m_nAt; i < m_ranges.size() && m_ranges[i].first <= last && first <= last; ++i) {
            if (m_ranges[i].first > first && !uncovered(first, std::min(last, m_ranges[i].first - 1)))
                return false;
            first = m_ranges[i].second + 1;
        }
        return first > last || uncovered(first, last);
    }

private:
    std::vector<std::pair<LoadAddress, LoadAddress>> m_ranges;
    std::size_t m_nAt = 0;
};

// Gathers lines as spans while they come (mostly in order), and sorts and
// merges them at the end.
class CLineSpans {
public:
    explicit CLineSpans(bool bWanted) : m_bWanted(bWanted) {}
    void Add(LineIndex line)
    {
        if (!m_bWanted)
            return;
        if (!m_spans.empty()) {
            CLineSpan& last = m_spans.back();
            if (last.nFirst <= line && line <= last.nLast + 1) {
                last.nLast = std::max(last.nLast, line);
                return;
            }
        }
        m_spans.push_back({line, line});
    }
    std::vector<CLineSpan> Take()
    {
        std::sort(m_spans.begin(), m_spans.end(), [](const CLineSpan& a, const CLineSpan& b) { return a.nFirst < b.nFirst; });
        std::vector<CLineSpan> merged;
        for (const CLineSpan& s : m_spans) {
            if (!merged.empty() && s.nFirst <= merged.back().nLast + 1)
                merged.back().nLast = std::max(merged.back().nLast, s.nLast);
            else
                merged.push_back(s);
        }
        m_spans.clear();
        m_spans.shrink_to_fit();
        return merged;
    }

private:
    bool m_bWanted;
    std::vector<CLineSpan> m_spans;
};

// Hands the rows on in address order: the faulty records' rows (both sides,
// sorted by their range) among the runs, a faulty record's row after the
// runs that start at or below its first address; the rows without a range
// last. The lines of faulty records count among the lines gathered.
class CRowMerger {
public:
    CRowMerger(const std::function<bool(const CImageDifference&)>& onRow, CImageCompareResult* pResult,
               const CImageRuns& imageA, const CImageRuns& imageB, CLineSpans* pLinesA, CLineSpans* pLinesB)
        : m_onRow(onRow), m_pResult(pResult), m_pLinesA(pLinesA), m_pLinesB(pLinesB)
    {
        for (const CFaultyRecord& f : imageA.faults)
            m_faults.push_back(FaultRow(f, true));
        for (const CFaultyRecord& f : imageB.faults)
            m_faults.push_back(FaultRow(f, false));
        std::stable_sort(m_faults.begin(), m_faults.end(), [](const CImageDifference& x, const CImageDifference& y) {
            if (x.bHasRange != y.bHasRange)
                return x.bHasRange;
            if (x.bHasRange && x.nFirst != y.nFirst)
                return x.nFirst < y.nFirst;
            return x.kind < y.kind;  // A before B; each side in line order
        });
    }

    // A run; false once the receiver wants no more.
    bool Row(const CImageDifference& row)
    {
        while (m_nNext < m_faults.size() && m_faults[m_nNext].bHasRange && m_faults[m_nNext].nFirst < row.nFirst)
            if (!Hand(m_faults[m_nNext++]))
                return false;
        return Hand(row);
    }
    // The faulty records' rows left.
    bool Finish()
    {
        while (m_nNext < m_faults.size())
            if (!Hand(m_faults[m_nNext++]))
                return false;
        return true;
    }

private:
    static CImageDifference FaultRow(const CFaultyRecord& f, bool sideA)
    {
        CImageDifference row;
        row.kind = sideA ? CImageDifference::faultyA : CImageDifference::faultyB;
        row.bHasRange = f.bHasRange;
        row.nFirst = f.nFirst;
        row.nLast = f.nLast;
        (sideA ? row.nLineA : row.nLineB) = f.fault.nLine;
        row.fault = f.fault;
        return row;
    }
    bool Hand(const CImageDifference& row)
    {
        if (row.kind == CImageDifference::faultyA)
            m_pLinesA->Add(row.nLineA);
        else if (row.kind == CImageDifference::faultyB)
            m_pLinesB->Add(row.nLineB);
        ++m_pResult->nDifferences;
        return !m_onRow || m_onRow(row);
    }

    const std::function<bool(const CImageDifference&)>& m_onRow;
    CImageCompareResult* m_pResult;
    CLineSpans* m_pLinesA;
    CLineSpans* m_pLinesB;
    std::vector<CImageDifference> m_faults;
    std::size_t m_nNext = 0;
};

// Between the joiner and the merger: a side held by pages has no lines in
// the walk, so the runs are kept in batches and each batch's lines of that
// side found by one more pass over its file (a comparison that finds nothing
// costs none), the lines holding a byte of a run gathered as the walk
// gathers them. Without such a side the runs pass straight on.
class CRowLines {
public:
    // pPagedA, pPagedB: the sides held by pages (nullptr for others), with
    // their first passes' findings.
    CRowLines(CRowMerger& merger, const CImageSource* pPagedA, const CImageRuns& imageA, const CImageSource* pPagedB,
              const CImageRuns& imageB, CLineSpans* pLinesA, CLineSpans* pLinesB)
        : m_merger(merger), m_pPagedA(pPagedA), m_pPagedB(pPagedB), m_imageA(imageA), m_imageB(imageB),
          m_pLinesA(pLinesA), m_pLinesB(pLinesB)
    {
    }

    bool Row(const CImageDifference& row)
    {
        if (!m_pPagedA && !m_pPagedB)
            return m_merger.Row(row);
        m_rows.push_back(row);
        return m_rows.size() < kBatch || Drain();
    }
    bool Finish() { return Drain() && m_merger.Finish(); }

private:
    static constexpr std::size_t kBatch = 1 << 16;

    bool Drain()
    {
        if (m_pPagedA)
            FindLines(*m_pPagedA, true);
        if (m_pPagedB)
            FindLines(*m_pPagedB, false);
        for (const CImageDifference& row : m_rows)
            if (!m_merger.Row(row))
                return false;
        m_rows.clear();
        return true;
    }

    // The lines of one side that write the batch's bytes that side holds.
    void FindLines(const CImageSource& source, bool sideA)
    {
        if (m_rows.empty())
            return;
        const CImageDifference::Kind only = sideA ? CImageDifference::onlyA : CImageDifference::onlyB;
        CLineSpans* pLines = sideA ? m_pLinesA : m_pLinesB;
        const CImageRuns& image = sideA ? m_imageA : m_imageB;
        CRecordChecker checker(source.bIntelHex);
        checker.SetCrcWanted(false);
        // The first pass named every faulty line (in line order) unless there
        // were too many to keep: then the check finds them again, second
        // writes included, at its own cost.
        const bool bFaultsKnown = image.nFaultsUnlisted == 0;
        checker.SetWritesTracked(!bFaultsKnown);
        std::size_t nextFault = 0;
        const std::function<bool(bool, const CRecordFault&)> onLine = [&](bool faulty, const CRecordFault& fault) {
            if (bFaultsKnown) {
                while (nextFault < image.faults.size() && image.faults[nextFault].fault.nLine < fault.nLine)
                    ++nextFault;
                faulty = faulty
                         || (nextFault < image.faults.size() && image.faults[nextFault].fault.nLine == fault.nLine);
            }
            if (faulty)
                return true;
            for (int i = 0; i < checker.GetPieceCount(); ++i) {
                const LoadAddress first = checker.GetPieceFirst(i);
                const LoadAddress last = checker.GetPieceLast(i);
                // The runs do not overlap and ascend: the first that ends at
                // or after the piece's start, and on while they start in it.
                auto it = std::partition_point(m_rows.begin(), m_rows.end(),
                                               [&](const CImageDifference& r) { return r.nLast < first; });
                for (; it != m_rows.end() && it->nFirst <= last; ++it) {
                    if (it->kind != only && it->kind != CImageDifference::differing)
                        continue;
                    pLines->Add(fault.nLine);
                    if (first <= it->nFirst)
                        (sideA ? it->nLineA : it->nLineB) = fault.nLine;
                }
            }
            return true;
        };
        CStdioFile file(kPagedBufferSize);
        OpenSource(file, source);
        file.AdviseSequential();
        CheckFileLines(file, checker, onLine, nullptr);
    }

    CRowMerger& m_merger;
    const CImageSource* m_pPagedA;
    const CImageSource* m_pPagedB;
    const CImageRuns& m_imageA;
    const CImageRuns& m_imageB;
    CLineSpans* m_pLinesA;
    CLineSpans* m_pLinesB;
    std::vector<CImageDifference> m_rows;
};

// Joins the bytes the walk finds different into maximal runs of one kind
// (only A, only B, both with other values) and hands each on. A byte of the
// fill value one side alone holds is no difference; nor is a byte one side
// alone holds where the other side's faulty record would write, as that
// record's row names it.
class CDifferenceJoiner {
public:
    CDifferenceJoiner(CRowLines& merger, const CImageCompareOptions& options, const CImageRuns& imageA,
                      const CImageRuns& imageB, CLineSpans* pLinesA, CLineSpans* pLinesB)
        : m_merger(merger), m_bFill(options.bFill), m_nFill(options.nFill), m_coveredA(imageA.faults),
          m_coveredB(imageB.faults), m_pLinesA(pLinesA), m_pLinesB(pLinesB)
    {
    }

    // count bytes from first, data, that only one side holds (A with sideA),
    // in line. False once the receiver wants no more.
    bool AddOnly(bool sideA, LoadAddress first, const std::uint8_t* data, std::size_t count, LineIndex line)
    {
        CCoverage& otherFaults = sideA ? m_coveredB : m_coveredA;
        const CImageDifference::Kind kind = sideA ? CImageDifference::onlyA : CImageDifference::onlyB;
        auto uncovered = [&](LoadAddress from, LoadAddress to) {
            return otherFaults.ForEachUncovered(from, to, [&](LoadAddress x, LoadAddress y) {
                return Append(kind, x, static_cast<std::size_t>(y - x + 1), sideA ? line : -1, sideA ? -1 : line);
            });
        };
        if (!m_bFill)
            return uncovered(first, first + count - 1);
        for (std::size_t i = 0; i < count;) {
            if (data[i] == m_nFill) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < count && data[j] != m_nFill)
                ++j;
            if (!uncovered(first + i, first + j - 1))
                return false;
            i = j;
        }
        return true;
    }
    // count bytes from first that both sides hold with other values.
    bool AddDiffering(LoadAddress first, std::size_t count, LineIndex lineA, LineIndex lineB)
    {
        return Append(CImageDifference::differing, first, count, lineA, lineB);
    }
    // Hands on the run still open; false once the receiver wants no more.
    bool Flush()
    {
        if (m_bStopped)
            return false;
        if (!m_bOpen)
            return true;
        m_bOpen = false;
        m_bStopped = !m_merger.Row(m_open);
        return !m_bStopped;
    }

private:
    bool Append(CImageDifference::Kind kind, LoadAddress first, std::size_t count, LineIndex lineA, LineIndex lineB)
    {
        if (m_bOpen && (first != m_open.nLast + 1 || kind != m_open.kind) && !Flush())
            return false;
        if (!m_bOpen) {
            m_open = CImageDifference();
            m_open.kind = kind;
            m_open.nFirst = first;
            m_open.nLineA = lineA;
            m_open.nLineB = lineB;
            m_bOpen = true;
        }
        m_open.nLast = first + count - 1;
        if (kind == CImageDifference::onlyA)
            m_open.nOnlyA += count;
        if (kind == CImageDifference::onlyB)
            m_open.nOnlyB += count;
        if (lineA >= 0)
            m_pLinesA->Add(lineA);
        if (lineB >= 0)
            m_pLinesB->Add(lineB);
        return true;
    }

    CRowLines& m_merger;
    bool m_bFill;
    std::uint8_t m_nFill;
    CCoverage m_coveredA;
    CCoverage m_coveredB;
    CLineSpans* m_pLinesA;
    CLineSpans* m_pLinesB;
    CImageDifference m_open;
    bool m_bOpen = false;
    bool m_bStopped = false;
};

// How many bytes from the first two hold alike, of count.
std::size_t SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    constexpr std::size_t kStep = 4096;
    std::size_t at = 0;
    while (at < count) {
        const std::size_t n = std::min(kStep, count - at);
        if (std::memcmp(a + at, b + at, n) != 0)
            break;
        at += n;
    }
    while (at < count && a[at] == b[at])
        ++at;
    return at;
}

// Walks both images in address order, until the receiver of the
// differences wants no more or the user cancels.
PassResult WalkImages(IImageStream& a, IImageStream& b, CDifferenceJoiner& joiner, LoadAddress totalBytes,
                      IProgressIndicator* pProgress)
{
    constexpr LoadAddress kNone = ~LoadAddress(0);
    LoadAddress walked = 0;
    unsigned steps = 0;
    while (!a.AtEnd() || !b.AtEnd()) {
        if (pProgress && (++steps & 0xFFF) == 0
            && !pProgress->Update(static_cast<FileOffset>(walked), static_cast<FileOffset>(totalBytes)))
            return PassResult::cancelled;
        const LoadAddress atA = a.AtEnd() ? kNone : a.GetAddress();
        const LoadAddress atB = b.AtEnd() ? kNone : b.GetAddress();
        if (atA == atB) {
            // An equal stretch passes in one step; one that is not, up to
            // its first difference.
            const std::size_t reach = std::min(a.GetReach(), b.GetReach());
            if (reach > std::min(a.GetSpan(), b.GetSpan())) {
                const std::size_t same = SameBytes(a.GetData(), b.GetData(), reach);
                if (same > 0) {
                    a.Skip(same);
                    b.Skip(same);
                    walked += 2 * same;
                    continue;
                }
            }
            const std::size_t n = std::min(a.GetSpan(), b.GetSpan());
            const std::uint8_t* pa = a.GetData();
            const std::uint8_t* pb = b.GetData();
            if (std::memcmp(pa, pb, n) != 0) {
                for (std::size_t i = 0; i < n;) {
                    if (pa[i] == pb[i]) {
                        ++i;
                        continue;
                    }
                    std::size_t j = i + 1;
                    while (j < n && pa[j] != pb[j])
                        ++j;
                    if (!joiner.AddDiffering(atA + i, j - i, a.GetLine(), b.GetLine()))
                        return PassResult::done;
                    i = j;
                }
            }
            a.Advance(n);
            b.Advance(n);
            walked += 2 * n;
        } else if (atA < atB) {
            const std::size_t n = static_cast<std::size_t>(std::min<LoadAddress>(a.GetSpan(), atB - atA));
            if (!joiner.AddOnly(true, atA, a.GetData(), n, a.GetLine()))
                return PassResult::done;
            a.Advance(n);
            walked += n;
        } else {
            const std::size_t n = static_cast<std::size_t>(std::min<LoadAddress>(b.GetSpan(), atA - atB));
            if (!joiner.AddOnly(false, atB, b.GetData(), n, b.GetLine()))
                return PassResult::done;
            b.Advance(n);
            walked += n;
        }
    }
    return PassResult::done;
}

} // namespace

CImageCompareResult CompareImages(const CString& pathA, bool bIntelHexA, const CString& pathB, bool bIntelHexB,
                                  const std::function<bool(const CImageDifference&)>& onDifference,
                                  const CImageCompareOptions& options)
{
    CImageSource a;
    a.strPath = pathA;
    a.bIntelHex = bIntelHexA;
    CImageSource b;
    b.strPath = pathB;
    b.bIntelHex = bIntelHexB;
    return CompareImages(a, b, onDifference, options);
}

namespace {

// One side of a comparison as its first pass left it: runs to read again in
// address order, or pages in memory for a scattered file, or nothing for a
// binary, read from its start.
struct CSide {
    CImageRuns image;
    CPagedImage pages;
    bool bPaged = false;
};

// The first pass again over a side that showed itself scattered: into pages,
// or by runs when the pages would cost far more than the bytes.
PassResult CollectScattered(const CImageSource& source, IProgressIndicator* pProgress, CSide* pSide)
{
    pSide->image = CImageRuns();
    bool tooSparse = false;
    if (CollectPages(source, pProgress, &pSide->image, &pSide->pages, &tooSparse) == PassResult::cancelled)
        return PassResult::cancelled;
    if (!tooSparse) {
        pSide->bPaged = true;
        return PassResult::done;
    }
    pSide->image = CImageRuns();
    pSide->pages = CPagedImage();
    return CollectRuns(source, pProgress, &pSide->image);
}

PassResult CollectSide(const CImageSource& source, IProgressIndicator* pProgress, CSide* pSide)
{
    if (source.bBinary)
        return PassResult::done;
    bool scattered = false;
    if (CollectRuns(source, pProgress, &pSide->image, &scattered) == PassResult::cancelled)
        return PassResult::cancelled;
    if (!scattered)
        return PassResult::done;
    return CollectScattered(source, pProgress, pSide);
}

// The first passes over both sides. Without a progress indicator (which
// may be bound to the thread of a window) they run side by side, one on a
// thread of its own: the machine's second core halves the wait.
PassResult CollectSides(const CImageSource& a, const CImageSource& b, IProgressIndicator* pProgressA,
                        IProgressIndicator* pProgressB, CSide* pSideA, CSide* pSideB)
{
    if (pProgressA || pProgressB || a.bBinary || b.bBinary || std::thread::hardware_concurrency() < 2) {
        if (CollectSide(a, pProgressA, pSideA) == PassResult::cancelled)
            return PassResult::cancelled;
        return CollectSide(b, pProgressB, pSideB);
    }
    std::exception_ptr errorB;
    std::thread side([&] {
        try {
            CollectSide(b, nullptr, pSideB);
        } catch (...) {
            errorB = std::current_exception();
        }
    });
    std::exception_ptr errorA;
    try {
        CollectSide(a, nullptr, pSideA);
    } catch (...) {
        errorA = std::current_exception();
    }
    side.join();
    if (errorA)
        std::rethrow_exception(errorA);
    if (errorB)
        std::rethrow_exception(errorB);
    return PassResult::done;
}

// A side's stream: a binary read from its start, a file's pages, or its runs.
std::unique_ptr<IImageStream> OpenStream(const CImageSource& source, CSide& side)
{
    if (source.bBinary)
        return std::make_unique<CBinaryReader>(source);
    if (side.bPaged)
        return std::make_unique<CPagedReader>(side.pages);
    return std::make_unique<CImageReader>(source, side.image);
}

// ---- One pass: each file checked on a thread of its own, the bytes its
// check takes handed through a short queue to a third thread that walks the
// two as the first pass goes. This holds while both files write in
// ascending address order without a faulty record; otherwise the first
// passes run to their end as ever and the walk by runs follows.

// A piece of one side's bytes in line order: each line's bytes and address.
struct CChunk {
    static constexpr std::size_t kBytes = 256 * 1024;
    static constexpr std::size_t kLines = 16 * 1024;
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kBytes]};
    std::unique_ptr<CWriteSink::CLineAt[]> lines{new CWriteSink::CLineAt[kLines]};
    std::unique_ptr<std::uint32_t[]> addresses{new std::uint32_t[kLines]};
    std::size_t nBytes = 0;
    std::size_t nLines = 0;
    // Whether a line's address does not follow on from the line before.
    bool bGaps = false;
};

// The chunks between a side's check and the walk. Bounded: a check that runs
// ahead waits for the walk.
class CChunkQueue {
public:
    CChunkQueue()
    {
        for (auto& chunk : m_all) {
            chunk = std::make_unique<CChunk>();
            m_free.push_back(chunk.get());
        }
    }

    // The check's side. An empty chunk; nullptr once the walk has gone.
    CChunk* TakeEmpty()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_free.empty() || m_bWalkGone; });
        if (m_bWalkGone)
            return nullptr;
        CChunk* chunk = m_free.back();
        m_free.pop_back();
        chunk->nBytes = chunk->nLines = 0;
        chunk->bGaps = false;
        return chunk;
    }
    void Put(CChunk* chunk)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full.push_back(chunk);
        m_changed.notify_all();
    }
    // No more chunks; with bWhole false, those put do not make the side's
    // whole image (the walk is then of no use).
    void End(bool bWhole)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_bWhole = bWhole;
        m_changed.notify_all();
    }

    // The walk's side. The next chunk, or nullptr at the end; *pbWhole then
    // says whether the chunks made the side's whole image.
    CChunk* TakeFull(bool* pbWhole)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_full.empty() || m_bEnded; });
        if (!m_full.empty() && (!m_bEnded || m_bWhole)) {
            CChunk* chunk = m_full.front();
            m_full.pop_front();
            return chunk;
        }
        *pbWhole = m_bWhole;
        return nullptr;
    }
    void GiveBack(CChunk* chunk)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(chunk);
        m_changed.notify_all();
    }
    void WalkGone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWalkGone = true;
        m_changed.notify_all();
    }

private:
    std::array<std::unique_ptr<CChunk>, 4> m_all;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CChunk*> m_free;
    std::deque<CChunk*> m_full;
    bool m_bEnded = false;
    bool m_bWhole = false;
    bool m_bWalkGone = false;
};

// A side's check gave up its first pass early: its records are scattered.
struct CScatteredStop {};

// Takes the bytes a side's check hands over: notes the runs, as the first
// pass by runs does, and while the side stays fit for one pass, fills the
// chunks the walk reads.
class CStreamingSink : public CWriteSink {
public:
    CStreamingSink(CImageRuns* pImage, CChunkQueue* pQueue) : m_pImage(pImage), m_pQueue(pQueue)
    {
        m_pChunk = m_pQueue->TakeEmpty();
        if (!m_pChunk)
            m_bStreaming = false;
        SetNoRoom();
    }
    ~CStreamingSink() override { m_pQueue->End(false); }

    // A faulty line: it ends the run, and the side needs the walk by runs.
    void Faulty()
    {
        Settle();
        m_bOpen = false;
        StopStreaming();
    }
    // The check is through: the side was one pass's if it still streams.
    void Finish()
    {
        Settle();
        if (m_bStreaming && m_pChunk && m_pChunk->nLines > 0)
            m_pQueue->Put(m_pChunk);
        else if (m_pChunk)
            m_pQueue->GiveBack(m_pChunk);
        m_pChunk = nullptr;
        m_pQueue->End(m_bStreaming);
        SetNoRoom();
    }

protected:
    void Elsewhere(const CRecordChecker& checker, LoadAddress first, const std::uint8_t* bytes, std::size_t count,
                   LineIndex line, const char* text) override
    {
        Settle();
        const LoadAddress last = first + count - 1;
        std::deque<CRun>& runs = m_pImage->runs;
        if (m_bOpen && LoadAddress(runs.back().nLast) + 1 == first) {
            runs.back().nLast = static_cast<std::uint32_t>(last);
        } else {
            if (runs.size() >= kRunsBeforePaging && m_pImage->nBytes < kShortRun * runs.size())
                throw CScatteredStop();
            // The second piece of a write round the end of the space skips
            // the first's bytes.
            const LoadAddress skip = line == m_nLastLine ? m_nLastLineBytes : 0;
            runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                            checker.GetOffsetOf(text), line, static_cast<std::uint16_t>(skip)});
            m_bOpen = true;
        }
        m_pImage->nBytes += count;
        m_nLastLineBytes = line == m_nLastLine ? m_nLastLineBytes + count : count;
        m_nLastLine = line;
        if (!m_bStreaming)
            return;
        // Only bytes above all before keep the chunks in address order.
        if (m_bAny && first < m_nStreamNext) {
            StopStreaming();
            return;
        }
        if (m_pChunk->nBytes + count > CChunk::kBytes || m_pChunk->nLines == CChunk::kLines) {
            m_pQueue->Put(m_pChunk);
            m_pChunk = m_pQueue->TakeEmpty();
            if (!m_pChunk) {
                StopStreaming();
                return;
            }
        }
        if (m_pChunk->nLines > 0 && first != m_nStreamNext)
            m_pChunk->bGaps = true;
        CLineAt& at = m_pChunk->lines[m_pChunk->nLines];
        at.nAt = static_cast<std::uint32_t>(m_pChunk->nBytes);
        at.nLine = line;
        m_pChunk->addresses[m_pChunk->nLines] = static_cast<std::uint32_t>(first);
        std::memcpy(m_pChunk->bytes.get() + m_pChunk->nBytes, bytes, count);
        m_pChunk->nBytes += count;
        ++m_pChunk->nLines;
        m_bAny = true;
        m_nStreamNext = last + 1;
        OpenRoom();
    }

private:
    // The bytes that followed on without a call since the last look: they
    // extend the run open and the chunk.
    void Settle()
    {
        if (!m_bRoom)
            return;
        const std::size_t used = Used();
        const std::size_t lines = static_cast<std::size_t>(NextLine() - (m_pChunk->lines.get() + m_nRoomLine));
        const std::size_t added = used - m_nRoomUsed;
        if (added > 0) {
            m_pImage->runs.back().nLast += static_cast<std::uint32_t>(added);
            m_pImage->nBytes += added;
            m_nStreamNext += added;
            // Each following line starts where the one before ends.
            std::uint32_t address = m_pChunk->addresses[m_nRoomLine - 1];
            std::uint32_t before = m_pChunk->lines[m_nRoomLine - 1].nAt;
            for (std::size_t i = m_nRoomLine; i < m_nRoomLine + lines; ++i) {
                address += m_pChunk->lines[i].nAt - before;
                before = m_pChunk->lines[i].nAt;
                m_pChunk->addresses[i] = address;
            }
            m_nLastLine = m_pChunk->lines[m_nRoomLine + lines - 1].nLine;
            m_nLastLineBytes = static_cast<LoadAddress>(used) - m_pChunk->lines[m_nRoomLine + lines - 1].nAt;
        }
        m_pChunk->nBytes = used;
        m_pChunk->nLines = m_nRoomLine + lines;
        m_bRoom = false;
        SetNoRoom();
    }
    // Bytes at the next address go straight into the chunk, with no call.
    void OpenRoom()
    {
        m_nRoomUsed = m_pChunk->nBytes;
        m_nRoomLine = m_pChunk->nLines;
        SetRoom(m_nStreamNext, m_pChunk->bytes.get(), m_pChunk->nBytes, CChunk::kBytes,
                m_pChunk->lines.get() + m_pChunk->nLines, CChunk::kLines - m_pChunk->nLines);
        m_bRoom = true;
    }
    void StopStreaming()
    {
        if (!m_bStreaming)
            return;
        m_bStreaming = false;
        if (m_pChunk)
            m_pQueue->GiveBack(m_pChunk);
        m_pChunk = nullptr;
        m_pQueue->End(false);
    }

    CImageRuns* m_pImage;
    CChunkQueue* m_pQueue;
    CChunk* m_pChunk = nullptr;
    bool m_bStreaming = true;
    bool m_bRoom = false;
    std::size_t m_nRoomUsed = 0;
    std::size_t m_nRoomLine = 0;
    bool m_bAny = false;
    LoadAddress m_nStreamNext = 0;
    bool m_bOpen = false;  // whether the last run can still grow
    LineIndex m_nLastLine = -1;
    LoadAddress m_nLastLineBytes = 0;
};

// A side's first pass with its bytes handed to the walk as they come; the
// same findings as CollectSide's. A scattered side goes on by pages as there
// (and is no one pass's).
PassResult StreamSide(const CImageSource& source, CChunkQueue* pQueue, CSide* pSide)
{
    CImageRuns* const pImage = &pSide->image;
    bool scattered = false;
    {
        CStreamingSink sink(pImage, pQueue);
        CRecordChecker checker(source.bIntelHex);
        checker.SetCrcWanted(false);
        checker.SetWriteSink(&sink);
        const std::function<bool(const CRecordFault&)> onFault = [&](const CRecordFault& fault) {
            ++pImage->nFaults;
            sink.Faulty();
            NoteFault(checker, fault, pImage, source.bIntelHex);
            return true;
        };
        CStdioFile file(kCollectBufferSize);
        OpenSource(file, source);
        file.AdviseSequential();
        try {
            CheckFileFaults(file, checker, onFault, nullptr);
        } catch (const CScatteredStop&) {
            scattered = true;
        }
        if (!scattered) {
            sink.Finish();
            NoteCheckEnd(checker, pImage, true);
            return PassResult::done;
        }
    }
    return CollectScattered(source, nullptr, pSide);
}

// The walk lost a side: its check gave the one pass up.
struct CStreamGivenUp {};

// One side's bytes from its check's chunks, in address order.
class CStreamReader final : public IImageStream {
public:
    explicit CStreamReader(CChunkQueue& queue) : m_queue(queue) { NextChunk(); }
    ~CStreamReader() override
    {
        if (m_pChunk)
            m_queue.GiveBack(m_pChunk);
    }

    bool AtEnd() const override { return !m_pChunk; }
    LoadAddress GetAddress() const override { return m_nAddress; }
    std::size_t GetSpan() const override { return m_nLineEnd - m_nAt; }
    const std::uint8_t* GetData() const override { return m_pChunk->bytes.get() + m_nAt; }
    LineIndex GetLine() const override { return m_pChunk->lines[m_nLine].nLine; }
    void Advance(std::size_t count) override
    {
        m_nAt += count;
        m_nAddress += count;
        if (m_nAt == m_nLineEnd)
            NextLine();
    }
    std::size_t GetReach() const override
    {
        if (m_nAt >= m_nReachEnd)
            FindReach();
        return m_nReachEnd - m_nAt;
    }
    // Within the reach: the line that holds the byte count on is looked up.
    void Skip(std::size_t count) override
    {
        const std::size_t to = m_nAt + count;
        if (to < m_nLineEnd) {
            m_nAt = to;
            m_nAddress += count;
            return;
        }
        if (to == m_pChunk->nBytes) {
            NextChunk();
            return;
        }
        const CWriteSink::CLineAt* lines = m_pChunk->lines.get();
        const CWriteSink::CLineAt* after = std::upper_bound(
            lines + m_nLine + 1, lines + m_pChunk->nLines, to,
            [](std::size_t at, const CWriteSink::CLineAt& line) { return at < line.nAt; });
        m_nLine = static_cast<std::size_t>(after - lines) - 1;
        StartLine();
        m_nAddress += to - m_nAt;
        m_nAt = to;
    }

private:
    void NextChunk()
    {
        if (m_pChunk)
            m_queue.GiveBack(m_pChunk);
        bool whole = true;
        m_pChunk = m_queue.TakeFull(&whole);
        if (!whole)
            throw CStreamGivenUp();
        m_nAt = m_nReachEnd = 0;
        m_nLine = 0;
        if (m_pChunk)
            StartLine();
    }
    void NextLine()
    {
        if (++m_nLine == m_pChunk->nLines) {
            NextChunk();
            return;
        }
        StartLine();
    }
    void StartLine()
    {
        m_nAt = m_pChunk->lines[m_nLine].nAt;
        m_nAddress = m_pChunk->addresses[m_nLine];
        m_nLineEnd = m_nLine + 1 < m_pChunk->nLines ? m_pChunk->lines[m_nLine + 1].nAt : m_pChunk->nBytes;
    }
    // Where the lines from this one on stop following on in address.
    void FindReach() const
    {
        if (!m_pChunk->bGaps) {
            m_nReachEnd = m_pChunk->nBytes;
            return;
        }
        std::size_t line = m_nLine;
        LoadAddress address = m_pChunk->addresses[line];
        std::size_t at = m_pChunk->lines[line].nAt;
        while (line + 1 < m_pChunk->nLines) {
            const std::size_t next = m_pChunk->lines[line + 1].nAt;
            if (m_pChunk->addresses[line + 1] != address + (next - at))
                break;
            address += next - at;
            at = next;
            ++line;
        }
        m_nReachEnd = line + 1 < m_pChunk->nLines ? m_pChunk->lines[line + 1].nAt : m_pChunk->nBytes;
    }

    CChunkQueue& m_queue;
    CChunk* m_pChunk = nullptr;
    std::size_t m_nLine = 0;
    std::size_t m_nAt = 0;
    std::size_t m_nLineEnd = 0;
    mutable std::size_t m_nReachEnd = 0;
    LoadAddress m_nAddress = 0;
};

// Rows the one pass holds back until both checks are through (a faulty
// record or a refusal would change them); past this many the pair is walked
// by runs after the checks instead.
constexpr std::size_t kRowsHeld = 1 << 16;

// What the walk of the one pass found.
struct COnePassWalk {
    bool bWhole = false;  // both sides streamed to their ends, all rows held
    std::vector<CImageDifference> rows;
    std::vector<CLineSpan> linesA;
    std::vector<CLineSpan> linesB;
    std::exception_ptr error;
};

void WalkOnePass(const CImageSource& a, const CImageSource& b, CChunkQueue& queueA, CChunkQueue& queueB,
                 const CImageCompareOptions& options, COnePassWalk* pWalk)
{
    try {
        std::unique_ptr<IImageStream> readerA;
        std::unique_ptr<IImageStream> readerB;
        if (a.bBinary)
            readerA = std::make_unique<CBinaryReader>(a);
        else
            readerA = std::make_unique<CStreamReader>(queueA);
        if (b.bBinary)
            readerB = std::make_unique<CBinaryReader>(b);
        else
            readerB = std::make_unique<CStreamReader>(queueB);
        const CImageRuns none;
        CLineSpans linesA(options.bCollectLinesA);
        CLineSpans linesB(options.bCollectLinesB);
        bool full = false;
        const std::function<bool(const CImageDifference&)> hold = [&](const CImageDifference& row) {
            if (pWalk->rows.size() == kRowsHeld) {
                full = true;
                return false;
            }
            pWalk->rows.push_back(row);
            return true;
        };
        CImageCompareResult counted;
        CRowMerger merger(hold, &counted, none, none, &linesA, &linesB);
        CRowLines rowLines(merger, nullptr, none, nullptr, none, &linesA, &linesB);
        CDifferenceJoiner joiner(rowLines, options, none, none, &linesA, &linesB);
        WalkImages(*readerA, *readerB, joiner, 0, nullptr);
        if (!full && joiner.Flush() && rowLines.Finish() && !full) {
            pWalk->bWhole = true;
            pWalk->linesA = linesA.Take();
            pWalk->linesB = linesB.Take();
        }
    } catch (const CStreamGivenUp&) {
    } catch (const CFileChangedUnderUs&) {
    } catch (...) {
        pWalk->error = std::current_exception();
    }
    queueA.WalkGone();
    queueB.WalkGone();
}

// Both first passes and the walk at once. True when the walk holds the
// comparison; else the sides hold their first passes' findings for the walk
// by runs.
bool CompareInOnePass(const CImageSource& a, const CImageSource& b, const CImageCompareOptions& options,
                      CSide* pSideA, CSide* pSideB, COnePassWalk* pWalk)
{
    CChunkQueue queueA;
    CChunkQueue queueB;
    std::thread walk([&] { WalkOnePass(a, b, queueA, queueB, options, pWalk); });
    std::exception_ptr errorB;
    std::thread side;
    if (!b.bBinary) {
        side = std::thread([&] {
            try {
                StreamSide(b, &queueB, pSideB);
            } catch (...) {
                errorB = std::current_exception();
            }
        });
    }
    std::exception_ptr errorA;
    if (!a.bBinary) {
        try {
            StreamSide(a, &queueA, pSideA);
        } catch (...) {
            errorA = std::current_exception();
        }
    }
    if (side.joinable())
        side.join();
    walk.join();
    if (errorA)
        std::rethrow_exception(errorA);
    if (errorB)
        std::rethrow_exception(errorB);
    if (pWalk->error)
        std::rethrow_exception(pWalk->error);
    return pWalk->bWhole && pSideA->image.nFaults == 0 && pSideB->image.nFaults == 0 && !pSideA->bPaged
           && !pSideB->bPaged;
}

} // namespace

CImageCompareResult CompareImages(const CImageSource& a, const CImageSource& b,
                                  const std::function<bool(const CImageDifference&)>& onDifference,
                                  const CImageCompareOptions& options)
{
    CImageCompareResult result;
    CSide sideA;
    CSide sideB;
    CStepProgress progressA(options.pProgress, 0, 3);
    CStepProgress progressB(options.pProgress, 1, 3);
    CStepProgress progressWalk(options.pProgress, 2, 3);
    IProgressIndicator* const none = nullptr;
    // A progress indicator may be bound to the thread of a window: the
    // passes then run one after the other on the caller's thread.
    COnePassWalk walk;
    bool onePass = false;
    if (options.bOnePass && !options.pProgress) {
        onePass = CompareInOnePass(a, b, options, &sideA, &sideB, &walk);
    } else if (CollectSides(a, b, options.pProgress ? &progressA : none, options.pProgress ? &progressB : none,
                            &sideA, &sideB)
               == PassResult::cancelled) {
        result.pass = PassResult::cancelled;
        return result;
    }
    const CImageRuns& imageA = sideA.image;
    const CImageRuns& imageB = sideB.image;
    result.nFaultsA = imageA.nFaults;
    result.nFaultsB = imageB.nFaults;
    result.nFaultsUnlistedA = imageA.nFaultsUnlisted;
    result.nFaultsUnlistedB = imageB.nFaultsUnlisted;
    result.bHasEntryA = imageA.bHasEntry;
    result.bHasEntryB = imageB.bHasEntry;
    result.nEntryA = imageA.nEntry;
    result.nEntryB = imageB.nEntry;
    result.bEntryCompared = !a.bBinary && !b.bBinary;
    result.nRunsA = imageA.runs.size();
    result.nRunsB = imageB.runs.size();
    result.nLinesA = imageA.nLines;
    result.nLinesB = imageB.nLines;
    result.nForeignLineA = imageA.nForeignLine;
    result.nForeignLineB = imageB.nForeignLine;
    if (options.beforeRows && !options.beforeRows(result)) {
        result.bGivenUp = true;
        return result;
    }
    if (onePass) {
        result.bOnePass = true;
        for (const CImageDifference& row : walk.rows) {
            ++result.nDifferences;
            if (onDifference && !onDifference(row))
                break;
        }
        result.linesA = std::move(walk.linesA);
        result.linesB = std::move(walk.linesB);
        return result;
    }
    CLineSpans linesA(options.bCollectLinesA);
    CLineSpans linesB(options.bCollectLinesB);
    CRowMerger merger(onDifference, &result, imageA, imageB, &linesA, &linesB);
    CRowLines rowLines(merger, sideA.bPaged ? &a : nullptr, imageA, sideB.bPaged ? &b : nullptr, imageB, &linesA,
                       &linesB);
    CDifferenceJoiner joiner(rowLines, options, imageA, imageB, &linesA, &linesB);
    try {
        std::unique_ptr<IImageStream> readerA = OpenStream(a, sideA);
        std::unique_ptr<IImageStream> readerB = OpenStream(b, sideB);
        LoadAddress total = imageA.nBytes + imageB.nBytes;
        if (a.bBinary)
            total += static_cast<const CBinaryReader&>(*readerA).GetBytes();
        if (b.bBinary)
            total += static_cast<const CBinaryReader&>(*readerB).GetBytes();
        result.pass = WalkImages(*readerA, *readerB, joiner, total, options.pProgress ? &progressWalk : none);
        if (result.pass == PassResult::done && joiner.Flush())
            rowLines.Finish();
    } catch (const CFileChangedUnderUs&) {
        result.bFileChanged = true;
    }
    result.linesA = linesA.Take();
    result.linesB = linesB.Take();
    return result;
}

CImageWalkResult WalkImage(const CImageSource& source, LoadAddress first, LoadAddress last,
                           const std::function<bool(LoadAddress, const std::uint8_t*, std::size_t)>& onBytes,
                           IProgressIndicator* pProgress)
{
    CImageWalkResult result;
    CImageRuns image;
    CStepProgress progressCollect(pProgress, 0, 2);
    CStepProgress progressWalk(pProgress, 1, 2);
    IProgressIndicator* const none = nullptr;
    if (CollectRuns(source, pProgress ? &progressCollect : none, &image) == PassResult::cancelled) {
        result.pass = PassResult::cancelled;
        return result;
    }
    result.nFaults = image.nFaults;
    // Intact records never write an address twice, so the runs do not
    // overlap and their ends ascend as their starts do.
    const auto start = std::partition_point(image.runs.begin(), image.runs.end(),
                                            [&](const CRun& r) { return LoadAddress(r.nLast) < first; });
    try {
        CImageReader reader(source, image, static_cast<std::size_t>(start - image.runs.begin()));
        LoadAddress walked = 0;
        unsigned steps = 0;
        while (!reader.AtEnd() && reader.GetAddress() <= last) {
            if (pProgress && (++steps & 0xFFF) == 0
                && !progressWalk.Update(static_cast<FileOffset>(walked), static_cast<FileOffset>(image.nBytes))) {
                result.pass = PassResult::cancelled;
                return result;
            }
            const LoadAddress at = reader.GetAddress();
            std::size_t n = reader.GetSpan();
            if (at < first) {
                // The run that reaches first is read from its start.
                n = static_cast<std::size_t>(std::min<LoadAddress>(n, first - at));
            } else {
                n = static_cast<std::size_t>(std::min<LoadAddress>(n, last - at + 1));
                if (!onBytes(at, reader.GetData(), n))
                    return result;
            }
            reader.Advance(n);
            walked += n;
        }
    } catch (const CFileChangedUnderUs&) {
        result.bFileChanged = true;
    }
    return result;
}
