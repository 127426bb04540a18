// Standard output and standard error of the command-line tools: nothing is lost silently. A
// write that fails (a full disk, a closed descriptor, a broken pipe with SIGPIPE ignored) is
// reported on standard error and ends the program with status 2; running out of memory ends it
// with the message once and status 2.
#pragma once

#include <string_view>

namespace kavelo {

// The status of a program ended by a failed write or by running out of memory.
inline constexpr int kFailureStatus = 2;

// Gives each of the descriptors 0, 1 and 2 that is closed at start-up a descriptor that refuses
// every transfer, so that a file the program opens later never takes its place and a write to
// it still fails.
void GuardStandardStreams() noexcept;

// Writes bytes to standard output (buffered). When writing fails: reports
// "<program>: cannot write standard output: <reason>" and ends the process with status 2.
void WriteStandardOutput(const char* program, std::string_view bytes);

// Flushes standard output; a failure is handled as in WriteStandardOutput.
void FlushStandardOutput(const char* program);

// Bytes to standard error, as they are; failures are ignored (there is nowhere to report them).
void WriteStandardError(std::string_view bytes) noexcept;

// Ends the process with a status at once, without destructors (tearing down what filled the
// memory can take longer than building it did), after flushing standard output (as
// FlushStandardOutput does) and standard error.
[[noreturn]] void ExitNow(const char* program, int status) noexcept;

} // namespace kavelo
