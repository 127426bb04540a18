// The writer: the text of every value kind, string escapes, the number format, item paths in
// error messages, interface rules of both writers, deep nesting and cycles.
#include "orvane/orvane.h"
#include "orvane/store.h"
#include "orvane/writer_format.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/number_format.h"

#include "support/expect_error.h"
#include "support/library_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orvane;
using orvane::platform::VarArray;
using namespace orvane::platform; // VT_* names

// Names the UTF-8 code page explicitly, so expected texts do not depend on the code page a test
// has set.
std::string utf8(std::u16string_view s)
{
    std::string out;
    orvane::platform::forEachNarrowByte(s, orvane::platform::CP_UTF8, [&](uint8_t b) { out += char(b); });
    return out;
}

// Every test ends with no library object alive.
class WriterTest : public orvane::testing::LibraryTest {
protected:
    // The base class does its checks first; then the decimal separator must be what it was when
    // the fixture was built. A test that changes the separator has to put it back itself or it
    // fails here.
    void TearDown() override
    {
        LibraryTest::TearDown();
        EXPECT_EQ(orvane::platform::decimalSeparator(), separator_);
    }
    // Initialized when the fixture object is constructed, before the test body runs, so it holds
    // the value from before the test.
    char16_t separator_ = orvane::platform::decimalSeparator();
};

ComPtr<IOrvane> doc1(std::u16string_view key, const Variant& value)
{
    ComPtr<IOrvane> d = NewDocument();
    d->SetItem(key, value);
    return d;
}

// Writes the value as the item x of a new document, so callers compare with {"x":...} and error
// messages carry the path "x".
std::string textOf(const Variant& value) { return utf8(doc1(u"x", value)->ToString()); }

// Takes the length from the list and puts element i at index low + i: with low 3 and two elements
// the indexes are 3 and 4. An empty list gives an array of zero elements.
Variant arrayOf(VarType elemType, int32_t low, std::vector<Variant> elements)
{
    VarArray a = VarArray::create(elemType, low, int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        a.put(low + int32_t(i), elements[i]);
    return Variant::fromArray(std::move(a));
}

// The object counterpart of arrayOf: the elements go into a TJSONArray, whose indexes start at 0,
// and the variant returned holds that object and not a plain array.
Variant arrayObject(std::vector<Variant> elements)
{
    ComPtr<TJSONArray> a = TJSONArray::Create(int32_t(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        a->SetItem(int32_t(i), elements[i]);
    return a->ToVariant();
}

using orvane::platform::testing::raisedMessage;

// Whole days plus the fraction of a day, counted from 1899-12-30. For 14:07:09.250 the
// milliseconds are 50829250, and divided by 86400000 that is 0.5883015. The last millisecond of a
// day, 86399999, still fits in an int.
double dateValue(int days, int h, int n, int s, int ms)
{
    return days + (((h * 60 + n) * 60 + s) * 1000 + ms) / 86400000.0;
}

// ---- objects of other implementations -----------------------------------------------------------

struct IOther : IUnknown {
    static constexpr GUID iid = {0x12345678, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 0x01}};
    virtual void Nothing() = 0;

protected:
    // Protected, because objects behind an interface go away by releasing references, not by
    // deleting the interface pointer.
    ~IOther() = default;
};

// An object that answers none of the writer's interfaces.
class TOther final : public TJSONImpl<TOther, IOther> {
public:
    // Hands the object out as a bare IUnknown, so the writer has to ask for its interfaces and
    // finds that it supports none of them.
    static ComPtr<IUnknown> Create() { return ComPtr<IUnknown>(static_cast<IOther*>(constructed(new TOther))); }
    void Nothing() override {}

private:
    ~TOther() override = default;
};

// A document implementation of its own: only IOrvane, with a fixed text.
class TForeignDocument final : public TJSONImpl<TForeignDocument, IOrvane> {
public:
    static ComPtr<IOrvane> Create() { return ComPtr<IOrvane>(constructed(new TForeignDocument)); }
    Variant GetItem(std::u16string_view) override { return Variant::null(); }
    void SetItem(std::u16string_view, const Variant&) override {}
    void Parse(std::u16string_view) override {}
    // The text does not follow from the items, which all read as null. Seeing it in the output
    // proves that the writer asked the object for its text and did not walk it.
    std::u16string ToString() override { return u"{\"foreign\":1}"; }
    Variant ToVarArray() override { return {}; }
    void Clear() override {}
    void Delete(std::u16string_view) override {}

private:
    ~TForeignDocument() override = default;
};

class TForeignDocuments final : public TJSONImpl<TForeignDocuments, IOrvaneArray> {
public:
    static ComPtr<IOrvaneArray> Create() { return ComPtr<IOrvaneArray>(constructed(new TForeignDocuments)); }
    // Says zero although the text below shows two documents, so a writer that walked the elements
    // would produce [] and fail the comparison.
    int32_t Count() override { return 0; }
    ComPtr<IOrvane> GetItem(int32_t) override { return {}; }
    void SetItem(int32_t, IOrvane*) override {}
    std::u16string ToString() override { return u"[{\"doc\":1},{\"doc\":2}]"; }
    int32_t Add(IOrvane*) override { return 0; }
    void Insert(int32_t, IOrvane*) override {}
    void AddJSON(std::u16string_view) override {}
    void Remove(int32_t) override {}
    void Clear() override {}

private:
    ~TForeignDocuments() override = default;
};

// An array object of another implementation: two elements 1 and "b"; its ToString says so.
class TForeignArray final : public TJSONImpl<TForeignArray, IJSONArray> {
public:
    static ComPtr<IJSONArray> Create() { return ComPtr<IJSONArray>(constructed(new TForeignArray)); }
    Variant GetItem(int32_t i) override { return ItemRef(i); }
    void SetItem(int32_t i, const Variant& v) override { ItemRef(i) = v; }
    int32_t Count() override { return 2; }
    // Differs on purpose from the elements 1 and "b", so a test can tell whether a writer walked
    // the array or took its text. The document writer does the first, the array object's writer
    // the second.
    std::u16string ToString() override { return u"\"own text\""; }
    Variant& ItemRef(int32_t i) override
    {
        // Both ends are checked before indexing, so a writer that went past Count would raise an
        // error and not read outside items_.
        if (i < 0 || i >= 2)
            throw ERangeError();
        return items_[i];
    }

private:
    ~TForeignArray() override = default;
    Variant items_[2] = {Variant::fromI4(1), Variant::fromString(u"b")};
};

// ---- the worked example --------------------------------------------------------------------------

TEST_F(WriterTest, WorkedExample)
{
    ComPtr<IOrvane> d = NewDocument();
    d->SetItem(u"id", Variant::fromI4(7));
    d->SetItem(u"name", Variant::fromString(u"A\"B\\C\n"));
    d->SetItem(u"ratio", Variant::fromR8(0.25));
    d->SetItem(u"big", Variant::fromR8(1e20));
    d->SetItem(u"when", Variant::fromDate(dateValue(45356, 14, 7, 9, 250)));
    d->SetItem(u"ok", Variant::fromBool(false));
    d->SetItem(u"none", Variant::null());
    // Deleted again at once; the expected text goes straight from none to list, with neither the
    // key nor a second comma left.
    d->SetItem(u"gone", Variant::fromI4(1));
    d->Delete(u"gone");
    d->SetItem(u"list", arrayOf(VT_VARIANT, 0, {Variant::fromI4(1), Variant::fromString(u"two"), Variant::null()}));
    d->SetItem(u"child", Variant::fromUnknown(doc1(u"k", Variant::fromBool(true)).get()));
    EXPECT_EQ(utf8(d->ToString()),
              "{\"id\":7,\"name\":\"A\\\"B\\\\C\\n\",\"ratio\":0.25,\"big\":1E20,\"when\":\"2024-03-05T14:07:09.250\","
              "\"ok\":false,\"none\":null,\"list\":[1,\"two\",null],\"child\":{\"k\":true}}");
}

// ---- value kinds ---------------------------------------------------------------------------------

TEST_F(WriterTest, ValueKinds)
{
    // The text is that of the value alone; the loop adds the document around it.
    struct Row {
        const char* name;
        Variant value;
        const char* text;
    };
    // Currency counts ten-thousandths, so 123400 is 12.34 and -5 is -0.0005. A float is widened
    // first, which is why 0.1f shows its error within 15 digits. Byte 0x80 is the euro sign in
    // code page 1252. Infinity and not-a-number are written as bare words, which JSON itself does
    // not know.
    const Row rows[] = {
        {"null", Variant::null(), "null"},
        {"I1", Variant::fromI1(-128), "-128"},
        {"UI1", Variant::fromUI1(255), "255"},
        {"I2 zero", Variant::fromI2(0), "0"},
        {"I2", Variant::fromI2(-32768), "-32768"},
        {"UI2", Variant::fromUI2(65535), "65535"},
        {"I4", Variant::fromI4(-2147483647 - 1), "-2147483648"},
        {"UI4", Variant::fromUI4(4294967295u), "4294967295"},
        {"I8 max", Variant::fromI8(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {"I8 min", Variant::fromI8(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"R8", Variant::fromR8(-2.5), "-2.5"},
        {"R4 nearest 0.1", Variant::fromR4(0.1f), "0.100000001490116"},
        {"currency", Variant::fromCurrency(123400), "12.34"},
        {"negative currency", Variant::fromCurrency(-5), "-0.0005"},
        {"date", Variant::fromDate(dateValue(45356, 14, 7, 9, 250)), "\"2024-03-05T14:07:09.250\""},
        {"date at the epoch", Variant::fromDate(0), "\"1899-12-30T00:00:00.000\""},
        {"string", Variant::fromString(u"h\u00e9llo"), "\"h\xc3\xa9llo\""},
        {"empty string", Variant::fromString(u""), "\"\""},
        {"host UTF-16 string", Variant::fromUString(u"a\"b"), "\"a\\\"b\""},
        {"host ANSI string (1252)", Variant::fromAnsiString("caf\xe9 \x80"), "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"true", Variant::fromBool(true), "true"},
        {"false", Variant::fromBool(false), "false"},
        {"nil unknown", Variant::fromUnknown(nullptr), "null"},
        {"nil dispatch", Variant::fromDispatch(nullptr), "null"},
        {"INF", Variant::fromR8(std::numeric_limits<double>::infinity()), "INF"},
        {"-INF", Variant::fromR8(-std::numeric_limits<double>::infinity()), "-INF"},
        {"NAN", Variant::fromR8(std::numeric_limits<double>::quiet_NaN()), "NAN"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(row.value), std::string("{\"x\":") + row.text + "}");
    }
}

TEST_F(WriterTest, ByReferenceValuesAreWrittenLikeTheirTarget)
{
    // The variants below hold only the addresses of these locals, so the locals are declared ahead
    // of the rows and outlive them.
    int32_t i4 = 42;
    double r8 = 0.5;
    // Automation Booleans use -1, all bits set, for true.
    int16_t boolean = -1;
    BStr s(u"by \"ref\"");
    ComPtr<IOrvane> child = doc1(u"c", Variant::fromI2(1));
    // A plain pointer without a reference of its own; child keeps the document alive while the row
    // refers to it.
    IUnknown* unknown = child.get();
    VarArray numbers = VarArray::create(VT_I4, 0, 2);
    numbers.put(0, Variant::fromI4(3));
    numbers.put(1, Variant::fromI4(4));
    struct Row {
        const char* name;
        Variant value;
        const char* text;
    };
    const Row rows[] = {
        {"I4", Variant::byRef(VT_I4, &i4), "42"},
        {"R8", Variant::byRef(VT_R8, &r8), "0.5"},
        {"BOOL", Variant::byRef(VT_BOOL, &boolean), "true"},
        {"BSTR", Variant::byRef(VT_BSTR, &s), "\"by \\\"ref\\\"\""},
        {"UNKNOWN", Variant::byRef(VT_UNKNOWN, &unknown), "{\"c\":1}"},
        {"array", Variant::byRef(VarType(VT_ARRAY | VT_I4), &numbers), "[3,4]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(row.value), std::string("{\"x\":") + row.text + "}");
    }
}

TEST_F(WriterTest, UnsupportedKindsNameTheFullKindAndThePath)
{
    Variant inner;
    struct Row {
        const char* name;
        Variant value;
        const char* message;
    };
    // The four hex digits are the whole kind, flags included: a by-reference variant is 4000 +
    // 000C = 400C. For an array of decimals it is the element that fails, so the message names
    // 000E and the element's place #0.
    const Row rows[] = {
        {"empty", Variant(), "Unsupported variant type 0000 \"x\""},
        {"error", Variant::fromError(0), "Unsupported variant type 000A \"x\""},
        {"decimal", Variant::fromDecimal({}), "Unsupported variant type 000E \"x\""},
        {"UI8", Variant::fromUI8(1), "Unsupported variant type 0015 \"x\""},
        {"INT", Variant::fromInt(1), "Unsupported variant type 0016 \"x\""},
        {"UINT", Variant::fromUInt(1), "Unsupported variant type 0017 \"x\""},
        {"CLSID", Variant::fromClsid(IOrvane::iid), "Unsupported variant type 0048 \"x\""},
        {"by-reference variant", Variant::byRef(VT_VARIANT, &inner), "Unsupported variant type 400C \"x\""},
        {"by-reference error", Variant::byRef(VT_ERROR, &inner), "Unsupported variant type 400A \"x\""},
        {"array of decimals", Variant::fromArray(VarArray::create(VT_DECIMAL, 0, 1)),
         "Unsupported variant type 000E \"x\" #0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IOrvane> d = doc1(u"x", row.value);
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { d->ToString(); }), row.message);
    }
}

// ---- string literals -----------------------------------------------------------------------------

TEST_F(WriterTest, EncodeStringEscapes)
{
    struct Row {
        std::u16string in;
        std::u16string out;
    };
    // The slash, 7F and U+2028 pass through unescaped, and hex digits are upper case. Lone
    // surrogates are kept as they are in UTF-16 text; they are replaced only when text is
    // converted to UTF-8. The zero unit is built by count because a literal would end at it.
    const Row rows[] = {
        {u"", u"\"\""},
        {u"plain text", u"\"plain text\""},
        {u"\b\t\n\f\r", u"\"\\b\\t\\n\\f\\r\""},
        {u"\"", u"\"\\\"\""},
        {u"\\", u"\"\\\\\""},
        {u"a/b", u"\"a/b\""},
        {u"\u00e9\u007f\u2028", u"\"\u00e9\u007f\u2028\""},
        {std::u16string(1, char16_t(0)), u"\"\\u0000\""},
        {u"\u0001", u"\"\\u0001\""},
        {u"\u001f", u"\"\\u001F\""},
        {u"\u000b\u000e\u001a", u"\"\\u000B\\u000E\\u001A\""},
        {u"\U0001F600", u"\"\U0001F600\""},
        {std::u16string{char16_t(0xD800), u'x', char16_t(0xDC00)}, std::u16string{u'"', char16_t(0xD800), u'x', char16_t(0xDC00), u'"'}},
        // Long enough for the block-wise scan, with specials at every place in a block.
        {u"0123456789abcdef\"0123456\\89abcdef\n", u"\"0123456789abcdef\\\"0123456\\\\89abcdef\\n\""},
        {u"abcdefg\u0002abcdefgh", u"\"abcdefg\\u0002abcdefgh\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.in));
        EXPECT_EQ(EncodeString(row.in), row.out);
    }
}

// Every special unit at every place of strings of every length up to a few blocks, against the
// escape table applied one unit at a time.
TEST_F(WriterTest, EscapesAtEveryPlace)
{
    // Decides each unit by itself with a plain switch, so there are no block edges at which it
    // could go wrong.
    const auto reference = [](std::u16string_view s) {
        std::u16string out = u"\"";
        for (char16_t c : s) {
            switch (c) {
            case u'\b': out += u"\\b"; break;
            case u'\t': out += u"\\t"; break;
            case u'\n': out += u"\\n"; break;
            case u'\f': out += u"\\f"; break;
            case u'\r': out += u"\\r"; break;
            case u'"': out += u"\\\""; break;
            case u'\\': out += u"\\\\"; break;
            default:
                if (c < 0x20) {
                    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
                    out += u"\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
            }
        }
        return out + u"\"";
    };
    // 0x21, 0x5B and 0x5D are neighbours of the quote and the backslash and must pass unchanged.
    // 0x2022 and 0x5C5C contain the bytes 22 and 5C, which a scan that compared bytes and not
    // whole units would take for a quote or a backslash. 0x8000 and 0xFFFF have the top bit set,
    // which a signed comparison would see as less than 0x20.
    const char16_t specials[] = {0, 1, 0x1F, u'"', u'\\', u'\n', 0x21, 0x5B, 0x5D, 0x7F, 0x8000, 0xFFFF, 0x2022, 0x5C5C};
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (char16_t special : specials) {
                std::u16string s(length, u'a');
                s[at] = special;
                // A second special two units on makes the scan stop, escape one unit and start
                // again close by, often within the same block.
                if (at + 2 < length)
                    s[at + 2] = special;
                // Fatal, so that one wrong rule is reported once and not for thousands of
                // combinations.
                ASSERT_EQ(EncodeString(s), reference(s)) << "length " << length << " at " << at << " unit " << int(special);
            }
        }
    }
}

// Text that is UTF-8 already is copied through into the same literal as its UTF-16 form gives:
// every byte that needs an escape at every place of texts up to a few blocks long, multi-byte
// characters among them, and texts long enough to be handed over in several chunks.
TEST_F(WriterTest, Utf8TextIsCopiedThroughIntoTheSameLiteral)
{
    struct Sink final : IJSONSink {
        std::string text;
        void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
    };
    // Writes the same text along both paths and returns both results. The third argument is a
    // character to add after the closing quote, as the colon after a key; 0 adds none.
    const auto both = [](const std::string& bytes, char after) {
        Sink fromUtf8, fromUtf16;
        {
            // The stream collects output before passing it to the sink, so without Flush a short
            // text would still be missing when the results are compared.
            writer::TUtf8Stream out(fromUtf8);
            writer::AppendQuotedUtf8(out, bytes, after);
            out.Flush();
        }
        {
            writer::TUtf8Stream out(fromUtf16);
            writer::AppendQuoted(out, orvane::platform::widen(bytes, orvane::platform::CP_UTF8), char16_t(after));
            out.Flush();
        }
        return std::make_pair(fromUtf8.text, fromUtf16.text);
    };
    // The zero byte is built by count, since the literal "\0" would give an empty string. The
    // space, the slash and 7F need no escape, and the last three entries take two, three and four
    // bytes.
    const std::string specials[] = {std::string(1, '\0'), "\x01", "\x1F", "\"", "\\", "\n", "\t", " ", "/",
                                    "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (size_t length = 0; length <= 40; ++length) {
        // At least one round, so that the empty text is tested too.
        for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
            for (const std::string& special : specials) {
                std::string s(length, 'a');
                // On an empty string replace would insert the special, and length 0 would then not
                // be tested at all.
                if (length)
                    s.replace(at, 1, special);
                const auto [copied, converted] = both(s, at % 2 ? ':' : 0);
                // Odd places get a colon after the quote and even ones nothing, so both endings
                // are met with the closing quote at many positions.
                ASSERT_EQ(copied, converted) << "length " << length << " at " << at;
            }
        }
    }
    EXPECT_EQ(both("", 0).first, "\"\"");
    EXPECT_EQ(both("a\"b\\c\x01\n", ':').first, "\"a\\\"b\\\\c\\u0001\\n\":");
    // Each length is chosen by its output: a plain run of two chunks plus seven, then a third of a
    // chunk of control bytes which at six bytes each fill two chunks, then mixed text whose
    // multi-byte characters and escapes fall at shifting places.
    const std::string lengths[] = {std::string(kWriteChunkBytes * 2 + 7, 'x'), std::string(kWriteChunkBytes / 3, '\x02'),
                                   [] {
                                       std::string mixed;
                                       while (mixed.size() < kWriteChunkBytes * 2)
                                           mixed += "ab\xC3\xA9\n\"\xE2\x82\xAC\\";
                                       return mixed;
                                   }()};
    for (const std::string& s : lengths) {
        const auto [copied, converted] = both(s, 0);
        ASSERT_EQ(copied, converted) << s.size();
    }
}

TEST_F(WriterTest, ManyControlCharactersAreEachEscaped)
{
    const std::u16string text = EncodeString(std::u16string(300, char16_t(1)));
    // The worst case for growth: every unit becomes six, so 300 units give 1800 and the quotes
    // make 1802. Space reckoned from the input length would fall far short.
    ASSERT_EQ(text.size(), 300u * 6 + 2);
    std::u16string expected = u"\"";
    for (int i = 0; i < 300; ++i)
        expected += u"\\u0001";
    expected += u"\"";
    EXPECT_EQ(text, expected);
}

TEST_F(WriterTest, KeysAreEscapedLikeStrings)
{
    EXPECT_EQ(utf8(doc1(u"a\"b\n/", Variant::fromI2(1))->ToString()), "{\"a\\\"b\\n/\":1}");
}

// ---- number format -------------------------------------------------------------------------------

std::u16string floatText(double x)
{
    // kMaxNumberUnits is the room a number may need. What WriteFloat returns marks where the text
    // ends, so the buffer needs no terminator.
    char16_t buf[writer::kMaxNumberUnits];
    return std::u16string(buf, writer::WriteFloat(buf, x));
}

TEST_F(WriterTest, FloatFormat)
{
    struct Row {
        double value;
        const char16_t* text;
    };
    // At most 15 significant digits, trailing zeros dropped. Plain notation reaches from 0.0001 up
    // to 15 integer digits: 123456789012345 stays plain while 1e15, with sixteen, becomes 1E15.
    // Rounding can carry through every digit, as when 9999999999999999 becomes 1E16. Negative zero
    // loses its sign.
    const Row rows[] = {
        {0.25, u"0.25"},
        {3.0, u"3"},
        {100, u"100"},
        {1e15, u"1E15"},
        {123456789012345.0, u"123456789012345"},
        {999999999999999.0, u"999999999999999"},
        {9999999999999999.0, u"1E16"},
        {0.0001, u"0.0001"},
        {0.00001, u"1E-5"},
        {1.5e-7, u"1.5E-7"},
        {1.0 / 3, u"0.333333333333333"},
        {2.0 / 3, u"0.666666666666667"},
        {0.1 + 0.2, u"0.3"},
        {double(0.1f), u"0.100000001490116"},
        {0.0, u"0"},
        {-0.0, u"0"},
        {-1.5, u"-1.5"},
        {1e20, u"1E20"},
        {1.25e-300, u"1.25E-300"},
        {std::numeric_limits<double>::max(), u"1.7976931348623157E308"}, // 15 digits would read as overflow
        {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
        {-65.613616999999977, u"-65.613617"},
        {0.000123456789012345678, u"0.000123456789012346"},
        {12345678901234567890.0, u"1.23456789012346E19"},
        {0.5e-3, u"0.0005"},
        {0.000999999999999999, u"0.000999999999999999"},
        {0.0009999999999999999, u"0.001"},
        {9.999999999999999e22, u"1E23"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(floatText(row.value), row.text);
    }
}

// The 15-digit rounding agrees with the C library's exact %.14e on values of every kind: short
// ones, full 17-digit ones, and those that lie next to a rounding boundary of 15 digits.
std::u16string referenceFloatText(double x)
{
    // True for negative zero as well, so it comes out as 0 without a sign.
    if (x == 0)
        return u"0";
    char buf[64];
    // One digit before the point and 14 after it make the 15 significant digits, correctly rounded
    // by the library.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    std::string s = buf;
    const bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    // Skips the point at index 1. For 1.5e-7 the buffer is 1.50000000000000e-07, so digits becomes
    // 150000000000000 and is then cut to 15.
    std::string digits = s.substr(0, 1) + s.substr(2, 14);
    // Adding 1 moves the point in front of all the digits, so the value is 0.digits times ten to
    // the exp. For 0.25 the printed exponent is -1 and exp is 0.
    const int exp = std::atoi(s.c_str() + s.find('e') + 1) + 1;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int n = int(digits.size());
    std::string out = negative ? "-" : "";
    // The limits of plain notation. 0.0001 prints exponent -4, so exp is -3 and three zeros follow
    // the point; 0.00001 has exp -4 and takes the other form. 1e15 has exp 16, just above the
    // range.
    if (exp >= -3 && exp <= 15) {
        if (exp <= 0)
            out += "0." + std::string(size_t(-exp), '0') + digits;
        else if (n <= exp)
            out += digits + std::string(size_t(exp - n), '0');
        else
            out += digits.substr(0, size_t(exp)) + "." + digits.substr(size_t(exp));
    } else {
        out += digits.substr(0, 1);
        // A single digit gets no point, so 1e20 reads 1E20 and not 1.E20.
        if (n > 1)
            out += "." + digits.substr(1);
        // Takes back the 1 added above. to_string writes no plus sign and no leading zero, as the
        // format requires: 1E-5, 1E20.
        out += "E" + std::to_string(exp - 1);
    }
    // The text is pure ASCII, so widening char by char is a correct conversion.
    return std::u16string(out.begin(), out.end());
}

TEST_F(WriterTest, FloatRoundingAgreesWithExactDigits)
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(20240305);
    std::vector<double> values;
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = random();
        double x;
        // Random bits copied into a double spread the values over all exponents, very small ones
        // included. Infinities and not-a-number patterns are left out next, as they have no digits
        // to compare.
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x))
            values.push_back(x);
    }
    // Decimal texts of 16 digits ending in 5 lie next to a 15-digit boundary.
    std::uniform_int_distribution<int64_t> mantissa(100000000000000, 999999999999999);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 100000; ++i) {
        // Fifteen digits followed by a 5 lie midway between two 15-digit texts. The double nearest
        // to that decimal is usually a little off it, and that small difference decides the
        // rounding. Its neighbours on both sides are added below to try both directions.
        const std::string text = std::to_string(mantissa(random)) + "5e" + std::to_string(exponent(random));
        const double x = std::strtod(text.c_str(), nullptr);
        values.push_back(x);
        values.push_back(std::nextafter(x, 0.0));
        values.push_back(std::nextafter(x, 1e300));
    }
    for (int i = 0; i < 100000; ++i)
        values.push_back(double(random() % 1000000) / 1000.0);
    int failures = 0;
    for (double x : values) {
        const std::u16string expected = referenceFloatText(x);
        const std::u16string got = floatText(x);
        // The counter goes up only on a mismatch, since && skips it otherwise. The first ten are
        // printed in full, the rest just counted for the final check.
        if (got != expected && ++failures <= 10)
            ADD_FAILURE() << "value " << x << ": " << utf8(got) << " instead of " << utf8(expected);
        // The text form of values uses the same format, with the locale's separator.
        const std::u16string general = orvane::platform::formatFloatGeneral(x, u'.');
        if (general != expected && ++failures <= 10)
            ADD_FAILURE() << "value " << x << ": text form " << utf8(general) << " instead of " << utf8(expected);
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(WriterTest, NumbersIgnoreTheLocaleSeparator)
{
    // A comma here would turn [1.5] into [1,5], two elements, if the writer used the separator of
    // the locale.
    orvane::platform::setDecimalSeparator(u',');
    ComPtr<TJSONArray> a = TJSONArray::Create(1);
    a->SetItem(0, Variant::fromR8(1.5));
    EXPECT_EQ(utf8(a->ToString()), "[1.5]");
    EXPECT_EQ(utf8(doc1(u"x", Variant::fromR8(0.5))->ToString()), "{\"x\":0.5}");
    EXPECT_EQ(orvane::platform::decimalSeparator(), u',');
    // Put back by hand, because TearDown compares the separator with separator_.
    orvane::platform::setDecimalSeparator(separator_);
}

TEST_F(WriterTest, IntegersOfEveryWidth)
{
    // The pairs 9 and 10, 99 and 100 straddle a change in the number of digits, and -10 and -99
    // put a sign before two digits.
    const int64_t values[] = {0, 7, 9, 10, 99, 100, 12345, -1, -10, -99, 1000000007, 99999999999999999};
    for (int64_t v : values) {
        SCOPED_TRACE(v);
        char16_t buf[writer::kMaxNumberUnits];
        const std::string got = utf8(std::u16string(buf, writer::WriteInt(buf, v)));
        EXPECT_EQ(got, std::to_string(v));
    }
}

// ---- containers ----------------------------------------------------------------------------------

TEST_F(WriterTest, EmptyContainers)
{
    EXPECT_EQ(utf8(NewDocument()->ToString()), "{}");
    ComPtr<IOrvane> stale = doc1(u"a", Variant::fromI2(1));
    stale->SetItem(u"b", Variant::fromI2(2));
    // Two items are set and cleared first, so the document that has to read {} is one that held
    // items, unlike the new one above.
    stale->Clear();
    EXPECT_EQ(utf8(stale->ToString()), "{}");
    EXPECT_EQ(textOf(Variant::fromUnknown(NewDocument().get())), "{\"x\":{}}");
    EXPECT_EQ(textOf(Variant::fromArray(VarArray::create(VT_VARIANT, 0, 0))), "{\"x\":[]}");
    EXPECT_EQ(textOf(arrayObject({})), "{\"x\":[]}");
    EXPECT_EQ(utf8(TJSONArray::Create(0)->ToString()), "[]");
}

TEST_F(WriterTest, VariantArrays)
{
    struct Row {
        const char* name;
        Variant value;
        const char* text;
    };
    // The low bound does not appear in the text: an array from 5 is written from its first element
    // like any other. A nil object in an array becomes null, keeping its place. Plain arrays and
    // array objects can be nested in each other.
    const Row rows[] = {
        {"typed I4", arrayOf(VT_I4, 0, {Variant::fromI4(1), Variant::fromI4(-2)}), "[1,-2]"},
        {"typed R8", arrayOf(VT_R8, 0, {Variant::fromR8(0.5), Variant::fromR8(1e100)}), "[0.5,1E100]"},
        {"typed BSTR", arrayOf(VT_BSTR, 0, {Variant::fromString(u"a"), Variant::fromString(u"\"")}), "[\"a\",\"\\\"\"]"},
        {"typed BOOL", arrayOf(VT_BOOL, 0, {Variant::fromBool(true), Variant::fromBool(false)}), "[true,false]"},
        {"low bound 5", arrayOf(VT_I2, 5, {Variant::fromI2(5), Variant::fromI2(6)}), "[5,6]"},
        {"nested", arrayOf(VT_VARIANT, 0, {arrayOf(VT_VARIANT, 0, {arrayOf(VT_I2, 0, {Variant::fromI2(1)})}), Variant::fromI2(2)}),
         "[[[1]],2]"},
        {"documents", arrayOf(VT_UNKNOWN, 0, {Variant::fromUnknown(doc1(u"a", Variant::fromI2(1)).get()), Variant::fromUnknown(nullptr)}),
         "[{\"a\":1},null]"},
        {"array object inside", arrayOf(VT_VARIANT, 0, {arrayObject({Variant::fromI2(1), arrayOf(VT_I2, 0, {Variant::fromI2(2)})})}),
         "[[1,[2]]]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(row.value), std::string("{\"x\":") + row.text + "}");
    }
}

TEST_F(WriterTest, TwoDimensionalArrayIsRefusedByTheCursor)
{
    ComPtr<IOrvane> d = doc1(u"a", Variant::fromI2(1));
    // ToVarArray returns the document's items as a two-dimensional array; stored back as an item,
    // it is one that the writer cannot walk.
    d->SetItem(u"rows", d->ToVarArray());
    try {
        d->ToString();
        FAIL() << "no error";
    } catch (const EJSONEncodeException&) {
        FAIL() << "an encode error";
    } catch (const EJSONException& e) {
        EXPECT_EQ(e.message(), "VarArray: multi-dimensional arrays not supported");
    }
}

TEST_F(WriterTest, ItemPathNamesEveryOpenContainer)
{
    ComPtr<IOrvane> b = NewDocument();
    b->SetItem(u"first", Variant::fromI2(0));
    // The bad element sits at index 2 after two good ones, so the number in the path shows that
    // elements are counted, not just named.
    b->SetItem(u"b", arrayOf(VT_VARIANT, 0, {Variant::fromI2(0), Variant::fromI2(1), Variant::fromError(0)}));
    ComPtr<IOrvane> a = doc1(u"a", Variant::fromUnknown(b.get()));
    // Outermost first: the key in a, the key in b, then the element. The item first is already
    // finished and must not show up in the path.
    EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { a->ToString(); }), "Unsupported variant type 000A \"a\" \"b\" #2");

    struct Row {
        const char* name;
        Variant value;
        const char* message;
    };
    // A plain array is numbered from its own low bound, so the second element of one starting at 3
    // is #4; an array object is numbered from 0. Keys in messages go through the current code
    // page: E9 exists in 1252, the Greek alpha does not and becomes a question mark.
    const Row rows[] = {
        {"variant array counted from its low bound", arrayOf(VT_VARIANT, 3, {Variant::fromI2(0), Variant()}),
         "Unsupported variant type 0000 \"top\" #4"},
        {"array object", arrayObject({Variant::fromI2(0), arrayObject({Variant()})}),
         "Unsupported variant type 0000 \"top\" #1 #0"},
        {"key narrowed through the code page", Variant::fromUnknown(doc1(u"\u00e9\u03b1", Variant()).get()),
         "Unsupported variant type 0000 \"top\" \"\xe9?\""},
        {"no interface", arrayOf(VT_VARIANT, 0, {Variant::fromUnknown(TOther::Create().get())}),
         "No supported interface found on object \"top\" #0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IOrvane> d = doc1(u"top", row.value);
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { d->ToString(); }), row.message);
    }
}

TEST_F(WriterTest, InterfaceRulesOfTheDocumentWriter)
{
    struct Row {
        const char* name;
        Variant value;
        const char* text;
    };
    // Documents and arrays of documents supply their own text. An array object is walked element
    // by element even when it is of another implementation, so its "own text" must not appear
    // here.
    const Row rows[] = {
        {"document of its own", Variant::fromUnknown(TForeignDocument::Create().get()), "{\"foreign\":1}"},
        {"array of documents", Variant::fromUnknown(TForeignDocuments::Create().get()), "[{\"doc\":1},{\"doc\":2}]"},
        {"array object of its own is walked", Variant::fromUnknown(TForeignArray::Create().get()), "[1,\"b\"]"},
        {"dispatch", Variant::fromDispatch(doc1(u"d", Variant::fromI2(1)).get()), "{\"d\":1}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(row.value), std::string("{\"x\":") + row.text + "}");
    }
    EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { textOf(Variant::fromUnknown(TOther::Create().get())); }),
              "No supported interface found on object \"x\"");
}

// ---- the array object's text ---------------------------------------------------------------------

TEST_F(WriterTest, ArrayObjectText)
{
    struct Row {
        const char* name;
        Variant value;
        const char* text;
    };
    // In contrast to the document writer, an array object takes the text of foreign elements as it
    // is, so TForeignArray appears as "own text" and not as its elements.
    const Row rows[] = {
        {"scalars", arrayObject({Variant::fromI2(1), Variant::fromString(u"s"), Variant::null(), Variant::fromBool(true)}),
         "[1,\"s\",null,true]"},
        {"nested", arrayObject({arrayObject({arrayObject({})}), arrayObject({Variant::fromI2(2)})}), "[[[]],[2]]"},
        {"document inside", arrayObject({Variant::fromUnknown(doc1(u"k", arrayObject({Variant::fromI2(3)})).get())}),
         "[{\"k\":[3]}]"},
        {"other implementations give their own text",
         arrayObject({Variant::fromUnknown(TForeignDocument::Create().get()), Variant::fromUnknown(TForeignArray::Create().get())}),
         "[{\"foreign\":1},\"own text\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IJSONArray> a = orvane::platform::query<IJSONArray>(row.value.unknown());
        EXPECT_EQ(utf8(a->ToString()), row.text);
    }
}

TEST_F(WriterTest, ArrayObjectErrorsFollowEncodeValue)
{
    // The bad value lies inside a document inside the array, to show where the path begins: it
    // names "bad" #0 but not the array element that holds the document.
    ComPtr<IOrvane> inner = doc1(u"k", Variant::fromI2(1));
    inner->SetItem(u"bad", arrayOf(VT_VARIANT, 0, {Variant::fromUI8(1)}));
    struct Row {
        const char* name;
        Variant element;
        const char* message;
    };
    // Messages from an array object carry no path, even for a nested one. Plain arrays as elements
    // are refused here, although the document writer accepts them, and are named by their array
    // kind: 2000 + 000C = 200C.
    const Row rows[] = {
        {"empty element", Variant(), "Unsupported variant type 0000"},
        {"array of variants", arrayOf(VT_VARIANT, 0, {Variant::fromI2(1)}), "Unsupported variant type 200C"},
        {"array of decimals", Variant::fromArray(VarArray::create(VT_DECIMAL, 0, 1)), "Unsupported variant type 200E"},
        {"no interface", Variant::fromUnknown(TOther::Create().get()), "No supported interface found on object"},
        {"array of documents is not an array object", Variant::fromUnknown(TForeignDocuments::Create().get()),
         "No supported interface found on object"},
        {"nested array object", arrayObject({Variant::fromError(1)}), "Unsupported variant type 000A"},
        {"error inside a document carries that document's path", Variant::fromUnknown(inner.get()),
         "Unsupported variant type 0015 \"bad\" #0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The bad element comes second, at index 1, and yet no #1 appears in the message. The
        // pointer from query keeps the array alive after the temporary variant is gone.
        ComPtr<IJSONArray> a = orvane::platform::query<IJSONArray>(arrayObject({Variant::fromI2(0), row.element}).unknown());
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { a->ToString(); }), row.message);
    }
    // A typed array fails in the conversion of its element kind.
    ComPtr<IJSONArray> typed = orvane::platform::query<IJSONArray>(arrayObject({arrayOf(VT_I4, 0, {Variant::fromI4(1)})}).unknown());
    // Only the start of the message is compared; a result of 0 from rfind means that the message
    // begins with this text.
    EXPECT_EQ(raisedMessage<orvane::platform::EVariantTypeCastError>([&] { typed->ToString(); }).rfind(
                  "Could not convert variant of type (Array Integer) into type (", 0),
              0u);
}

TEST_F(WriterTest, EncodeValue)
{
    EXPECT_EQ(EncodeValue(Variant::fromI4(-3)), u"-3");
    EXPECT_EQ(EncodeValue(Variant::fromString(u"\t")), u"\"\\t\"");
    EXPECT_EQ(EncodeValue(Variant::fromUnknown(doc1(u"a", Variant::fromI2(1)).get())), u"{\"a\":1}");
    EXPECT_EQ(EncodeValue(arrayObject({Variant::fromI2(1)})), u"[1]");
    EXPECT_EQ(EncodeValue(Variant::fromUnknown(nullptr)), u"null");
    // The same limits as for elements of an array object: no path, and a plain array is refused
    // even when it is empty.
    EXPECT_EQ(raisedMessage<EJSONEncodeException>([] { EncodeValue(Variant::fromError(0)); }), "Unsupported variant type 000A");
    EXPECT_EQ(raisedMessage<EJSONEncodeException>([] { EncodeValue(arrayOf(VT_VARIANT, 0, {})); }), "Unsupported variant type 200C");
}

TEST_F(WriterTest, ArraysAsObjectsRoundTrip)
{
    ComPtr<TOrvane> d = TOrvane::Create();
    // Set on this document before it parses, without touching the default that other documents
    // start from.
    d->SetArraysAsObjects(true);
    d->Parse(u"{\"v\":[1,[2,3],{\"a\":4}]}");
    EXPECT_EQ(utf8(d->ToString()), "{\"v\":[1,[2,3],{\"a\":4}]}");
    const Variant v = d->GetItem(u"v");
    // Fatal, because unknown() is used next; it also shows that the array was stored as an object
    // and not as a plain array.
    ASSERT_EQ(v.vt(), VT_UNKNOWN);
    EXPECT_EQ(utf8(orvane::platform::query<IJSONArray>(v.unknown())->ToString()), "[1,[2,3],{\"a\":4}]");
}

// ---- depth and cycles ----------------------------------------------------------------------------

constexpr int kDeep = 1000000;

TEST_F(WriterTest, DeepDocumentsAndArraysUseNoCallStack)
{
    {
        ComPtr<IOrvane> d = NewDocument();
        // Built from the inside out: each new document takes the previous one as its item and
        // becomes the new top. Leaving the block then releases a million nested levels, which must
        // not use the call stack either.
        for (int i = 0; i < kDeep; ++i) {
            ComPtr<IOrvane> outer = NewDocument();
            outer->SetItem(u"a", Variant::fromUnknown(d.get()));
            d = outer;
        }
        // One opening brace for the top, one more per level, and kDeep + 1 closing braces, since
        // the innermost document is empty.
        std::u16string expected = u"{";
        for (int i = 0; i < kDeep; ++i)
            expected += u"\"a\":{";
        expected += u"}" + std::u16string(kDeep, u'}');
        EXPECT_EQ(d->ToString(), expected);
    }
    {
        Variant v = Variant::fromI2(1);
        for (int i = 0; i < kDeep; ++i) {
            VarArray a = VarArray::create(VT_VARIANT, 0, 1);
            // v is moved into the new array and then assigned that array, so it is not read
            // between the two.
            a.put(0, std::move(v));
            v = Variant::fromArray(std::move(a));
        }
        // The empty key is a valid one and keeps the expected text short: only {"": stands before
        // the brackets.
        const std::u16string text = doc1(u"", v)->ToString();
        EXPECT_EQ(text, u"{\"\":" + std::u16string(kDeep, u'[') + u"1" + std::u16string(kDeep, u']') + u"}");
    }
}

TEST_F(WriterTest, DeepArrayObjectsUseNoCallStack)
{
    Variant v = Variant::fromI2(1);
    for (int i = 0; i < kDeep; ++i) {
        ComPtr<TJSONArray> a = TJSONArray::Create(1);
        // Elements gives direct access to the slots, so the nested value can be moved in place.
        a->Elements()[0] = std::move(v);
        v = a->ToVariant();
    }
    const std::u16string expected = std::u16string(kDeep, u'[') + u"1" + std::u16string(kDeep, u']');
    // The same chain goes through both writers, the array object's own and the document's, since
    // each has to manage the depth by itself.
    EXPECT_EQ(orvane::platform::query<IJSONArray>(v.unknown())->ToString(), expected);
    EXPECT_EQ(doc1(u"", v)->ToString(), u"{\"\":" + expected + u"}");
}

TEST_F(WriterTest, CyclesAreReported)
{
    {
        ComPtr<IOrvane> d = doc1(u"a", Variant::fromI2(1));
        // The document now holds a reference to itself. The message names the key at which the
        // open document is met again.
        d->SetItem(u"self", Variant::fromUnknown(d.get()));
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { d->ToString(); }), "Circular reference \"self\"");
        d->SetItem(u"self", Variant::null()); // breaks the cycle so that the document is freed
    }
    {
        ComPtr<IOrvane> a = NewDocument();
        ComPtr<IOrvane> b = NewDocument();
        // The loop runs through a plain array as well, so the path mixes keys and element numbers.
        // Started from b, the same loop gives the same steps in another order.
        a->SetItem(u"b", arrayOf(VT_VARIANT, 0, {Variant::fromI2(0), Variant::fromUnknown(b.get())}));
        b->SetItem(u"back", Variant::fromUnknown(a.get()));
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { a->ToString(); }), "Circular reference \"b\" #1 \"back\"");
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { b->ToString(); }), "Circular reference \"back\" \"b\" #1");
        // Removing one link is enough for both documents to be freed; otherwise they would keep
        // each other alive past the end of the test.
        b->SetItem(u"back", Variant::null());
    }
    {
        ComPtr<TJSONArray> a = TJSONArray::Create(2);
        a->SetItem(0, Variant::fromI2(1));
        // An array that contains itself. Its own writer reports the cycle without a path, the
        // document writer with the key and #1.
        a->SetItem(1, a->ToVariant());
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { a->ToString(); }), "Circular reference");
        ComPtr<IOrvane> d = doc1(u"arr", a->ToVariant());
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { d->ToString(); }), "Circular reference \"arr\" #1");
        a->SetItem(1, Variant::null());
    }
    {
        // Far down a deep chain the open containers are kept in a set; the cycle is found there too.
        ComPtr<IOrvane> top = NewDocument();
        // top keeps the start of the chain at hand while d moves down to the last document.
        ComPtr<IOrvane> d = top;
        for (int i = 0; i < 100; ++i) {
            ComPtr<IOrvane> next = NewDocument();
            d->SetItem(u"n", Variant::fromUnknown(next.get()));
            d = next;
        }
        d->SetItem(u"loop", Variant::fromUnknown(top.get()));
        // The path has one "n" for each of the hundred links and then the key that leads back to
        // the top.
        std::string expected = "Circular reference";
        for (int i = 0; i < 100; ++i)
            expected += " \"n\"";
        expected += " \"loop\"";
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { top->ToString(); }), expected);
        d->SetItem(u"loop", Variant::null());
        // The same document twice, side by side, is no cycle.
        ComPtr<IOrvane> shared = doc1(u"s", Variant::fromI2(1));
        // Only containers still open count towards a cycle; shared is closed after the first item,
        // so meeting it again is allowed.
        ComPtr<IOrvane> twice = doc1(u"a", Variant::fromUnknown(shared.get()));
        twice->SetItem(u"b", Variant::fromUnknown(shared.get()));
        EXPECT_EQ(utf8(twice->ToString()), "{\"a\":{\"s\":1},\"b\":{\"s\":1}}");
    }
}

TEST_F(WriterTest, WritingChangesNothing)
{
    ComPtr<IOrvane> d = doc1(u"a", arrayOf(VT_VARIANT, 0, {Variant::fromI2(1)}));
    const std::u16string first = d->ToString();
    // A second write gives the same text, and the element read below is still a plain 1, so
    // writing neither used up nor converted the items.
    EXPECT_EQ(d->ToString(), first);
    EXPECT_EQ(d->GetItem(u"a").array().get(0).i2(), 1);
}

// ---- the indented form ---------------------------------------------------------------------------

ComPtr<IOrvane> parsed(std::u16string_view text)
{
    ComPtr<IOrvane> d = NewDocument();
    d->Parse(text);
    return d;
}

// The text without the blanks and line breaks outside strings.
std::u16string compacted(std::u16string_view text)
{
    // Copies the text and tracks whether it is inside a string. Outside strings only blanks and
    // line feeds are dropped, the two characters of the layout, so a stray tab or carriage return
    // would stay and break the comparison.
    std::u16string out;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (inString) {
            out += c;
            // An escape is copied together with the character after it, so that \" does not end
            // the string. In "a\" b" the blank is therefore kept.
            if (c == u'\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
            out += c;
        } else if (c != u' ' && c != u'\n') {
            out += c;
        }
    }
    return out;
}

TEST_F(WriterTest, IndentedForm)
{
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    struct Row {
        const char16_t* json;
        unsigned indent;
        const char16_t* text;
    };
    // Empty containers stay on one line. With indent 0 the line breaks and the blank after the
    // colon remain and only the leading blanks go. Closing brackets stand at the depth of the line
    // that opened them.
    const Row rows[] = {
        {u"{}", 2, u"{}"},
        {u"{\"a\":1}", 2, u"{\n  \"a\": 1\n}"},
        {u"{\"a\":[1,2],\"b\":{}}", 2, u"{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
        {u"{\"a\":[1,2],\"b\":{}}", 0, u"{\n\"a\": [\n1,\n2\n],\n\"b\": {}\n}"},
        {u"{\"a\":{\"b\":{\"c\":[]}}}", 4, u"{\n    \"a\": {\n        \"b\": {\n            \"c\": []\n        }\n    }\n}"},
        // Every element kind of a variant array, each on its own line.
        {u"{\"v\":[1,70000,2.5,\"s\",true,{\"o\":null},[]]}", 1,
         u"{\n \"v\": [\n  1,\n  70000,\n  2.5,\n  \"s\",\n  true,\n  {\n   \"o\": null\n  },\n  []\n ]\n}"},
        // Strings keep their text: escapes, blanks, brackets and commas inside them.
        {u"{\"k, [x]\":\"a\\n\\\"b\\\" {c}, \u00e9\"}", 2, u"{\n  \"k, [x]\": \"a\\n\\\"b\\\" {c}, \u00e9\"\n}"},
        // Numbers as the compact form writes them.
        {u"{\"n\":[-0.5,1e20,123456789012]}", 2, u"{\n  \"n\": [\n    -0.5,\n    1E20,\n    123456789012\n  ]\n}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.json));
        SCOPED_TRACE(row.indent);
        ComPtr<IOrvane> d = parsed(row.json);
        const std::u16string text = ToIndentedString(*d, row.indent);
        EXPECT_EQ(utf8(text), utf8(row.text));
        // Ties the two forms together: taking out the layout must give exactly the compact text,
        // whatever the row's literal says.
        EXPECT_EQ(compacted(text), d->ToString());
    }
}

TEST_F(WriterTest, IndentedFormOfArrayObjectsIsTheSame)
{
    const std::u16string json = u"{\"a\":[1,[2,[]],{\"b\":[\"x\"]}]}";
    ComPtr<IOrvane> plain = parsed(json);
    // On for this one parse alone, so that the two documents differ in how they store arrays and
    // in nothing else.
    SetDefaultArraysAsObjects(true);
    ComPtr<IOrvane> objects = parsed(json);
    SetDefaultArraysAsObjects(false);
    // Without this the test could compare two documents of the same kind and pass without meaning
    // anything.
    ASSERT_EQ(objects->GetItem(u"a").vt(), VT_UNKNOWN);
    EXPECT_EQ(ToIndentedString(*objects, 3), ToIndentedString(*plain, 3));
}

// The corpus files, indented: the same text once the layout is taken out, and read back, the
// same document.
TEST_F(WriterTest, IndentedCorpusReadsBackAsTheSameDocument)
{
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
        SCOPED_TRACE(name);
        // Binary mode, so the bytes reach the conversion unchanged on platforms that translate
        // line ends.
        std::FILE* f = std::fopen((std::string(KAVELO_DATA_DIR) + "/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes;
        char buffer[65536];
        // Reads until fread returns 0; a last, partly filled buffer is appended with its actual
        // count.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
        ComPtr<IOrvane> d = parsed(orvane::platform::widen(bytes, orvane::platform::CP_UTF8));
        const std::u16string compact = d->ToString();
        const std::u16string indented = ToIndentedString(*d, 2);
        // Makes sure that a layout was added at all; two equal compact texts would satisfy the
        // checks that follow.
        EXPECT_GT(indented.size(), compact.size());
        EXPECT_EQ(compacted(indented), compact);
        EXPECT_EQ(parsed(indented)->ToString(), compact);
    }
}

TEST_F(WriterTest, IndentedFormRaisesWhatToStringRaises)
{
    const Variant values[] = {
        arrayOf(VT_VARIANT, 0, {Variant::fromI2(0), Variant::fromError(0)}),
        Variant::fromUnknown(TOther::Create().get()),
    };
    for (const Variant& value : values) {
        ComPtr<IOrvane> d = doc1(u"top", value);
        const std::string message = raisedMessage<EJSONEncodeException>([&] { d->ToString(); });
        // An empty message would make the comparison below say nothing about the indented writer.
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { ToIndentedString(*d, 2); }), message);
    }
    ComPtr<IOrvane> loop = NewDocument();
    loop->SetItem(u"self", Variant::fromUnknown(loop.get()));
    EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { ToIndentedString(*loop, 2); }), "Circular reference \"self\"");
    loop->SetItem(u"self", Variant::null());
}

TEST_F(WriterTest, IndentedFormOfOtherImplementations)
{
    // Passed in: its own text. Nested: its own text, in place.
    ComPtr<IOrvane> foreign = TForeignDocument::Create();
    // A foreign document is a finished text to the writer, so the indent has no effect on it,
    // neither at the top nor inside another document.
    EXPECT_EQ(ToIndentedString(*foreign, 2), u"{\"foreign\":1}");
    ComPtr<IOrvane> d = doc1(u"f", Variant::fromUnknown(foreign.get()));
    EXPECT_EQ(ToIndentedString(*d, 2), u"{\n  \"f\": {\"foreign\":1}\n}");
}

TEST_F(WriterTest, IndentedDeepDocumentUsesNoCallStack)
{
    ComPtr<IOrvane> d = NewDocument();
    for (int i = 0; i < kDeep; ++i) {
        ComPtr<IOrvane> outer = NewDocument();
        outer->SetItem(u"a", Variant::fromUnknown(d.get()));
        d = outer;
    }
    // Indent 0 keeps the size linear. With even one blank per level, a million levels would need
    // about 10^12 blanks.
    const std::u16string text = ToIndentedString(*d, 0);
    // The three extra units are the blank after the colon and the line breaks after the opening
    // and before the closing brace. The innermost {} adds nothing.
    EXPECT_EQ(text.size(), d->ToString().size() + size_t(kDeep) * 3); // a blank and two line breaks per level
    EXPECT_EQ(compacted(text), d->ToString());
}

// ---- the number format and the value writers -----------------------------------------------------

// NumberFormat::Shortest changes floats only; ToString and the default options keep 15 digits.
TEST_F(WriterTest, ShortestNumbersReadBackAsTheSameDoubles)
{
    ComPtr<IOrvane> d = NewDocument();
    d->Parse(u"{\"a\": 0.30000000000000004, \"b\": [1.1, 2.5, 7], \"c\": {\"d\": -2.0E-7}, \"e\": 12, \"f\": 1e300}");
    // A float is widened to double first, so the shortest text is that of the double,
    // 0.10000000149011612, and not 0.1.
    d->SetItem(u"g", Variant::fromR4(0.1f));
    d->SetItem(u"h", Variant::fromCurrency(123400));
    // Starts from the default options, which the comparison further down shows to be equal to
    // ToString.
    WriteOptions lossless;
    lossless.numbers = NumberFormat::Shortest;
    EXPECT_EQ(utf8(ToString(*d, lossless)),
              "{\"a\":0.30000000000000004,\"b\":[1.1,2.5,7],\"c\":{\"d\":-2E-7},\"e\":12,\"f\":1E300,"
              "\"g\":0.10000000149011612,\"h\":12.34}");
    EXPECT_EQ(utf8(d->ToString()), "{\"a\":0.3,\"b\":[1.1,2.5,7],\"c\":{\"d\":-2E-7},\"e\":12,\"f\":1E300,"
                                   "\"g\":0.100000001490116,\"h\":12.34}");
    EXPECT_EQ(ToString(*d, WriteOptions()), d->ToString());
    // Indented too, and as UTF-8 in chunks.
    lossless.indent = 1;
    const std::u16string indented = ToString(*d, lossless);
    // Checks one line in full, its blank of indent, the 17-digit number and the comma, which shows
    // that both options work together.
    EXPECT_NE(indented.find(u"\n \"a\": 0.30000000000000004,\n"), std::u16string::npos);
    struct Collect final : IJSONSink {
        std::string text;
        void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
    } out;
    // The sink path must honour the same options, so its bytes are compared with the string form
    // made from them.
    WriteUtf8(*d, out, lossless);
    EXPECT_EQ(out.text, utf8(indented));
}

// A value of any kind has a text: arrays and scalars included, in either layout.
TEST_F(WriterTest, ValueToStringWritesEveryKind)
{
    ComPtr<IOrvane> d = NewDocument();
    d->Parse(u"{\"list\": [0.1, [true, null], {\"x\": \"y\"}], \"empty\": [], \"obj\": {\"k\": [1, 2]}}");
    WriteOptions pretty;
    pretty.indent = 2;
    pretty.numbers = NumberFormat::Shortest;
    struct Row {
        const char* what;
        Variant value;
        std::string compact;
        std::string indented;
    };
    // Scalars have no layout, so both texts agree except for the double: the first call uses
    // default options and gives 0.3, the second asks for the shortest exact form and gives
    // 0.30000000000000004. The typed array starts at 3, which neither text shows.
    const Row rows[] = {
        {"array", d->GetItem(u"list"), "[0.1,[true,null],{\"x\":\"y\"}]",
         "[\n  0.1,\n  [\n    true,\n    null\n  ],\n  {\n    \"x\": \"y\"\n  }\n]"},
        {"empty array", d->GetItem(u"empty"), "[]", "[]"},
        {"object", d->GetItem(u"obj"), "{\"k\":[1,2]}", "{\n  \"k\": [\n    1,\n    2\n  ]\n}"},
        {"string", Variant::fromString(u"a\"b\n"), "\"a\\\"b\\n\"", "\"a\\\"b\\n\""},
        {"integer", Variant::fromI4(-7), "-7", "-7"},
        {"double", Variant::fromR8(0.1 + 0.2), "0.3", "0.30000000000000004"},
        {"Boolean", Variant::fromBool(false), "false", "false"},
        {"null", Variant::null(), "null", "null"},
        {"typed array", arrayOf(VT_I4, 3, {Variant::fromI4(5), Variant::fromI4(6)}), "[5,6]", "[\n  5,\n  6\n]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(utf8(ValueToString(row.value)), row.compact);
        EXPECT_EQ(utf8(ValueToString(row.value, pretty)), row.indented);
    }
    // The object's text is the document's own.
    ComPtr<IOrvane> obj = orvane::platform::query<IOrvane>(d->GetItem(u"obj").unknown());
    EXPECT_EQ(ValueToString(d->GetItem(u"obj")), obj->ToString());
}

TEST_F(WriterTest, ValueToStringErrorsCountThePathFromTheValue)
{
    struct Row {
        const char* what;
        Variant value;
        const char* message;
    };
    // The value itself is the root and has no name, so an error in it gives no path at all; in an
    // array the path starts with the element, in a document with the key.
    const Row rows[] = {
        {"empty", Variant(), "Unsupported variant type 0000"},
        {"element", arrayOf(VT_VARIANT, 0, {Variant::fromI4(1), Variant::fromI4(2), Variant()}),
         "Unsupported variant type 0000 #2"},
        {"in a document", Variant::fromUnknown(doc1(u"x", Variant()).get()), "Unsupported variant type 0000 \"x\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { ValueToString(row.value); }), row.message);
        // Throws the bytes away: only the error matters here, and it must be the same whether the
        // text goes to a string or to a sink.
        struct Drop final : IJSONSink {
            void Write(const char*, size_t) override {}
        } sink;
        EXPECT_EQ(raisedMessage<EJSONEncodeException>([&] { WriteValueUtf8(row.value, sink); }), row.message);
    }
}

} // namespace
