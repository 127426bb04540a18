// Captions: kind names, the caption and mark of every kind of value, and the object preview with
// its limits, also under a multi-byte code page.
#include "viewer/caption/captions.h"

#include "orvane/fakes.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "viewer/expansion.h"
#include "viewer/caption/kind_names.h"
#include "viewer/node_tree.h"
#include "viewer/caption/object_preview.h"
#include "viewer/viewer_fakes.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using namespace orvane::platform;
using namespace kavelo::caption;
using orvane::platform::testing::expectError;
using testing::CodePageScope;
using testing::ParseDoc;

// The name is looked up without the array and by-reference bits, while the hexadecimal fallback
// prints the type with them: VT_ERROR is 0x000A, so with the array bit 0x2000 it reads "200A" and
// with the by-reference bit 0x4000 it reads "400A".
TEST(KindName, Table)
{
    const struct {
        VarType type;
        const char* name;
    } rows[] = {
        {VT_EMPTY, "null"}, {VT_NULL, "null"},      {VT_I2, "i16"},      {VT_I4, "i32"},
        {VT_R4, "f32"},     {VT_R8, "f64"},         {VT_CY, "c"},        {VT_DATE, "ts"},
        {VT_BSTR, "str"},   {VT_DISPATCH, "obj"},   {VT_BOOL, "bool"},   {VT_VARIANT, "var"},
        {VT_UNKNOWN, "obj"}, {VT_DECIMAL, "dec"},   {VT_I1, "i8"},       {VT_UI1, "u8"},
        {VT_UI2, "u16"},    {VT_UI4, "u32"},        {VT_I8, "i64"},      {VT_UI8, "u64"},
        {VT_CLSID, "uuid"}, {0x0100, "str"},
        // The array and by-reference bits do not change a name.
        {VarType(VT_ARRAY | VT_I4), "i32"}, {VarType(VT_BYREF | VT_BSTR), "str"},
        {VarType(VT_ARRAY | VT_VARIANT), "var"},
        // Kinds without a name show the whole type in hexadecimal.
        {VT_ERROR, "000A"}, {15, "000F"}, {VarType(VT_ARRAY | VT_ERROR), "200A"}, {VT_INT, "0016"},
        {VT_HOST_USTRING, "0102"}, {0xFFFF, "FFFF"}, {VarType(VT_BYREF | VT_ERROR), "400A"},
    };
    for (const auto& r : rows) {
        // Several rows expect the same name, so a failure is told apart by the number of its type.
        SCOPED_TRACE(r.type);
        EXPECT_EQ(KindName(r.type), r.name);
    }
}

// The elements are left as created, since a caption reads only the array's element kind and count.
Variant arrayOf(VarType elemType, int32_t count, int32_t low = 0)
{
    // create takes the low bound before the count, the reverse of this helper's parameters. Both
    // are integers, so a swap would compile and give wrong counts.
    return Variant::fromArray(VarArray::create(elemType, low, count));
}

// Captions depend on two settings outside their arguments, the decimal separator and the code
// page. The fixture fixes both, so the expected texts can be written as plain bytes.
class CaptionTest : public ::testing::Test {
protected:
    // Runs before each test, so a separator left behind by an earlier test cannot turn "1.5" into
    // "1,5".
    void SetUp() override { setDecimalSeparator(u'.'); }
    CodePageScope cp_{CP_WINDOWS_1252};
};

// The mark says whether a node gets an expand button. Non-empty arrays, documents and strings
// holding a character below 32 have it; numbers, nulls and objects that are no document do not.
TEST_F(CaptionTest, EveryKindOfValue)
{
    orvane::testing::CountingUnknown plainObject;
    ComPtr<orvane::IOrvane> emptyDoc = orvane::NewDocument();
    // The by-reference rows hold the addresses of this integer and of the string below, so both
    // must outlive the table.
    int32_t referredInt = 5;
    BStr referredString(u"a\nb");
    // Each control character becomes one blank, so "\r\n" gives two. A currency value counts
    // ten-thousandths, which makes 15000 read as 1.5.
    const struct {
        const char* what;
        Variant value;
        const char* caption;
        bool mark;
    } rows[] = {
        {"array of variants", arrayOf(VT_VARIANT, 3), "k [var#3]", true},
        {"array of int32", arrayOf(VT_I4, 2), "k [i32#2]", true},
        {"array with low bound 1", arrayOf(VT_BSTR, 2, 1), "k [str#2]", true},
        {"array of errors", arrayOf(VT_ERROR, 1), "k [200A#1]", true},
        {"empty array", arrayOf(VT_I2, 0), "k []", false},
        {"empty", Variant(), "k (null)", false},
        {"null", Variant::null(), "k (null)", false},
        {"string", Variant::fromString(u"abc"), "k (str) abc", false},
        {"string with a line break", Variant::fromString(u"a\r\nb"), "k (str) a  b", true},
        {"empty string", Variant::fromString(u""), "k (str) ", false},
        {"control characters only", Variant::fromString(u"\x01\x1f"), "k (str)   ", true},
        {"blank is not below 32", Variant::fromString(u" x "), "k (str)  x ", false},
        {"8-bit string", Variant::fromAnsiString("x\ty"), "k (str) x y", true},
        {"true", Variant::fromBool(true), "k (bool) true", false},
        {"false", Variant::fromBool(false), "k (bool) false", false},
        {"document", Variant::fromUnknown(emptyDoc.get()), "k {}", true},
        {"document as dispatch", Variant::fromDispatch(emptyDoc.get()), "k {}", true},
        {"object that is no document", Variant::fromUnknown(&plainObject), "k (obj)???", false},
        {"nil object", Variant::fromUnknown(nullptr), "k (obj)???", false},
        {"nil dispatch", Variant::fromDispatch(nullptr), "k (obj)???", false},
        {"i16", Variant::fromI2(5), "k (i16) 5", false},
        {"i32", Variant::fromI4(-7), "k (i32) -7", false},
        {"i64", Variant::fromI8(5000000000LL), "k (i64) 5000000000", false},
        {"f64", Variant::fromR8(1.5), "k (f64) 1.5", false},
        {"f64 scientific", Variant::fromR8(1e-5), "k (f64) 1E-5", false},
        {"f32", Variant::fromR4(0.25f), "k (f32) 0.25", false},
        {"u8", Variant::fromUI1(200), "k (u8) 200", false},
        {"i8", Variant::fromI1(-3), "k (i8) -3", false},
        {"u16", Variant::fromUI2(65535), "k (u16) 65535", false},
        {"u32", Variant::fromUI4(4000000000u), "k (u32) 4000000000", false},
        {"u64", Variant::fromUI8(18000000000000000000ULL), "k (u64) 18000000000000000000", false},
        {"int, without a short name", Variant::fromInt(12), "k (0016) 12", false},
        {"currency", Variant::fromCurrency(15000), "k (c) 1.5", false},
        // A by-reference string falls to the last row: no blanks for control characters.
        {"string by reference", Variant::byRef(VT_BSTR, &referredString), "k (str) a\nb", false},
        {"int32 by reference", Variant::byRef(VT_I4, &referredInt), "k (i32) 5", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const ValueCaption c = CaptionOfValue("k", r.value);
        EXPECT_EQ(c.caption, r.caption);
        EXPECT_EQ(c.hasChildren, r.mark);
    }
}

// Captions let the failed cast through to the caller, whereas a preview shows "?" for the same
// three kinds, as PreviewLimits checks.
TEST_F(CaptionTest, ValueWithoutTextFormRaisesConversionError)
{
    for (const Variant& v : {Variant::fromError(0), Variant::fromClsid(GUID{}), Variant::fromDecimal({2, 0, 0, 125})}) {
        expectError<EVariantTypeCastError>([&] { CaptionOfValue("k", v); },
                                           variantCastMessage(varTypeName(v.vt()), "String"));
    }
}

// Kind, count and mark must come from the array behind the reference, so both locals stay alive
// while the captions are made.
TEST_F(CaptionTest, ArrayHeldByReferenceCountsTheArrayItRefersTo)
{
    VarArray three = VarArray::create(VT_I4, 0, 3);
    VarArray none = VarArray::create(VT_BSTR, 0, 0);
    const ValueCaption full = CaptionOfValue("k", Variant::byRef(VarType(VT_ARRAY | VT_I4), &three));
    EXPECT_EQ(full.caption, "k [i32#3]");
    EXPECT_TRUE(full.hasChildren);
    // An empty array drops its kind name and its mark, just as when it is held by value.
    const ValueCaption empty = CaptionOfValue("k", Variant::byRef(VarType(VT_ARRAY | VT_BSTR), &none));
    EXPECT_EQ(empty.caption, "k []");
    EXPECT_FALSE(empty.hasChildren);
}

// Floats take a short way when they have few decimals; every float must still read as the
// general format writes it, in captions and in previews, under every separator.
TEST_F(CaptionTest, FloatsReadAsTheGeneralFormat)
{
    // Chosen around the points where rounding changes the text. At 15 significant digits,
    // 999999999999999.4 stays 999999999999999, while 999999999999999.5 rounds up to 1e15. The
    // neighbours of 0.1 and 1e15, the smallest subnormal 5e-324, infinity and NaN are here too.
    std::vector<double> values = {
        0.5, 2.5, 12.34, 0.1 + 0.2, 1.0 / 3, 100, 1200, 1e14, 1e15, 999999999999999.0, 999999999999999.4,
        999999999999999.5, 99999999999999.95, 123456789.123456789, 0.001, 0.00099999999999999, 0.0001,
        0.000123, 1e-5, 1.5e-7, 1e21, 1e300, 5e-324, 2.2250738585072014e-308, 0.30000000000000004,
        9.999999999999999e14, 1.0000000000000002, 0.9999999999999999, 4.35, 0.07, 1234.5678, 3.14159265358979,
        std::nextafter(0.1, 1.0), std::nextafter(0.1, 0.0), std::nextafter(1e15, 0.0), 7e-3, 1e9 + 0.5,
        NAN, INFINITY, 0.0,
    };
    // The fixed seed gives the same values on each run of a build, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        // Decimals of every length up to 12, then arbitrary bit patterns.
        const int decimals = int(rng() % 13);
        const double whole = double(rng() % 100000000);
        // The first term is divided by a power of ten from 0 to 6, and the second adds digits
        // further right. With decimals 8 and whole 12345678, a fraction of .5 gives 12345678.5 /
        // 10 = 1234567.85, and a draw of 123 adds 0.00000123, making 1234567.85000123.
        values.push_back((whole + double(rng() % 1000000) / 1e6) / std::pow(10.0, decimals % 7) +
                         double(rng() % 1000) / std::pow(10.0, decimals));
        uint64_t bits = rng();
        double any;
        // Copying the bytes is the defined way to read 64 random bits as a double. The result may
        // be a NaN, an infinity or a subnormal.
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    // The size is taken before the loop, because each push makes the vector longer and a test
    // against size() would never end. The negated copies also bring in -0.0.
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i)
        values.push_back(-values[i]);

    ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    for (const int cp : {CP_WINDOWS_1252, CP_UTF8}) {
        CodePageScope scope(cp);
        // U+066B is not in Windows-1252 and takes two bytes in UTF-8, so the expected text goes
        // through narrow as well instead of being assumed to have a one-byte separator.
        for (const char16_t sep : {u'.', u',', u'\u066b'}) {
            // Captions read the separator from this setting, but formatFloatGeneral gets it as an
            // argument. Both must be the same for the texts to agree.
            setDecimalSeparator(sep);
            for (const double v : values) {
                // Hexadecimal notation shows the exact value, so neighbouring doubles that print
                // alike in decimal can be told apart.
                SCOPED_TRACE(::testing::Message() << cp << " " << std::hexfloat << v);
                const std::string text = narrow(formatFloatGeneral(v, sep));
                ASSERT_EQ(CaptionOfValue("k", Variant::fromR8(v)).caption, "k (f64) " + text);
                // The document is reused for each value, and clearing it keeps the preview to the
                // single item v.
                doc->Clear();
                doc->SetItem(u"v", Variant::fromR8(v));
                ASSERT_EQ(ObjectPreview(*doc), "{ v (f64) " + text + "}");
                // The expected text is made from the float widened back to double. 0.1f widens to
                // about 0.1000000015, so its caption is compared with that value's text and not
                // with "0.1".
                const float f = float(v);
                ASSERT_EQ(CaptionOfValue("k", Variant::fromR4(f)).caption,
                          "k (f32) " + narrow(formatFloatGeneral(double(f), sep)));
            }
        }
    }
    // A failed ASSERT leaves the test before this line; the next test of the fixture is still
    // covered by SetUp.
    setDecimalSeparator(u'.');
}

TEST_F(CaptionTest, NarrowsStringsThroughTheCodePage)
{
    EXPECT_EQ(CaptionOfValue("k", Variant::fromString(u"caf\u00e9 \u4e2d")).caption, "k (str) caf\xe9 ?");
    // The same text is captioned again under the new code page, so the bytes must follow the page
    // in force at the time of the call.
    CodePageScope utf8(CP_UTF8);
    EXPECT_EQ(CaptionOfValue("k", Variant::fromString(u"caf\u00e9 \u4e2d")).caption,
              "k (str) caf\xc3\xa9 \xe4\xb8\xad");
}

// Append alone makes a bare node with a label and no place in a document. AppendItemNodes adds the
// document, the key and the rest of the caption.
TEST_F(CaptionTest, AnItemNodeStoresThePlaceAndCompletesTheLabel)
{
    TNodeTree tree;
    ComPtr<orvane::IOrvane> doc = ParseDoc(u"{\"list\":[\"abc\",1,true]}");
    const TJSONNode* fresh = tree.Append(nullptr, "list");
    EXPECT_EQ(fresh->Doc(), nullptr);
    EXPECT_TRUE(fresh->Key().empty());
    EXPECT_EQ(fresh->Index(), -1);
    EXPECT_FALSE(fresh->ChildrenLoaded());
    // Appends after the bare node, so the item is top-level node 1. The index -1 checked below
    // marks an item of a document, as opposed to an array element.
    AppendItemNodes(tree, nullptr, *doc);
    ASSERT_EQ(tree.TopLevelCount(), 2);
    const TJSONNode* node = tree.TopLevel(1);
    EXPECT_EQ(node->Caption(), "list [var#3]");
    EXPECT_TRUE(node->HasChildren());
    EXPECT_EQ(node->Doc(), doc.get());
    EXPECT_EQ(node->Key(), u"list");
    EXPECT_EQ(node->Index(), -1);
}

std::string previewOf(std::u16string_view json)
{
    ComPtr<orvane::IOrvane> doc = ParseDoc(json);
    return ObjectPreview(*doc);
}

// The form depends on the kind: strings and booleans follow a colon, numbers carry their kind
// name, arrays show only their count, nested objects a "?", and nulls just the key. An empty array
// reads "[#0]" here but "[]" in a caption.
TEST_F(CaptionTest, PreviewOfEveryKindOfItem)
{
    EXPECT_EQ(CaptionOfValue("person", ParseDoc(u"{\"person\":{\"id\":1000,\"name\":\"Ann\",\"tags\":[1,2],"
                                                u"\"ok\":true,\"parent\":{},\"note\":null}}")
                                           ->GetItem(u"person"))
                  .caption,
              "person { id (i32) 1000, name: \"Ann\", tags:[#2], ok: true, parent:?, note}");
    EXPECT_EQ(previewOf(u"{}"), "{}");
    EXPECT_EQ(previewOf(u"{\"a\":false,\"b\":1.5,\"c\":[],\"d\":5000000000}"),
              "{ a: false, b (f64) 1.5, c:[#0], d (i64) 5000000000}");
    // Control characters are kept inside a preview.
    EXPECT_EQ(previewOf(u"{\"s\":\"a\\nb\"}"), "{ s: \"a\nb\"}");
    // A key without a value of its own is shown alone.
    EXPECT_EQ(previewOf(u"{\"n\":null}"), "{ n}");
}

// A deleted item must leave neither a gap nor a stray comma, and the items around it keep their
// order.
TEST_F(CaptionTest, PreviewSkipsStaleItems)
{
    ComPtr<orvane::IOrvane> doc = ParseDoc(u"{\"a\":1,\"b\":2,\"c\":3}");
    doc->Delete(u"b");
    EXPECT_EQ(ObjectPreview(*doc), "{ a (i16) 1, c (i16) 3}");
    doc->Clear();
    EXPECT_EQ(ObjectPreview(*doc), "{}");
}

// Our own documents are read through their records, others through their cursors: both ways
// give the same preview and the same listing.
TEST_F(CaptionTest, OtherDocumentsReadAsOurOwn)
{
    // Sixty items such as ", key0 (i16) 0", at 14 characters or more, go well past 255, so the
    // point where a preview stops is compared for both ways of reading too.
    std::u16string many = u"{";
    for (int i = 0; i < 60; ++i)
        many += std::u16string(i ? u"," : u"") + u"\"key" + widen(std::to_string(i)) + u"\":" +
                widen(std::to_string(i));
    many += u"}";
    const std::u16string texts[] = {
        u"{}",
        u"{\"id\":1000,\"name\":\"Ann\",\"tags\":[1,2],\"ok\":true,\"parent\":{},\"note\":null,\"f\":2.5}",
        u"{\"s\":\"a string longer than thirty characters, cut\",\"\u00e9\u4e2d\":\"x\"}",
        many,
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(narrow(text));
        ComPtr<orvane::IOrvane> own = ParseDoc(text);
        // Only the second text has "name" and only the last has "key3", so those two documents
        // have a removed item in the middle that both ways of reading must step over.
        own->Delete(u"name");
        own->Delete(u"key3");
        // Declared before the trees, so it is destroyed after them and outlives any node that
        // still refers to it.
        testing::ForwardingDocument other(own);
        EXPECT_EQ(ObjectPreview(other), ObjectPreview(*own));
        TNodeTree ownTree, otherTree;
        ShowDocument(ownTree, nullptr, *own);
        ShowDocument(otherTree, nullptr, other);
        EXPECT_EQ(testing::DumpTree(otherTree), testing::DumpTree(ownTree));
        // The nodes must hold the wrapper and not the document inside it, or later expansions
        // would bypass the wrapper.
        for (TJSONNode* n = otherTree.FirstTopLevel(); n; n = n->NextSibling())
            EXPECT_EQ(n->Doc(), static_cast<orvane::IOrvane*>(&other));
        otherTree.Clear();
        // Clearing the tree must give back each reference its nodes took; the count would stay
        // above zero if one were missed.
        EXPECT_EQ(other.refs, 0);
    }
}

// Strings are cut when longer than 30 characters and other kinds when longer than 32, but both
// keep 30 and add "...". A cut string also loses its closing quote.
TEST_F(CaptionTest, PreviewLimits)
{
    const std::string s30(30, 'x');
    const std::string s31(31, 'x');
    ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    auto previewOne = [&](const Variant& v) {
        doc->Clear();
        doc->SetItem(u"v", v);
        return ObjectPreview(*doc);
    };
    const std::u16string w30(30, u'x'), w31(31, u'x'), w32(32, u'7'), w33(33, u'7');
    EXPECT_EQ(previewOne(Variant::fromString(w30)), "{ v: \"" + s30 + "\"}");
    EXPECT_EQ(previewOne(Variant::fromString(w31)), "{ v: \"" + s30 + "...}");
    // Values of other kinds are cut when longer than 32 characters.
    EXPECT_EQ(previewOne(Variant::fromUString(w32)), "{ v (0102) " + std::string(32, '7') + "}");
    // One character over the limit removes three: of 33 digits, 30 remain and three dots follow.
    EXPECT_EQ(previewOne(Variant::fromUString(w33)), "{ v (0102) " + std::string(30, '7') + "...}");
    // A value without a text form shows "?".
    EXPECT_EQ(previewOne(Variant::fromError(0)), "{ v (000A) ?}");
    EXPECT_EQ(previewOne(Variant::fromDecimal({2, 0, 0, 125})), "{ v (dec) ?}");
    EXPECT_EQ(previewOne(Variant::fromClsid(GUID{})), "{ v (uuid) ?}");
}

// The limit is tested before an item is taken, not after. " ..." replaces the closing brace when
// items are left over.
TEST_F(CaptionTest, PreviewStopsTakingItemsAt255Characters)
{
    // Each null item adds ", kNN": five characters, so 51 of them make exactly 255.
    auto objectOf = [](int items, std::u16string last = u"") {
        std::u16string json = u"{";
        for (int i = 0; i < items; ++i) {
            if (i)
                json += u",";
            // Two digits are written even below ten, so that each key has the same length; this
            // holds for up to 100 items.
            json += u"\"k" + std::u16string(1, char16_t(u'0' + i / 10)) + std::u16string(1, char16_t(u'0' + i % 10)) +
                    u"\":null";
        }
        // The extra text goes in as it stands, so the caller must supply its leading comma.
        json += last + u"}";
        return ParseDoc(json);
    };
    std::string items51;
    for (int i = 0; i < 51; ++i)
        items51 += ", k" + std::to_string(i / 10) + std::to_string(i % 10);
    // The opening brace takes the place of the first comma, so this text is 255 characters long
    // too.
    const std::string shown = "{" + items51.substr(1);
    ASSERT_EQ(items51.size(), 255u);
    EXPECT_EQ(ObjectPreview(*objectOf(51)), shown + "}");
    EXPECT_EQ(ObjectPreview(*objectOf(52)), shown + " ...");
    // The last item taken may carry the preview past 255.
    const std::string longValue(40, 'y');
    // Fifty null items make 250 characters, still under the limit, so "long" is taken and brings
    // the text to 292. "z" is then left out: the first three dots cut the value, the last three
    // stand for the remaining item.
    ComPtr<orvane::IOrvane> doc = objectOf(50, u",\"long\":\"" + std::u16string(40, u'y') + u"\",\"z\":1");
    std::string items50 = items51.substr(0, 250);
    EXPECT_EQ(ObjectPreview(*doc), "{" + items50.substr(1) + ", long: \"" + std::string(30, 'y') + "... ...");
}

TEST_F(CaptionTest, PreviewCutsKeepMultiByteCharactersWhole)
{
    // 29 ASCII letters, then a character of two bytes in UTF-8 across the cut.
    const std::u16string text = std::u16string(29, u'a') + u"\u00e9" + u"zz";
    ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->SetItem(u"s", Variant::fromString(text));
    // In Windows-1252 this narrows to 29 + 3 = 32 bytes and is shown whole. In UTF-8 it takes 29 +
    // 9 = 38 bytes, so it is cut, back to the 29 letters.
    doc->SetItem(u"u", Variant::fromUString(std::u16string(29, u'b') + u"\u4e2d\u4e2d\u4e2d"));
    // One byte per character: the cut takes 30 characters as before.
    EXPECT_EQ(ObjectPreview(*doc),
              "{ s: \"" + std::string(29, 'a') + "\xe9...,"
              " u (0102) " + std::string(29, 'b') + "???}");
    CodePageScope utf8(CP_UTF8);
    EXPECT_EQ(ObjectPreview(*doc), "{ s: \"" + std::string(29, 'a') + "...,"
                                   " u (0102) " + std::string(29, 'b') + "...}");
    // The limit of 4 bytes falls inside the second three-byte character, so only the first is
    // kept. A limit of 6 fits both exactly.
    EXPECT_EQ(CutText("\xe4\xb8\xad\xe4\xb8\xad", 4), "\xe4\xb8\xad");
    EXPECT_EQ(CutText("\xe4\xb8\xad\xe4\xb8\xad", 6), "\xe4\xb8\xad\xe4\xb8\xad");
}

} // namespace
} // namespace kavelo
