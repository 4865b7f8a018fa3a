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

// How a pass ended: done (at the file's end, or where the caller had what it
// wanted) or cancelled by the user, when nothing of it counts. A file that
// cannot be read throws CFileException, as every read does.
enum class PassResult { done, cancelled };

// What the caller answers for each run or long line: go on, stop here (done),
// or the user cancelled while a long line was read.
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

    // Reports done bytes of the file (within a long line, say); false once
    // the user has cancelled.
    bool Report(FileOffset done) const
    {
        return !m_pProgress || m_pProgress->Update(done < m_nLength ? done : m_nLength, m_nLength);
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
            if (step == PassStep::cancelled || !Report(m_file.GetPosition()))
                return PassResult::cancelled;
        }
        return PassResult::done;
    }

    CStdioFile& m_file;
    IProgressIndicator* m_pProgress;
    const FileOffset m_nLength;
};
