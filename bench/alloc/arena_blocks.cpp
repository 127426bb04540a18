// Stand-in for platform/small_alloc.cpp in the allocator comparison (bench/alloc_bench.sh): a
// per-parse arena. Small blocks are bumped from 1 MB chunks and never freed one by one; when the
// last live block goes (the document is destroyed) the chunks are freed at once, as an arena owned
// by the document would be. One thread, as the benchmark runs it.
#include "platform/small_alloc.h"

#include "orvane/platform/errors.h"

#include <cstdlib>
#include <vector>

namespace orvane::platform {

namespace {
constexpr size_t kChunk = size_t(1) << 20;
struct Arena {
    std::vector<char*> chunks;
    char* bump = nullptr;
    char* end = nullptr;
    size_t live = 0;
    ~Arena() { drop(); }
    void drop() noexcept
    {
        for (char* c : chunks)
            std::free(c);
        chunks.clear();
        bump = end = nullptr;
    }
};
thread_local Arena arena;
} // namespace

void* smallAllocate(size_t bytes)
{
    if (bytes > kSmallBlockLimit) {
        void* p = std::malloc(bytes);
        if (!p)
            throwOutOfMemory();
        return p;
    }
    const size_t size = (bytes + 15) & ~size_t(15);
    Arena& a = arena;
    if (size_t(a.end - a.bump) < size + 16) {
        char* chunk = static_cast<char*>(std::malloc(kChunk));
        if (!chunk)
            throwOutOfMemory();
        a.chunks.push_back(chunk);
        a.bump = chunk;
        a.end = chunk + kChunk;
    }
    void* p = a.bump;
    a.bump += size ? size : 16;
    ++a.live;
    return p;
}

void smallRelease(void* block, size_t bytes) noexcept
{
    if (bytes > kSmallBlockLimit) {
        std::free(block);
        return;
    }
    if (--arena.live == 0)
        arena.drop();
}

size_t smallSpareBytes() noexcept { return 0; }

} // namespace orvane::platform
