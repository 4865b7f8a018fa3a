// The profile file: a small INI file of sections and "key=value" lines, read
// and written the way the program's settings have always been kept. Section
// and key names compare without regard to letter case; values are bytes in
// the file system's encoding. Lines the program does not understand (comments,
// other programs' sections) survive a rewrite untouched.
#pragma once

#include "framework/types.h"

#include <functional>
#include <vector>

class CProfileFile {
public:
    // Reads path; a missing file reads as empty. A file that cannot be read,
    // is no regular file or is larger than a profile can be reads as empty
    // too, and GetReadError says why.
    void Load(const CString& path);
    // Writes the content back to the file it was loaded from, replacing it in
    // one step so that a crash never leaves half a file. Writes nothing when
    // the content is what the file already holds, and nothing over a file
    // that could not be read when loaded. FALSE when nothing was written.
    BOOL Save() const;
    // Files the program holds open for reading (the file on show, one it
    // compares): isReadHere(path) answers whether path leads to one of
    // them, under any of its names. Save then writes nothing, and
    // IsRefusedAsReadHere says why.
    void SetFilesReadHere(std::function<bool(const CString& path)> isReadHere) { m_isReadHere = std::move(isReadHere); }
    bool IsRefusedAsReadHere() const { return m_bRefusedAsReadHere; }

    const CString& GetPath() const { return m_strPath; }
    // "PATH: why" (Shift-JIS) when the last Load could not read the file,
    // else empty.
    const CString& GetReadError() const { return m_strReadError; }

    // The first value of key in section, or def when there is none.
    CString GetString(const CString& section, const CString& key, const CString& def = CString()) const;
    // The leading decimal digits of the value (with an optional sign), def
    // when the key is missing, 0 when it holds no number.
    int GetInt(const CString& section, const CString& key, int def) const;

    // Sets key in section, adding the section at the end when it is new. A
    // value with a line break cannot be kept in a line-based file and is
    // refused (FALSE), so that it cannot smuggle in keys of its own.
    BOOL WriteString(const CString& section, const CString& key, const CString& value);
    void WriteInt(const CString& section, const CString& key, int value);
    // Removes the whole section with every key in it.
    void DeleteSection(const CString& section);
    // Empties the section for writing it anew, keeping its place in the file
    // and the blank lines that end it.
    void ClearSection(const CString& section);

    // The file's text as Save would write it.
    CString Format() const;

private:
    struct Line {
        CString text;      // the line as read, for lines kept verbatim
        CString key;       // empty for a verbatim line
        CString value;
    };
    struct Section {
        CString name;      // empty for the lines before the first section
        std::vector<Line> lines;
    };

    Section* FindSection(const CString& name);
    const Section* FindSection(const CString& name) const;
    void Parse(const CString& text);

    CString m_strPath;
    std::vector<Section> m_sections;
    bool m_bReadable = true;
    CString m_strReadError;
    std::function<bool(const CString&)> m_isReadHere;
    mutable bool m_bRefusedAsReadHere = false;
};
