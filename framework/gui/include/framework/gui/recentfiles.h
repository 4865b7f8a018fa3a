// The recent-file list: the most recently opened paths, newest first, as the
// File menu shows them and the profile file keeps them.
#pragma once

#include "framework/types.h"

#include <QString>

#include <vector>

class CProfileFile;

class CRecentFileList {
public:
    // nSize entries at most; section and entryFormat ("File%d") name them in
    // the profile file; display names are shortened to nMaxDisplayLength.
    CRecentFileList(int nSize, CString section, CString entryFormat, int nMaxDisplayLength);

    int GetSize() const { return m_nSize; }
    int GetCount() const { return static_cast<int>(m_arrNames.size()); }
    const CString& operator[](int index) const { return m_arrNames[static_cast<size_t>(index)]; }

    // Puts path (a full path, file-system encoding) at the front. A path
    // already listed moves to the front; a full list drops its oldest entry.
    // Paths compare as this file system compares them: letter case counts.
    void Add(const CString& path);
    void Remove(int index);

    // Entries 1..nSize of the section; empty and missing entries are skipped.
    void ReadList(const CProfileFile& profile);
    // Replaces the section with the current entries.
    void WriteList(CProfileFile& profile) const;

    // "&<n> <display name>" with every "&" of the name doubled, for the menu.
    QString GetMenuText(int index, const QString& currentDir) const;
    // The file name alone for a file in currentDir, else the path shortened
    // to the display length.
    QString GetDisplayName(int index, const QString& currentDir) const;
    // path when it fits in maxLength characters; else the root, "...", and as
    // many trailing parts as fit; at the least the file name, however long.
    static QString AbbreviateName(const QString& path, int maxLength);

private:
    int m_nSize;
    CString m_strSection;
    CString m_strEntryFormat;
    int m_nMaxDisplayLength;
    std::vector<CString> m_arrNames;
};
