// Copy path: the jq path of a node from its Key and Index chain, for nodes opened, made by a
// search, in files of every kind, with keys that need quoting and escapes.
#include "viewer/node_path.h"

#include "orvane/platform/codepage.h"
#include "viewer/session.h"
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo {
namespace {

using testing::CodePageScope;
using testing::TempFolder;

class NodePathTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    void Show(const std::vector<std::string>& texts)
    {
        session.Tree().Clear();
        std::vector<std::string> args;
        for (size_t i = 0; i < texts.size(); ++i)
            args.push_back(dir.write("f" + std::to_string(i) + ".json", texts[i]));
        ASSERT_TRUE(session.Dispatch([&] { session.Start(args); }));
    }
    // The node reached by the search for this text, from nothing selected.
    TJSONNode* Find(const std::string& text, bool forward = true)
    {
        session.Tree().Select(nullptr);
        session.SetFindText(text);
        session.Search(forward);
        return session.Tree().Selected();
    }
    std::string PathOfFound(const std::string& text, bool forward = true)
    {
        TJSONNode* n = Find(text, forward);
        if (!n)
            return "(no node)";
        auto path = NodePath(n);
        return path ? *path : "(no path)";
    }
    CodePageScope cp{orvane::platform::CP_UTF8};
    TempFolder dir;
};

TEST_F(NodePathTest, MembersElementsAndQuotedKeys)
{
    Show({R"({"observatory": {"location": "Kitt Peak", "list": [{"name": "x"}, [10, [20]]]},)"
          R"( "a b": [7], "": {"e": null}, "_x9": 2, "9lives": 3, "if": 4, "q\"\\": 5, "t\tn\n": 6,)"
          R"( "\u0001": 7, "caf\u00e9": 8, "nest": {"": {"": 9}}})"});
    struct Row {
        const char* find;
        const char* path;
    };
    const Row rows[] = {
        {"location (str)", ".observatory.location"},
        {"name (str) x", ".observatory.list[0].name"},
        {"#0 (i16) 10", ".observatory.list[1][0]"},
        {"#0 (i16) 20", ".observatory.list[1][1][0]"},
        {"a b [", ".\"a b\""},
        {"#0 (i16) 7", ".\"a b\"[0]"},
        {"e (null)", ".[\"\"].e"},
        {"_x9 (", "._x9"},
        {"9lives", ".\"9lives\""},
        {"if (i16)", ".\"if\""},
        {"q\"\\ (", ".\"q\\\"\\\\\""},
        {"(i16) 6", ".\"t\\tn\\n\""},
        {"\x01 (i16) 7", ".\"\\u0001\""},
        {"caf\xC3\xA9", ".\"caf\xC3\xA9\""},
        {" {  (i16) 9}", ".nest[\"\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.find);
        EXPECT_EQ(PathOfFound(row.find), row.path);
    }
    // The empty key below the empty key.
    TJSONNode* inner = Find(" {  (i16) 9}");
    ASSERT_NE(inner, nullptr);
    session.Tree().Expand(inner);
    ASSERT_TRUE(inner->HasChildNodes());
    EXPECT_EQ(inner->FirstChild()->Caption(), " (i16) 9");
    EXPECT_EQ(*NodePath(inner->FirstChild()), ".nest[\"\"][\"\"]");
}

TEST_F(NodePathTest, CharactersTheCodePageLacksAreEscaped)
{
    CodePageScope latin(orvane::platform::CP_WINDOWS_1252);
    Show({R"({"\u00e9\u4e2d\ud83d\ude00": 1})"});
    EXPECT_EQ(PathOfFound("(i16) 1"), ".\"\xE9\\u4e2d\\ud83d\\ude00\"");
}

TEST_F(NodePathTest, FilesAndNodesWithoutAValue)
{
    // An array file: its top-level node is the file's array.
    Show({R"([{"k": [true]}, 2])"});
    EXPECT_EQ(*NodePath(session.Tree().FirstTopLevel()), ".");
    EXPECT_EQ(PathOfFound("(bool) true"), ".[0].k[0]");
    EXPECT_EQ(PathOfFound("#1 (i16) 2"), ".[1]");

    // Several files: a file node is its file; an array file's node lists its elements.
    Show({R"({"a": {"b": true}})", R"([5, 6])"});
    TNodeTree& tree = session.Tree();
    EXPECT_EQ(*NodePath(tree.TopLevel(0)), ".");
    EXPECT_EQ(PathOfFound("(bool)"), ".a.b");
    EXPECT_EQ(PathOfFound("#1 (i16) 6"), ".[1]");

    // A string's parts and the message node copy nothing; neither does nothing selected.
    Show({R"({"s": "one\ntwo"})"});
    TJSONNode* part = Find("@2");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(NodePath(part), std::nullopt);
    EXPECT_EQ(*NodePath(part->Parent()), ".s");
    Show({});
    EXPECT_EQ(NodePath(session.Tree().FirstTopLevel()), std::nullopt);
    EXPECT_EQ(NodePath(nullptr), std::nullopt);
}

// The only top-level node with the empty key is its file's array by its value's kind, whatever
// its caption says, in our own documents and in those of another implementation.
TEST(NodePath, TheFilesArrayIsKnownByItsValueNotItsCaption)
{
    struct Row {
        const char16_t* json;
        const char* caption;
        bool foreign;
        const char* path;
    };
    const Row rows[] = {
        {u"{\"\": [1, 2]}", " [i16#2]", false, "."},
        {u"{\"\": [1, 2]}", "anything", false, "."},
        {u"{\"\": []}", "", false, "."},
        {u"{\"\": \"x\"}", " [i16#2]", false, ".[\"\"]"},
        {u"{\"\": {\"a\": 1}}", " [", false, ".[\"\"]"},
        {u"{\"\": [1]}", "anything", true, "."},
        {u"{\"\": {\"a\": [1]}}", " [i16#1]", true, ".[\"\"]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        const orvane::platform::ComPtr<orvane::IOrvane> doc = testing::ParseDoc(r.json);
        testing::ForwardingDocument other(doc);
        TNodeTree tree;
        TJSONNode* node = tree.Append(nullptr, r.caption);
        if (r.foreign)
            tree.SetDoc(node, static_cast<orvane::IOrvane*>(&other));
        else
            tree.SetDoc(node, doc);
        EXPECT_EQ(NodePath(node), std::optional<std::string>(r.path));
        EXPECT_EQ(other.getItemCalls, r.foreign ? 1 : 0);
    }
}

TEST_F(NodePathTest, CopyPathPutsThePathOnTheClipboard)
{
    Show({R"({"x": {"y": [0, 1]}})"});
    session.Tree().Select(nullptr);
    session.CopyPath();
    EXPECT_EQ(clipboard.puts, 0);
    Find("#1");
    session.CopyPath();
    ASSERT_TRUE(clipboard.text);
    EXPECT_EQ(*clipboard.text, ".x.y[1]");
    // The message node keeps what the clipboard held.
    Show({});
    session.Tree().Select(session.Tree().FirstTopLevel());
    session.CopyPath();
    EXPECT_EQ(*clipboard.text, ".x.y[1]");
    EXPECT_EQ(clipboard.puts, 1);
}

TEST_F(NodePathTest, ADeepNodeHasItsWholePath)
{
    const int depth = 100000;
    Show({testing::NestedObjects(depth)});
    // Backward from nothing selected, the innermost node is the first one compared.
    const std::string path = PathOfFound("a (i16) 1", false);
    ASSERT_EQ(path.size(), size_t(depth) * 2);
    EXPECT_EQ(path.substr(0, 6), ".a.a.a");
}

TEST(KeyPathComponent, Table)
{
    CodePageScope cp(orvane::platform::CP_UTF8);
    struct Row {
        std::u16string key;
        const char* component;
    };
    const Row rows[] = {
        {u"name", ".name"},         {u"_", "._"},           {u"A1_b", ".A1_b"},     {u"", "[\"\"]"},
        {u"1", ".\"1\""},           {u"a-b", ".\"a-b\""},   {u"a.b", ".\"a.b\""},   {u"and", ".\"and\""},
        {u"ifx", ".ifx"},           {u"\x7f", ".\"\x7f\""}, {u"\b\f\r", ".\"\\b\\f\\r\""},
        {u"\x1f", ".\"\\u001f\""}, {u"$x", ".\"$x\""},      {u"\\(", ".\"\\\\(\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        EXPECT_EQ(KeyPathComponent(row.key), row.component);
    }
}

} // namespace
} // namespace kavelo
