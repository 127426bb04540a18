// Parse throughput end to end as the viewer loads a file (bytes in memory → document), next to
// RapidJSON, simdjson's DOM parser, yyjson, Boost.JSON and nlohmann on the same bytes; the old way of
// decoding to UTF-16 first; the memory the kept document holds against the file size; and the time
// to destroy it. At the end, each corpus's median time of every library divided into RapidJSON's
// (above 1: faster than RapidJSON), and into yyjson's when yyjson is built (-DKAVELO_YYJSON_DIR).
//
//   build/bench/parse_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//
// MB/s is file bytes per second (bytes_per_second). Destruction is left out of the load figures
// for every library and measured on its own (BM_Destroy).
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "platform/small_alloc.h"
#include "viewer/cli/console_services.h"
#include "viewer/loader.h"

#include "median_reporter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif
#ifdef HAVE_BOOST_JSON
#include <boost/json.hpp>
#endif
#ifdef HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif
#ifdef HAVE_YYJSON
#include <yyjson.h>
#endif

namespace {

const char* const kFiles[] = {"twitter.json", "citm_catalog.json", "canada.json"};

const std::string& corpus(int index)
{
    static std::vector<std::string> files = [] {
        std::vector<std::string> all;
        for (const char* leaf : kFiles) {
            std::ifstream in(std::string(KAVELO_DATA_DIR) + "/" + leaf, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all.push_back(text.str());
        }
        return all;
    }();
    return files[size_t(index)];
}

// Heap in use, less the small blocks this thread holds spare for reuse (they serve the next
// document and are not part of this one).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd - orvane::platform::smallSpareBytes();
}

bool setUp(benchmark::State& state, int codePage)
{
    const std::string& bytes = corpus(int(state.range(0)));
    state.SetLabel(kFiles[state.range(0)]);
    if (bytes.empty()) {
        state.SkipWithError("corpus file missing");
        return false;
    }
    orvane::platform::setCodePage(codePage);
    return true;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(int(state.range(0))).size()));
}

// ---- Kavelo -------------------------------------------------------------------------------------

void loadKavelo(benchmark::State& state, int codePage)
{
    if (!setUp(state, codePage))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    kavelo::StderrMessageBox box;
    for (auto _ : state) {
        orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadBytes(bytes, "bench", box);
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    finish(state);

    // The memory the document keeps, once the text is gone.
    const size_t before = heapInUse();
    orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadBytes(bytes, "bench", box);
    const size_t held = heapInUse() - before;
    state.counters["doc_MB"] = double(held) / 1e6;
    state.counters["doc_per_file"] = double(held) / double(bytes.size());
}

void BM_Kavelo_Utf8(benchmark::State& state) { loadKavelo(state, orvane::platform::CP_UTF8); }
void BM_Kavelo_1252(benchmark::State& state) { loadKavelo(state, orvane::platform::CP_WINDOWS_1252); }

// The old way, for comparison: the whole text decoded to UTF-16, then parsed.
void BM_DecodeThenParse(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    for (auto _ : state) {
        orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
        doc->Parse(kavelo::DecodeText(bytes));
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_ParseOnly(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::u16string text = kavelo::DecodeText(corpus(int(state.range(0))));
    for (auto _ : state) {
        orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
        doc->Parse(text);
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_Destroy(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    kavelo::StderrMessageBox box;
    for (auto _ : state) {
        state.PauseTiming();
        orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadBytes(bytes, "bench", box);
        state.ResumeTiming();
        doc.reset();
    }
    finish(state);
}

BENCHMARK(BM_Kavelo_Utf8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kavelo_1252)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeThenParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Destroy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- peers --------------------------------------------------------------------------------------

#ifdef HAVE_RAPIDJSON
void BM_RapidJSON(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    for (auto _ : state) {
        auto* doc = new rapidjson::Document();
        doc->Parse(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        delete doc;
        state.ResumeTiming();
    }
    finish(state);
    const size_t before = heapInUse();
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    state.counters["doc_MB"] = double(heapInUse() - before) / 1e6;
    state.counters["doc_per_file"] = double(heapInUse() - before) / double(bytes.size());
}
BENCHMARK(BM_RapidJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_BOOST_JSON
void BM_BoostJSON(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    for (auto _ : state) {
        auto* value = new boost::json::value(boost::json::parse(boost::json::string_view(bytes.data(), bytes.size())));
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        delete value;
        state.ResumeTiming();
    }
    finish(state);
    const size_t before = heapInUse();
    boost::json::value value = boost::json::parse(boost::json::string_view(bytes.data(), bytes.size()));
    state.counters["doc_MB"] = double(heapInUse() - before) / 1e6;
    state.counters["doc_per_file"] = double(heapInUse() - before) / double(bytes.size());
}
BENCHMARK(BM_BoostJSON)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_NLOHMANN
void BM_Nlohmann(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    for (auto _ : state) {
        auto* value = new nlohmann::json(nlohmann::json::parse(bytes.begin(), bytes.end()));
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        delete value;
        state.ResumeTiming();
    }
    finish(state);
    const size_t before = heapInUse();
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end());
    state.counters["doc_MB"] = double(heapInUse() - before) / 1e6;
    state.counters["doc_per_file"] = double(heapInUse() - before) / double(bytes.size());
}
BENCHMARK(BM_Nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_SIMDJSON
void BM_simdjson(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    // simdjson reads padded input: the copy is made once, outside the timing, as a caller that
    // reads files for it would.
    const simdjson::padded_string padded(bytes);
    for (auto _ : state) {
        auto* parser = new simdjson::dom::parser();
        simdjson::dom::element root;
        if (parser->parse(padded).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson failed");
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        delete parser;
        state.ResumeTiming();
    }
    finish(state);
}
BENCHMARK(BM_simdjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_YYJSON
// yyjson's immutable document, read with its default flags (doubles correctly rounded).
void BM_yyjson(benchmark::State& state)
{
    if (!setUp(state, orvane::platform::CP_UTF8))
        return;
    const std::string& bytes = corpus(int(state.range(0)));
    for (auto _ : state) {
        yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
        if (!doc)
            state.SkipWithError("yyjson failed");
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        yyjson_doc_free(doc);
        state.ResumeTiming();
    }
    finish(state);
    const size_t before = heapInUse();
    yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
    state.counters["doc_MB"] = double(heapInUse() - before) / 1e6;
    state.counters["doc_per_file"] = double(heapInUse() - before) / double(bytes.size());
    yyjson_doc_free(doc);
}
BENCHMARK(BM_yyjson)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

// Sets the median time of each benchmark run against RapidJSON's and yyjson's at the end.
class RatioReporter final : public bench::MedianReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        table("BM_RapidJSON", "RapidJSON");
        table("BM_yyjson", "yyjson");
    }

private:
    // Each library's speed against one peer's, per corpus, from the medians (a peer that did not
    // run gives no table).
    void table(const std::string& peer, const char* title) const
    {
        std::map<std::string, std::vector<double>> rows;
        for (const auto& [name, time] : medians()) {
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            const int file = std::atoi(name.c_str() + slash + 1);
            const auto base = medians().find(peer + "/" + std::to_string(file));
            if (file < 0 || file > 2 || base == medians().end() || name.rfind("BM_Destroy", 0) == 0)
                continue;
            std::vector<double>& row = rows[name.substr(0, slash)];
            row.resize(3, 0.0);
            row[size_t(file)] = base->second / time;
        }
        if (rows.empty())
            return;
        std::printf("\nMedian time of %s divided by each (above 1: faster than %s)\n", title, title);
        std::printf("%-24s", "benchmark");
        for (const char* leaf : kFiles)
            std::printf("%20s", leaf);
        std::printf("\n");
        for (const auto& [name, ratios] : rows) {
            std::printf("%-24s", name.c_str());
            for (double r : ratios)
                std::printf("%20.2f", r);
            std::printf("\n");
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
