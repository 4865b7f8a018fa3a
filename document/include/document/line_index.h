// The line index of a download file: where every hundredth line starts. Any
// line is then reached by one seek and at most 99 skipped lines, and the line
// that a byte offset starts is counted from the nearest entry before it, not
// from the top of the file. Lines are the reader's (CStdioFile): LF or CR LF
// ends one, a lone CR does not, a 0x1A byte ends the file.
#pragma once

#include "base/file.h"
#include "base/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CLineIndex {
public:
    static constexpr int kStep = 100;
    // ScanMarked looks at its blocks of 64 bytes kBatch at a time.
    static constexpr std::size_t kBatch = 64;

    // The index of a file without lines: one entry, the file's start.
    CLineIndex();

    // Reads the file's lines from its start, counting each and noting where
    // every kStep-th line after the first begins. visit(number, length,
    // firstByte, nextLine) sees each line first (number from 1, length
    // without the line end, firstByte -1 for an empty line, nextLine the
    // offset after its line end) and answers whether it belongs to the file:
    // the scan stops at the first that does not, leaving it uncounted.
    template <typename Visit> void Scan(CStdioFile& file, Visit&& visit);
    // The same, pausing after the first line counted for which pause()
    // answers true; answers whether it paused (the scan then goes on from
    // the next line when called again).
    template <typename Visit, typename Pause> bool Scan(CStdioFile& file, Visit&& visit, Pause&& pause);

    // What ScanMarked leaves of the lines it took: the longest so far (kept
    // across calls), and the last line's start, length and end.
    struct MarkedRun {
        // Whether the lines are measured: a pass that needs only their count
        // and the index leaves nLongest as it is, and goes faster.
        bool bMeasure = true;
        FileOffset nLongest = 0;
        FileOffset lastStart = 0;
        FileOffset lastLength = 0;
        FileOffset lastNext = 0;
    };
    // Takes the whole lines among the bytes file has read and not handed out,
    // 64 bytes at a time, counting and indexing them as Scan does, as long as
    // every line starts with mark (so is no empty line) and the count stays
    // within nMaxLines. Stops short of a block where a line starts otherwise
    // and short of the end of the bytes read: Scan then goes on line by line,
    // from the first line not taken. Answers the number of lines taken.
    int ScanMarked(CStdioFile& file, char mark, int nMaxLines, MarkedRun& run);
    // Scan with the lines taken by ScanMarked wherever it can: mark is the
    // caller's, the byte every line starts with once its visit has learnt it
    // (below 0 until then). visit sees only the lines not taken in bulk,
    // afterRun(run) each run that was, and answers whether to go on;
    // bMeasure false leaves the runs' lines unmeasured (MarkedRun).
    template <typename Visit, typename AfterRun>
    void ScanInBulk(CStdioFile& file, const int& mark, int nMaxLines, Visit&& visit, AfterRun&& afterRun,
                    bool bMeasure = true);

    int GetLineCount() const { return m_nLineCount; }
    // Entry k is the offset where line k * kStep begins; the last entry of a
    // file whose line count is a multiple of kStep is where its last line ends.
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    FileOffset GetEntry(int k) const { return m_entries[static_cast<std::size_t>(k)]; }

    // Puts file at the start of line (from 0): a seek to the entry before it
    // and the lines between skipped. False when the file, read now, ends
    // before that line (it became shorter since the scan).
    bool SeekToLine(CStdioFile& file, int line) const;

    // The line that begins at file offset target, where the bytes from known
    // (at file offset knownPos, the start of line knownLine) up to target are
    // in memory: line ends are counted only from the last entry at or before
    // target, or from known when that is nearer.
    int LineAt(FileOffset target, const char* known, FileOffset knownPos, int knownLine) const;

    // Intel HEX: the base address (of the 02 or 04 record) in force where
    // entry k's line begins, as a CBaseFeed noted it during the read that
    // built the index; 0 before any such record. The base of any line is
    // then found from the entry before it, never from the file's start.
    std::uint32_t GetEntryBase(int k) const
    {
        return static_cast<std::size_t>(k) < m_entryBases.size() ? m_entryBases[static_cast<std::size_t>(k)] : 0;
    }

    // Takes the bytes of the file as the read that builds the index hands
    // them out (in order, from the start, each run only once the index has
    // the entries of the lines that end in it) and notes each entry's base.
    // Only the extended address records are looked at, found by a byte
    // search of the run, so the read goes at nearly its own speed.
    class CBaseFeed {
    public:
        explicit CBaseFeed(CLineIndex& index) : m_index(index) {}
        void Feed(const char* data, std::size_t length);
        // After the last bytes: the entries left take the last base.
        void Finish();

    private:
        // The record whose line starts at offset: from here on its base.
        void Found(FileOffset offset, std::string_view line);
        // Entries whose lines start at or before limit take the base now
        // in force.
        void FillEntries(FileOffset limit);

        CLineIndex& m_index;
        FileOffset m_offset = 0;       // of the next byte fed
        char m_prevByte = '\n';        // the byte before it; the file's start counts as a line start
        std::uint32_t m_base = 0;
        int m_nextEntry = 1;           // entry 0, the file's start, has base 0
        // A candidate record cut by the end of a run: its first bytes and
        // where it starts.
        std::string m_carry;
        FileOffset m_carryOffset = 0;
    };

private:
    // A batch of ScanMarked's blocks taken at once when the lines need no
    // measuring; false leaves it to be taken block by block.
    bool TakeBatch(const char* data, FileOffset base, const char* batch, std::size_t n, char mark, int nMaxLines,
                   int& count, int& untilEntry, const char*& lineStart);

    // 64-bit offsets: 32-bit ones wrap past 4 GiB and then name the wrong lines.
    std::vector<FileOffset> m_entries;
    int m_nLineCount = 0;
    // GetEntryBase's values; empty while every base is 0, and only as long
    // as the last entry with a base other than 0.
    std::vector<std::uint32_t> m_entryBases;
};

template <typename Visit>
void CLineIndex::Scan(CStdioFile& file, Visit&& visit)
{
    Scan(file, visit, [] { return false; });
}

template <typename Visit, typename Pause>
bool CLineIndex::Scan(CStdioFile& file, Visit&& visit, Pause&& pause)
{
    // Counted in a local, which the compiler keeps in a register across the
    // visits, and stored however the scan ends (a visit may throw).
    struct CountKeeper {
        int& stored;
        int count;
        ~CountKeeper() { stored = count; }
    } lines{m_nLineCount, m_nLineCount};
    bool paused = false;
    file.ScanLines([&](FileOffset length, int first, FileOffset nextLine) {
        if (!visit(lines.count + 1, length, first, nextLine))
            return false;
        if (++lines.count % kStep == 0)
            m_entries.push_back(nextLine);
        paused = pause();
        return !paused;
    });
    return paused;
}

template <typename Visit, typename AfterRun>
void CLineIndex::ScanInBulk(CStdioFile& file, const int& mark, int nMaxLines, Visit&& visit, AfterRun&& afterRun,
                            bool bMeasure)
{
    // Line by line go only the lines where the bulk scan stops (a line that
    // starts otherwise, the end of what is read), a few at a time, and then
    // the bulk scan again.
    MarkedRun run;
    run.bMeasure = bMeasure;
    int nLineByLine = 0;
    auto backToBulk = [&] { return mark >= 0 && ++nLineByLine >= 64; };
    for (;;) {
        if (mark >= 0 && ScanMarked(file, static_cast<char>(mark), nMaxLines, run) > 0
            && !afterRun(static_cast<const MarkedRun&>(run)))
            return;
        nLineByLine = 0;
        if (!Scan(file, visit, backToBulk))
            return;
    }
}
