// Files: the exception that carries a file error, a buffered reader of text
// files that works in byte offsets, and a plain output file.
#pragma once

#include "base/types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <exception>
#include <functional>
#include <utility>
#include <new>
#include <string_view>
#include <vector>

class CFileException : public std::exception {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,      // not a regular file: a directory, a FIFO, a device
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
        untrustedLink,    // a symbolic link another user put in a shared folder such as /tmp
        pseudoFile,       // a file of the kernel's (procfs, sysfs...): a setting, not storage
        noReader,         // a FIFO that no program reads
        fileSizeLimit,    // past the process's file-size limit (RLIMIT_FSIZE)
        writtenNotSafe,   // written in place, and a later step (truncate, fsync) failed
        sourceChanged,    // the file the content came from changed while it was read
    };

    CFileException() = default;
    CFileException(int cause, int osError, CString fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    // Maps an errno value to a cause.
    static int CauseFromErrno(int error);
    static CFileException FromErrno(int error, const CString& fileName);

    // The user-visible description (Shift-JIS), naming the file.
    CString GetErrorMessage() const;
    const char* what() const noexcept override { return "file error"; }

    int m_cause = none;
    int m_lOsError = 0;
    CString m_strFileName;  // in the file system's encoding
};

// Storage that starts on a cache line, left as it is when it grows: the
// kernel copies a read into it
// about a tenth faster than into a buffer a few bytes off one (the heap's
// large blocks start 16 bytes into a page).
template <typename T> struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    CacheLineAllocator() = default;
    template <typename U> CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
    // A buffer grown for a read is not cleared first: the read fills it.
    template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const CacheLineAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

// Reader of a text file as the program's download files are read: a line ends
// at LF or CR LF (the line end is not part of the line, a lone CR is), the
// last line needs no line end, and a byte 0x1A ends the file. Positions are
// byte offsets in the file. Read errors throw CFileException.
class CStdioFile {
public:
    // What Open is told. The reader only reads: a file is always opened
    // read-only (modeRead) and read as text by the rules above (typeText);
    // the flags name this, they choose nothing. There is no share mode, as
    // Linux has none: another program can write, truncate or replace a file
    // while it is open here, and an advisory lock binds only programs that
    // take one too (a linker or objcopy rewriting a download file does not).
    // A caller that must not show a file changed under it notes the file's
    // identity when it reads it and looks again later, as the document does
    // (CFileIdentity, CZemDoc::CheckFile).
    enum OpenFlags : UINT { modeRead = 0x0000, typeText = 0x4000 };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    // bufferSize is the most the reader buffers at once; Open sizes the
    // buffer to the file when the file is smaller.
    explicit CStdioFile(std::size_t bufferSize = 64 * 1024);
    // Caps every reader's buffer from now on, whatever it was constructed
    // with. The fuzzers read in tiny pieces, so that refills, CR LF pairs
    // split between two reads and lines longer than the buffer come with
    // small inputs; nothing else calls it.
    static void SetBufferCeiling(std::size_t bytes);
    ~CStdioFile();
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;

    // Opens for reading. Only regular files are accepted: a directory, FIFO or
    // device would block or never end. On failure fills *pError when given.
    BOOL Open(const CString& path, UINT flags, CFileException* pError = nullptr);
    // Reads the file behind fd, an open descriptor the caller keeps, from
    // its start: the file stays readable under it when its name is deleted
    // or given to another file. The reader has a duplicate of its own.
    bool OpenDescriptor(int fd, const CString& path, CFileException* pError = nullptr);
    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor read from (-1 when closed); it stays the reader's.
    int GetDescriptor() const { return m_fd; }
    void Close();

    // The next line without its line end; FALSE when no line is left.
    BOOL ReadString(CString& line);
    // The next line's first maxKeep bytes into head and its whole length
    // into *pLength: memory stays at maxKeep however long the line.
    bool ReadStringHead(CString& head, std::size_t maxKeep, FileOffset* pLength);
    // Up to maxBytes of the next line's bytes, appended to out; the rest of
    // the line is left unread (a Seek goes on from anywhere). FALSE when no
    // line is left.
    bool ReadStringPart(CString& out, std::size_t maxBytes);
    // The next line's bytes as they are read, in pieces handed to
    // piece(data, length) until it answers false, when the rest of the line
    // is left unread; the line end is left out. Memory stays at the buffer's
    // size however long the line. FALSE when no line is left.
    bool ReadStringPieces(const std::function<bool(const char*, std::size_t)>& piece);
    // Moves past the next line without keeping it, reporting its length and
    // first byte (-1 for an empty line). Memory stays flat however long the line.
    bool SkipString(FileOffset* pLength = nullptr, int* pFirstByte = nullptr);
    // With a filter set, SkipString gives up a line whose first byte the
    // filter refuses as soon as that byte is read, reporting the length read
    // so far and leaving the rest unread: a caller that refuses such a line
    // then need not read a huge file to its first line end.
    void SetFirstByteFilter(bool (*accept)(int firstByte)) { m_pfnAcceptFirstByte = accept; }
    // Hands every byte read and passed over to tap, once and in file order,
    // as each buffer is done with, so that a second pass (a record check, say)
    // rides on a scan from the start without reading the file again. Only for
    // a reader that moves forward: no Seek while a tap is set. TapConsumed
    // hands over what was passed over of the current buffer (at the scan's end).
    void SetTap(std::function<void(const char*, std::size_t)> tap)
    {
        m_tap = std::move(tap);
        m_tapFrom = GetPosition();
    }
    void TapConsumed();

    // Visits every remaining line with its length, its first byte (-1 for an
    // empty line) and the position of the line after it, without keeping any
    // line: visit(length, firstByte, nextPosition) returns false to stop.
    // The whole-file check on opening runs through here, so the common case
    // (a line wholly inside the buffer) is one memchr and no copy.
    template <typename Visitor> void ScanLines(Visitor&& visit);

    // Hands out the next run of whole lines as they stand in the file (line
    // ends included): [*pData, *pData + *pLength) ends just after an LF, or at
    // the end of the file. The bytes stay valid until the next read. A line
    // longer than the buffer grows the buffer to hold it; with bGrow false
    // the buffer keeps its size, and such a line is answered as TRUE with
    // *pLength 0: the caller reads it with ReadStringHead, ReadStringPart or
    // ReadStringPieces.
    // FALSE at the end.
    bool ReadLineBlock(const char** pData, std::size_t* pLength, bool bGrow = true);

    // The bytes read and not yet handed out, without reading more, and a way
    // past some of them: for a scan that takes whole lines of them in bulk.
    const char* PeekBuffered(std::size_t* pLength) const
    {
        *pLength = m_end - m_pos;
        return m_buffer.data() + m_pos;
    }
    void SkipBuffered(std::size_t n) { m_pos += std::min(n, m_end - m_pos); }

    FileOffset GetPosition() const { return m_bufferStart + static_cast<FileOffset>(m_pos); }
    // The file's length now, for telling how far a pass through it has come.
    FileOffset GetLength() const;
    FileOffset Seek(FileOffset offset, SeekPosition from);
    const CString& GetFilePath() const { return m_strPath; }
    // Hints that the file will be read from start to end once.
    void AdviseSequential();

    // From now on an Open of exactly the name path reads through fd, a
    // descriptor the caller keeps open, instead of opening the name again:
    // a program that checks a file and then reads it reads the file it
    // checked, even when another is renamed over the name meanwhile. Each
    // reader keeps its own place in the file. A negative fd ends it.
    static void ReadThrough(const CString& path, int fd);

private:
    // Takes fd, a regular file's descriptor (owned: closed by Close), or
    // fails, closing it when owned.
    bool Adopt(int fd, bool owned, const CString& path, CFileException* pError);
    template <typename Sink> bool ReadLine(Sink& sink);
    // Drops what was read and reads the next bytes; false at the end.
    bool Fill();
    // Appends bytes after m_end; false when nothing more comes.
    bool ReadMore();

    int m_fd = -1;
    bool m_bOwnsFd = true;
    CString m_strPath;
    std::size_t m_nBufferSize;
    std::vector<char, CacheLineAllocator<char>> m_buffer;
    std::size_t m_pos = 0;      // next unread byte in m_buffer
    std::size_t m_end = 0;      // end of valid data in m_buffer
    FileOffset m_bufferStart = 0;  // file offset of m_buffer[0]
    bool m_bEof = false;
    bool (*m_pfnAcceptFirstByte)(int) = nullptr;
    std::function<void(const char*, std::size_t)> m_tap;
    FileOffset m_tapFrom = 0;  // bytes before this were handed to the tap
};

template <typename Visitor>
void CStdioFile::ScanLines(Visitor&& visit)
{
    for (;;) {
        const char* base = m_buffer.data();
        const char* lineStart = base + m_pos;
        const char* end = base + m_end;
        // Hands over the line that ends at the LF nl; false when the visitor stops.
        auto emitLine = [&](const char* nl) {
            std::size_t length = static_cast<std::size_t>(nl - lineStart);
            if (length > 0 && nl[-1] == '\r')
                --length;
            const int first = length > 0 ? static_cast<unsigned char>(lineStart[0]) : -1;
            lineStart = nl + 1;
            m_pos = static_cast<std::size_t>(lineStart - base);
            return visit(static_cast<FileOffset>(length), first, GetPosition());
        };
#if defined(__SSE2__)
        // Sixteen bytes at a time: the line ends come out of one compare as a
        // bit mask, so short lines cost a few instructions each, not a call.
        const __m128i lf = _mm_set1_epi8('\n');
        for (const char* q = lineStart; q + 16 <= end; q += 16) {
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), lf)));
            while (mask) {
                const char* nl = q + __builtin_ctz(mask);
                mask &= mask - 1;
                if (!emitLine(nl))
                    return;
            }
        }
#endif
        while (lineStart < end) {
            const char* nl =
                static_cast<const char*>(std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
            if (!nl)
                break;
            if (!emitLine(nl))
                return;
        }
        m_pos = static_cast<std::size_t>(lineStart - base);
        // A line that runs past the buffer, or the end of the file.
        FileOffset length = 0;
        int first = -1;
        if (!SkipString(&length, &first))
            return;
        if (!visit(length, first, GetPosition()))
            return;
    }
}

// Line ends and line starts of nBlocks blocks of 64 bytes, for a scan of
// many lines at a time: bit b of pLineEnds[i] tells whether data[64 i + b] is
// an LF, bit b of pMarked[i] whether data[64 i + b + 1] is mark, so that
// data must hold 64 nBlocks + 1 bytes. 32 bytes a step where the processor
// has AVX2, 16 where it has not.
void FindLineEnds(const char* data, std::size_t nBlocks, char mark, std::uint64_t* pLineEnds,
                  std::uint64_t* pMarked);

// Takes the line that starts at p off a run of whole lines, its LF already
// found (nl; null for a last line that runs to end without one): its text
// without the line end (LF or CR LF); p moves past the line end.
inline std::string_view TakeLineTo(const char*& p, const char* nl, const char* end)
{
    std::size_t length = static_cast<std::size_t>((nl ? nl : end) - p);
    if (nl && length > 0 && p[length - 1] == '\r')
        --length;
    const std::string_view line(p, length);
    p = nl ? nl + 1 : end;
    return line;
}

// Takes the next line off a run of whole lines from ReadLineBlock, as
// TakeLineTo does.
inline std::string_view TakeBlockLine(const char*& p, const char* end)
{
    return TakeLineTo(p, static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))), end);
}

// Whether two names lead to one file: the same device and inode, so that
// relative parts, symbolic links and hard links all count. False when either
// cannot be looked up (a name that does not exist yet names no file).
bool IsSameFile(const CString& a, const CString& b);
// The same question for a name and an open descriptor (standard output, say).
bool IsSameFile(const CString& name, int fd);

// An output file. Errors throw CFileException.
class CFile {
public:
    // What Open honours: modeWrite is required (this class only writes, and
    // an Open without it is refused); with modeCreate the file is created,
    // or emptied when it exists, and without it the file must exist and is
    // written from its start over what it holds. There is no share mode, for
    // the reason given at CStdioFile: Linux cannot keep other programs from
    // a file.
    enum OpenFlags : UINT { modeWrite = 0x0001, modeCreate = 0x1000 };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(const CString& path, UINT flags, CFileException* pError = nullptr);
    // Opens a file whose whole content is to take target's place, and only
    // once complete (ReplaceTarget); until then target keeps every name,
    // byte and attribute. Symbolic links are followed as the system would,
    // except one that another user put in a sticky world-writable folder
    // (untrustedLink). A new name gets a new file; an existing regular file
    // is replaced in its own folder by a file with its mode, owner, group,
    // ACL and extended attributes, or, where that cannot be had or the file
    // has other names, overwritten from a complete copy kept elsewhere,
    // under an exclusive lock (F_OFD_SETLKW) so that two such copies wait
    // for each other instead of mixing. A device or FIFO is written
    // directly, and so is a name that leads to a descriptor the program has
    // open for writing (/dev/stdout, /dev/fd/N, /proc/self/fd/N and links to
    // them): through that descriptor, appending where it appends. A file of
    // the kernel's (procfs, sysfs, debugfs, cgroupfs...) is refused
    // (pseudoFile). FALSE, with pError filled and nothing touched, when
    // target cannot be written at all. A new file gets newMode, less the
    // umask.
    bool OpenReplacementFor(const CString& target, CFileException* pError = nullptr, unsigned newMode = 0666);
    // Puts the complete content in target's place. Throws CFileException
    // (named after target); up to the first byte of target overwritten in
    // place target is then as it was, and after it the cause is
    // writtenNotSafe.
    void ReplaceTarget();
    // Closes without reporting anything and leaves target as it was: what
    // was written goes, no name of it remains.
    void AbortReplacement();
    // Whether the replacement writes straight to its target (a device, a
    // FIFO, a descriptor the program already has open): what was written
    // then cannot be taken back.
    bool WritesDirectly() const { return m_replaceMode == replaceDirect; }
    // For tests: called once OpenReplacementFor has opened an existing
    // target and before it checks that the name still leads there, so that
    // a test can rename another file over the name at that very moment.
    static void SetTargetOpenedHook(std::function<void()> hook);
    // Wraps a descriptor the caller owns (standard output, say).
    void Attach(int fd, const CString& name);
    // Virtual for an output that passes the bytes on converted (zem_dump's
    // UTF-8 listing).
    virtual void Write(const void* data, std::size_t size);
    // Closes and reports a late write error (disk full on close, say).
    void Close();
    // Closes without reporting anything.
    void Abort();
    static void Remove(const CString& path);
    const CString& GetFilePath() const { return m_strPath; }
    // Whether the file opened is a regular file (not a device or a FIFO).
    bool IsRegularFile() const { return m_bRegular; }

private:
    enum ReplaceMode { replaceNone, replaceDirect, replaceNew, replaceRename, replaceCopy };
    void CloseReplacement();
    void LinkNewFile();
    void RenameOverTarget();
    void CopyOverTarget();

    int m_fd = -1;
    bool m_bOwned = false;
    bool m_bRegular = false;
    CString m_strPath;
    // A replacement: how it takes target's place, the folder that holds the
    // file target leads to (an O_PATH descriptor) and its name there, that
    // file opened for writing (when it exists) and the name of the new file
    // in that folder when it could not be made without one.
    ReplaceMode m_replaceMode = replaceNone;
    int m_folderFd = -1;
    CString m_strName;
    int m_targetFd = -1;
    CString m_strTempName;
};
