// What the document fuzzers share: a user who answers nothing, and a
// document over bytes held in a memory file.
#pragma once

#include "document/headless_doc.h"
#include "base/file.h"
#include "framework/services.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class CSilentUserInterface : public IUserInterface {
public:
    int MessageBox(const CString&, UINT) override { return IDOK; }
    bool PromptForSaveName(const CString&, CString*) override { return false; }
    void SetWaitCursor(bool) override {}
    void AddToRecentFileList(const CString&) override {}
};

// The bytes as a file, reachable by a path, for as long as the object lives.
class CMemoryFile {
public:
    CMemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(memfd_create("zem_fuzz", 0))
    {
        if (m_fd >= 0 && write(m_fd, data, size) != static_cast<ssize_t>(size)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CMemoryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    CString Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

// A document without a window, opened on bytes held in a memory file.
class CFuzzDocument : public CHeadlessZemDoc {
public:
    CFuzzDocument(const std::uint8_t* data, std::size_t size) : m_file(data, size)
    {
        static CSilentUserInterface ui;
        AfxSetUserInterface(&ui);
    }
    // Opens the bytes as the window opens a file; false when refused.
    bool Open() { return m_file.IsOpen() && CHeadlessZemDoc::Open(m_file.Path()); }

private:
    CMemoryFile m_file;
};

// Refills, CR LF pairs split between two reads and lines longer than the
// buffer then come with small inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CStdioFile::SetBufferCeiling(64);
    return 0;
}
