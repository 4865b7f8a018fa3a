// Running zem_dump as a process, as scripts and users start it. Needs
// ZEM_DUMP_PATH, the built program.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct DumpRun {
    int exitCode = -1;   // -1 when it did not exit
    int signal = 0;      // the signal that ended it, if one did
    std::string out;     // standard output, when not redirected by setUp
    std::string err;
};

inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// The zem_dump the tests start: the built program, or the copy named by
// ZEM_TEST_DUMP_PATH when the test program itself runs from a copy (the
// suite's check that no case depends on where the build tree lives).
inline std::string DumpProgram()
{
    const char* copy = getenv("ZEM_TEST_DUMP_PATH");
    return copy && *copy ? copy : ZEM_DUMP_PATH;
}

// A zem_dump that runs, with the read ends of its standard output and error.
struct DumpProcess {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts zem_dump with args; setUp runs in the child just before the start
// (limits, standard output, working folder).
inline DumpProcess StartDump(const std::vector<std::string>& args, const std::function<void()>& setUp = {},
                             const std::string& program = DumpProgram())
{
    int out[2];
    int err[2];
    if (pipe(out) != 0)
        return DumpProcess();
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return DumpProcess();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        alarm(120);
        signal(SIGXFSZ, SIG_DFL);
        // zem_dump's texts follow the locale: the plain C locale, whose
        // texts are UTF-8, unless setUp names another.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"})
            unsetenv(name);
        if (setUp)
            setUp();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return DumpProcess{pid, out[0], err[0]};
}

// Reads what is left of the process's output, then waits for its end.
inline DumpRun FinishDump(const DumpProcess& process, std::string out = std::string())
{
    DumpRun run;
    if (process.pid <= 0)
        return run;
    // Standard error is small; standard output is read to its end first.
    run.out = std::move(out) + ReadAll(process.out);
    run.err = ReadAll(process.err);
    int status = 0;
    if (waitpid(process.pid, &status, 0) == process.pid) {
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
    }
    return run;
}

inline DumpRun RunDump(const std::vector<std::string>& args, const std::function<void()>& setUp = {},
                       const std::string& program = DumpProgram())
{
    return FinishDump(StartDump(args, setUp, program));
}
