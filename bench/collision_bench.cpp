// Keys crafted to collide in a naive hash index, against random keys: parsing a document of
// 100,000 keys, then looking every key up again, must cost about the same per key whatever the
// keys are (per key of the same length), and the same per key at 10,000 keys as at 100,000, which
// is what near-linear loading means. Families:
//   random      random letters and digits, 12 characters
//   java31      blocks of "Aa" and "BB", which collide in a polynomial hash of base 31 (the hash of
//               Java strings): all keys share one such hash
//   anagrams    permutations of one set of letters: one sum, one xor, one length
//   lastbyte    64 characters equal but for the last three, against hashes that sample a prefix
//   prefix1k    1,000 equal characters then a number: every hash, compare and copy reads them
//   narrowed    characters outside the code page (α, β, …) before a number: keys are compared
//               through their narrow form, where those characters are all "?"
//   sameunder   keys that differ only in characters outside the code page: all one key under
//               the narrowing, so 100,000 stores into one item
//
//   build/bench/collision_bench --benchmark_counters_tabular=true
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using orvane::IOrvane;
using orvane::platform::ComPtr;

constexpr size_t kKeys = 100'000;

std::u16string widenAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::u16string> randomKeys()
{
    std::mt19937_64 rng(1);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::u16string> keys;
    while (keys.size() < kKeys) {
        std::u16string k;
        for (int i = 0; i < 12; ++i)
            k += char16_t(alphabet[rng() % 62]);
        keys.push_back(std::move(k));
    }
    return keys;
}

std::vector<std::u16string> java31Keys()
{
    // 17 blocks give 2^17 keys of 34 characters, all with one base-31 polynomial hash.
    std::vector<std::u16string> keys;
    for (uint32_t bits = 0; keys.size() < kKeys; ++bits) {
        std::u16string k;
        for (int b = 0; b < 17; ++b)
            k += (bits >> b) & 1 ? u"BB" : u"Aa";
        keys.push_back(std::move(k));
    }
    return keys;
}

std::vector<std::u16string> anagramKeys()
{
    std::string letters = "abcdefghij";
    std::vector<std::u16string> keys;
    do
        keys.push_back(widenAscii(letters));
    while (keys.size() < kKeys && std::next_permutation(letters.begin(), letters.end()));
    return keys;
}

std::vector<std::u16string> lastByteKeys()
{
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::u16string> keys;
    const std::u16string head(61, u'k');
    for (size_t i = 0; i < kKeys; ++i) {
        std::u16string k = head;
        k += char16_t(alphabet[i % 62]);
        k += char16_t(alphabet[(i / 62) % 62]);
        k += char16_t(alphabet[(i / 3844) % 62]);
        keys.push_back(std::move(k));
    }
    return keys;
}

std::vector<std::u16string> prefixKeys()
{
    std::vector<std::u16string> keys;
    const std::u16string head(1000, u'p');
    for (size_t i = 0; i < kKeys; ++i)
        keys.push_back(head + widenAscii(std::to_string(i)));
    return keys;
}

std::vector<std::u16string> narrowedKeys()
{
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < kKeys; ++i)
        keys.push_back(std::u16string(u"\u03B1\u03B2\u03B3\u03B4") + widenAscii(std::to_string(i)));
    return keys;
}

std::vector<std::u16string> sameUnderNarrowingKeys()
{
    // Greek letters α … ω in every position: distinct wide keys, one narrow form "????".
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < kKeys; ++i) {
        std::u16string k;
        for (size_t v = i, d = 0; d < 4; ++d, v /= 24)
            k += char16_t(0x03B1 + v % 24);
        keys.push_back(std::move(k));
    }
    return keys;
}

struct Family {
    std::vector<std::u16string> keys;
    std::u16string text; // {"key":0,"key":1,…} in a shuffled order
};

const Family& family(int which, size_t count)
{
    static std::map<std::pair<int, size_t>, std::unique_ptr<Family>> cache;
    std::unique_ptr<Family>& slot = cache[{which, count}];
    if (!slot) {
        slot = std::make_unique<Family>();
        switch (which) {
        case 0: slot->keys = randomKeys(); break;
        case 1: slot->keys = java31Keys(); break;
        case 2: slot->keys = anagramKeys(); break;
        case 3: slot->keys = lastByteKeys(); break;
        case 4: slot->keys = prefixKeys(); break;
        case 5: slot->keys = narrowedKeys(); break;
        default: slot->keys = sameUnderNarrowingKeys(); break;
        }
        std::mt19937_64 rng(7);
        std::shuffle(slot->keys.begin(), slot->keys.end(), rng);
        slot->keys.resize(std::min(count, slot->keys.size()));
        std::u16string& t = slot->text;
        t = u"{";
        for (size_t i = 0; i < slot->keys.size(); ++i) {
            if (i)
                t += u',';
            t += u'"';
            t += slot->keys[i];
            t += u"\":";
            t += widenAscii(std::to_string(i % 100));
        }
        t += u'}';
    }
    return *slot;
}

const char* const kNames[] = {"random", "java31", "anagrams", "lastbyte", "prefix1k", "narrowed", "sameunder"};

void BM_ParseKeys(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const Family& f = family(int(state.range(0)), size_t(state.range(1)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        ComPtr<IOrvane> doc = orvane::NewDocument();
        doc->Parse(f.text);
        benchmark::DoNotOptimize(doc.get());
    }
    state.counters["per_key"] = benchmark::Counter(double(state.iterations() * f.keys.size()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LookupKeys(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const Family& f = family(int(state.range(0)), size_t(state.range(1)));
    state.SetLabel(kNames[state.range(0)]);
    ComPtr<IOrvane> doc = orvane::NewDocument();
    doc->Parse(f.text);
    std::vector<std::u16string> order = f.keys;
    std::mt19937_64 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    for (auto _ : state) {
        for (const std::u16string& k : order)
            benchmark::DoNotOptimize(doc->GetItem(k));
    }
    state.counters["per_key"] = benchmark::Counter(double(state.iterations() * order.size()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseKeys)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupKeys)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
