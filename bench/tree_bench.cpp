// The viewer's tree on big files: expanding an array of a million small objects, a search that
// finds nothing over files of realistic records at 10 MB and 100 MB (which makes every node),
// and the start-up against the parse alone.
//
//   build/bench/tree_bench --benchmark_counters_tabular=true
//
// Records are generated into a temporary folder at first use and removed at exit; nothing big
// is kept in the source tree. Counters: nodes made, tree bytes per node (nodes and child lists,
// captions excluded), caption bytes per node, and time per node.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "viewer/cli/console_services.h"
#include "viewer/expansion.h"
#include "viewer/loader.h"
#include "viewer/session.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// One record as a service's export would hold it: numbers, words, a nested object, a small
// array and a sentence that is sometimes long.
void appendRecord(std::string& out, int id, std::mt19937& rng)
{
    static const char* const first[] = {"Ann", "Bob", "Carla", "Dmitri", "Eve", "Farid", "Grete", "Hiro"};
    static const char* const last[] = {"Smith", "Okafor", "Nguyen", "Larsen", "Moreau", "Kowalski"};
    static const char* const cities[] = {"Lisbon", "Osaka", "Tromso", "Quito", "Accra", "Perth"};
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                        "elit", "sed", "do", "eiusmod", "tempor"};
    auto pick = [&](auto& list) { return list[rng() % (sizeof list / sizeof list[0])]; };
    char buf[256];
    const char* f = pick(first);
    const char* l = pick(last);
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"name\":\"%s %s\",\"email\":\"%s.%s@example.com\",\"active\":%s,\"score\":%d.%02u,",
                  id, f, l, f, l, (rng() & 1) ? "true" : "false", int(rng() % 1000), unsigned(rng() % 100));
    out += buf;
    std::snprintf(buf, sizeof buf, "\"address\":{\"street\":\"%u %s Road\",\"city\":\"%s\",\"zip\":\"%05u\"},",
                  unsigned(rng() % 999 + 1), pick(last), pick(cities), unsigned(rng() % 100000));
    out += buf;
    out += "\"tags\":[";
    const int tags = int(rng() % 4);
    for (int t = 0; t < tags; ++t) {
        if (t)
            out += ',';
        out += '"';
        out += pick(words);
        out += '"';
    }
    out += "],\"note\":\"";
    const int n = int(rng() % 24) + 2;
    for (int w = 0; w < n; ++w) {
        if (w)
            out += ' ';
        out += pick(words);
    }
    out += "\"}";
}

// A file whose top level is an array of records, of about `megabytes`.
const std::string& recordsFile(int megabytes)
{
    static std::map<int, std::string> files;
    static struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            if (!dir.empty())
                fs::remove_all(dir, ec);
        }
    } cleanup;
    auto it = files.find(megabytes);
    if (it != files.end())
        return it->second;
    if (cleanup.dir.empty()) {
        cleanup.dir = fs::temp_directory_path() / ("kavelo-tree-bench-" + std::to_string(::getpid()));
        fs::create_directories(cleanup.dir);
    }
    const size_t target = size_t(megabytes) << 20;
    std::string text = "[";
    text.reserve(target + 4096);
    std::mt19937 rng(42);
    for (int id = 0; text.size() < target; ++id) {
        if (id)
            text += ',';
        appendRecord(text, id, rng);
    }
    text += ']';
    const fs::path p = cleanup.dir / ("records-" + std::to_string(megabytes) + "mb.json");
    std::ofstream(p, std::ios::binary) << text;
    return files.emplace(megabytes, p.string()).first->second;
}

void treeCounters(benchmark::State& state, const kavelo::TNodeTree& tree, double seconds)
{
    const double nodes = double(tree.NodeCount());
    state.counters["nodes"] = nodes;
    state.counters["tree_B/node"] = double(tree.NodeBytes()) / nodes;
    state.counters["ns/node"] = seconds * 1e9 / nodes;
}

// Expanding a top-level array of a million small objects: a million nodes with previews.
void BM_ExpandMillionObjects(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    std::u16string text = u"{\"\":[";
    for (int i = 0; i < 1'000'000; ++i) {
        if (i)
            text += u',';
        text += u"{\"id\":" + orvane::platform::widen(std::to_string(i)) + u",\"ok\":true,\"tag\":\"t\"}";
    }
    text += u"]}";
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(text);
    for (auto _ : state) {
        auto tree = std::make_unique<kavelo::TNodeTree>();
        tree->SetExpandingHandler([&](kavelo::TJSONNode& n, bool&) { kavelo::ExpandNode(*tree, n); });
        kavelo::ShowDocument(*tree, nullptr, *doc);
        const auto t0 = Clock::now();
        tree->Expand(tree->FirstTopLevel());
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        treeCounters(state, *tree, seconds);
        const auto d0 = Clock::now();
        tree.reset();
        state.counters["destroy_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - d0).count();
    }
}
BENCHMARK(BM_ExpandMillionObjects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Expanding the top-level array of a records file, its document loaded once.
void BM_ExpandRecords(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    kavelo::StderrMessageBox box;
    orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadFile(recordsFile(int(state.range(0))), box);
    for (auto _ : state) {
        auto tree = std::make_unique<kavelo::TNodeTree>();
        tree->SetExpandingHandler([&](kavelo::TJSONNode& n, bool&) { kavelo::ExpandNode(*tree, n); });
        kavelo::ShowDocument(*tree, nullptr, *doc);
        const auto t0 = Clock::now();
        tree->Expand(tree->FirstTopLevel());
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        treeCounters(state, *tree, seconds);
        tree.reset();
    }
}
BENCHMARK(BM_ExpandRecords)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Arrays nested n deep, every level expanded in turn as a user opening each one: each array of
// arrays keeps its value, so a level costs one element read, not a walk down from the document.
void BM_ExpandNestedArrays(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const int depth = int(state.range(0));
    std::u16string json = u"{\"a\":";
    json.append(size_t(depth), u'[');
    json += u"1";
    json.append(size_t(depth), u']');
    json += u"}";
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(json);
    for (auto _ : state) {
        auto tree = std::make_unique<kavelo::TNodeTree>();
        tree->SetExpandingHandler([&](kavelo::TJSONNode& n, bool&) { kavelo::ExpandNode(*tree, n); });
        kavelo::ShowDocument(*tree, nullptr, *doc);
        const auto t0 = Clock::now();
        const uint64_t reads = kavelo::NodeValueElementReads();
        for (kavelo::TJSONNode* node = tree->FirstTopLevel(); node && node->HasChildren(); node = node->FirstChild())
            tree->Expand(node);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["element_reads"] = double(kavelo::NodeValueElementReads() - reads);
        state.counters["nodes"] = double(tree->NodeCount());
        tree.reset();
    }
}
BENCHMARK(BM_ExpandNestedArrays)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A search that finds nothing walks the whole cycle and makes every node of the file.
void BM_SearchFindsNothing(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const std::string& file = recordsFile(int(state.range(0)));
    kavelo::StderrMessageBox box;
    kavelo::NoClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    kavelo::StderrErrorReport errors;
    for (auto _ : state) {
        auto session = std::make_unique<kavelo::TfrmKaveloLogic>(box, clipboard, cursor, errors);
        session->Start({file});
        session->SetFindText("no such text anywhere");
        const auto t0 = Clock::now();
        session->Search(true);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        treeCounters(state, session->Tree(), seconds);
        // The same run again over nodes that all exist: the walk and the comparisons alone.
        const auto t1 = Clock::now();
        session->Search(true);
        state.counters["again_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        session.reset();
    }
    state.counters["file_MB"] = double(fs::file_size(file)) / (1 << 20);
}
BENCHMARK(BM_SearchFindsNothing)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The start-up of one file against the load alone: DoShow whole (the load, the top level, and
// the single top-level node of an array file expanded at once), and its steps one by one.
void BM_StartUp(benchmark::State& state)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const std::string& file = recordsFile(int(state.range(0)));
    kavelo::StderrMessageBox box;
    kavelo::NoClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    kavelo::StderrErrorReport errors;
    double load = 0, top = 0, expand = 0, whole = 0;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    for (auto _ : state) {
        {
            // The steps of DoShow, timed apart.
            kavelo::TNodeTree tree;
            tree.SetExpandingHandler([&](kavelo::TJSONNode& n, bool&) { kavelo::ExpandNode(tree, n); });
            const auto t0 = Clock::now();
            orvane::platform::ComPtr<orvane::IOrvane> doc = kavelo::LoadFile(file, box);
            const auto t1 = Clock::now();
            {
                kavelo::TreeUpdate update(tree);
                kavelo::ShowDocument(tree, nullptr, *doc);
            }
            const auto t2 = Clock::now();
            tree.Expand(tree.FirstTopLevel());
            const auto t3 = Clock::now();
            load = ms(t0, t1);
            top = ms(t1, t2);
            expand = ms(t2, t3);
        }
        auto session = std::make_unique<kavelo::TfrmKaveloLogic>(box, clipboard, cursor, errors);
        const auto t0 = Clock::now();
        session->Start({file});
        const auto t1 = Clock::now();
        whole = ms(t0, t1);
        state.SetIterationTime(whole / 1e3);
        state.counters["nodes"] = double(session->Tree().NodeCount());
        session.reset();
    }
    state.counters["load_ms"] = load;
    state.counters["top_ms"] = top;
    state.counters["expand_ms"] = expand;
    state.counters["doshow_ms"] = whole;
    // What the tree adds to the load: to the top level made, and with the array expanded too.
    state.counters["top_%"] = top / load * 100;
    state.counters["expand_%"] = (top + expand) / load * 100;
    state.counters["ns/element"] = expand * 1e6 / std::max(1.0, double(state.counters["nodes"]) - 1);
}
BENCHMARK(BM_StartUp)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
