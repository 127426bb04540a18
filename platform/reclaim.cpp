#include "platform/reclaim.h"

#include <utility>
#include <vector>

#include <pthread.h>

namespace orvane::platform {

namespace {
struct Pending {
    DestroyFn destroy;
    void* object;
};
using Queue = std::vector<Pending>;
thread_local bool t_running = false;
thread_local Queue* t_queue = nullptr;

// A thread that ends (a worker of a parse) gives back the queue it kept, through a key's
// destructor: a thread_local object with a destructor would be registered with an allocation,
// and glibc ends the process when that fails.
struct QueueKey {
    pthread_key_t key{};
    bool made = false;
};

const QueueKey& queueKey() noexcept
{
    static const QueueKey k = [] {
        QueueKey q;
        q.made = pthread_key_create(&q.key, [](void* queue) { delete static_cast<Queue*>(queue); }) == 0;
        return q;
    }();
    return k;
}

// A queue of this thread's, or null when there is no memory for one.
Queue* newQueue() noexcept
{
    const QueueKey& k = queueKey();
    if (!k.made)
        return nullptr; // only the outermost call may then make one, and it drops it again
    try {
        auto* queue = new Queue();
        if (pthread_setspecific(k.key, queue) != 0) {
            delete queue;
            return nullptr;
        }
        return queue;
    } catch (...) {
        return nullptr;
    }
}

void dropQueue() noexcept
{
    delete t_queue;
    t_queue = nullptr;
    if (const QueueKey& k = queueKey(); k.made)
        (void)pthread_setspecific(k.key, nullptr);
}
} // namespace

void reclaim(DestroyFn destroy, void* object) noexcept
{
    if (t_running) {
        try {
            if (!t_queue)
                t_queue = newQueue();
            if (t_queue) {
                t_queue->push_back({destroy, object});
                return;
            }
        } catch (...) {
        }
        // Without room to queue, free it here: deeper on the stack, but nothing leaks.
        destroy(object);
        return;
    }
    t_running = true;
    destroy(object);
    while (t_queue && !t_queue->empty()) {
        Pending next = t_queue->back();
        t_queue->pop_back();
        next.destroy(next.object);
    }
    if (t_queue && t_queue->capacity() > 4096)
        dropQueue();
    t_running = false;
}

} // namespace orvane::platform
