// Running a piece of a test in a child process: for limits (memory, file
// size) that must not reach the rest of the suite, and for work that may
// abort or block.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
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

// The first of the usual scratch places that the ordinary user can reach:
// it and every folder above it let others search them. The checkout may
// live in a private folder (a home of mode 0700, what mktemp -d makes), so
// what that user runs and reads is staged there, never taken from the build
// tree. Empty, with why, when there is none.
inline std::string FolderTheOrdinaryUserReaches(std::string* why = nullptr)
{
    std::vector<std::string> candidates;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir)
        candidates.push_back(tmpdir);
    candidates.insert(candidates.end(), {"/tmp", "/var/tmp", "/dev/shm"});
    std::string tried;
    for (const std::string& candidate : candidates) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(candidate, error);
        if (error)
            continue;
        bool reachable = true;
        for (std::filesystem::path p = real;; p = p.parent_path()) {
            struct stat st;
            if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) {
                reachable = false;
                tried += " " + candidate + " (" + p.string() + " is closed to others)";
                break;
            }
            if (p == p.root_path())
                break;
        }
        if (reachable)
            return real.string();
    }
    if (why)
        *why = "no scratch folder that the ordinary user (uid " + std::to_string(kOrdinaryUser)
            + ") can reach:" + tried;
    return std::string();
}

// A folder made for one test where the ordinary user can reach it, with
// copies of what that user must run or read; removed with them at the end.
class CUserStage {
public:
    CUserStage() : m_base(FolderTheOrdinaryUserReaches(&m_why)), m_dir(m_base.empty() ? "/nonexistent" : m_base)
    {
        if (m_base.empty())
            return;
        if (!m_dir.Made())
            m_why = "could not make a folder in " + m_base;
        else if (chmod(m_dir.Path("").c_str(), 0755) != 0)
            m_why = "could not open " + m_dir.Path("") + " to others";
    }

    // Empty when the stage is ready; otherwise why a case as the ordinary
    // user cannot run, for the test to fail with.
    const std::string& Why() const { return m_why; }

    const CTempDir& Dir() const { return m_dir; }

    // Copies source into the stage, readable and runnable by everyone, and
    // answers the copy's path; empty when it could not be copied.
    std::string Stage(const std::string& source, const std::string& name)
    {
        const std::string target = m_dir.Path(name);
        std::error_code error;
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
        if (error || chmod(target.c_str(), 0755) != 0) {
            m_why = "could not stage " + source + " in " + m_dir.Path("") + ": " + error.message();
            return std::string();
        }
        return target;
    }

private:
    std::string m_why;
    std::string m_base;
    CTempDir m_dir;
};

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
