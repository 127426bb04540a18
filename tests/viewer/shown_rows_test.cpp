// The shown nodes of a tree (ShownNodeWalk) and the list of shown rows kept from them
// (ShownRows): which nodes show at which level, within a subtree, while changes wait in an update
// bracket, a million levels deep; and a list spliced after a few toggles or made again after
// many, always the same as one made afresh.
#include "viewer/shown_nodes.h"
#include "viewer/shown_rows.h"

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

} // namespace
} // namespace kavelo
