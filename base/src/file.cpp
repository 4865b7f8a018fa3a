#include "base/file.h"
#include "base/cpu_features.h"
#include "base/read_range.h"

#include "base/messages.h"
#include "base/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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

namespace {

// Whether the process may write files only up to a size.
bool HasFileSizeLimit()
{
    struct rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

} // namespace

CFileException CFileException::FromErrno(int error, const CString& fileName)
{
    // EFBIG is the process's file-size limit where it has one (the disk may
    // have plenty of room), otherwise the file system's largest file.
    if (error == EFBIG && HasFileSizeLimit())
        return CFileException(fileSizeLimit, error, fileName);
    return CFileException(CauseFromErrno(error), error, fileName);
}

namespace {

const char* ReasonOf(int cause, int osError)
{
    switch (cause) {
    case CFileException::fileNotFound: return MessageUtf8(MessageId::fileNotFound);
    case CFileException::badPath: return MessageUtf8(MessageId::badPath);
    case CFileException::tooManyOpenFiles: return MessageUtf8(MessageId::tooManyOpenFiles);
    case CFileException::accessDenied:
        return MessageUtf8(osError == EROFS ? MessageId::readOnlyFileSystem : MessageId::accessDenied);
    case CFileException::invalidFile: return MessageUtf8(MessageId::notARegularFile);
    case CFileException::diskFull: return MessageUtf8(MessageId::diskFull);
    case CFileException::sharingViolation: return MessageUtf8(MessageId::sharingViolation);
    case CFileException::hardIO: return MessageUtf8(MessageId::hardIO);
    case CFileException::badSeek: return MessageUtf8(MessageId::badSeek);
    case CFileException::endOfFile: return MessageUtf8(MessageId::endOfFile);
    case CFileException::untrustedLink: return MessageUtf8(MessageId::untrustedLink);
    case CFileException::pseudoFile: return MessageUtf8(MessageId::pseudoFile);
    case CFileException::noReader: return MessageUtf8(MessageId::fifoWithoutReader);
    case CFileException::fileSizeLimit: return MessageUtf8(MessageId::fileSizeLimit);
    case CFileException::sourceChanged: return MessageUtf8(MessageId::fileChangedWhileRead);
    default: return MessageUtf8(MessageId::unexpectedError);
    }
}

} // namespace

CString CFileException::GetErrorMessage() const
{
    std::string text = m_strFileName.empty() ? std::string() : m_strFileName + "\n";
    if (m_cause == writtenNotSafe) {
        // The file holds the new bytes, or part of them: saying that nothing
        // was saved would be wrong. What failed follows.
        const int cause = m_lOsError == EFBIG && HasFileSizeLimit() ? fileSizeLimit : CauseFromErrno(m_lOsError);
        text += MessageUtf8(MessageId::writtenNotSafe);
        text += std::string("\n") + ReasonOf(cause, m_lOsError);
        if (cause == genericException && m_lOsError != 0)
            text += StrFormat(" (%s)", std::strerror(m_lOsError));
        return SjisFromUtf8(text);
    }
    text += ReasonOf(m_cause, m_lOsError);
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

namespace {

// The names ReadThrough has given a descriptor.
std::vector<std::pair<CString, int>>& ReadThroughNames()
{
    static std::vector<std::pair<CString, int>> names;
    return names;
}

} // namespace

void CStdioFile::ReadThrough(const CString& path, int fd)
{
    auto& names = ReadThroughNames();
    names.erase(std::remove_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == path; }),
                names.end());
    if (fd >= 0)
        names.emplace_back(path, fd);
}

BOOL CStdioFile::Open(const CString& path, UINT /*flags: see OpenFlags*/, CFileException* pError)
{
    Close();
    int fd = -1;
    bool owned = true;
    for (const auto& [name, held] : ReadThroughNames()) {
        if (name == path) {
            fd = held;
            owned = false;
        }
    }
    // Read-only whatever the flags: the download file is never opened for writing.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // refused just below anyway.
    if (owned) {
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        if (pError)
            *pError = CFileException::FromErrno(errno, path);
        return FALSE;
    }
    if (owned) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0)
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return Adopt(fd, owned, path, pError);
}

bool CStdioFile::OpenDescriptor(int fd, const CString& path, CFileException* pError)
{
    Close();
    // A duplicate shares the file offset, which is why the reader reads at
    // offsets of its own and never moves it.
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0) {
        if (pError)
            *pError = CFileException::FromErrno(fd >= 0 ? errno : EBADF, path);
        return FALSE;
    }
    return Adopt(copy, true, path, pError);
}

bool CStdioFile::Adopt(int fd, bool owned, const CString& path, CFileException* pError)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (owned)
            ::close(fd);
        if (pError)
            *pError = CFileException(CFileException::invalidFile, error, path);
        return FALSE;
    }
    // The buffer is no larger than the file needs: a small file opened often
    // (the cache window, a search) does not pay for a large one. Reads fill
    // it; it is never cleared.
    const std::size_t fileSize = static_cast<std::size_t>(st.st_size);
    const std::size_t size = std::max<std::size_t>(16, std::min({m_nBufferSize, fileSize + 1, g_readBufferCeiling}));
    if (m_buffer.size() != size) {
        m_buffer.clear();
        m_buffer.resize(size);
    }
    m_fd = fd;
    m_bOwnsFd = owned;
    m_strPath = path;
    m_pos = m_end = 0;
    m_bufferStart = 0;
    m_bEof = false;
    return TRUE;
}

void CStdioFile::Close()
{
    if (m_fd >= 0 && m_bOwnsFd)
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

void CStdioFile::TapConsumed()
{
    if (!m_tap)
        return;
    const FileOffset from = std::max(m_tapFrom, m_bufferStart);
    const FileOffset to = GetPosition();
    if (to > from)
        m_tap(m_buffer.data() + (from - m_bufferStart), static_cast<std::size_t>(to - from));
    m_tapFrom = std::max(m_tapFrom, to);
}

bool CStdioFile::Fill()
{
    TapConsumed();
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
    // Read at the reader's own place, not the descriptor's: readers that
    // share a descriptor (ReadThrough) do not move each other.
    const CTextRead read = ReadTextAt(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end,
                                      m_bufferStart + static_cast<FileOffset>(m_end), m_strPath);
    m_end += read.nBytes;
    if (read.bEnd) {
        m_bEof = true;
        return read.nBytes > 0;
    }
    return true;
}

bool CStdioFile::ReadLineBlock(const char** pData, std::size_t* pLength, bool bGrow)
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
bool CStdioFile::ReadLine(Sink& sink)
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

// Hands each piece on until told to stop.
struct PieceSink {
    const std::function<bool(const char*, std::size_t)>& piece;
    bool stopped = false;
    void Append(const char* p, std::size_t n)
    {
        if (!stopped && n > 0)
            stopped = !piece(p, n);
    }
    bool Stopped() const { return stopped; }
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

bool CStdioFile::ReadStringHead(CString& head, std::size_t maxKeep, FileOffset* pLength)
{
    head.clear();
    HeadSink sink{head, maxKeep};
    if (!ReadLine(sink))
        return FALSE;
    *pLength = sink.length;
    return TRUE;
}

bool CStdioFile::ReadStringPart(CString& out, std::size_t maxBytes)
{
    PartSink sink{out, maxBytes};
    return ReadLine(sink);
}

bool CStdioFile::ReadStringPieces(const std::function<bool(const char*, std::size_t)>& piece)
{
    PieceSink sink{piece};
    return ReadLine(sink);
}

bool CStdioFile::SkipString(FileOffset* pLength, int* pFirstByte)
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
    if (m_fd < 0)
        throw CFileException::FromErrno(EBADF, m_strPath);
    if (from == current)
        offset += GetPosition();
    if (from == end) {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            throw CFileException::FromErrno(errno, m_strPath);
        offset += static_cast<FileOffset>(st.st_size);
    }
    if (offset < 0)
        throw CFileException::FromErrno(EINVAL, m_strPath);
    m_bufferStart = offset;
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
    AbortReplacement();
}

BOOL CFile::Open(const CString& path, UINT flags, CFileException* pError)
{
    AbortReplacement();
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

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows in one name

// Linux's protected_symlinks rule: a link in a sticky world-writable folder
// (/tmp) is followed only when its owner is the folder's owner or we. Other
// users can plant links there, by name, for a file we are about to write.
bool MayFollowLink(const struct stat& folder, const struct stat& link)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == folder.st_uid || link.st_uid == ::geteuid();
}

// Appends the parts of a name to parts, in order ("." and empty ones left out).
void PushParts(const std::string& name, std::deque<std::string>& parts, bool front)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos)
            slash = name.size();
        std::string part = name.substr(at, slash - at);
        if (!part.empty() && part != ".")
            found.push_back(std::move(part));
        at = slash + 1;
    }
    if (front)
        parts.insert(parts.begin(), found.begin(), found.end());
    else
        parts.insert(parts.end(), found.begin(), found.end());
}

constexpr int kUntrustedLink = -1;
constexpr int kPseudoFile = -2;
constexpr int kNoReader = -3;

// Whether fd is on a file system of the kernel's own (its settings and
// state: procfs, sysfs and the like), where a write is a command, not
// storage: it can be neither replaced nor taken back.
bool IsOnPseudoFileSystem(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570UL:  // configfs
    case 0x65735543UL:  // fusectl
        return true;
    default:
        return false;
    }
}

// The number N of the last link of the form .../fd/N on procfs that a walk
// of a name followed (/dev/stdout, /dev/fd/1, /proc/self/fd/1), -1 for none.
int DescriptorLinkNumber(int folder, const std::string& part)
{
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    struct statfs fs;
    if (::fstatfs(folder, &fs) != 0 || (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL) != PROC_SUPER_MAGIC)
        return -1;
    return std::atoi(part.c_str());
}

// Walks path as the system does, following every symbolic link ourselves, so
// that each is checked by MayFollowLink whatever the kernel's own setting.
// Answers 0 with *pFolder (an O_PATH descriptor of the folder that holds
// the file path leads to, or would create) and *pName (its name there), or
// an errno value, or kUntrustedLink.
int ResolveName(const CString& path, int* pFolder, std::string* pName, int* pDescriptor = nullptr)
{
    if (pDescriptor)
        *pDescriptor = -1;
    if (path.empty())
        return ENOENT;
    std::deque<std::string> parts;
    PushParts(path, parts, false);
    const bool folderOnly = path.back() == '/';
    int dir = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    auto fail = [&dir](int error) {
        ::close(dir);
        return error;
    };
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        struct stat st;
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last && !folderOnly) {
                *pFolder = dir;
                *pName = part;
                return 0;
            }
            return fail(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat folder;
            if (++links > kMaxLinks)
                return fail(ELOOP);
            if (::fstat(dir, &folder) != 0)
                return fail(errno);
            if (!MayFollowLink(folder, st))
                return fail(kUntrustedLink);
            if (pDescriptor) {
                const int number = DescriptorLinkNumber(dir, part);
                if (number >= 0)
                    *pDescriptor = number;
            }
            std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
            const ssize_t n = ::readlinkat(dir, part.c_str(), target.data(), target.size());
            if (n < 0)
                return fail(errno);
            if (n == 0 || static_cast<std::size_t>(n) >= target.size())
                return fail(n == 0 ? ENOENT : ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(n));
            PushParts(target, parts, true);
            if (target[0] == '/') {
                ::close(dir);
                dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (dir < 0)
                    return errno;
            }
            if (parts.empty())
                return fail(EISDIR);  // a link to "/"
            continue;
        }
        if (last && !folderOnly) {
            *pFolder = dir;
            *pName = part;
            return 0;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(errno);
        ::close(dir);
        dir = next;
    }
    return fail(EISDIR);  // the name ends in a folder
}

CFileException ErrorFor(int error, const CString& name)
{
    if (error == kUntrustedLink)
        return CFileException(CFileException::untrustedLink, 0, name);
    if (error == kPseudoFile)
        return CFileException(CFileException::pseudoFile, 0, name);
    if (error == kNoReader)
        return CFileException(CFileException::noReader, ENXIO, name);
    return CFileException::FromErrno(error, name);
}

// "/proc/self/fd/N": the name of an open file, for linking a file made
// without one.
std::string DescriptorName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A fresh hidden name beside name: ".NAME.XXXXXX", as mkostemp makes them.
std::string HiddenName(const std::string& name)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761UL
                                   ^ static_cast<unsigned long>(::clock());
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    // Room for the dot, the suffix and the system's limit on a name's length.
    std::string hidden = "." + name.substr(0, 200) + ".";
    for (unsigned char r : random)
        hidden += kChars[r % (sizeof kChars - 1)];
    return hidden;
}

// A new file in folder for content that is to get a name there: unnamed
// (O_TMPFILE) where the file system can, so that a killed program leaves
// nothing behind; otherwise under a fresh hidden name, in *pName. -1 with
// errno set when neither can be made.
int MakeFileIn(int folder, mode_t mode, const std::string& name, std::string* pName)
{
    pName->clear();
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(name);
        fd = ::openat(folder, hidden.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *pName = hidden;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// An unnamed file anywhere we may write (the target's folder first, then
// TMPDIR and /tmp) to hold the whole content before it is copied in place.
int MakeScratchFile(int folder)
{
    std::string unused;
    int fd = MakeFileIn(folder, 0600, "zem_view", &unused);
    if (fd >= 0 && !unused.empty()) {
        ::unlinkat(folder, unused.c_str(), 0);
        return fd;
    }
    if (fd >= 0)
        return fd;
    std::vector<std::string> places;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        places.push_back(tmp);
    places.push_back("/tmp");
    for (const std::string& place : places) {
        fd = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        std::string pattern = place + "/.zem_view.XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(pattern.c_str());
            return fd;
        }
    }
    return -1;
}

std::vector<std::string> AttributeNames(int fd)
{
    std::vector<std::string> names;
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0)
        return names;
    std::string list(static_cast<std::size_t>(size) + 256, '\0');
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0)
        return names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::size_t end = list.find('\0', at);
        if (end == std::string::npos || end >= static_cast<std::size_t>(size))
            break;
        names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Gives file the owner, group, ACL, extended attributes and mode of the
// file open as from; false where any of these cannot be carried over (other
// owner, a group we are not in, an attribute only the system sets), or the
// list of attributes cannot be read whole.
bool CopyAttributes(int from, int file, const struct stat& st)
{
    struct stat now;
    if (::fstat(file, &now) != 0)
        return false;
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(file, st.st_uid, st.st_gid) != 0)
        return false;
    if (::flistxattr(from, nullptr, 0) < 0 && errno != ENOTSUP)
        return false;
    const std::vector<std::string> names = AttributeNames(from);
    for (const std::string& name : names) {
        ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (size < 0 || ::fsetxattr(file, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0)
            return false;
    }
    // What the new file got from its folder (a default ACL) and the old one
    // did not have goes again.
    for (const std::string& name : AttributeNames(file))
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(file, name.c_str()) != 0)
            return false;
    // Last: a change of owner clears the set-user-ID bit, and the mode's
    // group bits are the ACL's mask.
    if (::fchmod(file, st.st_mode & 07777) != 0 || ::fstat(file, &now) != 0)
        return false;
    return now.st_uid == st.st_uid && now.st_gid == st.st_gid && (now.st_mode & 07777) == (st.st_mode & 07777);
}

// A descriptor open for writing, of this process, on the file that target
// leads to, when the name stands for one (it went through a link .../fd/N
// of procfs, as /dev/stdout does): number N first, then any other on the
// same file. -1 when there is none.
int DescriptorNamedBy(const CString& target)
{
    int folder = -1;
    std::string name;
    int number = -1;
    ResolveName(target, &folder, &name, &number);
    if (folder >= 0)
        ::close(folder);
    if (number < 0)
        return -1;
    struct stat want;
    if (::stat(target.c_str(), &want) != 0)
        return -1;
    auto writableOnIt = [&](int fd) {
        struct stat st;
        const int fl = ::fcntl(fd, F_GETFL);
        return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 && SameInode(st, want);
    };
    if (writableOnIt(number))
        return number;
    for (int fd = 0; fd < 1024; ++fd)
        if (fd != number && writableOnIt(fd))
            return fd;
    return -1;
}

std::function<void()>& TargetOpenedHook()
{
    static std::function<void()> hook;
    return hook;
}

void SyncFolder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool CFile::OpenReplacementFor(const CString& target, CFileException* pError, unsigned newMode)
{
    AbortReplacement();
    auto fail = [&](int error) {
        CloseReplacement();
        if (pError)
            *pError = ErrorFor(error, target);
        return FALSE;
    };
    m_strPath = target;
    // A name that stands for a descriptor already open (standard output
    // appended to a log, a pipe) is written through it, as a shell would:
    // opened anew it would be emptied, or not be found at all (a pipe).
    if (const int open = DescriptorNamedBy(target); open >= 0) {
        if (IsOnPseudoFileSystem(open))
            return fail(kPseudoFile);
        m_fd = ::fcntl(open, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0)
            return fail(errno);
        struct stat st;
        m_bOwned = true;
        m_bRegular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
        m_replaceMode = replaceDirect;
        return TRUE;
    }
    // A name that another program changes between our look and our open is
    // looked up again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        CloseReplacement();
        std::string name;
        const int resolved = ResolveName(target, &m_folderFd, &name);
        if (resolved != 0)
            return fail(resolved);
        m_strName = name;
        // The kernel's settings are refused before anything is opened or
        // written: the first byte would already have changed the system.
        if (IsOnPseudoFileSystem(m_folderFd))
            return fail(kPseudoFile);
        struct stat checked;
        if (::fstatat(m_folderFd, name.c_str(), &checked, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            // A new file, named only once it is complete.
            std::string temp;
            m_fd = MakeFileIn(m_folderFd, static_cast<mode_t>(newMode), name, &temp);
            if (m_fd < 0)
                return fail(errno);
            m_strTempName = temp;
            m_replaceMode = replaceNew;
            m_bOwned = true;
            m_bRegular = true;
            return TRUE;
        }
        if (S_ISLNK(checked.st_mode))
            continue;  // made a link since it was resolved
        // O_NONBLOCK: a FIFO that nobody reads fails (ENXIO) instead of
        // waiting for good; writes block again once it is open.
        int fd;
        do {
            fd = ::openat(m_folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ELOOP)
                continue;
            // The open of a FIFO fails so only when nobody reads it.
            return fail(errno == ENXIO && S_ISFIFO(checked.st_mode) ? kNoReader : errno);
        }
        if (TargetOpenedHook()) {
            const std::function<void()> hook = std::move(TargetOpenedHook());
            TargetOpenedHook() = nullptr;
            hook();
        }
        struct stat st;
        struct stat named;
        // Also looked up again when what we opened has lost its name since
        // (another program's save renamed a file over it): written in
        // place, it would change under a reader who still has it open, and
        // the save would go nowhere. A file with other names keeps them
        // when it loses this one, so the name is looked at again too.
        if (::fstat(fd, &st) != 0 || !SameInode(st, checked) || (S_ISREG(st.st_mode) && st.st_nlink == 0)
            || ::fstatat(m_folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(named, st)) {
            ::close(fd);
            continue;
        }
        if (IsOnPseudoFileSystem(fd)) {
            ::close(fd);
            return fail(kPseudoFile);
        }
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0)
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        m_bOwned = true;
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO is what it is by being there: written to, never
            // replaced or removed.
            m_fd = fd;
            m_replaceMode = replaceDirect;
            m_bRegular = false;
            return TRUE;
        }
        m_targetFd = fd;
        m_bRegular = true;
        // Replaced in its own folder when the new file can be made the same
        // as the old one in every attribute and the old one has no other name.
        if (st.st_nlink == 1) {
            std::string temp;
            m_fd = MakeFileIn(m_folderFd, 0600, name, &temp);
            m_strTempName = temp;
            if (m_fd >= 0 && CopyAttributes(m_targetFd, m_fd, st)) {
                m_replaceMode = replaceRename;
                return TRUE;
            }
            if (m_fd >= 0)
                ::close(m_fd);
            if (!m_strTempName.empty())
                ::unlinkat(m_folderFd, m_strTempName.c_str(), 0);
            m_fd = -1;
            m_strTempName.clear();
        }
        // Otherwise the whole content goes elsewhere first and is copied in
        // place once complete.
        m_fd = MakeScratchFile(m_folderFd);
        if (m_fd < 0)
            return fail(errno);
        m_replaceMode = replaceCopy;
        return TRUE;
    }
    return fail(EAGAIN);
}

void CFile::ReplaceTarget()
{
    switch (m_replaceMode) {
    case replaceNone:
        return;
    case replaceDirect:
        m_replaceMode = replaceNone;
        CloseReplacement();
        return;
    case replaceNew:
        LinkNewFile();
        break;
    case replaceRename:
        RenameOverTarget();
        break;
    case replaceCopy:
        CopyOverTarget();
        break;
    }
    CloseReplacement();
}

// A power cut after the rename must find the content on disk, not an empty
// file under the name: the file is synced before it is named.
void CFile::LinkNewFile()
{
    if (::fsync(m_fd) != 0)
        throw CFileException::FromErrno(errno, m_strPath);
    // Linked under the name only where nothing has that name yet: a file
    // another program made meanwhile is not replaced unseen.
    int linked;
    if (m_strTempName.empty())
        linked = ::linkat(AT_FDCWD, DescriptorName(m_fd).c_str(), m_folderFd, m_strName.c_str(), AT_SYMLINK_FOLLOW);
    else
        linked = ::linkat(m_folderFd, m_strTempName.c_str(), m_folderFd, m_strName.c_str(), 0);
    if (linked != 0)
        throw CFileException::FromErrno(errno, m_strPath);
    if (!m_strTempName.empty())
        ::unlinkat(m_folderFd, m_strTempName.c_str(), 0);
    m_strTempName.clear();
    SyncFolder(m_folderFd);
}

void CFile::RenameOverTarget()
{
    if (::fsync(m_fd) != 0)
        throw CFileException::FromErrno(errno, m_strPath);
    // An unnamed file gets a fresh hidden name first and is renamed over
    // the target at once: rename replaces a name in one step, link cannot.
    if (m_strTempName.empty()) {
        for (int attempt = 0; attempt < 100 && m_strTempName.empty(); ++attempt) {
            const std::string hidden = HiddenName(m_strName);
            if (::linkat(AT_FDCWD, DescriptorName(m_fd).c_str(), m_folderFd, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_strTempName = hidden;
            else if (errno != EEXIST)
                break;
        }
    }
    if (!m_strTempName.empty() && ::renameat(m_folderFd, m_strTempName.c_str(), m_folderFd, m_strName.c_str()) == 0) {
        m_strTempName.clear();
        SyncFolder(m_folderFd);
        return;
    }
    // No name could be given or renamed (/proc missing, a sticky folder we
    // do not own): the content is whole, so it is copied in place instead.
    if (!m_strTempName.empty())
        ::unlinkat(m_folderFd, m_strTempName.c_str(), 0);
    m_strTempName.clear();
    CopyOverTarget();
}

// Overwrites the target in place from the complete content. Everything that
// can fail for want of room is checked before the first byte is written: the
// file-size limit and the space for the new size (reserved). From the first
// byte on nothing stops the copy, a cancel included; a program killed in
// the middle of it leaves the target part new, part old, the one window this
// way of replacing cannot close.
//
// Two programs copying over one file at once would leave a mix of both:
// the copy holds an exclusive lock of its open file description on the
// whole target from before its first change until the copy is complete and
// synced (the lock goes with the descriptor, closed by CloseReplacement),
// so that a second copy waits for the first. A file system without such
// locks is written as before.
void CFile::CopyOverTarget()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    while (::fcntl(m_targetFd, F_OFD_SETLKW, &lock) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS)
            throw CFileException::FromErrno(errno, m_strPath);
        break;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw CFileException::FromErrno(errno, m_strPath);
    const off_t size = st.st_size;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(size) > limit.rlim_cur)
        throw CFileException::FromErrno(EFBIG, m_strPath);
    if (size > 0 && ::fallocate(m_targetFd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS && errno != EINTR)
        throw CFileException::FromErrno(errno, m_strPath);
    // From the first byte written on, a failure leaves the target changed:
    // said as that, not as a save that left it alone.
    bool begun = false;
    auto failed = [&](int error) {
        return begun ? CFileException(CFileException::writtenNotSafe, error, m_strPath)
                     : CFileException::FromErrno(error, m_strPath);
    };
    std::vector<char> buffer(1024 * 1024);
    off_t at = 0;
    while (at < size) {
        ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw failed(n < 0 ? errno : EIO);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(m_targetFd, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw failed(w < 0 ? errno : EIO);
            begun = true;
            done += w;
        }
        at += n;
    }
    begun = true;  // the truncate below changes the target too
    if (::ftruncate(m_targetFd, size) != 0 || ::fsync(m_targetFd) != 0)
        throw failed(errno);
}

void CFile::SetTargetOpenedHook(std::function<void()> hook)
{
    TargetOpenedHook() = std::move(hook);
}

void CFile::CloseReplacement()
{
    if (m_fd >= 0 && m_bOwned)
        ::close(m_fd);
    m_fd = -1;
    if (!m_strTempName.empty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_strTempName.c_str(), 0);
    m_strTempName.clear();
    if (m_targetFd >= 0)
        ::close(m_targetFd);
    m_targetFd = -1;
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}

void CFile::AbortReplacement()
{
    m_replaceMode = replaceNone;
    CloseReplacement();
}

void CFile::Attach(int fd, const CString& name)
{
    AbortReplacement();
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

// ---------------------------------------------------------------------------

namespace {

#if defined(__SSE2__)
inline std::uint64_t Bits16(__m128i a, __m128i b, __m128i c, __m128i d)
{
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a)))
           | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16
           | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32
           | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
}

void FindLineEndsSse2(const char* data, std::size_t nBlocks, char mark, std::uint64_t* pLineEnds,
                      std::uint64_t* pMarked)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i m = _mm_set1_epi8(mark);
    auto at = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (std::size_t i = 0; i < nBlocks; ++i) {
        const char* p = data + 64 * i;
        pLineEnds[i] = Bits16(_mm_cmpeq_epi8(at(p), lf), _mm_cmpeq_epi8(at(p + 16), lf),
                              _mm_cmpeq_epi8(at(p + 32), lf), _mm_cmpeq_epi8(at(p + 48), lf));
        pMarked[i] = Bits16(_mm_cmpeq_epi8(at(p + 1), m), _mm_cmpeq_epi8(at(p + 17), m),
                            _mm_cmpeq_epi8(at(p + 33), m), _mm_cmpeq_epi8(at(p + 49), m));
    }
}
#else
void FindLineEndsSse2(const char* data, std::size_t nBlocks, char mark, std::uint64_t* pLineEnds,
                      std::uint64_t* pMarked)
{
    // Without SSE2: the same masks a byte at a time.
    for (std::size_t i = 0; i < nBlocks; ++i) {
        std::uint64_t ends = 0;
        std::uint64_t marked = 0;
        for (int b = 0; b < 64; ++b) {
            ends |= static_cast<std::uint64_t>(data[64 * i + b] == '\n') << b;
            marked |= static_cast<std::uint64_t>(data[64 * i + b + 1] == mark) << b;
        }
        pLineEnds[i] = ends;
        pMarked[i] = marked;
    }
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEM_LINE_ENDS_AVX2 1
__attribute__((target("avx2"))) inline std::uint64_t Bits32(__m256i low, __m256i high)
{
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low)))
           | static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
}

__attribute__((target("avx2"))) void FindLineEndsAvx2(const char* data, std::size_t nBlocks, char mark,
                                                       std::uint64_t* pLineEnds, std::uint64_t* pMarked)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i m = _mm256_set1_epi8(mark);
    for (std::size_t i = 0; i < nBlocks; ++i) {
        const char* p = data + 64 * i;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
        pLineEnds[i] = Bits32(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
        pMarked[i] = Bits32(_mm256_cmpeq_epi8(c, m), _mm256_cmpeq_epi8(d, m));
    }
}

#endif

} // namespace

void FindLineEnds(const char* data, std::size_t nBlocks, char mark, std::uint64_t* pLineEnds,
                  std::uint64_t* pMarked)
{
#if defined(ZEM_LINE_ENDS_AVX2)
    if (HasCpuFeature(CpuFeature::avx2)) {
        FindLineEndsAvx2(data, nBlocks, mark, pLineEnds, pMarked);
        return;
    }
#endif
    FindLineEndsSse2(data, nBlocks, mark, pLineEnds, pMarked);
}
