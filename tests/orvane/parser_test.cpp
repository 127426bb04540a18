// The lenient parser: the grammar and its leniencies, values and their kinds, the unification of
// array element types, escapes and Pascal strings, every error message with its excerpt, what
// stays stored after an error, recycling into a cleared document, document arrays, the
// array-object option, and nesting a million levels deep.
#include "orvane/parser.h"
#include "orvane/store.h"

#include "orvane/fakes.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"

#include "support/expect_error.h"
#include "support/library_test.h"

#include <gtest/gtest.h>

#include <functional>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane {
namespace {

using orvane::platform::VT_ARRAY;
using orvane::platform::VT_BOOL;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_EMPTY;
using orvane::platform::VT_I2;
using orvane::platform::VT_I4;
using orvane::platform::VT_I8;
using orvane::platform::VT_NULL;
using orvane::platform::VT_R8;
using orvane::platform::VT_UNKNOWN;
using orvane::platform::VT_VARIANT;
using orvane::platform::testing::expectError;
using testing::FakeOrvaneArray;

// A text with embedded U+0000 kept: the length comes from the literal.
template <size_t N>
std::u16string T(const char16_t (&s)[N])
{
    // N counts the terminating null of the literal, so N - 1 drops that one and keeps the rest. A
    // string built from the bare pointer would stop at the first U+0000: the row T(u"{\"a\":\0
    // 1}") would shrink to {"a": and raise instead of giving 1.
    return std::u16string(s, N - 1);
}

std::string dumpText(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// so finite values with equal dumps are the same value, the sign of zero included. The smallest
// subnormal, written 4.9e-324 in a test, therefore dumps as 5e-324.
std::string dumpDouble(double d)
{
    char buf[64];
    // to_chars writes no terminating null, so the string is built from the range up to r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Declared ahead because dumpValue and dumpDoc call each other, one level of recursion for each
// level of nesting. A document as deep as those in the depth test must not be dumped this way.
std::string dumpDoc(TOrvane& doc);

// A compact description of a value: its kind and content.
std::string dumpValue(const Variant& v)
{
    // Matches the plain kinds only. An array's kind is VT_ARRAY combined with its element type, so
    // it reaches the default case and is taken apart after the switch.
    switch (v.vt()) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_BOOL: return v.boolean() ? "true" : "false";
    case VT_I2: return "i2:" + std::to_string(v.i2());
    case VT_I4: return "i4:" + std::to_string(v.i4());
    case VT_I8: return "i8:" + std::to_string(v.i8());
    case VT_R8: return "r8:" + dumpDouble(v.r8());
    case VT_BSTR: return "s\"" + dumpText(v.bstr().view()) + "\"";
    case VT_UNKNOWN: {
        // Three kinds of object can stand behind VT_UNKNOWN here: a nested document, an array
        // object from the array-object option, and anything else, such as a caller's own array,
        // which is dumped only as "unknown".
        if (TOrvane* doc = TOrvane::From(v.unknown()))
            return dumpDoc(*doc);
        if (auto* array = dynamic_cast<TJSONArray*>(v.unknown())) {
            std::string out = "obj[";
            // Elements keep their kind prefix here, as an array object has no common element type
            // to name in front: [2,3] dumps as obj[i2:2,i2:3], against I2[2,3] for a typed array.
            for (int32_t i = 0; i < array->Length(); ++i)
                out += (i ? "," : "") + dumpValue(array->Elements()[i]);
            return out + "]";
        }
        return "unknown";
    }
    default:
        break;
    }
    if (v.isArray()) {
        const VarArray& a = v.array();
        std::string out;
        switch (a.elemType()) {
        case VT_I2: out = "I2"; break;
        case VT_I4: out = "I4"; break;
        case VT_R8: out = "R8"; break;
        case VT_BSTR: out = "S"; break;
        case VT_BOOL: out = "B"; break;
        case VT_UNKNOWN: out = "U"; break;
        case VT_VARIANT: out = "V"; break;
        default: out = "?"; break;
        }
        // A lower bound shows up only when it is not 0. No expected string contains "(low", so a
        // parsed array that started elsewhere would fail its row.
        if (a.lowBound() != 0)
            out += "(low " + std::to_string(a.lowBound()) + ")";
        out += "[";
        for (int32_t i = 0; i < a.count(); ++i) {
            const Variant e = a.get(i);
            std::string text = dumpValue(e);
            // Typed arrays show their elements without the kind, which the array names.
            if (a.elemType() != VT_VARIANT && a.elemType() != VT_UNKNOWN && a.elemType() != VT_BOOL) {
                // In a VT_I2 array the element text "i2:1" becomes "1", giving I2[1]. Strings are
                // left whole, since a colon there can belong to the content, and so they keep
                // their quotes and the leading s.
                const size_t colon = text.find(':');
                if (colon != std::string::npos && a.elemType() != VT_BSTR)
                    text = text.substr(colon + 1);
            }
            out += (i ? "," : "") + text;
        }
        return out + "]";
    }
    return "kind " + std::to_string(v.vt());
}

// The current items in storage order, as {key:value,...}.
std::string dumpDoc(TOrvane& doc)
{
    std::string out = "{";
    // The comma depends on what has been printed and not on i, because the record at index 0 may
    // be stale and skipped.
    bool first = true;
    for (int32_t i = 0; i < doc.ItemCount(); ++i) {
        // ItemCount also counts records that Clear left behind. Skipping the stale ones is what
        // makes the dump equal to what a caller can read, so tests that care about leftovers check
        // ItemCount on its own.
        if (!doc.IsCurrent(i))
            continue;
        out += (first ? "" : ",") + dumpText(doc.Item(i).Key.view()) + ":" + dumpValue(doc.Item(i).Value);
        first = false;
    }
    return out + "}";
}

// Every test runs under Windows-1252 and ends with as many library objects alive as it began.
using ParserTest = testing::LibraryTest;

// One accepted text: a label for the failure trace, the input, and the dumpDoc output expected
// from a new document that parsed it.
struct GoodCase {
    const char* what;
    std::u16string text;
    std::string items;
};

// Each row gets its own document, so keys stored by one row cannot merge into the next. An
// unexpected exception is recorded as a failure and the dump is still compared, so a bad row shows
// what it had stored and the remaining rows run.
void checkGood(const std::vector<GoodCase>& cases)
{
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + dumpText(c.text));
        ComPtr<TOrvane> doc = TOrvane::Create();
        try {
            doc->Parse(c.text);
        } catch (const orvane::platform::Exception& e) {
            ADD_FAILURE() << "raised: " << e.message();
        }
        EXPECT_EQ(dumpDoc(*doc), c.items);
    }
}

// The rows also mark where leniency ends. A missing closing brace is forgiven for the root alone,
// and a trailing comma is forgiven before a closing bracket but not at the end of the text; the
// opposite cases stand in the error table.
TEST_F(ParserTest, LenientGrammar)
{
    // A bare word is read differently as a key and as a value. In {a,}]:1} the key runs on to the
    // colon and is "a,}]", while in a:1} the brace ends the value. Repeated keys keep the record
    // of their first appearance: b, a, b gives b before a, with b's last value. Objects are the
    // exception to replacement, as a second object under the same key is merged into the first.
    checkGood({
        {"empty text", u"", "{}"},
        {"blanks only", u" \t\r\n ", "{}"},
        {"a lone opening brace", u"{", "{}"},
        {"an empty object", u"{}", "{}"},
        {"an empty object with blanks after", u" { } \r\n", "{}"},
        {"JSON", u"{\"a\":1,\"b\":\"x\"}", "{a:i2:1,b:s\"x\"}"},
        {"no braces, equals, semicolons", u"a=1;b=2", "{a:i2:1,b:i2:2}"},
        {"unquoted keys, no separators", u"{a:1 b:2}", "{a:i2:1,b:i2:2}"},
        {"equals and colon-equals", u"{\"a\"=1,\"b\":=2}", "{a:i2:1,b:i2:2}"},
        {"nothing between key and value", u"{\"a\" 1 \"b\"\"x\"}", "{a:i2:1,b:s\"x\"}"},
        {"nothing between items", u"{\"a\":1\"b\":2}", "{a:i2:1,b:i2:2}"},
        {"semicolons between items", u"{\"a\":1;\"b\":2}", "{a:i2:1,b:i2:2}"},
        {"a trailing comma in an object", u"{\"a\":1,}", "{a:i2:1}"},
        {"a trailing comma in an array", u"{\"a\":[1,2,]}", "{a:I2[1,2]}"},
        {"semicolons and blanks in an array", u"{\"a\":[1;2 3]}", "{a:I2[1,2,3]}"},
        {"a key without a value", u"{\"a\":}", "{}"},
        {"a bare key without a value", u"{a=}", "{}"},
        {"the root's closing brace missing", u"{\"a\":1", "{a:i2:1}"},
        {"an unterminated string runs to the end", u"{\"a\":\"abc", "{a:s\"abc\"}"},
        {"an escaped quote at the end", u"{\"a\":\"ab\\\"", "{a:s\"ab\"\"}"},
        {"an embedded U+0000 is a blank", T(u"{\"a\":\0 1}"), "{a:i2:1}"},
        {"blanks then an array: under the empty key", u" [1,2]", "{:I2[1,2]}"},
        {"the empty key, quoted", u"{\"\":[1,2]}", "{:I2[1,2]}"},
        {"a bare word may hold { and [", u"a=x{y[z", "{a:s\"x{y[z\"}"},
        {"a bare key stops at an equals sign", u"k=v w=x", "{k:s\"v\",w:s\"x\"}"},
        {"a bare key takes , } and ]", u"{a,}]:1}", "{a,}]:i2:1}"},
        {"repeated keys keep the last value, first place", u"{\"b\":1,\"a\":2,\"b\":3}", "{b:i2:3,a:i2:2}"},
        {"two objects under one key merge", u"{\"a\":{\"x\":1},\"a\":{\"y\":2}}", "{a:{x:i2:1,y:i2:2}}"},
        {"an object replaces a scalar", u"{\"a\":1,\"a\":{\"y\":2}}", "{a:{y:i2:2}}"},
        {"a scalar replaces an object", u"{\"a\":{\"y\":2},\"a\":1}", "{a:i2:1}"},
        {"nesting", u"{\"a\":{\"b\":{\"c\":[1,{\"d\":[true]}]}}}", "{a:{b:{c:V[i2:1,{d:B[true]}]}}}"},
        {"values after an array element object", u"{\"a\":[{\"x\":1},[2],3],\"b\":4}",
         "{a:V[{x:i2:1},I2[2],i2:3],b:i2:4}"},
        {"keys are decoded only when a value is stored", u"{\"a\\q\":}", "{}"},
    });
}

// The kind follows from the way a number is written and from its magnitude without the sign.
// Unsigned integers up to 127 are VT_I2, magnitudes up to 2147483647 are VT_I4, up to 2^63 - 1
// VT_I8, and larger ones VT_R8. A minus sign rules out VT_I2, and a point or an exponent gives
// VT_R8 even for a whole value.
TEST_F(ParserTest, ValuesAndKinds)
{
    // The rows sit on both sides of each limit. For instance -2147483648 would fit 32 bits, yet
    // its magnitude 2147483648 is above 2147483647, so it is VT_I8. In the same way -2^63 becomes
    // VT_R8. Hexadecimal numbers climb the same steps: $7F is 127 and VT_I2, $FF is 255 and VT_I4.
    checkGood({
        {"true, false, null", u"{a:true,b:false,c:null}", "{a:true,b:false,c:null}"},
        {"words in other cases are strings", u"{a:True,b:NULL,c:nil,d:abc}", "{a:s\"True\",b:s\"NULL\",c:s\"nil\",d:s\"abc\"}"},
        {"a word must be whole", u"{a:truex,b:nulls}", "{a:s\"truex\",b:s\"nulls\"}"},
        {"0", u"n=0", "{n:i2:0}"},
        {"127 is VT_I2", u"n=127", "{n:i2:127}"},
        {"128 is VT_I4", u"n=128", "{n:i4:128}"},
        {"-1 is VT_I4", u"n=-1", "{n:i4:-1}"},
        {"-0 is VT_I4 0", u"n=-0", "{n:i4:0}"},
        {"a lone minus is VT_I4 0", u"n=-", "{n:i4:0}"},
        {"-128", u"n=-128", "{n:i4:-128}"},
        {"2147483647 is VT_I4", u"n=2147483647", "{n:i4:2147483647}"},
        {"-2147483647 is VT_I4", u"n=-2147483647", "{n:i4:-2147483647}"},
        {"2147483648 is VT_I8", u"n=2147483648", "{n:i8:2147483648}"},
        {"-2147483648 is VT_I8", u"n=-2147483648", "{n:i8:-2147483648}"},
        {"2^63 - 1 is VT_I8", u"n=9223372036854775807", "{n:i8:9223372036854775807}"},
        {"-(2^63 - 1)", u"n=-9223372036854775807", "{n:i8:-9223372036854775807}"},
        {"2^63 does not wrap: VT_R8", u"n=9223372036854775808", "{n:r8:9223372036854775808}"},
        {"-2^63 is VT_R8", u"n=-9223372036854775808", "{n:r8:-9223372036854775808}"},
        {"2^64 does not wrap", u"n=18446744073709551616", "{n:r8:18446744073709551616}"},
        {"a long integer, correctly rounded", u"n=123456789012345678901234567890", "{n:r8:1.2345678901234568e+29}"},
        {"leading zeros", u"n=007", "{n:i2:7}"},
        {"$7F is VT_I2", u"n=$7F", "{n:i2:127}"},
        {"$FF is VT_I4", u"n=$FF", "{n:i4:255}"},
        {"lower-case hex", u"n=$ff", "{n:i4:255}"},
        {"$80000000 is VT_I8", u"n=$80000000", "{n:i8:2147483648}"},
        {"$7FFFFFFFFFFFFFFF", u"n=$7FFFFFFFFFFFFFFF", "{n:i8:9223372036854775807}"},
        {"$8000000000000000 does not wrap", u"n=$8000000000000000", "{n:r8:9223372036854775808}"},
        {"17 hex digits", u"n=$10000000000000000", "{n:r8:18446744073709551616}"},
        {"1e2 is VT_R8 100", u"n=1e2", "{n:r8:100}"},
        {"1.5e3", u"n=1.5e3", "{n:r8:1500}"},
        {"1.", u"n=1.", "{n:r8:1}"},
        {"1e: an exponent without digits is 0", u"n=1e", "{n:r8:1}"},
        {"1E+", u"n=1E+", "{n:r8:1}"},
        {"-.5", u"n=-.5", "{n:r8:-0.5}"},
        {"1.5E-7", u"n=1.5E-7", "{n:r8:1.5e-07}"},
        {"a signed exponent", u"n=2.5e+2", "{n:r8:250}"},
        {"0.1, correctly rounded", u"n=0.1", "{n:r8:0.1}"},
        {"a hard case of rounding", u"n=2.2250738585072011e-308", "{n:r8:2.225073858507201e-308}"},
        {"the largest double", u"n=1.7976931348623157e308", "{n:r8:1.7976931348623157e+308}"},
        {"a subnormal", u"n=4.9e-324", "{n:r8:5e-324}"},
        {"underflow gives 0", u"n=1e-400", "{n:r8:0}"},
        {"negative underflow gives -0", u"n=-1e-400", "{n:r8:-0}"},
        {"underflow with a huge exponent", u"n=1e-99999999999999999999", "{n:r8:0}"},
        {"zero with a huge exponent", u"n=0e99999999999", "{n:r8:0}"},
        {"a second point ends the number", u"a=1.2.3;", "{a:r8:1.2}"},
        {"a number ends at a letter", u"a=12abc=3", "{a:i2:12,abc:i2:3}"},
    });
}

TEST_F(ParserTest, StringsEscapesAndPascalStrings)
{
    // Character codes keep their low 16 bits: #70000 is 70000 - 65536 = 4464, which is 0x1170.
    // Backslash escapes are decoded in double-quoted strings and bare words, in keys as well as
    // values, but not between single quotes.
    checkGood({
        {"simple escapes", u"{a:\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", "{a:s\"\"\\/\\u0008\\u000C\\u000A\\u000D\\u0009\"}"},
        {"\\u00e9", u"{a:\"\\u00e9\"}", "{a:s\"\\u00E9\"}"},
        {"\\x41", u"{a:\"\\x41\"}", "{a:s\"A\"}"},
        {"\\u upper and lower case", u"{a:\"\\u00C9\\u00e9\\xFf\"}", "{a:s\"\\u00C9\\u00E9\\u00FF\"}"},
        {"a surrogate pair in two escapes", u"{a:\"\\ud83d\\ude00\"}", "{a:s\"\\uD83D\\uDE00\"}"},
        {"a lone surrogate is kept", u"{a:\"\\ud83d\"}", "{a:s\"\\uD83D\"}"},
        {"\\u0000", u"{a:\"x\\u0000y\"}", "{a:s\"x\\u0000y\"}"},
        {"text around escapes", u"{a:\"ab\\ncd\\tef\"}", "{a:s\"ab\\u000Acd\\u0009ef\"}"},
        {"a string without escapes, longer than a vector", u"{a:\"abcdefghijklmnopqrstuvwxyz0123456789\"}",
         "{a:s\"abcdefghijklmnopqrstuvwxyz0123456789\"}"},
        {"an escape after a long run", u"{a:\"abcdefghijklmnopq\\\"rstuvwxyz\"}", "{a:s\"abcdefghijklmnopq\"rstuvwxyz\"}"},
        {"escapes in a bare word", u"a=x\\ty", "{a:s\"x\\u0009y\"}"},
        {"escapes in a bare key", u"{a\\tb:1}", "{a\\u0009b:i2:1}"},
        {"escaped quote in a key", u"{\"a\\\"b\":1}", "{a\"b:i2:1}"},
        {"non-ASCII text", u"{\"\u00e9t\u00e9\":\"\u03b1\u03b2\"}", "{\\u00E9t\\u00E9:s\"\\u03B1\\u03B2\"}"},
        {"Pascal: doubled quotes, #nn, #$nn", u"{a:'It''s'#32#$41}", "{a:s\"It's A\"}"},
        {"Pascal: parts and line breaks", u"{a:'It''s'#13#10'done'}", "{a:s\"It's\\u000D\\u000Adone\"}"},
        {"Pascal: empty", u"{a:''}", "{a:s\"\"}"},
        {"Pascal: one quote", u"{a:''''}", "{a:s\"'\"}"},
        {"Pascal: # alone is U+0000", u"{a:#}", "{a:s\"\\u0000\"}"},
        {"Pascal: #$ alone is U+0000", u"{a:#$}", "{a:s\"\\u0000\"}"},
        {"Pascal: five digits modulo 65536", u"{a:#70000}", "{a:s\"\\u1170\"}"},
        {"Pascal: four hex digits", u"{a:#$20AC}", "{a:s\"\\u20AC\"}"},
        {"Pascal: unterminated", u"{a:'abc", "{a:s\"abc\"}"},
        {"Pascal: no escapes inside", u"{a:'x\\n'}", "{a:s\"x\\n\"}"},
        {"Pascal key", u"{'k''q':1,#65:2}", "{k'q:i2:1,A:i2:2}"},
    });
}

// The element type is the narrowest one that unifying the elements allows. VT_I2 widens to VT_I4,
// and both widen to VT_R8. Strings, Booleans and objects get a typed array only among themselves,
// and nulls, nested arrays and mixtures end as VT_VARIANT with each element keeping its own kind.
TEST_F(ParserTest, ArrayElementTypes)
{
    // 64-bit integers have no typed array of their own, and the order matters when they meet a
    // double: [1.5,3000000000] stays VT_VARIANT, but [3000000000,1.5] becomes VT_R8, where the
    // first element dumps as 3e+09, its shortest form. An integer above 2^63 - 1 is already a
    // double, so it unifies as one.
    checkGood({
        {"VT_I2", u"{\"a\":[1,2,3]}", "{a:I2[1,2,3]}"},
        {"VT_I4 for a larger number", u"{a:[1,200]}", "{a:I4[1,200]}"},
        {"VT_I4 for a small negative", u"{a:[1,-1]}", "{a:I4[1,-1]}"},
        {"VT_R8", u"{a:[1,2.5]}", "{a:R8[1,2.5]}"},
        {"VT_R8 from VT_I4", u"{a:[300,2.5,-4]}", "{a:R8[300,2.5,-4]}"},
        {"VT_VARIANT for mixed kinds", u"{a:[1,\"x\"]}", "{a:V[i2:1,s\"x\"]}"},
        {"empty: VT_VARIANT", u"{a:[]}", "{a:V[]}"},
        {"nulls: VT_VARIANT", u"{a:[null]}", "{a:V[null]}"},
        {"objects: VT_UNKNOWN", u"{a:[{},{}]}", "{a:U[{},{}]}"},
        {"arrays: VT_VARIANT", u"{a:[[1],[2]]}", "{a:V[I2[1],I2[2]]}"},
        {"arrays of other types", u"{a:[[1],[2.5]]}", "{a:V[I2[1],R8[2.5]]}"},
        {"strings: VT_BSTR", u"{a:[\"x\",y,'z']}", "{a:S[s\"x\",s\"y\",s\"z\"]}"},
        {"Booleans: VT_BOOL", u"{a:[true,false]}", "{a:B[true,false]}"},
        {"64-bit integers: VT_VARIANT", u"{a:[3000000000,3000000001]}", "{a:V[i8:3000000000,i8:3000000001]}"},
        {"VT_I2 then VT_I8", u"{a:[1,3000000000]}", "{a:V[i2:1,i8:3000000000]}"},
        {"VT_I8 then VT_I2 keeps each kind", u"{a:[3000000000,1]}", "{a:V[i8:3000000000,i2:1]}"},
        {"[1.5, 3000000000] is VT_VARIANT", u"{a:[1.5,3000000000]}", "{a:V[r8:1.5,i8:3000000000]}"},
        {"[3000000000, 1.5] is VT_R8", u"{a:[3000000000,1.5]}", "{a:R8[3e+09,1.5]}"},
        {"numbers and a string", u"{a:[1.5,\"x\"]}", "{a:V[r8:1.5,s\"x\"]}"},
        {"an object and a number", u"{a:[{},1]}", "{a:V[{},i2:1]}"},
        {"Booleans and null", u"{a:[true,null]}", "{a:V[true,null]}"},
        {"beyond 2^63 in an array", u"{a:[1,9223372036854775808]}", "{a:R8[1,9223372036854775808]}"},
        {"deeply nested arrays", u"{a:[[[1]]]}", "{a:V[V[I2[1]]]}"},
    });
}

// Arrays whose elements are all of one kind are held in that type while they are read; an
// element of another kind, or a container, makes them variants again. Either way, from the
// mutable parse and from a flat record, each array has the type and elements that unifying its
// elements gives, every element its own kind in a VT_VARIANT array.
TEST_F(ParserTest, ArraysOfOneKindInEitherForm)
{
    // Builds the source text and the expected element list side by side: element(i) returns the
    // pair of source spelling and dumped form. It is called twice for each i, so it must depend on
    // i alone. The expected list has neither the head nor the tail; the case table adds those.
    const auto run = [](const std::string& head, int n, const std::string& tail, const auto& element) {
        std::string text = head, items;
        for (int i = 0; i < n; ++i) {
            text += (i ? "," : "") + element(i).first;
            items += (i ? "," : "") + element(i).second;
        }
        return std::make_pair(text + tail, items);
    };
    // Values ending in .5 are exact in binary at this size, so the shortest dump equals the source
    // text and one string serves both halves of the pair.
    const auto half = [](int i) { return std::make_pair(std::to_string(i) + ".5", std::to_string(i) + ".5"); };
    // The remainder keeps each value at 99 or less, below the VT_I2 limit of 127, so the run stays
    // in one kind until its tail.
    const auto small = [](int i) { return std::make_pair(std::to_string(i % 100), std::to_string(i % 100)); };
    const auto r8s = run("{a:[", 300, "]}", half);
    // The same source numbers as in the run before, but the string at the end makes the array
    // VT_VARIANT, whose elements dump with their kind. The expected half therefore carries the r8:
    // prefix.
    const auto r8sThenString = run("{a:[", 300, ",\"x\"]}", [](int i) {
        return std::make_pair(std::to_string(i) + ".5", "r8:" + std::to_string(i) + ".5");
    });
    const auto i2s = run("{a:[", 700, "]}", small);
    // 200 is above 127 and so VT_I4, and -0 is VT_I4 with value 0. The whole array widens to VT_I4
    // and ends in 200,0 without any prefixes.
    const auto i2sThenI4 = run("{a:[", 700, ",200,-0]}", small);
    // The 200 alone would widen the run to VT_I4, but 3000000000 then forces VT_VARIANT. The
    // earlier elements must come back as i2, not as the i4 they would have been widened to, so
    // their original kind has to survive until the array is closed.
    const auto i2sThenI8 = run("{a:[", 700, ",200,3000000000]}", [](int i) {
        return std::make_pair(std::to_string(i % 100), "i2:" + std::to_string(i % 100));
    });
    struct Case {
        const char* what;
        std::string text;
        std::string items;
    };
    const Case cases[] = {
        {"doubles", r8s.first, "{a:R8[" + r8s.second + "]}"},
        {"doubles, then a string", r8sThenString.first, "{a:V[" + r8sThenString.second + ",s\"x\"]}"},
        {"small integers", i2s.first, "{a:I2[" + i2s.second + "]}"},
        {"small integers, then larger ones", i2sThenI4.first, "{a:I4[" + i2sThenI4.second + ",200,0]}"},
        {"each its kind once a 64-bit integer comes", i2sThenI8.first,
         "{a:V[" + i2sThenI8.second + ",i4:200,i8:3000000000]}"},
        {"a small negative is VT_I4", "{a:[-1,-0,-127]}", "{a:I4[-1,0,-127]}"},
        {"VT_I4 then VT_R8", "{a:[300,-4,2.5]}", "{a:R8[300,-4,2.5]}"},
        {"VT_R8 then VT_I8", "{a:[1.5,2.5,3000000000]}", "{a:V[r8:1.5,r8:2.5,i8:3000000000]}"},
        {"VT_R8 then VT_I2", "{a:[1.5,2]}", "{a:R8[1.5,2]}"},
        {"numbers, then an array", "{a:[1,2,[3,4]]}", "{a:V[i2:1,i2:2,I2[3,4]]}"},
        {"numbers, then an object", "{a:[1.5,{b:[2,3]},4]}", "{a:V[r8:1.5,{b:I2[2,3]},i2:4]}"},
        {"an array, then numbers", "{a:[[1,2],3,4]}", "{a:V[I2[1,2],i2:3,i2:4]}"},
        {"arrays side by side", "{a:[[1,2],[1.5],[true],[]],b:[7]}", "{a:V[I2[1,2],R8[1.5],B[true],V[]],b:I2[7]}"},
        {"an array under a key after one in an array", "{a:[{b:[1,2]},{c:[3.5]}],d:[4]}",
         "{a:U[{b:I2[1,2]},{c:R8[3.5]}],d:I2[4]}"},
        {"a string first", "{a:[\"x\",1]}", "{a:V[s\"x\",i2:1]}"},
    };
    // The same table runs through both forms of the parse, so a difference between them fails the
    // row under the form named in the trace.
    for (const bool flat : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (flat ? ", flat" : ", mutable"));
            ComPtr<TOrvane> doc = TOrvane::Create();
            // Copying byte by byte is a correct widening only because the case texts are plain
            // ASCII.
            const std::u16string text(c.text.begin(), c.text.end());
            // Goes through ParseText directly because the choice of the flat form is one of its
            // arguments, which doc->Parse(text) does not take.
            ParseText(*doc, text, ParseOptions{}, false, std::nullopt, nullptr, FlatParse{flat});
            EXPECT_EQ(dumpDoc(*doc), c.items);
        }
    }
}

// One rejected text with the complete message, excerpt included, and the dump of the document as
// the failed parse left it.
struct ErrorCase {
    const char* what;
    std::u16string text;
    std::string message;
    std::string items; // what stays stored
};

// E is the exception class the row must raise. The document outlives the throw and is dumped
// afterwards, so each row also fixes how much of the text had been stored by then. As in
// checkGood, no row sees the document of another.
template <class E>
void checkErrors(const std::vector<ErrorCase>& cases)
{
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + dumpText(c.text));
        ComPtr<TOrvane> doc = TOrvane::Create();
        expectError<E>([&] { doc->Parse(c.text); }, c.message);
        EXPECT_EQ(dumpDoc(*doc), c.items);
    }
}

// The number after # is the 1-based position of the character between >>> and <<<, with | standing
// for the end of the text. In {"a": five characters precede the end, hence #6. From position 13
// on, the part before is cut to its last 12 characters: in {"key1":1,"key2":2] the bracket is at
// 19, the first six of the 18 characters before it are dropped, and the excerpt begins
// ...":1,"key2":2.
TEST_F(ParserTest, DecodeErrorsWithTheirExcerpts)
{
    // Errors about unclosed containers carry a count and no excerpt. The count includes the root,
    // even when the text never wrote its brace: a={b=[ is root, object and array, so 3. What
    // remains differs by container: a nested object is attached to its parent when it opens, so
    // {"a":{"b":[1 leaves {a:{}}, while an array is stored when it closes, so an open one is gone
    // with its elements.
    checkErrors<EJSONDecodeException>({
        {"a value expected at the end", u"{\"a\":", "JSON Value expected\r\n(#6)\"{\"a\": >>> | <<< \"", "{}"},
        {"a comma where a value should be", u"{\"a\":,}", "JSON Value expected\r\n(#6)\"{\"a\": >>> , <<< }\"", "{}"},
        {"two colons", u"{\"a\"::1}", "JSON Value expected\r\n(#6)\"{\"a\": >>> : <<< 1}\"", "{}"},
        {"a trailing comma at the end of the text", u"{\"a\":1,", "JSON Value expected\r\n(#8)\"{\"a\":1, >>> | <<< \"",
         "{a:i2:1}"},
        {"a text of one string", u"\"abc\"", "JSON Value expected\r\n(#6)\"\"abc\" >>> | <<< \"", "{}"},
        {"an unterminated key reads past the end", u"{\"a", "JSON Value expected\r\n(#5)\"{\"a| >>> | <<< \"", "{}"},
        {"a second point leaves a key without value", u"a=1.2.3", "JSON Value expected\r\n(#8)\"a=1.2.3 >>> | <<< \"",
         "{a:r8:1.2}"},
        {"data after the root", u"{\"a\":1} x", "JSON has unexpected data after root document \r\n(#9)\"{\"a\":1}  >>> x <<< \"",
         "{a:i2:1}"},
        {"a second root", u"{}{}", "JSON has unexpected data after root document \r\n(#3)\"{} >>> { <<< }\"", "{}"},
        {"} in an array", u"{\"a\":[1}", "JSON Unexpected \"}\" and end of array\r\n(#8)\"{\"a\":[1 >>> } <<< \"", "{}"},
        {"] in an object", u"{\"a\":1]", "JSON Unexpected \"]\" inside of document\r\n(#7)\"{\"a\":1 >>> ] <<< \"", "{a:i2:1}"},
        {"] where a key stands is a bare key", u"]", "JSON Value expected\r\n(#2)\"] >>> | <<< \"", "{}"},
        {"position 12: no ellipsis", u"{\"abcdef\":1]",
         "JSON Unexpected \"]\" inside of document\r\n(#12)\"{\"abcdef\":1 >>> ] <<< \"", "{abcdef:i2:1}"},
        {"position 13: ellipsis and 12 characters", u"{\"abcdefg\":1]",
         "JSON Unexpected \"]\" inside of document\r\n(#13)\"...{\"abcdefg\":1 >>> ] <<< \"", "{abcdefg:i2:1}"},
        {"ellipsis further in", u"{\"key1\":1,\"key2\":2]",
         "JSON Unexpected \"]\" inside of document\r\n(#19)\"...\":1,\"key2\":2 >>> ] <<< \"", "{key1:i2:1,key2:i2:2}"},
        {"up to 12 characters after", u"{\"a\":1]abcdefghijklmnop",
         "JSON Unexpected \"]\" inside of document\r\n(#7)\"{\"a\":1 >>> ] <<< abcdefghijkl\"", "{a:i2:1}"},
        {"control characters show as |", u"{\"a\":\t\r\n]",
         "JSON Unexpected \"]\" inside of document\r\n(#9)\"{\"a\":||| >>> ] <<< \"", "{}"},
        {"control characters after", u"{\"a\":1]\r\n\tz",
         "JSON Unexpected \"]\" inside of document\r\n(#7)\"{\"a\":1 >>> ] <<< |||z\"", "{a:i2:1}"},
        {"what was stored stays", u"{\"a\":1,\"b\":{\"c\":2,\"d\":]",
         "JSON Unexpected \"]\" inside of document\r\n(#23)\"...:{\"c\":2,\"d\": >>> ] <<< \"", "{a:i2:1,b:{c:i2:2}}"},
        {"open arrays are lost", u"{\"a\":1,\"b\":[1,2,{\"c\":3}",
         "JSON with 2 objects or arrays not closed", "{a:i2:1}"},
        {"root, object and array not closed", u"{\"a\":{\"b\":[1", "JSON with 3 objects or arrays not closed",
         "{a:{}}"},
        {"root and array not closed", u"{\"a\":[1", "JSON with 2 objects or arrays not closed", "{}"},
        {"without the root's brace", u"a={b=[", "JSON with 3 objects or arrays not closed", "{a:{}}"},
        {"unknown escape", u"{\"a\":\"\\q\"}", "JSON Unknown escape sequence\r\n(#8)\"{\"a\":\"\\ >>> q <<< \"}\"", "{}"},
        {"unknown escape in a stored key", u"{\"a\\q\":1}",
         "JSON Unknown escape sequence\r\n(#5)\"{\"a\\ >>> q <<< \":1}\"", "{}"},
        {"a bare key ending in a backslash takes its end as the letter", u"{a\\:1}",
         "JSON Unknown escape sequence\r\n(#4)\"{a\\ >>> : <<< 1}\"", "{}"},
        {"a backslash at the end of the text", u"{\"a\":\"ab\\",
         "JSON Unknown escape sequence\r\n(#10)\"{\"a\":\"ab\\ >>> | <<< \"", "{}"},
        {"\\u cut off by the closing quote", u"{\"a\":\"\\u12\"}",
         "JSON Incomplete espace sequence\r\n(#11)\"{\"a\":\"\\u12 >>> \" <<< }\"", "{}"},
        {"\\u cut off by the end of the text", u"{\"a\":\"\\u1",
         "JSON Incomplete espace sequence\r\n(#10)\"{\"a\":\"\\u1 >>> | <<< \"", "{}"},
        {"\\x cut off", u"{\"a\":\"\\x4\"}", "JSON Incomplete espace sequence\r\n(#10)\"{\"a\":\"\\x4 >>> \" <<< }\"", "{}"},
        {"\\u with a letter that is not hexadecimal", u"{\"a\":\"\\u12G4\"}",
         "JSON Invalid espace sequence\r\n(#11)\"{\"a\":\"\\u12 >>> G <<< 4\"}\"", "{}"},
        {"\\x with a letter that is not hexadecimal", u"{\"a\":\"\\xZ1\"}",
         "JSON Invalid espace sequence\r\n(#9)\"{\"a\":\"\\x >>> Z <<< 1\"}\"", "{}"},
        {"the sixth digit of #123456", u"{\"a\":#123456}",
         "JSON Unknown pascal string syntax\r\n(#12)\"{\"a\":#12345 >>> 6 <<< }\"", "{}"},
        {"the fifth character of #$00410", u"{\"a\":#$00410}",
         "JSON Unknown pascal string syntax\r\n(#12)\"{\"a\":#$0041 >>> 0 <<< }\"", "{}"},
        {"#$ with a letter that is not hexadecimal", u"{\"a\":#$4G}",
         "JSON Invalid espace sequence\r\n(#9)\"{\"a\":#$4 >>> G <<< }\"", "{}"},
        {"$ without digits", u"{\"a\":$}", "JSON Unrecognized value type\r\n(#7)\"{\"a\":$ >>> } <<< \"", "{}"},
        {"$ with a letter that is not hexadecimal", u"{\"a\":$12G}",
         "JSON Invalid espace sequence\r\n(#9)\"{\"a\":$12 >>> G <<< }\"", "{}"},
    });
}

// The message holds bytes, not UTF-16. U+00E9 exists in Windows-1252 and becomes the single byte
// E9; U+03B1 does not and becomes a question mark. The position still counts characters of the
// source, so both rows report #6.
TEST_F(ParserTest, ExcerptIsNarrowedThroughTheCodePage)
{
    checkErrors<EJSONDecodeException>({
        {"a character of the code page", u"{\"\u00e9\":]", "JSON Unexpected \"]\" inside of document\r\n(#6)\"{\"\xE9\": >>> ] <<< \"", "{}"},
        {"a character outside it", u"{\"\u03b1\":]", "JSON Unexpected \"]\" inside of document\r\n(#6)\"{\"?\": >>> ] <<< \"", "{}"},
    });
}

// These texts pass the scan as one number token and fail in the conversion, so the error is
// EConvertError with the quoted token and no position. Overflow is an error here, whereas
// underflow quietly gives 0 in the accepted cases. Items stored before the number stay.
TEST_F(ParserTest, FloatingTextsTheConversionRejects)
{
    // Quoting stops after 64 characters. A 1, 59 zeros and e400 make exactly 64 and are quoted
    // whole; one more zero makes 65, so the last 0 gives way to three dots. The hexadecimal row is
    // a 1 and 256 zeros, that is 16^256 = 2^1024, just above the largest double.
    checkErrors<orvane::platform::EConvertError>({
        {"a sign inside", u"{\"a\":1,\"b\":1.5-3}", "'1.5-3' is not a valid floating point value", "{a:i2:1}"},
        {"two exponents", u"n=1e5e5", "'1e5e5' is not a valid floating point value", "{}"},
        {"no digits before the exponent", u"n=-e5", "'-e5' is not a valid floating point value", "{}"},
        {"two exponent signs", u"n=1e+-5", "'1e+-5' is not a valid floating point value", "{}"},
        {"overflow", u"n=1e400", "'1e400' is not a valid floating point value", "{}"},
        {"negative overflow", u"n=-1e400", "'-1e400' is not a valid floating point value", "{}"},
        {"rounding up beyond the largest double", u"n=1.7976931348623159e308",
         "'1.7976931348623159e308' is not a valid floating point value", "{}"},
        {"overflow with many digits", u"n=" + std::u16string(400, u'9') + u".5",
         "'" + std::string(64, '9') + "...' is not a valid floating point value", "{}"},
        {"a hexadecimal integer beyond doubles", u"n=$1" + std::u16string(256, u'0'),
         "'$1" + std::string(62, '0') + "...' is not a valid floating point value", "{}"},
        {"in an array", u"{a:[1,2e999]}", "'2e999' is not a valid floating point value", "{}"},
        {"an integer of 310 digits", u"n=1" + std::u16string(309, u'0'),
         "'1" + std::string(63, '0') + "...' is not a valid floating point value", "{}"},
        {"a negative integer of 310 digits", u"n=-" + std::u16string(310, u'9'),
         "'-" + std::string(63, '9') + "...' is not a valid floating point value", "{}"},
        {"64 characters are quoted whole", u"n=1" + std::u16string(59, u'0') + u"e400",
         "'1" + std::string(59, '0') + "e400' is not a valid floating point value", "{}"},
        {"65 characters are cut after 64", u"n=1" + std::u16string(60, u'0') + u"e400",
         "'1" + std::string(60, '0') + "e40...' is not a valid floating point value", "{}"},
        {"a long text of the wrong form", u"n=1." + std::u16string(100, u'5') + u"-3",
         "'1." + std::string(62, '5') + "...' is not a valid floating point value", "{}"},
    });
}

TEST_F(ParserTest, AHugeNumberIsQuotedByItsStart)
{
    // Ten million digits: the message quotes 64 of them, whichever way the text is rejected.
    struct Row {
        const char* what;
        std::u16string text;
        std::string message;
    };
    // Each row copies this string into its own text, so the test holds several strings of ten
    // million UTF-16 units at once, about 20 MB each.
    const std::u16string digits(10'000'000, u'7');
    const Row rows[] = {
        {"an integer", u"{\"a\":" + digits + u"}",
         "'" + std::string(64, '7') + "...' is not a valid floating point value"},
        {"a fraction with an exponent", u"{\"a\":0." + digits + u"e999}",
         "'0." + std::string(62, '7') + "...' is not a valid floating point value"},
        {"a hexadecimal integer", u"{\"a\":$" + digits + u"}",
         "'$" + std::string(63, '7') + "...' is not a valid floating point value"},
    };
    for (const Row& row : rows) {
        // The trace names the row only. Adding the dumped text, as checkGood does, would put ten
        // million digits into a failure report.
        SCOPED_TRACE(row.what);
        ComPtr<TOrvane> doc = TOrvane::Create();
        try {
            doc->Parse(row.text);
            ADD_FAILURE() << "no error";
        } catch (const orvane::platform::EConvertError& e) {
            EXPECT_EQ(e.message(), row.message);
            // The bound is the 64 quoted characters, the three dots, and 39 for the rest: two
            // quotes and 36 characters of fixed wording make 38, so one is to spare. It states
            // separately that the message does not grow with the input.
            EXPECT_LE(e.message().size(), 64u + 3 + 39);
        }
    }
}

TEST_F(ParserTest, NumbersDoNotDependOnTheDecimalSeparator)
{
    // The separator is a setting outside the document that later tests would see, so it is saved
    // here and put back on the last line. The checks between use EXPECT, which carries on after a
    // failure; an ASSERT would leave the test before the restoring line.
    const char16_t saved = orvane::platform::decimalSeparator();
    orvane::platform::setDecimalSeparator(u',');
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{a:1.5,b:[2.25]}");
    EXPECT_EQ(dumpDoc(*doc), "{a:r8:1.5,b:R8[2.25]}");
    // Read back after a successful parse, after a conversion error and after a syntax error, so a
    // parser that switched the separator for its own use would have to restore it on each of these
    // ways out.
    EXPECT_EQ(orvane::platform::decimalSeparator(), u',');
    EXPECT_THROW(doc->Parse(u"{c:1.5-3}"), orvane::platform::EConvertError);
    EXPECT_EQ(orvane::platform::decimalSeparator(), u',');
    EXPECT_THROW(doc->Parse(u"{c:]"), EJSONDecodeException);
    EXPECT_EQ(orvane::platform::decimalSeparator(), u',');
    orvane::platform::setDecimalSeparator(saved);
}

TEST_F(ParserTest, ParseMergesIntoWhatTheDocumentHolds)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{\"a\":1,\"b\":{\"x\":1}}");
    // The second text names c first, but a and b keep their places from the first parse and c is
    // appended after them. Only a is overwritten, and b gains y beside x.
    doc->Parse(u"{\"c\":3,\"a\":2,\"b\":{\"y\":2}}");
    EXPECT_EQ(dumpDoc(*doc), "{a:i2:2,b:{x:i2:1,y:i2:2},c:i2:3}");
}

TEST_F(ParserTest, ParsingIntoAClearedDocumentReusesNestedDocuments)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{\"a\":{\"c\":2},\"n\":5,\"arr\":[1]}");
    const Variant before = doc->GetItem(u"a");
    ASSERT_EQ(before.vt(), VT_UNKNOWN);
    TOrvane* nested = TOrvane::From(before.unknown());
    ASSERT_NE(nested, nullptr);

    // Clear keeps the records of a, n and arr and marks them stale. The next parse finds the stale
    // record for a, with its nested document still in it, and fills that document instead of
    // creating one.
    doc->Clear();
    doc->Parse(u"{\"a\":{\"b\":1}}");
    const Variant after = doc->GetItem(u"a");
    ASSERT_EQ(after.vt(), VT_UNKNOWN);
    EXPECT_EQ(TOrvane::From(after.unknown()), nested) << "the same nested document is filled again";
    EXPECT_EQ(dumpDoc(*doc), "{a:{b:i2:1}}");
    // b is current, c stale: two records in the nested document.
    EXPECT_EQ(nested->ItemCount(), 2);
    // A stale key reads as VT_NULL, the same as one that is absent, so the leftovers are visible
    // only in the counts: here a, n and arr still make three records while a alone is current.
    EXPECT_EQ(nested->GetItem(u"c").vt(), VT_NULL);
    EXPECT_EQ(doc->GetItem(u"n").vt(), VT_NULL);
    EXPECT_EQ(doc->ItemCount(), 3);
}

TEST_F(ParserTest, KeysAreSharedStrings)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{\"list\":[{\"name\":1,\"id\":2},{\"name\":3,\"id\":4}],\"name\":5}");
    const Variant list = doc->GetItem(u"list");
    ASSERT_EQ(list.vt(), VT_ARRAY | VT_UNKNOWN);
    TOrvane* first = TOrvane::From(list.array().get(0).unknown());
    TOrvane* second = TOrvane::From(list.array().get(1).unknown());
    ASSERT_TRUE(first && second);
    // sharesWith asks whether two strings use the same storage, which is stricter than having
    // equal text. The keys of both list elements are compared pair by pair, and then "name" across
    // nesting levels; doc's item 1 is that key because item 0 is "list".
    EXPECT_TRUE(first->Item(0).Key.sharesWith(second->Item(0).Key));
    EXPECT_TRUE(first->Item(1).Key.sharesWith(second->Item(1).Key));
    EXPECT_TRUE(first->Item(0).Key.sharesWith(doc->Item(1).Key));
}

TEST_F(ParserTest, ObjectsOfOneShapeShareKeysAndStayApart)
{
    // Objects with the same keys in the same order share their keys; objects with fewer, other or
    // more keys, and every change to one object afterwards, leave the others as they were parsed.
    struct Case {
        const char16_t* text;
        // Only the middle element is changed, so a change leaking through shared keys would show
        // in the neighbour on either side.
        std::function<void(TOrvane&)> change; // applied to element 1
        const char* expected;
    };
    // The rows cover the ways one object can part from the shape it shares: fewer keys, a key left
    // out in the middle, an extra key, an added item, a deleted one, and clearing followed by new
    // values. In the second row {"a":4} shares its first key with an object that also has b, and b
    // must still read as VT_NULL there.
    const Case cases[] = {
        {u"[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]", [](TOrvane&) {},
         "{l:U[{a:i2:1,b:i2:2},{a:i2:3,b:i2:4},{a:i2:5,b:i2:6}]}"},
        {u"[{\"a\":1,\"b\":2,\"c\":3},{\"a\":4},{\"a\":5,\"c\":6},{\"a\":7,\"b\":8,\"c\":9,\"d\":0}]",
         [](TOrvane& d) { EXPECT_EQ(d.GetItem(u"b").vt(), VT_NULL) << "the key after its own"; },
         "{l:U[{a:i2:1,b:i2:2,c:i2:3},{a:i2:4},{a:i2:5,c:i2:6},{a:i2:7,b:i2:8,c:i2:9,d:i2:0}]}"},
        {u"[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]",
         [](TOrvane& d) { d.SetItem(u"z", Variant::fromI4(9)); },
         "{l:U[{a:i2:1,b:i2:2},{a:i2:3,b:i2:4,z:i4:9},{a:i2:5,b:i2:6}]}"},
        {u"[{\"a\":1},{\"a\":3},{\"a\":5}]", [](TOrvane& d) { d.SetItem(u"b", Variant::fromI4(9)); },
         "{l:U[{a:i2:1},{a:i2:3,b:i4:9},{a:i2:5}]}"},
        {u"[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]", [](TOrvane& d) { d.Delete(u"a"); },
         "{l:U[{a:i2:1,b:i2:2},{b:i2:4},{a:i2:5,b:i2:6}]}"},
        {u"[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]",
         [](TOrvane& d) {
             d.Clear();
             d.SetItem(u"b", Variant::fromI4(7));
             // The element had a and b. After Clear, setting b reuses its stale record and a stays
             // behind stale, so there are two records and one visible item.
             EXPECT_EQ(d.ItemCount(), 2);
         },
         "{l:U[{a:i2:1,b:i2:2},{b:i4:7},{a:i2:5,b:i2:6}]}"},
        {u"[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]",
         [](TOrvane& d) {
             d.Clear();
             // b lands in its stale record and c is new to this object, so it is appended. The
             // neighbours, which began with the same keys, must gain no c.
             d.Parse(u"{\"b\":8,\"c\":9}");
         },
         "{l:U[{a:i2:1,b:i2:2},{b:i2:8,c:i2:9},{a:i2:5,b:i2:6}]}"},
    };
    for (const Case& c : cases) {
        ComPtr<TOrvane> doc = TOrvane::Create();
        doc->Parse(u"{\"l\":" + std::u16string(c.text) + u"}");
        const Variant list = doc->GetItem(u"l");
        ASSERT_EQ(list.vt(), VT_ARRAY | VT_UNKNOWN);
        // The list variant refers to the documents held by doc, so a change made through it
        // appears in the dump of doc on the next line.
        c.change(*TOrvane::From(list.array().get(1).unknown()));
        EXPECT_EQ(dumpDoc(*doc), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        for (int32_t k = 0; k < list.array().count(); ++k) {
            TOrvane& element = *TOrvane::From(list.array().get(k).unknown());
            for (int32_t i = 0; i < element.ItemCount(); ++i)
                if (element.IsCurrent(i)) {
                    // Compares addresses and not contents: a lookup that led to another record
                    // with an equal value would pass a comparison by value. Doing this for each
                    // element after the change shows that the key lookup of the neighbours still
                    // fits their own records.
                    const Variant& got = *element.Find(element.Item(i).Key.view());
                    EXPECT_EQ(&got, &element.Item(i).Value) << "each key finds its own value";
                }
        }
    }
}

TEST_F(ParserTest, ArraysAsObjects)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetArraysAsObjects(true);
    doc->Parse(u"{\"a\":[1,\"x\",[2,3],{\"b\":[true]}],\"e\":[]}");
    // The option reaches every depth, including the array inside the object inside the array, and
    // the empty array. Even [2,3] is not unified to a typed array; its elements keep their own
    // kinds.
    EXPECT_EQ(dumpDoc(*doc), "{a:obj[i2:1,s\"x\",obj[i2:2,i2:3],{b:obj[true]}],e:obj[]}");
    const Variant a = doc->GetItem(u"a");
    ASSERT_EQ(a.vt(), VT_UNKNOWN);
    ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(a.unknown());
    ASSERT_TRUE(array);
    EXPECT_EQ(array->Count(), 4);

    // The option of the document being parsed counts, not that of a nested one.
    ComPtr<TOrvane> plain = TOrvane::Create();
    ComPtr<TOrvane> nested = TOrvane::Create();
    nested->SetArraysAsObjects(true);
    plain->SetItem(u"n", Variant::fromUnknown(static_cast<IOrvane*>(nested.get())));
    // The object under n is merged into the nested document that has the option set, so that
    // document does receive the array. It still arrives as I2[1], because plain, on which Parse
    // was called, has the option off.
    plain->Parse(u"{\"n\":{\"a\":[1]}}");
    EXPECT_EQ(dumpDoc(*plain), "{n:{a:I2[1]}}");
}

TEST_F(ParserTest, DecimalTextsAreCorrectlyRounded)
{
    // Every form the one-pass conversion takes, against the reference conversion of the same text.
    uint64_t seed = 12345;
    const auto next = [&seed]() {
        // A linear congruential generator with a fixed seed and unsigned wrap-around, so each run
        // tests the same texts. The shift discards the low bits, which repeat with short periods
        // in a generator modulo 2^64.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 33;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const bool negative = next() % 4 == 0;
        if (negative)
            text += '-';
        // A number starts with a digit or "-": only a negative one may have no integer digits.
        const int intDigits = int(next() % 12) + (negative ? 0 : 1);
        for (int k = 0; k < intDigits; ++k)
            text += char('0' + next() % 10);
        // A point is forced when there are no integer digits, since "-" followed directly by an
        // exponent is one of the texts the conversion rejects.
        const bool point = intDigits == 0 || next() % 3 != 0;
        int fracDigits = 0;
        if (point) {
            text += '.';
            fracDigits = int(next() % 22);
            for (int k = 0; k < fracDigits; ++k)
                text += char('0' + next() % 10);
        }
        // Covers a text that is only "-." so far: the added digit makes it -.5, and no text is
        // left without any digit.
        if (intDigits + fracDigits == 0)
            text += '5';
        // A number without a point must get an exponent. Otherwise it would be an integer, and the
        // VT_R8 assertion below would fail for a correct parse.
        if (!point || next() % 3 == 0) {
            text += (next() % 2) ? 'e' : 'E';
            const int sign = int(next() % 3);
            if (sign == 1)
                text += '-';
            else if (sign == 2)
                text += '+';
            text += std::to_string(next() % 330);
        }
        SCOPED_TRACE(text);
        // The reference: the same number in the form std::from_chars reads.
        std::string form = text;
        // The sign is taken off for the conversion and applied again by negation below, and a
        // leading point gets a zero in front: -.5 is read as 0.5 and becomes -0.5. Negating
        // afterwards also turns a zero into -0.
        if (form[0] == '-')
            form.erase(0, 1);
        if (form[0] == '.')
            form.insert(0, "0");
        double expected = 0;
        const auto r = std::from_chars(form.data(), form.data() + form.size(), expected);
        if (r.ec == std::errc::result_out_of_range)
            continue; // overflow and underflow have rows of their own
        if (text[0] == '-')
            expected = -expected;

        ComPtr<TOrvane> doc = TOrvane::Create();
        doc->Parse(u"n=" + std::u16string(text.begin(), text.end()));
        const Variant v = doc->GetItem(u"n");
        ASSERT_EQ(v.vt(), VT_R8);
        // Comparing the dumps tells 0 from -0, which == on the doubles would treat as equal.
        EXPECT_EQ(dumpDouble(v.r8()), dumpDouble(expected));
    }
}

TEST_F(ParserTest, LongMantissasAreCorrectlyRounded)
{
    // 15 to 19 digits with decimal scales up to 27 either way, the range of the extended-precision
    // path, including texts next to the midpoints between two doubles.
    uint64_t seed = 777;
    const auto next = [&seed]() {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 20;
    };
    std::vector<std::string> texts;
    for (int round = 0; round < 100000; ++round) {
        const int digits = 15 + int(next() % 5);
        std::string mantissa(size_t(digits), '0');
        // The first digit is 1 to 9, so the mantissa really has the chosen number of significant
        // digits.
        mantissa[0] = char('1' + next() % 9);
        for (int k = 1; k < digits; ++k)
            mantissa[size_t(k)] = char('0' + next() % 10);
        // The point can fall behind the last digit, which gives texts such as 123456789012345.e7
        // with nothing between point and exponent.
        const int point = 1 + int(next() % size_t(digits));
        texts.push_back(mantissa.substr(0, size_t(point)) + "." + mantissa.substr(size_t(point)) + "e" +
                        std::to_string(int(next() % 40) - 20));
    }
    // Midpoints: the exact decimal value halfway between two doubles, and its neighbours.
    for (double d : {1.0, 0.1, 3.141592653589793, 65.613616999999977, 1e10, 123456.789}) {
        // The target 2 * d + 1 lies above each of these positive values, so this is the next
        // larger double.
        const double up = std::nextafter(d, 2 * d + 1);
        // The midpoint of two neighbouring doubles needs one more mantissa bit than a double has.
        // Where long double is wider, the sum and the half are exact, and in double they would
        // round back to one of the two neighbours.
        const long double mid = (static_cast<long double>(d) + static_cast<long double>(up)) / 2;
        char buf[64];
        // Prints 19 significant digits, so the text lies beside the midpoint and has a definite
        // nearest double. For 1.0 the midpoint is 1 + 2^-53 = 1.000000000000000111022..., printed
        // as 1.000000000000000111e+00; that is slightly below it and must round down to 1.
        std::snprintf(buf, sizeof buf, "%.18Le", mid);
        texts.push_back(buf);
    }
    for (const std::string& text : texts) {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ComPtr<TOrvane> doc = TOrvane::Create();
        doc->Parse(u"n=" + std::u16string(text.begin(), text.end()));
        const Variant v = doc->GetItem(u"n");
        // ASSERT ends the test at the first wrong text, with that text in the message, where
        // EXPECT could report up to a hundred thousand of them.
        ASSERT_EQ(v.vt(), VT_R8) << text;
        ASSERT_EQ(dumpDouble(v.r8()), dumpDouble(expected)) << text;
    }
}

TEST_F(ParserTest, ObjectsOfOneShapeAndOthers)
{
    // Records are sized after the last object that began with the same key; a different size
    // must still hold every item, and a closed object keeps no spare records.
    ComPtr<TOrvane> doc = TOrvane::Create();
    // The four objects begin with k and hold 4, 1, 11 and 4 items, so a size taken from the
    // previous one is too large, then too small, then too large again.
    doc->Parse(u"{\"list\":[{\"k\":1,\"a\":1,\"b\":2,\"c\":3},{\"k\":2},"
               u"{\"k\":3,\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"i\":9,\"j\":10},"
               u"{\"k\":4,\"a\":1,\"b\":2,\"c\":3}]}");
    EXPECT_EQ(dumpDoc(*doc), "{list:U[{k:i2:1,a:i2:1,b:i2:2,c:i2:3},{k:i2:2},"
                             "{k:i2:3,a:i2:1,b:i2:2,c:i2:3,d:i2:4,e:i2:5,f:i2:6,g:i2:7,h:i2:8,i:i2:9,j:i2:10},"
                             "{k:i2:4,a:i2:1,b:i2:2,c:i2:3}]}");
    const Variant list = doc->GetItem(u"list");
    for (int32_t i = 0; i < 4; ++i) {
        TOrvane* item = TOrvane::From(list.array().get(i).unknown());
        ASSERT_NE(item, nullptr);
        // Equal capacity and count means that nothing spare is left after closing, also for
        // {"k":2}, which follows an object of four items.
        EXPECT_EQ(item->Capacity(), item->ItemCount());
        EXPECT_EQ(item->GetItem(u"k").i2(), i + 1);
    }
}

TEST_F(ParserTest, ManyKeysLongKeysAndEscapedKeys)
{
    std::u16string text = u"{";
    for (int i = 0; i < 5000; ++i) {
        const std::string item = "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += std::u16string(item.begin(), item.end());
    }
    const std::u16string longKey(100, u'x');
    text += u"\"" + longKey + u"\":1,\"" + longKey + u"\":2,\"a\\u0062\":3,\"ab\":4}";
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(text);
    for (int i = 0; i < 5000; ++i) {
        const std::string key = "key" + std::to_string(i);
        const Variant v = doc->GetItem(std::u16string(key.begin(), key.end()));
        // Values up to 127 arrive as VT_I2 and larger ones as VT_I4, so the loop has to accept
        // both kinds and read the matching field.
        ASSERT_TRUE(v.vt() == VT_I2 || v.vt() == VT_I4) << key;
        EXPECT_EQ(v.vt() == VT_I2 ? v.i2() : v.i4(), i) << key;
    }
    EXPECT_EQ(doc->GetItem(longKey).i2(), 2);
    EXPECT_EQ(doc->GetItem(u"ab").i2(), 4) << "an escaped key and its plain spelling are one key";
    // 5000 numbered keys, the long key and ab: each pair of repeated keys counts once.
    EXPECT_EQ(doc->ItemCount(), 5002);
}

TEST_F(ParserTest, SharedValuesStayApart)
{
    // Short strings and empty arrays are shared between values; changing one changes no other.
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{\"a\":\"en\",\"b\":\"en\",\"c\":[],\"d\":[],\"e\":[\"en\",\"en\"]}");
    // The sharing itself is checked first. If the two strings had separate storage, the later
    // checks that they do not affect each other would prove nothing.
    EXPECT_TRUE(doc->Item(0).Value.bstr().sharesWith(doc->Item(1).Value.bstr()));
    doc->SetItem(u"a", Variant::fromString(u"fr"));
    EXPECT_EQ(dumpDoc(*doc), "{a:s\"fr\",b:s\"en\",c:V[],d:V[],e:S[s\"en\",s\"en\"]}");
    Variant c = doc->GetItem(u"c");
    EXPECT_EQ(c.array().count(), 0);
    Variant e = doc->GetItem(u"e");
    // Changes an element in the array obtained from GetItem. Reading e from the document again
    // must still give the old elements, so the write may not go through to the storage the
    // document uses.
    e.array().put(0, Variant::fromString(u"de"));
    EXPECT_EQ(dumpValue(e), "S[s\"de\",s\"en\"]");
    EXPECT_EQ(dumpValue(doc->GetItem(u"e")), "S[s\"en\",s\"en\"]");
}

// ---- document arrays ----------------------------------------------------------------------------

class DocumentArrayTest : public ParserTest {
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        doc_ = TOrvane::Create();
        // Puts the caller's array object under "arr" and then clears the document. The record
        // turns stale but keeps the object, and a later parse that meets an array under this key
        // passes the elements to that object instead of building an array.
        doc_->SetItem(u"arr", Variant::fromUnknown(static_cast<IOrvaneArray*>(&array_)));
        doc_->Clear();
    }
    void TearDown() override
    {
        // The document must go first, since it holds references to array_; only then can the count
        // be back at 0. The base TearDown comes last because it compares the number of living
        // library objects, and doc_ would still be among them.
        doc_.reset();
        EXPECT_EQ(array_.refs, 0);
        ParserTest::TearDown();
    }
    // A plain member that is not freed through its reference count. It is declared before doc_ and
    // so destroyed after it, which means the document never outlives the object it refers to.
    FakeOrvaneArray array_;
    ComPtr<TOrvane> doc_;
};

TEST_F(DocumentArrayTest, ElementObjectsArriveAsText)
{
    doc_->Parse(u"{\"arr\":[{\"x\":1}, {\"y\":[1,{\"z\":\"}\"}],\"w\":{}} ,{}],\"n\":1}");
    // Each text is the exact source from an element's opening brace to its matching closing one,
    // without the blanks or commas between elements. The second element has a "}" inside a string
    // and nested braces, so finding its end takes both the depth and the string boundaries into
    // account.
    ASSERT_EQ(array_.texts.size(), 3u);
    EXPECT_EQ(array_.texts[0], u"{\"x\":1}");
    EXPECT_EQ(array_.texts[1], u"{\"y\":[1,{\"z\":\"}\"}],\"w\":{}}");
    EXPECT_EQ(array_.texts[2], u"{}");
    const Variant arr = doc_->GetItem(u"arr");
    ASSERT_EQ(arr.vt(), VT_UNKNOWN);
    // The key still holds the caller's own object and not a new array. Both sides are compared as
    // IUnknown pointers, so the same base address is meant.
    EXPECT_EQ(arr.unknown(), static_cast<IUnknown*>(static_cast<IOrvaneArray*>(&array_)));
    EXPECT_EQ(doc_->GetItem(u"n").vt(), VT_I2);
}

TEST_F(DocumentArrayTest, ValuesInsideElementsAreScannedNotDecoded)
{
    // Each of these values raises an error when an ordinary parse decodes it: an unknown escape, a
    // sign inside a number, a bad hexadecimal digit and a sixth digit after #. In an element they
    // only have to be stepped over, and the text reaches the receiver unchanged.
    doc_->Parse(u"{\"arr\":[{\"a\":\"\\q\",\"b\":1.5-3,\"c\":$12G,'d':#123456}]}");
    ASSERT_EQ(array_.texts.size(), 1u);
    EXPECT_EQ(array_.texts[0], u"{\"a\":\"\\q\",\"b\":1.5-3,\"c\":$12G,'d':#123456}");
}

TEST_F(DocumentArrayTest, AnEmptyDocumentArray)
{
    // With no elements the array object receives no text, and parsing goes on with the next key.
    doc_->Parse(u"{\"arr\":[],\"n\":1}");
    EXPECT_TRUE(array_.texts.empty());
    EXPECT_EQ(doc_->GetItem(u"n").vt(), VT_I2);
}

TEST_F(DocumentArrayTest, NonDocumentElementsAreRefused)
{
    // Covers each way another value can begin: number, quoted string, array, bare word, Pascal
    // string, hexadecimal number and literal word. The second text has a proper element first, so
    // the check applies to later elements too.
    const std::u16string texts[] = {u"{\"arr\":[1]}", u"{\"arr\":[{},\"x\"]}", u"{\"arr\":[[1]]}", u"{\"arr\":[x]}",
                                    u"{\"arr\":['x']}", u"{\"arr\":[$1]}", u"{\"arr\":[true]}"};
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(dumpText(text));
        // Brings the document back to the state SetUp left, with the array object under a stale
        // "arr", before the next text.
        doc_->Clear();
        expectError<EJSONDecodeException>([&] { doc_->Parse(text); }, "IOrvaneArray: non-document element in array");
    }
}

TEST_F(DocumentArrayTest, ANewDocumentHasNoDocumentArrays)
{
    // Without the caller's object under the key, the same text is an ordinary array.
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Parse(u"{\"arr\":[{\"x\":1}]}");
    EXPECT_EQ(dumpDoc(*doc), "{arr:U[{x:i2:1}]}");
}

// ---- depth ------------------------------------------------------------------------------------

TEST_F(ParserTest, AMillionLevelsNeedNoCallStack)
{
    // Only the outermost value is examined in each block, since dumpDoc would recurse once per
    // level. The blocks end the life of each document before the next begins, so releasing a
    // million nested levels is exercised as well as parsing them.
    constexpr size_t n = 1000000;
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // The innermost array is empty and all others hold an array, so every level is VT_VARIANT.
        // The text starts with a value and no key, which places it under the empty key of the
        // root.
        const std::u16string text = std::u16string(n, u'[') + std::u16string(n, u']');
        doc->Parse(text);
        const Variant v = doc->GetItem(u"");
        EXPECT_EQ(v.vt(), VT_ARRAY | VT_VARIANT);
    }
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // The root is counted although the text has no brace for it: a million arrays and the root
        // make 1000001.
        expectError<EJSONDecodeException>([&] { doc->Parse(std::u16string(n, u'[')); },
                                          "JSON with 1000001 objects or arrays not closed");
    }
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // Here the first brace belongs to the root itself, so a million braces are the root and
        // 999999 nested documents. That is why the unclosed text in the next block reports 1000000
        // and not one more.
        doc->Parse(std::u16string(n, u'{') + std::u16string(n, u'}'));
        EXPECT_EQ(doc->GetItem(u"").vt(), VT_UNKNOWN);
    }
    {
        // Left open: every nested document stays attached, and all of them go with the root.
        ComPtr<TOrvane> doc = TOrvane::Create();
        expectError<EJSONDecodeException>([&] { doc->Parse(std::u16string(n, u'{')); },
                                          "JSON with 1000000 objects or arrays not closed");
        EXPECT_EQ(doc->GetItem(u"").vt(), VT_UNKNOWN);
    }
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        std::u16string text;
        // Each round opens an array and an object, so half a million rounds open a million
        // containers and the implied root makes 1000001. It alternates the two kinds, which the
        // blocks above nest only within themselves.
        for (size_t i = 0; i < n / 2; ++i)
            text += u"[{\"a\":";
        expectError<EJSONDecodeException>([&] { doc->Parse(text + u"1"); },
                                          "JSON with 1000001 objects or arrays not closed");
    }
}

} // namespace
} // namespace orvane
