// The address map of a download file: the addresses its data records wrote,
// as ranges with the first and last line that wrote each and the CRC-32 of
// its bytes.
#pragma once

#include "records/crc32.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

// Load addresses are 32-bit; they are held in 64 bits so that the address
// after the last one of a range never wraps.
using LoadAddress = std::uint64_t;

// One range of the address map, both ends included, with the first and the
// last line of the records that fill it and the CRC-32 of its bytes in
// address order.
struct CAddressRange {
    LoadAddress nFirst = 0;
    LoadAddress nLast = 0;
    LineIndex nFirstLine = 0;
    LineIndex nLastLine = 0;
    std::uint32_t nCrc = 0;
};

// Addresses written so far, as ranges that never touch: a write adjacent to a
// range or overlapping it merges with it. Writes in ascending order thus keep
// extending one range and cost no memory. Each separate range costs at most
// about 32 bytes, so a file of millions of scattered records fits: the ranges
// are sorted in leaves of a few hundred each, and the leaves in one array.
// Addresses are below 2^32 (a load address is 32 bits wide).
//
// Each range carries the CRC-32 of its bytes: a write that extends a range
// continues its CRC over the new bytes, and ranges that come to touch are
// joined by combining their CRCs, so the CRCs cost no memory beyond the
// ranges whatever the order of the writes. A write over bytes the set
// already holds keeps the addresses right but leaves the CRC-32 of that range
// undefined: the record check never adds one, as such a write is a fault and
// writes nothing.
class CAddressSet {
public:
    CAddressSet() = default;
    CAddressSet(CAddressSet&&) = default;
    CAddressSet& operator=(CAddressSet&&) = default;
    // A set of millions of ranges is never copied by accident.
    CAddressSet(const CAddressSet&) = delete;
    CAddressSet& operator=(const CAddressSet&) = delete;

    // The first address of [first, last] that the set holds; false when none.
    bool FindCommon(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const
    {
        // The common case first: past the end of the highest range.
        if (m_leaves.empty() || LoadAddress(m_leaves.back().entries.back().nLast) < first)
            return false;
        return FindCommonSearching(first, last, pCommon);
    }
    // Adds [first, last], written by line. crcOf(start) answers the CRC-32
    // of the write's bytes continued from start, Crc32Update(start, bytes):
    // a write that extends the highest range continues that range's CRC
    // without joining two.
    template <typename CrcOf>
    void Add(LoadAddress first, LoadAddress last, LineIndex line, CrcOf&& crcOf)
    {
        Add(first, last, line, line, std::forward<CrcOf>(crcOf));
    }
    // The same for [first, last] written by the lines firstLine to lastLine
    // together, one after the other in ascending order.
    template <typename CrcOf>
    void Add(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine, CrcOf&& crcOf)
    {
        m_bImageCrcValid = false;
        // Extending the highest range: the common case of ascending writes.
        if (!m_leaves.empty()) {
            CEntry& top = m_leaves.back().entries.back();
            if (top.nFirst <= first && first <= LoadAddress(top.nLast) + 1) {
                if (first == LoadAddress(top.nLast) + 1)
                    top.nCrc = crcOf(top.nCrc);
                if (last > top.nLast)
                    top.nLast = static_cast<std::uint32_t>(last);
                if (lastLine > top.nLastLine)
                    top.nLastLine = lastLine;
                if (firstLine < top.nFirstLine)
                    top.nFirstLine = firstLine;
                return;
            }
        }
        AddSearching(first, last, firstLine, lastLine, crcOf(0));
    }
    // Adds [first, last] whose bytes have the CRC-32 crc.
    void Add(LoadAddress first, LoadAddress last, LineIndex line, std::uint32_t crc)
    {
        Add(first, last, line, [&](std::uint32_t start) { return Crc32Combine(start, crc, last - first + 1); });
    }
    // Adds [first, last] as addresses only, bytes unknown: the CRC-32 of the
    // ranges it joins says nothing afterwards.
    void Add(LoadAddress first, LoadAddress last, LineIndex line)
    {
        Add(first, last, line, [](std::uint32_t start) { return start; });
    }

    // Whether the ranges keep the CRC-32 of their bytes (on by default). Off,
    // joining ranges costs no CRC arithmetic and their CRCs mean nothing.
    void SetCrcKept(bool bKept) { m_bCrcKept = bKept; }

    // Whether every address the set holds lies below address.
    bool EndsBefore(LoadAddress address) const
    {
        return m_leaves.empty() || LoadAddress(m_leaves.back().entries.back().nLast) < address;
    }

    // The number of separate ranges.
    std::size_t GetCount() const { return m_nCount; }
    // The range at index (from 0, in address order). Quick for any index; the
    // first call after a change counts the ranges of each leaf once.
    CAddressRange GetRange(std::size_t index) const;
    // The bytes the set holds, for telling what a range costs.
    std::size_t GetBytesHeld() const;
    // The CRC-32 of the whole image: every range's bytes in address order,
    // the gaps between them skipped. Worked out once after a change, from
    // the ranges' CRCs.
    std::uint32_t GetImageCrc() const;

    // The ranges in address order, without a copy of them.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CAddressRange;
        using difference_type = std::ptrdiff_t;
        using pointer = const CAddressRange*;
        using reference = CAddressRange;

        CAddressRange operator*() const;
        const_iterator& operator++();
        bool operator==(const const_iterator& o) const { return m_nLeaf == o.m_nLeaf && m_nEntry == o.m_nEntry; }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        friend class CAddressSet;
        const_iterator(const CAddressSet* set, std::size_t leaf, std::size_t entry)
            : m_pSet(set), m_nLeaf(leaf), m_nEntry(entry)
        {
        }
        const CAddressSet* m_pSet;
        std::size_t m_nLeaf;
        std::size_t m_nEntry;
    };
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_leaves.size(), 0); }

private:
    struct CEntry {
        std::uint32_t nFirst;
        std::uint32_t nLast;
        LineIndex nFirstLine;
        LineIndex nLastLine;
        std::uint32_t nCrc;
    };
    // A run of ranges in address order, with the first address of its first
    // range beside it, so that finding a leaf reads one array.
    struct CLeaf {
        std::uint32_t nFirst;
        std::vector<CEntry> entries;
    };
    // Where a range lies: its leaf and its place in it.
    struct CPlace {
        std::size_t leaf;
        std::size_t entry;
    };

    bool FindCommonSearching(LoadAddress first, LoadAddress last, LoadAddress* pCommon) const;
    void AddSearching(LoadAddress first, LoadAddress last, LineIndex firstLine, LineIndex lastLine, std::uint32_t crc);
    // The last range that starts at or below address; false when none does.
    bool FindLastAtOrBelow(LoadAddress address, CPlace* pPlace) const;
    // The range after place; false when it is the last.
    bool Next(CPlace* pPlace) const;
    CEntry& At(const CPlace& place) { return m_leaves[place.leaf].entries[place.entry]; }
    const CEntry& At(const CPlace& place) const { return m_leaves[place.leaf].entries[place.entry]; }
    // Puts entry where place says (place.entry may be the leaf's size: after
    // its last range) and answers where it went.
    CPlace Insert(CPlace place, const CEntry& entry);
    // Removes the range at place, and its leaf when that becomes empty.
    void Erase(const CPlace& place);

    std::vector<CLeaf> m_leaves;
    std::size_t m_nCount = 0;
    bool m_bCrcKept = true;
    // The index of each leaf's first range, counted when GetRange needs it.
    mutable std::vector<std::size_t> m_leafStarts;
    mutable bool m_bLeafStartsValid = false;
    mutable std::uint32_t m_nImageCrc = 0;
    mutable bool m_bImageCrcValid = false;
};
