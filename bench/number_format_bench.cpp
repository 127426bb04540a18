// The general float format over every number of canada.json (what the writer formats), against
// the standard library's shortest and fixed-precision conversions and printf's "%.15g".
#include "orvane/platform/number_format.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orvane::platform;

namespace {

// The file is read and parsed once, on the first call, and the vector is then shared by the
// benchmarks, so neither step falls inside a timed loop. An unreadable file gives an empty vector.
const std::vector<double>& canadaNumbers()
{
    static const std::vector<double> numbers = [] {
        std::vector<double> out;
        std::ifstream in(std::string(KAVELO_DATA_DIR) + "/canada.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char* p = text.c_str();
        const char* end = p + text.size();
        while (p < end) {
            // A minus or a digit starts a number, and strtod moves p past its whole text, fraction
            // and exponent included: "[-65.5,43.25]" gives -65.5 and 43.25, the other characters
            // being stepped over one by one.
            if (*p == '-' || (*p >= '0' && *p <= '9')) {
                char* next;
                out.push_back(std::strtod(p, &next));
                p = next;
            } else {
                ++p;
            }
        }
        return out;
    }();
    return numbers;
}

void setUp(benchmark::State& state, const std::vector<double>& xs)
{
    // After SkipWithError the caller's timing loop runs no iterations, so the caller need not
    // return early.
    if (xs.empty())
        state.SkipWithError("canada.json not found");
}

void BM_AppendFloatGeneral(benchmark::State& state)
{
    const auto& xs = canadaNumbers();
    setUp(state, xs);
    std::u16string out;
    out.reserve(xs.size() * 24);
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations reuse the buffer instead of allocating.
        out.clear();
        for (double x : xs) {
            appendFloatGeneral(out, x, u'.');
            out.push_back(u',');
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(xs.size()));
}
BENCHMARK(BM_AppendFloatGeneral)->Unit(benchmark::kMillisecond);

// Converts every number of canada.json with convert(buf, x), which returns the text's length.
template <class Convert>
void convertEach(benchmark::State& state, Convert convert)
{
    const auto& xs = canadaNumbers();
    setUp(state, xs);
    char buf[32];
    for (auto _ : state) {
        size_t total = 0;
        for (double x : xs)
            total += convert(buf, x);
        // The summed lengths give the conversions a result that is used, so they cannot be
        // optimized away.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(xs.size()));
}

void BM_ToCharsShortest(benchmark::State& state)
{
    // The buffer is taken by reference to the array, so sizeof buf is 32 and not the size of a
    // pointer.
    convertEach(state, [](char (&buf)[32], double x) { return size_t(std::to_chars(buf, buf + sizeof buf, x).ptr - buf); });
}
BENCHMARK(BM_ToCharsShortest)->Unit(benchmark::kMillisecond);

void BM_ToCharsPrecision15(benchmark::State& state)
{
    convertEach(state, [](char (&buf)[32], double x) {
        // Precision 14 counts the digits after the point; with the one before it that makes 15
        // significant digits, as in "%.15g". Trailing zeros stay here: 0.5 becomes
        // 5.00000000000000e-01, where "%.15g" writes 0.5.
        return size_t(std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr - buf);
    });
}
BENCHMARK(BM_ToCharsPrecision15)->Unit(benchmark::kMillisecond);

void BM_Snprintf15g(benchmark::State& state)
{
    convertEach(state, [](char (&buf)[32], double x) { return size_t(std::snprintf(buf, sizeof buf, "%.15g", x)); });
}
BENCHMARK(BM_Snprintf15g)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
