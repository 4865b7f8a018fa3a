// The framework's small container: a list of strings.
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
