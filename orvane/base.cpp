/*
 * Counts live objects separately on each thread, holds one option default shared by all threads,
 * and destroys an object either through Free or when release drops its last reference.
 */
#include "orvane/base.h"

#include "platform/reclaim.h"

#include <atomic>

namespace orvane {

namespace {
thread_local int64_t t_live = 0;
// Read by every ParseOptions made, on whichever thread makes it.
std::atomic<bool> g_defaultArraysAsObjects{false};
} // namespace

int64_t LiveObjectCount() noexcept { return t_live; }
void AddLiveObjects(int64_t n) noexcept { t_live += n; }
bool DefaultArraysAsObjects() noexcept { return g_defaultArraysAsObjects.load(std::memory_order_relaxed); }
void SetDefaultArraysAsObjects(bool on) noexcept { g_defaultArraysAsObjects.store(on, std::memory_order_relaxed); }

TJSONImplBaseObj::TJSONImplBaseObj() noexcept { ++t_live; }
TJSONImplBaseObj::~TJSONImplBaseObj() { --t_live; }

void TJSONImplBaseObj::Free()
{
    if (refCount_ != 0)
        throw orvane::platform::EInvalidPointer();
    delete this;
}

void TJSONImplBaseObj::destroy(void* object) noexcept { delete static_cast<TJSONImplBaseObj*>(object); }

int32_t TJSONImplBaseObj::release() noexcept
{
    // Kept in a local because the object may be gone once reclaim has run: a count of 2 gives 1
    // and nothing else happens, a count of 1 gives 0 and hands the object over.
    const int32_t left = --refCount_;
    if (left == 0)
        orvane::platform::reclaim(&TJSONImplBaseObj::destroy, this); // nested objects free one at a time
    return left;
}

} // namespace orvane
