/*
 * Counts the cores open to the process, cuts a wanted number of workers to what an address-space
 * limit leaves room for, and wraps one pthread whose start and join share a flag.
 */
#include "orvane/worker_threads.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane {

namespace {

// What a worker may add to the address space: its stack and a heap of the C library's own
// (64 MiB of addresses with glibc, twice that while it is being made).
constexpr uint64_t kWorkerAddressSpace = (uint64_t(128) << 20) + kWorkerStack;

} // namespace

unsigned UsableCores() noexcept
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    // hardware_concurrency may give 0 when it cannot tell.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned AffordableWorkers(unsigned wanted, uint64_t reserve) noexcept
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    // Under a limit, unknown usage grants no workers.
    if (pages == 0)
        return 0;
    const uint64_t used = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
    // The first test keeps the later subtractions from wrapping.
    if (limit.rlim_cur <= used || limit.rlim_cur - used <= reserve)
        return 0;
    // With 1 MiB stacks a worker counts as 129 MiB: limit 1024, used 300, reserve 200 leave 524,
    // so at most 4.
    return unsigned(std::min<uint64_t>(wanted, (limit.rlim_cur - used - reserve) / kWorkerAddressSpace));
}

bool WorkerThread::start() noexcept
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    (void)pthread_attr_setstacksize(&attr, kWorkerStack);
    // The thread keeps this object's address, so the object must outlive it.
    started_ = pthread_create(&thread_, &attr, &WorkerThread::enter, this) == 0;
    pthread_attr_destroy(&attr);
    return started_;
}

void WorkerThread::join() noexcept
{
    if (started_)
        pthread_join(thread_, nullptr);
    // Makes the destructor's join after an explicit one do nothing.
    started_ = false;
}

void* WorkerThread::enter(void* self)
{
    static_cast<WorkerThread*>(self)->body_();
    return nullptr;
}

} // namespace orvane
