// Loaded into a zem_dump under test (LD_PRELOAD) to make happen, at an exact
// point of its run, what would otherwise be a race:
//
//   ZEM_HOOK_INPUT=PATH, ZEM_HOOK_AT_END=N: when a read of the file PATH
//   named at the start reaches its end for the N-th time, PATH is changed:
//   a line is appended to it, or, with ZEM_HOOK_RENAME_FROM=OTHER, OTHER is
//   renamed over it.
//   ZEM_HOOK_FAIL_FSYNC=1: every fsync of a regular file fails with EIO.
//   ZEM_HOOK_PAUSE_IN_COPY=FOLDER: after the first write into a file that
//   has more than one name (an export copying over a hard-linked file),
//   FOLDER/paused is made and the program waits until FOLDER/go exists
//   (ten seconds at most).
//
// Nothing else changes; without the variables the program runs as ever.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct stat g_input;
bool g_hasInput = false;
int g_endsLeft = 0;

__attribute__((constructor)) void Start()
{
    const char* path = std::getenv("ZEM_HOOK_INPUT");
    const char* at = std::getenv("ZEM_HOOK_AT_END");
    if (path && at && ::stat(path, &g_input) == 0) {
        g_hasInput = true;
        g_endsLeft = std::atoi(at);
    }
}

void ChangeInput()
{
    const char* path = std::getenv("ZEM_HOOK_INPUT");
    if (const char* other = std::getenv("ZEM_HOOK_RENAME_FROM")) {
        ::rename(other, path);
        return;
    }
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        static const char kLine[] = "S1130000000102030405060708090A0B0C0D0E0F74\n";
        if (::write(fd, kLine, sizeof kLine - 1) < 0)
            std::perror("write");
        ::close(fd);
    }
}

void AfterRead(int fd, ssize_t n)
{
    if (n != 0 || !g_hasInput || g_endsLeft <= 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != g_input.st_dev || st.st_ino != g_input.st_ino)
        return;
    if (--g_endsLeft == 0)
        ChangeInput();
}

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    static auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    const ssize_t n = next(fd, buffer, size, offset);
    AfterRead(fd, n);
    return n;
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    return pread64(fd, buffer, size, offset);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    const ssize_t n = next(fd, buffer, size);
    AfterRead(fd, n);
    return n;
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset)
{
    static auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    static bool paused = false;
    const ssize_t n = next(fd, buffer, size, offset);
    const char* folder = std::getenv("ZEM_HOOK_PAUSE_IN_COPY");
    struct stat st;
    if (n > 0 && folder && !paused && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        paused = true;
        const std::string mark = std::string(folder) + "/paused";
        ::close(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const std::string go = std::string(folder) + "/go";
        for (int i = 0; i < 1000 && ::access(go.c_str(), F_OK) != 0; ++i)
            ::usleep(10000);
    }
    return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    return pwrite64(fd, buffer, size, offset);
}

int fsync(int fd)
{
    static auto next = Next<int (*)(int)>("fsync");
    struct stat st;
    if (std::getenv("ZEM_HOOK_FAIL_FSYNC") && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

} // extern "C"
