// Buffered writing of the program's byte strings to a file.
#pragma once

#include "framework/types.h"

#include <string_view>
#include <vector>

class CFile;

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, Mode mode, std::size_t bufferSize = 64 * 1024);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }

    // Writes the bytes unchanged; no line-end translation.
    void WriteString(std::string_view text);
    void Flush();
    // Flushes what is buffered; errors throw CFileException.
    void Close();
    // Drops what is buffered without writing it.
    void Abort();

private:
    CFile* m_pFile;
    Mode m_mode;
    std::size_t m_nBufferSize;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};
