// The record check fed by another pass's read.
#include "records/record_check_feed.h"
#include "records/format.h"

#include <cstring>
#include <string>

CRecordCheckFeed::CRecordCheckFeed(std::function<void(const CRecordFault&)> onFault, std::size_t carryLimit)
    : m_onFault(std::move(onFault)), m_nCarryLimit(carryLimit)
{
    m_onFaultyLine = [this](const CRecordFault& fault) {
        OnLine(fault.kind != RecordFault::none, fault);
        return true;
    };
}

CRecordCheckFeed::~CRecordCheckFeed() = default;

void CRecordCheckFeed::OnLine(bool faulty, const CRecordFault& fault)
{
    if (faulty) {
        ++m_result.nFaults;
        if (m_onFault)
            m_onFault(fault);
    }
}

void CRecordCheckFeed::Add(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    if (!m_pChecker) {
        m_pChecker = &m_checker.emplace(data[0] != RecordStart(RecordFormat::sRecord));
        m_pChecker->SetCrcWanted(m_bCrcWanted);
    }
    const char* p = data;
    const char* end = data + length;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            AddPartial(p, static_cast<std::size_t>(end - p));
            return;
        }
        if (m_bLong || !m_carry.empty()) {
            EndLine(p, static_cast<std::size_t>(nl - p));
            p = nl + 1;
            continue;
        }
        // Whole lines, checked where they stand.
        const char* last = static_cast<const char*>(memrchr(nl, '\n', static_cast<std::size_t>(end - nl)));
        m_pChecker->CheckBlockFaults(p, static_cast<std::size_t>(last + 1 - p), m_onFaultyLine);
        p = last + 1;
    }
}

// Bytes of a line whose end has not come yet.
void CRecordCheckFeed::AddPartial(const char* data, std::size_t length)
{
    if (!m_bLong) {
        m_carry.append(data, length);
        if (m_carry.size() <= m_nCarryLimit)
            return;
        m_pChecker->BeginLongLine();
        m_bLong = true;
        m_bPendingCr = false;
        const std::string carried = std::move(m_carry);
        m_carry.clear();
        data = carried.data();
        length = carried.size();
        // A CR at the end may begin the line end: held back until the next
        // byte shows.
        m_bPendingCr = length > 0 && data[length - 1] == '\r';
        m_pChecker->AddLongLinePiece(data, length - (m_bPendingCr ? 1 : 0));
        return;
    }
    if (m_bPendingCr)
        m_pChecker->AddLongLinePiece("\r", 1);
    m_bPendingCr = length > 0 && data[length - 1] == '\r';
    m_pChecker->AddLongLinePiece(data, length - (m_bPendingCr ? 1 : 0));
}

// The last bytes of the line carried over, up to its LF (not included).
void CRecordCheckFeed::EndLine(const char* data, std::size_t length)
{
    CRecordFault fault;
    if (!m_bLong) {
        m_carry.append(data, length);
        if (!m_carry.empty() && m_carry.back() == '\r')
            m_carry.pop_back();
        const bool faulty = m_pChecker->CheckLine(m_carry, &fault);
        m_carry.clear();
        OnLine(faulty, fault);
        return;
    }
    if (length > 0) {
        if (m_bPendingCr)
            m_pChecker->AddLongLinePiece("\r", 1);
        if (data[length - 1] == '\r')
            --length;
        m_pChecker->AddLongLinePiece(data, length);
    }
    // With nothing before the LF, a CR held back was the line end's.
    m_bPendingCr = false;
    m_bLong = false;
    const bool faulty = m_pChecker->EndLongLine(&fault);
    OnLine(faulty, fault);
}

CRecordCheckResult CRecordCheckFeed::Finish()
{
    if (m_pChecker) {
        CRecordFault fault;
        if (m_bLong) {
            // A last line without a line end keeps a CR at its very end.
            if (m_bPendingCr)
                m_pChecker->AddLongLinePiece("\r", 1);
            m_bPendingCr = false;
            m_bLong = false;
            const bool faulty = m_pChecker->EndLongLine(&fault);
            OnLine(faulty, fault);
        } else if (!m_carry.empty()) {
            const bool faulty = m_pChecker->CheckLine(m_carry, &fault);
            m_carry.clear();
            OnLine(faulty, fault);
        }
        m_result.nLines = m_pChecker->GetLinesChecked();
        m_result.ranges = m_pChecker->TakeAddressSet();
        m_result.bHasEntry = m_pChecker->HasEntry();
        m_result.nEntry = m_pChecker->GetEntry();
    }
    return std::move(m_result);
}
