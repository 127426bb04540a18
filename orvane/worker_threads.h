// Worker threads of the library's own: how many a call may use, whether the address space has
// room for them, and a thread with a small stack of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include <pthread.h>

namespace orvane {

// The most threads a call that asks for one per core gets.
inline constexpr unsigned kMaxWorkThreads = 16;

// The cores this process may run on.
unsigned UsableCores() noexcept;

// The threads a call's option asks for: 0 one per usable core (at most kMaxWorkThreads), else the
// number given.
inline unsigned ThreadsWanted(unsigned option) noexcept
{
    if (option != 0)
        return option;
    const unsigned cores = UsableCores();
    return cores < kMaxWorkThreads ? cores : kMaxWorkThreads;
}

// The stack of a worker: the library's loops keep their own stacks, so a worker needs little.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kWorkerStack = size_t(8) << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kWorkerStack = size_t(8) << 20;
#else
inline constexpr size_t kWorkerStack = size_t(1) << 20;
#endif
#else
inline constexpr size_t kWorkerStack = size_t(1) << 20;
#endif

// How many of `wanted` workers have room in the address space beside `reserve` bytes that the
// calling thread's work still needs: all of them without a limit (RLIMIT_AS); under one, as many
// as fit in what is left, each taking its stack and a heap of the C library's own.
unsigned AffordableWorkers(unsigned wanted, uint64_t reserve) noexcept;

// A thread with a small stack of its own (kWorkerStack), running a function until it returns.
// Joined when it goes.
class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> body) : body_(std::move(body)) {}
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { join(); }

    // False when no thread could be had.
    bool start() noexcept;
    void join() noexcept;

private:
    static void* enter(void* self);
    std::function<void()> body_;
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace orvane
