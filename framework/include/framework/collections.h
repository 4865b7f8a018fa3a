// The framework's small containers: a list of strings and growable arrays.
#pragma once

#include "framework/types.h"

#include <vector>

// List of byte strings, in insertion order. Random access by position keeps
// a lookup inside the document's cache window O(1).
class CStringList {
public:
    void AddTail(CString s) { m_items.push_back(std::move(s)); }
    void RemoveAll() { m_items.clear(); }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    const CString& GetAt(int position) const { return m_items[static_cast<size_t>(position)]; }
    CString& GetAt(int position) { return m_items[static_cast<size_t>(position)]; }

private:
    std::vector<CString> m_items;
};

// Growable array that grows in fixed steps, like the framework's arrays.
template <typename T>
class CArray {
public:
    void SetSize(int newSize, int growBy)
    {
        m_nGrowBy = growBy > 0 ? growBy : 1;
        m_items.assign(static_cast<size_t>(newSize), T());
    }
    int GetSize() const { return static_cast<int>(m_items.size()); }
    T GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
    void SetAt(int index, T value) { m_items[static_cast<size_t>(index)] = value; }
    // Sets an entry, growing the array by whole steps when the index is past its end.
    void SetAtGrow(int index, T value)
    {
        if (index >= GetSize()) {
            int size = GetSize();
            while (size <= index)
                size += m_nGrowBy;
            m_items.resize(static_cast<size_t>(size), T());
        }
        SetAt(index, value);
    }

private:
    std::vector<T> m_items;
    int m_nGrowBy = 1;
};

using CDWordArray = CArray<DWORD>;
