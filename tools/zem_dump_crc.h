// zem_dump --crc RANGE [--fill XX] [--algorithm NAME[,NAME...]] FILE: the
// checksums a target computes over an address range of the image.
#pragma once

struct CChecksumRequest;
class CRecordCheckFeed;

// Reads --crc's range and the values of --fill and --algorithm (null when
// not given; the default algorithm is CRC-32) into *pRequest: 0, or 2 after
// one line on standard error that says what is wrong.
int ReadCrcArguments(const char* range, const char* fill, const char* algorithms, CChecksumRequest* pRequest);
// --algorithm list: the names, one a line.
int PrintChecksumAlgorithms();
// --crc, after the open of path took the file with feed's check riding on
// it: one line a checksum, "NAME VALUE  what was filled". The exit status:
// 0, 1 for a range refused (a gap without --fill, no data in it, STM32 over
// a length that is no multiple of 4), 2 a file error or a file that changed.
int RunCrc(CRecordCheckFeed& feed, const char* path, bool bIntelHex, const CChecksumRequest& request);
