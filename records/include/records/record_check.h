// The record check of a whole file and its address map: the file is read
// once, line by line, and each line goes to the line checker
// (record_checker.h); memory grows with the number of separate address
// ranges and of faults kept, never with the number of records. The address
// set (address_set.h), the faults (record_fault.h), the check riding on
// another read (record_check_feed.h) and go to by address (goto_address.h)
// have headers of their own; this one brings them all.
#pragma once

#include "records/record_checker.h"
#include "records/whole_file_pass.h"
#include "framework/services.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CStdioFile;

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
// The same, handing only the faulty lines to onFault: the intact ones run
// through in bulk without a call each (a caller that takes the intact
// records' bytes does so through the checker's write sink).
PassResult CheckFileFaults(CStdioFile& file, CRecordChecker& checker,
                           const std::function<bool(const CRecordFault&)>& onFault, IProgressIndicator* pProgress);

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

#include "records/goto_address.h"
#include "records/record_check_feed.h"
