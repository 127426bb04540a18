// The shown nodes of a tree (ShownNodeWalk) and the list of shown rows kept from them
// (ShownRows): which nodes show at which level, within a subtree, while changes wait in an update
// bracket, a million levels deep; and a list spliced after a few toggles or made again after
// many, always the same as one made afresh.
#include "viewer/expansion.h"
#include "viewer/shown_nodes.h"
#include "viewer/shown_rows.h"
#include "viewer_fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kavelo {
namespace {

// a (a1 (a11), a2), b (b1), c
class ShownTest : public ::testing::Test {
protected:
    ShownTest()
    {
        TreeUpdate update(tree);
        node["a"] = tree.Append(nullptr, "a");
        node["a1"] = tree.Append(node["a"], "a1");
        node["a11"] = tree.Append(node["a1"], "a11");
        node["a2"] = tree.Append(node["a"], "a2");
        node["b"] = tree.Append(nullptr, "b");
        node["b1"] = tree.Append(node["b"], "b1");
        node["c"] = tree.Append(nullptr, "c");
    }
    // "caption:level" of each node the walk visits, in order.
    static std::string Walked(ShownNodeWalk w)
    {
        std::string out;
        for (; w.Node(); w.Next())
            out += (out.empty() ? "" : " ") + std::string(w.Node()->Caption()) + ":" + std::to_string(w.Level());
        return out;
    }
    // The same of a row list.
    static std::string Listed(ShownRows& rows)
    {
        rows.Ensure();
        std::string out;
        for (size_t r = 0; r < rows.size(); ++r)
            out += (out.empty() ? "" : " ") + std::string(rows[r]->Caption()) + ":" + std::to_string(rows.Level(r));
        return out;
    }
    TNodeTree tree;
    std::map<std::string, TJSONNode*> node;
};

TEST_F(ShownTest, TheWalkVisitsTopLevelNodesAndChildrenOfExpandedShownNodes)
{
    struct Row {
        std::vector<const char*> expanded;
        const char* shown;
    };
    const Row rows[] = {
        {{}, "a:0 b:0 c:0"},
        {{"a"}, "a:0 a1:1 a2:1 b:0 c:0"},
        {{"a", "a1"}, "a:0 a1:1 a11:2 a2:1 b:0 c:0"},
        // An expanded node under a collapsed one does not show.
        {{"a1"}, "a:0 b:0 c:0"},
        {{"b"}, "a:0 b:0 b1:1 c:0"},
        {{"a", "a1", "b"}, "a:0 a1:1 a11:2 a2:1 b:0 b1:1 c:0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        // Inner nodes first, so that each one is still reachable to expand.
        for (const char* name : {"a1", "a", "b"})
            tree.Collapse(node[name]);
        for (auto it = r.expanded.rbegin(); it != r.expanded.rend(); ++it) {
            tree.Expand(node[*it]);
            ASSERT_TRUE(node[*it]->Expanded());
        }
        EXPECT_EQ(Walked(ShownNodeWalk(tree)), r.shown);
    }
}

TEST_F(ShownTest, ASubtreeWalkStartsAtItsLevelAndNeverLeavesIt)
{
    tree.Expand(node["a"]);
    tree.Expand(node["a1"]);
    tree.Expand(node["b"]);
    EXPECT_EQ(Walked(ShownNodeWalk(tree, node["a"], 3)), "a:3 a1:4 a11:5 a2:4");
    EXPECT_EQ(Walked(ShownNodeWalk(tree, node["a1"], 0)), "a1:0 a11:1");
    EXPECT_EQ(Walked(ShownNodeWalk(tree, node["a2"], 1)), "a2:1");
    EXPECT_EQ(Walked(ShownNodeWalk(tree, node["c"], 0)), "c:0");
    EXPECT_EQ(Walked(ShownNodeWalk(TNodeTree())), "");
}

TEST_F(ShownTest, ChildrenNotReportedYetDoNotShow)
{
    tree.Expand(node["b"]);
    {
        TreeUpdate update(tree);
        tree.Append(node["b"], "b2");
        tree.Append(nullptr, "d");
        EXPECT_EQ(Walked(ShownNodeWalk(tree)), "a:0 b:0 b1:1 c:0");
    }
    EXPECT_EQ(Walked(ShownNodeWalk(tree)), "a:0 b:0 b1:1 b2:1 c:0 d:0");
}

TEST(ShownNodeWalk, AMillionLevelsAreWalkedWithoutRecursion)
{
    constexpr uint32_t depth = 1000000;
    TNodeTree tree;
    TJSONNode* n = nullptr;
    {
        TreeUpdate update(tree);
        for (uint32_t i = 0; i < depth; ++i)
            n = tree.Append(n, "n");
        for (TJSONNode* m = tree.FirstTopLevel(); m && m->HasChildNodes(); m = m->FirstChild())
            tree.Expand(m);
    }
    uint32_t count = 0;
    uint32_t deepest = 0;
    for (ShownNodeWalk w(tree); w.Node(); w.Next()) {
        ++count;
        deepest = w.Level();
    }
    EXPECT_EQ(count, depth);
    EXPECT_EQ(deepest, depth - 1);
}

TEST_F(ShownTest, TheRowListFollowsTogglesAsAFreshListWouldShowThem)
{
    // Few toggles are spliced in, many make the list again; either way it is what a list made
    // afresh holds.
    const std::vector<std::vector<const char*>> runs = {
        {"a"},
        {"a", "a1"},
        {"a1", "a", "b"},
        {"a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "b", "a1"},
    };
    for (const auto& toggles : runs) {
        SCOPED_TRACE(toggles.size());
        for (const char* name : {"a1", "a", "b"})
            tree.Collapse(node[name]);
        ShownRows rows;
        rows.SetTree(&tree);
        EXPECT_TRUE(rows.Stale());
        EXPECT_EQ(Listed(rows), "a:0 b:0 c:0");
        EXPECT_FALSE(rows.Stale());
        for (const char* name : toggles) {
            TJSONNode* n = node[name];
            if (n->Expanded())
                tree.Collapse(n);
            else
                tree.Expand(n);
            rows.NoteToggled(n);
            EXPECT_TRUE(rows.Stale());
        }
        ShownRows fresh;
        fresh.SetTree(&tree);
        EXPECT_EQ(Listed(rows), Listed(fresh));
    }
}

TEST_F(ShownTest, RowsOfNodesAndNone)
{
    tree.Expand(node["b"]);
    ShownRows rows;
    EXPECT_EQ(Listed(rows), ""); // no tree: no rows
    rows.SetTree(&tree);
    ASSERT_EQ(Listed(rows), "a:0 b:0 b1:1 c:0");
    EXPECT_EQ(rows.RowOf(node["b1"]), 2);
    EXPECT_EQ(rows.RowOf(node["c"]), 3);
    EXPECT_EQ(rows.RowOf(node["a1"]), -1); // under a collapsed node
    EXPECT_EQ(rows.RowOf(nullptr), -1);
    rows.Remember(0);
    EXPECT_EQ(rows.RowOf(node["a"]), 0);
    // A toggled node that is not shown changes nothing until an ancestor opens.
    tree.Expand(node["a1"]);
    rows.NoteToggled(node["a1"]);
    EXPECT_EQ(Listed(rows), "a:0 b:0 b1:1 c:0");
    tree.Expand(node["a"]);
    rows.NoteToggled(node["a"]);
    EXPECT_EQ(Listed(rows), "a:0 a1:1 a11:2 a2:1 b:0 b1:1 c:0");
    EXPECT_EQ(rows.RowOf(node["c"]), 6);
    rows.Invalidate();
    EXPECT_TRUE(rows.Stale());
    EXPECT_EQ(Listed(rows), "a:0 a1:1 a11:2 a2:1 b:0 b1:1 c:0");
}

// A top-level array of a million numbers, and one of objects, listed as the start-up lists them.
class RangeRowsTest : public ::testing::Test {
protected:
    // The array's text, as the value of the document's only item.
    void Load(const std::u16string& text)
    {
        tree.SetExpandingHandler([this](TJSONNode& node, bool&) { ExpandNode(tree, node); });
        doc = testing::ParseDoc(u"{\"a\": " + text + u"}");
        ShowDocument(tree, nullptr, *doc);
        top = tree.FirstTopLevel();
        tree.Expand(top);
        rows.SetTree(&tree);
        rows.Ensure();
    }
    static std::u16string Numbers(int n)
    {
        std::u16string text = u"[";
        for (int i = 0; i < n; ++i) {
            if (i)
                text += u',';
            for (char c : std::to_string(i % 1000))
                text += char16_t(c);
        }
        return text + u"]";
    }
    // "caption:level" of rows [from, to).
    std::string Listed(size_t from, size_t to)
    {
        rows.Ensure();
        std::string out;
        for (size_t r = from; r < to && r < rows.size(); ++r)
            out += (out.empty() ? "" : " ") + rows[r]->Caption() + ":" + std::to_string(rows.Level(r));
        return out;
    }
    std::string Fresh(size_t from, size_t to)
    {
        ShownRows fresh;
        fresh.SetTree(&tree);
        fresh.Ensure();
        std::string out;
        for (size_t r = from; r < to && r < fresh.size(); ++r)
            out += (out.empty() ? "" : " ") + fresh[r]->Caption() + ":" + std::to_string(fresh.Level(r));
        return out;
    }
    orvane::platform::ComPtr<orvane::IOrvane> doc;
    TNodeTree tree;
    TJSONNode* top = nullptr;
    ShownRows rows;
};

TEST_F(RangeRowsTest, AMillionChildrenAreOneRunAndOnlyTheRowsAskedForAreMade)
{
    constexpr int n = 1000000;
    Load(Numbers(n));
    ASSERT_EQ(rows.size(), size_t(n) + 1);
    EXPECT_EQ(rows.RunCount(), 2u); // the top-level node, its elements
    const size_t made = tree.NodeCount();
    EXPECT_LT(made, 10u);
    EXPECT_EQ(rows.Level(700001), 1u);
    EXPECT_EQ(rows.ParentOf(700001), top);
    EXPECT_EQ(rows.ChildRowOf(700001), 700000u);
    EXPECT_EQ(tree.NodeCount(), made);
    EXPECT_EQ(rows[700001]->Caption(), "#700000 (i32) 0");
    EXPECT_EQ(tree.NodeCount(), made + 1);
    EXPECT_EQ(rows.RowOf(tree.Child(top, 999999)), n);
    EXPECT_EQ(rows.RowOf(top), 0);
}

TEST_F(RangeRowsTest, OpeningAndClosingAChildInTheMiddleSplitsAndJoinsItsRun)
{
    constexpr int n = 100000;
    std::u16string text = u"[";
    for (int i = 0; i < n; ++i)
        text += i ? u",[1,[2,3]]" : u"[1,[2,3]]";
    Load(text + u"]");
    ASSERT_EQ(rows.RunCount(), 2u);
    TJSONNode* a = tree.Child(top, 50000);
    TJSONNode* b = tree.Child(top, 99999); // the last one
    for (TJSONNode* node : {a, b}) {
        tree.Expand(node);
        rows.NoteToggled(node);
    }
    tree.Expand(tree.Child(a, 1));
    rows.NoteToggled(tree.Child(a, 1));
    EXPECT_EQ(Listed(50000, 50007), "#49999 [var#2]:1 #50000 [var#2]:1 #0 (i16) 1:2 #1 [i16#2]:2 #0 (i16) 2:3 "
                                    "#1 (i16) 3:3 #50001 [var#2]:1");
    EXPECT_EQ(rows.size(), size_t(n) + 1 + 4 + 2);
    EXPECT_EQ(rows.RowOf(tree.Child(top, 50001)), 50006);
    EXPECT_EQ(Listed(0, rows.size()), Fresh(0, rows.size()));
    tree.Collapse(a);
    rows.NoteToggled(a);
    EXPECT_EQ(Listed(50000, 50003), "#49999 [var#2]:1 #50000 [var#2]:1 #50001 [var#2]:1");
    tree.Collapse(b);
    rows.NoteToggled(b);
    rows.Ensure();
    EXPECT_EQ(rows.RunCount(), 2u); // the siblings joined again
    EXPECT_EQ(rows.size(), size_t(n) + 1);
    EXPECT_EQ(Listed(0, rows.size()), Fresh(0, rows.size()));
    // A node that was open under a closed one shows again with it.
    tree.Expand(a);
    rows.NoteToggled(a);
    EXPECT_EQ(Listed(50001, 50006), "#50000 [var#2]:1 #0 (i16) 1:2 #1 [i16#2]:2 #0 (i16) 2:3 #1 (i16) 3:3");
}

TEST_F(RangeRowsTest, ASubtreeDroppedAfterItsWalkIsUnmadeAndMadeAgainTheSame)
{
    Load(u"[[1,[2,\"x\\ny\"]],{\"k\":[3]}]");
    // Both made first: a walk past the end of a subtree makes the next sibling.
    tree.Child(top, 0);
    tree.Child(top, 1);
    const size_t made = tree.NodeCount();
    for (int row : {0, 1}) {
        TJSONNode* n = tree.Child(top, row);
        const size_t before = tree.NodeCount();
        std::string first;
        for (int round = 0; round < 2; ++round) {
            const TNodeTree::NodeMark mark = tree.MarkBefore(n);
            std::string walked;
            // Pre-order over the subtree, expanding as a user opening each node.
            for (TJSONNode* m = n; m; m = m == n || m->IsWithin(n) ? m->GetNext() : nullptr) {
                if (!m->IsWithin(n))
                    break;
                tree.Expand(m);
                walked += m->Caption() + (m->Expanded() ? "-" : "") + "|";
            }
            EXPECT_GT(tree.NodeCount(), before);
            tree.DropSince(mark);
            EXPECT_EQ(tree.NodeCount(), before);
            EXPECT_FALSE(n->Expanded());
            EXPECT_FALSE(n->ChildrenLoaded());
            EXPECT_TRUE(n->HasChildren());
            EXPECT_FALSE(n->HasChildNodes());
            if (round == 0)
                first = walked;
            else
                EXPECT_EQ(walked, first);
        }
    }
    EXPECT_EQ(tree.NodeCount(), made);
    rows.Invalidate();
    EXPECT_EQ(Listed(0, 10), "a [var#2]:0 #0 [var#2]:1 #1 { k:[#1]}:1");
}

TEST_F(RangeRowsTest, ANodeMadeOnlyToBeReadIsUnmadeAndItsBlockGoes)
{
    constexpr int n = 100000;
    Load(Numbers(n));
    const size_t made = tree.NodeCount();
    const size_t bytes = tree.NodeBytes();
    for (int row = 0; row < n; ++row)
        tree.Child(top, row);
    EXPECT_EQ(tree.NodeCount(), made + n);
    EXPECT_GT(tree.NodeBytes(), bytes + 2000000);
    const std::string caption = tree.Child(top, 5)->Caption();
    tree.Expand(tree.Child(top, 5)); // a leaf: stays collapsed, and may go
    for (int row = 0; row < n; ++row)
        tree.Unmake(tree.Child(top, row));
    EXPECT_EQ(tree.NodeCount(), made);
    EXPECT_FALSE(tree.IsMade(top, 5));
    EXPECT_LT(tree.NodeBytes(), bytes + 70000); // the last block, which a node of another list shares
    EXPECT_EQ(tree.Child(top, 5)->Caption(), caption);
    // Nodes holding state stay: the top-level node (expanded), a selected one.
    tree.Select(tree.Child(top, 7));
    tree.Unmake(top);
    tree.Unmake(tree.Child(top, 7));
    EXPECT_TRUE(tree.IsMade(nullptr, 0));
    EXPECT_TRUE(tree.IsMade(top, 7));
    EXPECT_EQ(Listed(0, 2), "a [i32#100000]:0 #0 (i32) 0:1");
}

TEST(NodeTree, NextMadeChildPassesChildrenNotMade)
{
    TNodeTree tree;
    tree.SetExpandingHandler([&](TJSONNode& node, bool&) { ExpandNode(tree, node); });
    std::u16string text = u"{\"a\": [";
    for (int i = 0; i < 200000; ++i)
        text += i ? u",1" : u"1";
    auto doc = testing::ParseDoc(text + u"]}");
    ShowDocument(tree, nullptr, *doc);
    TJSONNode* top = tree.FirstTopLevel();
    tree.Expand(top);
    EXPECT_EQ(tree.NextMadeChild(top, 0), 200000);
    tree.Child(top, 150000);
    tree.Child(top, 7);
    EXPECT_EQ(tree.NextMadeChild(top, 0), 7);
    EXPECT_EQ(tree.NextMadeChild(top, 7), 7);
    EXPECT_EQ(tree.NextMadeChild(top, 8), 150000);
    EXPECT_EQ(tree.NextMadeChild(top, 150001), 200000);
    EXPECT_EQ(tree.NextMadeChild(nullptr, 0), 0);
    EXPECT_EQ(tree.NextMadeChild(nullptr, 1), 1);
}

TEST(NodeTree, NextMadeWalksTheMadeNodesInPreOrder)
{
    TNodeTree tree;
    tree.SetExpandingHandler([&](TJSONNode& node, bool&) { ExpandNode(tree, node); });
    std::u16string text = u"{\"a\": [";
    for (int i = 0; i < 200000; ++i)
        text += i ? u",[1,[2]]" : u"[1,[2]]";
    auto doc = testing::ParseDoc(text + u"], \"b\": 1, \"c\": {\"d\": 2}}");
    ShowDocument(tree, nullptr, *doc);
    EXPECT_EQ(tree.NextMade(nullptr), nullptr); // nothing made yet
    TJSONNode* a = tree.TopLevel(0);
    TJSONNode* c = tree.TopLevel(2);
    tree.Expand(a);
    tree.Expand(c);
    tree.Expand(tree.Child(a, 150000));
    tree.Expand(tree.Child(tree.Child(a, 150000), 1));
    tree.Child(a, 7);
    tree.Child(c, 0);
    const size_t made = tree.NodeCount();
    // GetNext's order with the nodes not made left out.
    std::vector<std::string> walked;
    for (const TJSONNode* n = tree.NextMade(nullptr); n; n = tree.NextMade(n))
        walked.push_back(testing::PathOf(n));
    EXPECT_EQ(tree.NodeCount(), made);
    EXPECT_EQ(walked, (std::vector<std::string>{"a [var#200000]", "a [var#200000] / #7 [var#2]", "a [var#200000] / #150000 [var#2]",
                                                "a [var#200000] / #150000 [var#2] / #1 [i16#1]", "c { d (i16) 2}",
                                                "c { d (i16) 2} / d (i16) 2"}));
}

} // namespace
} // namespace kavelo
