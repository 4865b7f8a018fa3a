// Why the build's ELF file could not be read, in the system's words
// (Shift-JIS), for a message box, the status bar or zem_dump.
#pragma once

#include "base/types.h"

class CElfSymbols;

// The reason the last Load of elf failed; path names the file in a file error.
CString DescribeElfError(const CElfSymbols& elf, const CString& path);
