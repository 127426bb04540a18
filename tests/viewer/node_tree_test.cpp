// The node tree: navigation, the has-children mark, expansion through the expanding event,
// selection, update brackets and the change reports a view relies on, and destruction without
// recursion.
#include "viewer/node_tree.h"

#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kavelo {
namespace {

// Writes every report as a line; checks that counts agree with the reports as a model needs.
struct RecordingObserver final : ITreeObserver {
    explicit RecordingObserver(TNodeTree& t) : tree(t) {}
    TNodeTree& tree;
    std::vector<std::string> log;

    // Null stands for two things here: the top level in a row report and an empty selection in
    // SelectionChanged. So "selected (top)" in an expected log means the selection was cleared.
    static std::string name(const TJSONNode* n) { return n ? std::string(n->Caption()) : "(top)"; }
    void RowsAboutToBeInserted(TJSONNode* parent, int first, int last) override
    {
        // New rows go after the ones already reported, so the old count equals the first new row.
        // With one row reported and two appended, the report is 1..2 while the count is still 1.
        EXPECT_EQ(tree.ReportedChildCount(parent), first) << "old count while about to insert";
        // Null is the top level, which has no node to ask.
        if (parent) {
            EXPECT_TRUE(tree.IsReported(parent)) << "a parent is reported before its children";
        }
        log.push_back("about " + name(parent) + " " + std::to_string(first) + ".." + std::to_string(last));
    }
    void RowsInserted(TJSONNode* parent, int first, int last) override
    {
        // The last row is inclusive, so a report of 1..2 must leave a count of 3.
        EXPECT_EQ(tree.ReportedChildCount(parent), last + 1) << "new count once inserted";
        log.push_back("rows " + name(parent) + " " + std::to_string(first) + ".." + std::to_string(last));
    }
    // A new caption and a new has-children mark both arrive here, so the log line can't tell which
    // of them changed.
    void NodeChanged(TJSONNode* node) override { log.push_back("changed " + name(node)); }
    void ExpandedChanged(TJSONNode* node, bool expanded) override
    {
        // Writes the flag it was passed rather than asking the node, so the log shows what the
        // tree reported.
        log.push_back(std::string(expanded ? "expanded " : "collapsed ") + name(node));
    }
    void SelectionChanged(TJSONNode* selected) override { log.push_back("selected " + name(selected)); }
    void FocusRequested() override { log.push_back("focus"); }
    void AboutToReset() override { log.push_back("about reset"); }
    void ResetDone() override { log.push_back("reset"); }
};

using Log = std::vector<std::string>;

class NodeTreeTest : public ::testing::Test {
protected:
    // The body runs once both members are built, so the observer is complete when the tree gets it
    // and hears of the very first node.
    NodeTreeTest() { tree.SetObserver(&observer); }
    TNodeTree tree;
    RecordingObserver observer{tree};
};

TEST_F(NodeTreeTest, NewNodesHaveTheDefaultsAndMarkTheirParent)
{
    TJSONNode* a = tree.Append(nullptr, "a");
    EXPECT_EQ(a->Caption(), "a");
    EXPECT_EQ(a->Doc(), nullptr);
    EXPECT_TRUE(a->Key().empty());
    // 0 is the index of a real first element, so a node that has none needs a value outside that
    // range.
    EXPECT_EQ(a->Index(), -1);
    EXPECT_FALSE(a->ChildrenLoaded());
    EXPECT_FALSE(a->HasChildren());
    EXPECT_FALSE(a->Expanded());
    EXPECT_FALSE(a->IsFileNode());
    EXPECT_EQ(a->Parent(), nullptr);
    TJSONNode* b = tree.Append(a, "b");
    // Nothing here sets the mark by hand: appending a child does it for the parent.
    EXPECT_TRUE(a->HasChildren());
    EXPECT_EQ(b->Parent(), a);
    // The mark is independent of the children.
    tree.SetHasChildren(a, false);
    EXPECT_FALSE(a->HasChildren());
    EXPECT_EQ(a->ChildCount(), 1);
    // A mark without children lets a node be expandable before its children are made; the
    // expanding handler can then make them.
    tree.SetHasChildren(b, true);
    EXPECT_TRUE(b->HasChildren());
    EXPECT_EQ(b->ChildCount(), 0);
}

TEST_F(NodeTreeTest, Navigation)
{
    TJSONNode* a = tree.Append(nullptr, "a");
    TJSONNode* a1 = tree.Append(a, "a1");
    TJSONNode* a11 = tree.Append(a1, "a11");
    TJSONNode* a2 = tree.Append(a, "a2");
    TJSONNode* b = tree.Append(nullptr, "b");
    EXPECT_EQ(tree.TopLevelCount(), 2);
    EXPECT_EQ(tree.FirstTopLevel(), a);
    EXPECT_EQ(tree.LastTopLevel(), b);
    EXPECT_EQ(a->FirstChild(), a1);
    EXPECT_EQ(a->LastChild(), a2);
    EXPECT_EQ(a->ChildCount(), 2);
    EXPECT_EQ(a1->NextSibling(), a2);
    EXPECT_EQ(a2->PrevSibling(), a1);
    EXPECT_EQ(a1->PrevSibling(), nullptr);
    EXPECT_EQ(a2->NextSibling(), nullptr);
    // Top-level nodes are siblings of each other although their parent is null.
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(b->PrevSibling(), a);
    EXPECT_EQ(a2->Row(), 1);
    EXPECT_EQ(b->Row(), 1);
    // Levels count from 0 at the top: a is 0, a1 is 1, a11 is 2.
    EXPECT_EQ(a11->Level(), 2);
    EXPECT_EQ(b->FirstChild(), nullptr);
    EXPECT_EQ(b->LastChild(), nullptr);
    // Pre-order over every node, expanded or not.
    std::vector<TJSONNode*> order;
    // After a11, which has neither child nor next sibling, the walk climbs to a1 and takes its
    // sibling a2, then climbs to a and takes b.
    for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
        order.push_back(n);
    EXPECT_EQ(order, (std::vector<TJSONNode*>{a, a1, a11, a2, b}));
    EXPECT_TRUE(a11->IsWithin(a));
    EXPECT_FALSE(b->IsWithin(a));
    // Counts nodes at every depth, unlike TopLevelCount, which is 2 for the same tree.
    EXPECT_EQ(tree.NodeCount(), 5u);
}

TEST_F(NodeTreeTest, EmptyTree)
{
    EXPECT_EQ(tree.TopLevelCount(), 0);
    EXPECT_EQ(tree.FirstTopLevel(), nullptr);
    EXPECT_EQ(tree.LastTopLevel(), nullptr);
    EXPECT_EQ(tree.Selected(), nullptr);
    // A null parent asks for the top level, as in the row reports.
    EXPECT_EQ(tree.ReportedChildCount(nullptr), 0);
}

TEST_F(NodeTreeTest, ChangesOutsideABracketAreReportedAtOnce)
{
    TJSONNode* a = tree.Append(nullptr, "a");
    EXPECT_EQ(observer.log, (Log{"about (top) 0..0", "rows (top) 0..0"}));
    observer.log.clear();
    // The rows are reported although a is collapsed: reporting depends on the parent being
    // reported, not on its being expanded.
    tree.Append(a, "b");
    // The mark of a reported node changed too.
    EXPECT_EQ(observer.log, (Log{"about a 0..0", "rows a 0..0", "changed a"}));
    observer.log.clear();
    tree.SetCaption(a, "A");
    EXPECT_EQ(observer.log, (Log{"changed A"}));
}

TEST_F(NodeTreeTest, BracketsNestAndReportOnceAtTheOutermostEnd)
{
    // Reported before the bracket opens, so its later child needs a row report of its own, while
    // the children of the new node c don't.
    TJSONNode* a = tree.Append(nullptr, "a");
    observer.log.clear();
    {
        TreeUpdate outer(tree);
        tree.Append(nullptr, "b");
        {
            TreeUpdate inner(tree);
            TJSONNode* c = tree.Append(a, "c");
            tree.Append(c, "c1");
            tree.Append(c, "c2");
            tree.SetCaption(c, "C"); // not reported yet: read whole when its row is
        }
        tree.Append(nullptr, "d");
        // The inner bracket has ended by now, so an empty log shows that only the outermost end
        // reports.
        EXPECT_TRUE(observer.log.empty());
        // The count the observer knows, not the real one: the top level already holds a, b and d.
        EXPECT_EQ(tree.ReportedChildCount(nullptr), 1);
        EXPECT_EQ(tree.ReportedChildCount(a), 0);
        EXPECT_TRUE(tree.Updating());
    }
    EXPECT_FALSE(tree.Updating());
    // c came with its children: they are read with it, not reported apart.
    EXPECT_EQ(observer.log, (Log{"about (top) 1..2", "rows (top) 1..2", "about a 0..0", "rows a 0..0", "changed a"}));
    EXPECT_EQ(tree.ReportedChildCount(nullptr), 3);
    EXPECT_EQ(tree.ReportedChildCount(a->FirstChild()), 2);
    EXPECT_TRUE(tree.IsReported(a->FirstChild()->LastChild()));
}

TEST_F(NodeTreeTest, ExpandRunsTheHandlerBeforeTheChildrenAreShown)
{
    TJSONNode* a = tree.Append(nullptr, "a");
    TJSONNode* plain = tree.Append(nullptr, "plain");
    std::vector<std::string> calls;
    // The handler makes children only when there are none, so the second expansion below calls it
    // again and still leaves two.
    tree.SetExpandingHandler([&](TJSONNode& node, bool& allow) {
        EXPECT_TRUE(allow);
        EXPECT_FALSE(node.Expanded());
        calls.push_back(std::string(node.Caption()));
        if (node.Caption() == "a" && !node.HasChildNodes()) {
            // Joins both appends into the single report 0..1; without the bracket each would be
            // reported at once.
            TreeUpdate update(tree);
            tree.Append(&node, "a1");
            tree.Append(&node, "a2");
        }
    });
    // Without the mark nothing happens.
    EXPECT_FALSE(tree.Expand(plain));
    EXPECT_TRUE(calls.empty());
    tree.SetHasChildren(a, true);
    // Drops the "changed a" that setting the mark has just caused.
    observer.log.clear();
    EXPECT_TRUE(tree.Expand(a));
    EXPECT_TRUE(a->Expanded());
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    // No "changed a" follows the rows, because the mark was already set before the children came.
    EXPECT_EQ(observer.log, (Log{"about a 0..1", "rows a 0..1", "expanded a"}));
    // Expanding an expanded node changes nothing.
    EXPECT_TRUE(tree.Expand(a));
    // The call returned true without raising the event, so true means the node is expanded, not
    // that this call expanded it.
    EXPECT_EQ(calls.size(), 1u);
    observer.log.clear();
    tree.Collapse(a);
    EXPECT_FALSE(a->Expanded());
    EXPECT_EQ(observer.log, (Log{"collapsed a"}));
    // Expanding again raises the event again; the handler decides what to make.
    EXPECT_TRUE(tree.Expand(a));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(a->ChildCount(), 2);
}

TEST_F(NodeTreeTest, ExpandLeavesCollapsedWhenNothingWasMadeOrNotAllowed)
{
    TJSONNode* empty = tree.Append(nullptr, "empty");
    TJSONNode* refused = tree.Append(nullptr, "refused");
    // Gives the node both a child and the mark, so only the handler's refusal can keep it
    // collapsed.
    tree.Append(refused, "child");
    tree.SetExpandingHandler([&](TJSONNode& node, bool& allow) {
        if (&node == empty)
            tree.SetHasChildren(&node, false);
        else
            allow = false;
    });
    tree.SetHasChildren(empty, true);
    observer.log.clear();
    EXPECT_FALSE(tree.Expand(empty));
    EXPECT_FALSE(empty->HasChildren());
    // Withdrawing the mark is the only change reported; a failed expansion adds neither an
    // expanded nor a collapsed line.
    EXPECT_EQ(observer.log, (Log{"changed empty"}));
    EXPECT_FALSE(tree.Expand(refused));
    EXPECT_FALSE(refused->Expanded());
}

TEST_F(NodeTreeTest, SelectExpandsCollapsedAncestorsOutermostFirst)
{
    TJSONNode* a = tree.Append(nullptr, "a");
    TJSONNode* b = tree.Append(a, "b");
    TJSONNode* c = tree.Append(b, "c");
    std::vector<std::string> calls;
    // Leaves allow untouched, and it arrives true, so both ancestors may open.
    tree.SetExpandingHandler([&](TJSONNode& node, bool&) { calls.push_back(std::string(node.Caption())); });
    observer.log.clear();
    tree.Select(c);
    EXPECT_EQ(tree.Selected(), c);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(a->Expanded());
    EXPECT_TRUE(b->Expanded());
    EXPECT_FALSE(c->Expanded());
    // The selection comes last, when the ancestors are already open. The target c is not expanded
    // itself.
    EXPECT_EQ(observer.log, (Log{"expanded a", "expanded b", "selected c"}));
    // Selecting the selected node changes nothing.
    observer.log.clear();
    tree.Select(c);
    EXPECT_TRUE(observer.log.empty());
    tree.Select(nullptr);
    EXPECT_EQ(tree.Selected(), nullptr);
    // No collapsed lines: clearing the selection leaves the opened ancestors as they are.
    EXPECT_EQ(observer.log, (Log{"selected (top)"}));
}

TEST_F(NodeTreeTest, SelectionAndFocusInsideABracketAreReportedAfterTheRows)
{
    observer.log.clear();
    {
        TreeUpdate update(tree);
        TJSONNode* a = tree.Append(nullptr, "a");
        TJSONNode* b = tree.Append(a, "b");
        // Neither node is reported yet, so selecting b has to wait for the bracket's end, or the
        // observer would hear of a node whose row it doesn't know.
        tree.Select(b);
        tree.RequestFocus();
    }
    // b has no row report because it came with its new parent a, yet the expansion of a is still
    // reported.
    EXPECT_EQ(observer.log, (Log{"about (top) 0..0", "rows (top) 0..0", "expanded a", "selected b", "focus"}));
}

TEST_F(NodeTreeTest, ClearReportsAResetAndReleasesDocuments)
{
    // Objects are compared with this starting count, so others that are already alive don't
    // matter.
    const int64_t before = orvane::LiveObjectCount();
    {
        orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
        for (int i = 0; i < 10; ++i)
            tree.SetDoc(tree.Append(nullptr, "n"), doc);
    }
    // The local pointer is gone, so the nodes alone keep the document alive: ten nodes share one
    // object, hence +1 and not +10.
    EXPECT_EQ(orvane::LiveObjectCount(), before + 1);
    tree.Select(tree.FirstTopLevel());
    observer.log.clear();
    tree.Clear();
    // The selection was dropped too, but without a "selected" line: a view must forget its
    // selection on the reset itself.
    EXPECT_EQ(observer.log, (Log{"about reset", "reset"}));
    EXPECT_EQ(orvane::LiveObjectCount(), before);
    EXPECT_EQ(tree.TopLevelCount(), 0);
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(tree.NodeCount(), 0u);
    // A cleared tree can be filled again.
    tree.Append(nullptr, "again");
    EXPECT_EQ(tree.TopLevelCount(), 1);
}

TEST_F(NodeTreeTest, LongCaptionsAreKeptWhole)
{
    // 1,048,576 characters, followed by short captions, so that a long one must neither be cut nor
    // disturb its neighbours.
    const std::string big(1 << 20, 'x');
    TJSONNode* a = tree.Append(nullptr, big);
    TJSONNode* b = tree.Append(nullptr, "small");
    TJSONNode* c = tree.Append(nullptr, std::string(100, 'y'));
    EXPECT_EQ(a->Caption(), big);
    EXPECT_EQ(b->Caption(), "small");
    EXPECT_EQ(c->Caption(), std::string(100, 'y'));
    tree.SetCaption(b, "");
    EXPECT_EQ(b->Caption(), "");
}

// An observer that takes the toggled nodes as a list hears of a whole bracket's in one call; nodes
// it toggles from inside that call come in a call of their own, with their state then.
TEST(NodeTreeReports, ToggledNodesComeAsOneList)
{
    struct ListObserver final : ITreeObserver {
        TNodeTree* tree = nullptr;
        TJSONNode* closeInReport = nullptr;
        std::vector<std::string> calls;
        void RowsAboutToBeInserted(TJSONNode*, int, int) override {}
        void RowsInserted(TJSONNode*, int, int) override {}
        void NodeChanged(TJSONNode*) override {}
        // Would put "one" in the calls if the nodes were reported singly; the expected list has
        // none.
        void ExpandedChanged(TJSONNode*, bool) override { calls.push_back("one"); }
        void ExpandedChangedMany(TJSONNode* const* nodes, size_t count) override
        {
            std::string call;
            for (size_t i = 0; i < count; ++i)
                call += std::string(nodes[i]->Caption()) + (nodes[i]->Expanded() ? "+ " : "- ");
            calls.push_back(call);
            // The field is emptied before collapsing, because Collapse leads back into this
            // function; otherwise the nested call would find the same node again.
            if (TJSONNode* n = std::exchange(closeInReport, nullptr))
                tree->Collapse(n);
        }
        void SelectionChanged(TJSONNode*) override {}
        void FocusRequested() override {}
        void AboutToReset() override {}
        void ResetDone() override {}
    } observer;
    TNodeTree tree;
    observer.tree = &tree;
    tree.SetObserver(&observer);
    std::vector<TJSONNode*> nodes;
    for (const char* name : {"a", "b", "c"}) {
        nodes.push_back(tree.Append(nullptr, name));
        // The child sets the mark, without which Expand would do nothing.
        tree.Append(nodes.back(), "child");
    }
    observer.closeInReport = nodes[1];
    {
        TreeUpdate update(tree);
        for (TJSONNode* n : nodes)
            tree.Expand(n);
    }
    // b is still "+" in the first call, as it is collapsed only after that line is stored; the
    // second call then holds b alone.
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"a+ b+ c+ ", "b- "}));
    EXPECT_FALSE(nodes[1]->Expanded());
    tree.SetObserver(nullptr);
}

TEST(NodeTreeDepth, DeepChainsNeedNoRecursion)
{
    // Walking, selecting and destroying a chain far deeper than any stack could recurse.
    constexpr int kDepth = 1'000'000;
    // Held by pointer so that the tree can be destroyed as a step of the test.
    auto tree = std::make_unique<TNodeTree>();
    TJSONNode* n = tree->Append(nullptr, "0");
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    for (int i = 1; i < kDepth; ++i) {
        n = tree->Append(n, "n");
        // All nodes but the first share one document, so destruction also has 999,999 references
        // to release.
        tree->SetDoc(n, doc);
    }
    EXPECT_EQ(n->Level(), kDepth - 1);
    // The last node has no child and no ancestor has a next sibling, so the search climbs the
    // whole chain before it ends.
    EXPECT_EQ(n->GetNext(), nullptr);
    // Opens all 999,999 collapsed ancestors, starting from the outermost.
    tree->Select(n);
    EXPECT_TRUE(tree->FirstTopLevel()->Expanded());
    // Destroying the chain is the last thing tested: one nested call per level would exhaust the
    // stack here.
    tree.reset();
}

} // namespace
} // namespace kavelo
