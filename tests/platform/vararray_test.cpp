// Variant arrays: bounds of one and two dimensions, element get and put with conversion to the
// element type, and the index and creation errors.
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "orvane/platform/variant.h"
#include "support/expect_error.h"
#include "support/shown_value.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane::platform;

namespace {

// Both a value outside the bounds and a wrong number of indexes are expected to give this one
// text, from get and put alike.
const char* const BAD_INDEX = "Variant or safe array index out of bounds";
const char* const CREATE_ERROR = "Error creating variant or safe array";

using orvane::platform::testing::expectError;
using orvane::platform::testing::shownWide;

class VarArrayTest : public ::testing::Test {
protected:
    // The rows below read and show fractions with a point (2.5e-3, 12.3456), so the separator is
    // set before each test and no result hangs on what it was earlier.
    void SetUp() override { setDecimalSeparator(u'.'); }
};

} // namespace

TEST_F(VarArrayTest, OneDimensionWithALowBound)
{
    // The arguments are element type, low bound and count, not high bound: 5 + 3 - 1 gives the
    // high bound 7.
    VarArray a = VarArray::create(VT_I4, 5, 3);
    EXPECT_EQ(a.dims(), 1);
    EXPECT_EQ(a.elemType(), VT_I4);
    EXPECT_EQ(a.lowBound(), 5);
    EXPECT_EQ(a.highBound(), 7);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a.totalCount(), 3u);
    // Elements nobody has written read as zero of the element type.
    for (int32_t i = 5; i <= 7; ++i)
        EXPECT_EQ(a.get(i).i4(), 0);
    a.put(5, Variant::fromI4(-1));
    a.put(7, Variant::fromI4(2147483647));
    EXPECT_EQ(a.get(5).vt(), VT_I4);
    EXPECT_EQ(a.get(5).i4(), -1);
    EXPECT_EQ(a.get(7).i4(), 2147483647);
    // The raw storage is counted from zero whatever the low bound: index 7 lies at 7 - 5 = 2.
    EXPECT_EQ(static_cast<const int32_t*>(a.data())[2], 2147483647);

    // 4 and 8 are the nearest misses. The two extremes guard the offset arithmetic: the smallest
    // int32_t minus the low bound 5 does not fit 32 bits, and a wrapped result must not pass for a
    // valid offset.
    for (int32_t bad : {4, 8, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(bad);
        expectError<EVariantBadIndexError>([&] { a.get(bad); }, BAD_INDEX);
        expectError<EVariantBadIndexError>([&] { a.put(bad, Variant::fromI4(1)); }, BAD_INDEX);
    }
    // The index 5 is itself in range; the call fails because the number of indexes must equal the
    // number of dimensions.
    expectError<EVariantBadIndexError>([&] { a.get(5, 0); }, BAD_INDEX); // one index too many
}

TEST_F(VarArrayTest, NegativeLowBound)
{
    // The bounds are -2 to -1, since -2 + 2 - 1 = -1. Zero is therefore outside, though it is the
    // first index of many other arrays here.
    VarArray a = VarArray::create(VT_BSTR, -2, 2);
    EXPECT_EQ(a.highBound(), -1);
    a.put(-2, Variant::fromString(u"first"));
    EXPECT_EQ(a.get(-2).bstr().view(), u"first");
    // An element not yet written still has the element type: it is an empty VT_BSTR, not a
    // VT_EMPTY variant.
    EXPECT_EQ(a.get(-1).vt(), VT_BSTR);
    EXPECT_TRUE(a.get(-1).bstr().empty());
    expectError<EVariantBadIndexError>([&] { a.get(0); }, BAD_INDEX);
}

TEST_F(VarArrayTest, TwoDimensions)
{
    // Each dimension is a low bound followed by a count, so this is 1..2 by 0..2, or 2 * 3 = 6
    // elements. Dimensions are numbered from 1 when asking for bounds.
    VarArray a = VarArray::create2(VT_R8, 1, 2, 0, 3);
    EXPECT_EQ(a.dims(), 2);
    EXPECT_EQ(a.lowBound(1), 1);
    EXPECT_EQ(a.highBound(1), 2);
    EXPECT_EQ(a.lowBound(2), 0);
    EXPECT_EQ(a.highBound(2), 2);
    EXPECT_EQ(a.totalCount(), 6u);
    // i * 10 + j gives every cell its own value (10, 11, 12, 20, 21, 22), so swapped or
    // overlapping cells would show when read back. All writes come before the first read for the
    // same reason.
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 0; j <= 2; ++j)
            a.put(i, j, Variant::fromR8(i * 10 + j));
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 0; j <= 2; ++j)
            EXPECT_EQ(a.get(i, j).r8(), i * 10 + j);
    // Row order: the second index runs fastest.
    const auto* d = static_cast<const double*>(a.data());
    // The offset is (i - 1) * 3 + j: (1, 1) lies at 1 and (2, 0) at 3. With the first index
    // running fastest, d[1] would hold 20 instead.
    EXPECT_EQ(d[1], 11);
    EXPECT_EQ(d[3], 20);

    // Each pair has just one index out of range. {1, 3} is the telling one: its offset would be 0
    // * 3 + 3 = 3, which is inside the storage and belongs to (2, 0), so each index must be
    // checked against its own dimension and not only the final offset.
    const std::pair<int32_t, int32_t> outside[] = {{0, 0}, {3, 0}, {1, -1}, {1, 3}};
    for (const auto& [i, j] : outside) {
        SCOPED_TRACE(::testing::Message() << i << "," << j);
        expectError<EVariantBadIndexError>([&] { a.get(i, j); }, BAD_INDEX);
        expectError<EVariantBadIndexError>([&] { a.put(i, j, Variant::fromR8(0)); }, BAD_INDEX);
    }
    expectError<EVariantBadIndexError>([&] { a.get(1); }, BAD_INDEX); // one index too few
    expectError<EVariantBadIndexError>([&] { a.put(1, Variant::fromR8(0)); }, BAD_INDEX);
}

TEST_F(VarArrayTest, EmptyArrayHasBoundsZeroToMinusOne)
{
    // A count of zero is valid and makes a real array: it tests true, unlike a default VarArray,
    // and its high bound is 0 + 0 - 1 = -1.
    const VarArray a = VarArray::create(VT_VARIANT, 0, 0);
    EXPECT_TRUE(a);
    EXPECT_EQ(a.lowBound(), 0);
    EXPECT_EQ(a.highBound(), -1);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.totalCount(), 0u);
    expectError<EVariantBadIndexError>([&] { a.get(0); }, BAD_INDEX);
    expectError<EVariantBadIndexError>([&] { a.get(-1); }, BAD_INDEX);

    // Wrapping keeps the element type and bounds even with no elements to carry them.
    const Variant v = Variant::fromArray(a);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(v.array().highBound(), -1);
}

TEST_F(VarArrayTest, NoArrayAtAll)
{
    // The high bound is -1 here as well as for an array of zero elements, so it cannot tell the
    // two apart; the truth value and dims() can.
    const VarArray none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.dims(), 0);
    EXPECT_EQ(none.highBound(), -1);
    expectError<EVariantBadIndexError>([&] { none.get(0); }, BAD_INDEX);
    // No array becomes an empty variant, not an array kind with a null inside, so code that tests
    // for VT_ARRAY finds an array behind it.
    EXPECT_EQ(Variant::fromArray(none).vt(), VT_EMPTY);
}

TEST_F(VarArrayTest, CreationErrors)
{
    // Zero is the smallest count allowed; -1 fails, and in two dimensions the second count is
    // checked even when the first is good.
    expectError<EVariantArrayCreateError>([] { VarArray::create(VT_I4, 0, -1); }, CREATE_ERROR);
    expectError<EVariantArrayCreateError>([] { VarArray::create2(VT_I4, 0, 1, 0, -1); }, CREATE_ERROR);
    // Some of these are kinds a Variant can hold, yet none can be an element type. An array inside
    // an array goes in as an element of a VT_VARIANT array instead.
    for (VarType t : {VT_EMPTY, VT_NULL, VarType(15), VT_CLSID, VT_HOST_ANSISTRING, VarType(VT_ARRAY | VT_I4)}) {
        SCOPED_TRACE(t);
        expectError<EVariantArrayCreateError>([t] { VarArray::create(t, 0, 1); }, CREATE_ERROR);
    }
}

TEST_F(VarArrayTest, PutConvertsToTheElementType)
{
    // gotType stands apart from elemType because a VT_VARIANT element keeps the kind of the value
    // put in: the last row reads back as VT_I2.
    struct Row {
        VarType elemType;
        Variant value;
        VarType gotType;
        std::u16string gotText;
    };
    // Some results need working out. True becomes -1 as an integer. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so it rounds to 2^53 and is shown with 15 digits. Currency
    // counts ten-thousandths: 123456 is 12.3456. Going through VT_R4 leaves 0.1 with the error of
    // a single, visible once it is shown as 0.100000001490116.
    const Row rows[] = {
        {VT_I4, Variant::fromI2(-7), VT_I4, u"-7"},
        {VT_I4, Variant::fromR8(2.5), VT_I4, u"2"}, // halves to even
        {VT_I4, Variant::fromR8(3.5), VT_I4, u"4"},
        {VT_I4, Variant::fromString(u" 42 "), VT_I4, u"42"},
        {VT_I4, Variant::fromBool(true), VT_I4, u"-1"},
        {VT_I2, Variant::fromI4(-32768), VT_I2, u"-32768"},
        {VT_UI1, Variant::fromI8(255), VT_UI1, u"255"},
        {VT_R8, Variant::fromI2(3), VT_R8, u"3"},
        {VT_R8, Variant::fromI8(9007199254740993), VT_R8, u"9.00719925474099E15"},
        {VT_R8, Variant::fromString(u"2.5e-3"), VT_R8, u"0.0025"},
        {VT_R8, Variant::fromCurrency(123456), VT_R8, u"12.3456"},
        {VT_R4, Variant::fromR8(0.1), VT_R4, u"0.100000001490116"},
        {VT_BSTR, Variant::fromR8(1.5), VT_BSTR, u"1.5"},
        {VT_BSTR, Variant::fromBool(false), VT_BSTR, u"False"},
        {VT_BSTR, Variant(), VT_BSTR, u""},
        {VT_BSTR, Variant::null(), VT_BSTR, u""},
        {VT_BOOL, Variant::fromString(u"true"), VT_BOOL, u"True"},
        {VT_BOOL, Variant::fromI4(0), VT_BOOL, u"False"},
        {VT_BOOL, Variant::fromR8(0.5), VT_BOOL, u"True"},
        {VT_CY, Variant::fromR8(12.34), VT_CY, u"12.34"},
        {VT_I8, Variant::fromUI4(4294967295u), VT_I8, u"4294967295"},
        {VT_DECIMAL, Variant::fromString(u"-1.250"), VT_DECIMAL, u"-1.25"},
        {VT_VARIANT, Variant::fromI2(3), VT_I2, u"3"}, // stored as it is
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(varTypeName(row.elemType) + " <- " + varTypeName(row.value.vt()));
        VarArray a = VarArray::create(row.elemType, 0, 1);
        a.put(0, row.value);
        const Variant got = a.get(0);
        EXPECT_EQ(got.vt(), row.gotType);
        EXPECT_EQ(shownWide(got), row.gotText);
        // The moving put converts just the same.
        VarArray b = VarArray::create(row.elemType, 0, 1);
        // The row is const, and moving from a const value would pick the copying put, so a copy is
        // made to be moved from.
        Variant moved = row.value;
        b.put(0, std::move(moved));
        EXPECT_EQ(shownWide(b.get(0)), row.gotText);
    }
}

TEST_F(VarArrayTest, FailedPutLeavesTheArrayAsItWas)
{
    struct Row {
        VarType elemType;
        Variant value;
        const char* message;
    };
    // The numeric rows lie outside their target: 40000 is above 32767, 1e19 above about 9.22e18,
    // and 1e300 above the largest single, about 3.4e38. The message names a VT_BSTR source OleStr
    // but a VT_BSTR target String.
    const Row rows[] = {
        {VT_I2, Variant::fromI4(40000), "Could not convert variant of type (Integer) into type (Smallint)"},
        {VT_UI1, Variant::fromI4(-1), "Could not convert variant of type (Integer) into type (Byte)"},
        {VT_I4, Variant::fromString(u"4x"), "Could not convert variant of type (OleStr) into type (Integer)"},
        {VT_I4, Variant::null(), "Could not convert variant of type (Null) into type (Integer)"},
        {VT_I8, Variant::fromR8(1e19), "Could not convert variant of type (Double) into type (Int64)"},
        {VT_R8, Variant::fromString(u"abc"), "Could not convert variant of type (OleStr) into type (Double)"},
        {VT_BOOL, Variant::fromString(u"yes"), "Could not convert variant of type (OleStr) into type (Boolean)"},
        {VT_BSTR, Variant::fromArray(VarArray::create(VT_I4, 0, 1)),
         "Could not convert variant of type (Array Integer) into type (String)"},
        {VT_UNKNOWN, Variant::fromI4(1), "Could not convert variant of type (Integer) into type (Unknown)"},
        {VT_R4, Variant::fromR8(1e300), "Could not convert variant of type (Double) into type (Single)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        VarArray a = VarArray::create(row.elemType, 0, 2);
        // The second holder makes the storage shared, so a put would have to detach it before
        // writing. Still sharing after the error shows that the value is converted first and the
        // storage touched only afterwards.
        const VarArray before = a;
        expectError<EVariantTypeCastError>([&] { a.put(1, row.value); }, row.message);
        EXPECT_TRUE(a.sharesWith(before)); // not even detached
        Variant moved = row.value;
        expectError<EVariantTypeCastError>([&] { a.put(1, std::move(moved)); }, row.message);
    }
}

TEST_F(VarArrayTest, CopiesAreIndependentAfterAWrite)
{
    VarArray a = VarArray::create(VT_BSTR, 0, 2);
    a.put(0, Variant::fromString(u"a"));
    VarArray b = a;
    EXPECT_TRUE(a.sharesWith(b));
    // This write detaches b, after which each array has storage of its own; the later write to a
    // therefore leaves element 1 of b empty.
    b.put(0, Variant::fromString(u"b"));
    EXPECT_EQ(a.get(0).bstr().view(), u"a");
    EXPECT_EQ(b.get(0).bstr().view(), u"b");
    a.put(1, Variant::fromString(u"c"));
    EXPECT_TRUE(b.get(1).bstr().empty());
}
