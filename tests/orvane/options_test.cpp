// The options of one parse or write: made without arguments they hold the process-wide settings
// of the moment; handed to a call they decide that call alone, on every thread it parses on,
// whatever the process-wide settings say meanwhile.
#include "fuzz/document_dump.h"
#include "orvane/base.h"
#include "orvane/load.h"
#include "orvane/parallel_parse.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"

#include "support/code_page.h"
#include "support/expect_error.h"
#include "support/library_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using orvane::ComPtr;
using orvane::IJSONArray;
using orvane::IOrvane;
using orvane::ParseOptions;
using orvane::Variant;
using orvane::WriteOptions;
using orvane::platform::CP_UTF8;
using orvane::platform::CP_WINDOWS_1252;
using orvane::platform::query;

// Every test begins and ends with the process-wide settings at their start-up values.
class OptionsTest : public orvane::testing::LibraryTest {
protected:
    // The base class is set up first and its tear-down runs last, so that both resets happen while
    // the library fixture is in place.
    void SetUp() override
    {
        LibraryTest::SetUp();
        resetSettings();
    }
    void TearDown() override
    {
        resetSettings();
        LibraryTest::TearDown();
    }
    // Resets the array default and the parallel settings only; the code page is not touched here.
    // A test that sets the code page more than once therefore carries the last value on until it
    // sets another.
    static void resetSettings()
    {
        orvane::SetDefaultArraysAsObjects(false);
        // The threshold is 8 << 20 = 8388608, and a thread count of 0 stands for an automatic
        // choice.
        orvane::SetParallelParse(size_t(8) << 20, 0);
    }
};

// Puts the document and its error into one string, so that a single comparison covers the tree,
// the reason, both positions and the message. An error without a byte offset is written with the
// largest 64-bit number in its place, which keeps "no offset" apart from offset 0.
std::string dump(const orvane::LoadResult& r)
{
    std::string out = fuzz::dump(r.document.get());
    if (r.error)
        out += " | " + std::to_string(int(r.error->reason())) + " at " + std::to_string(r.error->position()) +
               " byte " + std::to_string(r.error->byteOffset().value_or(~uint64_t(0))) + ": " + r.error->message();
    return out;
}

// Tells an array object from a variant array. The type is tested first, so unknown() is read only
// from a variant that holds an interface; a variant array has the VT_ARRAY bit and gives false at
// once.
bool holdsArrayObject(IOrvane& doc, const char16_t* key)
{
    const Variant v = doc.GetItem(key);
    return v.vt() == orvane::platform::VT_UNKNOWN && query<IJSONArray>(v.unknown());
}

TEST_F(OptionsTest, DefaultsAreTheProcessWideSettingsWhenTheValueIsMade)
{
    // Each case pairs a setter with the check that a freshly made value shows its effect.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool(const ParseOptions&)> holds;
    };
    // The order of the two code page cases matters: resetSettings leaves the code page alone, so
    // the second case starts from 65001 and going back to 1252 is a real change.
    const std::vector<Case> cases = {
        {"code page 65001", [] { orvane::platform::setCodePage(CP_UTF8); },
         [](const ParseOptions& o) { return o.codePage == CP_UTF8; }},
        {"code page 1252", [] { orvane::platform::setCodePage(CP_WINDOWS_1252); },
         [](const ParseOptions& o) { return o.codePage == CP_WINDOWS_1252; }},
        {"array objects", [] { orvane::SetDefaultArraysAsObjects(true); },
         [](const ParseOptions& o) { return o.arraysAsObjects; }},
        {"variant arrays", [] { orvane::SetDefaultArraysAsObjects(false); },
         [](const ParseOptions& o) { return !o.arraysAsObjects; }},
        {"a threshold and a thread count", [] { orvane::SetParallelParse(12345, 3); },
         [](const ParseOptions& o) { return o.parallelThreshold == 12345 && o.threads == 3; }},
        {"never parallel, threads automatic", [] { orvane::SetParallelParse(SIZE_MAX); },
         [](const ParseOptions& o) { return o.parallelThreshold == SIZE_MAX && o.threads == 0; }},
    };
    // Made before any case has run, so these four checks pin the start-up values themselves.
    const ParseOptions atStart;
    EXPECT_EQ(atStart.codePage, CP_WINDOWS_1252);
    EXPECT_FALSE(atStart.arraysAsObjects);
    EXPECT_EQ(atStart.parallelThreshold, size_t(8) << 20);
    EXPECT_EQ(atStart.threads, 0u);
    for (const Case& c : cases) {
        c.set();
        EXPECT_TRUE(c.holds(ParseOptions())) << c.what;
        // Empty braces and empty parentheses can take different initialization paths in C++, so
        // both spellings have to pick up the settings.
        const ParseOptions braces{};
        EXPECT_TRUE(c.holds(braces)) << c.what << ", made with {}";
        resetSettings();
    }
    // No indent means the compact layout, which is a different thing from an indent of 0.
    EXPECT_FALSE(WriteOptions().indent.has_value());
}

TEST_F(OptionsTest, AValueMadeEarlierIsNotChangedByTheSettings)
{
    // This value has to be made before the three setters below; each of them then moves a setting
    // away from what it holds.
    const ParseOptions made;
    orvane::platform::setCodePage(CP_UTF8);
    orvane::SetDefaultArraysAsObjects(true);
    orvane::SetParallelParse(7, 5);
    EXPECT_EQ(made.codePage, CP_WINDOWS_1252);
    EXPECT_FALSE(made.arraysAsObjects);
    EXPECT_EQ(made.parallelThreshold, size_t(8) << 20);
    EXPECT_EQ(made.threads, 0u);
    // Loading with it reads as it says, not as the process now does.
    orvane::LoadResult r = orvane::LoadBytes("[\"\xC3\xA9\"]", made);
    // The two UTF-8 bytes of one accented letter come out as two characters because the value
    // still says 1252. A bare array at the top is kept under the empty key, hence the object
    // around it in the output.
    EXPECT_EQ(r.document->ToString(), u"{\"\":[\"\u00C3\u00A9\"]}");
    EXPECT_FALSE(holdsArrayObject(*r.document, u""));
}

TEST_F(OptionsTest, LoadingReadsUnmarkedBytesInTheCallsCodePage)
{
    struct Case {
        const char* what;
        std::string bytes;
        int codePage;
        std::u16string text;
    };
    // The byte E9 opens a three-byte form in UTF-8, but a quote follows, so it becomes one U+FFFD
    // and the quote still ends the string. The UTF-16 text contains zero bytes, so its length of 6
    // is given: without it the string would stop at the first zero.
    const std::vector<Case> cases = {
        {"UTF-8 read as 1252", "{\"k\":\"\xC3\xA9\"}", CP_WINDOWS_1252, u"{\"k\":\"\u00C3\u00A9\"}"},
        {"UTF-8 read as UTF-8", "{\"k\":\"\xC3\xA9\"}", CP_UTF8, u"{\"k\":\"\u00E9\"}"},
        {"1252 read as UTF-8: a malformed form", "{\"k\":\"\xE9\"}", CP_UTF8, u"{\"k\":\"\uFFFD\"}"},
        {"an array, the euro sign of 1252", "[\"\x80\"]", CP_WINDOWS_1252, u"{\"\":[\"\u20AC\"]}"},
        {"an array in UTF-8", "[\"\xE2\x82\xAC\"]", CP_UTF8, u"{\"\":[\"\u20AC\"]}"},
        {"another value reads as 1252", "{\"k\":\"\x80\"}", 437, u"{\"k\":\"\u20AC\"}"},
        // Text after a byte-order mark does not depend on it.
        {"a byte-order mark, 1252 asked", "\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}", CP_WINDOWS_1252, u"{\"k\":\"\u00E9\"}"},
        {"UTF-16LE, UTF-8 asked", std::string("\xFF\xFE{\0}\0", 6), CP_UTF8, u"{}"},
    };
    // Running every case under both process code pages catches a load that reads the process
    // setting instead of the option: it would fail in at least one of the two passes.
    for (int process : {CP_WINDOWS_1252, CP_UTF8}) {
        orvane::platform::setCodePage(process);
        for (const Case& c : cases) {
            ParseOptions options;
            options.codePage = c.codePage;
            const std::string what = std::string(c.what) + ", process code page " + std::to_string(process);
            orvane::LoadResult r = orvane::LoadBytes(c.bytes, options);
            EXPECT_FALSE(r.error) << what;
            EXPECT_EQ(r.document->ToString(), c.text) << what;
            orvane::ByteBuffer owned;
            // The bytes are copied into reserved storage before the size is set, so this relies on
            // resize leaving what is already there unchanged. The buffer is made anew for each
            // case because the load below takes it over.
            owned.reserve(c.bytes.size());
            std::copy(c.bytes.begin(), c.bytes.end(), owned.data());
            owned.resize(c.bytes.size());
            EXPECT_EQ(orvane::LoadBytes(std::move(owned), options).document->ToString(), c.text) << what << ", own buffer";
            // Decoding by hand and then loading the text has to give the same document as loading
            // the bytes directly.
            EXPECT_EQ(orvane::LoadText(orvane::DecodeText(c.bytes, c.codePage), options).document->ToString(), c.text)
                << what << ", decoded first";
        }
    }
}

TEST_F(OptionsTest, AParseErrorOfBytesIsFoundInTheCallsCodePage)
{
    // Two characters before the error in UTF-8, three in 1252: the position follows the reading.
    ParseOptions utf8;
    utf8.codePage = CP_UTF8;
    orvane::LoadResult r = orvane::LoadBytes("{\"\xC3\xA9\": $}", utf8);
    ASSERT_TRUE(r.error);
    // The position counts characters from 1 and the byte offset counts bytes from 0; both point at
    // the closing brace. The letter is one character but two bytes, so the brace is character 8
    // and also byte 8, and the two numbers agree only by this coincidence.
    EXPECT_EQ(r.error->message(), "JSON Unrecognized value type\r\n(#8)\"{\"\xE9\": $ >>> } <<< \"");
    EXPECT_EQ(r.error->position(), 8);
    EXPECT_EQ(r.error->byteOffset(), 8u);
    // Without options the load takes the process code page, 1252. The same letter is now two
    // characters, which moves the error from 8 to 9.
    orvane::LoadResult cp1252 = orvane::LoadBytes("{\"\xC3\xA9\": $}");
    ASSERT_TRUE(cp1252.error);
    EXPECT_EQ(cp1252.error->message(), "JSON Unrecognized value type\r\n(#9)\"{\"\xC3\xA9\": $ >>> } <<< \"");
}

TEST_F(OptionsTest, ALoadedDocumentKeepsTheArrayOptionOfItsLoad)
{
    ParseOptions objects;
    objects.arraysAsObjects = true;
    // A bare array, the same array written under the empty key, and a bare array after a
    // byte-order mark all end up under the empty key, so one lookup serves all three.
    for (const char* bytes : {"[1,[2]]", "{\"\":[1,[2]]}", "\xEF\xBB\xBF[1,[2]]"}) {
        orvane::LoadResult r = orvane::LoadBytes(bytes, objects);
        ASSERT_TRUE(holdsArrayObject(*r.document, u"")) << bytes;
        ComPtr<IJSONArray> outer = query<IJSONArray>(r.document->GetItem(u"").unknown());
        EXPECT_TRUE(query<IJSONArray>(outer->GetItem(1).unknown())) << bytes << ": nested arrays too";
        // The document's own Parse goes on with the option it was loaded with.
        r.document->Parse(u"{\"later\": [3]}");
        EXPECT_TRUE(holdsArrayObject(*r.document, u"later")) << bytes;
    }
    // The opposite direction: the process now asks for array objects while the load asks for
    // variant arrays, and the load's choice has to last through the later Parse as well.
    orvane::SetDefaultArraysAsObjects(true);
    ParseOptions arrays;
    arrays.arraysAsObjects = false;
    orvane::LoadResult r = orvane::LoadText(u"[1,[2]]", arrays);
    // The elements are a number and an array, so the array is one of variants; an array of small
    // integers alone, such as [3], gets the element type VT_I2 instead.
    EXPECT_EQ(r.document->GetItem(u"").vt(), orvane::platform::VT_ARRAY | orvane::platform::VT_VARIANT);
    r.document->Parse(u"{\"later\": [3]}");
    EXPECT_FALSE(holdsArrayObject(*r.document, u"later"));
}

TEST_F(OptionsTest, ParseTakesTheArrayOptionOfTheCallAndTheDocumentsOwnStays)
{
    ComPtr<IOrvane> doc = orvane::NewDocument(); // variant arrays
    ParseOptions objects;
    objects.arraysAsObjects = true;
    // The option holds for this one call. The document was made with variant arrays and goes back
    // to them in its own Parse below.
    orvane::Parse(*doc, u"{\"a\": [1, {\"b\": [2]}]}", objects);
    ASSERT_TRUE(holdsArrayObject(*doc, u"a"));
    ComPtr<IJSONArray> a = query<IJSONArray>(doc->GetItem(u"a").unknown());
    ComPtr<IOrvane> b = query<IOrvane>(a->GetItem(1).unknown());
    EXPECT_TRUE(holdsArrayObject(*b, u"b")) << "arrays of nested documents follow the call, not their document";
    doc->Parse(u"{\"c\": [3]}");
    EXPECT_EQ(doc->GetItem(u"c").vt(), orvane::platform::VT_ARRAY | orvane::platform::VT_I2);
    // The second Parse adds to the document: "a" from the first call is still there, with its
    // nested array objects written like plain arrays.
    EXPECT_EQ(doc->ToString(), u"{\"a\":[1,{\"b\":[2]}],\"c\":[3]}");

    orvane::SetDefaultArraysAsObjects(true);
    // The default is read when the document is made, so it is switched on just for this line and
    // off again before the parse. Document and process then disagree, and the two parses below
    // show which of them each follows.
    ComPtr<IOrvane> own = orvane::NewDocument(); // array objects
    orvane::SetDefaultArraysAsObjects(false);
    orvane::Parse(*own, u"{\"a\": [1]}", ParseOptions());
    EXPECT_FALSE(holdsArrayObject(*own, u"a")) << "the defaults of now, not the document's";
    own->Parse(u"{\"c\": [3]}");
    EXPECT_TRUE(holdsArrayObject(*own, u"c"));
}

TEST_F(OptionsTest, ParseWithOptionsRaisesWhatTheDocumentsParseRaises)
{
    struct Case {
        std::u16string text;
        std::string message;
    };
    // Positions count from 1. The first text has 5 characters and ends too early, so the error is
    // at 6, one past the end. In the second the stray brace is character 20. In the third the
    // inner array is closed, which leaves the outer array and the object: 2 not closed.
    const std::vector<Case> cases = {
        {u"{\"a\":", "JSON Value expected\r\n(#6)\"{\"a\": >>> | <<< \""},
        {u"{\"a\": 1, \"b\": [1, 2}", "JSON Unexpected \"}\" and end of array\r\n(#20)\"..., \"b\": [1, 2 >>> } <<< \""},
        {u"{\"a\": [1, [2]", "JSON with 2 objects or arrays not closed"},
    };
    // The messages must not depend on how arrays are stored, so each text runs with both settings
    // against a document that uses its own Parse.
    for (bool objects : {false, true}) {
        for (const Case& c : cases) {
            ParseOptions options;
            options.arraysAsObjects = objects;
            ComPtr<IOrvane> doc = orvane::NewDocument();
            orvane::platform::testing::expectError<orvane::EJSONDecodeException>(
                [&] { orvane::Parse(*doc, c.text, options); }, c.message);
            ComPtr<IOrvane> plain = orvane::NewDocument();
            orvane::platform::testing::expectError<orvane::EJSONDecodeException>([&] { plain->Parse(c.text); },
                                                                                c.message);
            // A failed parse leaves behind what it had read so far, and both routes have to leave
            // the same.
            EXPECT_EQ(doc->ToString(), plain->ToString()) << "what came before the error";
        }
    }
    // A malformed number raises a conversion error, not a decode error, and the whole run 1.5-3 is
    // quoted as one token.
    orvane::platform::testing::expectError<orvane::platform::EConvertError>(
        [] { orvane::Parse(*orvane::NewDocument(), u"{\"x\": 1.5-3}", ParseOptions()); },
        "'1.5-3' is not a valid floating point value");
}

// A document of another implementation: the options are ours, its Parse its own.
class ForeignDocument final : public orvane::TJSONImpl<ForeignDocument, IOrvane> {
public:
    static ComPtr<ForeignDocument> Create() { return ComPtr<ForeignDocument>(constructed(new ForeignDocument)); }
    Variant GetItem(std::u16string_view) override { return Variant(); }
    void SetItem(std::u16string_view, const Variant&) override {}
    // Appends instead of assigning, so a second call for the same text would show up as doubled
    // text in the check.
    void Parse(std::u16string_view text) override { parsed += text; }
    std::u16string ToString() override { return u"{\"foreign\":true}"; }
    Variant ToVarArray() override { return Variant(); }
    void Clear() override {}
    void Delete(std::u16string_view) override {}
    std::u16string parsed;

private:
    // The private destructor keeps instances off the stack and out of reach of a plain delete;
    // Create hands them out already owned by a ComPtr.
    ~ForeignDocument() override = default;
};

struct Collect final : orvane::IJSONSink {
    std::string text;
    // Appends, because a writer may deliver its text in several pieces.
    void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
};

TEST_F(OptionsTest, ADocumentOfAnotherImplementationParsesAndWritesItself)
{
    ComPtr<ForeignDocument> doc = ForeignDocument::Create();
    ParseOptions objects;
    objects.arraysAsObjects = true;
    orvane::Parse(*doc, u"{\"a\": [1]}", objects);
    EXPECT_EQ(doc->parsed, u"{\"a\": [1]}");
    // With and without an indent the result is the document's own ToString text, unchanged: the
    // layout option has no effect on a foreign document.
    for (std::optional<unsigned> indent : {std::optional<unsigned>(), std::optional<unsigned>(2)}) {
        WriteOptions options;
        options.indent = indent;
        EXPECT_EQ(orvane::ToString(*doc, options), u"{\"foreign\":true}");
        Collect out;
        orvane::WriteUtf8(*doc, out, options);
        EXPECT_EQ(out.text, "{\"foreign\":true}");
    }
}

TEST_F(OptionsTest, WriteOptionsLayOutTheTextAsTheirIndentSays)
{
    // Needed for the whole test: the expected bytes below are made with narrow, which has to
    // produce UTF-8 to match what WriteUtf8 writes.
    orvane::platform::testing::CodePageScope utf8(CP_UTF8);
    ComPtr<IOrvane> doc = orvane::NewDocument();
    doc->Parse(u"{\"a\": [1, {\"b\": []}], \"s\": \"caf\u00E9\", \"o\": {}}");
    struct Case {
        std::optional<unsigned> indent;
        std::u16string text;
    };
    // An indent of 0 still breaks lines and puts a space after each colon, unlike no indent at
    // all. Empty arrays and objects stay on one line in every layout. With an indent of 3, "b" is
    // three levels deep and so has 9 spaces before it.
    const std::vector<Case> cases = {
        {std::nullopt, u"{\"a\":[1,{\"b\":[]}],\"s\":\"caf\u00E9\",\"o\":{}}"},
        {0u, u"{\n\"a\": [\n1,\n{\n\"b\": []\n}\n],\n\"s\": \"caf\u00E9\",\n\"o\": {}\n}"},
        {3u, u"{\n   \"a\": [\n      1,\n      {\n         \"b\": []\n      }\n   ],\n   \"s\": \"caf\u00E9\",\n"
             u"   \"o\": {}\n}"},
    };
    for (const Case& c : cases) {
        WriteOptions options;
        options.indent = c.indent;
        const std::string what = c.indent ? "indent " + std::to_string(*c.indent) : "compact";
        EXPECT_EQ(orvane::ToString(*doc, options), c.text) << what;
        // The older entry points have to agree with the options: ToIndentedString where an indent
        // is given, plain ToString where there is none.
        EXPECT_EQ(c.indent ? orvane::ToIndentedString(*doc, *c.indent) : doc->ToString(), c.text) << what;
        Collect out;
        orvane::WriteUtf8(*doc, out, options);
        EXPECT_EQ(out.text, orvane::platform::narrow(c.text)) << what; // narrowed as UTF-8
    }
    Collect defaults;
    orvane::WriteUtf8(*doc, defaults);
    Collect compact;
    orvane::WriteUtf8(*doc, compact, WriteOptions());
    EXPECT_EQ(defaults.text, compact.text);
}

TEST_F(OptionsTest, WriteErrorsAreThoseOfToStringInEveryLayout)
{
    ComPtr<IOrvane> doc = orvane::NewDocument();
    doc->Parse(u"{\"a\": {\"b\": 1}}");
    // This is the nested document itself and not a copy, so the bad value set through it is met
    // when the outer document is written.
    ComPtr<IOrvane> a = query<IOrvane>(doc->GetItem(u"a").unknown());
    a->SetItem(u"bad", Variant()); // VT_EMPTY has no text
    for (std::optional<unsigned> indent : {std::optional<unsigned>(), std::optional<unsigned>(0), std::optional<unsigned>(4)}) {
        WriteOptions options;
        options.indent = indent;
        // The message gives the variant type as four digits, 0000 for VT_EMPTY, followed by the
        // keys from the outermost to the failing one.
        orvane::platform::testing::expectError<orvane::EJSONEncodeException>(
            [&] { orvane::ToString(*doc, options); }, "Unsupported variant type 0000 \"a\" \"bad\"");
        Collect out;
        orvane::platform::testing::expectError<orvane::EJSONEncodeException>(
            [&] { orvane::WriteUtf8(*doc, out, options); }, "Unsupported variant type 0000 \"a\" \"bad\"");
    }
}

// The text of the parallel tests: records with nested arrays, strings beyond ASCII and a
// separator inside a string, so that both options change what the workers make.
std::string recordBytes(int n)
{
    // Gives an array of n records with a comma before each but the first. A record with a
    // three-digit number takes 59 bytes with its comma, far below the 256 of the buffer. The
    // bracket inside the name must not be taken for the end of an array.
    std::string s = "[";
    char buf[256];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s{\"id\":%d,\"name\":\"caf\xC3\xA9, %d]\",\"v\":[1,[2,\"\xE2\x82\xAC\"],{\"w\":[]}]}",
                      i ? "," : "", i, i);
        s += buf;
    }
    return s + "]";
}

TEST_F(OptionsTest, WorkerThreadsParseWithTheOptionsOfTheCall)
{
    // The process says: 1252, variant arrays, never in parallel. The call says otherwise.
    orvane::SetParallelParse(SIZE_MAX, 1);
    const std::string bytes = recordBytes(400);
    std::string utf16 = "\xFF\xFE";
    // Little-endian order: the low byte goes first, so the euro sign U+20AC becomes AC 20.
    for (char16_t u : orvane::DecodeText(bytes, CP_UTF8)) {
        utf16 += char(u & 0xFF);
        utf16 += char(u >> 8);
    }
    struct Input {
        const char* what;
        std::string bytes;
        bool arrayKept; // an array still open at an error is lost
    };
    // The last input drops 200 bytes: the closing bracket, three records of 59 bytes and 22 bytes
    // of the one before. What is left ends just inside the opening bracket of "v", so the $ stands
    // where a value is expected, deep in a late record.
    const std::vector<Input> inputs = {
        {"unmarked bytes", bytes, true},
        {"after a byte-order mark", "\xEF\xBB\xBF" + bytes, true},
        {"UTF-16LE", utf16, true},
        {"an error after the array", bytes + ",\"after\":$", true},
        {"an error in a late element", bytes.substr(0, bytes.size() - 200) + "$}]", false},
    };
    for (const auto& [what, input, arrayKept] : inputs) {
        // The reference run: one thread keeps the parse serial even though the threshold of 0
        // would let any length go parallel.
        ParseOptions serial;
        serial.codePage = CP_UTF8;
        serial.arraysAsObjects = true;
        serial.threads = 1;
        serial.parallelThreshold = 0;
        const std::string expected = dump(orvane::LoadBytes(input, serial));
        // Guards against an empty proof: if the process settings gave the same dump, equal results
        // below would not show that workers use the call's options. In the last input the array is
        // lost, so the difference lies in the error, whose position counts more characters when
        // UTF-8 is read as 1252.
        EXPECT_NE(expected, dump(orvane::LoadBytes(input))) << what << ": the options change the document";
        if (arrayKept) {
            EXPECT_NE(expected.find("d:[2:1,"), std::string::npos) << what << ": array objects in the elements";
        }
        // The dump includes the error's position and message, so every thread count has to find
        // the same error in the same place as the serial run.
        for (unsigned threads = 2; threads <= 9; ++threads) {
            ParseOptions parallel = serial;
            parallel.threads = threads;
            EXPECT_EQ(dump(orvane::LoadBytes(input, parallel)), expected) << what << ", " << threads << " threads";
        }
    }
    // The runs were taken: the workers' elements are in the document.
    for (unsigned threads : {2u, 5u}) {
        ParseOptions options;
        options.codePage = CP_UTF8;
        options.arraysAsObjects = true;
        options.parallelThreshold = 0;
        options.threads = threads;
        std::string text = bytes + "}";
        ComPtr<orvane::TOrvane> parallel = orvane::TOrvane::Create();
        parallel->SetArraysAsObjects(true);
        // The switch is on only round this call and is put back before the checks, so that no
        // later parse runs with it. The exact count expected below depends on it.
        orvane::AwaitParallelRuns(true);
        const orvane::ParallelStats done =
            orvane::ParseBytesInParallel(*parallel, text, orvane::ByteEncoding::Utf8, options, 0);
        orvane::AwaitParallelRuns(false);
        EXPECT_GE(done.chunks, 2u) << threads << " threads";
        // One chunk is not counted as taken: 5 chunks would give 4.
        EXPECT_EQ(done.taken, done.chunks - 1) << threads << " threads";
        // Unlike the parallel one, this document is not told to use array objects. The equal dumps
        // thus also show that the options passed in decide, not the document's own setting.
        ComPtr<orvane::TOrvane> one = orvane::TOrvane::Create();
        options.threads = 1;
        EXPECT_EQ(orvane::ParseBytesInParallel(*one, text, orvane::ByteEncoding::Utf8, options, 0).chunks, 0u);
        EXPECT_EQ(fuzz::dump(parallel.get()), fuzz::dump(one.get())) << threads << " threads";
    }
}

TEST_F(OptionsTest, TheThresholdAndTheThreadCountOfTheCallDecideWhetherRunsAreMade)
{
    orvane::SetParallelParse(0, 8); // the process would parse everything in parallel
    const std::string text = recordBytes(400) + "}";
    struct Case {
        const char* what;
        size_t threshold;
        unsigned threads;
        bool runs;
    };
    // The threshold is inclusive: a text exactly as long as the threshold is split, while a
    // threshold one byte higher keeps it serial.
    const std::vector<Case> cases = {
        {"one thread: the calling one alone", 0, 1, false},
        {"a threshold above the text", text.size() + 1, 4, false},
        {"a threshold at the text", text.size(), 4, true},
        {"never", SIZE_MAX, 4, false},
        {"three threads", 0, 3, true},
    };
    for (const Case& c : cases) {
        ParseOptions options;
        options.parallelThreshold = c.threshold;
        options.threads = c.threads;
        ComPtr<orvane::TOrvane> doc = orvane::TOrvane::Create();
        orvane::AwaitParallelRuns(true);
        const orvane::ParallelStats done = orvane::ParseBytesInParallel(*doc, text, orvane::ByteEncoding::Cp1252, options, 0);
        orvane::AwaitParallelRuns(false);
        // A chunk count of 0 is how the statistics say that the text was not split.
        EXPECT_EQ(done.chunks != 0, c.runs) << c.what;
        if (c.runs) {
            EXPECT_EQ(done.taken, done.chunks - 1) << c.what;
            EXPECT_GE(done.workers, 1u) << c.what;
            // The calling thread counts towards the limit, so 4 threads allow at most 3 workers.
            // Only cases with 3 or 4 threads get here, so the unsigned subtraction cannot wrap.
            EXPECT_LE(done.workers, c.threads - 1) << c.what;
        }
    }
}

} // namespace
