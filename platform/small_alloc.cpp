#include "platform/small_alloc.h"

#include "orvane/platform/errors.h"

#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <new>

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_SMALL_ALLOC_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_SMALL_ALLOC_PLAIN 1
#endif
#endif

namespace orvane::platform {

#if defined(PLATFORM_SMALL_ALLOC_PLAIN)

void* smallAllocate(size_t bytes)
{
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throwOutOfMemory();
    return p;
}

void smallRelease(void* block, size_t) noexcept { std::free(block); }

size_t smallSpareBytes() noexcept { return 0; }

#else

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClasses = kSmallBlockLimit / kGrain;
constexpr size_t kSlabBytes = 64 * 1024;
// Spare bytes per size class a thread keeps beyond what it last took from the pool.
constexpr size_t kKeepBytes = size_t(1) << 20;

struct FreeBlock {
    FreeBlock* next;
};

// A chain of free blocks of one class. The tail is the first block pushed on an empty chain,
// so that whole chains splice in O(1).
struct Chain {
    FreeBlock* head;
    FreeBlock* tail;
    size_t count;
};

// Plain data, constant-initialised: the hot path reaches it with no guard.
struct Cache {
    Chain lists[kClasses];
    size_t taken[kClasses]; // blocks last taken from the pool, kept on top of the usual spare
    char* bump;
    char* end;
};

constinit thread_local Cache cache{};

constexpr auto kKeep = [] {
    struct Table {
        size_t n[kClasses];
        constexpr size_t operator[](size_t k) const { return n[k]; }
    } t{};
    for (size_t k = 0; k < kClasses; ++k)
        t.n[k] = kKeepBytes / ((k + 1) * kGrain);
    return t;
}();

struct Pool {
    std::mutex lock;
    Chain lists[kClasses]{};
    std::atomic<bool> stocked[kClasses]{}; // lets a thread skip the lock when there is nothing
};

Pool& pool() noexcept
{
    // In storage of its own, never destroyed: it outlives every thread's exit handover, and
    // making it needs no memory that could be short.
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* p = new (storage) Pool();
    return *p;
}

void splice(Chain& into, Chain& from) noexcept;

size_t classOf(size_t bytes) noexcept { return bytes ? (bytes - 1) / kGrain : 0; }
void give(Pool& p, size_t k, Chain& from) noexcept
{
    if (!from.head)
        return;
    splice(p.lists[k], from);
    p.stocked[k].store(true, std::memory_order_relaxed);
}

void splice(Chain& into, Chain& from) noexcept
{
    if (!from.head)
        return;
    from.tail->next = into.head;
    if (!into.head)
        into.tail = from.tail;
    into.head = from.head;
    into.count += from.count;
    from = Chain{};
}

void push(Chain& chain, void* block) noexcept
{
    auto* b = static_cast<FreeBlock*>(block);
    b->next = chain.head;
    if (!chain.head)
        chain.tail = b;
    chain.head = b;
    ++chain.count;
}

// The rest of the current slab as free blocks, largest first, so that nothing of it is lost.
void carveRest(Cache& c) noexcept
{
    while (size_t(c.end - c.bump) >= kGrain) {
        size_t size = size_t(c.end - c.bump);
        if (size > kSmallBlockLimit)
            size = kSmallBlockLimit;
        size -= size % kGrain;
        push(c.lists[classOf(size)], c.bump);
        c.bump += size;
    }
    c.bump = c.end = nullptr;
}

void handOver(Cache& c) noexcept
{
    carveRest(c);
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    for (size_t k = 0; k < kClasses; ++k)
        give(p, k, c.lists[k]);
}

// A thread hands its blocks over when it ends, through a key's destructor rather than a
// thread_local object's: registering one of those allocates, and glibc ends the process when it
// cannot (a worker started while memory is short). Setting a key's value at worst fails.
struct ExitKey {
    pthread_key_t key{};
    bool made = false;
};

const ExitKey& exitKey() noexcept
{
    static const ExitKey k = [] {
        ExitKey e;
        e.made = pthread_key_create(&e.key, [](void* c) { handOver(*static_cast<Cache*>(c)); }) == 0;
        return e;
    }();
    return k;
}

void* refill(size_t k)
{
    Cache& c = cache;
    if (const ExitKey& e = exitKey(); e.made && !pthread_getspecific(e.key))
        (void)pthread_setspecific(e.key, &c); // without it, an ended thread's spare blocks stay unused
    Pool& p = pool();
    if (p.stocked[k].load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.lists[k].head) {
            c.taken[k] = p.lists[k].count;
            splice(c.lists[k], p.lists[k]);
        }
        p.stocked[k].store(false, std::memory_order_relaxed);
    }
    if (Chain& list = c.lists[k]; list.head) {
        FreeBlock* b = list.head;
        list.head = b->next;
        --list.count;
        return b;
    }
    const size_t size = (k + 1) * kGrain;
    if (size_t(c.end - c.bump) < size) {
        carveRest(c);
        char* slab = static_cast<char*>(std::malloc(kSlabBytes));
        if (!slab)
            throwOutOfMemory();
        c.bump = slab;
        c.end = slab + kSlabBytes;
    }
    void* block = c.bump;
    c.bump += size;
    return block;
}

// Too many spare blocks of one class (another thread made them): the pool gets them all.
void spill(size_t k) noexcept
{
    Cache& c = cache;
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    give(p, k, c.lists[k]);
    c.taken[k] = 0;
}

} // namespace

void* smallAllocate(size_t bytes)
{
    if (bytes > kSmallBlockLimit) {
        void* p = std::malloc(bytes);
        if (!p)
            throwOutOfMemory();
        return p;
    }
    const size_t k = classOf(bytes);
    Chain& list = cache.lists[k];
    if (FreeBlock* b = list.head) {
        list.head = b->next;
        --list.count;
        return b;
    }
    return refill(k);
}

void smallRelease(void* block, size_t bytes) noexcept
{
    if (bytes > kSmallBlockLimit) {
        std::free(block);
        return;
    }
    const size_t k = classOf(bytes);
    Chain& list = cache.lists[k];
    push(list, block);
    if (list.count > kKeep[k] + cache.taken[k]) [[unlikely]]
        spill(k);
}

size_t smallSpareBytes() noexcept
{
    size_t spare = size_t(cache.end - cache.bump);
    for (size_t k = 0; k < kClasses; ++k)
        spare += cache.lists[k].count * (k + 1) * kGrain;
    return spare;
}

#endif

} // namespace orvane::platform
