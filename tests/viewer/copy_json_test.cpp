// Copy JSON: the selected node's value as indented JSON text with every number kept, for every
// kind of node and value; texts that read back as the same values, also where the code page
// cannot hold their characters.
#include "viewer/copy_text.h"

#include "orvane/platform/codepage.h"
#include "viewer/expansion.h"
#include "viewer/node_path.h"
#include "viewer/session.h"
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using testing::CodePageScope;
using testing::TempFolder;

class CopyJsonTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    void Show(const std::vector<std::string>& texts)
    {
        session.Tree().Clear();
        std::vector<std::string> args;
        for (size_t i = 0; i < texts.size(); ++i)
            args.push_back(dir.write("f" + std::to_string(i) + ".json", texts[i]));
        ASSERT_TRUE(session.Dispatch([&] { session.Start(args); }));
    }
    // Copy JSON on the node at the path (in the first file); "(nothing)" when nothing was put
    // on the clipboard.
    std::string CopyAt(const std::u16string& path)
    {
        session.GoToPath(path);
        EXPECT_TRUE(box.texts.empty()) << box.texts.back();
        return Copy();
    }
    std::string Copy()
    {
        clipboard.text.reset();
        EXPECT_TRUE(session.Dispatch([&] { session.CopyJson(); }));
        return clipboard.text ? *clipboard.text : "(nothing)";
    }
    // The value's compact text, numbers in their exact digits: the same for the same value.
    static std::u16string Compact(const orvane::platform::Variant& value)
    {
        orvane::WriteOptions compact;
        compact.numbers = orvane::NumberFormat::Shortest;
        return orvane::ValueToString(value, compact);
    }
    // Copied text read back by the library, as the compact text of its value.
    static std::u16string ReadBack(const std::string& text)
    {
        const auto back = testing::ParseDoc(orvane::platform::widen("{\"v\":" + text + "}"));
        return Compact(back->GetItem(u"v"));
    }
    CodePageScope cp{orvane::platform::CP_UTF8};
    TempFolder dir;
};

TEST_F(CopyJsonTest, EveryKindOfValue)
{
    Show({R"({"list": [1, [2.5, []], {}, {"x": null}], "obj": {"a": "q\"\n\u00e9", "b": [true, false]},)"
          R"( "third": 0.30000000000000004, "big": 1e300, "neg": -0.0, "tiny": 5e-324, "i": 123456789012,)"
          R"( "s": "text", "n": null, "t": true, "e": {}, "z": [], "": {"k": 1}, "word": unquoted})"});
    struct Row {
        std::u16string path;
        const char* json;
    };
    const Row rows[] = {
        {u".list", "[\n  1,\n  [\n    2.5,\n    []\n  ],\n  {},\n  {\n    \"x\": null\n  }\n]"},
        {u".list[1]", "[\n  2.5,\n  []\n]"},
        {u".list[1][1]", "[]"},
        {u".list[3]", "{\n  \"x\": null\n}"},
        {u".obj", "{\n  \"a\": \"q\\\"\\n\xC3\xA9\",\n  \"b\": [\n    true,\n    false\n  ]\n}"},
        {u".obj.a", "\"q\\\"\\n\xC3\xA9\""},
        {u".third", "0.30000000000000004"},
        {u".big", "1E300"},
        {u".neg", "-0.0"},
        {u".tiny", "5E-324"},
        {u".i", "123456789012"},
        {u".s", "\"text\""},
        {u".n", "null"},
        {u".t", "true"},
        {u".e", "{}"},
        {u".z", "[]"},
        {u".[\"\"]", "{\n  \"k\": 1\n}"},
        {u".word", "\"unquoted\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::platform::narrow(row.path));
        EXPECT_EQ(CopyAt(row.path), row.json);
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(CopyJsonTest, FilesAndNodesWithoutAValue)
{
    // One array file: its top node is the file's array.
    Show({R"([1, {"a": [0.1]}])"});
    EXPECT_EQ(CopyAt(u"."), "[\n  1,\n  {\n    \"a\": [\n      0.1\n    ]\n  }\n]");
    EXPECT_EQ(CopyAt(u".[1].a"), "[\n  0.1\n]");

    // Several files: a file node gives its whole document, an array file its array.
    Show({R"({"a": 1, "b": [2]})", R"([3, 4])", R"({})"});
    TNodeTree& tree = session.Tree();
    tree.Select(tree.TopLevel(0));
    EXPECT_EQ(Copy(), "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}");
    tree.Select(tree.TopLevel(1));
    EXPECT_EQ(Copy(), "[\n  3,\n  4\n]");
    tree.Select(tree.TopLevel(2));
    EXPECT_EQ(Copy(), "{}");

    // A string's parts, the message node and nothing selected copy nothing.
    Show({R"({"s": "one\ntwo"})"});
    session.GoToPath(u".s");
    tree.Expand(tree.Selected());
    tree.Select(tree.Selected()->FirstChild());
    EXPECT_EQ(Copy(), "(nothing)");
    tree.Select(nullptr);
    EXPECT_EQ(Copy(), "(nothing)");
    Show({});
    tree.Select(tree.FirstTopLevel());
    EXPECT_EQ(Copy(), "(nothing)");
    EXPECT_EQ(clipboard.puts, 5);
}

TEST_F(CopyJsonTest, CharactersTheCodePageLacksAreEscaped)
{
    CodePageScope latin(orvane::platform::CP_WINDOWS_1252);
    Show({R"({"o": {"k\u4e2d": ["caf\u00e9 \u20ac \ud83d\ude00 \ud800"]}})"});
    const std::string text = CopyAt(u".o");
    EXPECT_EQ(text, "{\n  \"k\\u4e2d\": [\n    \"caf\xE9 \x80 \\ud83d\\ude00 \\ud800\"\n  ]\n}");
    // Read back, it is the same value.
    EXPECT_EQ(ReadBack(text), Compact(NodeValue(*session.Tree().Selected())));
}

TEST_F(CopyJsonTest, AClipboardThatCannotBeOpenedIsReported)
{
    Show({R"({"a": [1]})"});
    session.GoToPath(u".a");
    clipboard.failing = true;
    EXPECT_FALSE(session.Dispatch([&] { session.CopyJson(); }));
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Cannot open clipboard"});
    EXPECT_EQ(clipboard.puts, 0);
}

// Every node of a file: its JSON text, read back, is its value, and written again, the same text.
TEST_F(CopyJsonTest, EveryNodeReadsBackAsItsValue)
{
    Show({R"({"a": [0.1, 1e-7, 123456.789e3, -2.5E-300, 1.7976931348623157e308, 4.9e-324, [[]], [{"b": {}}]],)"
          R"( "c": {"d": "\u0001\t\\/", "": [true, null]}, "e": 2147483648, "f": -9223372036854775807})"});
    TNodeTree& tree = session.Tree();
    for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
        tree.Expand(n);
    int checked = 0;
    for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext()) {
        if (!n->Doc())
            continue;
        SCOPED_TRACE(*NodePath(n));
        tree.Select(n);
        const std::string text = Copy();
        EXPECT_EQ(ReadBack(text), Compact(NodeValue(*n)));
        ++checked;
    }
    EXPECT_EQ(checked, 19);
}

} // namespace
} // namespace kavelo
