// The UTF-8 writer on several threads (WriteOptions::threads): containers read from a flat
// record are cut into runs of items that worker threads write, and the text is that of one
// thread byte for byte, wherever the runs are cut (down to one item each), compact and indented,
// in both number formats, for documents read from their record, partly made, changed, with
// repeated keys, and for the values of a root array; errors, a refusing sink and the count of
// live objects are those of one thread.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/writer.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using orvane::platform::ComPtr;
using orvane::platform::Variant;

struct Chunks final : IJSONSink {
    std::vector<std::string> parts;
    void Write(const char* bytes, size_t count) override { parts.emplace_back(bytes, count); }
    std::string whole() const
    {
        std::string s;
        for (const std::string& p : parts)
            s += p;
        return s;
    }
};

// The text a write gives, with the chunk rules checked on the way.
std::string written(const std::function<void(IJSONSink&)>& write)
{
    Chunks sink;
    write(sink);
    for (const std::string& p : sink.parts) {
        EXPECT_FALSE(p.empty());
        EXPECT_LE(p.size(), kWriteChunkBytes);
    }
    return sink.whole();
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ParallelWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setCodePage(orvane::platform::CP_UTF8);
        live_ = LiveObjectCount();
    }
    void TearDown() override
    {
        SetParallelWrite(0, 0);
        EXPECT_EQ(LiveObjectCount(), live_);
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    }

    static LoadResult load(const std::string& bytes, bool arraysAsObjects)
    {
        ParseOptions options;
        options.arraysAsObjects = arraysAsObjects;
        options.threads = 1;
        return LoadBytes(bytes, options);
    }

    // The document and, for an array text, the root array's value written on one thread and on
    // several with the runs cut as `cuts` says (each {shortest container, run words}): the same
    // bytes every time, compact and indented, in both number formats.
    static void expectSameText(IOrvane& doc, bool rootIsValue, const std::vector<std::pair<size_t, size_t>>& cuts)
    {
        const std::optional<unsigned> indents[] = {std::nullopt, 0u, 3u};
        for (const std::optional<unsigned>& indent : indents) {
            for (NumberFormat numbers : {NumberFormat::General15, NumberFormat::Shortest}) {
                WriteOptions options;
                options.indent = indent;
                options.numbers = numbers;
                const auto both = [&](const char* what, const std::function<void(IJSONSink&, const WriteOptions&)>& write) {
                    options.threads = 1;
                    const std::string one = written([&](IJSONSink& s) { write(s, options); });
                    for (const auto& [words, run] : cuts) {
                        for (unsigned threads : {2u, 5u}) {
                            SCOPED_TRACE(std::string(what) + " indent " + (indent ? std::to_string(*indent) : "none") +
                                         (numbers == NumberFormat::Shortest ? " shortest" : " general") + ", " +
                                         std::to_string(threads) + " threads, runs of " + std::to_string(run) +
                                         " words from " + std::to_string(words));
                            SetParallelWrite(words, run);
                            options.threads = threads;
                            const std::string several = written([&](IJSONSink& s) { write(s, options); });
                            SetParallelWrite(0, 0);
                            ASSERT_EQ(several.size(), one.size());
                            EXPECT_TRUE(several == one);
                        }
                    }
                };
                both("document", [&](IJSONSink& s, const WriteOptions& o) { WriteUtf8(doc, s, o); });
                if (rootIsValue)
                    both("root value", [&](IJSONSink& s, const WriteOptions& o) { WriteValueUtf8(doc.GetItem(u""), s, o); });
            }
        }
    }

private:
    int64_t live_ = 0;
};

// The corpus files, with runs from one item up, and at random cuts.
TEST_F(ParallelWriteTest, CorpusFilesGiveTheTextOfOneThread)
{
    std::mt19937 random(17);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = slurp(entry.path());
        for (bool arraysAsObjects : {false, true}) {
            LoadResult loaded = load(bytes, arraysAsObjects);
            ASSERT_FALSE(loaded.error);
            const size_t random1 = 1 + random() % 40;
            const size_t random2 = 1 + random() % 4000;
            expectSameText(*loaded.document, loaded.rootIsValue, {{1, 1}, {64, random1}, {random2, 900}});
        }
        ++files;
    }
    EXPECT_GE(files, 3);
}

// Texts made to trip the runs: repeated keys inside runs and at the top (such objects are written
// from the documents made of them), non-ASCII and escaped keys and strings, code page bytes,
// UTF-16, deep nesting, empty and typed containers, a big array inside an object.
TEST_F(ParallelWriteTest, HostileTextsGiveTheTextOfOneThread)
{
    std::string records = "[";
    for (int i = 0; i < 300; ++i) {
        records += i ? "," : "";
        records += "{\"id\":" + std::to_string(i) + ",\"name\":\"n\\u00e9" + std::to_string(i) + "\",\"v\":" +
                   std::to_string(i * 0.25) + ",\"tags\":[\"a\",\"b\\\"\"],\"deep\":[[[{}]]],\"e\":{},\"n\":[]";
        if (i % 37 == 0)
            records += ",\"id\":\"again\""; // a repeated key
        if (i % 53 == 0)
            records += ",\"\xC3\xA9\":\"\xE2\x82\xAC\"";
        records += "}";
    }
    records += "]";
    std::string numbers = "{\"a\":[";
    for (int i = 0; i < 500; ++i)
        numbers += (i ? "," : "") + std::to_string(i % 3 ? i * 1.5 : i);
    numbers += "],\"b\":[true,false,null],\"a\":1}";
    std::string members = "{";
    for (int i = 0; i < 400; ++i)
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[" + std::to_string(i) + ",\"s\\n\",{\"x\":null}]";
    members += "}";
    // Root arrays of one element kind, whose values are typed arrays.
    std::string doubles = "[", strings = "[", truths = "[", smalls = "[";
    for (int i = 0; i < 300; ++i) {
        const std::string comma = i ? "," : "";
        doubles += comma + std::to_string(i % 3 ? i / 7.0 : i);
        strings += comma + "\"s" + std::to_string(i) + (i % 11 ? "" : "\\tÃ©") + "\"";
        truths += comma + (i % 2 ? "true" : "false");
        smalls += comma + std::to_string(i * 100 - 9000);
    }
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "[{\"a\":";
    deep += "1";
    for (int i = 0; i < 200; ++i)
        deep += "}]";
    const std::string texts[] = {
        records,
        doubles + "]",
        strings + "]",
        truths + "]",
        smalls + "]",
        numbers,
        members,
        deep,
        "{\"a\":[1,2,3],\"a\":[4,5],\"b\":{\"c\":{\"c\":1,\"c\":2}}}",
        "[\"\\ud83d\\ude00\",\"\\ud800\",\"\\u0000\\u001f\",\"caf\xC3\xA9\",\"\xFF\xFE\"]",
        "\xEF\xBB\xBF[{\"\xC3\xA9\":1,\"e\":2},{\"E\":3}]",
        std::string("\xFF\xFE[\0{\0\"\0a\0\"\0:\0\"\0\xAC\x20\"\0}\0,\0{\0}\0]\0", 30),
        "[[],{},[[]],[{}],\"\",0,-0,1e300,-1.5E-7,123456789012345678]",
        "{\"a\":'single',\"b\":#65#66,\"c\":x1,\"d\":[1,,2]}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        for (bool arraysAsObjects : {false, true}) {
            LoadResult loaded = load(text, arraysAsObjects);
            expectSameText(*loaded.document, loaded.rootIsValue, {{1, 1}, {2, 3}, {10, 40}});
        }
    }
}

// Documents that are partly made, changed and shared: items read, set and deleted in some of
// the records, one record twice in the array; those runs are written by the calling thread.
TEST_F(ParallelWriteTest, DocumentsMadeAndChangedGiveTheTextOfOneThread)
{
    std::string text = "[";
    for (int i = 0; i < 200; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"in\":{\"x\":[1,{\"y\":2}]},\"s\":\"t\"}";
    text += "]";
    for (bool arraysAsObjects : {false, true}) {
        LoadResult loaded = load(text, arraysAsObjects);
        const Variant records = loaded.document->GetItem(u"");
        const auto record = [&](int32_t i) -> ComPtr<IOrvane> {
            Variant element;
            if (arraysAsObjects)
                element = orvane::platform::query<IJSONArray>(records.unknown())->GetItem(i);
            else
                element = records.array().get(i);
            return orvane::platform::query<IOrvane>(element.unknown());
        };
        (void)record(3)->GetItem(u"in");
        record(50)->SetItem(u"new", Variant::fromString(u"v\u00E9"));
        record(51)->Delete(u"id");
        (void)record(120)->GetItem(u"s");
        record(199)->SetItem(u"again", Variant::fromUnknown(record(0).get()));
        expectSameText(*loaded.document, true, {{1, 1}, {4, 25}, {10, 300}});
    }
}

// A value that cannot be written in a record that a worker leaves to the calling thread: the
// error of one thread, with its item path, and nothing after it reaches the sink.
TEST_F(ParallelWriteTest, ErrorsAreThoseOfOneThread)
{
    std::string text = "[";
    for (int i = 0; i < 300; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"" + std::string(500, 'n') + "\"}";
    text += "]";
    LoadResult loaded = load(text, false);
    const Variant records = loaded.document->GetItem(u"");
    orvane::platform::query<IOrvane>(records.array().get(250).unknown())->SetItem(u"bad", Variant());
    const std::string message = "Unsupported variant type 0000 \"\" #250 \"bad\"";
    const auto attempt = [&](unsigned threads) {
        WriteOptions options;
        options.threads = threads;
        Chunks sink;
        orvane::platform::testing::expectError<EJSONEncodeException>([&] { WriteUtf8(*loaded.document, sink, options); },
                                                                     message);
        return sink.whole();
    };
    const std::string one = attempt(1);
    SetParallelWrite(4, 16);
    const std::string several = attempt(4);
    const std::string& shorter = one.size() < several.size() ? one : several;
    const std::string& longer = one.size() < several.size() ? several : one;
    EXPECT_EQ(longer.compare(0, shorter.size(), shorter), 0);
    EXPECT_EQ(longer.find("\"id\":251"), std::string::npos);
}

// A sink that refuses its third chunk, which a run brings: its error leaves the writer at once,
// with the workers stopped, and the sink is called no more.
TEST_F(ParallelWriteTest, ASinksErrorStopsTheWriter)
{
    struct Refusing final : IJSONSink {
        int calls = 0;
        void Write(const char*, size_t) override
        {
            if (++calls == 3)
                throw orvane::platform::EOutOfMemory();
        }
    };
    std::string text = "{\"a\":[";
    for (int i = 0; i < 30000; ++i)
        text += std::string(i ? "," : "") + "{\"k\":" + std::to_string(i) + "}";
    text += "]}";
    LoadResult loaded = load(text, false);
    SetParallelWrite(4, 8);
    for (bool indented : {false, true}) {
        Refusing sink;
        WriteOptions options;
        options.threads = 3;
        if (indented)
            options.indent = 1;
        EXPECT_THROW(WriteUtf8(*loaded.document, sink, options), orvane::platform::EOutOfMemory);
        EXPECT_EQ(sink.calls, 3);
    }
}

} // namespace
