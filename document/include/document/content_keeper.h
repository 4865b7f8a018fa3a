// A copy of what a file held when it was read, kept while the program runs,
// so that the content can still be compared with after the file is written
// over in place (as srec_cat and objcopy write their output: the same
// inode). The copy is an unnamed file (O_TMPFILE) on the file's own file
// system, made with copy_file_range, which shares the blocks where the file
// system can; on the temporary folder's file system when the file's folder
// cannot hold one. Nothing named is written, and the copy goes with its
// descriptor. It is made on a thread of its own, after the load: the file's
// identity is looked at again once it is done, and a copy that raced a
// rewrite is dropped.
#pragma once

#include "document/file_identity.h"

#include <cstdint>
#include <thread>

class CContentKeeper {
public:
    enum class Status {
        none,          // nothing asked for
        kept,          // the copy is there
        tooLarge,      // the file is larger than the limit
        noPlace,       // no unnamed file could be made, or the copy failed
        changed,       // the file changed before the copy was done
    };
    static constexpr std::int64_t kDefaultLimit = std::int64_t(512) * 1024 * 1024;

    explicit CContentKeeper(std::int64_t nLimit = kDefaultLimit) : m_nLimit(nLimit) {}
    ~CContentKeeper() { Reset(); }
    CContentKeeper(const CContentKeeper&) = delete;
    CContentKeeper& operator=(const CContentKeeper&) = delete;

    // The largest file copied.
    void SetLimit(std::int64_t nLimit) { m_nLimit = nLimit; }
    std::int64_t GetLimit() const { return m_nLimit; }

    // Starts a copy of the file behind fd (the caller keeps fd; a duplicate
    // is read here), which was identity when it was read and is named path.
    // A copy started before is dropped.
    void Start(int fd, const CFileIdentity& identity, const CString& path);
    // Waits for the copy, and answers how it went.
    Status Wait();
    // Waits, and hands the copy's descriptor over (the caller closes it): -1
    // when there is none, *pStatus saying why.
    int Take(Status* pStatus);
    // Waits, and drops the copy.
    void Reset();

private:
    void Copy(int source, CFileIdentity identity, CString path);

    std::int64_t m_nLimit;
    std::thread m_thread;
    int m_nCopyFd = -1;
    Status m_status = Status::none;
};
