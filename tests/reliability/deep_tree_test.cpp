// The viewer's tree over a file nested a million levels deep: start-up, expanding every level,
// searching the whole cycle both ways, copying the outermost value and closing the window must
// all work without running out of call stack.
//
// Arrays nested in arrays are the exception in cost, not in stack: a node's value is read again
// from its document through the chain of element positions above it, so expanding level d costs
// d steps and a chain of n arrays costs n²/2 in all. They are tested at a depth that shows the
// walk is a loop, not at a million.
#include "reliability/hostile_inputs.h"

#include "orvane/orvane.h"
#include "viewer/session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Box final : kavelo::IMessageBox {
    void ShowMessage(const std::string& text, const std::string&) override { shown += text; }
    std::string shown;
};
struct Clipboard final : kavelo::IClipboard {
    void SetText(const std::string& text) override { this->text = text; }
    std::string text;
};
struct Cursor final : kavelo::IWaitCursor {
    void BeginWait() override {}
    void EndWait() override {}
};
struct Errors final : kavelo::IErrorReport {
    void ReportError(const std::string& message) override { reported += message; }
    std::string reported;
};

struct Shape {
    const char* name;
    std::string open, close;
    int depth;
    int nodesPerLevel; // tree nodes below the top-level node per repetition of open
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

const Shape kShapes[] = {
    {"objects", "{\"a\":", "}", 1'000'000, 1},
    {"arrays and objects in turn", "[{\"a\":", "}]", 500'000, 2},
    {"arrays", "[", "]", 5'000, 1},
};

class DeepTree : public ::testing::TestWithParam<Shape> {};

TEST_P(DeepTree, ExpandsSearchesCopiesAndCloses)
{
    const Shape& s = GetParam();
    std::string text = "{\"top\":";
    text.reserve((s.open.size() + s.close.size()) * size_t(s.depth) + 32);
    for (int i = 0; i < s.depth; ++i)
        text += s.open;
    text += "\"bottom\\n\""; // a line break gives it a part node
    for (int i = 0; i < s.depth; ++i)
        text += s.close;
    text += "}";
    reliability::ScratchDir dir;
    const std::string name = dir.write("deep.json", text);

    const int64_t live = orvane::LiveObjectCount();
    Box box;
    Clipboard clipboard;
    Cursor cursor;
    Errors errors;
    {
        kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
        ASSERT_TRUE(logic.Dispatch([&] { logic.Start({name}); })) << errors.reported;
        kavelo::TNodeTree& tree = logic.Tree();
        ASSERT_EQ(tree.TopLevelCount(), 1);

        // Down every level, as a user opening the last node each time.
        int levels = 0;
        kavelo::TJSONNode* node = tree.FirstTopLevel();
        while (node && node->HasChildren()) {
            tree.Expand(node);
            node = node->LastChild();
            ++levels;
        }
        ASSERT_TRUE(node);
        EXPECT_EQ(levels, s.depth * s.nodesPerLevel + 1); // the string part at the bottom included
        EXPECT_EQ(node->Caption(), "@1 <0..6> bottom");

        // The whole cycle, both ways: nothing matches.
        logic.SetFindText("no caption holds this");
        tree.Select(tree.FirstTopLevel());
        ASSERT_TRUE(logic.Dispatch([&] { logic.Search(true); })) << errors.reported;
        ASSERT_TRUE(logic.Dispatch([&] { logic.Search(false); })) << errors.reported;
        EXPECT_EQ(tree.Selected(), tree.FirstTopLevel());
        // And a match at the bottom, backwards from the top: the last node of the tree.
        logic.SetFindText("@1 <0..6>");
        ASSERT_TRUE(logic.Dispatch([&] { logic.Search(false); })) << errors.reported;
        EXPECT_EQ(tree.Selected(), node);

        // The outermost value as text (the array shapes have none: the conversion error).
        tree.Select(tree.FirstTopLevel());
        if (s.open[0] == '{') {
            ASSERT_TRUE(logic.Dispatch([&] { logic.CopyValue(); })) << errors.reported;
            EXPECT_EQ(clipboard.text.size(), text.size() - 8);
        }
        logic.Dispatch([&] { logic.CopyOnDoubleClick(); });
    }
    // Closing the window destroyed every node and with them the documents.
    EXPECT_EQ(orvane::LiveObjectCount(), live);
    EXPECT_EQ(box.shown, "");
}

INSTANTIATE_TEST_SUITE_P(EveryShape, DeepTree, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& row) {
                             std::string n;
                             for (const char* p = row.param.name; *p; ++p)
                                 n += (*p == ' ') ? '_' : *p;
                             return n;
                         });

} // namespace
