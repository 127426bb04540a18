#include "viewer/cli/ordered_work.h"

#include "orvane_access.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace kavelo {

namespace {

// Room in the address space kept for what the calling thread does meanwhile (rows printed through
// their nodes may make the mutable form of their documents).
constexpr uint64_t kReserve = uint64_t(512) << 20;

struct Shared {
    const OrderedWork& work;
    std::mutex lock;
    std::condition_variable changed;
    size_t planned = 0; // pieces planned
    size_t next = 0;    // the next piece to make
    size_t taken = 0;   // pieces taken
    std::vector<char> made; // by slot: piece made, not yet taken
    bool stop = false;

    explicit Shared(const OrderedWork& w) : work(w), made(w.ahead, 0) {}

    // Whether the next piece is planned and has a slot.
    bool mayMake() const noexcept { return next < planned && next < taken + work.ahead; }

    // Makes the next planned piece; the lock is held on entry and on return.
    void makeNext(std::unique_lock<std::mutex>& held)
    {
        const size_t i = next++;
        held.unlock();
        work.make(i);
        held.lock();
        made[i % work.ahead] = 1;
        changed.notify_all();
    }

    void workerLoop()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return stop || next >= work.pieces || mayMake(); });
            if (stop || next >= work.pieces)
                return;
            makeNext(held);
        }
    }
};

class Worker {
public:
    explicit Worker(Shared& shared) : shared_(shared) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        if (started_)
            pthread_join(thread_, nullptr);
    }
    bool start() noexcept
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        (void)pthread_attr_setstacksize(&attr, orvane::access::WorkerStackBytes());
        started_ = pthread_create(&thread_, &attr, &Worker::enter, this) == 0;
        pthread_attr_destroy(&attr);
        return started_;
    }

private:
    static void* enter(void* self)
    {
        static_cast<Worker*>(self)->shared_.workerLoop();
        return nullptr;
    }
    Shared& shared_;
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace

void RunInOrder(const OrderedWork& work, unsigned workers)
{
    if (work.pieces == 0)
        return;
    Shared shared(work);
    // Ends the workers on every way out, an error of plan or take included; declared after
    // `shared`, so that they are joined before it goes.
    struct Stop {
        Shared& shared;
        ~Stop()
        {
            std::lock_guard<std::mutex> held(shared.lock);
            shared.stop = true;
            shared.changed.notify_all();
        }
    };
    std::vector<std::unique_ptr<Worker>> threads;
    Stop stop{shared};
    workers = orvane::access::AffordableWorkers(std::min<unsigned>(workers, unsigned(work.pieces - 1)), kReserve);
    for (unsigned k = 0; k < workers; ++k) {
        try {
            threads.push_back(std::make_unique<Worker>(shared));
        } catch (...) {
            break; // no memory for one more: the threads started do the work
        }
        if (!threads.back()->start()) {
            threads.pop_back();
            break;
        }
    }
    std::unique_lock<std::mutex> held(shared.lock);
    while (shared.taken < work.pieces) {
        const size_t slot = shared.taken % work.ahead;
        if (shared.made[slot]) {
            held.unlock();
            work.take(shared.taken);
            held.lock();
            shared.made[slot] = 0;
            ++shared.taken;
            shared.changed.notify_all();
            continue;
        }
        // Plans go ahead of the pieces taken, so that the workers always have pieces to make.
        if (shared.planned < work.pieces) {
            const size_t i = shared.planned;
            held.unlock();
            work.plan(i);
            held.lock();
            ++shared.planned;
            shared.changed.notify_all();
            continue;
        }
        // The next piece to take is being made: the calling thread makes one meanwhile.
        if (shared.mayMake()) {
            shared.makeNext(held);
            continue;
        }
        shared.changed.wait(held);
    }
}

} // namespace kavelo
