// Writing throughput: a parsed document's ToString (UTF-16) and WriteUtf8 (UTF-8 into a string,
// as the orvane tool writes its output) on the corpus files, beside RapidJSON's
// Writer<StringBuffer>, Boost.JSON's serialize, simdjson's minify, yyjson_write (when built with
// -DKAVELO_YYJSON_DIR) and nlohmann's dump() on the same data. Bytes per second are counted in
// corpus file bytes, so that the figures compare across libraries. Each peer writes UTF-8 into a
// string of its own, as WriteUtf8 does here. At the end, yyjson's median time divided by each
// (above 1: faster than yyjson).
//
//   build/bench/write_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/writer_format.h"
#include "viewer/loader.h"

#include "median_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
#if defined(HAVE_YYJSON)
#include <yyjson.h>
#endif

namespace {

// These bare names are used to build the paths to the corpus files, to end each benchmark name and
// to head the columns of the final table. A name must hold no slash, since the reporter takes what
// follows the last slash as the file.
const char* const kFiles[] = {"twitter", "citm_catalog", "canada"};

// Reads a file on its first use and keeps it for the rest of the process. Callers hold the
// returned reference through their whole run, which stays valid because adding to a std::map never
// moves its existing entries.
const std::string& corpus(const std::string& name)
{
    static std::map<std::string, std::string> files;
    auto it = files.find(name);
    if (it == files.end()) {
        // Binary mode keeps the bytes as they are on disk, with no newline translation, so size()
        // is the file size that the throughput figures are based on.
        std::ifstream in(std::string(KAVELO_DATA_DIR) + "/" + name + ".json", std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read corpus file " + name);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        it = files.emplace(name, bytes.str()).first;
    }
    return it->second;
}

// Parsing is done once, ahead of the loop, so only the writing is timed. The string is created and
// destroyed within each pass, so allocating and freeing it count too.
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
    // Counts UTF-16 code units, not bytes, so it can't be set directly against the out_bytes of
    // the UTF-8 runs.
    state.counters["out_units"] = double(units);
}

// The UTF-8 text gathered into one string, as the peers' writers give theirs.
struct StringSink final : orvane::IJSONSink {
    std::string text;
    // Appends, so that text delivered in several pieces ends up whole and in order.
    void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
};

void orvaneWriteUtf8(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = corpus(name);
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(kavelo::DecodeUtf8(bytes));
    size_t out = 0;
    for (auto _ : state) {
        // A new sink for each pass: the string grows from empty every time, and output doesn't
        // pile up from one pass to the next.
        StringSink sink;
        orvane::WriteUtf8(*doc, sink);
        out = sink.text.size();
        benchmark::DoNotOptimize(sink.text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["out_bytes"] = double(out);
}

// The string literals alone: every string of the file without escapes (keys and values), quoted
// into a UTF-8 stream from UTF-16 text (as the store holds them) and copied through from their
// UTF-8 bytes (as a flat record can).
struct NullSink final : orvane::IJSONSink {
    // Drops the bytes, so the literal runs don't pay for gathering the output.
    void Write(const char*, size_t) override {}
};

// Scans from quote to quote, relying on valid JSON, where a quote outside a string always opens
// one. Duplicates are kept, in file order. From {"id":"a\"b"} it returns only id, because the
// second string holds an escape.
std::vector<std::string> plainStrings(const std::string& bytes)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '"')
            continue;
        bool escaped = false;
        size_t k = i + 1;
        for (; k < bytes.size() && bytes[k] != '"'; ++k) {
            // Steps over the character after the backslash as well, so an escaped quote doesn't
            // end the string early.
            if (bytes[k] == '\\') {
                escaped = true;
                ++k;
            }
        }
        // With the opening quote at i = 1 and the closing one at k = 4, as in {"id", this takes 2
        // bytes from offset 2: the text without its quotes.
        if (!escaped)
            out.push_back(bytes.substr(i + 1, k - i - 1));
        // Continues from the closing quote, which the loop's ++i then passes. Otherwise that quote
        // would be taken as the start of another string.
        i = k;
    }
    return out;
}

void literalsUtf16(benchmark::State& state, const std::string& name)
{
    // Widened before the loop, so the conversion from UTF-8 isn't part of the measured time.
    std::vector<std::u16string> texts;
    for (const std::string& s : plainStrings(corpus(name)))
        texts.push_back(orvane::platform::widen(s, orvane::platform::CP_UTF8));
    NullSink sink;
    for (auto _ : state) {
        orvane::writer::TUtf8Stream out(sink);
        for (const std::u16string& t : texts)
            orvane::writer::AppendQuoted(out, t);
        // The flush is inside the loop, so each pass pays for its complete output.
        out.Flush();
    }
    state.counters["strings"] = double(texts.size());
}

// Takes its strings from the same scan as literalsUtf16, so both quote the same list and their
// times per pass can be compared directly.
void literalsUtf8(benchmark::State& state, const std::string& name)
{
    const std::vector<std::string> texts = plainStrings(corpus(name));
    NullSink sink;
    for (auto _ : state) {
        orvane::writer::TUtf8Stream out(sink);
        for (const std::string& t : texts)
            orvane::writer::AppendQuotedUtf8(out, t);
        out.Flush();
    }
    state.counters["strings"] = double(texts.size());
}

#if defined(HAVE_RAPIDJSON)
void rapidjsonWriter(benchmark::State& state, const std::string& name)
{
    rapidjson::Document doc;
    // This overload of Parse reads up to a terminating NUL, which c_str() supplies.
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
    // The parser owns the parsed document and root only refers into it, so the parser must outlive
    // the loop and not parse anything else meanwhile.
    simdjson::dom::parser parser;
    const simdjson::dom::element root = parser.parse(corpus(name));
    for (auto _ : state) {
        std::string text = simdjson::minify(root);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

#if defined(HAVE_YYJSON)
void yyjsonWrite(benchmark::State& state, const std::string& name)
{
    const std::string& bytes = corpus(name);
    yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
    // yyjson_read reports failure by returning null. The run is marked as failed and left before
    // the loop, with nothing to free.
    if (!doc) {
        state.SkipWithError("yyjson failed");
        return;
    }
    size_t out = 0;
    for (auto _ : state) {
        char* text = yyjson_write(doc, 0, &out);
        benchmark::DoNotOptimize(text);
        // yyjson_write returns a malloc'ed buffer that the caller owns. Freeing it inside the loop
        // matches the other writers, whose strings are destroyed in each pass.
        free(text);
    }
    yyjson_doc_free(doc);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["out_bytes"] = double(out);
}
#endif

#if defined(HAVE_NLOHMANN)
void nlohmannDump(benchmark::State& state, const std::string& name)
{
    const nlohmann::json value = nlohmann::json::parse(corpus(name));
    for (auto _ : state) {
        // Without an argument dump() writes compact text with no indentation.
        std::string text = value.dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus(name).size()));
}
#endif

// The initializer runs before main, so the benchmarks are already registered when main starts
// them. Their names have the form kind/writer/file, which RatioReporter takes apart again, so a
// change of form must be made in both places.
const bool registered = [] {
    for (const char* file : kFiles) {
        const std::string name = file;
        benchmark::RegisterBenchmark(("ToString/orvane/" + name).c_str(), orvaneToString, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ToString/orvane-utf8/" + name).c_str(), orvaneWriteUtf8, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Literals/from-utf16/" + name).c_str(), literalsUtf16, name)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Literals/utf8-copied/" + name).c_str(), literalsUtf8, name)->Unit(benchmark::kMicrosecond);
#if defined(HAVE_RAPIDJSON)
        benchmark::RegisterBenchmark(("ToString/rapidjson/" + name).c_str(), rapidjsonWriter, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_BOOST_JSON)
        benchmark::RegisterBenchmark(("ToString/boost/" + name).c_str(), boostSerialize, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_SIMDJSON)
        benchmark::RegisterBenchmark(("ToString/simdjson/" + name).c_str(), simdjsonMinify, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_YYJSON)
        benchmark::RegisterBenchmark(("ToString/yyjson/" + name).c_str(), yyjsonWrite, name)->Unit(benchmark::kMillisecond);
#endif
#if defined(HAVE_NLOHMANN)
        benchmark::RegisterBenchmark(("ToString/nlohmann/" + name).c_str(), nlohmannDump, name)->Unit(benchmark::kMillisecond);
#endif
    }
    return true;
}();

// Sets the median time of each run against yyjson's at the end.
class RatioReporter final : public bench::MedianReporter {
public:
    // Runs after the last benchmark. The ratios are gathered first and printed afterwards, as
    // yyjson's median must be known before any other time can be divided into it.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::map<std::string, std::map<std::string, double>> rows; // writer → file → ratio
        for (const auto& [name, time] : medians()) {
            // In "ToString/orvane-utf8/canada" the slashes are at 8 and 20, giving the writer
            // "orvane-utf8" (11 characters from 9) and the file "canada". Names with fewer than
            // two slashes make both positions equal and are skipped.
            const size_t first = name.find('/'), last = name.rfind('/');
            if (first == last)
                continue;
            const std::string file = name.substr(last + 1);
            const auto base = medians().find("ToString/yyjson/" + file);
            // If yyjson takes 2 ms and a writer 4 ms, the ratio is 0.50; yyjson's own row comes to
            // 1.00.
            if (base != medians().end())
                rows[name.substr(first + 1, last - first - 1)][file] = base->second / time;
        }
        // Without a yyjson median for some file there is nothing to compare with, so no heading is
        // printed either.
        if (rows.empty())
            return;
        std::printf("\nMedian time of yyjson_write divided by each (above 1: faster than yyjson)\n%-16s", "writer");
        for (const char* file : kFiles)
            std::printf("%16s", file);
        std::printf("\n");
        for (const auto& [writer, ratios] : rows) {
            std::printf("%-16s", writer.c_str());
            // Goes through kFiles rather than the map, whose alphabetical order would not match
            // the heading. A file without a ratio, as when a filter left it out, prints as 0.00
            // and keeps the columns aligned.
            for (const char* file : kFiles) {
                const auto it = ratios.find(file);
                std::printf("%16.2f", it == ratios.end() ? 0.0 : it->second);
            }
            std::printf("\n");
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Removes the benchmark flags it recognizes from argv, so whatever the next check still finds
    // is unknown and ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Passing this reporter to the run is what adds the table, and is why the file has its own
    // main instead of BENCHMARK_MAIN.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
