// Stand-in for platform/small_alloc.cpp in the allocator comparison (bench/alloc_bench.sh): every
// small block is a plain malloc. Linked into a benchmark ahead of the platform library, whose own
// object is then not taken from the archive.
#include "platform/small_alloc.h"

#include "orvane/platform/errors.h"

#include <cstdlib>

namespace orvane::platform {

void* smallAllocate(size_t bytes)
{
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throwOutOfMemory();
    return p;
}

void smallRelease(void* block, size_t) noexcept { std::free(block); }

size_t smallSpareBytes() noexcept { return 0; }

} // namespace orvane::platform
