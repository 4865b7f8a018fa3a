// The address set: ranges in leaves, each with the CRC-32 of its bytes.
#include "records/address_set.h"

#include <algorithm>
#include <iterator>

namespace {

// Ranges a leaf holds at most. A leaf that fills is split in two halves, or a
// new leaf is begun when the write goes past either end of it, so leaves stay
// at least half full and writes in either direction fill them whole.
constexpr std::size_t kLeafSize = 512;

} // namespace

bool CAddressSet::FindLastAtOrBelow(LoadAddress address, CPlace* pPlace) const
{
    const auto leaf = std::upper_bound(m_leaves.begin(), m_leaves.end(), address,
                                       [](LoadAddress a, const CLeaf& l) { return a < l.nFirst; });
    if (leaf == m_leaves.begin())
        return false;
    const std::vector<CEntry>& entries = std::prev(leaf)->entries;
    const auto entry = std::upper_bound(entries.begin(), entries.end(), address,
                                        [](LoadAddress a, const CEntry& e) { return a < e.nFirst; });
    pPlace->leaf = static_cast<std::size_t>(std::prev(leaf) - m_leaves.begin());
    pPlace->entry = static_cast<std::size_t>(std::prev(entry) - entries.begin());
    return true;
}

bool CAddressSet::Next(CPlace* pPlace) const
{
    if (pPlace->entry + 1 < m_leaves[pPlace->leaf].entries.size()) {
        ++pPlace->entry;
        return true;
    }
    if (pPlace->leaf + 1 < m_leaves.size()) {
        ++pPlace->leaf;
        pPlace->entry = 0;
        return true;
    }
    return false;
}

bool CAddressSet::FindCommonSearching(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const
{
    if (m_leaves.empty())
        return false;
    // The range that starts at or below first holds it when it reaches it;
    // otherwise only the range after it can start within [first, last], as
    // every later one starts later still.
    CPlace place{0, 0};
    if (FindLastAtOrBelow(first, &place)) {
        if (At(place).nLast >= first) {
            *pCommon = first;
            return true;
        }
        if (!Next(&place))
            return false;
    }
    if (At(place).nFirst <= last) {
        *pCommon = At(place).nFirst;
        return true;
    }
    return false;
}

CAddressSet::CPlace CAddressSet::Insert(CPlace place, const CEntry& entry)
{
    m_bLeafStartsValid = false;
    ++m_nCount;
    if (m_leaves.empty()) {
        m_leaves.push_back({entry.nFirst, {entry}});
        return {0, 0};
    }
    CLeaf* leaf = &m_leaves[place.leaf];
    if (leaf->entries.size() == kLeafSize) {
        if (place.entry == kLeafSize && place.leaf + 1 < m_leaves.size()
            && m_leaves[place.leaf + 1].entries.size() < kLeafSize) {
            // Past the end of a full leaf: at the front of the next one.
            place = {place.leaf + 1, 0};
            leaf = &m_leaves[place.leaf];
        } else if (place.entry == kLeafSize || place.entry == 0) {
            // Past either end of a full leaf: a new leaf, which the next
            // writes in the same direction fill.
            const std::size_t at = place.entry == 0 ? place.leaf : place.leaf + 1;
            m_leaves.insert(m_leaves.begin() + static_cast<std::ptrdiff_t>(at), CLeaf{entry.nFirst, {entry}});
            return {at, 0};
        } else {
            // Inside a full leaf: split it in halves.
            const auto middle = leaf->entries.begin() + kLeafSize / 2;
            CLeaf upper{middle->nFirst, std::vector<CEntry>(middle, leaf->entries.end())};
            leaf->entries.erase(middle, leaf->entries.end());
            leaf->entries.shrink_to_fit();
            m_leaves.insert(m_leaves.begin() + static_cast<std::ptrdiff_t>(place.leaf + 1), std::move(upper));
            if (place.entry > kLeafSize / 2)
                place = {place.leaf + 1, place.entry - kLeafSize / 2};
            leaf = &m_leaves[place.leaf];
        }
    }
    std::vector<CEntry>& entries = leaf->entries;
    // Grow by doubling, never past a full leaf.
    if (entries.size() == entries.capacity())
        entries.reserve(std::min(kLeafSize, std::max<std::size_t>(4, 2 * entries.capacity())));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place.entry), entry);
    leaf->nFirst = entries.front().nFirst;
    return place;
}

void CAddressSet::Erase(const CPlace& place)
{
    m_bLeafStartsValid = false;
    --m_nCount;
    std::vector<CEntry>& entries = m_leaves[place.leaf].entries;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(place.entry));
    if (entries.empty())
        m_leaves.erase(m_leaves.begin() + static_cast<std::ptrdiff_t>(place.leaf));
    else
        m_leaves[place.leaf].nFirst = entries.front().nFirst;
}

void CAddressSet::AddSearching(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine,
                               std::uint32_t crc)
{
    const CEntry added{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), firstLine, lastLine, crc};
    CPlace place{0, 0};
    if (!m_leaves.empty() && LoadAddress(m_leaves.back().entries.back().nLast) + 1 < first) {
        // Past the end with a gap: a new range after the last one, the common
        // case of ascending writes that leave gaps.
        place = Insert({m_leaves.size() - 1, m_leaves.back().entries.size()}, added);
    } else {
        const bool found = FindLastAtOrBelow(first, &place);
        if (found && LoadAddress(At(place).nLast) + 1 >= first) {
            // The range at or below first reaches it or touches it: it grows.
            CEntry& entry = At(place);
            if (LoadAddress(entry.nLast) + 1 == first && m_bCrcKept)
                entry.nCrc = Crc32Combine(entry.nCrc, crc, last - first + 1);
            entry.nLast = std::max(entry.nLast, added.nLast);
            entry.nFirstLine = std::min(entry.nFirstLine, firstLine);
            entry.nLastLine = std::max(entry.nLastLine, lastLine);
        } else {
            // A range of its own, after the one below first, if any.
            place = Insert(found ? CPlace{place.leaf, place.entry + 1} : CPlace{0, 0}, added);
        }
    }
    // Ranges that the grown one now reaches or touches join it.
    for (CPlace next = place; Next(&next) && At(next).nFirst <= LoadAddress(At(place).nLast) + 1;) {
        const CEntry joined = At(next);
        CEntry& entry = At(place);
        if (LoadAddress(entry.nLast) + 1 == joined.nFirst && m_bCrcKept)
            entry.nCrc = Crc32Combine(entry.nCrc, joined.nCrc, LoadAddress(joined.nLast) - joined.nFirst + 1);
        entry.nLast = std::max(entry.nLast, joined.nLast);
        entry.nFirstLine = std::min(entry.nFirstLine, joined.nFirstLine);
        entry.nLastLine = std::max(entry.nLastLine, joined.nLastLine);
        Erase(next);
        next = place;
    }
}

CAddressRange CAddressSet::GetRange(std::size_t index) const
{
    if (!m_bLeafStartsValid) {
        m_leafStarts.resize(m_leaves.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < m_leaves.size(); ++i) {
            m_leafStarts[i] = start;
            start += m_leaves[i].entries.size();
        }
        m_bLeafStartsValid = true;
    }
    const auto it = std::upper_bound(m_leafStarts.begin(), m_leafStarts.end(), index);
    const std::size_t leaf = static_cast<std::size_t>(std::prev(it) - m_leafStarts.begin());
    const CEntry& e = m_leaves[leaf].entries[index - m_leafStarts[leaf]];
    return {e.nFirst, e.nLast, e.nFirstLine, e.nLastLine, e.nCrc};
}

std::size_t CAddressSet::GetBytesHeld() const
{
    std::size_t bytes = m_leaves.capacity() * sizeof(CLeaf) + m_leafStarts.capacity() * sizeof(std::size_t);
    for (const CLeaf& leaf : m_leaves)
        bytes += leaf.entries.capacity() * sizeof(CEntry);
    return bytes;
}

std::uint32_t CAddressSet::GetImageCrc() const
{
    if (!m_bImageCrcValid) {
        // Ranges of one length (a file of equal blocks) share the factor.
        std::uint32_t crc = 0;
        LoadAddress factorLength = 0;
        std::uint32_t factor = Crc32ShiftFactor(0);
        for (const CLeaf& leaf : m_leaves) {
            for (const CEntry& e : leaf.entries) {
                const LoadAddress length = LoadAddress(e.nLast) - e.nFirst + 1;
                if (length != factorLength) {
                    factor = Crc32ShiftFactor(length);
                    factorLength = length;
                }
                crc = Crc32Shift(factor, crc) ^ e.nCrc;
            }
        }
        m_nImageCrc = crc;
        m_bImageCrcValid = true;
    }
    return m_nImageCrc;
}

CAddressRange CAddressSet::const_iterator::operator*() const
{
    const CEntry& e = m_pSet->m_leaves[m_nLeaf].entries[m_nEntry];
    return {e.nFirst, e.nLast, e.nFirstLine, e.nLastLine, e.nCrc};
}

CAddressSet::const_iterator& CAddressSet::const_iterator::operator++()
{
    if (++m_nEntry == m_pSet->m_leaves[m_nLeaf].entries.size()) {
        ++m_nLeaf;
        m_nEntry = 0;
    }
    return *this;
}
