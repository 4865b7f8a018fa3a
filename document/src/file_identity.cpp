#include "document/file_identity.h"

#include <sys/stat.h>

CFileIdentity CFileIdentity::Of(const CString& path)
{
    CFileIdentity identity;
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return identity;
    identity.bExists = true;
    identity.nDevice = static_cast<std::uint64_t>(st.st_dev);
    identity.nInode = static_cast<std::uint64_t>(st.st_ino);
    identity.nSize = static_cast<std::int64_t>(st.st_size);
    identity.nModified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.nChanged = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return identity;
}

bool CFileIdentity::operator==(const CFileIdentity& other) const
{
    if (!bExists || !other.bExists)
        return bExists == other.bExists;
    return nDevice == other.nDevice && nInode == other.nInode && nSize == other.nSize &&
           nModified == other.nModified && nChanged == other.nChanged;
}
