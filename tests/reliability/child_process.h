// Running a piece of a test in a child process: with a time limit, so that a hang shows as a
// failure instead of stopping the suite, and optionally with a limit on the address space, so that
// running out of memory can be tested without exhausting the machine. The child reports through a
// pipe; whatever it writes there is the test's answer.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {

// Address-space limits cannot be combined with AddressSanitizer, which reserves terabytes of
// shadow memory at start-up.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct ChildResult {
    bool timedOut = false;
    bool exited = false;  // ended through exit, not a signal
    int exitCode = -1;
    int signal = 0;
    std::string report;   // what the child wrote to its report pipe
};

// Writes text to the report pipe of the current child.
class Reporter {
public:
    explicit Reporter(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    void operator()(const std::string& text) const
    {
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            p += n;
            left -= size_t(n);
        }
    }

private:
    int fd_;
};

// The bytes of address space the process has mapped now (VmSize).
inline size_t mappedBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long pages = 0;
    const int got = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    return got == 1 ? size_t(pages) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

inline void limitAddressSpace(size_t addressSpace)
{
    const rlim_t limit = rlim_t(mappedBytes() + addressSpace);
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0)
        ::_exit(120);
}

// Collects what the child writes to fd until it closes it or the deadline passes (then kills
// it), and waits for the child's end.
inline ChildResult collectChild(pid_t pid, int fd, std::chrono::seconds timeout)
{
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready <= 0)
            continue; // interrupted, or the deadline: checked above
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child closed its end: it has finished or died
        result.report.append(buffer, size_t(n));
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timedOut) {
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

// Runs body in a child process; it reports through the Reporter and its return value becomes
// the exit code. With addressSpace > 0, the child's address space is limited to that many bytes
// more than it has mapped at the start. A child that outlives the timeout is killed.
inline ChildResult runInChild(const std::function<int(const Reporter&)>& body,
                              std::chrono::seconds timeout, size_t addressSpace = 0)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (addressSpace > 0)
            limitAddressSpace(addressSpace);
        int code = 121;
        try {
            code = body(Reporter{fds[1]});
        } catch (...) {
            Reporter{fds[1]}("uncaught exception in the child");
        }
        ::close(fds[1]);
        // No exit handlers: the parent's test framework state must not run twice.
        ::_exit(code);
    }
    ::close(fds[1]);
    return collectChild(pid, fds[0], timeout);
}

// Replaces the child with the program on these arguments; returns 127 when it cannot start.
inline int execProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 127;
}

// Runs a program in a child process, its standard error being the report (its standard output
// is dropped), with the same limits as runInChild.
inline ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::seconds timeout, size_t addressSpace = 0)
{
    return runInChild(
        [&](const Reporter& report) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(report.fd(), 2);
            return execProgram(program, args);
        },
        timeout, addressSpace);
}

} // namespace reliability