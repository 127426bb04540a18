// Freeing deeply nested variant arrays runs without recursion: a million levels fit any stack,
// and a thread short of memory frees them all the same.
#include "platform/reclaim.h"
#include "orvane/platform/variant.h"

#include "reliability/child_process.h"
#include "support/counting_unknown.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

using namespace orvane::platform;
using orvane::platform::testing::CountingUnknown;

namespace {

constexpr int DEPTH = 1000000;

// A VT_VARIANT array of one element holding the next level; `innermost` at the bottom.
Variant nest(int depth, Variant innermost)
{
    Variant v = std::move(innermost);
    for (int k = 0; k < depth; ++k) {
        VarArray a = VarArray::create(VT_VARIANT, 0, 1);
        a.put(0, std::move(v));
        v = Variant::fromArray(std::move(a));
    }
    return v;
}

} // namespace

TEST(Reclaim, MillionLevelsOfNestedArraysAreFreed)
{
    CountingUnknown unk;
    {
        Variant v = nest(DEPTH, Variant::fromUnknown(&unk));
        EXPECT_EQ(v.vt(), VT_ARRAY | VT_VARIANT);
        EXPECT_EQ(unk.refs, 1);
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST(Reclaim, SharedNestIsFreedWithItsLastHolder)
{
    CountingUnknown unk;
    Variant copy;
    {
        Variant v = nest(DEPTH, Variant::fromUnknown(&unk));
        copy = v;
        // Detach the outermost level only; the rest stays shared.
        copy.array().put(0, copy.array().get(0));
        EXPECT_FALSE(copy.array().sharesWith(v.array()));
    }
    EXPECT_EQ(unk.refs, 1);
    copy.clear();
    EXPECT_EQ(unk.refs, 0);
}

TEST(Reclaim, NestedFreesInsideADestructorAreQueued)
{
    // A destructor that frees another object through reclaim runs that one after itself.
    static int order[3];
    static int next;
    next = 0;
    struct Node {
        int id;
        Node* child;
    };
    static DestroyFn destroy = [](void* p) noexcept {
        Node* n = static_cast<Node*>(p);
        if (n->child)
            reclaim(destroy, n->child);
        order[next++] = n->id;
        delete n;
    };
    Node* leaf = new Node{3, nullptr};
    Node* mid = new Node{2, leaf};
    Node* top = new Node{1, mid};
    reclaim(destroy, top);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
}

// A thread whose first nested free comes when no memory can be mapped any more frees everything
// all the same, and the process goes on: its queue is then no thread_local object whose
// destructor must be registered (glibc ends the process when that registration fails).
TEST(Reclaim, AThreadsFirstNestedFreeUnderAnExhaustedAddressSpaceFreesAll)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "no address-space limit beside AddressSanitizer";
    const reliability::ChildResult r = reliability::runInChild(
        [](const reliability::Reporter& report) {
            CountingUnknown unk;
            Variant nested = nest(1000, Variant::fromUnknown(&unk));
            std::mutex lock;
            std::condition_variable changed;
            bool go = false;
            std::thread worker([&] {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return go; });
                nested.clear();
            });
            const struct rlimit rl = {rlim_t(reliability::mappedBytes()), rlim_t(reliability::mappedBytes())};
            if (::setrlimit(RLIMIT_AS, &rl) != 0)
                return 120;
            {
                std::lock_guard<std::mutex> guard(lock);
                go = true;
            }
            changed.notify_one();
            worker.join();
            report(unk.refs == 0 ? "freed" : "left alive");
            return 0;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.report, "freed");
}
