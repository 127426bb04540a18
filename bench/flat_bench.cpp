// The flat document beside the form it replaces and beside yyjson, one thread, in interleaved
// rounds (each round runs every contender once on every file), destruction counted: bytes in
// memory to a document (LoadBytes, read from its flat record), the same into the mutable form as
// the text is read, LoadBytes with every value then made (a walk over all of it, as a reader that
// asks for everything), and yyjson_read. Then the text written (WriteUtf8, straight from the
// record while nothing was asked of it) beside yyjson_write, and the size of the flat document
// (its record and the units it keeps) against the file's.
//
//   build/bench/flat_bench [rounds] [file...]    (default: 40 rounds over twitter, citm, canada)
//   build/bench/flat_bench --parse [rounds] [file...]
//
// --parse times only the parse, beside yyjson_read, simdjson's DOM parser (one parser reused, as
// its users do) and RapidJSON (default flags, and full-precision doubles), when they are built.
//
// Figures are microseconds, the minimum and the median of the rounds; "÷ yyjson" is yyjson's
// minimum divided by the contender's (above 1: faster than yyjson).
#include "orvane/flat_record.h"
#include "orvane/load.h"
#include "orvane/parse_text.h"
#include "orvane/parser.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef HAVE_YYJSON
#include <yyjson.h>
#endif
#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif
#ifdef HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double microseconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

struct Times {
    std::vector<double> us;
    double min() const { return *std::min_element(us.begin(), us.end()); }
    double median() const
    {
        std::vector<double> v = us;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Every value of a document made and read once (nested documents by their cursors).
size_t visit(orvane::IOrvane* root)
{
    size_t n = 0;
    std::vector<orvane::platform::Variant> pending;
    pending.push_back(orvane::platform::Variant::fromUnknown(root));
    while (!pending.empty()) {
        orvane::platform::Variant v = std::move(pending.back());
        pending.pop_back();
        ++n;
        if (v.isArray()) {
            const auto& a = v.array();
            if (a.elemType() == orvane::platform::VT_VARIANT || a.elemType() == orvane::platform::VT_UNKNOWN)
                for (int32_t i = 0; i < a.count(); ++i)
                    pending.push_back(a.get(i));
            continue;
        }
        if (v.vt() != orvane::platform::VT_UNKNOWN || !v.unknown())
            continue;
        auto doc = orvane::platform::query<orvane::IOrvane>(v.unknown());
        if (!doc)
            continue;
        auto e = orvane::platform::query<orvane::IJSONEnumerable>(doc)->NewEnumerator();
        while (e->MoveNext())
            pending.push_back(e->Value());
    }
    return n;
}

struct Discard final : orvane::IJSONSink {
    size_t bytes = 0;
    void Write(const char*, size_t count) override { bytes += count; }
};

struct Row {
    std::string name;
    std::string bytes;
    Times flat, mutableForm, everything, yyjson, write, writeMutable, yyjsonWrite, simdjson, rapid, rapidFull;
    size_t recordBytes = 0;
    size_t unitBytes = 0; // of the text's units the record holds
};

// The parse alone beside the peers, in interleaved rounds.
int parseRounds(std::vector<Row>& rows, int rounds, const orvane::ParseOptions& options)
{
#ifdef HAVE_SIMDJSON
    simdjson::dom::parser parser;
    std::vector<simdjson::padded_string> padded;
    for (const Row& r : rows)
        padded.emplace_back(r.bytes);
#endif
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < rows.size(); ++i) {
            Row& r = rows[i];
            const std::string& bytes = r.bytes;
            r.flat.us.push_back(microseconds([&] { orvane::LoadResult loaded = orvane::LoadBytes(bytes, options); }));
#ifdef HAVE_YYJSON
            r.yyjson.us.push_back(microseconds([&] {
                yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
                yyjson_doc_free(doc);
            }));
#endif
#ifdef HAVE_SIMDJSON
            r.simdjson.us.push_back(microseconds([&] {
                simdjson::dom::element root;
                if (parser.parse(padded[i]).get(root) != simdjson::SUCCESS)
                    std::abort();
            }));
#endif
#ifdef HAVE_RAPIDJSON
            r.rapid.us.push_back(microseconds([&] {
                rapidjson::Document doc;
                doc.Parse(bytes.data(), bytes.size());
            }));
            r.rapidFull.us.push_back(microseconds([&] {
                rapidjson::Document doc;
                doc.Parse<rapidjson::kParseFullPrecisionFlag>(bytes.data(), bytes.size());
            }));
#endif
        }
    }
    std::printf("%d rounds, one thread, destruction counted; microseconds min / median\n", rounds);
    std::printf("%-20s %16s %16s %16s %16s %16s   %s\n", "", "flat", "yyjson_read", "simdjson DOM", "RapidJSON",
                "RapidJSON full", "flat ÷ yyjson (min)");
    const auto cell = [](const Times& t) {
        char text[32];
        if (t.us.empty())
            std::snprintf(text, sizeof text, "%16s", "-");
        else
            std::snprintf(text, sizeof text, "%7.0f / %6.0f", t.min(), t.median());
        return std::string(text);
    };
    for (const Row& r : rows)
        std::printf("%-20s %s %s %s %s %s   %.2f\n", r.name.c_str(), cell(r.flat).c_str(), cell(r.yyjson).c_str(),
                    cell(r.simdjson).c_str(), cell(r.rapid).c_str(), cell(r.rapidFull).c_str(),
                    r.yyjson.us.empty() ? 0.0 : r.yyjson.min() / r.flat.min());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    orvane::SetParallelParse(SIZE_MAX); // one thread
    const bool parseOnly = argc > 1 && std::string(argv[1]) == "--parse";
    if (parseOnly) {
        --argc;
        ++argv;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i)
        files.push_back(argv[i]);
    if (files.empty())
        for (const char* leaf : {"twitter.json", "citm_catalog.json", "canada.json"})
            files.push_back(std::string(KAVELO_DATA_DIR) + "/" + leaf);

    std::vector<Row> rows;
    for (const std::string& f : files) {
        Row r;
        r.name = f.substr(f.find_last_of('/') + 1);
        r.bytes = slurp(f);
        rows.push_back(std::move(r));
    }
    const orvane::ParseOptions options;
    if (parseOnly)
        return parseRounds(rows, rounds, options);
    for (int round = 0; round < rounds; ++round) {
        for (Row& r : rows) {
            const std::string& bytes = r.bytes;
            r.flat.us.push_back(microseconds([&] { orvane::LoadResult loaded = orvane::LoadBytes(bytes, options); }));
            r.mutableForm.us.push_back(microseconds([&] {
                orvane::ComPtr<orvane::TOrvane> doc = orvane::TOrvane::Create();
                orvane::ParseBytes(*doc, bytes, orvane::ByteEncoding::Utf8, options, false, 0, nullptr,
                                   orvane::FlatParse{false});
            }));
            r.everything.us.push_back(microseconds([&] {
                orvane::LoadResult loaded = orvane::LoadBytes(bytes, options);
                (void)visit(loaded.document.get());
            }));
            {
                orvane::LoadResult loaded = orvane::LoadBytes(bytes, options);
                if (round == 0) {
                    size_t word = 0;
                    if (const auto* own = orvane::TOrvane::From(loaded.document.get()); own && own->IsFlat()) {
                        const orvane::FlatRecord* record = own->PeekFlat(word);
                        r.recordBytes = record->wordCount * sizeof(uint64_t);
                        r.unitBytes = record->unitCount * (record->encoding == orvane::Encoding::Utf16 ? 2 : 1);
                    }
                }
                Discard out;
                r.write.us.push_back(microseconds([&] { orvane::WriteUtf8(*loaded.document, out); }));
            }
            {
                orvane::ComPtr<orvane::TOrvane> doc = orvane::TOrvane::Create();
                orvane::ParseBytes(*doc, bytes, orvane::ByteEncoding::Utf8, options, false, 0, nullptr,
                                   orvane::FlatParse{false});
                Discard out;
                r.writeMutable.us.push_back(microseconds([&] { orvane::WriteUtf8(*doc, out); }));
            }
#ifdef HAVE_YYJSON
            r.yyjson.us.push_back(microseconds([&] {
                yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
                yyjson_doc_free(doc);
            }));
            {
                yyjson_doc* doc = yyjson_read(bytes.data(), bytes.size(), 0);
                r.yyjsonWrite.us.push_back(microseconds([&] {
                    size_t length = 0;
                    char* text = yyjson_write(doc, 0, &length);
                    std::free(text);
                }));
                yyjson_doc_free(doc);
            }
#endif
        }
    }
    std::printf("%d rounds, one thread; microseconds min / median\n", rounds);
    for (const Row& r : rows) {
        std::printf("%-22s flat %8.0f / %8.0f   mutable %8.0f / %8.0f   every value made %8.0f / %8.0f\n", r.name.c_str(),
                    r.flat.min(), r.flat.median(), r.mutableForm.min(), r.mutableForm.median(), r.everything.min(),
                    r.everything.median());
        std::printf("%-22s WriteUtf8 from the record %8.0f / %8.0f   of the mutable form %8.0f / %8.0f\n", "",
                    r.write.min(), r.write.median(), r.writeMutable.min(), r.writeMutable.median());
        std::printf("%-22s record %.3f x file, with the units it keeps %.3f x file\n", "",
                    double(r.recordBytes) / double(r.bytes.size()),
                    double(r.recordBytes + r.unitBytes) / double(r.bytes.size()));
        if (!r.yyjson.us.empty()) {
            std::printf("%-22s yyjson_read %8.0f / %8.0f   yyjson_write %8.0f / %8.0f\n", "", r.yyjson.min(),
                        r.yyjson.median(), r.yyjsonWrite.min(), r.yyjsonWrite.median());
            std::printf("%-22s ÷ yyjson: flat %.2f  mutable %.2f  every value made %.2f  WriteUtf8 record %.2f / "
                        "mutable %.2f\n", "",
                        r.yyjson.min() / r.flat.min(), r.yyjson.min() / r.mutableForm.min(),
                        r.yyjson.min() / r.everything.min(), r.yyjsonWrite.min() / r.write.min(),
                        r.yyjsonWrite.min() / r.writeMutable.min());
        }
    }
    return 0;
}
