// Freeing deeply nested variant arrays runs without recursion: a million levels fit any stack.
#include "platform/reclaim.h"
#include "orvane/platform/variant.h"

#include "support/counting_unknown.h"

#include <gtest/gtest.h>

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
