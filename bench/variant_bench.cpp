// Copying a Variant that holds a variant array of 1,000,000 elements: a copy shares the storage
// (O(1)), the first write through the copy detaches it (one level deep: elements are copied as
// Variants, strings and nested arrays stay shared), against a deep copy that copies every element
// and every string's characters, as a value model without sharing would on each copy.
#include "orvane/platform/variant.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace orvane::platform;

namespace {

constexpr int32_t COUNT = 1000000;

// Integers, doubles and short strings, as a parsed JSON array of mixed values holds them.
const Variant& bigArray()
{
    static const Variant v = [] {
        VarArray a = VarArray::create(VT_VARIANT, 0, COUNT);
        auto* e = static_cast<Variant*>(a.mutableData());
        for (int32_t k = 0; k < COUNT; ++k) {
            switch (k % 3) {
            case 0: e[k] = Variant::fromI4(k); break;
            case 1: e[k] = Variant::fromR8(k * 0.5); break;
            default: e[k] = Variant::fromString(u"element " + std::u16string(1, char16_t(u'a' + k % 26))); break;
            }
        }
        return Variant::fromArray(std::move(a));
    }();
    return v;
}

// Every element copied, strings by their characters.
Variant deepCopy(const Variant& v)
{
    const VarArray& from = v.array();
    VarArray to = VarArray::create(VT_VARIANT, from.lowBound(), from.count());
    const auto* src = static_cast<const Variant*>(from.data());
    auto* dst = static_cast<Variant*>(to.mutableData());
    const size_t n = from.totalCount();
    for (size_t k = 0; k < n; ++k) {
        if (src[k].vt() == VT_BSTR)
            dst[k] = Variant::fromString(src[k].bstr().view());
        else
            dst[k] = src[k];
    }
    return Variant::fromArray(std::move(to));
}

void BM_CopyShared(benchmark::State& state)
{
    const Variant& v = bigArray();
    for (auto _ : state) {
        Variant copy = v;
        benchmark::DoNotOptimize(copy);
    }
    state.SetLabel("1,000,000 elements, copy only");
}
BENCHMARK(BM_CopyShared);

void BM_CopyThenFirstWrite(benchmark::State& state)
{
    const Variant& v = bigArray();
    for (auto _ : state) {
        Variant copy = v;
        copy.array().put(0, Variant::fromI4(-1)); // detaches: its own storage, elements copied
        benchmark::DoNotOptimize(copy);
        state.PauseTiming(); // freeing the copy is not part of the write
        copy.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.SetLabel("copy + first write (detach)");
}
BENCHMARK(BM_CopyThenFirstWrite)->Unit(benchmark::kMillisecond);

void BM_CopyThenSecondWrite(benchmark::State& state)
{
    const Variant& v = bigArray();
    Variant copy = v;
    copy.array().put(0, Variant::fromI4(-1));
    int32_t k = 0;
    for (auto _ : state) {
        copy.array().put(k, Variant::fromI4(k)); // already its own: in place
        k = (k + 1) % COUNT;
    }
    state.SetLabel("later writes, per write");
}
BENCHMARK(BM_CopyThenSecondWrite);

void BM_DeepCopy(benchmark::State& state)
{
    const Variant& v = bigArray();
    for (auto _ : state) {
        Variant copy = deepCopy(v);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        copy.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.SetLabel("every element and string copied");
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
