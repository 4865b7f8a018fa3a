/*
 * Holds the check result and the file comparison for the shown content, each accepted only when
 * its generation matches the current one. NewContent bumps the generation and clears both, so a
 * result computed for earlier content is refused.
 */
#include "document/record_results.h"

#include <algorithm>
#include <utility>

void CRecordResults::NewContent()
{
    ++m_nGeneration;
    ClearCheck();
    ClearComparison();
}

bool CRecordResults::SetCheck(CRecordCheckResult result, Generation generation)
{
    // A result started before the last NewContent is dropped, returning false.
    if (generation != m_nGeneration)
        return false;
    auto lines = std::make_shared<std::vector<int>>();
    lines->reserve(result.faults.size());
    for (const CRecordFault& fault : result.faults)
        lines->push_back(fault.nLine);
    m_pCheck = std::make_shared<const CRecordCheckResult>(std::move(result));
    m_pFaultLines = std::move(lines);
    return true;
}

void CRecordResults::ClearCheck()
{
    m_pCheck.reset();
    m_pFaultLines.reset();
}

bool CRecordResults::IsFaultLine(int line) const
{
    // The binary search needs the faults in ascending line order.
    return m_pFaultLines && std::binary_search(m_pFaultLines->begin(), m_pFaultLines->end(), line);
}

bool CRecordResults::SetComparison(std::shared_ptr<CFileComparison> comparison, Generation generation)
{
    if (generation != m_nGeneration || !comparison)
        return false;
    // The spans move here and linesA is emptied, so they are held only once.
    m_pDiffLines = std::make_shared<const std::vector<CLineSpan>>(std::move(comparison->result.linesA));
    comparison->result.linesA.clear();
    m_pComparison = std::move(comparison);
    return true;
}

void CRecordResults::ClearComparison()
{
    m_pComparison.reset();
    m_pDiffLines.reset();
}

bool CRecordResults::IsDiffLine(int line) const
{
    if (!m_pDiffLines)
        return false;
    // The first span that does not end before line.
    auto it = std::lower_bound(m_pDiffLines->begin(), m_pDiffLines->end(), line,
                               [](const CLineSpan& span, int l) { return span.nLast < l; });
    return it != m_pDiffLines->end() && it->nFirst <= line;
}
