#include "platform/small_alloc.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/variant.h"
#include "reliability/child_process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::platform;

TEST(SmallAlloc, BlocksAreAlignedDistinctAndHoldTheirBytes)
{
    // Every size class and the sizes either side of the limit.
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t bytes : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(100), size_t(255),
                         kSmallBlockLimit, kSmallBlockLimit + 1, size_t(4096)}) {
        for (int k = 0; k < 50; ++k) {
            void* p = smallAllocate(bytes);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << bytes;
            std::memset(p, int(bytes & 0xFF), bytes);
            blocks.emplace_back(p, bytes);
        }
    }
    std::set<void*> distinct;
    for (auto& [p, bytes] : blocks) {
        EXPECT_TRUE(distinct.insert(p).second);
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(b[i], bytes & 0xFF) << "size " << bytes << " byte " << i;
    }
    for (auto& [p, bytes] : blocks)
        smallRelease(p, bytes);
}

TEST(SmallAlloc, ReleasedBlocksServeTheNextRequests)
{
    const size_t spareBefore = smallSpareBytes();
    std::vector<void*> blocks;
    for (int k = 0; k < 1000; ++k)
        blocks.push_back(smallAllocate(48));
    for (void* p : blocks)
        smallRelease(p, 48);
    const size_t spare = smallSpareBytes();
    // With the plain heap (under AddressSanitizer) nothing is kept spare.
    if (spare == 0)
        GTEST_SKIP() << "blocks come from the plain heap in this build";
    EXPECT_GE(spare, spareBefore);
    std::set<void*> released(blocks.begin(), blocks.end());
    for (int k = 0; k < 1000; ++k) {
        void* p = smallAllocate(40); // same 16-byte class as 48
        EXPECT_TRUE(released.count(p)) << k;
        blocks[size_t(k)] = p;
    }
    for (void* p : blocks)
        smallRelease(p, 40);
}

// Values made on one thread and dropped on another, and the other way round, while both threads
// keep making their own: no block is handed out twice and every string keeps its text.
TEST(SmallAlloc, ValuesMayBeReleasedOnAnotherThread)
{
    constexpr int kRounds = 20;
    constexpr int kPerRound = 20000;
    auto make = [](int round, std::vector<Variant>& out) {
        for (int k = 0; k < kPerRound; ++k) {
            const std::u16string text(size_t(1 + (k + round) % 90), char16_t(u'a' + k % 26));
            out.push_back(Variant::fromString(text));
        }
    };
    auto check = [](int round, const std::vector<Variant>& in) {
        for (int k = 0; k < kPerRound; ++k) {
            const std::u16string text(size_t(1 + (k + round) % 90), char16_t(u'a' + k % 26));
            if (in[size_t(k)].bstr().view() != text)
                return false;
        }
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Variant> fromWorker;
        std::vector<Variant> fromMain;
        make(round, fromMain);
        bool workerSawMain = false;
        std::thread worker([&] {
            make(round, fromWorker);
            workerSawMain = check(round, fromMain);
            fromMain.clear(); // released here, made on the main thread
        });
        worker.join();
        EXPECT_TRUE(workerSawMain) << round;
        EXPECT_TRUE(check(round, fromWorker)) << round;
        // Made on a thread that has ended; the main thread makes more while holding them.
        std::vector<Variant> more;
        make(round + 1, more);
        EXPECT_TRUE(check(round, fromWorker)) << round;
        EXPECT_TRUE(check(round + 1, more)) << round;
    }
}

TEST(SmallAlloc, OneThreadMakesAnotherDropsWithoutGrowingItsSpare)
{
    // A loader thread that makes documents and a viewer thread that drops them: the dropping
    // thread hands its surplus back, so neither holds more than a bounded spare.
    std::vector<Variant> batch;
    size_t maxSpare = 0;
    for (int round = 0; round < 10; ++round) {
        std::thread maker([&] {
            for (int k = 0; k < 50000; ++k)
                batch.push_back(Variant::fromString(u"a string of some length"));
        });
        maker.join();
        batch.clear();
        maxSpare = std::max(maxSpare, smallSpareBytes());
    }
    EXPECT_LT(maxSpare, size_t(16) << 20);
}

// A thread that ends hands its spare blocks over: the next thread short of blocks of that size
// takes them instead of new memory.
TEST(SmallAlloc, AnEndedThreadsSpareBlocksServeAnother)
{
    constexpr size_t kBytes = 200; // a size class nothing else here uses
    std::set<void*> made;
    size_t spare = 0;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int k = 0; k < 1000; ++k)
            blocks.push_back(smallAllocate(kBytes));
        for (void* p : blocks)
            smallRelease(p, kBytes);
        made.insert(blocks.begin(), blocks.end());
        spare = smallSpareBytes();
    });
    worker.join();
    if (spare == 0)
        GTEST_SKIP() << "blocks come from the plain heap in this build";
    std::vector<void*> taken;
    for (int k = 0; k < 1000; ++k) {
        taken.push_back(smallAllocate(kBytes));
        EXPECT_TRUE(made.count(taken.back())) << k;
    }
    for (void* p : taken)
        smallRelease(p, kBytes);
}

// A thread whose first block comes when no memory can be mapped any more gets the out-of-memory
// error, and the process goes on: nothing the thread needs at its end is registered then (glibc
// ends the process when the registration of a thread_local object's destructor fails).
TEST(SmallAlloc, AThreadsFirstBlockUnderAnExhaustedAddressSpaceIsOutOfMemory)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "no address-space limit beside AddressSanitizer";
    const reliability::ChildResult r = reliability::runInChild(
        [](const reliability::Reporter& report) {
            std::mutex lock;
            std::condition_variable changed;
            bool go = false;
            std::string answer = "nothing";
            std::thread worker([&] {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return go; });
                }
                try {
                    void* p = smallAllocate(16);
                    smallRelease(p, 16);
                    answer = "a block";
                } catch (const EOutOfMemory&) {
                    answer = "EOutOfMemory";
                }
            });
            // The thread and its stack exist; from here nothing more can be mapped.
            const struct rlimit rl = {rlim_t(reliability::mappedBytes()), rlim_t(reliability::mappedBytes())};
            if (::setrlimit(RLIMIT_AS, &rl) != 0)
                return 120;
            {
                std::lock_guard<std::mutex> guard(lock);
                go = true;
            }
            changed.notify_one();
            worker.join();
            report(answer);
            return 0;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    // A block only where the thread found memory of an earlier thread's to reuse (earlier tests
    // of this process): alone in its process, as under CTest, it has none.
    EXPECT_TRUE(r.report == "EOutOfMemory" || r.report == "a block") << r.report;
}
