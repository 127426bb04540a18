// A records file (bench/make_records.py) in memory: the document's bytes over the file's bytes,
// beside RapidJSON's Document on the same bytes, and the phases of the viewer's start-up and of
// the orvane tool timed in-process: loading (read, decode, parse), the first tree level (the
// top-level node of an array file and its expansion), writing the UTF-8 text, and the release
// of the document and the tree that the programs no longer do at exit.
//
//   KAVELO_RECORDS_FILE=build-bench/records/records-100mb.json build-bench/bench/records_memory_bench
//
// Without KAVELO_RECORDS_FILE the benchmarks are skipped.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "platform/small_alloc.h"
#include "viewer/cli/console_services.h"
#include "viewer/session.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#if defined(HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const char* recordsFile() { return std::getenv("KAVELO_RECORDS_FILE"); }

size_t fileSize(const char* name)
{
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    return in ? size_t(in.tellg()) : 0;
}

// Heap in use, less the small blocks this thread holds spare for reuse.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd - orvane::platform::smallSpareBytes();
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct NullSink final : orvane::IJSONSink {
    size_t bytes = 0;
    void Write(const char*, size_t count) override { bytes += count; }
};

void BM_OrvaneDocument(benchmark::State& state)
{
    const char* file = recordsFile();
    if (!file) {
        state.SkipWithError("KAVELO_RECORDS_FILE is not set");
        return;
    }
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    const size_t bytes = fileSize(file);
    double load = 0, write = 0, release = 0, held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        const auto t0 = Clock::now();
        orvane::LoadResult loaded = orvane::LoadFile(file);
        load = msSince(t0);
        held = double(heapInUse() - before);
        NullSink sink;
        const auto t1 = Clock::now();
        orvane::WriteUtf8(*loaded.document, sink);
        write = msSince(t1);
        const auto t2 = Clock::now();
        loaded.document = nullptr;
        release = msSince(t2);
        state.SetIterationTime((load + write) / 1e3);
    }
    state.counters["doc_MB"] = held / 1e6;
    state.counters["doc_per_file"] = held / double(bytes);
    state.counters["load_ms"] = load;
    state.counters["write_utf8_ms"] = write;
    state.counters["release_ms"] = release;
}
BENCHMARK(BM_OrvaneDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

#if defined(HAVE_RAPIDJSON)
void BM_RapidjsonDocument(benchmark::State& state)
{
    const char* file = recordsFile();
    if (!file) {
        state.SkipWithError("KAVELO_RECORDS_FILE is not set");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    double held = 0, parse = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        const auto t0 = Clock::now();
        auto doc = std::make_unique<rapidjson::Document>();
        doc->Parse(bytes.c_str(), bytes.size());
        parse = msSince(t0);
        held = double(heapInUse() - before);
        state.SetIterationTime(parse / 1e3);
    }
    state.counters["doc_MB"] = held / 1e6;
    state.counters["doc_per_file"] = held / double(bytes.size());
    state.counters["load_ms"] = parse;
}
BENCHMARK(BM_RapidjsonDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// The viewer's start-up on the file: DoShow whole (load, top level, the array's expansion), the
// tree's share of it, and the release of the tree and its documents.
void BM_ViewerStartUp(benchmark::State& state)
{
    const char* file = recordsFile();
    if (!file) {
        state.SkipWithError("KAVELO_RECORDS_FILE is not set");
        return;
    }
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    kavelo::StderrMessageBox box;
    kavelo::NoClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    kavelo::StderrErrorReport errors;
    double whole = 0, load = 0, release = 0, held = 0;
    for (auto _ : state) {
        {
            const auto t0 = Clock::now();
            orvane::LoadResult loaded = orvane::LoadFile(file);
            load = msSince(t0);
        }
        const size_t before = heapInUse();
        auto session = std::make_unique<kavelo::TfrmKaveloLogic>(box, clipboard, cursor, errors);
        const auto t0 = Clock::now();
        session->Start({file});
        whole = msSince(t0);
        held = double(heapInUse() - before);
        state.counters["nodes"] = double(session->Tree().NodeCount());
        const auto t1 = Clock::now();
        session.reset();
        release = msSince(t1);
        state.SetIterationTime(whole / 1e3);
    }
    state.counters["doshow_ms"] = whole;
    state.counters["load_ms"] = load;
    state.counters["tree_ms"] = whole - load;
    state.counters["release_ms"] = release;
    state.counters["held_per_file"] = held / double(fileSize(file));
}
BENCHMARK(BM_ViewerStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
