// The forms of text that loading reads besides one lenient JSON text: comments blanked, JSON
// Lines as an array of records, exact JSON only; which file names ask for them; where the root is
// a value rather than an object.
#include "orvane/load.h"

#include "orvane/platform/codepage.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Narrows UTF-16 one byte at a time through a callback. CP_UTF8 is passed by name, so the expected
// strings compare the same whatever code page a test has set.
std::string utf8(std::u16string_view s)
{
    std::string out;
    orvane::platform::forEachNarrowByte(s, orvane::platform::CP_UTF8, [&](uint8_t b) { out += char(b); });
    return out;
}

// Writes the FF FE mark, then two bytes for each UTF-16 unit, so unit n of the text starts at byte
// 2 + 2 * n. The byte offsets expected of UTF-16 texts rest on this.
std::string utf16le(std::u16string_view s)
{
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
        // Low byte first. For ASCII the high byte is zero, so the result must stay a std::string
        // with its length; passed on as a C string it would end after one character.
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// The three flags go by position: comments, lines, strict. The code page is set here too, so a
// test that wants another must change it on the result.
orvane::ParseOptions with(bool comments, bool lines, bool strict)
{
    orvane::ParseOptions options;
    options.codePage = orvane::platform::CP_UTF8;
    options.comments = comments;
    options.lines = lines;
    options.strict = strict;
    return options;
}

// The code page set by setCodePage outlives a single test, so TearDown sets 1252 again after each
// one. The tests here write their expected documents in UTF-8.
class LoadFormsTest : public ::testing::Test {
protected:
    void SetUp() override { orvane::platform::setCodePage(orvane::platform::CP_UTF8); }
    void TearDown() override { orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252); }
};

TEST_F(LoadFormsTest, CommentsAreBlanksOutsideStrings)
{
    struct Row {
        std::string text;
        std::string document;
    };
    // Comment marks count only outside strings, in double or single quotes alike. A comment left
    // open runs to the end of the text and takes the root's closing brace with it; the document
    // still loads without an error.
    const Row rows[] = {
        {"// a\n{\"a\":1}", "{\"a\":1}"},
        {"{\"a\":1 /* b */, \"c\":2}", "{\"a\":1,\"c\":2}"},
        {"{\"a\":\"x//y\", \"b\":\"/*z*/\"}", "{\"a\":\"x//y\",\"b\":\"/*z*/\"}"},
        {"{\"a\":\"q\\\"//\", \"b\":1}", "{\"a\":\"q\\\"//\",\"b\":1}"}, // an escaped quote keeps the string open
        {"{'a//b':'c/*d'}", "{\"a//b\":\"c/*d\"}"},
        {"{\"a\":1 /* open to the end", "{\"a\":1}"},
        {"{\"a\":1}//", "{\"a\":1}"},
        {"{\"a\":/**/2}", "{\"a\":2}"},
        {"{\"a\":1 / 2}", "{\"a\":1,\"/\":2}"}, // a lone slash is no comment: the lenient rules read it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(true, false, false));
        // The streamed message is evaluated only when the check fails, that is when there is an
        // error to read it from.
        EXPECT_FALSE(r.error) << r.error->message();
        EXPECT_EQ(utf8(r.document->ToString()), row.document);
        // UTF-16 text the same.
        std::u16string wide(row.text.begin(), row.text.end());
        // Widening char by char is right only because these rows are pure ASCII; a row with
        // multi-byte UTF-8 would need a real conversion.
        EXPECT_EQ(utf8(orvane::LoadBytes(utf16le(wide), with(true, false, false)).document->ToString()), row.document);
    }
    // An error keeps its place: comments become blanks, line breaks stay.
    const orvane::LoadResult r = orvane::LoadBytes("/* one\ntwo */ {\"a\": $}", with(true, false, false));
    ASSERT_TRUE(r.error);
    // Offset 21 is the "}" after "$", counted in the bytes as given. The first line with its line
    // feed takes 7 bytes, so the column is 21 - 7 + 1 = 15. Were comments cut out rather than
    // blanked, all three numbers would shift.
    EXPECT_EQ(r.error->byteOffset(), 21u);
    ASSERT_TRUE(r.errorPlace);
    EXPECT_EQ(r.errorPlace->line, 2u);
    EXPECT_EQ(r.errorPlace->column, 15u);
}

TEST_F(LoadFormsTest, JsonLinesAreAnArrayOfRecords)
{
    struct Row {
        std::string text;
        std::string document;
    };
    const Row rows[] = {
        {"{\"a\":1}\n{\"a\":2}\n", "{\"\":[{\"a\":1},{\"a\":2}]}"},
        {"{\"a\":1}\r\n\r\n  \n{\"a\":2}", "{\"\":[{\"a\":1},{\"a\":2}]}"}, // no line feed at the end
        {"1\n2\n300\n", "{\"\":[1,2,300]}"},
        {"\"x\"\ntrue\n[1]\nnull\n", "{\"\":[\"x\",true,[1],null]}"},
        {"", "{\"\":[]}"},
        {"\n\n", "{\"\":[]}"},
        {"\xEF\xBB\xBF{\"\xC3\xA9\":1}\n", "{\"\":[{\"\xC3\xA9\":1}]}"},
        {"{a=1;b=2}\n", "{\"\":[{\"a\":1,\"b\":2}]}"}, // each record by the lenient rules
        {"\xC3\xA9\n \xC3\xA9\n", "{\"\":[\"\xC3\xA9\",\"\xC3\xA9\"]}"}, // bytes beyond ASCII are no blanks
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(false, true, false));
        EXPECT_FALSE(r.error) << r.error->message();
        EXPECT_TRUE(r.rootIsValue);
        EXPECT_EQ(utf8(r.document->ToString()), row.document);
    }
    // Typed as the parser types an array: objects are VT_UNKNOWN, small integers VT_I2.
    EXPECT_EQ(orvane::LoadBytes("{}\n{}\n", with(false, true, false)).document->GetItem(u"").vt(),
              orvane::platform::VT_ARRAY | orvane::platform::VT_UNKNOWN);
    EXPECT_EQ(orvane::LoadBytes("1\n2\n", with(false, true, false)).document->GetItem(u"").vt(),
              orvane::platform::VT_ARRAY | orvane::platform::VT_I2);
    orvane::ParseOptions objects = with(false, true, false);
    objects.arraysAsObjects = true;
    orvane::LoadResult r = orvane::LoadBytes("{}\n[1]\n", objects);
    orvane::ComPtr<orvane::IJSONArray> array = orvane::platform::query<orvane::IJSONArray>(r.document->GetItem(u"").unknown());
    ASSERT_TRUE(array);
    EXPECT_EQ(array->Count(), 2);
    // UTF-16LE text.
    r = orvane::LoadBytes(utf16le(u"{\"a\":1}\n{\"a\":$}\n"), with(false, true, false));
    EXPECT_EQ(utf8(r.document->ToString()), "{\"\":[{\"a\":1}]}");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), "Line 2: JSON Unrecognized value type\r\n(#7)\"{\"a\":$ >>> } <<< \"");
    EXPECT_EQ(r.error->byteOffset(), 2u + 2 * 14);
    EXPECT_EQ(r.errorPlace->line, 2u);
    EXPECT_EQ(r.errorPlace->column, 7u);
}

TEST_F(LoadFormsTest, ABrokenLineEndsTheRecords)
{
    struct Row {
        std::string text;
        std::string document;
        orvane::DecodeReason reason;
        std::string message;
        uint64_t byteOffset;
        uint64_t line, column;
    };
    const Row rows[] = {
        {"{\"a\":1}\n{\"a\":2\n{\"a\":3}\n", "{\"\":[{\"a\":1}]}", orvane::DecodeReason::NotClosed,
         "Line 2: JSON with 1 objects or arrays not closed", 14, 2, 7},
        {"{\"a\":1}\n{\"a\":{\"b\":2}\n", "{\"\":[{\"a\":1}]}", orvane::DecodeReason::NotClosed,
         "Line 2: JSON with 1 objects or arrays not closed", 20, 2, 13},
        {"[1,\n2]\n", "{\"\":[]}", orvane::DecodeReason::UnexpectedBrace,
         "Line 1: JSON Unexpected \"}\" and end of array\r\n(#8)\"{\"\":[1, >>> } <<< \"", 3, 1, 4},
        {"\n\n{\"a\":\"\\q\"}\n", "{\"\":[]}", orvane::DecodeReason::UnknownEscape,
         "Line 3: JSON Unknown escape sequence\r\n(#8)\"{\"a\":\"\\ >>> q <<< \"}\"", 9, 3, 8},
        // A value line's key is decoded as in a document of its own: only where a value is stored.
        {"1\n\"a\" \"\\q\":[{1\n", "{\"\":[1]}", orvane::DecodeReason::ValueExpected,
         "Line 2: JSON Value expected\r\n(#18)\"...a\" \"\\q\":[{1} >>> | <<< \"", 14, 2, 13},
        {"{\"a\":1}x\n", "{\"\":[]}", orvane::DecodeReason::DataAfterRoot,
         "Line 1: JSON has unexpected data after root document \r\n(#8)\"{\"a\":1} >>> x <<< \"", 7, 1, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(false, true, false));
        EXPECT_EQ(utf8(r.document->ToString()), row.document);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->reason(), row.reason);
        EXPECT_EQ(r.error->message(), row.message);
        EXPECT_EQ(r.error->byteOffset(), row.byteOffset);
        ASSERT_TRUE(r.errorPlace);
        EXPECT_EQ(r.errorPlace->line, row.line);
        EXPECT_EQ(r.errorPlace->column, row.column);
    }
}

// The byte offset of an error is that of its character in the line's own encoding: a code page
// 1252 line holds one character per byte, and UTF-8 in the 65001 code page reads a malformed form
// byte by byte.
TEST_F(LoadFormsTest, ABrokenLinePlacesItsErrorInItsOwnEncoding)
{
    struct Row {
        std::string text;
        int codePage;
        uint64_t byteOffset;
        uint64_t column;
    };
    const Row rows[] = {
        {"{\"a\":1}\n{\"\xC3\xA9\xC3\xA9\":$}\n", orvane::platform::CP_WINDOWS_1252, 8 + 9, 10},
        {"{\"a\":1}\n{\"\xC3\xA9\xC3\xA9\":$}\n", orvane::platform::CP_UTF8, 8 + 9, 8},
        {"{\"a\":1}\n{\"\xC0\xAF\":$}\n", orvane::platform::CP_UTF8, 8 + 7, 7},
        {"{\"a\":1}\n\xE9 $\n", orvane::platform::CP_WINDOWS_1252, 8 + 3, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        orvane::ParseOptions options = with(false, true, false);
        options.codePage = row.codePage;
        const orvane::LoadResult r = orvane::LoadBytes(row.text, options);
        EXPECT_EQ(utf8(r.document->ToString()), "{\"\":[{\"a\":1}]}");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->byteOffset(), row.byteOffset);
        ASSERT_TRUE(r.errorPlace);
        EXPECT_EQ(r.errorPlace->line, 2u);
        EXPECT_EQ(r.errorPlace->column, row.column);
    }
}

// Records are read one after another by one parser: what a record holds never depends on the
// records before it, however lenient its line.
TEST_F(LoadFormsTest, EachRecordIsReadByItself)
{
    struct Row {
        std::string text;
        std::string document;
    };
    const Row rows[] = {
        // A value line with more items after its value keeps its first value, or the last under
        // the empty key; two such lines never merge their objects.
        {"1 \"\":{\"b\":2}\n4 \"\":{\"c\":3}\n2 x:3\n[1] \"\":\"s\"\n3\n", "{\"\":[{\"b\":2},{\"c\":3},2,\"s\",3]}"},
        {"\"a\"\n x:{\"y\":1}\n\"b\"\n", "{\"\":[\"a\",{\"y\":1},\"b\"]}"},
        {"{\"a\":{\"x\":1}}\n{\"a\":{\"y\":2}}\n", "{\"\":[{\"a\":{\"x\":1}},{\"a\":{\"y\":2}}]}"},
        {"[[1,2],{\"k\":[]}]\n[\"s\",1.5]\n", "{\"\":[[[1,2],{\"k\":[]}],[\"s\",1.5]]}"},
    };
    for (const bool flat : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            orvane::ParseOptions options = with(false, true, false);
            options.flatRecord = flat;
            const orvane::LoadResult r = orvane::LoadBytes(row.text, options);
            EXPECT_FALSE(r.error) << r.error->message();
            EXPECT_EQ(utf8(r.document->ToString()), row.document);
            std::u16string wide(row.text.begin(), row.text.end());
            EXPECT_EQ(utf8(orvane::LoadBytes(utf16le(wide), options).document->ToString()), row.document);
        }
    }
    // A value line is read as the value of the empty key: alone, with more after it, or broken,
    // it gives what the same text in braces gives, message and position included.
    const std::string values[] = {"1,", " [1,[2]] ", "1;", "\"a\" ", "x:1", "[1] \"\":2", ",1", "[1,2]]", ";x",
                                  "true]", "[1,2", "[[1],2.5,\"s\"", "\"a\" \"\\q\":[{1"};
    for (const std::string& line : values) {
        SCOPED_TRACE(line);
        const orvane::LoadResult asLine = orvane::LoadBytes(line + "\n", with(false, true, false));
        const orvane::LoadResult asText = orvane::LoadBytes("{\"\":" + line + "}", with(false, false, false));
        ASSERT_EQ(bool(asLine.error), bool(asText.error));
        if (asText.error) {
            EXPECT_EQ(asLine.error->message(), "Line 1: " + asText.error->message());
            EXPECT_EQ(asLine.error->position(), asText.error->position());
            EXPECT_EQ(utf8(asLine.document->ToString()), "{\"\":[]}");
        } else {
            const std::string text = utf8(asText.document->ToString()); // {"":VALUE}
            EXPECT_EQ(utf8(asLine.document->ToString()), "{\"\":[" + text.substr(4, text.size() - 5) + "]}");
        }
    }
    // Objects in different records are different documents.
    const orvane::LoadResult r = orvane::LoadBytes("[{}]\n[{}]\n", with(false, true, false));
    const orvane::platform::Variant records = r.document->GetItem(u"");
    const orvane::platform::Variant first = records.array().get(0), second = records.array().get(1);
    EXPECT_NE(first.array().get(0).unknown(), second.array().get(0).unknown());
}

TEST_F(LoadFormsTest, StrictLoadsExactJsonOnly)
{
    // Any value at the root; one that is no object under the empty key.
    struct Good {
        std::string text;
        std::string document;
        // Tells [1,2] from an object that really has an empty key, since both give the same
        // document.
        bool rootIsValue;
    };
    const Good good[] = {
        {"{\"a\":[1,{\"b\":null}]}", "{\"a\":[1,{\"b\":null}]}", false},
        {"[1,2]", "{\"\":[1,2]}", true},
        {" \n[1,2] ", "{\"\":[1,2]}", true},
        {"\"text\"", "{\"\":\"text\"}", true},
        {"  12.5  ", "{\"\":12.5}", true},
        {"false", "{\"\":false}", true},
        {"\xEF\xBB\xBF{}", "{}", false},
    };
    for (const Good& row : good) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(false, false, true));
        EXPECT_FALSE(r.error) << r.error->message();
        EXPECT_EQ(utf8(r.document->ToString()), row.document);
        EXPECT_EQ(r.rootIsValue, row.rootIsValue);
    }
    // Anything else: the first deviation, and nothing loaded.
    struct Bad {
        std::string text;
        std::string message;
        uint64_t byteOffset;
        uint64_t line, column;
    };
    const Bad bad[] = {
        {"{\"a\":1,\"b\":tru}", orvane::kStrictUnknownWord, 11, 1, 12},
        {"{\"a\":1,\n\"b\":\"cut", orvane::kStrictEndsInString, 16, 2, 9},
        {"a=1", orvane::kStrictUnknownWord, 0, 1, 1},
        {utf16le(u"{}"), orvane::kStrictExpectedValue, 0, 1, 1},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(false, false, true));
        // Unlike a lenient load, which keeps a partial document, a strict failure leaves an empty
        // one; the document itself still exists.
        EXPECT_EQ(utf8(r.document->ToString()), "{}");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->reason(), orvane::DecodeReason::NotStrict);
        EXPECT_EQ(r.error->message(), row.message);
        // A strict error carries no character position and its message quotes no text; the byte
        // offset and errorPlace alone say where it lies.
        EXPECT_EQ(r.error->position(), 0u);
        EXPECT_EQ(r.error->byteOffset(), row.byteOffset);
        ASSERT_TRUE(r.errorPlace);
        EXPECT_EQ(r.errorPlace->line, row.line);
        EXPECT_EQ(r.errorPlace->column, row.column);
    }
}

// Exact JSON Lines hold nothing but records and blank lines: a zero byte or another control
// character is refused where it stands, not taken as the end of the text or as a blank, and the
// records after it are not dropped without a word.
TEST_F(LoadFormsTest, StrictJsonLinesRefuseZeroBytesAndControlCharacters)
{
    using namespace std::string_literals;
    struct Row {
        std::string text;
        std::string message;
        uint64_t byteOffset;
        uint64_t line, column;
    };
    // The s suffix keeps the zero bytes: a plain literal turned into a std::string would stop at
    // the first one. The first record is 7 bytes, so a bad byte right after it lies at 7, column
    // 8, and one that opens the second line at 8, column 1. The message depends on whether a value
    // came before it on that line.
    const Row rows[] = {
        {"{\"a\":1}\n\0\n{\"b\":2}\n"s, "Line 2: "s + orvane::kStrictExpectedValue, 8, 2, 1},
        {"{\"a\":1}\n\0{\"b\":2}\n"s, "Line 2: "s + orvane::kStrictExpectedValue, 8, 2, 1},
        {"{\"a\":1}\0\n{\"b\":2}\n"s, "Line 1: "s + orvane::kStrictDataAfterValue, 7, 1, 8},
        {"{\"a\":1}\n\x0B\n{\"b\":2}\n"s, "Line 2: "s + orvane::kStrictExpectedValue, 8, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const orvane::LoadResult r = orvane::LoadBytes(row.text, with(false, true, true));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->reason(), orvane::DecodeReason::NotStrict);
        EXPECT_EQ(r.error->message(), row.message);
        EXPECT_EQ(r.error->byteOffset(), row.byteOffset);
        ASSERT_TRUE(r.errorPlace);
        EXPECT_EQ(r.errorPlace->line, row.line);
        EXPECT_EQ(r.errorPlace->column, row.column);
    }
    // Blanks of JSON (space, tab, carriage return) still make a blank line.
    const orvane::LoadResult r = orvane::LoadBytes("{\"a\":1}\n \t\r\n{\"b\":2}\r\n", with(false, true, true));
    EXPECT_FALSE(r.error) << r.error->message();
    // The carriage return before a line feed is a blank too, so CRLF files pass the strict form.
    EXPECT_EQ(utf8(r.document->ToString()), "{\"\":[{\"a\":1},{\"b\":2}]}");
}

// Without options the text is read as before; whether its root is an array is told.
TEST_F(LoadFormsTest, TheRootOfAnArrayText)
{
    // Leading blanks do not hide the bracket, nor does the UTF-16 mark two lines down.
    EXPECT_TRUE(orvane::LoadBytes("[1]").rootIsValue);
    EXPECT_TRUE(orvane::LoadBytes("  [1]").rootIsValue);
    EXPECT_TRUE(orvane::LoadBytes(utf16le(u" [1]")).rootIsValue);
    // This text gives the same document as "[1]", so rootIsValue is the sole way to tell them
    // apart here. A root without braces, as in the next line, counts as an object.
    EXPECT_FALSE(orvane::LoadBytes("{\"\":[1]}").rootIsValue);
    EXPECT_FALSE(orvane::LoadBytes("a=[1]").rootIsValue);
    EXPECT_FALSE(orvane::LoadBytes("").rootIsValue);
    // With comments off the slashes are ordinary lenient text: "//" becomes a key with the word
    // "c" as its value, and the object that follows lands under the empty key.
    EXPECT_EQ(utf8(orvane::LoadBytes("// c\n{\"a\":1}").document->ToString()), "{\"//\":\"c\",\"\":{\"a\":1}}");
}

TEST_F(LoadFormsTest, FileNamesThatAskForAForm)
{
    struct Row {
        const char* name;
        bool lines, comments;
    };
    // The ending is matched with its dot and in lower case only, so "jsonl" and "a.JSONL" ask for
    // nothing. A final .jsonz is looked through to the ending before it, but .txt is not.
    const Row rows[] = {
        {"a.jsonl", true, false},     {"a.ndjson", true, false},     {"a.ldjson", true, false},
        {"a.jsonl.jsonz", true, false}, {"a.ndjson.jsonz", true, false}, {"a.jsonc", false, true},
        {"a.jsonc.jsonz", false, true}, {"a.json", false, false},     {"a.jsonz", false, false},
        {"a.JSONL", false, false},    {"a.jsonl.txt", false, false}, {"jsonl", false, false},
        {".jsonl", true, false},      {"a.JSONC", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(orvane::IsJsonLinesFileName(row.name), row.lines);
        EXPECT_EQ(orvane::IsCommentedFileName(row.name), row.comments);
    }
    orvane::platform::testing::TempFolder folder;
    const std::string lines = folder.write("log.ndjson", "{\"a\":1}\n{\"a\":2}\n");
    // No options are passed, so the form comes from the file's name alone.
    EXPECT_EQ(utf8(orvane::LoadFile(lines).document->ToString()), "{\"\":[{\"a\":1},{\"a\":2}]}");
    const std::string commented = folder.write("s.jsonc", "{\"a\":1 // one\n}");
    EXPECT_EQ(utf8(orvane::LoadFile(commented).document->ToString()), "{\"a\":1}");
    const std::string plain = folder.write("s.json", "{\"a\":1 /* x */}");
    // Checks only that the comment was not blanked, not what the lenient rules make of it.
    EXPECT_NE(utf8(orvane::LoadFile(plain).document->ToString()), "{\"a\":1}");
}

// Texts put together from pieces that matter to these forms, in every combination of the
// options and encodings: loading always gives a document, and an error says where it lies.
TEST_F(LoadFormsTest, HostileTextsInEveryForm)
{
    // Besides whole tokens there are broken ones: a lone lead byte C3, a mark that can land in
    // mid-text, and a zero byte.
    const char* pieces[] = {"{", "}", "[", "]", "\"", "'", "\\", "//", "/*", "*/", "\n", "\r\n", " ", ",", ":", "=",
                            ";", "a", "1", "-", ".5e", "$F", "#65", "true", "\xC3\xA9", "\xC3", "\xEF\xBB\xBF", "\0"};
    // A fixed seed, with plain remainders rather than library distributions, gives the same texts
    // on each run, so a failure can be repeated.
    std::mt19937 rng(19);
    for (int k = 0; k < 20000; ++k) {
        std::string text;
        // From 0 to 23 pieces; none gives the empty text.
        const int n = int(rng() % 24);
        for (int i = 0; i < n; ++i) {
            const char* piece = pieces[rng() % std::size(pieces)];
            // The "\0" piece looks like an empty C string, so its zero byte has to be added by
            // hand or it would never reach the text.
            text += *piece ? std::string(piece) : std::string(1, '\0');
        }
        const int form = int(rng() % 8);
        // Each bit of form is one option: 1 comments, 2 lines, 4 strict. Form 5, for example, is
        // comments with strict.
        orvane::ParseOptions options = with(form & 1, form & 2, form & 4);
        options.codePage = rng() % 2 ? orvane::platform::CP_UTF8 : orvane::platform::CP_WINDOWS_1252;
        std::string bytes = text;
        if (rng() % 4 == 0) {
            // Bytes are widened singly, so the two bytes of a UTF-8 form become two units. That
            // does no harm here, as no document's content is compared.
            std::u16string wide(text.begin(), text.end());
            bytes = utf16le(wide);
            // The mark is there even for an empty text, so there is always a byte to take off;
            // with no pieces just FF remains.
            if (rng() % 2)
                bytes.pop_back(); // an odd last byte
        }
        SCOPED_TRACE(::testing::Message() << "form " << form << " text " << ::testing::PrintToString(bytes));
        const orvane::LoadResult r = orvane::LoadBytes(bytes, options);
        // Stops the test at once, as the lines below use the document.
        ASSERT_TRUE(r.document);
        (void)r.document->ToString();
        if (r.error) {
            ASSERT_TRUE(r.errorPlace);
            EXPECT_GE(r.errorPlace->line, 1u);
            EXPECT_GE(r.errorPlace->column, 1u);
            // An error may have no byte offset. One equal to the size is allowed, since an error
            // can lie at the end of the text.
            if (r.error->byteOffset()) {
                EXPECT_LE(*r.error->byteOffset(), bytes.size());
            }
            // rfind from position 0 tests for the prefix without searching further. NotStrict
            // errors are left out of this check.
            if (options.lines && r.error->reason() != orvane::DecodeReason::NotStrict) {
                EXPECT_EQ(r.error->message().rfind("Line ", 0), 0u) << r.error->message();
            }
        }
        // Holds whether or not the load failed, for all encodings and with strict on or off.
        if (options.lines) {
            EXPECT_TRUE(r.rootIsValue);
        }
    }
}

} // namespace
