// The record check of a block of lines and of a whole file.
#include "records/record_check.h"
#include "records/whole_file_pass.h"
#include "records/download_file.h"

#include "base/file.h"

#include <cstdint>

namespace {

constexpr std::size_t kCheckBufferSize = CWholeFilePass::kBufferSize;

} // namespace

// With kEveryLine, intact lines are taken one at a time so that visit hears of each of them;
// otherwise the fast path may take any number of lines, and visit hears only of faulty ones. A
// false from visit ends the loop, and that false is returned.
template <bool kEveryLine, typename Visit>
bool CRecordChecker::CheckLines(const char* data, std::size_t length, Visit&& visit)
{
    const char* p = data;
    const char* end = data + length;
    CRecordFault fault;
    m_pBlock = data;
    // No line end found in an earlier block counts here.
    m_nEnds = m_nEndAt = 0;
    m_pScanned = data;
    bool going = true;
    while (going && p < end) {
        m_pLineStart = p;
        // When the fast path takes nothing, next equals p, and the line at p goes to CheckLine
        // below.
        const char* next = TakeIntactLines(p, end, kEveryLine ? 1 : SIZE_MAX);
        if (next != p) {
            p = next;
            if (kEveryLine) {
                fault = CRecordFault();
                // TakeIntactLine advances m_nLine past the line it takes, so the line just taken
                // is m_nLine - 1.
                fault.nLine = m_nLine - 1;
                going = visit(false, fault);
            }
            continue;
        }
        const bool faulty = CheckLine(TakeBlockLine(p, end), &fault);
        if (kEveryLine || faulty)
            going = visit(faulty, fault);
    }
    // The run of intact records still open is closed here, whether the loop ran out or visit
    // stopped it, so its addresses reach the written set before the call returns.
    FlushRun();
    return going;
}

bool CRecordChecker::CheckBlock(const char* data, std::size_t length,
                                const std::function<bool(bool, const CRecordFault&)>& visit)
{
    return CheckLines<true>(data, length, visit);
}

bool CRecordChecker::CheckBlockFaults(const char* data, std::size_t length,
                                      const std::function<bool(const CRecordFault&)>& onFault)
{
    // The faulty flag can be dropped: with kEveryLine false, visit is called only for faulty
    // lines.
    return CheckLines<false>(data, length, [&](bool, const CRecordFault& fault) { return onFault(fault); });
}


// Whole lines are checked where they stand in the read buffer; a line longer
// than the buffer is read in pieces.
PassResult CheckFileLines(const CString& path, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress)
{
    CStdioFile file(kCheckBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    return CheckFileLines(file, checker, onLine, pProgress);
}

template <bool kEveryLine, typename Visit>
PassResult CRecordChecker::CheckFile(CStdioFile& file, CRecordChecker& checker, Visit&& visit,
                                     IProgressIndicator* pProgress)
{
    CWholeFilePass pass(file, pProgress);
    // Two steps are given to the pass: one checks a block of whole lines, and the other reads a
    // line too long for the buffer.
    return pass.Run(
        [&](const char* data, std::size_t length) {
            // The position is taken after the block was read, so subtracting the block's length
            // gives the file offset of data[0]. For example, position 61440 after a 4096-byte
            // block gives 57344.
            checker.m_nBlockOffset = file.GetPosition() - static_cast<FileOffset>(length);
            return checker.CheckLines<kEveryLine>(data, length, visit) ? PassStep::next : PassStep::stop;
        },
        [&] {
            FileOffset done = file.GetPosition();
            checker.m_nBlockOffset = done;
            // A long line is never in the buffer, so no pointers into a block may be left
            // standing.
            checker.m_pBlock = checker.m_pLineStart = nullptr;
            bool cancelled = false;
            checker.BeginLongLine();
            file.ReadStringPieces([&](const char* piece, std::size_t n) {
                checker.AddLongLinePiece(piece, n);
                done += static_cast<FileOffset>(n);
                // Progress is reported after each piece, and a cancel stops the reading at once.
                cancelled = pass.Report(done) == PassResult::cancelled;
                return !cancelled;
            });
            if (cancelled)
                return PassStep::cancelled;
            CRecordFault fault;
            const bool faulty = checker.EndLongLine(&fault);
            // Only a visit that is actually called and returns false stops the pass.
            return (kEveryLine || faulty) && !visit(faulty, fault) ? PassStep::stop : PassStep::next;
        });
}

PassResult CheckFileLines(CStdioFile& file, CRecordChecker& checker,
                          const std::function<bool(bool, const CRecordFault&)>& onLine,
                          IProgressIndicator* pProgress)
{
    return CRecordChecker::CheckFile<true>(file, checker, onLine, pProgress);
}

PassResult CheckFileFaults(CStdioFile& file, CRecordChecker& checker,
                           const std::function<bool(const CRecordFault&)>& onFault, IProgressIndicator* pProgress)
{
    return CRecordChecker::CheckFile<false>(file, checker,
                                            [&](bool, const CRecordFault& fault) { return onFault(fault); }, pProgress);
}

CRecordCheckResult CheckRecordFile(const CString& path, bool bIntelHex, std::size_t maxKept,
                                   const std::function<void(const CRecordFault&)>& onFault,
                                   IProgressIndicator* pProgress)
{
    CRecordCheckResult result;
    CRecordChecker checker(bIntelHex);
    // Only the faulty lines are handed over.
    auto onLine = [&](bool, const CRecordFault& fault) {
        // Every fault is counted, but only the first maxKept are stored, so a maxKept of 0 still
        // counts faults.
        ++result.nFaults;
        if (result.faults.size() < maxKept)
            result.faults.push_back(fault);
        if (onFault)
            onFault(fault);
        return true;
    };
    CStdioFile file(kCheckBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    // With false, onLine is reached only for faulty lines. The totals below are read even when the
    // pass stopped early or was cancelled.
    result.pass = CRecordChecker::CheckFile<false>(file, checker, onLine, pProgress);
    result.nLines = checker.GetLinesChecked();
    result.ranges = checker.TakeAddressSet();
    result.bHasEntry = checker.HasEntry();
    result.nEntry = checker.GetEntry();
    return result;
}
