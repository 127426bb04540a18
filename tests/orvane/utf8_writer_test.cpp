// WriteUtf8: the document's ToString text as UTF-8 through a sink, in bounded chunks. Every case
// is checked byte for byte against ToString's text converted by a plain UTF-16 to UTF-8
// conversion written here (a surrogate without its partner as U+FFFD).
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using orvane::platform::VarArray;
using namespace orvane::platform; // VT_* names

// Walks the UTF-16 units and hands put one code point at a time. It calls nothing from the
// library, so a mistake in the writer's own conversion cannot repeat itself in the expected bytes.
std::string referenceUtf8(std::u16string_view s)
{
    std::string out;
    // Picks the form by the size of the code point: up to 7 bits take one byte, 11 take two, 16
    // take three, and the rest four. U+20AC goes to the third branch and gives E2 82 AC.
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t c = s[i];
        // The length test has to come before s[i + 1] is read, since a high surrogate may be the
        // last unit. A high surrogate with no low one after it falls to the next branch and uses
        // up one unit only, so the unit after it is still judged by itself.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            put(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
            // Skips the low half, which would otherwise come round again and add a U+FFFD of its
            // own.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return out;
}

// Keeps every chunk it is handed.
struct Chunks final : IJSONSink {
    // Kept apart rather than joined on arrival, so that tests can check the size and number of the
    // chunks as well as the bytes.
    std::vector<std::string> parts;
    // Copies the bytes, so the parts do not depend on the caller's buffer after the call returns.
    void Write(const char* bytes, size_t count) override { parts.emplace_back(bytes, count); }
    std::string whole() const
    {
        std::string s;
        for (const std::string& p : parts)
            s += p;
        return s;
    }
};

// WriteUtf8's bytes, with the chunk rules checked on the way.
std::string written(IOrvane& doc)
{
    Chunks sink;
    WriteUtf8(doc, sink);
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value and do not
    // compile in a function that returns a string.
    for (const std::string& p : sink.parts) {
        EXPECT_FALSE(p.empty());
        EXPECT_LE(p.size(), kWriteChunkBytes);
    }
    return sink.whole();
}

// Runs each test under the UTF-8 code page and checks that the test leaves as many live objects as
// it found.
class Utf8WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setCodePage(orvane::platform::CP_UTF8);
        live_ = LiveObjectCount();
    }
    void TearDown() override
    {
        // The test body's locals are gone by now, so a higher count means that a document, or
        // something it held, was never released.
        EXPECT_EQ(LiveObjectCount(), live_);
        // Sets a fixed code page and does not restore an earlier one; tests that run later in the
        // same process start from Windows-1252.
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    }

private:
    int64_t live_ = 0;
};

TEST_F(Utf8WriterTest, CorpusFilesGiveToStringsTextAsUtf8)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().string());
        for (bool arraysAsObjects : {false, true}) {
            // LoadFile gets only the path here, so the choice goes through the default. It is put
            // back before the ASSERT below, which leaves the test on failure and would otherwise
            // carry the setting into later tests.
            SetDefaultArraysAsObjects(arraysAsObjects);
            LoadResult loaded = LoadFile(entry.path().string());
            SetDefaultArraysAsObjects(false);
            ASSERT_FALSE(loaded.error);
            Chunks sink;
            WriteUtf8(*loaded.document, sink);
            EXPECT_EQ(sink.whole(), referenceUtf8(loaded.document->ToString()));
            EXPECT_GT(sink.parts.size(), 1u); // every corpus file is longer than one chunk
        }
        ++files;
    }
    // Without this, a data directory with no .json files would let the test pass having compared
    // nothing.
    EXPECT_GE(files, 3);
}

TEST_F(Utf8WriterTest, IndentedCorpusFilesGiveToIndentedStringsTextAsUtf8)
{
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        LoadResult loaded = LoadFile(entry.path().string());
        ASSERT_FALSE(loaded.error);
        for (unsigned indent : {0u, 2u, 7u}) {
            SCOPED_TRACE(entry.path().string() + " indent " + std::to_string(indent));
            Chunks sink;
            WriteIndentedUtf8(*loaded.document, indent, sink);
            for (const std::string& p : sink.parts)
                EXPECT_LE(p.size(), kWriteChunkBytes);
            EXPECT_EQ(sink.whole(), referenceUtf8(ToIndentedString(*loaded.document, indent)));
        }
    }
}

// Joins n copies of unit, which may be several UTF-16 units long: the result has n * unit.size()
// units, and n = 0 gives an empty string.
std::u16string repeat(std::u16string_view unit, size_t n)
{
    std::u16string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

// Strings that stress the conversion, alone and placed so that they cross chunk boundaries.
TEST_F(Utf8WriterTest, HostileStringsGiveToStringsTextAsUtf8)
{
    // U+1F600: two UTF-16 units, four bytes in UTF-8.
    const std::u16string pair = u"\xD83D\xDE00";
    // Repeat counts are derived from kWriteChunkBytes, so the long cases keep crossing chunk ends
    // if that constant changes: kWriteChunkBytes / 3 + 5 euro signs at three bytes each are at
    // least 13 bytes more than a chunk. Literals such as "a\xD800" u"b" are split because a hex
    // escape takes in every hex digit that follows, and b is one.
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"empty", u""},
        {"ascii", u"plain text"},
        {"escapes", u"\b\t\n\f\r\"\\/\x01\x1F\x7F"},
        {"300 controls", repeat(u"\x01", 300)},
        {"two-byte forms", u"\u00E9\u00FF\u0100\u07FF"},
        {"three-byte forms", u"\u0800\u20AC\uFFFF\uFFFD"},
        {"a pair", pair},
        {"a lone high surrogate", u"a\xD800" u"b"},
        {"a lone low surrogate", u"a\xDC00" u"b"},
        {"a high surrogate at the end", u"ab\xDBFF"},
        {"a low surrogate then a high one", u"\xDC00\xD800"},
        {"pairs after 7 ascii", u"1234567" + pair + u"1234567" + pair},
        {"a chunk of euro signs", repeat(u"\u20AC", kWriteChunkBytes / 3 + 5)},
        {"CJK runs broken by every kind", repeat(u"\u65E5\u672C\u8A9E\u3067\u3059\uFF01\u0800\uFFFF\uD7FF\uE000", 7) + u"a" +
                                             repeat(u"\u3042", 9) + u"\u00E9" + repeat(u"\u3042", 17) + pair +
                                             repeat(u"\u3042", 8) + u"\xD800" + repeat(u"\u3042", 15) + u"\n"},
        {"pairs over two chunks", repeat(pair, kWriteChunkBytes / 2 + 3)},
        {"escapes over two chunks", repeat(u"\x02\"", kWriteChunkBytes / 4)},
        {"a long ascii run", repeat(u"abcdefgh", kWriteChunkBytes / 4 + 1)},
        {"mixed over three chunks", repeat(u"ab\u00E9\n\xD800" + pair + u"\x1F", kWriteChunkBytes / 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alone, as a key too, and after a prefix that moves it across a chunk's end.
        for (size_t offset : {size_t(0), size_t(1), kWriteChunkBytes - 9, kWriteChunkBytes - 2}) {
            ComPtr<IOrvane> doc = NewDocument();
            // Moves what follows along the output. The opening {"p":" is 6 bytes and the closing
            // "," before the next key's text is 3, so an offset of kWriteChunkBytes - 9 starts
            // that text exactly kWriteChunkBytes into the output. With kWriteChunkBytes - 2 the
            // run of x itself passes that point.
            doc->SetItem(u"p", Variant::fromString(std::u16string(offset, u'x')));
            doc->SetItem(c.text, Variant::fromString(c.text));
            // Adds the text as an element of a typed string array, next to its uses as a key and
            // as a plain value.
            VarArray list = VarArray::create(VT_BSTR, 0, 2);
            list.put(0, Variant::fromString(c.text));
            list.put(1, Variant::fromString(c.text));
            doc->SetItem(u"list", Variant::fromArray(list));
            EXPECT_EQ(written(*doc), referenceUtf8(doc->ToString())) << "offset " << offset;
        }
    }
}

// The conversion goes sixteen, then eight units at a time: one character that stops a run, at
// every place of ASCII strings, and of strings of three-byte characters, of every length up to
// three runs of sixteen, as a value and as a key.
TEST_F(Utf8WriterTest, AStoppingCharacterAnywhereInARunGivesToStringsText)
{
    // Holds both sides of the length boundaries (7F and 80, 7FF and 800), characters that need
    // escapes, a pair and lone surrogates. The plain a is a one-byte break among three-byte
    // characters; among a's it leaves the run unbroken.
    const std::u16string stoppers[] = {u"\"", u"\\", u"\n", u"\x01", u"\x1F", u"\x7F", u"\u0080", u"\u00E9",
                                       u"\u00FF", u"\u0100", u"\u07FF", u"\u0800", u"\u20AC", u"\uFFFF",
                                       u"\xD83D\xDE00", u"\xD800", u"\xDC00", u"a"};
    // Runs of ASCII, and runs of characters of three bytes (eight at a time too).
    for (const char16_t filler : {u'a', u'\u3042'}) {
        for (const std::u16string& stopper : stoppers) {
            for (size_t length = 1; length <= 48; ++length) {
                ComPtr<IOrvane> doc = NewDocument();
                // One document collects all positions for a length, so 48 units give up to 48
                // keys. When stopper and filler are both a, every position yields the same key.
                for (size_t at = 0; at < length; ++at) {
                    std::u16string text(length, filler);
                    // Replaces one unit, so the surrogate pair makes the text one unit longer than
                    // length.
                    text.replace(at, 1, stopper);
                    doc->SetItem(text, Variant::fromString(text));
                }
                SCOPED_TRACE(length);
                EXPECT_EQ(written(*doc), referenceUtf8(doc->ToString()));
            }
        }
    }
}

TEST_F(Utf8WriterTest, EveryValueKindGivesToStringsText)
{
    ComPtr<IOrvane> doc = NewDocument();
    doc->SetItem(u"null", Variant::null());
    doc->SetItem(u"true", Variant::fromBool(true));
    doc->SetItem(u"false", Variant::fromBool(false));
    // The integers sit at the ends of their types' ranges, where a wrong width or sign would
    // change the digits.
    doc->SetItem(u"i1", Variant::fromI1(-128));
    doc->SetItem(u"ui1", Variant::fromUI1(255));
    doc->SetItem(u"i2", Variant::fromI2(-32768));
    doc->SetItem(u"ui2", Variant::fromUI2(65535));
    doc->SetItem(u"i4", Variant::fromI4(INT32_MIN));
    doc->SetItem(u"ui4", Variant::fromUI4(UINT32_MAX));
    doc->SetItem(u"i8", Variant::fromI8(INT64_MIN));
    doc->SetItem(u"r4", Variant::fromR4(0.1f));
    doc->SetItem(u"r8", Variant::fromR8(-1.5e-7));
    doc->SetItem(u"inf", Variant::fromR8(1.0 / 0.0));
    doc->SetItem(u"cy", Variant::fromCurrency(123400));
    doc->SetItem(u"date", Variant::fromDate(45356.588301504629));
    // The bytes C3 A9 are one é under the UTF-8 code page set in SetUp; under Windows-1252 they
    // would be two characters.
    doc->SetItem(u"ansi", Variant::fromAnsiString("caf\xC3\xA9"));
    doc->SetItem(u"ustr", Variant::fromUString(u"\u00E9\xD800"));
    doc->SetItem(u"nil", Variant::fromUnknown(nullptr));
    ComPtr<IOrvane> child = NewDocument();
    child->SetItem(u"k", Variant::fromString(u"\u00FC"));
    doc->SetItem(u"child", Variant::fromUnknown(child.get()));
    // The lower bound is 3, so the valid indices are 3 and 4; a writer that counted from 0 would
    // miss the elements.
    VarArray ints = VarArray::create(VT_I4, 3, 2);
    ints.put(3, Variant::fromI4(7));
    ints.put(4, Variant::fromI4(-7));
    doc->SetItem(u"ints", Variant::fromArray(ints));
    VarArray vars = VarArray::create(VT_VARIANT, 0, 3);
    // The same child is also an item of doc, so one object is written in two places.
    vars.put(0, Variant::fromUnknown(child.get()));
    vars.put(1, Variant::fromString(u"two"));
    vars.put(2, Variant::fromR8(3.25));
    doc->SetItem(u"vars", Variant::fromArray(vars));
    // Set and then deleted, so that the document has had an item removed by the time it is
    // written.
    doc->SetItem(u"gone", Variant::fromI4(1));
    doc->Delete(u"gone");
    EXPECT_EQ(written(*doc), referenceUtf8(doc->ToString()));
}

TEST_F(Utf8WriterTest, ArrayObjectsAndDeepNestingGiveToStringsText)
{
    SetDefaultArraysAsObjects(true);
    LoadResult loaded = LoadText(u"{\"v\":[1,[2,\"\u00E9\"],{\"a\":[[[]]]}]}");
    SetDefaultArraysAsObjects(false);
    // Compared with fixed bytes rather than with ToString, so this also fails if both writers go
    // wrong in the same way.
    EXPECT_EQ(written(*loaded.document), "{\"v\":[1,[2,\"\xC3\xA9\"],{\"a\":[[[]]]}]}");

    // Each round opens an object and an array, 40,000 levels in all. Code that recursed per level,
    // in parsing, writing or releasing, would need that many stack frames.
    std::u16string deep;
    for (int i = 0; i < 20000; ++i)
        deep += u"{\"a\":[";
    deep += u"\"\xD800\"";
    for (int i = 0; i < 20000; ++i)
        deep += u"]}";
    LoadResult nested = LoadText(u"{\"x\":" + deep + u"}");
    ASSERT_FALSE(nested.error);
    EXPECT_EQ(written(*nested.document), referenceUtf8(nested.document->ToString()));
}

TEST_F(Utf8WriterTest, EmptyDocumentIsTwoBytesInOneChunk)
{
    ComPtr<IOrvane> doc = NewDocument();
    Chunks sink;
    WriteUtf8(*doc, sink);
    // ASSERT, because parts[0] below must not be read when nothing was written.
    ASSERT_EQ(sink.parts.size(), 1u);
    EXPECT_EQ(sink.parts[0], "{}");
}

// The writer's errors, with ToString's messages; what came before the failing value may have
// reached the sink, what came after never does.
TEST_F(Utf8WriterTest, ErrorsAreToStringsErrors)
{
    // The messages name the variant type in four hex digits, then the key: VT_ERROR is 10, hence
    // 000A, and VT_UI8 is 21, hence 0015.
    const struct {
        const char* name;
        Variant value;
        std::string message;
    } cases[] = {
        {"empty", Variant(), "Unsupported variant type 0000 \"b\""},
        {"error", Variant::fromError(5), "Unsupported variant type 000A \"b\""},
        {"ui8", Variant::fromUI8(1), "Unsupported variant type 0015 \"b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IOrvane> doc = NewDocument();
        // Two chunks' worth of text ahead of the bad value, so the error comes after more output
        // than a single chunk can hold.
        doc->SetItem(u"a", Variant::fromString(std::u16string(kWriteChunkBytes * 2, u'y')));
        doc->SetItem(u"b", c.value);
        doc->SetItem(u"c", Variant::fromString(u"after"));
        orvane::platform::testing::expectError<EJSONEncodeException>([&] { (void)doc->ToString(); }, c.message);
        Chunks sink;
        orvane::platform::testing::expectError<EJSONEncodeException>([&] { WriteUtf8(*doc, sink); }, c.message);
        EXPECT_EQ(sink.whole().find("after"), std::string::npos);
    }
}

// A sink that refuses: its error leaves the writer at once, and nothing more is written.
TEST_F(Utf8WriterTest, ASinksErrorStopsTheWriter)
{
    struct Refusing final : IJSONSink {
        int calls = 0;
        void Write(const char*, size_t) override
        {
            ++calls;
            throw orvane::platform::EOutOfMemory();
        }
    } sink;
    ComPtr<IOrvane> doc = NewDocument();
    for (int i = 0; i < 100; ++i)
        doc->SetItem(u"k" + std::u16string(1, char16_t(u'A' + i)), Variant::fromString(std::u16string(4000, u'z')));
    EXPECT_THROW(WriteUtf8(*doc, sink), orvane::platform::EOutOfMemory);
    // Exactly one call: a flush of leftover bytes while the exception unwinds would make it two.
    EXPECT_EQ(sink.calls, 1);
}

// A document of another implementation is written from its own ToString.
TEST_F(Utf8WriterTest, OtherDocumentsAreWrittenFromTheirToString)
{
    struct Foreign final : IOrvane {
        orvane::platform::HRESULT QueryInterface(const GUID& iid, void** out) override
        {
            // Only these two interfaces are admitted, so a query for anything else gets null and
            // E_NOINTERFACE.
            if (iid == IUnknown::iid || iid == IOrvane::iid) {
                *out = static_cast<IOrvane*>(this);
                return orvane::platform::S_OK;
            }
            *out = nullptr;
            return orvane::platform::E_NOINTERFACE;
        }
        // The object lives on the test's stack, so the counts are constant and Release never
        // deletes. QueryInterface can therefore hand out the pointer without calling AddRef.
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        Variant GetItem(std::u16string_view) override { return Variant::null(); }
        void SetItem(std::u16string_view, const Variant&) override {}
        void Parse(std::u16string_view) override {}
        std::u16string ToString() override { return text; }
        Variant ToVarArray() override { return Variant::null(); }
        void Clear() override {}
        void Delete(std::u16string_view) override {}
        std::u16string text;
    } foreign;
    // Not valid JSON after the comma, which does not matter as the text is converted and not
    // parsed. The euro signs alone take three times kWriteChunkBytes, so the output needs at least
    // four chunks, whose sizes written checks.
    foreign.text = u"{\"\u00E9\":\"\xDC00\"," + repeat(u"\u20AC", kWriteChunkBytes) + u"}";
    EXPECT_EQ(written(foreign), referenceUtf8(foreign.text));
}

} // namespace
