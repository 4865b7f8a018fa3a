// The record check and the address map of a download file: every record is
// checked for its digits, byte count, checksum, type and length, the S5/S6
// record count, addresses written twice and records after the end record;
// the data records that pass fill the address map. The file is read once,
// line by line: memory grows with the number of separate address ranges and
// of faults kept, never with the number of records.
#pragma once

#include "records/crc32.h"
#include "records/whole_file_pass.h"
#include "framework/services.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class CStdioFile;

// Load addresses are 32-bit; they are held in 64 bits so that the address
// after the last one of a range never wraps.
using LoadAddress = std::uint64_t;

// What is wrong with a record, in the order in which the check tries them:
// a record is reported once, with the first that applies.
enum class RecordFault : std::uint8_t {
    none,
    notHex,          // nFound: 1-based column of the character
    oddDigits,       // nFound: number of hex digits
    badCount,        // nFound: bytes the record holds; nExpected: bytes its count asks for
    badChecksum,     // nFound: checksum in the record; nExpected: the right one
    unknownType,     // nFound: the type (S-record: the character after "S")
    tooShort,        // the record cannot hold its type's address and checksum
    badDataLength,   // nFound: data bytes; nExpected: the bytes its type needs
    badRecordCount,  // nFound: the S5/S6 count; nExpected: the S1/S2/S3 lines before it
    writtenTwice,    // nFound: the first address an earlier record already wrote
    afterEnd,        // the record follows the end record
};

struct CRecordFault {
    LineIndex nLine = 0;  // from 0
    RecordFault kind = RecordFault::none;
    std::uint32_t nFound = 0;
    std::uint32_t nExpected = 0;
};

// What is wrong, in the user's words (Shift-JIS), without the line number.
CString DescribeFault(const CRecordFault& fault);

// One range of the address map, both ends included, with the first and the
// last line of the records that fill it and the CRC-32 of its bytes in
// address order.
struct CAddressRange {
    LoadAddress nFirst = 0;
    LoadAddress nLast = 0;
    LineIndex nFirstLine = 0;
    LineIndex nLastLine = 0;
    std::uint32_t nCrc = 0;
};

// Addresses written so far, as ranges that never touch: a write adjacent to a
// range or overlapping it merges with it. Writes in ascending order thus keep
// extending one range and cost no memory. Each separate range costs at most
// about 32 bytes, so a file of millions of scattered records fits: the ranges
// are sorted in leaves of a few hundred each, and the leaves in one array.
// Addresses are below 2^32 (a load address is 32 bits wide).
//
// Each range carries the CRC-32 of its bytes: a write that extends a range
// continues its CRC over the new bytes, and ranges that come to touch are
// joined by combining their CRCs, so the CRCs cost no memory beyond the
// ranges whatever the order of the writes. A write over bytes the set
// already holds keeps the addresses right but leaves the CRC-32 of that range
// undefined: the record check never adds one, as such a write is a fault and
// writes nothing.
class CAddressSet {
public:
    CAddressSet() = default;
    CAddressSet(CAddressSet&&) = default;
    CAddressSet& operator=(CAddressSet&&) = default;
    // A set of millions of ranges is never copied by accident.
    CAddressSet(const CAddressSet&) = delete;
    CAddressSet& operator=(const CAddressSet&) = delete;

    // The first address of [first, last] that the set holds; false when none.
    bool FindCommon(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const
    {
        // The common case first: past the end of the highest range.
        if (m_leaves.empty() || LoadAddress(m_leaves.back().entries.back().nLast) < first)
            return false;
        return FindCommonSearching(first, last, pCommon);
    }
    // Adds [first, last], written by line. crcOf(start) answers the CRC-32
    // of the write's bytes continued from start, Crc32Update(start, bytes):
    // a write that extends the highest range continues that range's CRC
    // without joining two.
    template <typename CrcOf>
    void Add(LoadAddress first, LoadAddress last, LineIndex line, CrcOf&& crcOf)
    {
        Add(first, last, line, line, std::forward<CrcOf>(crcOf));
    }
    // The same for [first, last] written by the lines firstLine to lastLine
    // together, one after the other in ascending order.
    template <typename CrcOf>
    void Add(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine, CrcOf&& crcOf)
    {
        m_bImageCrcValid = false;
        // Extending the highest range: the common case of ascending writes.
        if (!m_leaves.empty()) {
            CEntry& top = m_leaves.back().entries.back();
            if (top.nFirst <= first && first <= LoadAddress(top.nLast) + 1) {
                if (first == LoadAddress(top.nLast) + 1)
                    top.nCrc = crcOf(top.nCrc);
                if (last > top.nLast)
                    top.nLast = static_cast<std::uint32_t>(last);
                if (lastLine > top.nLastLine)
                    top.nLastLine = lastLine;
                if (firstLine < top.nFirstLine)
                    top.nFirstLine = firstLine;
                return;
            }
        }
        AddSearching(first, last, firstLine, lastLine, crcOf(0));
    }
    // Adds [first, last] whose bytes have the CRC-32 crc.
    void Add(LoadAddress first, LoadAddress last, LineIndex line, std::uint32_t crc)
    {
        Add(first, last, line, [&](std::uint32_t start) { return Crc32Combine(start, crc, last - first + 1); });
    }
    // Adds [first, last] as addresses only, bytes unknown: the CRC-32 of the
    // ranges it joins says nothing afterwards.
    void Add(LoadAddress first, LoadAddress last, LineIndex line)
    {
        Add(first, last, line, [](std::uint32_t start) { return start; });
    }

    // Whether the ranges keep the CRC-32 of their bytes (on by default). Off,
    // joining ranges costs no CRC arithmetic and their CRCs mean nothing.
    void SetCrcKept(bool bKept) { m_bCrcKept = bKept; }

    // Whether every address the set holds lies below address.
    bool EndsBefore(LoadAddress address) const
    {
        return m_leaves.empty() || LoadAddress(m_leaves.back().entries.back().nLast) < address;
    }

    // The number of separate ranges.
    std::size_t GetCount() const { return m_nCount; }
    // The range at index (from 0, in address order). Quick for any index; the
    // first call after a change counts the ranges of each leaf once.
    CAddressRange GetRange(std::size_t index) const;
    // The bytes the set holds, for telling what a range costs.
    std::size_t GetBytesHeld() const;
    // The CRC-32 of the whole image: every range's bytes in address order,
    // the gaps between them skipped. Worked out once after a change, from
    // the ranges' CRCs.
    std::uint32_t GetImageCrc() const;

    // The ranges in address order, without a copy of them.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CAddressRange;
        using difference_type = std::ptrdiff_t;
        using pointer = const CAddressRange*;
        using reference = CAddressRange;

        CAddressRange operator*() const;
        const_iterator& operator++();
        bool operator==(const const_iterator& o) const { return m_nLeaf == o.m_nLeaf && m_nEntry == o.m_nEntry; }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        friend class CAddressSet;
        const_iterator(const CAddressSet* set, std::size_t leaf, std::size_t entry)
            : m_pSet(set), m_nLeaf(leaf), m_nEntry(entry)
        {
        }
        const CAddressSet* m_pSet;
        std::size_t m_nLeaf;
        std::size_t m_nEntry;
    };
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_leaves.size(), 0); }

private:
    struct CEntry {
        std::uint32_t nFirst;
        std::uint32_t nLast;
        LineIndex nFirstLine;
        LineIndex nLastLine;
        std::uint32_t nCrc;
    };
    // A run of ranges in address order, with the first address of its first
    // range beside it, so that finding a leaf reads one array.
    struct CLeaf {
        std::uint32_t nFirst;
        std::vector<CEntry> entries;
    };
    // Where a range lies: its leaf and its place in it.
    struct CPlace {
        std::size_t leaf;
        std::size_t entry;
    };

    bool FindCommonSearching(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const;
    void AddSearching(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine, std::uint32_t crc);
    // The last range that starts at or below address; false when none does.
    bool FindLastAtOrBelow(LoadAddress address, CPlace* pPlace) const;
    // The range after place; false when it is the last.
    bool Next(CPlace* pPlace) const;
    CEntry& At(const CPlace& place) { return m_leaves[place.leaf].entries[place.entry]; }
    const CEntry& At(const CPlace& place) const { return m_leaves[place.leaf].entries[place.entry]; }
    // Puts entry where place says (place.entry may be the leaf's size: after
    // its last range) and answers where it went.
    CPlace Insert(CPlace place, const CEntry& entry);
    // Removes the range at place, and its leaf when that becomes empty.
    void Erase(const CPlace& place);

    std::vector<CLeaf> m_leaves;
    std::size_t m_nCount = 0;
    bool m_bCrcKept = true;
    // The index of each leaf's first range, counted when GetRange needs it.
    mutable std::vector<std::size_t> m_leafStarts;
    mutable bool m_bLeafStartsValid = false;
    mutable std::uint32_t m_nImageCrc = 0;
    mutable bool m_bImageCrcValid = false;
};

// Checks the lines of one file in order. It keeps the state that reaches
// across lines: the Intel HEX base, the S1/S2/S3 line count, the end record
// and the addresses written.
class CRecordChecker {
public:
    explicit CRecordChecker(bool bIntelHex);

    // Whether the address set's ranges carry the CRC-32 of their bytes (on
    // by default). A check that only looks for faults leaves it off: the
    // ranges' addresses and lines stay right, their CRCs mean nothing.
    void SetCrcWanted(bool bWanted)
    {
        m_bCrcWanted = bWanted;
        m_written.SetCrcKept(bWanted);
    }

    // Whether the addresses written are kept, in the address set, to find a
    // record that writes an address again (on by default). Off, no record is
    // found written twice and the address set stays empty: for a caller that
    // keeps the bytes written itself and tells a second write from them.
    void SetWritesTracked(bool bTracked) { m_bWritesTracked = bTracked; }

    // The next line of the file, without its line end. True when the record
    // is faulty; *pFault then says how.
    bool CheckLine(std::string_view line, CRecordFault* pFault);
    // Checks a run of whole lines as they stand in the file (line ends
    // included), handing each line's outcome to visit(faulty, fault) until it
    // answers false. The same as CheckLine line by line, only faster.
    bool CheckBlock(const char* data, std::size_t length,
                    const std::function<bool(bool, const CRecordFault&)>& visit);
    // The same, handing only the faulty lines to onFault until it answers
    // false: the intact ones run through without a call each.
    bool CheckBlockFaults(const char* data, std::size_t length,
                          const std::function<bool(const CRecordFault&)>& onFault);

    // Whether the block checks may read 32 characters at a time where the
    // processor has AVX2 (on by default); off, they read 16 at a time. Tests
    // and fuzzers turn it off to compare the two. Every result is the same
    // either way.
    static void UseWidePath(bool bUse);

    // A line too long to hold whole, handed over in pieces as it is read:
    // BeginLongLine, then AddLongLinePiece for each piece in order (the line
    // without its end), then EndLongLine, which answers as CheckLine answers
    // for the whole line. Memory stays flat however long the line.
    void BeginLongLine();
    void AddLongLinePiece(const char* data, std::size_t length);
    bool EndLongLine(CRecordFault* pFault);

    // The addresses the line just checked holds, Intel HEX base applied: up to
    // two pieces (a write that wraps round splits). Given for every data
    // record whose digits and byte count are sound, faulty or not.
    int GetPieceCount() const { return m_nPieces; }
    LoadAddress GetPieceFirst(int i) const { return m_pieces[i].first; }
    LoadAddress GetPieceLast(int i) const { return m_pieces[i].last; }

    // Where the line just checked starts in the file, when it was checked
    // through CheckFileLines.
    FileOffset GetLineOffset() const { return m_nBlockOffset + (m_pLineStart - m_pBlock); }
    // The text of the line just checked, from its first character, while the
    // block that holds it is checked through CheckFileLines; nullptr for a
    // line too long to hold whole (never an intact record).
    const char* GetLineText() const { return m_pLineStart; }

    const CAddressSet& GetAddressSet() const { return m_written; }
    // Hands the address set over; the checker is done with it.
    CAddressSet TakeAddressSet()
    {
        FlushRun();
        return std::move(m_written);
    }
    bool HasEntry() const { return m_bHasEntry; }
    std::uint32_t GetEntry() const { return m_nEntry; }
    LineIndex GetLinesChecked() const { return m_nLine; }

private:
    // The checks after the digits were read (parsed: what reading them found).
    bool CheckParsed(std::string_view line, RecordFault parsed, CRecordFault* pFault);
    RecordFault CheckSRecord(std::string_view line, RecordFault parsed, CRecordFault* pFault);
    RecordFault CheckIntelHex(std::string_view line, RecordFault parsed, CRecordFault* pFault);
    // Checks the lines of a block: every one handed to visit(faulty, fault)
    // when kEveryLine, else only the faulty ones.
    template <bool kEveryLine, typename Visit>
    bool CheckLines(const char* data, std::size_t length, Visit&& visit);
    template <bool kEveryLine, typename Visit>
    static PassResult CheckFile(CStdioFile& file, CRecordChecker& checker, Visit&& visit,
                                IProgressIndicator* pProgress);
    // Takes up to maxLines lines from p on that are intact data records
    // writing above every address written so far, the bulk of a sound file,
    // each read in one sweep and checked with its state kept as CheckLine
    // keeps it. Answers where it stopped: at end, after maxLines, or at a
    // line it leaves to CheckLine (which says what, if anything, is wrong).
    const char* TakeIntactLines(const char* p, const char* end, std::size_t maxLines);
    const char* TakeIntactLinesWide(const char* p, const char* end, std::size_t maxLines);
    const char* TakeIntactLinesNarrow(const char* p, const char* end, std::size_t maxLines);
    // The checks of a data line whose digits were read in one sweep (digits
    // of them, the bytes in head, sumAll the sum of all its bytes): true,
    // with the state kept, when it is intact and writes above every address
    // written so far; false leaves the state as it was.
    // kCountTold: the caller read the digits as many as the count asks for
    // (so the count and the digits agree) and saw the file not ended.
    template <bool kIntelHex, bool kCountTold>
    bool TakeIntactLine(const char* p, std::size_t digits, const std::uint8_t* head, unsigned sumAll);
    // The run of ascending intact writes that TakeIntactLine gathers goes to
    // the address set in one piece.
    void FlushRun();
    // Reads the hex digits from start: the byte count, the first bytes, the
    // last byte and the sum. notHex or oddDigits when they are not pairs of
    // digits.
    RecordFault ReadBytes(std::string_view line, std::size_t start, CRecordFault* pFault);
    // Sets the pieces of a write of length bytes at offset in a space of
    // 2^bits addresses, starting from base.
    void SetPieces(LoadAddress base, LoadAddress offset, LoadAddress length, int bits);
    RecordFault CheckWrite(CRecordFault* pFault) const;
    // Adds the pieces of the intact data record line to the address set,
    // with the CRC-32 of their bytes, whose digits start at dataDigit.
    void AddPieces(std::string_view line, std::size_t dataDigit);

    struct CPiece {
        LoadAddress first;
        LoadAddress last;
    };
    // What reading a long line in pieces has found so far.
    struct CLongLine {
        std::uint64_t nLength = 0;     // characters
        char head[2] = {};             // the first two: the mark and the S-record type
        bool bNotHex = false;          // a character that is no digit was met,
        std::uint64_t nNotHexAt = 0;   // at this index among the digits
        int nHighDigit = -1;           // a byte's first digit, its second still to come
        std::uint64_t nBytes = 0;
        unsigned nSum = 0;             // of every byte
        std::uint8_t nLastByte = 0;
    };
    void AddLongLineByte(unsigned byte)
    {
        if (m_long.nBytes < kHeadBytes)
            m_head[m_long.nBytes] = static_cast<std::uint8_t>(byte);
        m_long.nSum += byte;
        m_long.nLastByte = static_cast<std::uint8_t>(byte);
        ++m_long.nBytes;
    }

    bool m_bIntelHex;
    bool m_bCrcWanted = true;
    bool m_bWritesTracked = true;
    LineIndex m_nLine = 0;
    bool m_bEnded = false;
    std::uint32_t m_nDataLines = 0;
    // Intel HEX: the base of the latest 02 or 04 record, and whether it was a
    // segment (02: offsets wrap within 64 KiB) or a linear one (04).
    LoadAddress m_nBase = 0;
    bool m_bSegmentBase = false;
    bool m_bHasEntry = false;
    std::uint32_t m_nEntry = 0;
    CAddressSet m_written;
    // Adjacent ascending writes above everything in m_written, not added to
    // it yet.
    struct CRun {
        bool bActive = false;
        LoadAddress nFirst = 0;
        LoadAddress nLast = 0;
        LineIndex nFirstLine = 0;
        LineIndex nLastLine = 0;
        std::uint32_t nCrc = 0;
    };
    CRun m_run;
    // Line ends the narrow path's block checks found ahead: m_ends[m_nEndAt]
    // onwards are still to come, and the block was looked at up to
    // m_pScanned. The wide path finds each line end from the record's count.
    static constexpr std::size_t kLineEnds = 512;
    const char* m_ends[kLineEnds] = {};
    std::size_t m_nEnds = 0;
    std::size_t m_nEndAt = 0;
    const char* m_pScanned = nullptr;

    // The record now read.
    // Bytes kept of the record now read: enough for the longest intact one
    // (a count of 255 and the checksum), so that its data need no second
    // reading of its digits for the CRC-32.
    static constexpr std::size_t kHeadBytes = 264;
    // Room past them for the sweeps, which store 16 bytes at a time.
    std::uint8_t m_head[kHeadBytes + 32] = {};
    std::size_t m_nBytes = 0;
    unsigned m_nSum = 0;  // of all bytes but the last
    std::uint8_t m_nLastByte = 0;
    CPiece m_pieces[2] = {};
    int m_nPieces = 0;
    CLongLine m_long;
    // The block being checked, where it starts in the file, and the line in
    // it now checked.
    friend PassResult CheckFileLines(CStdioFile&, CRecordChecker&,
                                     const std::function<bool(bool, const CRecordFault&)>&, IProgressIndicator*);
    friend struct CRecordCheckResult CheckRecordFile(const CString&, bool, std::size_t,
                                                     const std::function<void(const CRecordFault&)>&,
                                                     IProgressIndicator*);
    const char* m_pBlock = nullptr;
    const char* m_pLineStart = nullptr;
    FileOffset m_nBlockOffset = 0;
};

// Reads path once, checking each line with checker and handing its outcome
// to onLine(faulty, fault) until it answers false; reports progress as it
// goes. Memory stays at the read buffer's size however long a line is.
// File errors throw CFileException.
PassResult CheckFileLines(const CString& path, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress);
// The same from where file stands, a file opened for reading (one held open
// by descriptor reads whatever became of its names).
PassResult CheckFileLines(CStdioFile& file, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress);

struct CRecordCheckResult {
    // Cancelled: nothing else here counts.
    PassResult pass = PassResult::done;
    LineIndex nLines = 0;
    long long nFaults = 0;
    // The faults in line order, at most as many as asked to keep.
    std::vector<CRecordFault> faults;
    // The map: the addresses the intact data records wrote.
    CAddressSet ranges;
    bool bHasEntry = false;
    std::uint32_t nEntry = 0;
};

// Checks the download file at path, reading it once. Each fault goes to
// onFault (when given) as it is found; at most maxKept are kept in the
// result. File errors throw CFileException.
CRecordCheckResult CheckRecordFile(const CString& path, bool bIntelHex, std::size_t maxKept,
                                   const std::function<void(const CRecordFault&)>& onFault = nullptr,
                                   IProgressIndicator* pProgress = nullptr);

// The same check fed with the bytes of a download file as another pass reads
// them (the opening scan's tap), in pieces of any size: the same lines as
// CheckRecordFile reads, checked the same way, without a read of its own.
// The record format is the one the file's first byte names, as the opening
// takes it.
class CRecordCheckFeed {
public:
    // A line start carried from one piece to the next is held whole up to
    // carryLimit bytes; a longer line goes to the checker in pieces (the same
    // outcome either way).
    explicit CRecordCheckFeed(std::function<void(const CRecordFault&)> onFault = nullptr,
                              std::size_t carryLimit = 64 * 1024);
    ~CRecordCheckFeed();
    CRecordCheckFeed(const CRecordCheckFeed&) = delete;
    CRecordCheckFeed& operator=(const CRecordCheckFeed&) = delete;

    // Whether the map's ranges need their CRC-32 (on by default): a check
    // for faults alone goes faster without. Set before the first Add.
    void SetCrcWanted(bool bWanted) { m_bCrcWanted = bWanted; }

    // Hands every line, intact or not, to visit(checker, faulty, fault) as
    // it is checked, where the checker tells what the line holds (its
    // pieces); once visit answers false the feed checks nothing more. Set
    // before the first Add.
    using LineVisitor = std::function<bool(const CRecordChecker&, bool, const CRecordFault&)>;
    void SetLineVisitor(LineVisitor visit) { m_visit = std::move(visit); }

    // The next bytes of the file.
    void Add(const char* data, std::size_t length);
    // The end of the file (the last line needs no line end): the outcome,
    // faults not kept.
    CRecordCheckResult Finish();

private:
    void EndLine(const char* data, std::size_t length);
    void AddPartial(const char* data, std::size_t length);
    bool OnLine(bool faulty, const CRecordFault& fault);

    std::function<void(const CRecordFault&)> m_onFault;
    std::function<bool(const CRecordFault&)> m_onFaultyLine;
    LineVisitor m_visit;
    bool m_bStopped = false;  // the visitor has seen all it wanted
    std::unique_ptr<CRecordChecker> m_pChecker;
    CRecordCheckResult m_result;
    std::size_t m_nCarryLimit;
    bool m_bCrcWanted = true;
    CString m_carry;          // the start of a line not ended yet
    bool m_bLong = false;     // that line went to the checker in pieces
    bool m_bPendingCr = false;  // a CR held back from the last piece
};

// Whether the line the checker just took holds address (Intel HEX bases
// applied): the test of the go-to by address.
inline bool LineHoldsAddress(const CRecordChecker& checker, LoadAddress address)
{
    for (int i = 0; i < checker.GetPieceCount(); ++i)
        if (checker.GetPieceFirst(i) <= address && address <= checker.GetPieceLast(i))
            return true;
    return false;
}

// The first line whose data record holds address (Intel HEX bases applied)
// into *pLine, or -1; *pLine is -1 too when the search is cancelled.
PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress = nullptr);
