#include "document/content_keeper.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An unnamed file for reading and writing on the file system of folder; -1
// when none can be made there.
int OpenUnnamedIn(const CString& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Copies size bytes from source to copy, both from their start: by
// copy_file_range, or by reads and writes where it cannot be used (across
// file systems on older kernels). False on a failure or a short file.
bool CopyBytes(int source, int copy, std::int64_t size)
{
    loff_t in = 0;
    loff_t out = 0;
    bool ranged = true;
    while (in < size) {
        if (ranged) {
            const ssize_t n = ::copy_file_range(source, &in, copy, &out, static_cast<std::size_t>(size - in), 0);
            if (n > 0)
                continue;
            if (n == 0)
                return false;  // shorter than it was
            if (errno == EINTR)
                continue;
            if (in == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                ranged = false;
                continue;
            }
            return false;
        }
        std::vector<char> buffer(1024 * 1024);
        while (in < size) {
            const ssize_t n = ::pread(source, buffer.data(), buffer.size(), in);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::pwrite(copy, buffer.data() + done, static_cast<std::size_t>(n - done), out);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                done += w;
                out += w;
            }
            in += n;
        }
    }
    return true;
}

// Whether the file behind fd, named path, still holds the bytes it held as
// identity.
bool StillHolds(int fd, const CFileIdentity& identity, const CString& path)
{
    const CFileIdentity now = CFileIdentity::OfDescriptor(fd);
    const CFileIdentity named = CFileIdentity::Of(path);
    const bool stillNamed = named.bExists && named.nDevice == now.nDevice && named.nInode == now.nInode;
    return identity.HoldsSameBytesAs(now, stillNamed);
}

} // namespace

void CContentKeeper::Start(int fd, const CFileIdentity& identity, const CString& path)
{
    Reset();
    if (identity.nSize > m_nLimit) {
        m_status = Status::tooLarge;
        return;
    }
    const int source = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (source < 0) {
        m_status = Status::noPlace;
        return;
    }
    m_thread = std::thread(&CContentKeeper::Copy, this, source, identity, path);
}

void CContentKeeper::Copy(int source, CFileIdentity identity, CString path)
{
    // The file's own folder first: its file system shares blocks, or at
    // least keeps the copy off the memory a tmpfs would take.
    const std::size_t slash = path.rfind('/');
    int copy = OpenUnnamedIn(slash == CString::npos ? CString(".") : slash == 0 ? CString("/") : path.substr(0, slash));
    if (copy < 0) {
        const char* tmp = std::getenv("TMPDIR");
        copy = OpenUnnamedIn(tmp && *tmp ? CString(tmp) : CString("/tmp"));
    }
    Status status = Status::noPlace;
    if (copy >= 0) {
        if (!StillHolds(source, identity, path))
            status = Status::changed;
        else if (!CopyBytes(source, copy, identity.nSize))
            status = StillHolds(source, identity, path) ? Status::noPlace : Status::changed;
        else
            status = StillHolds(source, identity, path) ? Status::kept : Status::changed;
    }
    if (status != Status::kept && copy >= 0) {
        ::close(copy);
        copy = -1;
    }
    ::close(source);
    m_nCopyFd = copy;
    m_status = status;
}

CContentKeeper::Status CContentKeeper::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_status;
}

int CContentKeeper::Take(Status* pStatus)
{
    *pStatus = Wait();
    const int fd = m_nCopyFd;
    m_nCopyFd = -1;
    m_status = Status::none;
    return fd;
}

void CContentKeeper::Reset()
{
    Wait();
    if (m_nCopyFd >= 0)
        ::close(m_nCopyFd);
    m_nCopyFd = -1;
    m_status = Status::none;
}
