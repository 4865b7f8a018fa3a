// The line checker: every record is checked for its digits, byte count,
// checksum, type and length, the S5/S6 record count, addresses written twice
// and records after the end record; the data records that pass fill the
// address map. Memory grows with the number of separate address ranges,
// never with the number of records.
#pragma once

#include "records/address_set.h"
#include "records/format.h"
#include "records/record_fault.h"
#include "records/whole_file_pass.h"
#include "framework/services.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

class CStdioFile;
class CRecordChecker;

// Receives the bytes of the intact data records as the check takes them, in
// line order: for a caller that reads a file's image in the same pass as its
// check. Bytes at the next address go into the buffer the receiver gave
// (SetRoom) without a call; anything else goes to Elsewhere.
class CWriteSink {
public:
    virtual ~CWriteSink() = default;

    // The bytes of one line (count of them, from address first): a record
    // writing round the end of the address space gives two pieces of it.
    void Add(const CRecordChecker& checker, LoadAddress first, const std::uint8_t* bytes, std::size_t count,
             LineIndex line, const char* text)
    {
        if (first == m_nNext && m_nUsed + count <= m_nCapacity && m_pLine != m_pLinesEnd) {
            // The common record of 16 bytes is one copy of a constant size.
            if (count == 16)
                std::memcpy(m_pBytes + m_nUsed, bytes, 16);
            else
                std::memcpy(m_pBytes + m_nUsed, bytes, count);
            m_pLine->nAt = static_cast<std::uint32_t>(m_nUsed);
            m_pLine->nLine = line;
            ++m_pLine;
            m_nUsed += count;
            m_nNext += count;
            return;
        }
        Elsewhere(checker, first, bytes, count, line, text);
    }

    // Where a line's bytes start in the buffer, and the line.
    struct CLineAt {
        std::uint32_t nAt;
        LineIndex nLine;
    };

protected:
    // Bytes that do not follow on in the buffer: a gap, a write below, a
    // full buffer, or no buffer given.
    virtual void Elsewhere(const CRecordChecker& checker, LoadAddress first, const std::uint8_t* bytes,
                           std::size_t count, LineIndex line, const char* text) = 0;
    // Bytes at address next go on into buffer (capacity bytes, used of them
    // taken), their lines' places into lines (room for nLines), until
    // either is full.
    void SetRoom(LoadAddress next, std::uint8_t* buffer, std::size_t used, std::size_t capacity, CLineAt* lines,
                 std::size_t nLines)
    {
        m_nNext = next;
        m_pBytes = buffer;
        m_nUsed = used;
        m_nCapacity = capacity;
        m_pLine = lines;
        m_pLinesEnd = lines + nLines;
    }
    // Every line goes to Elsewhere.
    void SetNoRoom() { SetRoom(~LoadAddress(0), nullptr, 0, 0, nullptr, 0); }
    // The buffer's bytes taken so far, and the place for the next line.
    std::size_t Used() const { return m_nUsed; }
    const CLineAt* NextLine() const { return m_pLine; }

private:
    LoadAddress m_nNext = ~LoadAddress(0);
    std::uint8_t* m_pBytes = nullptr;
    std::size_t m_nUsed = 0;
    std::size_t m_nCapacity = 0;
    CLineAt* m_pLine = nullptr;
    CLineAt* m_pLinesEnd = nullptr;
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


    // A line too long to hold whole, handed over in pieces as it is read:
    // BeginLongLine, then AddLongLinePiece for each piece in order (the line
    // without its end), then EndLongLine, which answers as CheckLine answers
    // for the whole line. Memory stays flat however long the line.
    void BeginLongLine();
    void AddLongLinePiece(const char* data, std::size_t length);
    bool EndLongLine(CRecordFault* pFault);

    // Hands the bytes of every intact data record to sink, as the record is
    // taken (none by default).
    void SetWriteSink(CWriteSink* sink) { m_pSink = sink; }

    // Whether the addresses written are kept, in the address set, to find a
    // record that writes an address again (on by default). Off, no record is
    // found written twice and the address set stays empty: for a caller that
    // keeps the bytes written itself and tells a second write from them.
    void SetWritesTracked(bool bTracked) { m_bWritesTracked = bTracked; }

    // The text of the line just checked, from its first character, while the
    // block that holds it is checked through CheckFileLines; nullptr for a
    // line too long to hold whole (never an intact record).
    const char* GetLineText() const { return m_pLineStart; }
    // The first character of the line just checked through CheckFileLines,
    // whatever its length; -1 for an empty line.
    int GetLineMark() const
    {
        if (m_pLineStart)
            return *m_pLineStart == '\n' || *m_pLineStart == '\r' ? -1 : static_cast<unsigned char>(*m_pLineStart);
        return m_long.nLength > 0 ? static_cast<unsigned char>(m_long.head[0]) : -1;
    }
    // Where a line whose text starts at text, in the block now checked,
    // starts in the file.
    FileOffset GetOffsetOf(const char* text) const { return m_nBlockOffset + (text - m_pBlock); }

    // The addresses the line just checked holds, Intel HEX base applied: up to
    // two pieces (a write that wraps round splits). Given for every data
    // record whose digits and byte count are sound, faulty or not.
    int GetPieceCount() const { return m_nPieces; }
    LoadAddress GetPieceFirst(int i) const { return m_pieces[i].first; }
    LoadAddress GetPieceLast(int i) const { return m_pieces[i].last; }

    // Where the line just checked starts in the file, when it was checked
    // through CheckFileLines.
    FileOffset GetLineOffset() const { return m_nBlockOffset + (m_pLineStart - m_pBlock); }

    const CAddressSet& GetAddressSet() const { return m_written; }
    // Hands the address set over; the checker is done with it.
    CAddressSet TakeAddressSet()
    {
        FlushRun();
        return std::move(m_written);
    }
    // Intel HEX: the base in force after the line just checked (that of the
    // latest intact 02 or 04 record), and whether it is a segment base.
    LoadAddress GetBase() const { return m_nBase; }
    bool IsSegmentBase() const { return m_bSegmentBase; }
    bool HasEntry() const { return m_bHasEntry; }
    std::uint32_t GetEntry() const { return m_nEntry; }
    LineIndex GetLinesChecked() const { return m_nLine; }

private:
    RecordFormat Format() const { return FormatOf(m_bIntelHex); }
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
    template <RecordFormat kFormat>
    const char* TakeIntactLinesWideOf(const char* p, const char* end, std::size_t maxLines);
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
        std::uint32_t nCrc = 0;  // of the bytes before those pending
        // The run's latest bytes, whose CRC is taken in one go: a CRC over
        // a few KiB at once runs many times faster than one a record.
        std::size_t nPending = 0;
        std::uint8_t pending[4096];

        void AddBytes(const std::uint8_t* bytes, std::size_t count)
        {
            // The common record of 16 bytes is one copy of a constant size.
            if (count == 16 && nPending + 16 <= sizeof pending) {
                std::memcpy(pending + nPending, bytes, 16);
                nPending += 16;
                return;
            }
            AddBytesSlowly(bytes, count);
        }
        void AddBytesSlowly(const std::uint8_t* bytes, std::size_t count);
        // The CRC-32 of every byte of the run so far.
        std::uint32_t Crc();
    };
    CRun m_run;
    bool m_bWritesTracked = true;
    CWriteSink* m_pSink = nullptr;
    // Line ends the narrow path's block checks found ahead: m_ends[m_nEndAt]
    // onwards are still to come, and the block was looked at up to
    // m_pScanned. The wide path finds each line end from the record's count.
    static constexpr std::size_t kLineEnds = 512;
    const char* m_ends[kLineEnds];  // written before they are read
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
    friend PassResult CheckFileFaults(CStdioFile&, CRecordChecker&, const std::function<bool(const CRecordFault&)>&,
                                      IProgressIndicator*);
    friend struct CRecordCheckResult CheckRecordFile(const CString&, bool, std::size_t,
                                                     const std::function<void(const CRecordFault&)>&,
                                                     IProgressIndicator*);
    const char* m_pBlock = nullptr;
    const char* m_pLineStart = nullptr;
    FileOffset m_nBlockOffset = 0;
};
