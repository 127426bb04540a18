// Variant ownership: copy, clear and move of every owning kind, copy-on-write sharing of strings
// and arrays (nested ones included), and by-reference values.
#include "orvane/platform/convert.h"
#include "orvane/platform/variant.h"

#include "support/counting_unknown.h"

#include <gtest/gtest.h>

#include <utility>

using namespace orvane::platform;
using orvane::platform::testing::CountingUnknown;

TEST(Variant, IsAKindAndAnEightBytePayload)
{
    // A GUID alone fills 16 bytes, so a VT_CLSID value has no room for it beside the kind and must
    // keep it outside the variant.
    EXPECT_EQ(sizeof(Variant), 16u);
    EXPECT_EQ(Variant().vt(), VT_EMPTY);
}

TEST(Variant, CopyAddsAReferenceAndClearReleasesIt)
{
    // Declared outside the inner block so that it outlives every variant holding it, and its
    // counts can still be read once their destructors have run.
    CountingUnknown unk;
    {
        Variant a = Variant::fromUnknown(&unk);
        EXPECT_EQ(unk.refs, 1);
        Variant b = a;
        EXPECT_EQ(unk.refs, 2);
        EXPECT_EQ(b.vt(), VT_UNKNOWN);
        EXPECT_EQ(b.unknown(), &unk);
        b.clear();
        EXPECT_EQ(b.vt(), VT_EMPTY);
        EXPECT_EQ(unk.refs, 1);
        b.clear(); // clearing an empty variant releases nothing
        EXPECT_EQ(unk.refs, 1);
    }
    EXPECT_EQ(unk.refs, 0);
    EXPECT_EQ(unk.addRefs, unk.releases);
}

TEST(Variant, MoveLeavesTheCountAlone)
{
    CountingUnknown unk;
    {
        Variant a = Variant::fromDispatch(&unk);
        // The totals are taken after fromDispatch so that its own reference is not counted.
        // Comparing totals, not just refs, catches a move that adds a reference and then releases
        // one, which would leave refs at 1.
        const int addRefs = unk.addRefs, releases = unk.releases;
        Variant b = std::move(a);
        // A moved-from variant is VT_EMPTY, a state the test relies on: its destructor then has
        // nothing to release, and the one reference belongs to the target alone.
        EXPECT_EQ(a.vt(), VT_EMPTY);
        EXPECT_EQ(b.vt(), VT_DISPATCH);
        Variant c;
        c = std::move(b);
        EXPECT_EQ(b.vt(), VT_EMPTY);
        EXPECT_EQ(c.unknown(), &unk);
        EXPECT_EQ(unk.addRefs, addRefs);
        EXPECT_EQ(unk.releases, releases);
        EXPECT_EQ(unk.refs, 1);
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST(Variant, AssignmentReleasesWhatWasHeld)
{
    CountingUnknown first, second;
    {
        Variant a = Variant::fromUnknown(&first);
        Variant b = Variant::fromUnknown(&second);
        a = b;
        EXPECT_EQ(first.refs, 0);
        EXPECT_EQ(second.refs, 2);
        // An assignment that cleared its target first would empty its own source here and leave
        // the count at 1.
        a = a; // self-assignment keeps the reference
        EXPECT_EQ(second.refs, 2);
        a = Variant::fromI4(7);
        EXPECT_EQ(second.refs, 1);
        EXPECT_EQ(a.i4(), 7);
    }
    EXPECT_EQ(second.refs, 0);
}

TEST(Variant, NullInterfaceIsHeldWithoutCounting)
{
    // A null pointer still makes a VT_UNKNOWN value. Copying and destroying it must skip the
    // reference counting, as there is no object to call.
    Variant a = Variant::fromUnknown(nullptr);
    Variant b = a;
    EXPECT_EQ(b.vt(), VT_UNKNOWN);
    EXPECT_EQ(b.unknown(), nullptr);
    EXPECT_EQ(varToInterface(b), nullptr);
}

TEST(Variant, StringCopiesShareStorage)
{
    Variant a = Variant::fromString(u"shared text");
    Variant b = a;
    EXPECT_TRUE(a.bstr().sharesWith(b.bstr()));
    // Assigning replaces what b holds and does not write into the shared text, so a keeps its own.
    b = Variant::fromString(u"other");
    EXPECT_EQ(a.bstr().view(), u"shared text");
    EXPECT_EQ(b.bstr().view(), u"other");

    // A host string is read through bstr() too, but keeps a kind of its own, which copying must
    // not turn into VT_BSTR.
    Variant u = Variant::fromUString(u"host");
    Variant u2 = u;
    EXPECT_EQ(u2.vt(), VT_HOST_USTRING);
    EXPECT_TRUE(u.bstr().sharesWith(u2.bstr()));

    // The last byte is not ASCII and must come back unchanged. The original is cleared before the
    // copy is read, so the copy cannot lean on storage the original alone kept alive.
    Variant n = Variant::fromAnsiString("bytes\xE9");
    Variant n2 = n;
    n.clear();
    EXPECT_EQ(n2.vt(), VT_HOST_ANSISTRING);
    EXPECT_EQ(n2.ansiString(), "bytes\xE9");
}

TEST(Variant, EmptyStringIsTheNullString)
{
    Variant a = Variant::fromString(u"");
    EXPECT_EQ(a.vt(), VT_BSTR);
    EXPECT_TRUE(a.bstr().empty());
    Variant b = a;
    // sharesWith tells whether storage is common, not whether texts are equal: two empty strings
    // compare equal and yet share nothing.
    EXPECT_FALSE(a.bstr().sharesWith(b.bstr())); // nothing to share
    EXPECT_EQ(a.bstr(), b.bstr());
}

TEST(Variant, ClsidCopiesAreIndependent)
{
    const GUID g = {0x4A534F4E, 0x0001, 0x0001, {0xC0, 0, 0, 0, 0, 0, 0, 0x01}};
    Variant a = Variant::fromClsid(g);
    Variant b = a;
    // Clearing the original first means that a copy pointing at the same GUID would now read freed
    // memory.
    a.clear();
    EXPECT_EQ(b.vt(), VT_CLSID);
    EXPECT_TRUE(b.clsid() == g);
}

TEST(Variant, ArrayCopyIsSharedUntilWritten)
{
    VarArray arr = VarArray::create(VT_I4, 0, 3);
    arr.put(0, Variant::fromI4(1));
    Variant a = Variant::fromArray(arr);
    // Drops the third holder, leaving a and b as the only two that share the storage.
    arr = VarArray();
    Variant b = a;
    EXPECT_EQ(b.vt(), VT_ARRAY | VT_I4);
    EXPECT_TRUE(a.array().sharesWith(b.array()));

    b.array().put(0, Variant::fromI4(2));
    EXPECT_FALSE(a.array().sharesWith(b.array()));
    EXPECT_EQ(a.array().get(0).i4(), 1);
    EXPECT_EQ(b.array().get(0).i4(), 2);

    // The writer's copy owned its storage already: further writes stay in place.
    const void* storage = b.array().data();
    // Only a write to shared storage copies it. With b as the sole holder, put works in place and
    // pointers from data() stay valid.
    b.array().put(1, Variant::fromI4(3));
    EXPECT_EQ(b.array().data(), storage);
}

TEST(Variant, NestedArraysAreSharedAndDetachedLevelByLevel)
{
    VarArray inner = VarArray::create(VT_I4, 0, 2);
    inner.put(0, Variant::fromI4(10));
    VarArray outer = VarArray::create(VT_VARIANT, 0, 2);
    outer.put(0, Variant::fromArray(inner));
    outer.put(1, Variant::fromString(u"s"));
    // The local holders are dropped, here and below, so that the sharing seen later is only
    // between original and copy.
    inner = VarArray();
    const Variant original = Variant::fromArray(outer);
    outer = VarArray();

    Variant copy = original;
    // Write into the inner array through the copy's own storage.
    auto* elems = static_cast<Variant*>(copy.array().mutableData());
    EXPECT_FALSE(copy.array().sharesWith(original.array()));
    const auto* origElems = static_cast<const Variant*>(original.array().data());
    EXPECT_TRUE(elems[0].array().sharesWith(origElems[0].array())); // detaching is one level deep
    // The inner array is still shared with the original, so this first put detaches it; the second
    // finds a sole holder and writes in place. The original keeps 10 and 0.
    elems[0].array().put(0, Variant::fromI4(99));
    elems[0].array().put(1, Variant::fromI4(98));

    EXPECT_EQ(original.array().get(0).array().get(0).i4(), 10);
    EXPECT_EQ(original.array().get(0).array().get(1).i4(), 0);
    EXPECT_EQ(copy.array().get(0).array().get(0).i4(), 99);
    // The string element was never written, so the two outer arrays still share its text.
    EXPECT_TRUE(elems[1].bstr().sharesWith(origElems[1].bstr()));
}

TEST(Variant, InterfaceArraysCountTheirElements)
{
    CountingUnknown unk;
    {
        VarArray arr = VarArray::create(VT_UNKNOWN, 0, 2);
        arr.put(0, Variant::fromUnknown(&unk));
        arr.put(1, Variant::fromUnknown(&unk));
        EXPECT_EQ(unk.refs, 2);
        VarArray shared = arr;
        EXPECT_EQ(unk.refs, 2); // sharing the storage adds no references
        shared.put(1, Variant::fromUnknown(nullptr));
        EXPECT_EQ(unk.refs, 3); // the writer's own storage took 2, then released 1
        EXPECT_EQ(arr.get(1).unknown(), &unk);
        // get returns a variant with a reference of its own: two from arr, one from shared and one
        // from e make 4.
        Variant e = arr.get(0);
        EXPECT_EQ(unk.refs, 4);
    }
    EXPECT_EQ(unk.refs, 0);
    EXPECT_EQ(unk.addRefs, unk.releases);
}

TEST(Variant, VariantArrayReleasesInterfacesItHolds)
{
    CountingUnknown unk;
    {
        VarArray arr = VarArray::create(VT_VARIANT, 0, 1);
        arr.put(0, Variant::fromUnknown(&unk));
        EXPECT_EQ(unk.refs, 1);
        Variant v = Variant::fromArray(std::move(arr));
        // Copying the variant adds a holder to the array, not to its elements, so the interface is
        // still counted once for both.
        Variant w = v;
        EXPECT_EQ(unk.refs, 1);
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST(Variant, ByReferenceValuesReadWhatTheyReferTo)
{
    int32_t n = 5;
    // The variant keeps the address and reads through it at each conversion, so n must outlive it
    // and later changes to n are seen.
    const Variant ref = Variant::byRef(VT_I4, &n);
    EXPECT_EQ(ref.vt(), VT_BYREF | VT_I4);
    EXPECT_EQ(varToWideText(ref), u"5");
    n = -12;
    EXPECT_EQ(varToWideText(ref), u"-12");
    EXPECT_EQ(varToInt64(ref), -12);

    Variant copy = ref; // copies the reference, owns nothing
    EXPECT_EQ(copy.byref(), &n);
    copy.clear();
    EXPECT_EQ(varToInt64(ref), -12);

    CountingUnknown unk;
    {
        // The target is declared before the references to it, so it is destroyed after them.
        Variant target = Variant::fromUnknown(&unk);
        const Variant toVariant = Variant::byRef(VT_VARIANT, &target);
        Variant c = toVariant;
        EXPECT_EQ(unk.refs, 1);
        // The conversion follows the reference to the target's interface. The holder it returns is
        // a temporary, gone at the end of the statement, so the final count is back to 0.
        EXPECT_EQ(varToInterface(c).get(), &unk);
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST(Variant, SwapExchangesEverything)
{
    CountingUnknown unk;
    {
        Variant a = Variant::fromUnknown(&unk);
        Variant b = Variant::fromString(u"x");
        a.swap(b);
        EXPECT_EQ(a.vt(), VT_BSTR);
        EXPECT_EQ(b.unknown(), &unk);
        // The reference changes owner without being counted again.
        EXPECT_EQ(unk.refs, 1);
    }
    EXPECT_EQ(unk.refs, 0);
}

TEST(Variant, DecimalKeepsAllNinetySixBits)
{
    // The fields are scale, sign, high 32 bits and low 64 bits; 0x80 marks a negative value. This
    // is -(2^96 - 1) / 1000, and with every mantissa bit set a dropped or narrowed word would
    // show.
    const Decimal d{3, 0x80, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull};
    const Variant v = Variant::fromDecimal(d);
    const Variant c = v;
    const Decimal back = c.decimal();
    EXPECT_EQ(back.scale, 3);
    EXPECT_EQ(back.sign, 0x80);
    EXPECT_EQ(back.hi32, 0xFFFFFFFFu);
    EXPECT_EQ(back.lo64, 0xFFFFFFFFFFFFFFFFull);
}
