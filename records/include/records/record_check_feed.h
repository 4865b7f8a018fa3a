// The record check riding on another pass's read of a file.
#pragma once

#include "records/record_check.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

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

    // The next bytes of the file.
    void Add(const char* data, std::size_t length);
    // The end of the file (the last line needs no line end): the outcome,
    // faults not kept.
    CRecordCheckResult Finish();

private:
    void EndLine(const char* data, std::size_t length);
    void AddPartial(const char* data, std::size_t length);
    void OnLine(bool faulty, const CRecordFault& fault);

    std::function<void(const CRecordFault&)> m_onFault;
    std::function<bool(const CRecordFault&)> m_onFaultyLine;
    // Made in place when the first byte names the format: a feed made for
    // each small file (a fuzzer's run) allocates nothing for it.
    std::optional<CRecordChecker> m_checker;
    CRecordChecker* m_pChecker = nullptr;
    CRecordCheckResult m_result;
    std::size_t m_nCarryLimit;
    bool m_bCrcWanted = true;
    CString m_carry;          // the start of a line not ended yet
    bool m_bLong = false;     // that line went to the checker in pieces
    bool m_bPendingCr = false;  // a CR held back from the last piece
};
