// What tells one state of a file on disk from another without reading it:
// the device and inode (a file written elsewhere and renamed over the path is
// another inode), the size and the modification and change times.
#pragma once

#include "framework/types.h"

#include <cstdint>

struct CFileIdentity {
    bool bExists = false;
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::int64_t nSize = 0;
    std::int64_t nModified = 0;  // nanoseconds
    std::int64_t nChanged = 0;   // nanoseconds; also moves when the inode is touched

    // The file the path names now; bExists false when there is none (or it
    // cannot be looked at).
    static CFileIdentity Of(const CString& path);

    bool operator==(const CFileIdentity& other) const;
    bool operator!=(const CFileIdentity& other) const { return !(*this == other); }
};
