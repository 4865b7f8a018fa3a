// Basic types shared by every layer. Nothing here knows about Qt.
#pragma once

#include <cstdint>
#include <string>

// The program's byte string. Text inside the program is Shift-JIS (code page
// 932); lengths, indexes and columns count bytes.
using CString = std::string;

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using LPARAM = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Byte offsets into a file are 64-bit so files past 4 GiB index correctly;
// line numbers and counts keep int.
using FileOffset = std::int64_t;
using LineIndex = int;
