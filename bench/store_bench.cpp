// The document store against std::unordered_map<std::u16string, Variant> doing the same work in
// the same run: storing n distinct keys in random order into one document, then looking keys up
// (hits in another random order, and misses), at n = 1,000, 100,000 and 1,000,000.
//
//   build/bench/store_bench --benchmark_counters_tabular=true
#include "orvane/store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using orvane::BStr;
using orvane::ComPtr;
using orvane::TOrvane;
using orvane::Variant;

// Widens each char to one UTF-16 unit by value, which is right only for ASCII; the keys are built
// from ASCII words and digits.
std::u16string widenAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Keys as real files spell them: a word and a number, 8 to 16 characters.
struct KeySet {
    std::vector<std::u16string> inserts; // distinct, in random order
    std::vector<std::u16string> hits;    // the same keys in another random order
    std::vector<std::u16string> misses;  // keys never stored
    std::vector<BStr> interned;          // the inserts as shared strings, as the parser hands them
};

// Builds the set for n on first request and returns the same one afterwards. Entries are never
// erased and each set sits behind its own pointer, so a returned reference stays valid while other
// sizes are added. Callers fetch it before their timed loop, so building it is not measured.
const KeySet& keys(int64_t n)
{
    static std::map<int64_t, std::unique_ptr<KeySet>> cache;
    std::unique_ptr<KeySet>& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<KeySet>();
        // The seed depends on n alone, so the store and the map get the same keys in the same
        // order.
        std::mt19937_64 random(uint64_t(n) * 7919);
        static const char* words[] = {"id", "name", "user_", "created_at", "text", "field", "url", "index"};
        // The number makes each key distinct even though the words repeat: i = 1 gives "name1", i
        // = 9 gives "name9".
        for (int64_t i = 0; i < n; ++i)
            slot->inserts.push_back(widenAscii(std::string(words[i % 8]) + std::to_string(i)));
        // The "x" before the number keeps these apart from the stored keys while the shape stays
        // alike: i = 9 gives "namex9" against "name9".
        for (int64_t i = 0; i < n; ++i)
            slot->misses.push_back(widenAscii(std::string(words[i % 8]) + "x" + std::to_string(i)));
        std::shuffle(slot->inserts.begin(), slot->inserts.end(), random);
        slot->hits = slot->inserts;
        std::shuffle(slot->hits.begin(), slot->hits.end(), random);
        std::shuffle(slot->misses.begin(), slot->misses.end(), random);
        // Filled after the shuffle, so both store benchmarks insert the same sequence and differ
        // in key type and call only.
        for (const std::u16string& k : slot->inserts)
            slot->interned.emplace_back(k);
    }
    return *slot;
}

using Map = std::unordered_map<std::u16string, Variant>;

// Call it after the loop, when the iteration count is final. For example, 10 iterations over 1,000
// keys in 1 ms are 10,000,000 keys per second, shown inverted as 100n.
void perKey(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // keys per second, inverted: seconds per key (shown as e.g. 61.3n)
    state.counters["s/key"] = benchmark::Counter(double(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_StoreSetItem(benchmark::State& state)
{
    const KeySet& k = keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<TOrvane> doc = TOrvane::Create();
        state.ResumeTiming();
        int32_t i = 0;
        for (const std::u16string& key : k.inserts)
            doc->SetItem(key, Variant::fromI4(i++));
        benchmark::DoNotOptimize(doc->ItemCount());
        state.PauseTiming();
        // Released while the clock is stopped; left to the end of the scope, the release would be
        // timed with the inserts.
        doc = nullptr;
        state.ResumeTiming();
    }
    perKey(state);
}

// The shared strings exist before timing starts, so building them from UTF-16 text is not counted
// here.
void BM_StoreSetItemInterned(benchmark::State& state)
{
    const KeySet& k = keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<TOrvane> doc = TOrvane::Create();
        state.ResumeTiming();
        int32_t i = 0;
        for (const BStr& key : k.interned)
            doc->SetItemMove(key, Variant::fromI4(i++));
        benchmark::DoNotOptimize(doc->ItemCount());
        state.PauseTiming();
        doc = nullptr;
        state.ResumeTiming();
    }
    perKey(state);
}

// The map starts empty with nothing reserved, so its rehashing is part of the time, as are the
// copies of the keys.
void BM_MapInsert(benchmark::State& state)
{
    const KeySet& k = keys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<Map>();
        state.ResumeTiming();
        int32_t i = 0;
        for (const std::u16string& key : k.inserts)
            (*map)[key] = Variant::fromI4(i++);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    perKey(state);
}

ComPtr<TOrvane> filledDocument(const KeySet& k)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    int32_t i = 0;
    for (const std::u16string& key : k.inserts)
        doc->SetItem(key, Variant::fromI4(i++));
    return doc;
}

Map filledMap(const KeySet& k)
{
    Map map;
    int32_t i = 0;
    for (const std::u16string& key : k.inserts)
        map[key] = Variant::fromI4(i++);
    return map;
}

// Filling the document comes before the loop, so only lookups are timed. Either list that `which`
// can pick holds n keys, so one iteration is n probes, as perKey assumes.
void storeLookups(benchmark::State& state, const std::vector<std::u16string>& (*which)(const KeySet&))
{
    const KeySet& k = keys(state.range(0));
    ComPtr<TOrvane> doc = filledDocument(k);
    const std::vector<std::u16string>& probes = which(k);
    for (auto _ : state)
        for (const std::u16string& key : probes) {
            Variant v = doc->GetItem(key);
            benchmark::DoNotOptimize(v);
        }
    perKey(state);
}

void mapLookups(benchmark::State& state, const std::vector<std::u16string>& (*which)(const KeySet&))
{
    const KeySet& k = keys(state.range(0));
    const Map map = filledMap(k);
    const std::vector<std::u16string>& probes = which(k);
    for (auto _ : state)
        for (const std::u16string& key : probes) {
            const auto found = map.find(key);
            Variant v = found != map.end() ? found->second : Variant::null(); // a copy, as GetItem gives
            benchmark::DoNotOptimize(v);
        }
    perKey(state);
}

// These return references into the cached set, so choosing a list copies no keys.
const std::vector<std::u16string>& hitsOf(const KeySet& k) { return k.hits; }
const std::vector<std::u16string>& missesOf(const KeySet& k) { return k.misses; }

void BM_StoreGetHit(benchmark::State& state) { storeLookups(state, hitsOf); }
void BM_MapFindHit(benchmark::State& state) { mapLookups(state, hitsOf); }
void BM_StoreGetMiss(benchmark::State& state) { storeLookups(state, missesOf); }
void BM_MapFindMiss(benchmark::State& state) { mapLookups(state, missesOf); }

// Continues the expression that BENCHMARK leaves open; each Arg becomes state.range(0), the n
// passed to keys().
#define SIZES ->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_StoreSetItem) SIZES;
BENCHMARK(BM_StoreSetItemInterned) SIZES;
BENCHMARK(BM_MapInsert) SIZES;
BENCHMARK(BM_StoreGetHit) SIZES;
BENCHMARK(BM_MapFindHit) SIZES;
BENCHMARK(BM_StoreGetMiss) SIZES;
BENCHMARK(BM_MapFindMiss) SIZES;

} // namespace

BENCHMARK_MAIN();
