// The one way a pass over a whole file goes: the lines from where the reader
// stands to the end, in runs of whole lines as they stand in the read buffer,
// a line longer than the buffer left to the caller to read in pieces; the
// share of the file done reported to one indicator between runs; and one
// answer for how it ended. The record check, the go-to by address, the map's
// and the comparison's collection of a file, the export and the search of
// the open file go through it. The open, whose bulk scan takes the lines
// from its own reads to build the index, and the search up, which reads
// runs of the index backwards, report through it.
#pragma once

#include "base/file.h"
#include "base/types.h"
#include "framework/services.h"

#include <cstddef>

// A pass answers how it ended with PassResult (framework/services.h): done
// (at the file's end, or where the caller had what it wanted) or cancelled
// by the user, when nothing of it counts. A file that cannot be read throws
// CFileException, as every read does; a cancel is never thrown.

// What the caller answers for each run or long line: go on, stop here (the
// pass is done), or the user cancelled while a long line was read (the pass
// is cancelled). A run has three outcomes where a pass has two, so the step
// is its own type; cancelled maps to PassResult::cancelled and nothing else.
enum class PassStep { next, stop, cancelled };

class CWholeFilePass {
public:
    // How much a whole-file pass reads at once: large enough that the cost of
    // a read is spread over many lines, small enough that the bytes read are
    // still in the processor's cache when the lines are taken from them.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // file is open for reading; pProgress null for a pass that reports
    // nothing (the file's length is then not even looked up).
    CWholeFilePass(CStdioFile& file, IProgressIndicator* pProgress)
        : m_file(file), m_pProgress(pProgress), m_nLength(pProgress ? file.GetLength() : 0)
    {
    }

    // runs(data, length) gets whole lines as they stand in the file, line
    // ends included; longLine() reads the next line, longer than the buffer,
    // through the file (ReadStringPieces, ReadStringHead). After each the
    // share done so far goes to the indicator; a cancel seen there ends the
    // pass even after the last run.
    template <typename Runs, typename LongLine> PassResult Run(Runs&& runs, LongLine&& longLine)
    {
        return RunFrom(false, runs, longLine);
    }
    // The same for a caller that takes every line whole: a line longer than
    // the buffer grows the buffer to hold it.
    template <typename Runs> PassResult Run(Runs&& runs)
    {
        return RunFrom(true, runs, [] { return PassStep::next; });
    }

    // The file's length as the pass took it (0 for a pass that reports
    // nothing).
    FileOffset GetLength() const { return m_nLength; }

    // Reports done bytes of the file (within a long line, say); cancelled
    // once the user has cancelled. The indicator's answer becomes the
    // pass's here and nowhere else.
    PassResult Report(FileOffset done) const { return Report(done, m_nLength); }
    // The same for a pass whose work is not the file from its start to its
    // end (the search up covers the bytes before where it started): done of
    // total bytes.
    PassResult Report(FileOffset done, FileOffset total) const
    {
        if (!m_pProgress || m_pProgress->Update(done < total ? done : total, total))
            return PassResult::done;
        return PassResult::cancelled;
    }

private:
    template <typename Runs, typename LongLine> PassResult RunFrom(bool bGrow, Runs& runs, LongLine&& longLine)
    {
        const char* data = nullptr;
        std::size_t length = 0;
        while (m_file.ReadLineBlock(&data, &length, bGrow)) {
            const PassStep step = length > 0 ? runs(data, length) : longLine();
            if (step == PassStep::stop)
                return PassResult::done;
            if (step == PassStep::cancelled || Report(m_file.GetPosition()) == PassResult::cancelled)
                return PassResult::cancelled;
        }
        return PassResult::done;
    }

    CStdioFile& m_file;
    IProgressIndicator* m_pProgress;
    const FileOffset m_nLength;
};
