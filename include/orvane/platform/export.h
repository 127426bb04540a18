// What a shared build of the library exports. The library is built with hidden symbols; every
// public header puts its declarations between ORVANE_API_BEGIN and ORVANE_API_END, so that exactly
// what the public headers declare is visible from the shared library, and nothing of its insides.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_API_BEGIN _Pragma("GCC visibility push(default)")
#define ORVANE_API_END _Pragma("GCC visibility pop")
#else
#define ORVANE_API_BEGIN
#define ORVANE_API_END
#endif
