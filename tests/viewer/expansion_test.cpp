// Listing documents and expanding nodes: captions and marks from document texts, index chains
// through nested arrays, string parts, file nodes, and what an error leaves behind.
#include "viewer/expansion.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "viewer/caption/captions.h"
#include "viewer/viewer_fakes.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kavelo {
namespace {

using namespace orvane::platform;
using kavelo::caption::CaptionOfValue;
using orvane::platform::testing::expectError;
using testing::CodePageScope;
using testing::DumpTree;
using testing::ParseDoc;

// Joins a tree to the expansion code the way a viewer does: show lists a document's items at the
// top level, and expanding a node goes through the tree's handler to ExpandNode, which makes the
// children. Tests call ExpandNode directly where a node has no mark or is already filled.
class ExpansionTest : public ::testing::Test {
protected:
    ExpansionTest()
    {
        // Float captions use this shared setting, so it is fixed before a test lists anything.
        setDecimalSeparator(u'.');
        tree.SetExpandingHandler([this](TJSONNode& node, bool&) { ExpandNode(tree, node); });
    }
    // The document's items at the top level.
    void show(std::u16string_view json)
    {
        // The document is kept in the fixture so that tests can compare a node's Doc() with it
        // after the listing.
        doc = ParseDoc(json);
        ShowDocument(tree, nullptr, *doc);
    }
    // Expands every node bearing the mark, as a user opening each one.
    void expandAll()
    {
        // GetNext goes to a node's children before its siblings, so children made by Expand are
        // met later in the same pass, and one loop opens all levels.
        for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
            if (n->HasChildren())
                tree.Expand(n);
    }
    // Returns the first node in tree order whose whole caption matches. A miss records a failure
    // and returns null, so callers must check before using the result.
    TJSONNode* find(std::string_view caption)
    {
        for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
            if (n->Caption() == caption)
                return n;
        ADD_FAILURE() << "no node " << caption;
        return nullptr;
    }

    // Declared before the tree, so this code page is in force from before the tree is built until
    // after it is destroyed.
    CodePageScope cp{CP_WINDOWS_1252};
    TNodeTree tree;
    ComPtr<orvane::IOrvane> doc;
};

// In the dumps "+" is a closed node with the mark, "-" an open one, and blanks mean no button. An
// empty object still gets "+", because only its expansion shows that it has no items. Integers of
// different sizes share one array kind: 1 alone is i16, but [1,2,300] is i32.
TEST_F(ExpansionTest, TopLevelCaptionsAndMarks)
{
    const struct {
        const char16_t* json;
        const char* tree;
    } rows[] = {
        {u"{}", ""},
        {u"{\"list\":[\"abc\",1,true]}", "+ list [var#3]\n"},
        {u"{\"o\":{}}", "+ o {}\n"},
        {u"{\"e\":[]}", "  e []\n"},
        {u"{\"s\":\"a\\nb\",\"t\":\"plain\",\"u\":\"\",\"c\":\"\\u0001\"}",
         "+ s (str) a b\n  t (str) plain\n  u (str) \n+ c (str)  \n"},
        {u"{\"i\":1,\"j\":1000,\"k\":5000000000,\"f\":2.5,\"n\":null,\"b\":false,\"m\":-5}",
         "  i (i16) 1\n  j (i32) 1000\n  k (i64) 5000000000\n  f (f64) 2.5\n  n (null)\n  b (bool) false\n"
         "  m (i32) -5\n"},
        // A top-level array, wrapped by the loader as the value of the empty key.
        {u"{\"\":[\"x\",\"y\"]}", "+  [str#2]\n"},
        {u"{\"ints\":[1,2,300]}", "+ ints [i32#3]\n"},
        {u"{\"objs\":[{},{}]}", "+ objs [obj#2]\n"},
        {u"{\"o\":{\"a\":1,\"b\":[1,2]}}", "+ o { a (i16) 1, b:[#2]}\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(narrow(r.json)));
        tree.Clear();
        show(r.json);
        EXPECT_EQ(DumpTree(tree), r.tree);
    }
}

// A tab is kept inside an object's preview but becomes a blank in the string's own caption, so the
// "x\ty" row shows both forms of the same text.
TEST_F(ExpansionTest, ExpandedTrees)
{
    const struct {
        const char16_t* json;
        const char* tree;
    } rows[] = {
        {u"{\"list\":[\"abc\",1,true]}", "- list [var#3]\n    #0 (str) abc\n    #1 (i16) 1\n    #2 (bool) true\n"},
        // Arrays of arrays: each element expands through the whole index chain.
        {u"{\"m\":[[1,[2,3]],[]]}",
         "- m [var#2]\n"
         "  - #0 [var#2]\n"
         "      #0 (i16) 1\n"
         "    - #1 [i16#2]\n"
         "        #0 (i16) 2\n"
         "        #1 (i16) 3\n"
         "    #1 []\n"},
        // An object inside an array lists its items; an array inside it starts a new chain.
        {u"{\"a\":[{\"b\":[10,{\"c\":\"x\\ty\"}]}]}",
         "- a [obj#1]\n"
         "  - #0 { b:[#2]}\n"
         "    - b [var#2]\n"
         "        #0 (i16) 10\n"
         "      - #1 { c: \"x\ty\"}\n"
         "        - c (str) x y\n"
         "            @1 <0..1> x\n"
         "            @2 <2..3> y\n"},
        {u"{\"s\":\"first line\\r\\nsecond\"}", "- s (str) first line  second\n    @1 <0..10> first line\n"
                                               "    @2 <12..18> second\n"},
        // Nodes whose expansion adds nothing lose their button.
        {u"{\"o\":{},\"c\":\"\\u0001\\u0002\"}", "  o {}\n  c (str)   \n"},
        {u"{\"\":[\"x\",\"y\"]}", "-  [str#2]\n    #0 (str) x\n    #1 (str) y\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(narrow(r.json)));
        tree.Clear();
        show(r.json);
        expandAll();
        EXPECT_EQ(DumpTree(tree), r.tree);
    }
}

// Arrays nested n deep, each level expanded in turn. A document of ours: each element is read
// once, in place, when its node is made, n in all instead of n²/2. A document of another implementation is read as before: GetItem on every
// expansion, then down the whole chain of arrays. The trees are the same.
TEST_F(ExpansionTest, NestedArraysExpandWithOneElementReadPerLevel)
{
    // Deep enough that quadratic reading stands out clearly: 2000 reads for our own document
    // against 1,999,000 for the other.
    constexpr uint64_t n = 2000;
    std::u16string json = u"{\"a\":";
    for (uint64_t i = 0; i < n; ++i)
        json += u"[";
    json += u"1";
    for (uint64_t i = 0; i < n; ++i)
        json += u"]";
    json += u"}";
    const ComPtr<orvane::IOrvane> ours = ParseDoc(json);
    testing::ForwardingDocument other(ours);
    std::string dumps[2];
    // Our own document goes first and its dump is stored at index 1; the wrapped one follows at
    // index 0.
    for (int own = 1; own >= 0; --own) {
        SCOPED_TRACE(own ? "a document of ours" : "a document of another implementation");
        tree.Clear();
        ShowDocument(tree, nullptr, own ? *ours : static_cast<orvane::IOrvane&>(other));
        // Taken after the listing, so that calls made by ShowDocument are not counted as part of
        // the expansions.
        const int callsBefore = other.getItemCalls;
        // The counter is a running total, so only its difference over the loop tells what these
        // expansions read.
        const uint64_t readsBefore = NodeValueElementReads();
        uint64_t expansions = 0;
        // Each array has a single element, so following first children visits the item "a" and the
        // arrays below it, n nodes in all. The number at the bottom has no mark and ends the loop.
        for (TJSONNode* node = tree.FirstTopLevel(); node && node->HasChildren(); node = node->FirstChild()) {
            tree.Expand(node);
            ++expansions;
        }
        EXPECT_EQ(expansions, n);
        const uint64_t reads = NodeValueElementReads() - readsBefore;
        if (own) {
            EXPECT_EQ(reads, n);
        } else {
            // The node at depth k is reached through k elements, starting with 0 for the item
            // itself. The sum 0 + 1 + ... + (n - 1) is n(n - 1)/2.
            EXPECT_EQ(reads, n * (n - 1) / 2);
            EXPECT_EQ(uint64_t(other.getItemCalls - callsBefore), n);
        }
        dumps[own] = DumpTree(tree);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_NE(dumps[1].find("#0 (i16) 1\n"), std::string::npos);
    // The tree belongs to the fixture and outlives the local wrapper its nodes refer to, so the
    // nodes must go before the wrapper does.
    tree.Clear();
}

// An element node stores only its position in the array directly above it. The full path to its
// value comes from its parents, which is why the key can be shared by all levels below the item.
TEST_F(ExpansionTest, ElementsShareTheDocumentAndKeyOfTheirArray)
{
    show(u"{\"m\":[[1,[2,3]]],\"x\":1}");
    expandAll();
    TJSONNode* m = tree.FirstTopLevel();
    // Child(0) is [1,[2,3]] and its Child(1) is [2,3].
    TJSONNode* inner = m->Child(0)->Child(1);
    TJSONNode* three = inner->Child(1);
    EXPECT_EQ(three->Caption(), "#1 (i16) 3");
    EXPECT_EQ(three->Doc(), doc.get());
    EXPECT_EQ(three->Key(), u"m");
    EXPECT_EQ(three->Key().data(), m->Key().data()); // the key by reference, not a copy
    EXPECT_EQ(three->Index(), 1);
    EXPECT_EQ(inner->Index(), 1);
    EXPECT_EQ(m->Index(), -1);
    // The value is found by following the indexes down from the item: m, then 0, 1 and 1, which
    // leads to 3.
    EXPECT_EQ(NodeValue(*three).i2(), 3);
    EXPECT_TRUE(NodeValue(*inner).isArray());
}

// Entering an object starts afresh: its items carry their own key, the index -1 and the inner
// document, with nothing left of the path that led there.
TEST_F(ExpansionTest, ItemsOfANestedDocumentBelongToIt)
{
    show(u"{\"o\":{\"p\":{\"q\":true}}}");
    expandAll();
    TJSONNode* q = find("q (bool) true");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Key(), u"q");
    EXPECT_EQ(q->Index(), -1);
    // Fetched anew from the outer document. The pointers can only match if the node refers to the
    // very object stored there and not to a copy.
    ComPtr<orvane::IOrvane> p = query<orvane::IOrvane>(
        query<orvane::IOrvane>(doc->GetItem(u"o").unknown())->GetItem(u"p").unknown());
    EXPECT_EQ(q->Doc(), p.get());
}

// ChildrenLoaded guards the filling. Without it, opening the node again or calling ExpandNode
// directly would append the same two elements once more.
TEST_F(ExpansionTest, ChildrenAreMadeOnce)
{
    show(u"{\"list\":[1,2]}");
    TJSONNode* list = tree.FirstTopLevel();
    EXPECT_FALSE(list->ChildrenLoaded());
    tree.Expand(list);
    EXPECT_TRUE(list->ChildrenLoaded());
    tree.Collapse(list);
    tree.Expand(list);
    ExpandNode(tree, *list);
    EXPECT_EQ(list->ChildCount(), 2);
}

// A plain string has no mark, so ExpandNode is called directly. It still makes a part, one that
// covers the whole text, and the node then gains the mark; an empty string yields no part.
TEST_F(ExpansionTest, StringWithoutControlCharactersGetsOnePartWhenExpanded)
{
    show(u"{\"s\":\"plain\",\"e\":\"\"}");
    TJSONNode* s = tree.FirstTopLevel();
    EXPECT_FALSE(s->HasChildren());
    ExpandNode(tree, *s);
    EXPECT_EQ(s->ChildCount(), 1);
    EXPECT_EQ(s->Child(0)->Caption(), "@1 <0..5> plain");
    EXPECT_TRUE(s->HasChildren());
    // Part nodes carry no value and expand to nothing.
    TJSONNode* part = s->Child(0);
    EXPECT_EQ(part->Doc(), nullptr);
    ExpandNode(tree, *part);
    EXPECT_TRUE(part->ChildrenLoaded());
    EXPECT_FALSE(part->HasChildren());
    TJSONNode* e = s->NextSibling();
    ExpandNode(tree, *e);
    EXPECT_EQ(e->ChildCount(), 0);
}

// Parts are the runs between control characters. The offsets count from the start of the text and
// the end is exclusive: in "\n\nab" the two line breaks take 0 and 1, so the part is <2..4>.
// Neighbouring control characters make no empty part, and the numbering counts parts, not breaks.
TEST_F(ExpansionTest, StringParts)
{
    const struct {
        const char* text;
        const char* parts;
    } rows[] = {
        {"first line\r\nsecond", "@1 <0..10> first line|@2 <12..18> second|"},
        {"\n\nab", "@1 <2..4> ab|"},
        {"ab\n", "@1 <0..2> ab|"},
        {"\x01\x02", ""},
        {"", ""},
        {"a\tb\tc", "@1 <0..1> a|@2 <2..3> b|@3 <4..5> c|"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        tree.Clear();
        // Parts are made from the text passed in, so a bare node without a document will do as the
        // parent.
        TJSONNode* n = tree.Append(nullptr, "n");
        ShowStringParts(tree, n, r.text);
        // Joining the captions checks their number, order and text in one comparison.
        std::string parts;
        for (int i = 0; i < n->ChildCount(); ++i)
            parts += std::string(n->Child(i)->Caption()) + "|";
        EXPECT_EQ(parts, r.parts);
    }
}

TEST_F(ExpansionTest, NodeWithoutDocumentOnlyBecomesLoaded)
{
    TJSONNode* n = tree.Append(nullptr, "No file specified.");
    // Set by hand, so that the test can see ExpandNode take the mark away again.
    tree.SetHasChildren(n, true);
    ExpandNode(tree, *n);
    EXPECT_TRUE(n->ChildrenLoaded());
    EXPECT_FALSE(n->HasChildren());
    EXPECT_EQ(n->ChildCount(), 0);
}

// The label narrows the key to "?", which no longer identifies the item. Expansion must look it up
// by the UTF-16 key stored in the node.
TEST_F(ExpansionTest, KeyOutsideTheCodePageStillFindsItsItem)
{
    show(u"{\"\u4e2d\":[7]}");
    TJSONNode* n = tree.FirstTopLevel();
    EXPECT_EQ(n->Caption(), "? [i16#1]");
    EXPECT_EQ(n->Key(), u"\u4e2d");
    tree.Expand(n);
    ASSERT_EQ(n->ChildCount(), 1);
    EXPECT_EQ(n->Child(0)->Caption(), "#0 (i16) 7");
}

// A node is appended with its label before its caption is worked out, so the failing element stays
// as a bare "#1", and element 2 is never reached.
TEST_F(ExpansionTest, AnErrorKeepsTheChildrenMadeSoFar)
{
    doc = orvane::NewDocument();
    // Elements of the variant kind let an error value stand between two integers.
    VarArray a = VarArray::create(VT_VARIANT, 0, 3);
    a.put(0, Variant::fromI2(1));
    a.put(1, Variant::fromError(0));
    a.put(2, Variant::fromI2(3));
    doc->SetItem(u"a", Variant::fromArray(a));
    ShowDocument(tree, nullptr, *doc);
    TJSONNode* n = tree.FirstTopLevel();
    expectError<EVariantTypeCastError>([&] { tree.Expand(n); },
                                       "Could not convert variant of type (Error) into type (String)");
    // The tree must leave its updating state on the way out of an exception too, or it would stay
    // locked in the middle of an update.
    EXPECT_FALSE(tree.Updating());
    // The node counts as loaded despite the error; otherwise a second try would add elements 0 and
    // 1 again.
    EXPECT_TRUE(n->ChildrenLoaded());
    ASSERT_EQ(n->ChildCount(), 2);
    EXPECT_EQ(n->Child(0)->Caption(), "#0 (i16) 1");
    EXPECT_EQ(n->Child(1)->Caption(), "#1");
    // Not filled again.
    tree.Collapse(n);
    ExpandNode(tree, *n);
    EXPECT_EQ(n->ChildCount(), 2);
}

// The same rule holds for a document's items: "e" keeps its label and its place, and "c" is not
// listed because the error ends the run.
TEST_F(ExpansionTest, AnErrorInAnItemKeepsItsLabelledNode)
{
    doc = orvane::NewDocument();
    doc->SetItem(u"a", Variant::fromI2(1));
    doc->SetItem(u"e", Variant::fromError(0));
    doc->SetItem(u"c", Variant::fromI2(3));
    expectError<EVariantTypeCastError>([&] { ShowDocument(tree, nullptr, *doc); },
                                       "Could not convert variant of type (Error) into type (String)");
    EXPECT_FALSE(tree.Updating());
    EXPECT_EQ(DumpTree(tree), "  a (i16) 1\n  e\n");
    TJSONNode* e = tree.LastTopLevel();
    EXPECT_EQ(e->Doc(), doc.get());
    EXPECT_EQ(e->Key(), u"e");
    EXPECT_EQ(e->Index(), -1);
}

TEST_F(ExpansionTest, ArraysWithOtherBoundsAndDimensions)
{
    doc = orvane::NewDocument();
    // The low bound is 5 and the count 2, so the valid indexes are 5 and 6.
    VarArray one = VarArray::create(VT_BSTR, 5, 2);
    one.put(5, Variant::fromString(u"five"));
    one.put(6, Variant::fromString(u"six"));
    doc->SetItem(u"one", Variant::fromArray(one));
    doc->SetItem(u"two", Variant::fromArray(VarArray::create2(VT_I4, 0, 2, 0, 3)));
    ShowDocument(tree, nullptr, *doc);
    TJSONNode* first = tree.FirstTopLevel();
    tree.Expand(first);
    // Labels count from the low bound, Index from 0.
    EXPECT_EQ(DumpTree(tree), "- one [str#2]\n    #5 (str) five\n    #6 (str) six\n+ two [i32#2]\n");
    EXPECT_EQ(first->Child(1)->Index(), 1);
    // NodeValue has to add the low bound back: index 1 + 5 reads element 6.
    EXPECT_EQ(NodeValue(*first->Child(1)).bstr().view(), u"six");
    // Two dimensions: the caption counts the first; the elements cannot be read one by one.
    expectError<EVariantBadIndexError>([&] { tree.Expand(first->NextSibling()); },
                                       "Variant or safe array index out of bounds");
}

// Listing the elements and reading a single one later must both follow the reference to the array.
TEST_F(ExpansionTest, ArrayHeldByReferenceListsTheArrayItRefersTo)
{
    VarArray a = VarArray::create(VT_I4, 0, 2);
    a.put(0, Variant::fromI4(40));
    a.put(1, Variant::fromI4(41));
    doc = orvane::NewDocument();
    doc->SetItem(u"r", Variant::byRef(VarType(VT_ARRAY | VT_I4), &a));
    ShowDocument(tree, nullptr, *doc);
    tree.Expand(tree.FirstTopLevel());
    EXPECT_EQ(DumpTree(tree), "- r [i32#2]\n    #0 (i32) 40\n    #1 (i32) 41\n");
    EXPECT_EQ(NodeValue(*tree.FirstTopLevel()->Child(1)).i4(), 41);
}

// Every element node, made in one run over its array, is captioned as its element alone.
void expectElementsCaptionedAlone(TNodeTree& tree)
{
    // Counted so that a tree without elements fails, as the comparison loop would otherwise pass
    // without checking anything.
    size_t elements = 0;
    for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext()) {
        // Items of a document have the index -1 and are passed over; only array elements are
        // compared.
        if (n->Index() == -1)
            continue;
        // The label is the text before the first blank, "#3" in "#3 (i16) 1". The rest is rebuilt
        // from the value on its own.
        const std::string label(n->Caption().substr(0, n->Caption().find_first_of(" ")));
        ASSERT_EQ(n->Caption(), CaptionOfValue(label, NodeValue(*n)).caption);
        ++elements;
    }
    EXPECT_GT(elements, 0u);
}

TEST_F(ExpansionTest, ElementsOfObjectsWithManyKeysAreCaptionedAsAlone)
{
    // Many keys, repeated across the objects in changing order: short and long, empty, outside
    // ASCII and outside the code page, so that narrowed keys kept between elements are put to
    // the test.
    std::u16string json = u"{\"a\":[";
    for (int i = 0; i < 400; ++i) {
        if (i)
            json += u",";
        json += u"{";
        for (int k = 0; k < 6; ++k) {
            // Within an object the keys lie 13 apart and span 65, so none repeats: object 0 has 0,
            // 13, 26, 39, 52 and 65, object 1 has 7, 20, 33, 46, 59 and 72. Since 7 and 300 share
            // no factor, the pattern starts over only at object 300, which has the keys of object
            // 0 again.
            const int key = (i * 7 + k * 13) % 300;
            if (k)
                json += u",";
            json += u"\"k" + widen(std::to_string(key));
            // The three endings combine independently. Key 0 gets all of them, key 55 both
            // non-ASCII characters and key 17 only the long tail.
            if (key % 5 == 0)
                json += u"\u00e9";
            if (key % 11 == 0)
                json += u"\u4e2d";
            if (key % 17 == 0)
                json += u"_a_long_key_past_two_dozen_bytes";
            json += u"\":" + widen(std::to_string(i * k)) + u"";
        }
        if (i % 3 == 0)
            json += u",\"\":\"empty key\"";
        json += u"}";
    }
    json += u"]}";
    for (const int cp : {CP_WINDOWS_1252, CP_UTF8}) {
        SCOPED_TRACE(cp);
        CodePageScope scope(cp);
        tree.Clear();
        show(json);
        tree.Expand(tree.FirstTopLevel());
        ASSERT_EQ(tree.FirstTopLevel()->ChildCount(), 400);
        expectElementsCaptionedAlone(tree);
    }
}

// Runs the same comparison over the data files, opened to their full depth. Each file must contain
// at least one array element, or the helper reports a failure.
TEST_F(ExpansionTest, ElementsOfTheCorpusAreCaptionedAsAlone)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        // The text goes straight to ParseDoc, so the three bytes of a UTF-8 byte order mark are
        // removed here first.
        if (text.starts_with("\xef\xbb\xbf"))
            text.erase(0, 3);
        tree.Clear();
        // The files are read as UTF-8 explicitly, because the fixture's own code page is
        // Windows-1252.
        show(widen(text, CP_UTF8));
        expandAll();
        expectElementsCaptionedAlone(tree);
        ++files;
    }
    // Keeps the test from passing on a folder with too few data files.
    EXPECT_GE(files, 3u);
}

// The array's elements appear directly under the file only when the empty key is the sole item and
// holds an array. With a second item, or a string under that key, the items are listed as they
// are.
TEST_F(ExpansionTest, FileNodes)
{
    const struct {
        const char16_t* json;
        const char* tree;
    } rows[] = {
        // An array file: the array's elements.
        {u"{\"\":[1,\"x\"]}", "- f\n    #0 (i16) 1\n    #1 (str) x\n"},
        // An object file: its items, as the one-file start-up lists them.
        {u"{\"a\":1,\"b\":[2]}", "- f\n    a (i16) 1\n  + b [i16#1]\n"},
        {u"{\"\":[1],\"b\":2}", "- f\n  +  [i16#1]\n    b (i16) 2\n"},
        {u"{\"\":\"x\\ny\"}", "- f\n  +  (str) x y\n"},
        {u"{}", "  f\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(narrow(r.json)));
        tree.Clear();
        TJSONNode* f = tree.Append(nullptr, "f");
        // The temporary pointer is gone after this statement, so the node itself has to keep the
        // document alive.
        tree.SetDoc(f, ParseDoc(r.json));
        // The document, the file flag and the mark must be in place before Expand, because the
        // handler reads the node as it stands at that moment. The node has no key, so the flag is
        // what sets it apart from an item.
        tree.SetFileNode(f, true);
        tree.SetHasChildren(f, true);
        tree.Expand(f);
        EXPECT_EQ(DumpTree(tree), r.tree);
    }
}

} // namespace
} // namespace kavelo
