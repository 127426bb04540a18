// Cursors over documents, array objects and variant arrays: positions, Eof, keys, reading and
// writing through them, and their errors.
#include "orvane/enumerators.h"

#include "orvane/fakes.h"
#include "orvane/items.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "support/expect_error.h"
#include "support/library_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using orvane::platform::VarArray;
using orvane::platform::VT_ARRAY;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_BYREF;
using orvane::platform::VT_EMPTY;
using orvane::platform::VT_I2;
using orvane::platform::VT_I4;
using orvane::platform::VT_VARIANT;

using orvane::platform::testing::expectError;

// For a cursor that stands on no item. Key fails here along with the three value accessors, which
// sets document cursors apart from the array cursors below, whose Key still gives an index.
void expectOutOfRange(IJSONEnumerator* e)
{
    expectError<ERangeError>([&] { e->Key(); }, "Out of range");
    expectError<ERangeError>([&] { e->Value(); }, "Out of range");
    expectError<ERangeError>([&] { e->SetValue(Variant::fromI4(1)); }, "Out of range");
    expectError<ERangeError>([&] { e->ValueRef(); }, "Out of range");
}

// Value, SetValue and, unless the cursor has not moved yet, ValueRef fail with the platform's
// bad-index error.
void expectBadIndex(IJSONEnumerator* e, bool valueRefToo)
{
    // The text comes from a default-constructed error, so the check follows the platform's wording
    // instead of repeating it as a literal.
    const std::string message = orvane::platform::EVariantBadIndexError().message();
    expectError<orvane::platform::EVariantBadIndexError>([&] { e->Value(); }, message);
    expectError<orvane::platform::EVariantBadIndexError>([&] { e->SetValue(Variant::fromI4(1)); }, message);
    if (valueRefToo)
        expectError<orvane::platform::EVariantBadIndexError>([&] { e->ValueRef(); }, message);
}

// An array object cursor off its elements: the array's own "Out of range".
void expectArrayOutOfRange(IJSONEnumerator* e)
{
    // Key is left out because it does not fail here: an array object cursor off its elements still
    // gives its position, such as "-1" before the first move.
    expectError<ERangeError>([&] { e->Value(); }, "Out of range");
    expectError<ERangeError>([&] { e->SetValue(Variant::fromI4(1)); }, "Out of range");
    expectError<ERangeError>([&] { e->ValueRef(); }, "Out of range");
}

// Collects the keys from the cursor's present position onward, so keys it has already passed are
// missing. The cursor is used up afterwards: it stands past its end.
std::vector<std::u16string> walkKeys(IJSONEnumerator* e)
{
    std::vector<std::u16string> keys;
    while (e->MoveNext())
        keys.push_back(e->Key().str());
    return keys;
}

// Builds a one-dimensional array of 32-bit integers whose first index is low. numbers(1, {10, 20,
// 30}) puts 10 at index 1 and 30 at index 3.
VarArray numbers(int32_t low, std::vector<int32_t> values)
{
    VarArray a = VarArray::create(VT_I4, low, int32_t(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
        a.put(low + int32_t(k), Variant::fromI4(values[k]));
    return a;
}

using EnumeratorTest = testing::LibraryTest;

// ---- document cursors ---------------------------------------------------------------------------

TEST_F(EnumeratorTest, DocumentWithoutCurrentItems)
{
    // A cleared document has to look the same to a cursor as one that was never filled, although
    // items were stored in it before.
    ComPtr<TOrvane> empty = TOrvane::Create();
    ComPtr<TOrvane> cleared = TOrvane::Create();
    cleared->SetItem(u"a", Variant::fromI4(1));
    cleared->SetItem(u"b", Variant::fromI4(2));
    cleared->Clear();
    for (TOrvane* doc : {empty.get(), cleared.get()}) {
        ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
        EXPECT_TRUE(e->Eof());
        expectOutOfRange(e.get());
        // A failed move must not change what the accessors do, so the same checks run before and
        // after it, and a further move fails as well.
        EXPECT_FALSE(e->MoveNext());
        EXPECT_TRUE(e->Eof());
        expectOutOfRange(e.get());
        EXPECT_FALSE(e->MoveNext());
    }
}

// Deleted records keep their places in storage, and the cursor steps over them. With a to d at
// positions 0 to 3 and a and c deleted, it stops at 1 and 3.
TEST_F(EnumeratorTest, DocumentCursorSkipsStaleItems)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    for (const char16_t* key : {u"a", u"b", u"c", u"d"})
        doc->SetItem(key, Variant::fromString(key));
    doc->Delete(u"a");
    doc->Delete(u"c");
    ComPtr<TJSONEnumerator> e = TJSONEnumerator::Create(doc.get());
    struct Step {
        bool moved;       // what MoveNext returns
        const char16_t* key; // where the cursor stands then, or null past the end
        bool eofAfter;
    };
    // Before the first move Eof looks ahead for a current item. Once the cursor has moved, Eof
    // tells whether it stands past the end, so on d, the last item, it is still false.
    EXPECT_FALSE(e->Eof()) << "before the first MoveNext, b is ahead";
    expectOutOfRange(e.get());
    const Step steps[] = {{true, u"b", false}, {true, u"d", false}, {false, nullptr, true}, {false, nullptr, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key ? std::string(orvane::platform::narrow(s.key)) : std::string("past the end"));
        EXPECT_EQ(e->MoveNext(), s.moved);
        if (s.key) {
            EXPECT_EQ(e->Key().view(), s.key);
            EXPECT_EQ(e->Value().bstr().view(), s.key);
            EXPECT_EQ(e->ValueRef().bstr().view(), s.key);
        } else {
            expectOutOfRange(e.get());
        }
        EXPECT_EQ(e->Eof(), s.eofAfter);
    }
    // The position starts at -1. The moves take it to 1 (b), 3 (d), 4 (just past the records) and
    // 5.
    EXPECT_EQ(e->Position(), 5) << "every MoveNext past the end still counts";
}

// Deleting x leaves its record first in storage, and w is appended behind z. Storing x again takes
// up the old record, so x comes first and not last.
TEST_F(EnumeratorTest, DocumentCursorKeepsStorageOrderAcrossDeleteAndStore)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    for (const char16_t* key : {u"x", u"y", u"z"})
        doc->SetItem(key, Variant::fromI4(1));
    doc->Delete(u"x");
    doc->SetItem(u"w", Variant::fromI4(2));
    doc->SetItem(u"x", Variant::fromI4(3));
    ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
    EXPECT_EQ(walkKeys(e.get()), (std::vector<std::u16string>{u"x", u"y", u"z", u"w"}));
}

// The cursor must look at the records as they are at each move. One that kept the count from its
// creation would stop after "first".
TEST_F(EnumeratorTest, DocumentCursorReachesItemsAddedDuringTheWalk)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"first", Variant::fromI4(0));
    ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
    std::vector<std::u16string> keys;
    int added = 0;
    while (e->MoveNext()) {
        keys.push_back(e->Key().str());
        // The limit lets the walk end, since otherwise each visited item would add another one
        // ahead of the cursor. The last key added is "k" plus 'a' + 19, which is "kt"; with
        // "first" that makes 21 keys.
        if (added < 20) {
            doc->SetItem(u"k" + std::u16string(1, char16_t(u'a' + added)), Variant::fromI4(added));
            ++added;
        }
    }
    EXPECT_EQ(keys.size(), 21u);
    EXPECT_EQ(keys.back(), u"kt");
}

// SetValue and ValueRef both reach the document's own record. Writing to a record that has been
// deleted in the meantime fills its value but does not make the item current again.
TEST_F(EnumeratorTest, DocumentCursorWritesThroughWithoutRevivingItems)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"a", Variant::fromI4(1));
    doc->SetItem(u"b", Variant::fromI4(2));
    ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
    ASSERT_TRUE(e->MoveNext());
    e->SetValue(Variant::fromI4(10));
    EXPECT_EQ(doc->GetItem(u"a").i4(), 10);
    e->ValueRef() = Variant::fromI4(11);
    EXPECT_EQ(doc->GetItem(u"a").i4(), 11);

    // The cursor does not check whether its record is still current.
    doc->Delete(u"a");
    // Delete empties the value but leaves the key in the record, so the cursor can still read
    // both.
    EXPECT_EQ(e->Key().view(), u"a");
    EXPECT_EQ(e->Value().vt(), VT_EMPTY);
    e->SetValue(Variant::fromI4(12));
    EXPECT_EQ(doc->GetItem(u"a").vt(), orvane::platform::VT_NULL) << "still stale";
    // GetItem gives Null for the stale item, while Recycle hands out what its record holds, here
    // the 12 written through the cursor.
    EXPECT_EQ(doc->Recycle(u"a").i4(), 12);
}

// sharesWith asks for the same string storage, not equal text, so a copy of the key made on
// storing or on reading would fail this test.
TEST_F(EnumeratorTest, DocumentCursorKeysAreTheStoredStrings)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    const BStr key(u"shared");
    doc->SetItemMove(key, Variant::fromI4(1));
    ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
    ASSERT_TRUE(e->MoveNext());
    EXPECT_TRUE(e->Key().sharesWith(key));
}

// Without a document MoveNext leaves the position at -1, unlike moves past the end of a real
// document, which go on counting.
TEST_F(EnumeratorTest, DocumentCursorWithoutDocument)
{
    ComPtr<TJSONEnumerator> e = TJSONEnumerator::Create(nullptr);
    EXPECT_TRUE(e->Eof());
    EXPECT_FALSE(e->MoveNext());
    EXPECT_EQ(e->Position(), -1);
    expectOutOfRange(e.get());
}

// The count stays at 1 while the cursor exists, so the cursor does not keep its document alive.
// Whoever uses it must hold the document for as long as the cursor is used.
TEST_F(EnumeratorTest, DocumentCursorHoldsNoReference)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
    EXPECT_EQ(doc->RefCount(), 1);
}

// ---- array object cursors -----------------------------------------------------------------------

TEST_F(EnumeratorTest, ArrayObjectCursor)
{
    // A cursor over an empty array starts at 0, already at its end; one over a filled array starts
    // at -1, in front of the first element.
    struct Row {
        int32_t length;
        const char* keyBefore; // Key before the first MoveNext
        bool eofBefore;
    };
    const Row rows[] = {{0, "0", true}, {1, "-1", false}, {3, "-1", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        ComPtr<TJSONArray> array = TJSONArray::Create(row.length);
        for (int32_t i = 0; i < row.length; ++i)
            array->SetItem(i, Variant::fromI4(i * 10));
        ComPtr<IJSONEnumerator> e = array->NewEnumerator();
        EXPECT_EQ(e->Eof(), row.eofBefore);
        EXPECT_EQ(orvane::platform::narrow(e->Key()), row.keyBefore);
        expectArrayOutOfRange(e.get());
        for (int32_t i = 0; i < row.length; ++i) {
            ASSERT_TRUE(e->MoveNext());
            EXPECT_FALSE(e->Eof());
            EXPECT_EQ(orvane::platform::narrow(e->Key()), std::to_string(i));
            EXPECT_EQ(e->Value().i4(), i * 10);
            // Comparing addresses shows that ValueRef gives the array's own element and not a copy
            // with the same value.
            EXPECT_EQ(&e->ValueRef(), &array->ItemRef(i));
        }
        EXPECT_FALSE(e->MoveNext());
        EXPECT_TRUE(e->Eof());
        // The failed move still advances the position: from 2 to 3 for three elements, and from
        // the starting 0 to 1 for none.
        EXPECT_EQ(orvane::platform::narrow(e->Key()), std::to_string(row.length == 0 ? 1 : row.length));
        expectArrayOutOfRange(e.get());
    }
}

// Covers both ways of writing, SetValue on the first element and assignment through ValueRef on
// the second. Each must show up in the array itself.
TEST_F(EnumeratorTest, ArrayObjectCursorWritesIntoTheArray)
{
    ComPtr<TJSONArray> array = TJSONArray::Create(2);
    ComPtr<IJSONEnumerator> e = array->NewEnumerator();
    ASSERT_TRUE(e->MoveNext());
    e->SetValue(Variant::fromString(u"set"));
    ASSERT_TRUE(e->MoveNext());
    e->ValueRef() = Variant::fromI4(7);
    EXPECT_EQ(array->GetItem(0).bstr().view(), u"set");
    EXPECT_EQ(array->GetItem(1).i4(), 7);
}

// Unlike a document cursor, this one owns a reference. The count of 2 is the local variable and
// the cursor.
TEST_F(EnumeratorTest, ArrayObjectCursorKeepsItsArrayAlive)
{
    const int64_t live = LiveObjectCount();
    ComPtr<IJSONEnumerator> e;
    {
        ComPtr<TJSONArray> array = TJSONArray::Create(1);
        array->SetItem(0, Variant::fromI4(5));
        e = array->NewEnumerator();
        EXPECT_EQ(array->RefCount(), 2);
    }
    // The two extra objects are the cursor and the array that only it still holds. Releasing the
    // cursor must free both.
    EXPECT_EQ(LiveObjectCount(), live + 2);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Value().i4(), 5);
    e = nullptr;
    EXPECT_EQ(LiveObjectCount(), live);
}

TEST_F(EnumeratorTest, ArrayObjectCursorReadsCountOnce)
{
    // The array is a local object that counts its references, so the inner block ends the cursor's
    // life first and the last check can see that its reference was given back.
    testing::CountingArray array(3);
    {
        ComPtr<TJSONArrayEnumerator> e = TJSONArrayEnumerator::Create(ComPtr<IJSONArray>(&array));
        // The one call happens on creation. Three successful moves, the failing one and Eof must
        // all work from the number read then.
        EXPECT_EQ(array.countCalls, 1);
        EXPECT_EQ(walkKeys(e.get()), (std::vector<std::u16string>{u"0", u"1", u"2"}));
        EXPECT_TRUE(e->Eof());
        EXPECT_EQ(array.countCalls, 1);
        EXPECT_EQ(array.refs, 1);
    }
    EXPECT_EQ(array.refs, 0);
}

// ---- variant array cursors ----------------------------------------------------------------------

TEST_F(EnumeratorTest, VariantArrayCursorKeysFollowTheBounds)
{
    struct Row {
        int32_t low;
        int32_t count;
        std::vector<std::u16string> keys;
        const char* keyBefore;
    };
    // Before the first move the key is one below the lower bound, but an empty array starts on the
    // bound itself. The two extreme bounds need positions wider than 32 bits: the key before
    // INT32_MIN is -2147483649, and the step after INT32_MAX must not wrap around.
    const Row rows[] = {
        {0, 3, {u"0", u"1", u"2"}, "-1"},
        {1, 3, {u"1", u"2", u"3"}, "0"},
        {-2, 2, {u"-2", u"-1"}, "-3"},
        {0, 0, {}, "0"},
        {5, 0, {}, "5"},
        {INT32_MAX, 1, {u"2147483647"}, "2147483646"},
        {INT32_MIN, 1, {u"-2147483648"}, "-2147483649"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.low << " .. count " << row.count);
        Variant source = Variant::fromArray(VarArray::create(VT_I4, row.low, row.count));
        ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(source);
        EXPECT_EQ(e->Eof(), row.count == 0);
        EXPECT_EQ(orvane::platform::narrow(e->Key()), row.keyBefore);
        EXPECT_EQ(walkKeys(e.get()), row.keys);
        EXPECT_TRUE(e->Eof());
        EXPECT_FALSE(e->MoveNext());
    }
}

// ValueRef gives a variant that the cursor owns, so assigning to it leaves the array alone. That
// differs from the document and array object cursors, where ValueRef is the stored value itself.
TEST_F(EnumeratorTest, VariantArrayCursorReadsInPlace)
{
    Variant source = Variant::fromArray(numbers(1, {10, 20, 30}));
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(source);
    EXPECT_EQ(e->ValueRef().vt(), VT_EMPTY) << "before the first MoveNext nothing is read";
    // ValueRef is left out because it gives an empty variant at this point instead of failing.
    // Past the end it fails like the others.
    expectBadIndex(e.get(), false);
    int32_t expected = 10;
    while (e->MoveNext()) {
        EXPECT_EQ(e->Value().vt(), VT_I4);
        EXPECT_EQ(e->Value().i4(), expected);
        Variant& ref = e->ValueRef();
        EXPECT_EQ(ref.i4(), expected);
        EXPECT_EQ(&e->ValueRef(), &ref) << "the cursor's own Current";
        ref = Variant::fromI4(-1); // does not reach the array
        // The array starts at index 1 and holds 10, 20, 30, so the value divided by 10 is its
        // index: 20 lies at 2.
        EXPECT_EQ(source.array().get(int32_t(expected / 10)).i4(), expected);
        expected += 10;
    }
    expectBadIndex(e.get(), true);
}

// Value reads the array on each call, while ValueRef keeps what it read after the last move. After
// 100 is written over 1, Value gives 100 and ValueRef still 1.
TEST_F(EnumeratorTest, VariantArrayCursorRefreshesOnlyWhenMoved)
{
    Variant source = Variant::fromArray(numbers(0, {1, 2}));
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(source);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->ValueRef().i4(), 1);
    e->SetValue(Variant::fromI4(100));
    EXPECT_EQ(source.array().get(0).i4(), 100);
    EXPECT_EQ(e->Value().i4(), 100);
    EXPECT_EQ(e->ValueRef().i4(), 1) << "Current is read again only after a move";
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->ValueRef().i4(), 2);
}

// The cursor must work on the caller's variant. If it wrote to a sharing copy of its own, the
// write would split the storage and the source would keep its 1.
TEST_F(EnumeratorTest, VariantArrayCursorWritesThroughItsSource)
{
    Variant source = Variant::fromArray(numbers(0, {1, 2}));
    const Variant copy = source; // shares the storage until one is written
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(source);
    ASSERT_TRUE(e->MoveNext());
    e->SetValue(Variant::fromI2(7)); // converted to the element type
    const Variant element = source.array().get(0);
    EXPECT_EQ(element.vt(), VT_I4);
    EXPECT_EQ(element.i4(), 7);
    EXPECT_EQ(copy.array().get(0).i4(), 1) << "other holders keep their value";
}

// The value is converted to the element type before anything is stored, so a string that is no
// number raises the cast error and leaves the element at 1.
TEST_F(EnumeratorTest, VariantArrayCursorSetValueConversionFails)
{
    Variant source = Variant::fromArray(numbers(0, {1}));
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(source);
    ASSERT_TRUE(e->MoveNext());
    expectError<orvane::platform::EVariantTypeCastError>([&] { e->SetValue(Variant::fromString(u"abc")); },
                                                 orvane::platform::variantCastMessage("OleStr", "Integer"));
    EXPECT_EQ(source.array().get(0).i4(), 1);
}

TEST_F(EnumeratorTest, VariantArrayCursorOverAVariantArrayInADocument)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    VarArray mixed = VarArray::create(VT_VARIANT, 0, 2);
    mixed.put(0, Variant::fromString(u"s"));
    mixed.put(1, Variant::fromI2(3));
    doc->SetItem(u"list", Variant::fromArray(mixed));
    ComPtr<IJSONEnumerator> docCursor = doc->NewEnumerator();
    ASSERT_TRUE(docCursor->MoveNext());
    // The cursor is made over the variant stored in the document, reached by ValueRef, so that the
    // write below lands in the document.
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(docCursor->ValueRef());
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->ValueRef().vt(), VT_BSTR);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->ValueRef().vt(), VT_I2);
    // Elements of a variant array carry their own types, so the string replaces the 16-bit integer
    // without being converted.
    e->SetValue(Variant::fromString(u"t"));
    EXPECT_EQ(doc->GetItem(u"list").array().get(1).bstr().view(), u"t");
    EXPECT_FALSE(e->MoveNext());
}

// Two kinds of reference lead to an array: one straight to the array, with its element type, and
// one to a variant that holds an array. Both refer to local variables, which have to outlive the
// cursors.
TEST_F(EnumeratorTest, VariantArrayCursorFollowsAReference)
{
    VarArray array = numbers(0, {4, 5});
    Variant byRef = Variant::byRef(VarType(VT_ARRAY | VT_I4), &array);
    ComPtr<TVarArrayEnumerator> e = TVarArrayEnumerator::Create(byRef);
    EXPECT_EQ(walkKeys(e.get()), (std::vector<std::u16string>{u"0", u"1"}));

    Variant holder = Variant::fromArray(numbers(0, {6}));
    Variant toVariant = Variant::byRef(VT_VARIANT, &holder);
    ComPtr<TVarArrayEnumerator> f = TVarArrayEnumerator::Create(toVariant);
    ASSERT_TRUE(f->MoveNext());
    EXPECT_EQ(f->Value().i4(), 6);
}

// The number of dimensions decides, not the number of elements: the two-dimensional array without
// rows is refused too. A scalar and an empty variant get the same message.
TEST_F(EnumeratorTest, VariantArrayCursorNeedsOneDimension)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetItem(u"a", Variant::fromI4(1));
    Variant rows = doc->ToVarArray();
    Variant square = Variant::fromArray(VarArray::create2(VT_I4, 0, 2, 0, 2));
    Variant emptyTwo = Variant::fromArray(VarArray::create2(VT_VARIANT, 0, 0, 0, 2));
    Variant scalar = Variant::fromI4(1);
    Variant empty;
    for (Variant* source : {&rows, &square, &emptyTwo, &scalar, &empty}) {
        SCOPED_TRACE(source->vt());
        // Counted anew for each source, so an object left behind by a failed Create shows up under
        // the source that caused it.
        const int64_t live = LiveObjectCount();
        expectError<EJSONException>([&] { TVarArrayEnumerator::Create(*source); },
                                    "VarArray: multi-dimensional arrays not supported");
        EXPECT_EQ(LiveObjectCount(), live) << "no cursor results";
    }
}

TEST_F(EnumeratorTest, ItemWalkVisitsWhatTheCursorVisits)
{
    // The library's own walk and the document cursor: the same keys, values and order, with
    // items stale by Delete and by Clear, revived, and added after a Clear.
    struct Case {
        const char16_t* text;
        std::function<void(TOrvane&)> change;
    };
    const Case cases[] = {
        {u"{}", [](TOrvane&) {}},
        {u"{\"a\":1,\"b\":\"x\",\"c\":[1,2]}", [](TOrvane&) {}},
        {u"{\"a\":1,\"b\":2,\"c\":3}", [](TOrvane& d) { d.Delete(u"b"); }},
        {u"{\"a\":1,\"b\":2,\"c\":3}", [](TOrvane& d) { d.Delete(u"a"); d.Delete(u"c"); }},
        {u"{\"a\":1,\"b\":2,\"c\":3}", [](TOrvane& d) { d.Clear(); }},
        {u"{\"a\":1,\"b\":2,\"c\":3}", [](TOrvane& d) { d.Clear(); (void)d.Recycle(u"c"); d.SetItem(u"d", Variant::fromI4(4)); }},
        {u"{\"a\":1}", [](TOrvane& d) { d.Delete(u"a"); }},
    };
    for (const Case& c : cases) {
        ComPtr<TOrvane> doc = TOrvane::Create();
        doc->Parse(c.text);
        c.change(*doc);
        // The pairs hold the addresses of the values, so both walks must reach the very same
        // stored variants and not just equal ones.
        std::vector<std::pair<std::u16string, const Variant*>> walked, enumerated;
        for (ItemWalk w(*doc); w.Next();)
            walked.emplace_back(w.Key().str(), &w.Value());
        ComPtr<IJSONEnumerator> e = doc->NewEnumerator();
        // Read before the loop, because the walk leaves the cursor at its end, where Eof is true
        // for every case.
        const bool wasEof = e->Eof();
        while (e->MoveNext())
            enumerated.emplace_back(e->Key().str(), &e->ValueRef());
        EXPECT_EQ(walked, enumerated);
        EXPECT_EQ(wasEof, walked.empty());
        EXPECT_EQ(ItemWalk(*doc).More(), !walked.empty());
    }
}

} // namespace
} // namespace orvane
