/*
 * Captures a file's stat identity (device, inode, size, nanosecond modification and change times,
 * and link count) from a path or a descriptor, and compares such records. An empty path, a
 * negative descriptor or a failed stat gives a default record that counts as absent.
 */
#include "document/file_identity.h"

#include <sys/stat.h>

namespace {

CFileIdentity FromStat(const struct stat& st)
{
    CFileIdentity identity;
    identity.bExists = true;
    identity.nDevice = static_cast<std::uint64_t>(st.st_dev);
    identity.nInode = static_cast<std::uint64_t>(st.st_ino);
    identity.nSize = static_cast<std::int64_t>(st.st_size);
    // Times become nanoseconds since the epoch: 2 s and 5 ns gives 2000000005.
    identity.nModified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.nChanged = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity.nLinks = static_cast<std::uint64_t>(st.st_nlink);
    return identity;
}

} // namespace

CFileIdentity CFileIdentity::Of(const CString& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return CFileIdentity();
    return FromStat(st);
}

CFileIdentity CFileIdentity::OfDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return CFileIdentity();
    return FromStat(st);
}

bool CFileIdentity::HoldsSameBytesAs(const CFileIdentity& now, bool bStillNamed) const
{
    if (!bExists || !now.bExists)
        return false;
    // A changed ctime is still accepted when the link count moved or the path no longer names this
    // file, since adding or removing a link updates ctime without touching the bytes.
    return nDevice == now.nDevice && nInode == now.nInode && nSize == now.nSize && nModified == now.nModified
           && (nChanged == now.nChanged || nLinks != now.nLinks || !bStillNamed);
}

bool CFileIdentity::operator==(const CFileIdentity& other) const
{
    // Two absent records count as equal, an absent and a present one never; the link count plays
    // no part here.
    if (!bExists || !other.bExists)
        return bExists == other.bExists;
    return nDevice == other.nDevice && nInode == other.nInode && nSize == other.nSize &&
           nModified == other.nModified && nChanged == other.nChanged;
}
