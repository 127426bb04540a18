// Copy JSON: the selected node's value as indented JSON text with every number kept, for every
// kind of node and value; texts that read back as the same values, also where the code page
// cannot hold their characters.
#include "viewer/copy_text.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "viewer/escaped_text.h"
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

// The writer's UTF-8 narrowed as it comes, cut anywhere into pieces: the bytes of the UTF-16
// text narrowed whole, or, for a text whose U+FFFD may have been a lone surrogate, the call to
// narrow it from its UTF-16 form.
TEST(NarrowingSink, PiecesCutAnywhereGiveTheTextNarrowedWhole)
{
    const std::u16string texts[] = {
        u"plain \x01\t text",       u"caf\u00e9 \u20ac \u0081 \u00ff\u0100", u"\u4e2d\u6587\u00e9",
        u"\U0001F600 x\U0001F601",   u"a\ufffdb",                                std::u16string(u"lone ") + char16_t(0xD800) + u"x",
        std::u16string(1, char16_t(0xDC00)), std::u16string(u"n\0ul", 4),
    };
    using Lost = TNarrowingSink::Lost;
    for (const int cp : {orvane::platform::CP_UTF8, orvane::platform::CP_WINDOWS_1252}) {
        for (const std::u16string& text : texts) {
            std::string utf8;
            {
                CodePageScope asUtf8(orvane::platform::CP_UTF8);
                utf8 = orvane::platform::narrow(text); // a lone surrogate as U+FFFD, as the writer has it
            }
            CodePageScope scope(cp);
            const bool replaced = utf8.find("\xEF\xBF\xBD") != std::string::npos;
            std::string escaped;
            AppendNarrowEscaped(escaped, text);
            for (const Lost lost : {Lost::Replaced, Lost::Escaped}) {
                for (size_t cut = 0; cut <= utf8.size(); ++cut) {
                    for (size_t second = cut; second <= std::min(utf8.size(), cut + 2); ++second) {
                        SCOPED_TRACE(std::to_string(cp) + " \"" + escaped + "\" cut at " + std::to_string(cut) + ", " +
                                     std::to_string(second) + (lost == Lost::Escaped ? " escaped" : ""));
                        TJoinedText out;
                        TNarrowingSink sink(out, lost);
                        const auto write = [&] {
                            for (const auto [from, to] : {std::pair{size_t(0), cut}, {cut, second}, {second, utf8.size()}})
                                if (to > from)
                                    sink.Write(utf8.data() + from, to - from);
                        };
                        if (lost == Lost::Escaped && replaced) {
                            EXPECT_THROW(write(), TNarrowingSink::EReplacementSeen);
                            continue;
                        }
                        write();
                        EXPECT_EQ(out.text, lost == Lost::Escaped ? escaped : orvane::platform::narrow(text));
                    }
                }
            }
        }
    }
}

// A U+FFFD of the text, or a surrogate without its partner, far into the text (after many
// pieces were handed on): the text begins again from the UTF-16 form, exactly as it is.
TEST_F(CopyJsonTest, AReplacementCharacterOrALoneSurrogateFarIntoTheText)
{
    const std::string x(200000, 'x');
    Show({R"({"s": [")" + x + R"(\ufffd \ud800\udc00 \ud800 end"]})"});
    EXPECT_EQ(CopyAt(u".s"), "[\n  \"" + x + "\xEF\xBF\xBD \xF0\x90\x80\x80 \\ud800 end\"\n]");
    // A pair where the UTF-16 text is narrowed in slices of kWriteChunkBytes units: "[", a line
    // break, two blanks and the quote come first.
    const std::string y(orvane::kWriteChunkBytes - 6, 'y');
    Show({R"({"s": [")" + y + R"(\ud83d\ude00 \ud800"]})"});
    EXPECT_EQ(CopyAt(u".s"), "[\n  \"" + y + "\xF0\x9F\x98\x80 \\ud800\"\n]");
    Show({R"({"s": [")" + x + R"(\ufffd \ud800\udc00 \ud800 end"]})"});
    CodePageScope latin(orvane::platform::CP_WINDOWS_1252);
    EXPECT_EQ(CopyAt(u".s"), "[\n  \"" + x + "\\ufffd \\ud800\\udc00 \\ud800 end\"\n]");
}

// Texts of many pieces, with characters of every width across the pieces' ends: the texts of
// the UTF-16 forms narrowed, in both code pages. Copy JSON escapes what the code page lacks,
// Copy value and the double click replace it.
TEST_F(CopyJsonTest, LargeTextsAreTheirUtf16FormsNarrowed)
{
    std::string records = "[";
    for (int i = 0; i < 6000; ++i)
        records += std::string(i ? "," : "") + R"({"n": )" + std::to_string(i) + R"(, "s": "caf\u00e9 \u20ac\u4e2d\ud83d\ude00\u0001)" +
                   std::string(size_t(i % 7), 'y') + R"(", "f": 0.1})";
    records += "]";
    Show({R"({"o": {"all": )" + records + R"(}, "": 1})"});
    for (const int cp : {orvane::platform::CP_UTF8, orvane::platform::CP_WINDOWS_1252}) {
        CodePageScope scope(cp);
        SCOPED_TRACE(cp);
        session.GoToPath(u".o");
        const orvane::platform::Variant value = NodeValue(*session.Tree().Selected());
        orvane::WriteOptions options;
        options.indent = 2;
        options.numbers = orvane::NumberFormat::Shortest;
        std::string json;
        AppendNarrowEscaped(json, orvane::ValueToString(value, options));
        ASSERT_GT(json.size(), size_t(5) * orvane::kWriteChunkBytes);
        EXPECT_EQ(Copy(), json);
        const auto doc = orvane::platform::query<orvane::IOrvane>(value.unknown());
        const std::string compact = orvane::platform::narrow(doc->ToString());
        ASSERT_TRUE(session.Dispatch([&] { session.CopyValue(); }));
        EXPECT_EQ(clipboard.text, compact);
        // The member under the empty key: the double click gives the whole document.
        session.GoToPath(u".[\"\"]");
        ASSERT_TRUE(session.Dispatch([&] { session.CopyOnDoubleClick(); }));
        EXPECT_EQ(clipboard.text, orvane::platform::narrow(session.Tree().Selected()->Doc()->ToString()));
    }
    EXPECT_TRUE(errors.messages.empty());
}

// Copy value and the double click on an array read from the file: the conversion error of the
// array's kind, the one its value made gives, for every kind of element.
TEST_F(CopyJsonTest, ArraysReadFromTheFileHaveNoTextForm)
{
    Show({R"({"i": [1, 2], "l": [1, 100000], "f": [1.5, 2], "s": ["a", "b"], "b": [true, false], "o": [{}, {"x": 1}],)"
          R"( "m": [1, "a"], "n": [[1], [2]], "z": [], "u": [null, null], "big": [1, 5000000000]})"});
    for (const char16_t* path : {u".i", u".l", u".f", u".s", u".b", u".o", u".m", u".n", u".z", u".u", u".big", u".n[0]"}) {
        SCOPED_TRACE(orvane::platform::narrow(path));
        session.GoToPath(path);
        errors.messages.clear();
        EXPECT_FALSE(session.Dispatch([&] { session.CopyValue(); }));
        EXPECT_FALSE(session.Dispatch([&] { session.CopyOnDoubleClick(); }));
        // Then the value made.
        std::string made;
        try {
            (void)orvane::platform::varToText(NodeValue(*session.Tree().Selected()));
        } catch (const std::exception& e) {
            made = e.what();
        }
        ASSERT_EQ(made.rfind("Could not convert variant of type (Array ", 0), 0u) << made;
        EXPECT_EQ(errors.messages, (std::vector<std::string>{made, made}));
    }
}

// The top node of an array file: the text of its array, written from the whole document so that
// the array's documents are not made for it; the same text as its value made gives.
TEST_F(CopyJsonTest, TheArrayOfAnArrayFileIsWrittenWithoutMakingIt)
{
    std::string records = "[";
    for (int i = 0; i < 3000; ++i)
        records += std::string(i ? "," : "") + R"({"n": )" + std::to_string(i) + R"(, "s": "a\nb \u00e9\u4e2d", "l": [[], [1, {}]], "e": {}})";
    records += "]";
    const std::string texts[] = {records, "[]", "[[]]", R"([1, "  x\n  y", {"": [2]}])", R"({"": [1, 2]})"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        for (const int cp : {orvane::platform::CP_UTF8, orvane::platform::CP_WINDOWS_1252}) {
            CodePageScope scope(cp);
            Show({text});
            session.Tree().Select(session.Tree().FirstTopLevel());
            const int64_t objects = orvane::LiveObjectCount();
            const std::string copied = Copy();
            EXPECT_EQ(orvane::LiveObjectCount(), objects);
            orvane::WriteOptions options;
            options.indent = 2;
            options.numbers = orvane::NumberFormat::Shortest;
            std::string json;
            AppendNarrowEscaped(json, orvane::ValueToString(NodeValue(*session.Tree().Selected()), options));
            EXPECT_EQ(copied, json);
        }
    }
    // The file node of an array file among several, and a file that holds one such item
    // itself; a file node of another file gives its whole document.
    Show({records, R"({"": [1]})", R"({"a": [1]})"});
    TNodeTree& tree = session.Tree();
    const std::string expected[] = {"", "[\n  1\n]", "{\n  \"a\": [\n    1\n  ]\n}"};
    for (int i = 0; i < 3; ++i) {
        tree.Select(tree.TopLevel(i));
        const int64_t objects = orvane::LiveObjectCount();
        const std::string copied = Copy();
        EXPECT_EQ(orvane::LiveObjectCount(), objects);
        if (i == 0) {
            orvane::WriteOptions options;
            options.indent = 2;
            options.numbers = orvane::NumberFormat::Shortest;
            std::string json;
            AppendNarrowEscaped(json, orvane::ValueToString(tree.Selected()->Doc()->GetItem(u""), options));
            EXPECT_EQ(copied, json);
        } else {
            EXPECT_EQ(copied, expected[i]);
        }
    }
    // A lone surrogate: from the UTF-16 text of the array.
    Show({R"([")" + std::string(100000, 'x') + R"(\ud800"])"});
    session.Tree().Select(session.Tree().FirstTopLevel());
    EXPECT_EQ(Copy(), "[\n  \"" + std::string(100000, 'x') + "\\ud800\"\n]");
    EXPECT_TRUE(errors.messages.empty());
}

// Memory that runs out while the text is taken in: the standard report's "Out of memory", and
// the clipboard keeps what it held.
TEST_F(CopyJsonTest, RunningOutOfMemoryWhileCopyingIsReported)
{
    std::string records = "[";
    for (int i = 0; i < 20000; ++i)
        records += std::string(i ? "," : "") + R"({"n": )" + std::to_string(i) + "}";
    Show({R"({"o": {"all": )" + records + R"(]}, "": 1})"});
    clipboard.SetText("before");
    clipboard.roomBytes = orvane::kWriteChunkBytes;
    const struct {
        const char16_t* path;
        void (TfrmKaveloLogic::*command)();
    } rows[] = {
        {u".o", &TfrmKaveloLogic::CopyJson},
        {u".o", &TfrmKaveloLogic::CopyValue},
        {u".[\"\"]", &TfrmKaveloLogic::CopyOnDoubleClick},
    };
    for (const auto& row : rows) {
        session.GoToPath(row.path);
        errors.messages.clear();
        EXPECT_FALSE(session.Dispatch([&] { (session.*row.command)(); }));
        EXPECT_EQ(errors.messages, std::vector<std::string>{"Out of memory"});
        EXPECT_EQ(clipboard.text, "before");
        EXPECT_EQ(clipboard.puts, 1);
    }
}

} // namespace
} // namespace kavelo
