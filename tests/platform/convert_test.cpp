// Conversions of variants: kind names, the text form of every kind under both decimal
// separators, the conversion error, numbers, Booleans, interfaces and the change of kind.
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "orvane/platform/variant.h"

#include "support/code_page.h"
#include "support/counting_unknown.h"
#include "support/expect_error.h"
#include "support/shown_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace orvane::platform;
using orvane::platform::testing::CountingUnknown;
using orvane::platform::testing::shown;
using orvane::platform::testing::shownWide;

namespace {

// Spells out the wording the tests expect instead of calling the library's own builder, so a
// changed message is noticed. castMessage("Null", "Double") gives "Could not convert variant of
// type (Null) into type (Double)". One check at the end of KindsWithoutTextRaiseTheConversionError
// ties it to variantCastMessage.
std::string castMessage(const std::string& from, const std::string& to)
{
    return "Could not convert variant of type (" + from + ") into type (" + to + ")";
}

// Narrows the general expectError to EVariantTypeCastError, so a case passes on that error type
// with that message. The callable's result is not looked at, which is why callers can pass a bare
// conversion call.
template <class F>
void expectCastError(F&& f, const std::string& message)
{
    orvane::platform::testing::expectError<EVariantTypeCastError>(f, message);
}

// The separator is process-wide; each test sets the one it needs and puts the previous back.
class ConvertTest : public ::testing::Test {
protected:
    // Both settings are read before anything is changed, otherwise TearDown would put back the
    // test's own values. The separator starts as "." because most number texts here are written
    // with it. The code page is left as found, so a test whose result depends on it has to set it
    // first.
    void SetUp() override
    {
        savedSep_ = decimalSeparator();
        savedCp_ = codePage();
        setDecimalSeparator(u'.');
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal assertion in the test body, so a test that
        // switched to "," or to UTF-8 cannot affect the tests that run after it.
        setDecimalSeparator(savedSep_);
        setCodePage(savedCp_);
    }

private:
    char16_t savedSep_ = u'.';
    int savedCp_ = CP_WINDOWS_1252;
};

// Replaces "." with sep.
std::u16string withSeparator(std::u16string s, char16_t sep)
{
    // The text comes in by value, so the table row it was copied from keeps its "." for the next
    // separator. Each dot is replaced, which suits number texts; a string that merely contains a
    // dot must not be passed through here.
    for (char16_t& c : s)
        if (c == u'.')
            c = sep;
    return s;
}

} // namespace

// Runs without the ConvertTest fixture because it changes neither the separator nor the code page.
TEST(VarTypeName, EveryKind)
{
    struct Row {
        VarType vt;
        const char* name;
    };
    // The array bit adds the prefix "Array " and the by-reference bit leaves no trace, so VT_BYREF
    // | VT_ARRAY | VT_R8 reads "Array Double". A kind without a name becomes "$" and four
    // hexadecimal digits: 15 gives "$000F" and VT_CLSID, which is 72, gives "$0048".
    const Row rows[] = {
        {VT_EMPTY, "Empty"},      {VT_NULL, "Null"},          {VT_I2, "Smallint"},
        {VT_I4, "Integer"},       {VT_R4, "Single"},          {VT_R8, "Double"},
        {VT_CY, "Currency"},      {VT_DATE, "Date"},          {VT_BSTR, "OleStr"},
        {VT_DISPATCH, "Dispatch"}, {VT_ERROR, "Error"},       {VT_BOOL, "Boolean"},
        {VT_VARIANT, "Variant"},  {VT_UNKNOWN, "Unknown"},    {VT_DECIMAL, "Decimal"},
        {VT_I1, "ShortInt"},      {VT_UI1, "Byte"},           {VT_UI2, "Word"},
        {VT_UI4, "LongWord"},     {VT_I8, "Int64"},           {VT_UI8, "UInt64"},
        {VT_INT, "Int"},          {VT_UINT, "UInt"},          {VT_HOST_ANSISTRING, "String"},
        {VT_HOST_USTRING, "UString"},
        {15, "$000F"},            {VT_CLSID, "$0048"},        {0x0FFF, "$0FFF"},
        {VT_ARRAY | VT_VARIANT, "Array Variant"},
        {VT_ARRAY | VT_I4, "Array Integer"},
        {VT_ARRAY | VT_BSTR, "Array OleStr"},
        {VT_BYREF | VT_I4, "Integer"},
        {VT_BYREF | VT_VARIANT, "Variant"},
        {VT_BYREF | VT_ARRAY | VT_R8, "Array Double"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vt);
        EXPECT_EQ(varTypeName(row.vt), row.name);
    }
}

TEST_F(ConvertTest, TextOfEveryKind)
{
    // The by-reference rows point at these locals, so they are declared before the table and have
    // to outlive it. toInner refers to inner, and the last row refers to toInner, which makes a
    // chain of two references that must be followed down to the Boolean.
    int32_t i4 = -42;
    double r8 = 0.5;
    BStr bstr(u"referred");
    Variant inner = Variant::fromBool(true);
    Variant toInner = Variant::byRef(VT_VARIANT, &inner);
    struct Row {
        const char* what;
        Variant value;
        std::u16string text; // written with "." where the separator goes
    };
    // Floating-point text has at most 15 significant digits, so 0.1 + 0.2 reads 0.3.
    // 123456789012345 still fits and stays plain, while 1e15 needs 16 digits and turns to exponent
    // form; on the small side 0.0001 stays plain and 0.00001 becomes 1E-5. A Single is widened
    // first, which exposes the digits of 0.100000001490116. Currency counts ten-thousandths, so
    // 123400 is 12.34, and its minimum keeps all 19 digits, more than a Double could carry.
    const Row rows[] = {
        {"empty", Variant(), u""},
        {"null", Variant::null(), u""},
        {"true", Variant::fromBool(true), u"True"},
        {"false", Variant::fromBool(false), u"False"},
        {"I1", Variant::fromI1(-128), u"-128"},
        {"UI1", Variant::fromUI1(255), u"255"},
        {"I2", Variant::fromI2(-32768), u"-32768"},
        {"UI2", Variant::fromUI2(65535), u"65535"},
        {"I4", Variant::fromI4(std::numeric_limits<int32_t>::min()), u"-2147483648"},
        {"UI4", Variant::fromUI4(4294967295u), u"4294967295"},
        {"INT", Variant::fromInt(-5), u"-5"},
        {"UINT", Variant::fromUInt(5), u"5"},
        {"I8", Variant::fromI8(std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
        {"UI8", Variant::fromUI8(std::numeric_limits<uint64_t>::max()), u"18446744073709551615"},
        {"0.25", Variant::fromR8(0.25), u"0.25"},
        {"3.0", Variant::fromR8(3.0), u"3"},
        {"100", Variant::fromR8(100), u"100"},
        {"1e15", Variant::fromR8(1e15), u"1E15"},
        {"123456789012345", Variant::fromR8(123456789012345.0), u"123456789012345"},
        {"0.0001", Variant::fromR8(0.0001), u"0.0001"},
        {"0.00001", Variant::fromR8(0.00001), u"1E-5"},
        {"1.5e-7", Variant::fromR8(1.5e-7), u"1.5E-7"},
        {"1/3", Variant::fromR8(1.0 / 3), u"0.333333333333333"},
        {"0.1+0.2", Variant::fromR8(0.1 + 0.2), u"0.3"},
        {"-2.5", Variant::fromR8(-2.5), u"-2.5"},
        {"R4 0.1", Variant::fromR4(0.1f), u"0.100000001490116"},
        {"R4 -1.5", Variant::fromR4(-1.5f), u"-1.5"},
        {"inf", Variant::fromR8(std::numeric_limits<double>::infinity()), u"INF"},
        {"-inf", Variant::fromR8(-std::numeric_limits<double>::infinity()), u"-INF"},
        {"nan", Variant::fromR8(std::nan("")), u"NAN"},
        {"currency 12.34", Variant::fromCurrency(123400), u"12.34"},
        {"currency -0.0001", Variant::fromCurrency(-1), u"-0.0001"},
        {"currency 7", Variant::fromCurrency(70000), u"7"},
        {"currency min", Variant::fromCurrency(std::numeric_limits<int64_t>::min()), u"-922337203685477.5808"},
        {"string", Variant::fromString(u"text \u03B1"), u"text \u03B1"},
        {"empty string", Variant::fromString(u""), u""},
        {"ustring", Variant::fromUString(u"wide"), u"wide"},
        {"ansi string", Variant::fromAnsiString("caf\xE9"), u"caf\u00E9"},
        {"byref I4", Variant::byRef(VT_I4, &i4), u"-42"},
        {"byref R8", Variant::byRef(VT_R8, &r8), u"0.5"},
        {"byref BSTR", Variant::byRef(VT_BSTR, &bstr), u"referred"},
        {"byref variant", toInner, u"True"},
        {"byref byref variant", Variant::byRef(VT_VARIANT, &toInner), u"True"},
    };
    // The ANSI row holds the byte E9, which is "é" in Windows-1252. Under UTF-8 the same lone byte
    // would widen to U+FFFD and the row would fail.
    setCodePage(CP_WINDOWS_1252);
    // The same table runs under both separators, so each expected text is written once, with ".",
    // and adapted below.
    for (char16_t sep : {u'.', u','}) {
        setDecimalSeparator(sep);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (sep == u'.' ? " with ." : " with ,"));
            // Picks the rows whose number text follows the separator, judged by kind and not by
            // content. Whole numbers and INF pass through unchanged since they have no dot. A new
            // row with a fraction behind another by-reference kind, such as VT_BYREF | VT_CY,
            // would need its kind added here.
            const bool hasSeparator = row.value.vt() == VT_R8 || row.value.vt() == VT_R4 ||
                                      row.value.vt() == VT_CY ||
                                      row.value.vt() == (VT_BYREF | VT_R8);
            const std::u16string expected = hasSeparator ? withSeparator(row.text, sep) : row.text;
            EXPECT_EQ(varToWideText(row.value), expected);
            // The narrow form of a host ANSI string is its own bytes rather than narrowed wide
            // text, so NarrowTextGoesThroughTheCodePage checks it separately.
            if (row.value.vt() != VT_HOST_ANSISTRING) {
                EXPECT_EQ(varToText(row.value), narrow(expected));
            }
        }
    }
}

TEST_F(ConvertTest, NarrowTextGoesThroughTheCodePage)
{
    // One variant is narrowed under both code pages, which shows that the code page in force at
    // the call decides, not the one in force when the variant was made. The two Greek letters have
    // no Windows-1252 byte and become "?" there.
    const Variant greek = Variant::fromString(u"\u03B1\u03B2 \u00E9");
    setCodePage(CP_WINDOWS_1252);
    EXPECT_EQ(varToText(greek), "?? \xE9");
    // UTF-8 stays in force for the ANSI string check below as well. The bytes E9 FF are not valid
    // UTF-8, so a detour through wide text would bring them back changed.
    setCodePage(CP_UTF8);
    EXPECT_EQ(varToText(greek), "\xCE\xB1\xCE\xB2 \xC3\xA9");
    // A host ANSI string is already narrow: its bytes come back as they are.
    EXPECT_EQ(varToText(Variant::fromAnsiString("\xE9\xFF")), "\xE9\xFF");
}

TEST_F(ConvertTest, DateTextUsesTheLocaleAndLeavesOutMidnight)
{
    // The whole part counts days from 30 December 1899 and the fraction is the time of day, so
    // adding 0.5 below means noon.
    const double day = 45356; // 2024-03-05
    const std::u16string dateOnly = varToWideText(Variant::fromDate(day));
    const std::u16string withTime = varToWideText(Variant::fromDate(day + 0.5));
    // The date's layout depends on the locale, so no literal text is expected. The test compares
    // with formatDateTime, then requires that the noon text begins with the date-only text and is
    // longer.
    EXPECT_EQ(dateOnly, formatDateTime(day));
    EXPECT_FALSE(dateOnly.empty());
    EXPECT_EQ(withTime.substr(0, dateOnly.size()), dateOnly);
    EXPECT_GT(withTime.size(), dateOnly.size());
    expectCastError([] { varToWideText(Variant::fromDate(std::nan(""))); }, castMessage("Date", "String"));
    // Day 3000000 lies past 31 December 9999, which is day 2958465, so it has no date text and
    // raises the same error as NaN.
    expectCastError([] { varToWideText(Variant::fromDate(3e6)); }, castMessage("Date", "String"));
}

TEST_F(ConvertTest, KindsWithoutTextRaiseTheConversionError)
{
    // Declared before the table so that it is destroyed after the rows, which hold references to
    // it.
    CountingUnknown unk;
    const VarArray variants = VarArray::create(VT_VARIANT, 0, 1);
    VarArray ints = VarArray::create(VT_I4, 0, 0);
    const GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // The assignment is a separate step because the variable must exist before its address can be
    // stored in it. Following the reference leads back to the same variant, so the conversion has
    // to give up with an error instead of looping.
    Variant selfReference;
    selfReference = Variant::byRef(VT_VARIANT, &selfReference);
    struct Row {
        Variant value;
        const char* kind;
    };
    // The kind alone rules these out, so a null interface fails like a live one, and a Decimal
    // fails whatever its value: {2, 0, 0, 150}, scale 2 over 150, is a plain 1.50. A null
    // reference is reported under the kind it would have referred to, without "ByRef" in the name.
    const Row rows[] = {
        {Variant::fromArray(variants), "Array Variant"},
        {Variant::fromArray(VarArray::create2(VT_BSTR, 0, 1, 0, 1)), "Array OleStr"},
        {Variant::fromUnknown(&unk), "Unknown"},
        {Variant::fromUnknown(nullptr), "Unknown"},
        {Variant::fromDispatch(&unk), "Dispatch"},
        {Variant::fromError(0x80020004), "Error"},
        {Variant::fromClsid(g), "$0048"},
        {Variant::fromDecimal({2, 0, 0, 150}), "Decimal"},
        {Variant::fromDecimal({3, 0x80, 0, 1}), "Decimal"},
        {Variant::fromDecimal({5, 0x80, 0, 0}), "Decimal"},
        {Variant::fromDecimal({28, 0, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull}), "Decimal"},
        {Variant::fromDecimal({29, 0, 0, 1}), "Decimal"}, // scale beyond 28
        {Variant::byRef(VT_ARRAY | VT_I4, &ints), "Array Integer"},
        {Variant::byRef(VT_ERROR, nullptr), "Error"},
        {Variant::byRef(VT_I4, nullptr), "Integer"},
        {selfReference, "Variant"}, // a cycle of references has no end to read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const std::string message = castMessage(row.kind, "String");
        expectCastError([&] { varToWideText(row.value); }, message);
        expectCastError([&] { varToText(row.value); }, message);
        // Changing to VT_BSTR fails with the target named "String", as in the text functions,
        // although varTypeName calls that kind "OleStr".
        expectCastError([&] { varChangeType(row.value, VT_BSTR); }, message);
    }
    EXPECT_EQ(castMessage("Array Variant", "String"), variantCastMessage("Array Variant", "String"));
}

TEST_F(ConvertTest, ToDouble)
{
    struct Row {
        Variant value;
        double expected;
    };
    // True counts as -1, the value with all bits set. The largest UInt64 has no exact Double and
    // becomes 2 to the power 64. Currency -25000 is -2.5, and a Decimal of scale 1, sign 0x80 and
    // digits 15 is -1.5. Text may have blanks around the number, and a number too large for a
    // Double, such as 1e999, gives infinity rather than an error.
    const Row rows[] = {
        {Variant(), 0},
        {Variant::fromBool(true), -1},
        {Variant::fromI2(-3), -3},
        {Variant::fromUI8(18446744073709551615ull), 18446744073709551615.0},
        {Variant::fromR4(0.5f), 0.5},
        {Variant::fromCurrency(-25000), -2.5},
        {Variant::fromDate(1.25), 1.25},
        {Variant::fromDecimal({1, 0x80, 0, 15}), -1.5},
        {Variant::fromDecimal({28, 0, 0, 1}), 1e-28},
        {Variant::fromString(u"2.5"), 2.5},
        {Variant::fromString(u"  -1e3 "), -1000},
        {Variant::fromString(u"+7"), 7},
        {Variant::fromString(u".5"), 0.5},
        {Variant::fromString(u"1e999"), std::numeric_limits<double>::infinity()},
        {Variant::fromString(u"INF"), std::numeric_limits<double>::infinity()},
        {Variant::fromAnsiString("0.125"), 0.125},
        {Variant::fromUString(u"8"), 8},
    };
    for (const Row& row : rows) {
        // The label uses the support helper shown because varToText raises the conversion error
        // for the Decimal rows.
        SCOPED_TRACE(varTypeName(row.value.vt()) + " " + shown(row.value));
        EXPECT_EQ(varToDouble(row.value), row.expected);
    }
    // Kept out of the table because NaN does not compare equal to itself, so EXPECT_EQ could not
    // pass.
    EXPECT_TRUE(std::isnan(varToDouble(Variant::fromString(u"NAN"))));

    // An empty or blank string is an error, although an Empty variant converts to 0. "1,5" fails
    // because SetUp chose "." as the separator. The last entry is an Arabic-Indic digit one:
    // digits outside ASCII are not accepted.
    for (const char16_t* bad : {u"", u"  ", u"1,5", u"abc", u"1.5x", u"--1", u"+-1", u"1..2", u"\u0661"}) {
        SCOPED_TRACE(narrow(bad));
        expectCastError([&] { varToDouble(Variant::fromString(bad)); }, castMessage("OleStr", "Double"));
    }
    expectCastError([] { varToDouble(Variant::null()); }, castMessage("Null", "Double"));
    expectCastError([] { varToDouble(Variant::fromError(1)); }, castMessage("Error", "Double"));
    expectCastError([] { varToDouble(Variant::fromArray(VarArray::create(VT_R8, 0, 1))); },
                    castMessage("Array Double", "Double"));
}

TEST_F(ConvertTest, NumberTextTakesTheLocaleSeparatorToo)
{
    // The locale's separator is accepted in addition to ".", not in its place, so with "," in
    // force both spellings give 1.5.
    setDecimalSeparator(u',');
    EXPECT_EQ(varToDouble(Variant::fromString(u"1,5")), 1.5);
    EXPECT_EQ(varToDouble(Variant::fromString(u"1.5")), 1.5);
    // Shows that integer conversion reads the separator too: "2,5" is 2.5, a half, which rounds to
    // the even 2.
    EXPECT_EQ(varToInt64(Variant::fromString(u"2,5")), 2);
    setDecimalSeparator(u'.');
    expectCastError([] { varToDouble(Variant::fromString(u"1,5")); }, castMessage("OleStr", "Double"));
}

TEST_F(ConvertTest, ToInt64)
{
    struct Row {
        Variant value;
        int64_t expected;
    };
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the Decimal -3.5 gives -4.
    // Currency -15001 is -1.5001, past the half, so it gives -2. The text 9223372036854775807 must
    // be read exactly; by way of a Double it would become 2 to the power 63 and no longer fit.
    const Row rows[] = {
        {Variant(), 0},
        {Variant::fromBool(true), -1},
        {Variant::fromUI4(4294967295u), 4294967295},
        {Variant::fromI8(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min()},
        {Variant::fromUI8(9223372036854775807ull), 9223372036854775807},
        {Variant::fromR8(2.5), 2},
        {Variant::fromR8(-2.5), -2},
        {Variant::fromR8(3.5), 4},
        {Variant::fromR8(-9223372036854775808.0), std::numeric_limits<int64_t>::min()},
        {Variant::fromCurrency(25000), 2},
        {Variant::fromCurrency(35000), 4},
        {Variant::fromCurrency(-15001), -2},
        {Variant::fromDecimal({1, 0, 0, 25}), 2},
        {Variant::fromDecimal({1, 0x80, 0, 35}), -4},
        {Variant::fromString(u"9223372036854775807"), 9223372036854775807},
        {Variant::fromString(u"-12"), -12},
        {Variant::fromString(u"1e3"), 1000},
        {Variant::fromString(u"7.5"), 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(varTypeName(row.value.vt()) + " " + shown(row.value));
        EXPECT_EQ(varToInt64(row.value), row.expected);
    }
    struct Bad {
        Variant value;
        const char* kind;
    };
    // The first three number rows sit at or beyond the upper limit. The largest Int64 has no exact
    // Double, so a range check on Doubles must refuse 2 to the power 63 itself, while the lower
    // limit is exact and is accepted in the table above. An Error variant is refused even when its
    // code is 0.
    const Bad bad[] = {
        {Variant::fromUI8(9223372036854775808ull), "UInt64"},
        {Variant::fromR8(9223372036854775808.0), "Double"},
        {Variant::fromR8(std::nan("")), "Double"},
        {Variant::fromR8(std::numeric_limits<double>::infinity()), "Double"},
        {Variant::fromString(u"9223372036854775808"), "OleStr"},
        {Variant::fromString(u"twelve"), "OleStr"},
        {Variant::null(), "Null"},
        {Variant::fromError(0), "Error"},
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.kind);
        expectCastError([&] { varToInt64(row.value); }, castMessage(row.kind, "Int64"));
    }
}

TEST_F(ConvertTest, ToBool)
{
    struct Row {
        Variant value;
        bool expected;
    };
    // Anything other than zero is true, with no rounding beforehand: 0.1 and Currency 1, which is
    // 0.0001, would both round to 0 as integers. The UInt64 row exceeds Int64, so a detour through
    // varToInt64 would raise an error. Text may be True or False in any of the letter cases
    // listed, with blanks around it, or a number.
    const Row rows[] = {
        {Variant(), false},
        {Variant::fromBool(true), true},
        {Variant::fromI4(0), false},
        {Variant::fromI2(2), true},
        {Variant::fromUI8(1ull << 63), true},
        {Variant::fromR8(0.0), false},
        {Variant::fromR8(-0.0), false},
        {Variant::fromR8(0.1), true},
        {Variant::fromCurrency(1), true},
        {Variant::fromDecimal({2, 0, 0, 0}), false},
        {Variant::fromString(u"True"), true},
        {Variant::fromString(u"false"), false},
        {Variant::fromString(u" TRUE "), true},
        {Variant::fromString(u"0"), false},
        {Variant::fromString(u"-1"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(varTypeName(row.value.vt()) + " " + shown(row.value));
        EXPECT_EQ(varToBool(row.value), row.expected);
    }
    expectCastError([] { varToBool(Variant::fromString(u"yes")); }, castMessage("OleStr", "Boolean"));
    expectCastError([] { varToBool(Variant::null()); }, castMessage("Null", "Boolean"));
    expectCastError([] { varToBool(Variant::fromError(0)); }, castMessage("Error", "Boolean"));
}

TEST_F(ConvertTest, ToInterface)
{
    // Lives outside the block below, so the variants and pointers in it have let go of the object
    // by the time the count is checked.
    CountingUnknown unk;
    {
        const Variant v = Variant::fromUnknown(&unk);
        ComPtr<IUnknown> p = varToInterface(v);
        EXPECT_EQ(p.get(), &unk);
        // One reference belongs to the variant v and one to the returned pointer p, so the result
        // keeps the object alive independently of the variant.
        EXPECT_EQ(unk.refs, 2);
        EXPECT_EQ(varToInterface(Variant::fromDispatch(&unk)).get(), &unk);
        // Empty converts to a null pointer, whereas Null raises the conversion error below.
        EXPECT_EQ(varToInterface(Variant()), nullptr);
        IUnknown* raw = &unk;
        EXPECT_EQ(varToInterface(Variant::byRef(VT_UNKNOWN, &raw)).get(), &unk);
    }
    // A count above zero here would mean a leaked reference, a count below zero one release too
    // many.
    EXPECT_EQ(unk.refs, 0);
    expectCastError([] { varToInterface(Variant::fromI4(1)); }, castMessage("Integer", "Unknown"));
    expectCastError([] { varToInterface(Variant::null()); }, castMessage("Null", "Unknown"));
    expectCastError([] { varToInterface(Variant::fromString(u"x")); }, castMessage("OleStr", "Unknown"));
}

TEST_F(ConvertTest, ChangeType)
{
    struct Row {
        Variant value;
        VarType to;
        std::u16string text;
    };
    // 18446744073709549568 is the largest Double below 2 to the power 64, the top of what a Double
    // can bring to UInt64. Currency rounds in ten-thousandths, halves to even: 0.00005 is 0.5
    // units and gives 0, 0.00015 is 1.5 units and gives 0.0002. Decimal keeps 28 places, so the
    // 29-place text ending in 789 ends in 79, and 1.5e-30 vanishes to 0. A Double reaches Decimal
    // with 15 significant digits. Null becomes empty text, though it converts to no number.
    const Row rows[] = {
        {Variant::fromI2(5), VT_I4, u"5"},
        {Variant::fromI4(-5), VT_I2, u"-5"},
        {Variant::fromI4(255), VT_UI1, u"255"},
        {Variant::fromI4(-128), VT_I1, u"-128"},
        {Variant::fromI8(65535), VT_UI2, u"65535"},
        {Variant::fromI8(4294967295), VT_UI4, u"4294967295"},
        {Variant::fromI8(-1), VT_INT, u"-1"},
        {Variant::fromI8(1), VT_UINT, u"1"},
        {Variant::fromR8(1.8446744073709550e19), VT_UI8, u"18446744073709549568"},
        {Variant::fromI2(3), VT_R8, u"3"},
        {Variant::fromI8(123456789012345678), VT_R8, u"1.23456789012346E17"},
        {Variant::fromR8(0.1), VT_R4, u"0.100000001490116"},
        {Variant::fromR8(std::numeric_limits<double>::infinity()), VT_R4, u"INF"},
        {Variant::fromR8(12.34), VT_CY, u"12.34"},
        {Variant::fromI4(-3), VT_CY, u"-3"},
        {Variant::fromString(u"0.00005"), VT_CY, u"0"},      // halves to even
        {Variant::fromString(u"0.00015"), VT_CY, u"0.0002"},
        {Variant::fromR8(45356.25), VT_DATE, u""},           // text checked below
        {Variant::fromI4(0), VT_BOOL, u"False"},
        {Variant::fromString(u"False"), VT_BOOL, u"False"},
        {Variant::fromR8(2.5), VT_BSTR, u"2.5"},
        {Variant::fromI8(-7), VT_BSTR, u"-7"},
        {Variant::fromUString(u"u"), VT_BSTR, u"u"},
        {Variant::fromAnsiString("a"), VT_BSTR, u"a"},
        {Variant::fromString(u"s"), VT_HOST_USTRING, u"s"},
        {Variant::fromI4(9), VT_HOST_ANSISTRING, u"9"},
        {Variant::fromR8(1.5), VT_DECIMAL, u"1.5"},
        {Variant::fromR8(-1.0 / 3), VT_DECIMAL, u"-0.333333333333333"},
        {Variant::fromR8(1e20), VT_DECIMAL, u"100000000000000000000"},
        {Variant::fromI8(std::numeric_limits<int64_t>::min()), VT_DECIMAL, u"-9223372036854775808"},
        {Variant::fromCurrency(-12345), VT_DECIMAL, u"-1.2345"},
        {Variant::fromString(u"79228162514264337593543950335"), VT_DECIMAL, u"79228162514264337593543950335"},
        {Variant::fromString(u"0.12345678901234567890123456789"), VT_DECIMAL, u"0.1234567890123456789012345679"},
        {Variant::fromString(u"1.5e-30"), VT_DECIMAL, u"0"},
        {Variant::fromString(u"2.5E+2"), VT_DECIMAL, u"250"},
        {Variant::fromDecimal({1, 0, 0, 25}), VT_I4, u"2"},
        {Variant::fromDecimal({2, 0x80, 0, 150}), VT_R8, u"-1.5"},
        {Variant(), VT_I4, u"0"},
        {Variant(), VT_BSTR, u""},
        {Variant::null(), VT_BSTR, u""},
        {Variant::fromI4(1), VT_EMPTY, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(varTypeName(row.value.vt()) + " " + shown(row.value) + " -> " + varTypeName(row.to));
        const Variant got = varChangeType(row.value, row.to);
        // The text alone cannot prove the change of kind, since 5 reads the same as Smallint and
        // as Integer.
        EXPECT_EQ(got.vt(), row.to);
        // Date text varies with the locale, so the stored number is compared instead; 45356.25 is
        // exact in binary.
        if (row.to == VT_DATE)
            EXPECT_EQ(got.r8(), 45356.25);
        else
            EXPECT_EQ(shownWide(got), row.text);
    }
}

TEST_F(ConvertTest, ChangeTypeKeepsOrSharesWhatItCan)
{
    CountingUnknown unk;
    {
        // Converting to the same kind, or to VT_VARIANT, must hand back the same string buffer or
        // array storage instead of a copy, which sharesWith detects.
        const Variant s = Variant::fromString(u"shared");
        EXPECT_TRUE(varChangeType(s, VT_BSTR).bstr().sharesWith(s.bstr()));
        EXPECT_TRUE(varChangeType(s, VT_VARIANT).bstr().sharesWith(s.bstr()));
        const Variant arr = Variant::fromArray(VarArray::create(VT_I4, 0, 4));
        EXPECT_TRUE(varChangeType(arr, VT_VARIANT).array().sharesWith(arr.array()));
        EXPECT_TRUE(varChangeType(arr, VT_ARRAY | VT_I4).array().sharesWith(arr.array()));

        const Variant u = Variant::fromUnknown(&unk);
        const Variant d = varChangeType(u, VT_DISPATCH);
        EXPECT_EQ(d.vt(), VT_DISPATCH);
        EXPECT_EQ(d.unknown(), &unk);
        EXPECT_EQ(varChangeType(d, VT_UNKNOWN).unknown(), &unk);
        // The two references are those of u and d. The one taken by the temporary in the line
        // above is already released, so the interface moves between Unknown and Dispatch without
        // leaking.
        EXPECT_EQ(unk.refs, 2);
        EXPECT_EQ(varChangeType(Variant(), VT_UNKNOWN).unknown(), nullptr);

        // A by-reference value becomes the value it refers to, as a copy.
        int16_t n = 12;
        // The conversion reads n at the moment of the call. Setting n to 13 afterwards must leave
        // the converted value at 12, which proves that plain no longer refers to n.
        const Variant ref = Variant::byRef(VT_I2, &n);
        const Variant plain = varChangeType(ref, VT_I2);
        EXPECT_EQ(plain.vt(), VT_I2);
        n = 13;
        EXPECT_EQ(plain.i2(), 12);
        EXPECT_EQ(varChangeType(ref, VT_VARIANT).vt(), VT_BYREF | VT_I2); // "as it is"
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST_F(ConvertTest, ChangeTypeErrorsNameBothKinds)
{
    struct Row {
        Variant value;
        VarType to;
        const char* from;
        const char* target;
    };
    // Many rows use the first value out of range: 128 for ShortInt, 32768 for Smallint, 2147483648
    // for Integer, and one above the Decimal maximum of 2 to the power 96 minus 1. A finite 1e300
    // may not turn into an infinite Single, although infinity itself converts. Currency ends near
    // 9.2e14, so 1e15 is too large. Arrays are neither converted element by element nor built from
    // a single value.
    const Row rows[] = {
        {Variant::fromI4(128), VT_I1, "Integer", "ShortInt"},
        {Variant::fromI4(-1), VT_UI1, "Integer", "Byte"},
        {Variant::fromI4(32768), VT_I2, "Integer", "Smallint"},
        {Variant::fromI4(-1), VT_UI2, "Integer", "Word"},
        {Variant::fromI8(2147483648), VT_I4, "Int64", "Integer"},
        {Variant::fromI8(-1), VT_UI4, "Int64", "LongWord"},
        {Variant::fromI8(-1), VT_UI8, "Int64", "UInt64"},
        {Variant::fromR8(1e300), VT_R4, "Double", "Single"},
        {Variant::fromR8(1e15), VT_CY, "Double", "Currency"},
        {Variant::fromI8(std::numeric_limits<int64_t>::max()), VT_CY, "Int64", "Currency"},
        {Variant::fromR8(3e6), VT_DATE, "Double", "Date"},
        {Variant::fromR8(std::nan("")), VT_DATE, "Double", "Date"},
        {Variant::fromR8(1e29), VT_DECIMAL, "Double", "Decimal"},
        {Variant::fromString(u"1e40"), VT_DECIMAL, "OleStr", "Decimal"},
        {Variant::fromString(u"79228162514264337593543950336"), VT_DECIMAL, "OleStr", "Decimal"},
        {Variant::fromString(u"x"), VT_I4, "OleStr", "Integer"},
        {Variant::null(), VT_I4, "Null", "Integer"},
        {Variant::null(), VT_BOOL, "Null", "Boolean"},
        {Variant::fromError(5), VT_I4, "Error", "Integer"},
        {Variant::fromError(5), VT_R8, "Error", "Double"},
        {Variant::fromI4(5), VT_ERROR, "Integer", "Error"},
        {Variant::fromI4(5), VT_NULL, "Integer", "Null"},
        {Variant::fromI4(5), VT_UNKNOWN, "Integer", "Unknown"},
        {Variant::fromString(u"x"), VT_DISPATCH, "OleStr", "Dispatch"},
        {Variant::fromI4(5), VT_ARRAY | VT_I4, "Integer", "Array Integer"},
        {Variant::fromArray(VarArray::create(VT_I4, 0, 1)), VT_ARRAY | VT_R8, "Array Integer", "Array Double"},
        {Variant::fromArray(VarArray::create(VT_I4, 0, 1)), VT_I4, "Array Integer", "Integer"},
    };
    for (const Row& row : rows) {
        // The message must name the kind the caller asked for, even if the conversion passes
        // through another kind on the way: 32768 to VT_I2 reports "Smallint", not "Int64".
        const std::string message = castMessage(row.from, row.target);
        SCOPED_TRACE(message);
        expectCastError([&] { varChangeType(row.value, row.to); }, message);
    }
}
