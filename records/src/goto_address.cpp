// Go to by address.
#include "records/goto_address.h"
#include "records/record_check.h"

PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress)
{
    CRecordChecker checker(bIntelHex);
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
    const PassResult result = CheckFileLines(path, checker, onLine, pProgress);
    *pLine = result == PassResult::done ? found : -1;
    return result;
}
