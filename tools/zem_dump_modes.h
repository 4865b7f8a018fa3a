// The modes of zem_dump beyond the listing. Each takes an opened document and
// answers the exit status: 0 done, 2 a file could not be read or written,
// and for the check 3 when any record is faulty.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <memory>

class CZemDoc;
class CRecordCheckFeed;
class CSourceSearchFeed;
class CDecodedSearchFeed;
class CElfSymbols;
class CAddressFinder;

// The record check of --check and --map riding on doc's opening scan: set up
// before the open, it reads nothing itself. With bPrintFaults each fault is
// printed as it is found: "LINE: what is wrong", in line order. Where the
// machine has a second processor the check runs there, on copies of what
// the open reads, while the open scans its lines.
class CCheckWhileOpening {
public:
    CCheckWhileOpening(CZemDoc& doc, bool bPrintFaults);
    ~CCheckWhileOpening();
    CCheckWhileOpening(const CCheckWhileOpening&) = delete;
    CCheckWhileOpening& operator=(const CCheckWhileOpening&) = delete;

    // Set up before the open.
    CRecordCheckFeed& Feed() { return *m_pFeed; }
    // Waits until what the open has read so far is checked (its faults
    // printed): a message of the open comes after them.
    void Catch();
    // Once the open is through: the feed, every byte checked.
    CRecordCheckFeed& Finished();

private:
    class CThread;
    std::unique_ptr<CRecordCheckFeed> m_pFeed;
    std::unique_ptr<CThread> m_pThread;
};
// The left pane's --find riding on doc's opening scan: each match of text
// is printed as "LINE:COLUMN" once the scan has passed its line.
std::unique_ptr<CSourceSearchFeed> FindWhileOpening(CZemDoc& doc, const CString& text);
// The same in the right pane's lines, decoded as doc's boundary groups them.
std::unique_ptr<CDecodedSearchFeed> FindDecodedWhileOpening(CZemDoc& doc, const CString& text);
// --find, after the open took the file and the feed's Finish answered
// bFound: the exit status (3 when nothing was found).
int RunFind(bool bFound);
// Prints a match of --find as "LINE:COLUMN" (line from 1); false when
// standard output cannot be written.
bool PrintMatch(int line, int column);
// --check, after the open took the file: the exit status.
int RunCheck(CRecordCheckFeed& feed);
// --map, after the open took the file: one line per address range,
// "FIRST-LAST" in 8 hex digits, then the byte count, the lines that fill it
// and the range's CRC-32; the entry address, then the whole image's CRC-32.
// With the build's ELF file, after each range a line per section it meets,
// "  NAME FIRST-LAST" (the section's load addresses), and per part of it no
// section covers "  ｾｸｼｮﾝ外 FIRST-LAST".
int RunMap(CRecordCheckFeed& feed, const CElfSymbols* pElf = nullptr);
// --goto ADDRESS riding on doc's opening scan: the lines' heads looked at
// until the first line whose data record holds address (Intel HEX bases
// applied); nothing more is looked at after it. Finish, after the open took
// the file, answers that line's index, -1 when no record holds address.
class CGoToWhileOpening {
public:
    CGoToWhileOpening(CZemDoc& doc, std::uint64_t address);
    ~CGoToWhileOpening();
    CGoToWhileOpening(const CGoToWhileOpening&) = delete;
    CGoToWhileOpening& operator=(const CGoToWhileOpening&) = delete;
    LineIndex Finish();

private:
    std::uint64_t m_nAddress;
    // Made when the file's first byte names its format, as the opening
    // takes it.
    std::unique_ptr<CAddressFinder> m_pFinder;
};
// --goto and --goto-line, after the open took the file: line (from 0) is
// printed from 1, alone on a line; a line outside the file (-1 for an
// address no record holds) is said on standard error and answers 3.
int RunGoToAddress(std::uint64_t address, LineIndex line);
int RunGoToLine(long long line, int lineCount);
// The decoded listing converted to UTF-8 for reading on a terminal.
int RunUtf8Listing(CZemDoc& doc);

// Notes that writing standard output failed with error; the first counts.
void NoteOutputError(int error);
// Flushes standard output and answers status, or 2 after saying on standard
// error why standard output could not be written.
int FinishOutput(int status);
