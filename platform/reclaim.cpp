#include "platform/reclaim.h"

#include <utility>
#include <vector>

namespace orvane::platform {

namespace {
struct Pending {
    DestroyFn destroy;
    void* object;
};
thread_local bool t_running = false;
thread_local std::vector<Pending>* t_queue = nullptr;
// A thread that ends (a worker of a parse) gives back the queue it kept.
struct QueueRelease {
    ~QueueRelease()
    {
        delete t_queue;
        t_queue = nullptr;
    }
};
} // namespace

void reclaim(DestroyFn destroy, void* object) noexcept
{
    if (t_running) {
        try {
            if (!t_queue) {
                static thread_local QueueRelease release;
                (void)release;
                t_queue = new std::vector<Pending>();
            }
            t_queue->push_back({destroy, object});
            return;
        } catch (...) {
            // Without room to queue, free it here: deeper on the stack, but nothing leaks.
            destroy(object);
            return;
        }
    }
    t_running = true;
    destroy(object);
    while (t_queue && !t_queue->empty()) {
        Pending next = t_queue->back();
        t_queue->pop_back();
        next.destroy(next.object);
    }
    if (t_queue && t_queue->capacity() > 4096) {
        delete t_queue;
        t_queue = nullptr;
    }
    t_running = false;
}

} // namespace orvane::platform
