/*
 * Writes go through stdio's buffer, so a failure may surface only at a later write or flush;
 * either way cannotWrite ends the process, and callers get no status to check.
 */
#include "tools/common/console_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kavelo {

namespace {

[[noreturn]] void cannotWrite(const char* program, int error) noexcept
{
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error ? error : EIO));
    std::fflush(stderr);
    std::_Exit(kFailureStatus);
}

} // namespace

void GuardStandardStreams() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opened the other way round: standard input cannot be read, the other two not written.
        const int guard = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // open gives the lowest free descriptor, normally fd itself; if it is another, it is moved
        // to fd and the spare closed.
        if (guard >= 0 && guard != fd) {
            ::dup2(guard, fd);
            ::close(guard);
        }
    }
}

void WriteStandardOutput(const char* program, std::string_view bytes)
{
    if (bytes.empty())
        return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        cannotWrite(program, errno);
}

void FlushStandardOutput(const char* program)
{
    errno = 0;
    // ferror also catches an earlier failed write, whose mark remains even when this flush has
    // nothing left to send.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        cannotWrite(program, errno);
}

void WriteStandardError(std::string_view bytes) noexcept
{
    if (!bytes.empty())
        (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

void ExitNow(const char* program, int status) noexcept
{
    FlushStandardOutput(program);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace kavelo
