// Go to by address.
#include "records/goto_address.h"
#include "records/record_check.h"
#include "records/download_file.h"

#include "base/file.h"

PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress)
{
    CRecordChecker checker(bIntelHex);
    // Only the line that writes address matters: no CRC-32 of the bytes, and
    // the others run through as a check for faults runs.
    checker.SetCrcWanted(false);
    checker.WatchAddress(address);
    LineIndex found = -1;
    const std::function<bool(bool, const CRecordFault&)> onLine = [&](bool, const CRecordFault& fault) {
        for (int i = 0; i < checker.GetPieceCount(); ++i) {
            if (checker.GetPieceFirst(i) <= address && address <= checker.GetPieceLast(i)) {
                found = fault.nLine;
                return false;
            }
        }
        return true;
    };
    CStdioFile file(CWholeFilePass::kBufferSize);
    OpenDownloadFile(file, path);
    file.AdviseSequential();
    const PassResult result = CheckFileLinesOfNote(file, checker, onLine, pProgress);
    *pLine = result == PassResult::done ? found : -1;
    return result;
}
