// What tells one state of a file on disk from another without reading it:
// the device and inode (a file written elsewhere and renamed over the path is
// another inode), the size and the modification and change times.
#pragma once

#include "base/types.h"

#include <cstdint>

struct CFileIdentity {
    bool bExists = false;
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::int64_t nSize = 0;
    std::int64_t nModified = 0;  // nanoseconds
    std::int64_t nChanged = 0;   // nanoseconds; also moves when the inode is touched
    // Names the file has; not part of the comparison (a name added or taken
    // away moves the change time anyway).
    std::uint64_t nLinks = 0;

    // The file the path names now; bExists false when there is none (or it
    // cannot be looked at).
    static CFileIdentity Of(const CString& path);
    // The file behind an open descriptor, whatever its names are now.
    static CFileIdentity OfDescriptor(int fd);
    // Whether the bytes of this file, looked at again as now, are still the
    // ones it held: the size and the modification time are, and the change
    // time moved only with its names (one taken away or added: deleted, or
    // another file renamed over its path; or renamed itself, when
    // bStillNamed, whether its old path still leads to it, is false). A write
    // in place that put the old modification time back still moves the
    // change time, and is a change.
    bool HoldsSameBytesAs(const CFileIdentity& now, bool bStillNamed) const;

    bool operator==(const CFileIdentity& other) const;
    bool operator!=(const CFileIdentity& other) const { return !(*this == other); }
};
