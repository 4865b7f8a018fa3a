#include "framework/file.h"

#include "framework/messages.h"
#include "framework/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CFileException::CauseFromErrno(int error)
{
    switch (error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EISDIR:
    case ENXIO: return invalidFile;  // ENXIO: a FIFO nobody reads, a device that is not there
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case EIO: return hardIO;
    case ESPIPE:
    case EINVAL: return badSeek;
    default: return genericException;
    }
}

CFileException CFileException::FromErrno(int error, const CString& fileName)
{
    return CFileException(CauseFromErrno(error), error, fileName);
}

CString CFileException::GetErrorMessage() const
{
    const char* reason = nullptr;
    switch (m_cause) {
    case fileNotFound: reason = MessageUtf8(MessageId::fileNotFound); break;
    case badPath: reason = MessageUtf8(MessageId::badPath); break;
    case tooManyOpenFiles: reason = MessageUtf8(MessageId::tooManyOpenFiles); break;
    case accessDenied:
        reason = MessageUtf8(m_lOsError == EROFS ? MessageId::readOnlyFileSystem : MessageId::accessDenied);
        break;
    case invalidFile: reason = MessageUtf8(MessageId::notARegularFile); break;
    case diskFull: reason = MessageUtf8(MessageId::diskFull); break;
    case sharingViolation: reason = MessageUtf8(MessageId::sharingViolation); break;
    case hardIO: reason = MessageUtf8(MessageId::hardIO); break;
    case badSeek: reason = MessageUtf8(MessageId::badSeek); break;
    case endOfFile: reason = MessageUtf8(MessageId::endOfFile); break;
    default: reason = MessageUtf8(MessageId::unexpectedError); break;
    }
    std::string text = std::string(m_strFileName.empty() ? "" : m_strFileName + "\n") + reason;
    if (m_lOsError != 0 && m_cause == genericException)
        text += StrFormat(" (%s)", std::strerror(m_lOsError));
    return SjisFromUtf8(text);
}

// ---------------------------------------------------------------------------

namespace {

std::size_t g_readBufferCeiling = static_cast<std::size_t>(-1);

} // namespace

void CStdioFile::SetBufferCeiling(std::size_t bytes)
{
    g_readBufferCeiling = std::max<std::size_t>(16, bytes);
}

CStdioFile::CStdioFile(std::size_t bufferSize) : m_nBufferSize(bufferSize) {}

CStdioFile::~CStdioFile()
{
    Close();
}

BOOL CStdioFile::Open(const CString& path, UINT /*flags: see OpenFlags*/, CFileException* pError)
{
    Close();
    // Read-only whatever the flags: the download file is never opened for writing.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // refused just below anyway.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (pError)
            *pError = CFileException::FromErrno(errno, path);
        return FALSE;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        if (pError)
            *pError = CFileException(CFileException::invalidFile, error, path);
        return FALSE;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // The buffer is no larger than the file needs: a small file opened often
    // (the cache window, a search) does not pay for clearing a large one.
    const std::size_t fileSize = static_cast<std::size_t>(st.st_size);
    const std::size_t size = std::max<std::size_t>(16, std::min({m_nBufferSize, fileSize + 1, g_readBufferCeiling}));
    if (m_buffer.size() != size)
        m_buffer.assign(size, 0);
    m_fd = fd;
    m_strPath = path;
    m_pos = m_end = 0;
    m_bufferStart = 0;
    m_bEof = false;
    return TRUE;
}

void CStdioFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileOffset CStdioFile::GetLength() const
{
    struct stat st;
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<FileOffset>(st.st_size) : 0;
}

void CStdioFile::AdviseSequential()
{
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool CStdioFile::Fill()
{
    if (m_bEof || m_fd < 0)
        return false;
    m_bufferStart += static_cast<FileOffset>(m_end);
    m_pos = m_end = 0;
    return ReadMore();
}

bool CStdioFile::ReadMore()
{
    if (m_bEof || m_fd < 0 || m_end == m_buffer.size())
        return false;
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw CFileException::FromErrno(errno, m_strPath);
    if (n == 0) {
        m_bEof = true;
        return false;
    }
    char* fresh = m_buffer.data() + m_end;
    m_end += static_cast<std::size_t>(n);
    // A Ctrl+Z byte ends the text, as it does for text-mode reads elsewhere.
    if (const void* eof = std::memchr(fresh, 0x1A, static_cast<std::size_t>(n))) {
        m_end = static_cast<std::size_t>(static_cast<const char*>(eof) - m_buffer.data());
        m_bEof = true;
        return static_cast<const char*>(eof) > fresh;
    }
    return true;
}

BOOL CStdioFile::ReadLineBlock(const char** pData, std::size_t* pLength, bool bGrow)
{
    // Keep the unread tail, a partial line, at the front of the buffer.
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_bufferStart += static_cast<FileOffset>(m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    for (;;) {
        const void* lastLf = m_end > 0 ? memrchr(m_buffer.data(), '\n', m_end) : nullptr;
        if (lastLf && (m_bEof || m_end == m_buffer.size())) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lastLf) - m_buffer.data()) + 1;
            *pData = m_buffer.data();
            *pLength = length;
            m_pos = length;
            return TRUE;
        }
        if (m_end == m_buffer.size() && !lastLf) {
            if (!bGrow) {
                // One line longer than the buffer, left for the caller to read.
                *pData = m_buffer.data();
                *pLength = 0;
                return TRUE;
            }
            m_buffer.resize(m_buffer.size() * 2);  // one line longer than the buffer
        }
        if (!ReadMore()) {
            if (m_end == m_buffer.size())
                continue;
            if (lastLf || m_end > 0) {
                // The end of the file: the rest, with or without a last line end.
                *pData = m_buffer.data();
                *pLength = m_end;
                m_pos = m_end;
                return TRUE;
            }
            return FALSE;
        }
    }
}

// Reads one line and hands its bytes to sink.Append in pieces. A CR is held
// back at the end of a piece until the next byte shows whether it begins a
// CR LF line end.
template <typename Sink>
BOOL CStdioFile::ReadLine(Sink& sink)
{
    if (m_pos >= m_end && !Fill())
        return FALSE;
    bool pendingCR = false;
    for (;;) {
        const char* start = m_buffer.data() + m_pos;
        const std::size_t avail = m_end - m_pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        if (nl) {
            std::size_t len = static_cast<std::size_t>(nl - start);
            if (len == 0) {
                // The LF follows a CR held back from the previous piece, if any:
                // that CR was part of the line end.
            } else {
                if (pendingCR)
                    sink.Append("\r", 1);
                if (start[len - 1] == '\r')
                    --len;
                sink.Append(start, len);
            }
            m_pos += static_cast<std::size_t>(nl - start) + 1;
            return TRUE;
        }
        if (pendingCR)
            sink.Append("\r", 1);
        std::size_t len = avail;
        pendingCR = len > 0 && start[len - 1] == '\r';
        if (pendingCR)
            --len;
        sink.Append(start, len);
        m_pos = m_end;
        if (sink.Stopped())
            return TRUE;
        if (!Fill()) {
            // Last line without a line end; a CR at the very end stays in it.
            if (pendingCR)
                sink.Append("\r", 1);
            return TRUE;
        }
    }
}

namespace {

struct StringSink {
    CString& out;
    void Append(const char* p, std::size_t n) { out.append(p, n); }
    bool Stopped() const { return false; }
};

// Keeps the first bytes of a line and counts them all.
struct HeadSink {
    CString& head;
    std::size_t maxKeep;
    FileOffset length = 0;
    void Append(const char* p, std::size_t n)
    {
        if (head.size() < maxKeep)
            head.append(p, std::min(n, maxKeep - head.size()));
        length += static_cast<FileOffset>(n);
    }
    bool Stopped() const { return false; }
};

// Keeps the first bytes of a line and reads no further.
struct PartSink {
    CString& out;
    std::size_t left;
    void Append(const char* p, std::size_t n)
    {
        n = std::min(n, left);
        out.append(p, n);
        left -= n;
    }
    bool Stopped() const { return left == 0; }
};

struct CountSink {
    bool (*accept)(int) = nullptr;
    FileOffset length = 0;
    int first = -1;
    // The line's first byte is known and refused: the rest is not wanted.
    bool Stopped() const { return accept && length > 0 && !accept(first); }
    void Append(const char* p, std::size_t n)
    {
        if (n == 0)
            return;
        if (length == 0)
            first = static_cast<unsigned char>(p[0]);
        length += static_cast<FileOffset>(n);
    }
};

} // namespace

BOOL CStdioFile::ReadString(CString& line)
{
    line.clear();
    StringSink sink{line};
    return ReadLine(sink);
}

BOOL CStdioFile::ReadStringHead(CString& head, std::size_t maxKeep, FileOffset* pLength)
{
    head.clear();
    HeadSink sink{head, maxKeep};
    if (!ReadLine(sink))
        return FALSE;
    *pLength = sink.length;
    return TRUE;
}

BOOL CStdioFile::ReadStringPart(CString& out, std::size_t maxBytes)
{
    PartSink sink{out, maxBytes};
    return ReadLine(sink);
}

BOOL CStdioFile::SkipString(FileOffset* pLength, int* pFirstByte)
{
    CountSink sink;
    sink.accept = m_pfnAcceptFirstByte;
    if (!ReadLine(sink))
        return FALSE;
    if (pLength)
        *pLength = sink.length;
    if (pFirstByte)
        *pFirstByte = sink.first;
    return TRUE;
}

FileOffset CStdioFile::Seek(FileOffset offset, SeekPosition from)
{
    if (from == current)
        offset += GetPosition();
    const off_t result = ::lseek(m_fd, static_cast<off_t>(offset), from == end ? SEEK_END : SEEK_SET);
    if (result < 0)
        throw CFileException::FromErrno(errno, m_strPath);
    m_bufferStart = static_cast<FileOffset>(result);
    m_pos = m_end = 0;
    m_bEof = false;
    return m_bufferStart;
}

// ---------------------------------------------------------------------------

namespace {

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool IsSameFile(const CString& a, const CString& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa;
    struct stat sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && SameInode(sa, sb);
}

bool IsSameFile(const CString& name, int fd)
{
    if (name.empty())
        return false;
    struct stat sa;
    struct stat sb;
    return ::stat(name.c_str(), &sa) == 0 && ::fstat(fd, &sb) == 0 && SameInode(sa, sb);
}

// ---------------------------------------------------------------------------

CFile::~CFile()
{
    Abort();
}

BOOL CFile::Open(const CString& path, UINT flags, CFileException* pError)
{
    Abort();
    if (!(flags & modeWrite)) {
        if (pError)
            *pError = CFileException(CFileException::genericException, EINVAL, path);
        return FALSE;
    }
    // O_NONBLOCK keeps the open of a FIFO that nobody reads from waiting for
    // good (it fails with ENXIO instead); writes block again once it is open.
    const int create = (flags & modeCreate) ? O_CREAT | O_TRUNC : 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | create | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (pError)
            *pError = CFileException::FromErrno(errno, path);
        return FALSE;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    struct stat st;
    m_bRegular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    m_fd = fd;
    m_bOwned = true;
    m_strPath = path;
    return TRUE;
}

BOOL CFile::OpenReplacementFor(const CString& target)
{
    Abort();
    const std::size_t slash = target.rfind('/');
    const CString folder = slash == CString::npos ? CString() : target.substr(0, slash + 1);
    const CString name = slash == CString::npos ? target : target.substr(slash + 1);
    struct stat st;
    if (name.empty() || ::stat(target.c_str(), &st) != 0)
        return FALSE;
    CString temp = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    // Another owner or other permissions would change what the user had;
    // where the file cannot be made the same, it is not replaced this way.
    if (::fchmod(fd, st.st_mode & 0777) != 0
        || ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return FALSE;
    }
    m_fd = fd;
    m_bOwned = true;
    m_bRegular = true;
    m_strPath = temp;
    m_strTarget = target;
    return TRUE;
}

void CFile::ReplaceTarget()
{
    Close();
    if (::rename(m_strPath.c_str(), m_strTarget.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_strPath.c_str());
        const CString target = m_strTarget;
        m_strTarget.clear();
        throw CFileException::FromErrno(error, target);
    }
    m_strTarget.clear();
}

void CFile::AbortReplacement()
{
    Abort();
    if (!m_strTarget.empty())
        ::unlink(m_strPath.c_str());
    m_strTarget.clear();
}

void CFile::Attach(int fd, const CString& name)
{
    Abort();
    m_fd = fd;
    m_bOwned = false;
    m_bRegular = false;
    m_strPath = name;
}

void CFile::Write(const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException::FromErrno(errno, m_strPath);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    const bool owned = m_bOwned;
    m_fd = -1;
    if (owned && ::close(fd) != 0 && errno != EINTR)
        throw CFileException::FromErrno(errno, m_strPath);
}

void CFile::Abort()
{
    if (m_fd >= 0 && m_bOwned)
        ::close(m_fd);
    m_fd = -1;
}

void CFile::Remove(const CString& path)
{
    if (::unlink(path.c_str()) != 0)
        throw CFileException::FromErrno(errno, path);
}
