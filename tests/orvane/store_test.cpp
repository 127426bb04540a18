// The document store and the array object: storage order, stale and current items, key identity
// through the narrow form, the release rules of Delete and Clear, ToVarArray, and freeing
// without recursion.
#include "orvane/store.h"

#include "orvane/fakes.h"
#include "reliability/child_process.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "support/expect_error.h"
#include "support/library_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

namespace orvane {
namespace {

using orvane::platform::VT_ARRAY;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_EMPTY;
using orvane::platform::VT_I4;
using orvane::platform::VT_NULL;
using orvane::platform::VT_UNKNOWN;
using orvane::platform::VT_VARIANT;
using testing::CountingUnknown;
using testing::FakeOrvaneArray;

// Widens character by character, which is enough because the text is plain ASCII. One number
// always gives one key, so a later loop can look up what an earlier one stored. keyOf(-1) gives
// "key-1", which no loop here stores, so it serves as a sure miss.
std::u16string keyOf(int i)
{
    const std::string text = "key" + std::to_string(i);
    return std::u16string(text.begin(), text.end());
}

// The class can be cast to several interfaces, so the cast names the one that goes into the
// variant. The variant holds a reference of its own: a document put into another one this way has
// a count of 2 while its local pointer lives.
Variant docValue(const ComPtr<TOrvane>& doc) { return Variant::fromUnknown(static_cast<IOrvane*>(doc.get())); }

using orvane::platform::testing::expectError;

// Every test ends with as many library objects alive as it started with, under Windows-1252.
using StoreTest = testing::LibraryTest;

// ---- creation and interfaces ----------------------------------------------------------------

TEST_F(StoreTest, NewDocumentIsEmpty)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    // The only reference is the one in `doc`; an extra one left over from Create would keep the
    // object alive past the test.
    EXPECT_EQ(doc->RefCount(), 1);
    EXPECT_EQ(doc->ItemCount(), 0);
    EXPECT_EQ(doc->Capacity(), 0);
    EXPECT_EQ(doc->Generation(), 0);
    // A document with no storage at all must answer a lookup like any other miss, with VT_NULL.
    EXPECT_EQ(doc->GetItem(u"a").vt(), VT_NULL);

    ComPtr<IOrvane> viaFunction = NewDocument();
    ASSERT_TRUE(viaFunction);
    // From gives back a plain pointer without adding a reference, so the count is still the single
    // one of `viaFunction`.
    EXPECT_EQ(TOrvane::From(viaFunction.get())->RefCount(), 1);
}

TEST_F(StoreTest, NewDocumentCopiesTheArrayObjectDefault)
{
    ASSERT_FALSE(DefaultArraysAsObjects());
    EXPECT_FALSE(TOrvane::Create()->ArraysAsObjects());
    SetDefaultArraysAsObjects(true);
    ComPtr<TOrvane> on = TOrvane::Create();
    // Reset before the checks for two reasons: `on` must keep the value it was created with
    // although the default has changed since, and the setting outlives the test if it is left
    // switched on.
    SetDefaultArraysAsObjects(false);
    EXPECT_TRUE(on->ArraysAsObjects());
    EXPECT_FALSE(TOrvane::Create()->ArraysAsObjects());
}

TEST_F(StoreTest, InterfacesAnswered)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    ComPtr<TJSONArray> array = TJSONArray::Create(1);
    // `object` is the interface the question is put to, and `answered` says whether it must give
    // an interface for `iid`.
    struct Row {
        const char* what;
        IUnknown* object;
        GUID iid;
        bool answered;
    };
    const Row rows[] = {
        {"document IUnknown", static_cast<IOrvane*>(doc.get()), IUnknown::iid, true},
        {"document IOrvane", static_cast<IOrvane*>(doc.get()), IOrvane::iid, true},
        {"document IJSONRecycle", static_cast<IOrvane*>(doc.get()), IJSONRecycle::iid, true},
        {"document IJSONEnumerable", static_cast<IOrvane*>(doc.get()), IJSONEnumerable::iid, true},
        {"document IJSONArray", static_cast<IOrvane*>(doc.get()), IJSONArray::iid, false},
        {"document IOrvaneArray", static_cast<IOrvane*>(doc.get()), IOrvaneArray::iid, false},
        {"array IUnknown", static_cast<IJSONArray*>(array.get()), IUnknown::iid, true},
        {"array IJSONArray", static_cast<IJSONArray*>(array.get()), IJSONArray::iid, true},
        {"array IJSONEnumerable", static_cast<IJSONArray*>(array.get()), IJSONEnumerable::iid, true},
        {"array IOrvane", static_cast<IJSONArray*>(array.get()), IOrvane::iid, false},
        {"array IJSONRecycle", static_cast<IJSONArray*>(array.get()), IJSONRecycle::iid, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as a non-null value, so that the null check on the refusing rows passes only if
        // QueryInterface itself wrote null there.
        void* out = reinterpret_cast<void*>(1);
        const orvane::platform::HRESULT hr = row.object->QueryInterface(row.iid, &out);
        if (row.answered) {
            EXPECT_EQ(hr, orvane::platform::S_OK);
            ASSERT_NE(out, nullptr);
            // A successful query hands over a reference that the caller must give back. The counts
            // of 1 after the loop show that each answer added exactly one and each refusal none.
            static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(hr, orvane::platform::E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
        }
    }
    EXPECT_EQ(doc->RefCount(), 1);
    EXPECT_EQ(array->RefCount(), 1);
}

TEST_F(StoreTest, FromFindsOurDocumentBehindAnyOfItsInterfaces)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    // Different interfaces of one object may sit at different addresses, so From has to lead each
    // of them back to the same object. For an array object, a foreign object or a null pointer it
    // answers null instead of raising.
    EXPECT_EQ(TOrvane::From(static_cast<IOrvane*>(doc.get())), doc.get());
    EXPECT_EQ(TOrvane::From(static_cast<IJSONRecycle*>(doc.get())), doc.get());
    EXPECT_EQ(TOrvane::From(static_cast<IJSONEnumerable*>(doc.get())), doc.get());
    ComPtr<TJSONArray> array = TJSONArray::Create(0);
    EXPECT_EQ(TOrvane::From(static_cast<IJSONArray*>(array.get())), nullptr);
    CountingUnknown foreign;
    EXPECT_EQ(TOrvane::From(&foreign), nullptr);
    EXPECT_EQ(TOrvane::From(nullptr), nullptr);
}

TEST_F(StoreTest, FreeOfAReferencedObjectIsRefused)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    // The ComPtr still holds a reference here. Free must raise and leave the object whole, since
    // the pointer releases it in the normal way at the end of the test.
    expectError<orvane::platform::EInvalidPointer>([&] { doc->Free(); }, "Invalid pointer operation");
    ComPtr<TJSONArray> array = TJSONArray::Create(2);
    expectError<orvane::platform::EInvalidPointer>([&] { array->Free(); }, "Invalid pointer operation");
    EXPECT_EQ(doc->RefCount(), 1);
}

// ---- reading and writing items ----------------------------------------------------------------

TEST_F(StoreTest, GetItemGivesNullForAbsentStaleAndNullItems)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"deleted", Variant::fromI4(1));
    doc->Delete(u"deleted");
    doc->SetItem(u"null", Variant::null());
    const char16_t* keys[] = {u"never", u"deleted", u"null", u""};
    for (const char16_t* key : keys) {
        SCOPED_TRACE(std::string(orvane::platform::narrow(key)));
        EXPECT_EQ(doc->GetItem(key).vt(), VT_NULL);
        // GetItem gives VT_NULL for all four keys and so cannot tell a stored null from a missing
        // item. Find can: only "null" has a current record, and only for it is the pointer
        // non-null.
        EXPECT_EQ(doc->Find(key) == nullptr, std::u16string_view(key) != u"null");
    }
}

TEST_F(StoreTest, SetItemStoresACopy)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    orvane::platform::VarArray numbers = orvane::platform::VarArray::create(VT_I4, 0, 2);
    numbers.put(0, Variant::fromI4(10));
    Variant original = Variant::fromArray(numbers);
    doc->SetItem(u"list", original);
    original.array().put(0, Variant::fromI4(99)); // the caller's copy changes, the stored one not
    EXPECT_EQ(doc->GetItem(u"list").array().get(0).i4(), 10);

    Variant read = doc->GetItem(u"list");
    read.array().put(1, Variant::fromI4(5)); // nor does the copy GetItem gave
    // Element 1 was never put, so it still has its initial 0. Reading 5 here would mean that
    // GetItem had handed out the stored array instead of a copy.
    EXPECT_EQ(doc->GetItem(u"list").array().get(1).i4(), 0);

    doc->SetItem(u"list", Variant::fromString(u"text")); // overwrite keeps the record
    EXPECT_EQ(doc->ItemCount(), 1);
    EXPECT_EQ(doc->GetItem(u"list").bstr().view(), u"text");
}

TEST_F(StoreTest, StorageOrderIsFirstStoreOrder)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"b", Variant::fromI4(1));
    doc->SetItem(u"a", Variant::fromI4(2));
    doc->SetItem(u"c", Variant::fromI4(3));
    doc->SetItem(u"b", Variant::fromI4(4)); // a repeated key keeps its place

    // The first dimension runs over the items and the second over two columns, 0 for the key and 1
    // for the value. Three items give the bounds 0 to 2 and 0 to 1.
    const Variant rows = doc->ToVarArray();
    ASSERT_EQ(rows.vt(), VT_ARRAY | VT_VARIANT);
    const orvane::platform::VarArray& a = rows.array();
    ASSERT_EQ(a.dims(), 2);
    EXPECT_EQ(a.lowBound(1), 0);
    EXPECT_EQ(a.highBound(1), 2);
    EXPECT_EQ(a.lowBound(2), 0);
    EXPECT_EQ(a.highBound(2), 1);
    const std::u16string keys[] = {u"b", u"a", u"c"};
    // "b" was stored first with 1 and again with 4, so its row is still the first one but shows 4.
    const int values[] = {4, 2, 3};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Variant key = a.get(k, 0);
        ASSERT_EQ(key.vt(), VT_BSTR);
        EXPECT_EQ(key.bstr().view(), keys[k]);
        EXPECT_EQ(a.get(k, 1).i4(), values[k]);
        // Row numbers and record indexes agree here only because no item is stale; ToVarArray
        // skips stale records while Item counts them.
        EXPECT_EQ(doc->Item(k).Key.view(), keys[k]);
    }
}

TEST_F(StoreTest, ToVarArrayHoldsOnlyCurrentItemsAsCopies)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"x", Variant::fromI4(1));
    doc->SetItem(u"y", Variant::fromString(u"why"));
    doc->SetItem(u"z", Variant::fromI4(3));
    doc->Delete(u"x");
    const Variant rows = doc->ToVarArray();
    const orvane::platform::VarArray& a = rows.array();
    // Deleting "x" leaves its record at index 0, but the result has no row for it. "y", the record
    // at index 1, therefore becomes row 0.
    EXPECT_EQ(a.count(1), 2);
    EXPECT_EQ(a.get(0, 0).bstr().view(), u"y");
    EXPECT_EQ(a.get(0, 1).bstr().view(), u"why");
    EXPECT_EQ(a.get(1, 0).bstr().view(), u"z");
}

TEST_F(StoreTest, ToVarArrayOfEmptyOrClearedDocument)
{
    ComPtr<TOrvane> empty = TOrvane::Create();
    ComPtr<TOrvane> cleared = TOrvane::Create();
    cleared->SetItem(u"a", Variant::fromI4(1));
    cleared->SetItem(u"b", Variant::fromI4(2));
    cleared->Clear();
    // One document never had a record and the other still has two stale ones. Both must give the
    // same shape, so callers need no special case.
    for (TOrvane* doc : {empty.get(), cleared.get()}) {
        const Variant rows = doc->ToVarArray();
        ASSERT_EQ(rows.vt(), VT_ARRAY | VT_VARIANT);
        const orvane::platform::VarArray& a = rows.array();
        EXPECT_EQ(a.dims(), 2);
        EXPECT_EQ(a.lowBound(1), 0);
        // A high bound one below the low bound marks an empty dimension: -1 - 0 + 1 = 0 rows. The
        // column dimension keeps its two entries.
        EXPECT_EQ(a.highBound(1), -1);
        EXPECT_EQ(a.lowBound(2), 0);
        EXPECT_EQ(a.highBound(2), 1);
    }
}

TEST_F(StoreTest, StaleItemsComeBackAtTheirOldPlace)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    for (const char16_t* key : {u"a", u"b", u"c"})
        doc->SetItem(key, Variant::fromI4(1));
    doc->Clear();
    EXPECT_EQ(doc->Generation(), 1);
    doc->SetItem(u"c", Variant::fromI4(3));
    doc->SetItem(u"d", Variant::fromI4(4));
    doc->SetItem(u"a", Variant::fromI4(5));
    // Clear left the records a, b, c at the indexes 0, 1, 2. Storing "c" and "a" revives them in
    // place, and only "d" is new, at index 3. That makes four records, of which "b" is still
    // stale, so the rows are a, c, d.
    EXPECT_EQ(doc->ItemCount(), 4);
    const Variant rows = doc->ToVarArray();
    ASSERT_EQ(rows.array().count(1), 3);
    EXPECT_EQ(rows.array().get(0, 0).bstr().view(), u"a"); // storage order, not store order
    EXPECT_EQ(rows.array().get(1, 0).bstr().view(), u"c");
    EXPECT_EQ(rows.array().get(2, 0).bstr().view(), u"d");
    EXPECT_TRUE(doc->IsCurrent(0));
    EXPECT_FALSE(doc->IsCurrent(1));
    EXPECT_EQ(doc->GetItem(u"b").vt(), VT_NULL);
}

// A sequence of operations on one document, and what GetItem gives after each. Runs both on a
// small document (found by scanning) and on one with many other keys (found through the table),
// so that the lookup cache and both ways of finding agree.
TEST_F(StoreTest, OperationSequences)
{
    enum Op { Set, Get, Del, Clr, Rec };
    struct Step {
        Op op;
        const char16_t* key;
        int value;     // for Set
        // The steps that return nothing carry 0 here, and the loop does not read it for them.
        int expectVt;  // for Get and Rec: the kind of the result
        int expectI4;  // when it is VT_I4
    };
    // The sequence aims at lookups that repeat or follow a change. "a" is read twice, then again
    // after "b" was stored, then after its own Delete. Recycle of the deleted "a" gives VT_EMPTY
    // and makes it current, so the next Get gives VT_EMPTY and no longer VT_NULL. "zz" stays
    // VT_NULL even after Recycle, as it never had a record.
    const std::vector<Step> steps = {
        {Set, u"a", 1, 0, 0},    {Get, u"a", 0, VT_I4, 1},  {Get, u"a", 0, VT_I4, 1},
        {Set, u"b", 2, 0, 0},    {Get, u"a", 0, VT_I4, 1},  {Del, u"a", 0, 0, 0},
        {Get, u"a", 0, VT_NULL, 0}, {Get, u"b", 0, VT_I4, 2}, {Rec, u"a", 0, VT_EMPTY, 0},
        {Get, u"a", 0, VT_EMPTY, 0}, {Set, u"a", 7, 0, 0},   {Clr, u"", 0, 0, 0},
        {Get, u"a", 0, VT_NULL, 0}, {Get, u"b", 0, VT_NULL, 0}, {Rec, u"zz", 0, VT_NULL, 0},
        {Get, u"zz", 0, VT_NULL, 0}, {Set, u"b", 9, 0, 0},   {Get, u"b", 0, VT_I4, 9},
        {Del, u"never", 0, 0, 0}, {Get, u"b", 0, VT_I4, 9},  {Del, u"b", 0, 0, 0},
        {Del, u"b", 0, 0, 0},     {Get, u"b", 0, VT_NULL, 0}, {Set, u"b", 3, 0, 0},
        {Get, u"b", 0, VT_I4, 3},
    };
    for (int others : {0, 100}) {
        SCOPED_TRACE(others);
        ComPtr<TOrvane> doc = TOrvane::Create();
        for (int i = 0; i < others; ++i)
            doc->SetItem(keyOf(i), Variant::fromI4(-i));
        // The filler keys take the indexes below `base`, so "a" and "b" must land at `base` and
        // `base + 1` whatever happens to them later.
        const int32_t base = doc->ItemCount();
        int index = 0;
        for (const Step& s : steps) {
            // Numbers the step within the sequence, so a failure names both the size of the
            // document and the step that went wrong.
            SCOPED_TRACE(index++);
            switch (s.op) {
            case Set: doc->SetItem(s.key, Variant::fromI4(s.value)); break;
            case Del: doc->Delete(s.key); break;
            case Clr: doc->Clear(); break;
            case Get:
            case Rec: {
                const Variant v = s.op == Get ? doc->GetItem(s.key) : doc->Recycle(s.key);
                EXPECT_EQ(v.vt(), s.expectVt);
                if (v.vt() == VT_I4) {
                    EXPECT_EQ(v.i4(), s.expectI4);
                }
                break;
            }
            }
        }
        // Delete and Clear make records stale but do not remove them, and operations on "zz" and
        // "never" add none. The count is thus the number of different keys ever stored.
        EXPECT_EQ(doc->ItemCount(), base + 2) << "only a and b were ever stored";
        EXPECT_EQ(doc->Item(base).Key.view(), u"a");
        EXPECT_EQ(doc->Item(base + 1).Key.view(), u"b");
    }
}

TEST_F(StoreTest, RecycleOfAKeyNeverStoredChangesNothing)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"a", Variant::fromI4(1));
    EXPECT_EQ(doc->Recycle(u"b").vt(), VT_NULL);
    EXPECT_EQ(doc->RecycleItem(u"c").vt(), VT_NULL);
    // Both ways of recycling only look for a record. If they created one for a missing key, the
    // count would be 3.
    EXPECT_EQ(doc->ItemCount(), 1);
    EXPECT_EQ(doc->GetItem(u"b").vt(), VT_NULL);
}

TEST_F(StoreTest, RecycleGivesTheKeptValueAndRevivesTheItem)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"n", Variant::fromI4(5));
    EXPECT_EQ(doc->Recycle(u"n").i4(), 5); // a current item stays as it is
    doc->Clear();
    EXPECT_EQ(doc->Recycle(u"n").vt(), VT_EMPTY); // Clear emptied the value
    // Recycle has made the record current again, which is why GetItem now reports the emptied
    // value, VT_EMPTY, where it would give VT_NULL for a stale item.
    EXPECT_TRUE(doc->IsCurrent(0));
    EXPECT_EQ(doc->GetItem(u"n").vt(), VT_EMPTY);
}

// ---- growth -------------------------------------------------------------------------------------

TEST_F(StoreTest, GrowingKeepsEveryItemAtItsIndex)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    int32_t lastCapacity = 0;
    int growths = 0;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        doc->SetItem(keyOf(i), Variant::fromI4(i));
        ASSERT_GE(doc->Capacity(), doc->ItemCount());
        if (doc->Capacity() != lastCapacity) {
            ++growths;
            // The factor is checked from a capacity of 16 on, leaving the small first steps free.
            // From 16 the next capacity must be at least 16 + 8 = 24, then 36, and so on.
            if (lastCapacity >= 16) {
                EXPECT_GE(doc->Capacity(), lastCapacity + lastCapacity / 2) << "grows geometrically";
            }
            lastCapacity = doc->Capacity();
        }
    }
    // Growing by half each time takes 15 steps from 16 to beyond 5000, which leaves room for the
    // small steps before that. Growth by a fixed small amount would need far more than 30.
    EXPECT_LT(growths, 30);
    ASSERT_EQ(doc->ItemCount(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(doc->Item(i).Key.view(), keyOf(i)) << i;
        ASSERT_EQ(doc->GetItem(keyOf(i)).i4(), i) << i;
    }
    // Two near misses: "key" is the beginning of every stored key, and keyOf(n) is the first
    // number that was not stored.
    EXPECT_EQ(doc->GetItem(u"key").vt(), VT_NULL);
    EXPECT_EQ(doc->GetItem(keyOf(n)).vt(), VT_NULL);
}

// The ninth key moves a document from scanning to its table: every key is found before and
// after, and misses stay misses.
TEST_F(StoreTest, KeysAreFoundAcrossTheSwitchToTheTable)
{
    // Each size gets a document of its own, so the lookups run with exactly n keys present, on
    // both sides of the switch, and not only once the document is full.
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        ComPtr<TOrvane> doc = TOrvane::Create();
        for (int i = 0; i < n; ++i)
            doc->SetItem(keyOf(i), Variant::fromI4(i));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(doc->GetItem(keyOf(i)).i4(), i) << i;
        EXPECT_EQ(doc->GetItem(keyOf(n)).vt(), VT_NULL);
        EXPECT_EQ(doc->GetItem(keyOf(-1)).vt(), VT_NULL);
    }
}

TEST_F(StoreTest, ReserveAndShrinkKeepTheItems)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->Reserve(100);
    // Reserve gives exactly the capacity asked for, and the 20 items stored next fit without
    // changing it.
    EXPECT_EQ(doc->Capacity(), 100);
    for (int i = 0; i < 20; ++i)
        doc->SetItem(keyOf(i), Variant::fromI4(i));
    EXPECT_EQ(doc->Capacity(), 100);
    doc->ShrinkToFit();
    EXPECT_EQ(doc->Capacity(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(doc->GetItem(keyOf(i)).i4(), i);
    // After ShrinkToFit the storage is exactly full, 20 of 20, so this store has to grow it again
    // and keep lookups working.
    doc->SetItem(u"more", Variant::fromI4(1));
    EXPECT_EQ(doc->GetItem(u"more").i4(), 1);

    ComPtr<TOrvane> none = TOrvane::Create();
    none->Reserve(4);
    none->ShrinkToFit();
    // With no items, shrinking gives up the storage altogether. The store that follows must be
    // able to start again from a capacity of 0.
    EXPECT_EQ(none->Capacity(), 0);
    none->SetItem(u"a", Variant::fromI4(1));
    EXPECT_EQ(none->GetItem(u"a").i4(), 1);
}

// ---- key identity -------------------------------------------------------------------------------

// Keys are one key when their narrow forms are equal: under Windows-1252 α and β both narrow to
// "?", and so does any other character the code page lacks; under UTF-8 they stay apart.
TEST_F(StoreTest, KeysAreComparedThroughTheirNarrowForm)
{
    // `same` says whether the two spellings must count as one key under `codePage`.
    struct Row {
        int codePage;
        std::u16string first, second;
        bool same;
    };
    const Row rows[] = {
        {orvane::platform::CP_WINDOWS_1252, u"\u03B1", u"\u03B2", true},
        {orvane::platform::CP_WINDOWS_1252, u"x\u03B1y", u"x?y", true},
        {orvane::platform::CP_WINDOWS_1252, u"\u20AC", u"\u20AC", true},   // € is in 1252
        {orvane::platform::CP_WINDOWS_1252, u"\u20AC", u"\u03B1", false},
        {orvane::platform::CP_WINDOWS_1252, u"ab", u"abc", false},
        {orvane::platform::CP_WINDOWS_1252, u"a", u"A", false},
        {orvane::platform::CP_UTF8, u"\u03B1", u"\u03B2", false},
        {orvane::platform::CP_UTF8, u"\xD800", u"\xDC00", true}, // lone surrogates both narrow to U+FFFD
        {orvane::platform::CP_UTF8, u"\u00E9", u"e", false},
        // Long keys: ASCII runs are hashed in blocks, other characters one at a time; the two
        // spellings must meet all the same.
        {orvane::platform::CP_WINDOWS_1252, u"abcdefg\u03B1hijklmnop", u"abcdefg\u03B2hijklmnop", true},
        {orvane::platform::CP_WINDOWS_1252, u"\u03B1bcdefghijk", u"?bcdefghijk", true},
        {orvane::platform::CP_WINDOWS_1252, u"abcdefghijklmnopq\u0100", u"abcdefghijklmnopq?", true},
        {orvane::platform::CP_WINDOWS_1252, u"abcdefghijklmnopq\u00E9", u"abcdefghijklmnopqe", false},
        {orvane::platform::CP_UTF8, u"ab\xD800" u"cdefgh", u"ab\xDFFF" u"cdefgh", true},
        {orvane::platform::CP_UTF8, u"abc\xFFFD" u"defghijk", u"abc\xD800" u"defghijk", true},
        {orvane::platform::CP_UTF8, u"abcd\U0001F600efgh", u"abcd\U0001F601efgh", false},
    };
    for (const Row& row : rows) {
        // With no other keys the pair is found by scanning, with 50 it goes through the table.
        // Scanning compares keys, while the table also needs equal hashes for equal narrow forms,
        // so a fault in the hash alone would show only in the second run.
        for (int others : {0, 50}) {
            SCOPED_TRACE(::testing::Message() << "code page " << row.codePage << ", row "
                                            << (&row - rows) << ", others " << others);
            // Set before the document gets its first key, so that all its keys are stored and
            // looked up under one code page; which keys are equal depends on it.
            orvane::platform::setCodePage(row.codePage);
            ComPtr<TOrvane> doc = TOrvane::Create();
            for (int i = 0; i < others; ++i)
                doc->SetItem(keyOf(i), Variant::fromI4(-1));
            doc->SetItem(row.first, Variant::fromI4(1));
            doc->SetItem(row.second, Variant::fromI4(2));
            // With Windows-1252, alpha and beta are one key: the second store overwrites the
            // first, giving one record with the value 2. With UTF-8 they give two records, and the
            // first still has the value 1.
            EXPECT_EQ(doc->ItemCount(), others + (row.same ? 1 : 2));
            EXPECT_EQ(doc->GetItem(row.first).i4(), row.same ? 2 : 1);
            EXPECT_EQ(doc->Item(others).Key.view(), row.first) << "the first spelling stays";
            doc->Delete(row.second);
            // Deleting by the second spelling must hit the record of the first one when they are
            // the same key, and must leave it alone otherwise.
            EXPECT_EQ(doc->GetItem(row.first).vt(), row.same ? VT_NULL : VT_I4);
        }
    }
}

TEST_F(StoreTest, SetItemMoveSharesTheKeyString)
{
    const BStr id(u"id");
    std::vector<ComPtr<TOrvane>> docs;
    for (int i = 0; i < 1000; ++i) {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // Passing a BStr lets the record refer to the caller's string instead of making its own
        // copy, so a thousand documents with the key "id" share one string.
        doc->SetItemMove(id, Variant::fromI4(i));
        doc->SetItemMove(BStr(u"id"), Variant::fromI4(i + 1)); // an equal key: the record stays
        docs.push_back(doc);
    }
    for (int i = 0; i < 1000; ++i) {
        // Still true after the second store, whose equal key came in a different string: the
        // record keeps the string it was created with and takes only the new value.
        ASSERT_TRUE(docs[size_t(i)]->Item(0).Key.sharesWith(id));
        ASSERT_EQ(docs[size_t(i)]->ItemCount(), 1);
        ASSERT_EQ(docs[size_t(i)]->GetItem(u"id").i4(), i + 1);
    }
    ComPtr<TOrvane> doc = TOrvane::Create();
    Variant value = Variant::fromString(u"moved");
    doc->SetItemMove(std::u16string_view(u"k"), std::move(value));
    EXPECT_EQ(doc->GetItem(u"k").bstr().view(), u"moved");

    // With the hash known beforehand, as the parser keeps it with each interned key: the same
    // records as without, on the small path and through the table.
    std::vector<BStr> keys;
    for (int i = 0; i < 40; ++i)
        keys.emplace_back(keyOf(i));
    // `doc` already holds "k", so these keys get the indexes 1 to 40. The first ones are stored
    // while the document is still scanned, the later ones after the change to the table.
    for (int i = 0; i < 40; ++i)
        doc->SetItemMove(keys[size_t(i)], TOrvane::KeyHash(keys[size_t(i)]), Variant::fromI4(i));
    // The second round must find every record through the given hash and overwrite it. If the hash
    // led elsewhere, new records would push the count above 41.
    for (int i = 0; i < 40; ++i)
        doc->SetItemMove(keys[size_t(i)], TOrvane::KeyHash(keys[size_t(i)]), Variant::fromI4(i + 100));
    EXPECT_EQ(doc->ItemCount(), 41);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(doc->GetItem(keyOf(i)).i4(), i + 100) << i;
        ASSERT_TRUE(doc->Item(i + 1).Key.sharesWith(keys[size_t(i)])) << i;
    }
    // Both characters narrow to "?" under the code page of this test. KeyHash must therefore work
    // on the narrow form, or a hash supplied by the caller would miss the record of an equal key.
    EXPECT_EQ(TOrvane::KeyHash(u"\u03B1"), TOrvane::KeyHash(u"\u03B2")) << "one narrow form, one hash";
}

// ---- release rules of Delete and Clear ----------------------------------------------------------

TEST_F(StoreTest, DeleteOfANestedDocumentKeepsItAttachedAndEmptied)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    ComPtr<TOrvane> child = TOrvane::Create();
    child->SetItem(u"x", Variant::fromI4(1));
    child->SetItem(u"y", Variant::fromString(u"why"));
    doc->SetItem(u"child", docValue(child));
    // A nested document is not released by Delete. It is cleared and stays in the stale record,
    // where Recycle can find it again for reuse.
    doc->Delete(u"child");
    EXPECT_EQ(doc->GetItem(u"child").vt(), VT_NULL);
    EXPECT_EQ(child->GetItem(u"x").vt(), VT_NULL);
    // The child keeps its two records, and a generation of 1 shows that it was cleared exactly
    // once.
    EXPECT_EQ(child->ItemCount(), 2);
    EXPECT_EQ(child->Generation(), 1);

    const Variant kept = doc->Recycle(u"child");
    ASSERT_EQ(kept.vt(), VT_UNKNOWN);
    // The very same child object comes back, not a copy, and the key is current again from here
    // on.
    EXPECT_EQ(TOrvane::From(kept.unknown()), child.get());
    EXPECT_EQ(doc->GetItem(u"child").vt(), VT_UNKNOWN);
    EXPECT_EQ(child->Recycle(u"y").vt(), VT_EMPTY);
}

TEST_F(StoreTest, ClearEmptiesNestedDocumentsToAnyDepth)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    ComPtr<TOrvane> inner = TOrvane::Create();
    ComPtr<TOrvane> innermost = TOrvane::Create();
    innermost->SetItem(u"v", Variant::fromI4(3));
    inner->SetItem(u"deeper", docValue(innermost));
    inner->SetItem(u"s", Variant::fromString(u"s"));
    doc->SetItem(u"inner", docValue(inner));
    doc->SetItem(u"n", Variant::fromI4(1));
    // Counted while all three documents are alive and attached; clearing may empty them but must
    // not free or create any.
    const int64_t live = LiveObjectCount();
    doc->Clear();
    EXPECT_EQ(LiveObjectCount(), live) << "documents stay attached";
    // One reference is the local pointer, the other is the record in `doc`, which Clear left in
    // place.
    EXPECT_EQ(inner->RefCount(), 2);
    EXPECT_EQ(innermost->GetItem(u"v").vt(), VT_NULL);
    EXPECT_EQ(inner->GetItem(u"deeper").vt(), VT_NULL);
    EXPECT_EQ(TOrvane::From(inner->Recycle(u"deeper").unknown()), innermost.get());
    EXPECT_EQ(innermost->Recycle(u"v").vt(), VT_EMPTY);
}

TEST_F(StoreTest, ClearAndDeleteReleaseWhatIsNotADocument)
{
    enum How { ByClear, ByDelete };
    for (How how : {ByClear, ByDelete}) {
        SCOPED_TRACE(how == ByClear ? "Clear" : "Delete");
        // Both stack objects are declared before the document, so the document goes first at the
        // end of each pass and never releases an object that is already gone.
        CountingUnknown foreign;
        FakeOrvaneArray docs;
        ComPtr<TOrvane> doc = TOrvane::Create();
        ComPtr<TJSONArray> array = TJSONArray::Create(2);
        array->SetItem(0, Variant::fromI4(1));
        doc->SetItem(u"foreign", Variant::fromUnknown(&foreign));
        doc->SetItem(u"dispatch", Variant::fromDispatch(&foreign));
        doc->SetItem(u"docs", Variant::fromUnknown(&docs));
        doc->SetItem(u"array", array->ToVariant());
        doc->SetItem(u"nil", Variant::fromUnknown(nullptr));
        doc->SetItem(u"text", Variant::fromString(u"t"));
        // "foreign" and "dispatch" hold one reference each. The temporary variants passed to
        // SetItem have already given theirs back.
        EXPECT_EQ(foreign.refs, 2);
        EXPECT_EQ(array->RefCount(), 2);
        if (how == ByClear) {
            doc->Clear();
        } else {
            for (const char16_t* key : {u"foreign", u"dispatch", u"docs", u"array", u"nil", u"text"})
                doc->Delete(key);
        }
        EXPECT_EQ(foreign.refs, 0) << "an interface answering neither is released";
        EXPECT_EQ(array->RefCount(), 1) << "an array object is released";
        EXPECT_EQ(docs.clears, 1) << "a document array is cleared";
        EXPECT_EQ(docs.refs, 1) << "and stays";
        // "docs" is missing from this list because its value is kept; the values of the other five
        // keys were released and left as VT_EMPTY.
        const char16_t* emptied[] = {u"foreign", u"dispatch", u"array", u"nil", u"text"};
        for (const char16_t* key : emptied) {
            SCOPED_TRACE(std::string(orvane::platform::narrow(key)));
            EXPECT_EQ(doc->Recycle(key).vt(), VT_EMPTY);
        }
        const Variant kept = doc->Recycle(u"docs");
        ASSERT_EQ(kept.vt(), VT_UNKNOWN);
        EXPECT_EQ(kept.unknown(), static_cast<IUnknown*>(&docs));
        // Drops the last reference to the document and with it the record's hold on `docs`. `kept`
        // has a reference of its own, so one remains.
        doc = nullptr;
        EXPECT_EQ(docs.refs, 1) << "the copy in `kept` only";
    }
}

TEST_F(StoreTest, ClearOfADocumentThatHoldsItselfEnds)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    ComPtr<TOrvane> child = TOrvane::Create();
    // Builds two cycles: the document holds itself, and it holds a child that holds it in turn.
    // Clear reaches the document again along both ways and has to stop there.
    doc->SetItem(u"self", docValue(doc));
    doc->SetItem(u"child", docValue(child));
    child->SetItem(u"parent", docValue(doc));
    child->SetItem(u"n", Variant::fromI4(1));
    doc->Clear();
    EXPECT_EQ(doc->Generation(), 1) << "cleared once";
    EXPECT_EQ(child->Generation(), 1);
    EXPECT_EQ(child->GetItem(u"n").vt(), VT_NULL);
    // Whatever stops the first Clear from going round must not outlast it, or this second call
    // would have no effect.
    doc->Clear();
    EXPECT_EQ(doc->Generation(), 2) << "and again on the next Clear";
    // Break the cycle so that both can go.
    child->SetItem(u"parent", Variant());
    // Clear cannot break the cycle, since it keeps nested documents attached. Overwriting the
    // values releases them; otherwise the counts would never reach zero and the check for leftover
    // objects at the end of the test would fail.
    doc->SetItem(u"self", Variant());
}

TEST_F(StoreTest, ReferencesBalance)
{
    CountingUnknown object;
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // The count runs 1 for this record, 2 with `value`, still 2 after the move into "b", 3
        // while a copy is read, 1 once "a" is overwritten, and 2 with the copy of "b" in `rows`.
        doc->SetItem(u"a", Variant::fromUnknown(&object));
        Variant value = Variant::fromUnknown(&object);
        doc->SetItemMove(std::u16string_view(u"b"), std::move(value)); // a move adds nothing
        EXPECT_EQ(object.refs, 3 - 1); // `value` gave its reference to the record
        {
            const Variant read = doc->GetItem(u"a");
            EXPECT_EQ(object.refs, 3);
        }
        EXPECT_EQ(object.refs, 2);
        doc->SetItem(u"a", Variant::fromI4(1)); // overwrite releases
        EXPECT_EQ(object.refs, 1);
        const Variant rows = doc->ToVarArray();
        EXPECT_EQ(object.refs, 2);
    }
    EXPECT_EQ(object.refs, 0) << "destroying the document releases its values";
    // Compares the totals as well, so the final zero comes from a matching release for each
    // reference added.
    EXPECT_EQ(object.addRefs, object.releases);
}

// ---- array objects ------------------------------------------------------------------------------

TEST_F(StoreTest, ArrayObjectIndexRange)
{
    struct Row {
        int32_t length;
        int32_t index;
        bool inRange;
    };
    // An array of length 0 has no valid index at all. The two extreme indexes make sure the range
    // test itself does not overflow or wrap into a valid position.
    const Row rows[] = {
        {0, 0, false}, {0, -1, false}, {3, -1, false}, {3, 0, true},
        {3, 2, true},  {3, 3, false},  {3, INT32_MIN, false}, {3, INT32_MAX, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "length " << row.length << ", index " << row.index);
        ComPtr<TJSONArray> array = TJSONArray::Create(row.length);
        EXPECT_EQ(array->Count(), row.length);
        if (row.inRange) {
            // Elements of a new array are VT_EMPTY, unlike a missing document key, which reads as
            // VT_NULL.
            EXPECT_EQ(array->GetItem(row.index).vt(), VT_EMPTY);
            array->SetItem(row.index, Variant::fromString(u"v"));
            EXPECT_EQ(array->GetItem(row.index).bstr().view(), u"v");
            EXPECT_EQ(array->ItemRef(row.index).bstr().view(), u"v");
        } else {
            expectError<ERangeError>([&] { array->GetItem(row.index); }, "Out of range");
            expectError<ERangeError>([&] { array->SetItem(row.index, Variant::fromI4(1)); }, "Out of range");
            expectError<ERangeError>([&] { array->ItemRef(row.index); }, "Out of range");
        }
    }
    // A negative length is refused when the object is created, with the same error as a bad index.
    expectError<ERangeError>([] { TJSONArray::Create(-1); }, "Out of range");
}

TEST_F(StoreTest, ArrayObjectElementsAreCopiesAndItemRefWritesThrough)
{
    ComPtr<TJSONArray> array = TJSONArray::Create(3);
    orvane::platform::VarArray numbers = orvane::platform::VarArray::create(VT_I4, 0, 1);
    Variant v = Variant::fromArray(numbers);
    array->SetItem(2, v);
    v.array().put(0, Variant::fromI4(8));
    // The stored copy still has the initial 0; an 8 would mean that it shares its storage with
    // `v`.
    EXPECT_EQ(array->GetItem(2).array().get(0).i4(), 0);
    array->ItemRef(1) = Variant::fromI4(42);
    EXPECT_EQ(array->GetItem(1).i4(), 42);
    // Both calls lead to the same storage, so a write through either one is seen by the other.
    // GetItem, in contrast, gives a copy.
    EXPECT_EQ(&array->ItemRef(1), &array->Elements()[1]);
    EXPECT_EQ(array->Length(), 3);

    const Variant asValue = array->ToVariant();
    ASSERT_EQ(asValue.vt(), VT_UNKNOWN);
    EXPECT_TRUE(orvane::platform::query<IJSONArray>(asValue.unknown()));
    // `asValue` holds the second reference. The pointer made by the query was a temporary and has
    // already been released.
    EXPECT_EQ(array->RefCount(), 2);
}

TEST_F(StoreTest, ArrayObjectReleasesItsElements)
{
    CountingUnknown object;
    {
        ComPtr<TJSONArray> array = TJSONArray::Create(2);
        // One element is written straight into the storage and the other through SetItem. The
        // array must release both in the same way when it is destroyed.
        array->Elements()[0] = Variant::fromUnknown(&object);
        array->SetItem(1, Variant::fromUnknown(&object));
        EXPECT_EQ(object.refs, 2);
    }
    EXPECT_EQ(object.refs, 0);
}

// ---- running out of memory ---------------------------------------------------------------------

// Fills a document until memory runs out, in a child whose address space is limited: the store
// raises "Out of memory" and keeps every item stored before, while the failed key is absent.
std::string fillUntilOutOfMemory(size_t keyLength)
{
    // Memory stays short until the document goes, so every answer is a literal until then.
    const char* failure = nullptr;
    // Serves as the number of keys stored so far and as the number of the next key to try.
    int stored = 0;
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        std::vector<char16_t> key(keyLength, u'k'); // one buffer, rewritten: the loop allocates nothing
        // Writes nine decimal digits from the end of the buffer backwards: with a length of 12, 42
        // gives "kkk000000042". Nine digits are enough for the limit of 100000000, so no key
        // repeats. The view points into the shared buffer and holds only until the next call.
        auto spell = [&](int i) {
            for (size_t d = 0; d < 9 && d < keyLength; ++d, i /= 10)
                key[keyLength - 1 - d] = char16_t(u'0' + i % 10);
            return std::u16string_view(key.data(), keyLength);
        };
        for (bool full = false; !full; ++stored) {
            try {
                doc->SetItem(spell(stored), Variant::fromI4(stored));
            } catch (const orvane::platform::EOutOfMemory& e) {
                if (e.message() != "Out of memory")
                    failure = "wrong message";
                full = true;
                // Offsets the ++stored that the loop still runs after a failed try. If key 5
                // fails, `stored` goes 5, 4, 5, so it ends as the count of good keys and also as
                // the number of the failed one.
                --stored;
            }
            if (stored == 100000000)
                return "memory never ran out";
        }
        // Each check runs only while `failure` is unset, so the first problem found is the one
        // reported.
        if (!failure && doc->ItemCount() != stored)
            failure = "ItemCount is not the number of keys stored";
        if (!failure && doc->GetItem(spell(stored)).vt() != VT_NULL)
            failure = "the failed key was stored";
        // Reads every item back while memory is still short, so lookups have to manage without
        // help from freed space.
        for (int i = 0; !failure && i < stored; ++i) {
            const Variant v = doc->GetItem(spell(i));
            if (v.vt() != VT_I4 || v.i4() != i)
                failure = "a key stored before was lost";
        }
        if (!failure) {
            // Clear has to work in this state too, as it is a natural way for a caller to recover.
            doc->Clear();
            if (doc->GetItem(spell(0)).vt() != VT_NULL)
                failure = "Clear failed";
        }
        if (!failure) {
            try {
                // So many elements cannot fit into the limited address space, so creation must
                // raise "Out of memory" and not return an array.
                TJSONArray::Create(INT32_MAX);
                failure = "a huge array object was created";
            } catch (const orvane::platform::EOutOfMemory& e) {
                if (e.message() != "Out of memory")
                    failure = "wrong message for the array object";
            }
        }
    }
    // The document is gone by now, so there is memory again to build the answer as a string.
    if (failure)
        return failure;
    return "ok after " + std::to_string(stored) + " keys";
}

TEST_F(StoreTest, OutOfMemoryKeepsTheStoredItems)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    // Short keys make many small records, while with long keys the strings take most of the space.
    // The limit can thus be reached at different allocations.
    for (size_t keyLength : {12u, 300u}) {
        SCOPED_TRACE(keyLength);
        // Runs in a child so that the limit, 96 MiB of address space, and any crash stay out of
        // the test process. A child that hangs is given up after 120 seconds.
        const reliability::ChildResult child = reliability::runInChild(
            [&](const reliability::Reporter& report) {
                std::string answer;
                try {
                    // An exception other than the expected one would end the child without an
                    // explanation. It is turned into an answer that does not begin with "ok", so
                    // the exit code becomes 1 and the text reaches the parent.
                    answer = fillUntilOutOfMemory(keyLength);
                } catch (const std::exception& e) {
                    answer = std::string("escaped: ") + typeid(e).name() + " " + e.what();
                }
                report(answer);
                return answer.rfind("ok", 0) == 0 ? 0 : 1;
            },
            std::chrono::seconds(120), size_t(96) << 20);
        ASSERT_FALSE(child.timedOut);
        EXPECT_TRUE(child.exited) << "signal " << child.signal;
        EXPECT_EQ(child.exitCode, 0) << child.report;
        EXPECT_EQ(child.report.substr(0, 2), "ok") << child.report;
    }
}

// ---- freeing without recursion ------------------------------------------------------------------

constexpr int kDeep = 1000000;

TEST_F(StoreTest, DocumentsNestedAMillionDeepAreFreedAndCleared)
{
    const int64_t live = LiveObjectCount();
    {
        ComPtr<TOrvane> root = TOrvane::Create();
        ComPtr<TOrvane> at = root;
        // Each child is held by its parent's record once `at` has moved on. At a million levels, a
        // free or clear that called itself for each level would run out of stack.
        for (int i = 0; i < kDeep; ++i) {
            ComPtr<TOrvane> child = TOrvane::Create();
            at->SetItemMove(std::u16string_view(u"c"), docValue(child));
            at->SetItem(u"n", Variant::fromI4(i));
            at = child;
        }
        // Keeps the last level in reach for the check after Clear. Declared after `root`, it goes
        // first, so releasing `root` then frees the whole chain in one go.
        ComPtr<TOrvane> deepest = at;
        at = nullptr;
        // The children plus the root itself.
        EXPECT_EQ(LiveObjectCount(), live + kDeep + 1);
        root->Clear(); // clears every level, each once, without recursion
        EXPECT_EQ(deepest->Generation(), 1);
        EXPECT_EQ(LiveObjectCount(), live + kDeep + 1);
        root->Delete(u"c");
    }
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST_F(StoreTest, ArrayObjectsNestedAMillionDeepAreFreed)
{
    const int64_t live = LiveObjectCount();
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        ComPtr<TJSONArray> outer = TJSONArray::Create(1);
        // A plain pointer is enough, since each inner array is kept alive by the element of the
        // one around it after `inner` goes out of scope.
        TJSONArray* at = outer.get();
        for (int i = 0; i < kDeep; ++i) {
            ComPtr<TJSONArray> inner = TJSONArray::Create(1);
            at->Elements()[0] = inner->ToVariant();
            at = inner.get();
        }
        doc->SetItem(u"a", outer->ToVariant());
        // The outer array, kDeep inner ones and the document. `outer` goes first at the end of the
        // block, so the document holds the last reference and its release frees the whole chain.
        EXPECT_EQ(LiveObjectCount(), live + kDeep + 2);
    }
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST_F(StoreTest, VariantArraysNestedAMillionDeepAreFreed)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    {
        Variant value = Variant::fromI4(1);
        for (int i = 0; i < kDeep; ++i) {
            orvane::platform::VarArray level = orvane::platform::VarArray::create(VT_VARIANT, 0, 1);
            // Moving passes the nest built so far from level to level. A copy would duplicate all
            // of it on each pass.
            level.put(0, std::move(value));
            value = Variant::fromArray(std::move(level));
        }
        // Moved here as well, so that the document alone holds the nest and the Delete below is
        // what frees it.
        doc->SetItemMove(std::u16string_view(u"a"), std::move(value));
    }
    doc->Delete(u"a"); // the whole nest goes here
    EXPECT_EQ(doc->Recycle(u"a").vt(), VT_EMPTY);
    {
        // And once more, released with the document itself.
        Variant value = Variant::fromI4(1);
        for (int i = 0; i < kDeep; ++i) {
            orvane::platform::VarArray level = orvane::platform::VarArray::create(VT_VARIANT, 0, 1);
            level.put(0, std::move(value));
            value = Variant::fromArray(std::move(level));
        }
        doc->SetItemMove(std::u16string_view(u"a"), std::move(value));
    }
    // Releases the last reference while "a" is current, so this time the nest is freed by the
    // destruction of the document and not by Delete.
    doc = nullptr;
}

} // namespace
} // namespace orvane
