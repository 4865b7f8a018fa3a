// zem_dump --diff A B: one line per maximal run of addresses where the
// images of two download files differ, "FIRST-LAST", the byte count, which
// file holds the run ("A のみ", "B のみ") or that both do with other bytes,
// and the lines of A and B holding its first byte; a line for a different
// entry address. Exit status: 0 the same, 3 different, 1 a file refused,
// 2 a file unreadable. With the build's ELF file, each line ends in the
// symbol nearest before the run's first address and the offset from it.
#pragma once

class CElfSymbols;

int RunDiff(const char* pathA, const char* pathB, const CElfSymbols* pElf = nullptr);
