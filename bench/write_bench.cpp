// Writing throughput: a parsed document's ToString (UTF-16) and WriteUtf8 (UTF-8 into a string,
// as the orvane tool writes its output) on the corpus files, beside RapidJSON's
// Writer<StringBuffer>, Boost.JSON's serialize, simdjson's minify and nlohmann's dump() on the
// same data. Bytes per second are counted in corpus file bytes, so that the figures compare
// across libraries. Each peer writes UTF-8 into a string of its own, as WriteUtf8 does here.
//
//   build/bench/write_bench --benchmark_filter=twitter
#include "orvane/orvane.h"
#include "viewer/loader.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#if defined(HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if defined(HAVE_BOOST_JSON)
#include <boost/json.hpp>
#endif
#if defined(HAVE_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

const char* const kFiles[] = {"twitter", "citm_catalog", "canada"};

const std::string& corpus(const std::string& name)
{
    static std::map<std::string, std::string> files;
    auto it = files.find(name);
    if (it == files.end()) {
        std::ifstream in(std::string(KAVELO_DATA_DIR) + "/" + name + ".json", std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read corpus file " + name);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        it = files.emplace(name, bytes.str()).first;
    }
    return it->second;
}

void orvaneToString(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = corpus(name);
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(kavelo::DecodeUtf8(bytes)); // the corpus is UTF-8 without a byte-order mark
    size_t units = 0;
    for (auto _ : state) {
        std::u16string text = doc->ToString();
        units = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["out_units"] = double(units);
}

// The UTF-8 text gathered into one string, as the peers' writers give theirs.
struct StringSink final : orvane::IJSONSink {
    std::string text;
    void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
};

void orvaneWriteUtf8(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = corpus(name);
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(kavelo::DecodeUtf8(bytes));
    size_t out = 0;
    for (auto _ : state) {
        StringSink sink;
        orvane::WriteUtf8(*doc, sink);
        out = sink.text.size();
        benchmark::DoNotOptimize(sink.text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["out_bytes"] = double(out);
}

#if defined(HAVE_RAPIDJSON)
void rapidjsonWriter(benchmark::State& state, const std::string& name)
{
    rapidjson::Document doc;
    doc.Parse(corpus(name).c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

#if defined(HAVE_BOOST_JSON)
void boostSerialize(benchmark::State& state, const std::string& name)
{
    const boost::json::value value = boost::json::parse(corpus(name));
    for (auto _ : state) {
        std::string text = boost::json::serialize(value);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

#if defined(HAVE_SIMDJSON)
void simdjsonMinify(benchmark::State& state, const std::string& name)
{
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parser.parse(corpus(name));
    for (auto _ : state) {
        std::string text = simdjson::minify(root);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

#if defined(HAVE_NLOHMANN)
void nlohmannDump(benchmark::State& state, const std::string& name)
{
    const nlohmann::json value = nlohmann::json::parse(corpus(name));
    for (auto _ : state) {
        std::string text = value.dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

const bool registered = [] {
    for (const char* file : kFiles) {
        const std::string name = file;
        benchmark::RegisterBenchmark(("ToString/orvane/" + name).c_str(), orvaneToString, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ToString/orvane-utf8/" + name).c_str(), orvaneWriteUtf8, name)->Unit(benchmark::kMillisecond);
#if defined(HAVE_RAPIDJSON)
        benchmark::RegisterBenchmark(("ToString/rapidjson/" + name).c_str(), rapidjsonWriter, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_BOOST_JSON)
        benchmark::RegisterBenchmark(("ToString/boost/" + name).c_str(), boostSerialize, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_SIMDJSON)
        benchmark::RegisterBenchmark(("ToString/simdjson/" + name).c_str(), simdjsonMinify, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_NLOHMANN)
        benchmark::RegisterBenchmark(("ToString/nlohmann/" + name).c_str(), nlohmannDump, name)->Unit(benchmark::kMillisecond);
#endif
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
