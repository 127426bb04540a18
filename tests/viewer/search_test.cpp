// The caption search: the pre-order cycle both ways with wrap-around, nodes made on the way,
// the start node never compared, A-to-Z-only case folding, the wait cursor and update bracket
// on every way out, and the find box's commands.
#include "viewer/search.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "viewer/expansion.h"
#include "viewer/viewer_fakes.h"
#include "support/node_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo {
namespace {

using namespace orvane::platform;
using testing::CodePageScope;
using testing::PathOf;
using testing::ParseDoc;
using testing::SearchStep;

class SearchTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    TNodeTree& tree() { return session.Tree(); }
    void show(std::u16string_view json) { ShowDocument(tree(), nullptr, *ParseDoc(json)); }
    // Runs one search with the text and answers the selected node's path.
    std::string search(const std::string& text, bool forward)
    {
        session.SetFindText(text);
        EXPECT_TRUE(session.Dispatch([&] { session.Search(forward); }));
        EXPECT_EQ(cursor.depth, 0);
        EXPECT_FALSE(tree().Updating());
        return PathOf(tree().Selected());
    }
    std::vector<std::string> runs(const std::string& text, bool forward, int n)
    {
        std::vector<std::string> r;
        for (int i = 0; i < n; ++i)
            r.push_back(search(text, forward));
        return r;
    }
    TJSONNode* nodeAt(std::initializer_list<int> rows)
    {
        TJSONNode* n = nullptr;
        for (int r : rows)
            n = tree().Child(n, r);
        return n;
    }

    CodePageScope cp{CP_WINDOWS_1252};
    static constexpr const char16_t* kDoc = u"{\"a\":\"one\",\"b\":{\"c\":\"two\",\"d\":[3,\"four\"]},\"e\":\"five\"}";
    static constexpr const char* kB = "b { c: \"two\", d:[#2]}";
};

TEST_F(SearchTest, ForwardVisitsMatchesInTreeOrderAndWraps)
{
    show(kDoc);
    const std::string b = kB;
    EXPECT_EQ(runs("o", true, 8), (std::vector<std::string>{
                                      "a (str) one",
                                      "a (str) one / @1 <0..3> one", // a one-line string is found twice
                                      b,
                                      b + " / c (str) two",
                                      b + " / c (str) two / @1 <0..3> two",
                                      b + " / d [var#2] / #1 (str) four",
                                      b + " / d [var#2] / #1 (str) four / @1 <0..4> four",
                                      "a (str) one",
                                  }));
}

TEST_F(SearchTest, BackwardVisitsMatchesInReverseOrderAndWraps)
{
    show(kDoc);
    const std::string b = kB;
    EXPECT_EQ(runs("o", false, 8), (std::vector<std::string>{
                                       b + " / d [var#2] / #1 (str) four / @1 <0..4> four",
                                       b + " / d [var#2] / #1 (str) four",
                                       b + " / c (str) two / @1 <0..3> two",
                                       b + " / c (str) two",
                                       b,
                                       "a (str) one / @1 <0..3> one",
                                       "a (str) one",
                                       b + " / d [var#2] / #1 (str) four / @1 <0..4> four",
                                   }));
}

TEST_F(SearchTest, EmptyTextMatchesNothingAndMakesEveryNode)
{
    show(kDoc);
    // With nothing selected the first node compared is where the run stops.
    EXPECT_EQ(search("", true), "a (str) one");
    for (TJSONNode* n = tree().FirstTopLevel(); n; n = n->GetNext()) {
        SCOPED_TRACE(n->Caption());
        EXPECT_TRUE(n->ChildrenLoaded());
        // Made, not shown.
        EXPECT_FALSE(n->Expanded());
    }
    // Every node counts as made: made now, each comes out as the run left it.
    EXPECT_EQ(tree().NodeCount(), 11u);
    // Again, from the selected node: back where it began.
    EXPECT_EQ(search("", true), "a (str) one");
    EXPECT_EQ(search("", false), "a (str) one");
}

TEST_F(SearchTest, BackwardWithNothingSelectedStartsAtTheLastNode)
{
    show(kDoc);
    EXPECT_EQ(search("nothing like it", false), "e (str) five / @1 <0..4> five");
    EXPECT_TRUE(tree().LastTopLevel()->Expanded()) << "selecting shows the node";
}

TEST_F(SearchTest, TheStartNodeIsNeverCompared)
{
    show(kDoc);
    tree().Select(tree().FirstTopLevel());
    EXPECT_EQ(search("one", true), "a (str) one / @1 <0..3> one");
    EXPECT_EQ(search("one", true), "a (str) one");
    // The only match is the selected node: the run ends on it.
    TJSONNode* three = nodeAt({1, 1, 0});
    ASSERT_EQ(three->Caption(), "#0 (i16) 3");
    tree().Select(three);
    EXPECT_EQ(search("(i16)", true), std::string(kB) + " / d [var#2] / #0 (i16) 3");
    EXPECT_EQ(search("(i16)", false), std::string(kB) + " / d [var#2] / #0 (i16) 3");
}

TEST_F(SearchTest, StepsAtTheEndsOfTheTree)
{
    show(kDoc);
    // Forward from an unexpanded node goes into its children, made first.
    TJSONNode* b = nodeAt({1});
    tree().Select(b);
    EXPECT_EQ(search("", true), kB);
    EXPECT_TRUE(b->ChildrenLoaded());
    const MakeChildren make = [&](TJSONNode& n) { ExpandNode(tree(), n); };
    EXPECT_EQ(SearchStep(tree(), b, true, make), b->FirstChild());
    // Backward from a first child: its parent.
    EXPECT_EQ(SearchStep(tree(), b->FirstChild(), false, make), b);
    // Backward from the first top-level node: the last node of the tree, made on the way.
    TJSONNode* last = SearchStep(tree(), tree().FirstTopLevel(), false, make);
    EXPECT_EQ(PathOf(last), "e (str) five / @1 <0..4> five");
    // Forward from the last node: the first top-level node.
    EXPECT_EQ(SearchStep(tree(), last, true, make), tree().FirstTopLevel());
    // Backward from a node with a previous sibling: that sibling's last descendant.
    EXPECT_EQ(PathOf(SearchStep(tree(), tree().LastTopLevel(), false, make)),
              std::string(kB) + " / d [var#2] / #1 (str) four / @1 <0..4> four");
}

// Counts what a view would be asked to do.
struct FocusObserver final : ITreeObserver {
    int focus = 0;
    int selections = 0;
    void RowsAboutToBeInserted(TJSONNode*, int, int) override {}
    void RowsInserted(TJSONNode*, int, int) override {}
    void NodeChanged(TJSONNode*) override {}
    void ExpandedChanged(TJSONNode*, bool) override {}
    void SelectionChanged(TJSONNode*) override { ++selections; }
    void FocusRequested() override { ++focus; }
    void AboutToReset() override {}
    void ResetDone() override {}
};

TEST_F(SearchTest, EveryRunGivesTheTreeTheFocus)
{
    FocusObserver observer;
    tree().SetObserver(&observer);
    EXPECT_EQ(search("x", true), "(none)");
    EXPECT_EQ(observer.focus, 1);
    EXPECT_EQ(observer.selections, 0);
    show(u"{\"a\":1}");
    EXPECT_EQ(search("a", true), "a (i16) 1");
    EXPECT_EQ(search("a", true), "a (i16) 1");
    EXPECT_EQ(observer.focus, 3);
    EXPECT_EQ(observer.selections, 1);
    tree().SetObserver(nullptr);
}

TEST_F(SearchTest, EmptyTree)
{
    EXPECT_EQ(search("x", true), "(none)");
    EXPECT_EQ(search("x", false), "(none)");
    const MakeChildren make = [](TJSONNode&) {};
    EXPECT_EQ(SearchStep(tree(), nullptr, true, make), nullptr);
    EXPECT_EQ(SearchStep(tree(), nullptr, false, make), nullptr);
}

TEST_F(SearchTest, CaseFoldsOnlyAToZ)
{
    show(u"{\"k\":\"Caf\u00e9\",\"m\":\"CAF\u00c9\"}");
    EXPECT_EQ(search("CAF", true), "k (str) Caf\xe9");
    EXPECT_EQ(search("caf\xe9", true), "k (str) Caf\xe9 / @1 <0..4> Caf\xe9");
    EXPECT_EQ(search("caf\xe9", true), "k (str) Caf\xe9");
    EXPECT_EQ(search("caf\xc9", true), "m (str) CAF\xc9");
}

TEST_F(SearchTest, CaptionsIncludeKindsAndLabels)
{
    show(u"{\"n\":5,\"s\":\"x\",\"list\":[7,8]}");
    EXPECT_EQ(search("(str)", true), "s (str) x");
    EXPECT_EQ(search("#1", true), "list [i16#2] / #1 (i16) 8");
    // "#2" is in the array's own caption.
    tree().Select(nullptr);
    EXPECT_EQ(search("#2", true), "list [i16#2]");
}

TEST_F(SearchTest, WaitCursorAndBracketEndOnAnError)
{
    ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    VarArray a = VarArray::create(VT_VARIANT, 0, 2);
    a.put(0, Variant::fromI2(1));
    a.put(1, Variant::fromError(0));
    doc->SetItem(u"a", Variant::fromArray(a));
    doc->SetItem(u"b", Variant::fromI2(2));
    ShowDocument(tree(), nullptr, *doc);
    TJSONNode* b = tree().LastTopLevel();
    tree().Select(b);
    session.SetFindText("zzz");
    EXPECT_FALSE(session.Dispatch([&] { session.SearchNext(); }));
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Could not convert variant of type (Error) into type (String)"}));
    EXPECT_EQ(cursor.waits, 1);
    EXPECT_EQ(cursor.depth, 0);
    EXPECT_FALSE(tree().Updating());
    EXPECT_EQ(tree().Selected(), b);
}

// Escape held down ends a long search where it stands: the selection stays as it was, the
// nodes made so far stay, and the next search goes on from the selection as before.
TEST_F(SearchTest, EscapeEndsASearchWhereItStands)
{
    std::u16string json = u"{\"list\":[";
    for (int i = 0; i < 5000; ++i)
        json += (i ? u"," : u"") + std::u16string(u"\"s\"");
    json += u"],\"last\":\"needle\"}";
    show(json);
    tree().Select(tree().FirstTopLevel());
    const std::vector<std::string> stops = {"first look", "third look"};
    for (int from : {1, 3}) {
        SCOPED_TRACE(stops[from == 1 ? 0 : 1]);
        cursor.looks = 0;
        cursor.escapeFromLook = from;
        EXPECT_EQ(search("needle", true), "list [str#5000]");
        EXPECT_EQ(cursor.looks, from);
        EXPECT_TRUE(tree().FirstTopLevel()->ChildrenLoaded());
        // The elements passed had their parts made; those beyond did not.
        TJSONNode* list = tree().FirstTopLevel();
        EXPECT_TRUE(list->Child(100)->ChildrenLoaded());
        EXPECT_FALSE(list->Child(4999)->ChildrenLoaded());
    }
    cursor.escapeFromLook = 0;
    EXPECT_EQ(search("needle", true), "last (str) needle");
    EXPECT_GT(cursor.looks, 3);
    // A search that finds its match before the first look never asks.
    cursor.looks = 0;
    EXPECT_EQ(search("(str) s", true), "list [str#5000] / #0 (str) s");
    EXPECT_EQ(cursor.looks, 0);
}

// Backward with nothing selected first goes down to the last node of the tree: on a chain of
// many levels Escape ends that way down too, and the nodes made on it stay made and expanded.
TEST_F(SearchTest, EscapeEndsTheWayDownToTheLastNode)
{
    const int depth = 5000;
    show(orvane::platform::widen(testing::NestedObjects(depth), CP_UTF8));
    cursor.escapeFromLook = 2;
    EXPECT_EQ(search("1", false), "(none)");
    EXPECT_EQ(cursor.looks, 2);
    // Stopped at the second look, before the 1024th level: made and expanded so far, nothing below.
    int levels = 0;
    TJSONNode* n = tree().FirstTopLevel();
    for (; n->ChildrenLoaded() && n->HasChildNodes(); n = n->FirstChild())
        ++levels;
    EXPECT_EQ(levels, 1023);
    EXPECT_FALSE(n->ChildrenLoaded());
    // Without Escape the way goes to the end, and the run ends on the last node.
    cursor.escapeFromLook = 0;
    EXPECT_EQ(search("(i16) 1", false).substr(0, 2), "a ");
    EXPECT_EQ(tree().Selected()->Caption(), "a (i16) 1");
}

TEST_F(SearchTest, FindBoxCommands)
{
    show(u"{\"a\":1,\"b\":2}");
    session.Find();
    EXPECT_TRUE(session.SearchBarVisible());
    EXPECT_EQ(window.searchBarShown, 1);
    session.SetFindText("b");
    char key = 'x';
    session.FindBoxKeyPress(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(tree().Selected(), nullptr);
    key = '\r';
    session.FindBoxKeyPress(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(PathOf(tree().Selected()), "b (i16) 2");
    session.SearchPrevious();
    EXPECT_EQ(PathOf(tree().Selected()), "b (i16) 2");
}

TEST(CaptionMatcher, Matches)
{
    const struct {
        const char* pattern;
        const char* caption;
        bool match;
    } rows[] = {
        {"", "anything", false},  {"", "", false},        {"a", "", false},
        {"abc", "xxabcxx", true}, {"ABC", "xxabcxx", true}, {"abc", "XXABCXX", true},
        {"abc", "ab", false},     {"abab", "aabababb", true}, {"aab", "aaaaab", true},
        {"\xe9", "\xc9", false},  {"\xc9", "\xc9t\xe9", true}, {"[", "x [1]", true},
        {"#1", "#0 #10", true},   {"ba", "aaaaaaa", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " in " + r.caption);
        EXPECT_EQ(CaptionMatcher(r.pattern).Matches(r.caption), r.match);
    }
}

} // namespace
} // namespace kavelo
