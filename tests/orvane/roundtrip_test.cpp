// Round trips through the writer: every corpus file is parsed, written, and parsed again. The
// two documents hold the same values (numbers as far as their 15-digit text carries them), and
// writing the second gives the first text again.
#include "orvane/orvane.h"
#include "orvane/store.h"
#include "orvane/writer_format.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::platform;

std::vector<std::filesystem::path> corpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool isNumber(VarType vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_R4: case VT_R8:
        return true;
    default:
        return false;
    }
}

std::u16string numberText(const Variant& v)
{
    char16_t buf[writer::kMaxNumberUnits];
    const double x = varToDouble(v);
    return std::u16string(buf, writer::WriteFloat(buf, x));
}

// The elements of a variant array or an array object, in index order; false for other values.
bool elementsOf(const Variant& v, std::vector<Variant>& out)
{
    if (v.isArray()) {
        const VarArray& a = v.array();
        for (int32_t i = 0; i < a.count(); ++i)
            out.push_back(a.get(a.lowBound() + i));
        return true;
    }
    if (v.vt() == VT_UNKNOWN) {
        if (ComPtr<IJSONArray> a = query<IJSONArray>(v.unknown())) {
            for (int32_t i = 0; i < a->Count(); ++i)
                out.push_back(a->GetItem(i));
            return true;
        }
    }
    return false;
}

// Compares two values as JSON sees them: numbers by their written text (an integral float comes
// back as an integer), strings exactly, objects item by item in storage order, arrays element by
// element whatever their element type. Reports the first difference with its path.
::testing::AssertionResult sameValue(const Variant& a, const Variant& b, const std::string& path)
{
    if (isNumber(a.vt()) && isNumber(b.vt())) {
        if (numberText(a) == numberText(b))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << path << ": numbers differ";
    }
    std::vector<Variant> ea, eb;
    if (elementsOf(a, ea) && elementsOf(b, eb)) {
        if (ea.size() != eb.size())
            return ::testing::AssertionFailure() << path << ": array lengths " << ea.size() << " and " << eb.size();
        for (size_t i = 0; i < ea.size(); ++i) {
            auto r = sameValue(ea[i], eb[i], path + " #" + std::to_string(i));
            if (!r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.vt() != b.vt())
        return ::testing::AssertionFailure() << path << ": kinds " << a.vt() << " and " << b.vt();
    switch (a.vt()) {
    case VT_NULL: return ::testing::AssertionSuccess();
    case VT_BOOL:
        return a.boolean() == b.boolean() ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure() << path << ": Booleans differ";
    case VT_BSTR:
        return a.bstr() == b.bstr() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << path << ": strings differ";
    case VT_UNKNOWN: {
        ComPtr<IJSONEnumerable> x = query<IJSONEnumerable>(a.unknown());
        ComPtr<IJSONEnumerable> y = query<IJSONEnumerable>(b.unknown());
        if (!x || !y)
            return ::testing::AssertionFailure() << path << ": not enumerable";
        ComPtr<IJSONEnumerator> ex = x->NewEnumerator();
        ComPtr<IJSONEnumerator> ey = y->NewEnumerator();
        for (;;) {
            const bool more = ex->MoveNext();
            if (more != ey->MoveNext())
                return ::testing::AssertionFailure() << path << ": member counts differ";
            if (!more)
                return ::testing::AssertionSuccess();
            if (!(ex->Key() == ey->Key()))
                return ::testing::AssertionFailure() << path << ": keys differ";
            auto r = sameValue(ex->ValueRef(), ey->ValueRef(), path + " \"" + narrow(ex->Key().view()) + "\"");
            if (!r)
                return r;
        }
    }
    default: return ::testing::AssertionFailure() << path << ": unexpected kind " << a.vt();
    }
}

ComPtr<IOrvane> parsed(std::u16string_view text, bool arraysAsObjects)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetArraysAsObjects(arraysAsObjects);
    doc->Parse(text);
    return ComPtr<IOrvane>(doc.get());
}

class RoundTrip : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RoundTrip, ParseWriteParse)
{
    const int64_t live = LiveObjectCount();
    {
        // The corpus is UTF-8 without a byte-order mark.
        const std::u16string text = orvane::DecodeUtf8(orvane::ReadFileBytes(GetParam().string()));
        ASSERT_FALSE(text.empty());
        ComPtr<IOrvane> first = parsed(text, false);
        const std::u16string firstText = first->ToString();
        ComPtr<IOrvane> second = parsed(firstText, false);
        EXPECT_TRUE(sameValue(Variant::fromUnknown(first.get()), Variant::fromUnknown(second.get()), "root"));
        const std::u16string secondText = second->ToString();
        EXPECT_TRUE(firstText == secondText) << "the second text differs";

        // Array objects in place of variant arrays give the same text.
        ComPtr<IOrvane> objects = parsed(text, true);
        EXPECT_TRUE(objects->ToString() == firstText) << "the text with array objects differs";
        EXPECT_TRUE(sameValue(Variant::fromUnknown(first.get()), Variant::fromUnknown(objects.get()), "root"));
    }
    EXPECT_EQ(LiveObjectCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(corpusFiles()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& row) {
                             std::string name = row.param.stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                             return name;
                         });

TEST(RoundTripText, ArrayObjectsNested)
{
    const std::u16string text = u"{\"v\":[1,[2,3],{\"a\":4}]}";
    EXPECT_TRUE(parsed(text, true)->ToString() == text);
    EXPECT_TRUE(parsed(text, false)->ToString() == text);
}

TEST(RoundTripText, LenientInputGivesStrictText)
{
    struct Row {
        const char16_t* in;
        const char16_t* out;
    };
    const Row rows[] = {
        {u"{ \"a\" : 1 , \"b\" : [ true , null ] }", u"{\"a\":1,\"b\":[true,null]}"},
        {u"{\"s\":\"tab\\there \\u00e9 \\/\"}", u"{\"s\":\"tab\\there \u00e9 /\"}"},
        {u"{\"n\":[1.50,-0.0001,1e15,2.5E-7]}", u"{\"n\":[1.5,-0.0001,1E15,2.5E-7]}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.in));
        const std::u16string once = parsed(row.in, false)->ToString();
        EXPECT_TRUE(once == row.out) << narrow(once);
        EXPECT_TRUE(parsed(once, false)->ToString() == once);
    }
}

// Numbers at the edges of the range of doubles, both signs: the text both writers give, and the
// double it reads back as, which writes the same text again. Fifteen digits stay wherever they
// read back; the few values whose 15 digits round beyond the largest double are written with
// their shortest round-trip digits and come back exactly.
TEST(RoundTripText, NumbersAtTheEdgesOfTheRange)
{
    constexpr double max = std::numeric_limits<double>::max();
    constexpr double minNormal = std::numeric_limits<double>::min();
    constexpr double minSubnormal = std::numeric_limits<double>::denorm_min();
    const double below1 = std::nextafter(max, 0.0);
    const double below3 = std::nextafter(std::nextafter(below1, 0.0), 0.0);
    const double below4 = std::nextafter(below3, 0.0);
    const double maxSubnormal = std::nextafter(minNormal, 0.0);
    struct Row {
        double value;
        const char16_t* text;
        double readBack;
    };
    const Row rows[] = {
        {max, u"1.7976931348623157E308", max},
        {below1, u"1.7976931348623155E308", below1},
        {std::nextafter(below1, 0.0), u"1.7976931348623153E308", std::nextafter(below1, 0.0)},
        {below3, u"1.7976931348623151E308", below3},
        // The largest values whose 15 digits read back.
        {below4, u"1.79769313486231E308", 1.79769313486231e308},
        {1.79769313486231e308, u"1.79769313486231E308", 1.79769313486231e308},
        {1.7976931348623e308, u"1.7976931348623E308", 1.7976931348623e308},
        {1e308, u"1E308", 1e308},
        {minNormal, u"2.2250738585072E-308", 2.2250738585072e-308},
        {maxSubnormal, u"2.2250738585072E-308", 2.2250738585072e-308},
        {2 * minSubnormal, u"9.88131291682493E-324", 2 * minSubnormal},
        {minSubnormal, u"4.94065645841247E-324", minSubnormal},
    };
    for (const Row& row : rows) {
        for (const double sign : {1.0, -1.0}) {
            const std::u16string text = (sign < 0 ? u"-" : u"") + std::u16string(row.text);
            SCOPED_TRACE(narrow(text));
            ComPtr<TOrvane> doc = TOrvane::Create();
            doc->SetItem(u"x", Variant::fromR8(sign * row.value));
            const std::u16string written = doc->ToString();
            EXPECT_TRUE(written == u"{\"x\":" + text + u"}") << narrow(written);
            ComPtr<IOrvane> back = parsed(written, false);
            const Variant v = back->GetItem(u"x");
            ASSERT_EQ(v.vt(), VT_R8);
            EXPECT_EQ(v.r8(), sign * row.readBack);
            EXPECT_TRUE(back->ToString() == written);
            ComPtr<TJSONArray> array = TJSONArray::Create(1);
            array->SetItem(0, Variant::fromR8(sign * row.value));
            EXPECT_TRUE(array->ToString() == u"[" + text + u"]") << narrow(array->ToString());
        }
    }
}

} // namespace
