/*
 * Reads text from a descriptor at an offset without moving its file position; ReadTextRange
 * repeats ReadTextAt until the buffer is full or the text ends.
 */
#include "base/read_range.h"
#include "base/file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

CTextRead ReadTextAt(int fd, char* buffer, std::size_t length, FileOffset offset, const CString& path)
{
    ssize_t n;
    // A read interrupted by a signal is retried rather than reported.
    do {
        n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw CFileException::FromErrno(errno, path);
    CTextRead read;
    if (n == 0) {
        read.bEnd = true;
        return read;
    }
    read.nBytes = static_cast<std::size_t>(n);
    // A 0x1A byte ends the text, and neither it nor the bytes after it are counted.
    if (const void* eof = std::memchr(buffer, 0x1A, read.nBytes)) {
        read.nBytes = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer);
        read.bEnd = true;
    }
    return read;
}

std::size_t ReadTextRange(int fd, char* buffer, std::size_t length, FileOffset offset, const CString& path)
{
    std::size_t got = 0;
    // A short read is continued: asking for 100 bytes and getting 60, the next read asks for 40 at
    // offset plus 60.
    while (got < length) {
        const CTextRead read = ReadTextAt(fd, buffer + got, length - got, offset + static_cast<FileOffset>(got), path);
        got += read.nBytes;
        if (read.bEnd)
            break;
    }
    return got;
}
