// Running a piece of a test in a child process: for limits (memory, file
// size) that must not reach the rest of the suite, and for work that may
// abort or block.
#pragma once

#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// AddressSanitizer reserves a huge address space and keeps memory of its own,
// so address-space limits and memory figures mean nothing under it.
#if defined(__SANITIZE_ADDRESS__)
#define ZEM_ADDRESS_SPACE_RESERVED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEM_ADDRESS_SPACE_RESERVED 1
#endif
#endif

// The ordinary user (nobody) that a child becomes for a case that root, who
// runs CI, would pass for the wrong reason.
constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;

// Gives up root for good in a child, keeping only the supplementary groups
// named; true when the process is the ordinary user afterwards.
inline bool DropToOrdinaryUser(const std::vector<gid_t>& groups = {})
{
    return setgroups(groups.size(), groups.data()) == 0
        && setresgid(kOrdinaryGroup, kOrdinaryGroup, kOrdinaryGroup) == 0
        && setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) == 0 && geteuid() == kOrdinaryUser;
}

// Runs fn in a child process, which a pending alarm ends after seconds, and
// answers what fn returned; nothing when the child did not end normally (an
// uncaught exception aborts it).
inline std::optional<std::string> RunInChild(const std::function<std::string()>& fn, unsigned seconds = 120)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string out = fn();
        const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 3);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}
