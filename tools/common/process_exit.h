// Ending a program that holds a big document: releasing millions of values one by one costs more
// than a fifth of a short run, for memory that the system takes back at once anyway.
//
// In builds with the leak checker (AddressSanitizer) everything is released as usual, so leaks
// are still found; the tests, which never end the process this way, always release everything.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kavelo {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kTeardownAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kTeardownAtExit = true;
#else
inline constexpr bool kTeardownAtExit = false;
#endif
#else
inline constexpr bool kTeardownAtExit = false;
#endif

// For main's return, once every output is written and checked: ends the process with status at
// once, without running destructors, after flushing standard output and standard error. In
// builds with the leak checker it returns status and ends nothing, so that main's return
// releases everything.
inline int EndWithoutTeardown(int status) noexcept
{
    if constexpr (kTeardownAtExit) {
        return status;
    } else {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
}

} // namespace kavelo
