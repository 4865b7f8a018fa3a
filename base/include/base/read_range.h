// Reading a download file's bytes at an offset, as text: every reader of a
// range goes through here, so all of them stop where the text stops.
#pragma once

#include "base/types.h"

#include <cstddef>

struct CTextRead {
    std::size_t nBytes = 0;  // the bytes of text read
    bool bEnd = false;       // the text ends after them: the file ended, or a Ctrl+Z byte came
};

// One read of up to length bytes at offset into buffer (pread: the
// descriptor's own position stays), tried again when a signal interrupts it.
// A byte 0x1A (Ctrl+Z) ends the text, as text-mode reads have it: the bytes
// before it are what was read. A failed read throws CFileException naming
// path.
CTextRead ReadTextAt(int fd, char* buffer, std::size_t length, FileOffset offset, const CString& path);

// Reads until buffer holds length bytes or the text ends: the bytes read.
std::size_t ReadTextRange(int fd, char* buffer, std::size_t length, FileOffset offset, const CString& path);
