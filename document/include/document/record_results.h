// What the record check and the comparison found about the content on show,
// kept by the document beside the lines it serves: the panes draw their
// marks from it, and the fault list, the map and the difference list show
// it. Each content the document takes (an open, a new document, a reload)
// is a new generation and starts with no results, so a result of the bytes
// shown before is never taken for one of the bytes shown now: whoever runs a
// check or a comparison notes the generation before, and a result handed in
// for another generation is dropped.
#pragma once

#include "base/types.h"
#include "records/image_diff.h"
#include "records/record_check.h"

#include <cstdint>
#include <memory>
#include <vector>

// What a comparison found, kept while its marks are shown.
struct CFileComparison {
    CString strOtherPath;  // in the file system's encoding
    // The other side is the content shown before the file was read again,
    // which has no name of its own.
    bool bPrevious = false;
    // What the comparison read that the files alone do not say: the value an
    // address one side does not hold read as (bFill), and the other side
    // read as a raw binary whose first byte lies at nBase (bBinary).
    bool bFill = false;
    std::uint8_t nFill = 0xFF;
    bool bBinary = false;
    LoadAddress nBase = 0;
    CImageCompareResult result;
    // The runs listed, at most the tools' limit; result.nDifferences counts
    // them all.
    std::vector<CImageDifference> differences;
};

class CRecordResults {
public:
    using Generation = std::uint64_t;

    // The content on show; it changes with every content the document takes.
    Generation GetGeneration() const { return m_nGeneration; }
    // A new content: the results of the old one go.
    void NewContent();

    // The check's result and its faulty lines, in line order (null: not
    // checked). A result of another generation is dropped (false).
    bool SetCheck(CRecordCheckResult result, Generation generation);
    void ClearCheck();
    const std::shared_ptr<const CRecordCheckResult>& GetCheck() const { return m_pCheck; }
    const std::shared_ptr<const std::vector<int>>& GetFaultLines() const { return m_pFaultLines; }
    bool IsFaultLine(int line) const;

    // The comparison's result and the spans of lines whose data differ, in
    // line order (null: none shown). The spans are taken out of the result.
    bool SetComparison(std::shared_ptr<CFileComparison> comparison, Generation generation);
    void ClearComparison();
    const std::shared_ptr<const CFileComparison>& GetComparison() const { return m_pComparison; }
    const std::shared_ptr<const std::vector<CLineSpan>>& GetDiffLines() const { return m_pDiffLines; }
    bool IsDiffLine(int line) const;

private:
    Generation m_nGeneration = 0;
    std::shared_ptr<const CRecordCheckResult> m_pCheck;
    std::shared_ptr<const std::vector<int>> m_pFaultLines;
    std::shared_ptr<const CFileComparison> m_pComparison;
    std::shared_ptr<const std::vector<CLineSpan>> m_pDiffLines;
};
