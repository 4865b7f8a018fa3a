#include "framework/archive.h"

#include "base/file.h"

#include <cstring>

CArchive::CArchive(CFile* file, Mode mode, std::size_t bufferSize)
    : m_pFile(file), m_mode(mode), m_nBufferSize(bufferSize < 16 ? 16 : bufferSize)
{
}

CArchive::~CArchive() = default;

void CArchive::WriteString(std::string_view text)
{
    // The buffer comes with the first write: an archive that only loads
    // (every open has one) never clears it.
    if (m_buffer.empty())
        m_buffer.resize(m_nBufferSize);
    if (text.size() > m_buffer.size() - m_used) {
        Flush();
        if (text.size() >= m_buffer.size()) {
            m_pFile->Write(text.data(), text.size());
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_used, text.data(), text.size());
    m_used += text.size();
}

void CArchive::Flush()
{
    if (m_used > 0) {
        const std::size_t used = m_used;
        m_used = 0;
        m_pFile->Write(m_buffer.data(), used);
    }
}

void CArchive::Close()
{
    Flush();
}

void CArchive::Abort()
{
    m_used = 0;
}
