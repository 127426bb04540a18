// Go to path: the path syntax read back, the node a path names found by making the nodes on the
// way, what a text that is no path and a path that leads nowhere say, and the round trip of
// every path that Copy path writes, over files with awkward keys.
#include "viewer/node_path.h"

#include "orvane/platform/codepage.h"
#include "viewer/expansion.h"
#include "viewer/session.h"
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kavelo {
namespace {

using testing::CodePageScope;
using testing::DumpTree;
using testing::PathOf;
using testing::SessionFixture;
using testing::TempFolder;
using Strings = std::vector<std::string>;

// Builds a step that names a member. It leaves isIndex at its default, so only At marks a step as
// an index.
PathStep Key(std::u16string key)
{
    PathStep s;
    s.key = std::move(key);
    return s;
}

// Builds a step that names an element. The index is a full 64-bit number because the parser
// answers UINT64_MAX for an index too long to hold, and the rows below must be able to say so.
PathStep At(uint64_t index)
{
    PathStep s;
    s.isIndex = true;
    s.index = index;
    return s;
}

// Each text must give exactly the listed steps and no error. Where two spellings mean the same,
// both rows list the same steps: .a[0] and .a.[0] are each the key "a" and then index 0.
TEST(ParseNodePath, Paths)
{
    struct Row {
        std::u16string text;
        std::vector<PathStep> steps;
    };
    const Row rows[] = {
        {u".", {}},
        {u"  .\n", {}},
        {u".a", {Key(u"a")}},
        {u".if._x9.A1", {Key(u"if"), Key(u"_x9"), Key(u"A1")}},
        {u".a[0][12]", {Key(u"a"), At(0), At(12)}},
        {u".[3].name", {At(3), Key(u"name")}},
        {u".a.[0]", {Key(u"a"), At(0)}},
        {u".[007]", {At(7)}},
        {u".[99999999999999999999999]", {At(UINT64_MAX)}},
        {u".\"a b\"[0]", {Key(u"a b"), At(0)}},
        {u".a[\"\"]", {Key(u"a"), Key(u"")}},
        {u".[\"\"]", {Key(u"")}},
        {u".[\"x.y\"].\"[0]\"", {Key(u"x.y"), Key(u"[0]")}},
        {u".\"q\\\"\\\\\\/\"", {Key(u"q\"\\/")}},
        {u".\"\\b\\f\\n\\r\\t\\u0001\\u00e9\\uD83D\\ude00\"", {Key(u"\b\f\n\r\t\x01\u00e9\U0001F600")}},
        {u".\"\u4e2d\u00e9\"", {Key(u"\u4e2d\u00e9")}},
        {u"\t.\"  \"\r\n", {Key(u"  ")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::platform::narrow(row.text));
        const ParsedPath parsed = ParseNodePath(row.text);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.steps, row.steps);
    }
}

// Each text must give its message with the exact position, since that position is what a user has
// to find the mistake by.
TEST(ParseNodePath, TextsThatAreNoPath)
{
    CodePageScope cp(orvane::platform::CP_UTF8);
    // Positions count from 1 and include leading blanks, so the x of "  x" is at 3. Something
    // missing at the end is reported one past the last character: .a[1 has four characters and
    // gives 5. An unterminated key points at its opening quote, a bad escape at its backslash, and
    // a text that ends in a backslash counts as a bad escape.
    const std::pair<std::u16string, std::string> rows[] = {
        {u"", "A path starts with \".\" at character 1"},
        {u"a.b", "A path starts with \".\" at character 1"},
        {u"[0]", "A path starts with \".\" at character 1"},
        {u"  x", "A path starts with \".\" at character 3"},
        {u"..a", "Expected a key, a quoted key or \"[\" after \".\" at character 2"},
        {u".9lives", "Expected a key, a quoted key or \"[\" after \".\" at character 2"},
        {u".\u00e9", "Expected a key, a quoted key or \"[\" after \".\" at character 2"},
        {u".a.", "Expected a key after \".\" at character 4"},
        {u".a b", "Expected \".\" or \"[\" at character 3"},
        {u".a\"b\"", "Expected \".\" or \"[\" at character 3"},
        {u".a[", "Expected an index or a quoted key after \"[\" at character 4"},
        {u".a[-1]", "Expected an index or a quoted key after \"[\" at character 4"},
        {u".a[x]", "Expected an index or a quoted key after \"[\" at character 4"},
        {u".a[1", "Expected \"]\" at character 5"},
        {u".a[1 ]", "Expected \"]\" at character 5"},
        {u".[\"a\"", "Expected \"]\" at character 6"},
        {u".\"ab", "Unterminated quoted key at character 2"},
        {u".a[\"b\\\"]", "Unterminated quoted key at character 4"},
        {u".\"a\\x\"", "Bad escape in a quoted key at character 4"},
        {u".\"a\\u12G4\"", "Bad escape in a quoted key at character 4"},
        {u".\"a\\u12\"", "Bad escape in a quoted key at character 4"},
        {u".\"a\\", "Bad escape in a quoted key at character 4"},
    };
    for (const auto& [text, error] : rows) {
        SCOPED_TRACE(orvane::platform::narrow(text));
        const ParsedPath parsed = ParseNodePath(text);
        EXPECT_EQ(parsed.error, error);
        // The steps read before the error are dropped too: .a[x] has a good first step "a", yet
        // nothing is left that a caller could follow halfway.
        EXPECT_TRUE(parsed.steps.empty());
    }
}

// The session and its message box come from SessionFixture as a base, so the tests use session and
// box by name. Being a base, it is built before cp and dir and destroyed after them.
class GoToPathTest : public ::testing::Test, protected SessionFixture {
protected:
    // Names the files f0.json, f1.json and so on by position, and uses the same names again on the
    // next call. Tests rely on these names when they build the captions of file nodes.
    std::vector<std::string> Write(const std::vector<std::string>& texts)
    {
        std::vector<std::string> args;
        for (size_t i = 0; i < texts.size(); ++i)
            args.push_back(dir.write("f" + std::to_string(i) + ".json", texts[i]));
        return args;
    }
    // Returns void because ASSERT_TRUE needs that; the file names therefore come from Write, which
    // returns a value.
    void Show(const std::vector<std::string>& texts)
    {
        const std::vector<std::string> args = Write(texts);
        ASSERT_TRUE(session.Dispatch([&] { session.Start(args); }));
    }
    // Goes to the path and answers the selected node's captions and jq path.
    std::string GoTo(const std::u16string& path)
    {
        // A path that leads nowhere leaves the selection alone, so the answer would then describe
        // the node selected before. Tests check that box.texts is empty to rule that out.
        session.GoToPath(path);
        const TJSONNode* n = session.Tree().Selected();
        // NodePath has no value for a node without a path, such as one line of a string's text.
        return PathOf(n) + " | " + NodePath(n).value_or("(no path)");
    }
    // The expected captions and messages are written as UTF-8 bytes, for example \xC3\xA9 for
    // U+00E9, so the tests need this code page.
    CodePageScope cp{orvane::platform::CP_UTF8};
    TempFolder dir;
};

TEST_F(GoToPathTest, SelectsTheNodeMakingTheNodesOnTheWay)
{
    Show({R"({"store": {"items": [10, {"a b": [true, [null]]}, "x"]}, "": {"": 5}, "s": "one\ntwo"})"});
    TNodeTree& tree = session.Tree();
    // Taken before the first path, so that the later comparison shows the nodes were made by going
    // there and not by the start-up.
    const size_t before = tree.NodeCount();
    // Six steps give six captions: store, items, #1, a b, #1, #0. The root object of a single file
    // has no node, so the first caption is already a member.
    EXPECT_EQ(GoTo(u".store.items[1].\"a b\"[1][0]"),
              "store { items:[#3]} / items [var#3] / #1 { a b:[#2]} / a b [var#2] / #1 [var#1] / #0 (null)"
              " | .store.items[1].\"a b\"[1][0]");
    EXPECT_GT(tree.NodeCount(), before);
    // The nodes above it are open, the node itself is not; the tree has the focus.
    const TJSONNode* found = tree.Selected();
    EXPECT_FALSE(found->Expanded());
    for (const TJSONNode* p = found->Parent(); p; p = p->Parent())
        EXPECT_TRUE(p->Expanded()) << p->Caption();
    EXPECT_TRUE(box.texts.empty());
    // jq's other spellings of the same steps, and the empty key.
    EXPECT_EQ(GoTo(u" .[\"store\"].items.[2] "), "store { items:[#3]} / items [var#3] / #2 (str) x | .store.items[2]");
    // With an empty key a caption starts at the space that follows the key, hence the blanks at
    // the front.
    EXPECT_EQ(GoTo(u".[\"\"][\"\"]"), " {  (i16) 5} /  (i16) 5 | .[\"\"][\"\"]");
    // The line break in the value shows as a space, and the path ends at the string's own node,
    // not at one of its lines.
    EXPECT_EQ(GoTo(u".s"), "s (str) one two | .s");
    EXPECT_TRUE(box.texts.empty());
}

// After every failing path the selection and the whole dump must be what they were, even when the
// first steps of the path could be followed.
TEST_F(GoToPathTest, APathThatLeadsNowhereSaysSoAndChangesNothing)
{
    Show({R"({"a": {"b": [1, 2]}, "e": {}, "z": [], "s": "x\ny", "n": 3, "c\u00e9": {"k": 1}})"});
    TNodeTree& tree = session.Tree();
    // Gives the rows a selection that a failed path could lose; the dump is taken only after this.
    session.GoToPath(u".a");
    ASSERT_NE(tree.Selected(), nullptr);
    const TJSONNode* selected = tree.Selected();
    const std::string shown = DumpTree(tree);
    // Top-level rows count from 0, so row 1 is the empty object "e".
    const TJSONNode* empty = tree.TopLevel(1);
    ASSERT_TRUE(empty->HasChildren());
    struct Row {
        std::u16string path;
        std::string message;
    };
    // The second line names the part that was found and then the step that failed: for .a.c that
    // is .a and "c", and for .x the found part is just the dot. An index never picks an object's
    // member by position, so .a[0] finds nothing although .a has a member. The huge index is
    // repeated as typed in the first line but shown as the largest 64-bit number in the second.
    // GoToPath trims before it parses, so "  a  " fails at character 1, not 3.
    const Row rows[] = {
        {u".a.c", "Path not found: .a.c\r\n.a has no member \"c\"."},
        {u".a.b[2]", "Path not found: .a.b[2]\r\n.a.b has no element 2."},
        {u".a.b[99999999999999999999]", "Path not found: .a.b[99999999999999999999]\r\n.a.b has no element 18446744073709551615."},
        {u".a.b.x", "Path not found: .a.b.x\r\n.a.b has no member \"x\"."},
        {u".a[0]", "Path not found: .a[0]\r\n.a has no element 0."},
        {u".e.x", "Path not found: .e.x\r\n.e has no member \"x\"."},
        {u".z[0]", "Path not found: .z[0]\r\n.z has no element 0."},
        {u".s[0]", "Path not found: .s[0]\r\n.s has no element 0."},
        {u".n.x", "Path not found: .n.x\r\n.n has no member \"x\"."},
        {u".x", "Path not found: .x\r\n. has no member \"x\"."},
        {u".[\"q\\\"\\n\"]", "Path not found: .[\"q\\\"\\n\"]\r\n. has no member \"q\\\"\\n\"."},
        {u".\"c\u00e9\".\"\u4e2d\"", "Path not found: .\"c\xC3\xA9\".\"\xE4\xB8\xAD\"\r\n.\"c\xC3\xA9\" has no member \"\xE4\xB8\xAD\"."},
        {u".", "Path not found: .\r\nThe file itself has no node: its members are the top-level nodes."},
        {u".a[", "Not a path: .a[\r\nExpected an index or a quoted key after \"[\" at character 4."},
        {u"  a  ", "Not a path: a\r\nA path starts with \".\" at character 1."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::platform::narrow(row.path));
        // The box collects messages, so it is emptied for each row to show that a path gives
        // exactly one.
        box.texts.clear();
        session.GoToPath(row.path);
        EXPECT_EQ(box.texts, Strings{row.message});
        EXPECT_EQ(box.captions.back(), "Kavelo");
        EXPECT_EQ(tree.Selected(), selected);
        EXPECT_EQ(DumpTree(tree), shown);
    }
    // The empty object was not opened on the way: it keeps its expand button.
    EXPECT_TRUE(empty->HasChildren());
    EXPECT_FALSE(empty->ChildrenLoaded());
    // A blank text does nothing.
    box.texts.clear();
    // ParseNodePath calls an empty text an error; GoToPath must stay silent instead.
    session.GoToPath(u" \t ");
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(tree.Selected(), selected);
}

TEST_F(GoToPathTest, ArrayFilesAndSeveralFiles)
{
    Show({R"([{"k": [true]}, 2])"});
    // A file that is an array has a node for the array itself, with an empty key, and "." names
    // it. A file that is an object has none when shown alone.
    EXPECT_EQ(GoTo(u"."), " [var#2] | .");
    EXPECT_EQ(GoTo(u".[0].k[0]"), " [var#2] / #0 { k:[#1]} / k [bool#1] / #0 (bool) true | .[0].k[0]");
    session.Tree().Clear();

    // Several files: the selection's file first, then the others in order.
    Show({R"({"a": {"b": true}, "only1": 1})", R"([5, 6])", R"({"a": {"b": false}, "only3": 3})"});
    // The first and third files both have .a.b, but true in one and false in the other, so the
    // caption tells which file answered.
    TNodeTree& tree = session.Tree();
    const std::string f0 = dir.file("f0.json"), f1 = dir.file("f1.json"), f2 = dir.file("f2.json");
    EXPECT_EQ(GoTo(u".a.b"), f0 + " / a { b: true} / b (bool) true | .a.b");
    tree.Select(tree.TopLevel(2));
    EXPECT_EQ(GoTo(u".a.b"), f2 + " / a { b: false} / b (bool) false | .a.b");
    // With several files "." has a node to name even for an object: the file's own.
    EXPECT_EQ(GoTo(u"."), f2 + " | .");
    // The selection is in the third file, an object without elements, and so is the first file;
    // only the array in the second has an element 1.
    EXPECT_EQ(GoTo(u".[1]"), f1 + " / #1 (i16) 6 | .[1]");
    EXPECT_EQ(GoTo(u".only1"), f0 + " / only1 (i16) 1 | .only1");
    EXPECT_TRUE(box.texts.empty());
    // Leading nowhere in every file: the message of the selection's file.
    session.GoToPath(u".none");
    // Three files were searched, but only one message may appear.
    EXPECT_EQ(box.texts, Strings{"Path not found: .none\r\n. has no member \"none\"."});
    EXPECT_EQ(GoTo(u".only1"), f0 + " / only1 (i16) 1 | .only1");
}

// Goes down 100,000 levels, where work that recursed once for each step could run out of stack.
TEST_F(GoToPathTest, ADeepPath)
{
    const int depth = 100000;
    Show({testing::NestedObjects(depth)});
    std::u16string path;
    for (int i = 0; i < depth; ++i)
        path += u".a";
    session.GoToPath(path);
    const TJSONNode* n = session.Tree().Selected();
    ASSERT_NE(n, nullptr);
    // Levels count from 0, so 100,000 steps end at level 99,999.
    EXPECT_EQ(n->Level(), depth - 1);
    EXPECT_EQ(n->Caption(), "a (i16) 1");
}

// A member of an object of 200,000 members, or of an array of a million elements: only the
// nodes on the way are made, whether the member is there or not, read from the file's flat
// record or from a document parsed in memory.
TEST_F(GoToPathTest, BigListsMakeOnlyTheNodesOnTheWay)
{
    std::string json = "{\"big\": {";
    for (int i = 0; i < 200000; ++i)
        json += (i ? ",\"m" : "\"m") + std::to_string(i) + "\": " + std::to_string(i % 1000);
    json += "}, \"list\": [";
    for (int i = 0; i < 1000000; ++i)
        json += (i ? "," : "") + std::to_string(i % 977);
    json += "], \"m1\": {\"m1\": 5, \"m1\": 6}}";
    struct Row {
        std::u16string path;
        std::string selected; // the start of its caption, or the message
    };
    // The rows run in order on one tree and the nodes made for earlier rows stay, which is why
    // each row takes its own count first.
    const Row rows[] = {
        {u".big.m199999", "m199999 ("},
        {u".big.m0", "m0 ("},
        {u".big.nothing", "Path not found: .big.nothing\r\n.big has no member \"nothing\"."},
        {u".list.m1", "Path not found: .list.m1\r\n.list has no member \"m1\"."},
        {u".list[999999]", "#999999 ("},
        {u".m1.m1", "m1 ("},
    };
    for (const bool parsed : {false, true}) {
        SCOPED_TRACE(parsed ? "parsed" : "loaded");
        // A session of its own for each round, so the second round does not find nodes made by the
        // first.
        SessionFixture s;
        if (parsed) {
            // Copies char by char, which is right only because the text built above is pure ASCII.
            std::u16string wide(json.begin(), json.end());
            ShowDocument(s.session.Tree(), nullptr, *testing::ParseDoc(wide));
        } else {
            const std::string f = dir.write("big.json", json);
            ASSERT_TRUE(s.session.Dispatch([&] { s.session.Start({f}); }));
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(orvane::platform::narrow(row.path));
            const size_t before = s.session.Tree().NodeCount();
            s.box.texts.clear();
            s.session.GoToPath(row.path);
            const TJSONNode* selected = s.session.Tree().Selected();
            // Cut to the length of the expected start, which leaves the type and value out of the
            // comparison.
            const std::string caption = selected ? selected->Caption().substr(0, row.selected.size()) : "(none)";
            // A message, if there was one, is compared in place of the caption, so a row needs
            // just one text for either outcome.
            EXPECT_EQ(s.box.texts.empty() ? caption : s.box.texts.back(), row.selected);
            // A few nodes are allowed for the way down, against the 200,000 or 1,000,000 that
            // filling the whole list would make.
            EXPECT_LE(s.session.Tree().NodeCount(), before + 3);
        }
    }
}

// Every node of the fixtures, made by opening everything: the path Copy path writes for it leads
// back to it, in a window where nothing below the top was made yet and in the same window.
TEST_F(GoToPathTest, EveryCopiedPathLeadsBackToItsNode)
{
    // Each entry is the set of files for one window. The keys include ones that look like path
    // syntax, empty and repeated ones, control characters and a lone surrogate.
    const std::vector<std::vector<std::string>> fixtures = {
        {R"({"q\"uote": 1, "a.b": {"c.d": 2}, "[0]": [3], "x[1]": {"]": 4}, "": {"": [5, {"": 6}]},)"
         R"( "caf\u00e9": {"\u4e2d\u6587": 7, "\ud83d\ude00": 8}, "if": 9, "9": 10, "a b": 11, "\\": 12,)"
         R"( "tab\there": 13, "nl\nkey": 14, "\u0001\u001f": 15, "rep": 1, "rep": {"inner": 2}, "rep2": [1], "rep2": [2, 3],)"
         R"( "lines": "first\r\nsecond\nthird", "ctl": "\u0001\u0002", "e": {}, "z": [], "aa": [[1, [2, []]], [{"k": null}]],)"
         R"( "lone": "\ud800", "\ud800": 16, "/": 17})"},
        {R"([{"k": [true, "a\nb"]}, [[1]], {}, [], "x", {"": [1]}])"},
        {R"({"": [1, [2]]})"},
        {R"({"": 1, "": 2})"},
        {R"({"a": 1})", R"([1, {"b": [2]}])", R"({"a": {"c": "d\ne"}})", R"({})", R"([])"},
    };
    for (int codePage : {orvane::platform::CP_UTF8, orvane::platform::CP_WINDOWS_1252}) {
        CodePageScope scope(codePage);
        for (const auto& texts : fixtures) {
            SCOPED_TRACE(texts.front() + " in code page " + std::to_string(codePage));
            const std::vector<std::string> args = Write(texts);
            SessionFixture all;
            ASSERT_TRUE(all.session.Dispatch([&] { all.session.Start(args); }));
            TNodeTree& full = all.session.Tree();
            // Expanding a node before asking for the next one makes its children the next nodes
            // visited, so this single loop reaches every depth.
            for (TJSONNode* n = full.FirstTopLevel(); n; n = n->GetNext())
                full.Expand(n);
            // Kept for all paths of the set, so its tree grows by the nodes that each path needs.
            SessionFixture fresh;
            ASSERT_TRUE(fresh.session.Dispatch([&] { fresh.session.Start(args); }));
            int checked = 0;
            for (TJSONNode* n = full.FirstTopLevel(); n; n = n->GetNext()) {
                const std::optional<std::string> path = NodePath(n);
                // Nodes without a path, such as the lines of a string, have nothing to go back by.
                if (!path)
                    continue;
                SCOPED_TRACE(*path + " of " + PathOf(n));
                const std::u16string wide = orvane::platform::widen(*path);
                // With several files the selection says which file: select its file node.
                for (SessionFixture* s : {&all, &fresh}) {
                    TNodeTree& tree = s->session.Tree();
                    // Climbs to the top-level node that n belongs to, which is the file node when
                    // several files are open.
                    const TJSONNode* top = n;
                    while (top->Parent())
                        top = top->Parent();
                    // The node n belongs to the full tree, so in the fresh one the file is found
                    // by its row number. With a single file the selection is cleared, and the path
                    // must work without one.
                    tree.Select(top->IsFileNode() ? tree.TopLevel(top->Row()) : nullptr);
                    s->session.GoToPath(wide);
                    EXPECT_TRUE(s->box.texts.empty()) << (s->box.texts.empty() ? "" : s->box.texts.back());
                    // Emptied so that a message for this path is not counted against the next.
                    s->box.texts.clear();
                    const TJSONNode* found = tree.Selected();
                    ASSERT_NE(found, nullptr);
                    // The two windows have different node objects, so the captions on the way and
                    // the path are compared.
                    EXPECT_EQ(PathOf(found), PathOf(n));
                    EXPECT_EQ(NodePath(found), path);
                    // Only in the tree that n came from can the very same node be asked for.
                    if (s == &all) {
                        EXPECT_EQ(found, n);
                    }
                }
                ++checked;
            }
            // Guards against a loop that skipped every node and so tested nothing.
            EXPECT_GT(checked, 0);
        }
    }
}

} // namespace
} // namespace kavelo
