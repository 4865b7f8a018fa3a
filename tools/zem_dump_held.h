// The download file held open for the whole run of zem_dump.
#pragma once

#include "framework/document.h"
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The download file held open for the whole run, with what it was when
// opened: ReadThrough gives every reader of its name this descriptor.
class CHeldFile {
public:
    explicit CHeldFile(const char* path) : m_strPath(path), m_strFull(CDocument::FullPath(path))
    {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0 && ::fstat(m_fd, &m_start) == 0 && S_ISREG(m_start.st_mode)) {
            CStdioFile::ReadThrough(m_strPath, m_fd);
            CStdioFile::ReadThrough(m_strFull, m_fd);
        } else if (m_fd >= 0) {
            // Not a file to hold: the open by name refuses it as it always has.
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CHeldFile()
    {
        if (m_fd < 0)
            return;
        CStdioFile::ReadThrough(m_strPath, -1);
        CStdioFile::ReadThrough(m_strFull, -1);
        ::close(m_fd);
    }
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;

    // Whether its size, modification or change time differ from the start.
    bool Changed() const
    {
        struct stat now;
        if (m_fd < 0)
            return false;
        if (::fstat(m_fd, &now) != 0)
            return true;
        auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return now.st_size != m_start.st_size || !same(now.st_mtim, m_start.st_mtim)
               || !same(now.st_ctim, m_start.st_ctim);
    }

private:
    CString m_strPath;
    CString m_strFull;
    int m_fd = -1;
    struct stat m_start {};
};
