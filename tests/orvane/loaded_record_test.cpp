// The flat record of a loaded text holds copies of its strings and keys, so that the text can go:
// repeated keys share one copy, the document reads nothing of the text once it is parsed, the
// pages of the loader's buffer behind the parse are given back and never read again, and a text
// parsed again after that (an error) is read again from its file.
#include "fuzz/document_dump.h"
#include "fuzz/record_dump.h"
#include "orvane/flat_record.h"
#include "orvane/load.h"
#include "orvane/parallel_parse.h"
#include "orvane/parser.h"
#include "orvane/store.h"

#include "orvane/platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using orvane::ComPtr;
using orvane::FlatTag;
using orvane::TOrvane;

// A text the parse owns, that it need not keep: the record copies its strings.
struct Owned final : orvane::InputPages {
    void Behind(const void*) noexcept override {}
    void Restore() noexcept override {}
};

// A text in pages of its own, each closed to every access once the parse gives it back: reading
// one ends the test with SIGSEGV.
template <class Unit>
class ClosingPages final : public orvane::InputPages {
public:
    explicit ClosingPages(std::basic_string_view<Unit> text) : length_(text.size())
    {
        bytes_ = (text.size() * sizeof(Unit) + page_) / page_ * page_;
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (base_)
            std::memcpy(base_, text.data(), text.size() * sizeof(Unit));
        closed_ = base_;
    }
    ~ClosingPages()
    {
        if (base_)
            ::munmap(base_, bytes_);
    }
    std::basic_string_view<Unit> text() const { return {reinterpret_cast<const Unit*>(base_), length_}; }
    void Behind(const void* upTo) noexcept override
    {
        char* to = base_ + (static_cast<const char*>(upTo) - base_) / page_ * page_;
        if (to <= closed_)
            return;
        ::mprotect(closed_, size_t(to - closed_), PROT_NONE);
        closed_ = to;
    }
    void Restore() noexcept override
    {
        ::mprotect(base_, size_t(closed_ - base_), PROT_READ | PROT_WRITE);
        closed_ = base_;
        ++restored;
    }
    size_t closedBytes() const { return size_t(closed_ - base_); }
    int restored = 0;

private:
    const size_t page_ = size_t(::sysconf(_SC_PAGESIZE));
    size_t length_;
    size_t bytes_ = 0;
    char* base_ = nullptr;
    char* closed_ = nullptr;
};

// The (offset, length) of each key token of a record, in text order.
std::vector<std::pair<uint64_t, uint64_t>> keysOf(const TOrvane& doc)
{
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    size_t word = 0;
    const orvane::FlatRecord* record = doc.PeekFlat(word);
    for (size_t i = 0; i < record->wordCount;) {
        const FlatTag t = orvane::flat::tagOf(record->words[i]);
        if (t == FlatTag::Key || t == FlatTag::LongKey) {
            const orvane::flat::FlatSpan span = orvane::flat::spanAt(record->words, i);
            keys.emplace_back(span.start, span.end - span.start);
        }
        switch (t) {
        case FlatTag::I8: case FlatTag::R8: case FlatTag::LongStr: case FlatTag::LongKey:
        case FlatTag::Object: case FlatTag::Array: i += 2; break;
        default: ++i; break;
        }
    }
    return keys;
}

class LoadedRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setCodePage(orvane::platform::CP_UTF8);
        live_ = orvane::LiveObjectCount();
    }
    void TearDown() override
    {
        orvane::AwaitParallelRuns(false);
        EXPECT_EQ(orvane::LiveObjectCount(), live_);
    }
    int64_t live_ = 0;
};

// The document of bytes parsed into the mutable form, as text: what every flat parse must give.
std::string mutableDump(const std::string& bytes, bool wrapped)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    orvane::ParseBytes(*doc, bytes, orvane::ByteEncoding::Utf8, orvane::ParseOptions(), wrapped, 0, nullptr,
                       orvane::FlatParse{false});
    return fuzz::dump(doc.get());
}

TEST_F(LoadedRecordTest, KeysRepeatedAtTheSamePlaceShareOneCopy)
{
    const struct {
        const char* what;
        std::string text;
        std::vector<int> copies; // for each key in text order, the key whose copy it has
    } cases[] = {
        {"records of one shape", R"([{"name":1,"id":2},{"name":3,"id":4},{"name":5,"id":6}]})", {0, 1, 0, 1, 0, 1}},
        {"another order", R"([{"name":1,"id":2},{"id":3,"name":4}]})", {0, 1, 2, 3}},
        {"the same length, another key", R"([{"ab":1},{"ac":2},{"ac":3}]})", {0, 1, 1}},
        {"a key and a longer one", R"([{"ab":1},{"abc":2},{"ab":3}]})", {0, 1, 2}},
        {"keys of more than sixteen bytes",
         R"([{"a key of some length":1},{"a key of some length":2},{"a key of some lengtH":3}]})", {0, 0, 2}},
        {"nested objects at their own depth",
         R"([{"k":{"k":1}},{"k":{"k":2}}]})", {0, 1, 0, 1}},
        {"keys with escapes keep their own", R"([{"a\n":1},{"a\n":2}]})", {0, 1}},
        {"keys at the very end of the text", R"({"z":{"q":1},"z":{"q":2}})", {0, 1, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool wrapped = c.text[0] == '[';
        ComPtr<TOrvane> doc = TOrvane::Create();
        Owned owned;
        ASSERT_TRUE(orvane::ParseBytesFlat(*doc, c.text, orvane::ByteEncoding::Utf8, orvane::ParseOptions(), wrapped,
                                           &owned));
        std::vector<std::pair<uint64_t, uint64_t>> keys = keysOf(*doc);
        if (wrapped)
            keys.erase(keys.begin()); // the empty key of the wrapping
        ASSERT_EQ(keys.size(), c.copies.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            EXPECT_EQ(keys[k].first, keys[size_t(c.copies[k])].first) << "key " << k;
            for (size_t j = 0; j < k && c.copies[k] == int(k); ++j)
                EXPECT_NE(keys[k].first, keys[j].first) << "key " << k << " has a copy of its own";
        }
        EXPECT_EQ(fuzz::dump(doc.get()), mutableDump(c.text, wrapped));
    }
}

TEST_F(LoadedRecordTest, TheDocumentReadsNothingOfItsTextOnceParsed)
{
    const std::string longString(3 << 20, 'l'); // beyond a short token's length field
    const std::string texts[] = {
        R"({"a":"x","b":["y\n","z\u00e9\"",'it''s'#65],"c":{"d":tr\ue,"e":"caf)" "\xC3\xA9" R"("}})",
        R"([{"k":1,"v":"one"},{"k":2,"v":"two\t"},{"k":3,"v":"three"}]})",
        R"({"unended":"a\)",
        R"({"bare":abc\"},"x":1})",
        "{\"long\":\"" + longString + "\",\"after\":[1,\"two\"]}",
        R"({"":{"":""}})",
    };
    for (const std::string& source : texts) {
        SCOPED_TRACE(source.substr(0, 60));
        const bool wrapped = source[0] == '[';
        std::string expected;
        try {
            expected = mutableDump(source, wrapped);
        } catch (const orvane::EJSONDecodeException&) {
            continue; // no record to read
        }
        for (bool utf16 : {false, true}) {
            ComPtr<TOrvane> doc = TOrvane::Create();
            Owned owned;
            std::string bytes = source;
            std::u16string units = orvane::DecodeText(source, orvane::platform::CP_UTF8);
            const bool made = utf16 ? orvane::ParseTextFlat(*doc, units, orvane::ParseOptions(), wrapped, &owned)
                                    : orvane::ParseBytesFlat(*doc, bytes, orvane::ByteEncoding::Utf8,
                                                             orvane::ParseOptions(), wrapped, &owned);
            ASSERT_TRUE(made) << (utf16 ? "UTF-16" : "bytes");
            // The text overwritten with what would read as other values, then freed.
            std::fill(bytes.begin(), bytes.end(), '"');
            std::fill(units.begin(), units.end(), u'\\');
            bytes = std::string();
            units = std::u16string();
            std::string written;
            struct Sink final : orvane::IJSONSink {
                std::string* out;
                void Write(const char* p, size_t n) override { out->append(p, n); }
            } sink;
            sink.out = &written;
            orvane::WriteUtf8(*doc, sink); // straight from the record
            EXPECT_EQ(fuzz::dump(doc.get()), expected) << (utf16 ? "UTF-16" : "bytes");
            ComPtr<TOrvane> again = TOrvane::Create();
            orvane::ParseBytes(*again, written, orvane::ByteEncoding::Utf8, orvane::ParseOptions(), false, 0);
            EXPECT_EQ(fuzz::dump(again.get()), fuzz::dump(doc.get())) << "the text written from the record";
        }
    }
}

// Texts of several megabytes parsed on several threads from pages that close as they are given
// back: runs taken, runs cut back at their chunk's end inside a long element, runs given up when
// their guessed start is no boundary. No page behind the parse is read again, by the parse or by
// a worker still busy with a run given up, and the record is the one made on one thread.
TEST_F(LoadedRecordTest, PagesGivenBackAreNeverReadAgain)
{
    auto records = [](size_t bytes, size_t longEvery) {
        std::string s = "[";
        for (size_t i = 0; s.size() < bytes; ++i) {
            s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) +
                 "\",\"tags\":[\"a\",\"b\"],\"note\":\"";
            if (longEvery && i % longEvery == 0)
                s += std::string(100 * 1024, 'x') + ",{\\\"a\\\":[1,2]}"; // commas and braces to guess at
            s += "\"}";
        }
        return s + "]}";
    };
    // Strings that look like the end of a key and items after it: a run that starts there is
    // given up, often on an error, which a run raises without reading the text before it.
    auto colons = [](size_t bytes) {
        std::string s = "[";
        while (s.size() < bytes)
            s += (s.size() > 1 ? ", " : "") + std::string("\": [1, 2, {\"k\": $}, 3, {\"");
        return s + "]}";
    };
    struct Case {
        const char* what;
        std::string text;
        bool wrapped;
        bool guessesHold; // else every run is given up
    };
    std::string members = "{";
    for (int i = 0; members.size() < (6u << 20); ++i)
        members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":{\"v\":[" + std::to_string(i) + ",\"w\"]}";
    members += "}";
    const Case cases[] = {
        {"records", records(6 << 20, 0), true, true},
        {"records with long strings across chunks", records(6 << 20, 2000), true, true},
        {"strings beginning with a colon", colons(4 << 20), true, false},
        {"members of a root object", members, false, true},
    };
    for (const Case& c : cases) {
        ComPtr<TOrvane> serial = TOrvane::Create();
        Owned owned;
        ASSERT_TRUE(orvane::ParseBytesFlat(*serial, c.text, orvane::ByteEncoding::Utf8, orvane::ParseOptions(),
                                           c.wrapped, &owned));
        const std::string expected = fuzz::recordOf(*serial);
        unsigned taken = 0;
        unsigned givenUp = 0;
        for (bool await : {false, true}) {
            for (unsigned threads : {2u, 4u, 8u}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads" +
                             (await ? ", every run on a worker" : ""));
                orvane::AwaitParallelRuns(await);
                orvane::ParseOptions options;
                options.parallelThreshold = 0;
                options.threads = threads;
                ClosingPages<char> pages{std::string_view(c.text)};
                ComPtr<TOrvane> doc = TOrvane::Create();
                orvane::ParallelStats stats;
                ASSERT_TRUE(orvane::ParseBytesFlatInParallel(*doc, pages.text(), orvane::ByteEncoding::Utf8, options,
                                                             c.wrapped, &pages, &stats));
                EXPECT_GT(pages.closedBytes(), c.text.size() / 2);
                EXPECT_EQ(pages.restored, 0);
                EXPECT_EQ(fuzz::recordOf(*doc), expected);
                taken += stats.taken;
                givenUp += stats.givenUp;
            }
        }
        SCOPED_TRACE(c.what);
        EXPECT_GT(c.guessesHold ? taken : givenUp, 0u);
        if (!c.guessesHold)
            EXPECT_EQ(taken, 0u);
    }
    // UTF-16 text the same way.
    const std::string text = records(4 << 20, 2000);
    const std::u16string units = orvane::DecodeText(text, orvane::platform::CP_UTF8);
    ComPtr<TOrvane> serial = TOrvane::Create();
    Owned owned;
    ASSERT_TRUE(orvane::ParseTextFlat(*serial, units, orvane::ParseOptions(), true, &owned));
    orvane::AwaitParallelRuns(true);
    orvane::ParseOptions options;
    options.parallelThreshold = 0;
    options.threads = 4;
    ClosingPages<char16_t> pages{std::u16string_view(units)};
    ComPtr<TOrvane> doc = TOrvane::Create();
    ASSERT_TRUE(orvane::ParseTextFlatInParallel(*doc, pages.text(), options, true, &pages));
    EXPECT_GT(pages.closedBytes(), units.size());
    EXPECT_EQ(fuzz::recordOf(*doc), fuzz::recordOf(*serial));
}

// A text whose error comes after its first megabytes were given back is parsed again whole, its
// pages read again from the file: the error, its place and the partial document are those of the
// text loaded from memory, which gives nothing back.
TEST_F(LoadedRecordTest, AnErrorAfterThePagesWentIsMetInTheWholeTextReadAgain)
{
    const std::string dir = ::testing::TempDir() + "/loaded_record_test";
    std::filesystem::create_directories(dir);
    std::string text = "[";
    for (int i = 0; text.size() < (5u << 20); ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"n\\u00e9" +
                std::to_string(i) + "\"}";
    const std::string tails[] = {",{\"id\":$}]", ",{\"id\":1]", "\n,{\"id\":\"\\q\"}]"};
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        const std::string name = dir + "/broken.json";
        std::ofstream(name, std::ios::binary) << text + tail;
        for (unsigned threads : {1u, 4u}) {
            orvane::ParseOptions options;
            options.threads = threads;
            options.parallelThreshold = 1 << 20;
            const orvane::LoadResult fromFile = orvane::LoadFile(name, options);
            const orvane::LoadResult fromMemory = orvane::LoadBytes(text + tail, options);
            ASSERT_TRUE(fromFile.error && fromMemory.error);
            EXPECT_EQ(fromFile.error->message(), fromMemory.error->message());
            EXPECT_EQ(fromFile.error->byteOffset(), fromMemory.error->byteOffset());
            ASSERT_TRUE(fromFile.errorPlace && fromMemory.errorPlace);
            EXPECT_EQ(fromFile.errorPlace->line, fromMemory.errorPlace->line);
            EXPECT_EQ(fromFile.errorPlace->column, fromMemory.errorPlace->column);
            EXPECT_EQ(fuzz::dump(fromFile.document.get()), fuzz::dump(fromMemory.document.get()));
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
