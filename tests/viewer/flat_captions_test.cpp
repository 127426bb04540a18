// The tree read straight from a flat record against the tree read from the documents' mutable
// form: every caption, expand button and child of the corpus files, the JSON test suite and
// hostile texts, the copy texts, Copy path and searches, in code pages 1252 and 65001; showing
// and searching a file makes no mutable form, and the documents handed out are the library's.
#include "orvane/store.h"
#include "viewer/copy_text.h"
#include "viewer/expansion.h"
#include "viewer/node_path.h"
#include "viewer/search.h"
#include "viewer/session.h"
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using orvane::platform::CP_UTF8;
using orvane::platform::CP_WINDOWS_1252;
using testing::CodePageScope;
using testing::TempFolder;

// What a user can see of a file: the tree with every node made (captions, marks, children), a
// search's finds, and the copy texts of nodes (every node of a small file, a sample of a big one).
struct Seen {
    std::string finds;
    std::string tree;
    std::string copies;
    bool flatAfterShowing = false; // the file's document still read from its record
};

orvane::TOrvane* rootDocument(const TNodeTree& tree)
{
    const orvane::platform::Variant* kept = tree.KeptValue(nullptr);
    return kept ? orvane::TOrvane::From(kept->unknown()) : nullptr;
}

struct Fixture : testing::SessionFixture {
    TNodeTree& tree() { return session.Tree(); }
};

void copyAll(Fixture& f, TJSONNode* n, std::string& out)
{
    auto copy = [&](void (TfrmKaveloLogic::*command)(), const char* name) {
        f.clipboard.text.reset();
        if (!f.session.Dispatch([&] { (f.session.*command)(); }))
            out += std::string(name) + " failed: " + f.errors.messages.back() + "\n";
        else
            out += std::string(name) + ": " + f.clipboard.text.value_or("(nothing)") + "\n";
    };
    f.tree().Select(n);
    copy(&TfrmKaveloLogic::CopyCaption, "copy");
    copy(&TfrmKaveloLogic::CopyValue, "value");
    copy(&TfrmKaveloLogic::CopyOnDoubleClick, "double click");
    copy(&TfrmKaveloLogic::CopyJson, "json");
    copy(&TfrmKaveloLogic::CopyPath, "path");
}

Seen see(const std::vector<std::string>& files, bool flat, int cp, size_t copyEvery)
{
    CodePageScope scope(cp);
    Seen seen;
    {
        // Searches first, on a tree that only the start-up made.
        Fixture f;
        orvane::ParseOptions options;
        options.flatRecord = flat;
        options.threads = 1;
        f.session.SetParseOptions(options);
        if (!f.session.Dispatch([&] { f.session.Start(files); }))
            seen.finds += "start failed: " + f.errors.messages.back() + "\n";
        for (const char* pattern : {"e", "1", "zz_absent"}) {
            f.session.SetFindText(pattern);
            for (int i = 0; i < 3; ++i) {
                f.session.SearchNext();
                seen.finds += std::string(pattern) + ": " + testing::PathOf(f.tree().Selected()) + "\n";
            }
        }
        f.session.SetFindText("a");
        f.session.SearchPrevious();
        seen.finds += "back: " + testing::PathOf(f.tree().Selected()) + "\n";
        if (const orvane::TOrvane* doc = rootDocument(f.tree()))
            seen.flatAfterShowing = doc->IsFlat();
    }
    Fixture f;
    orvane::ParseOptions options;
    options.flatRecord = flat;
    options.threads = 1;
    f.session.SetParseOptions(options);
    f.session.Dispatch([&] { f.session.Start(files); });
    for (const std::string& m : f.box.texts)
        seen.tree += "message: " + m + "\n";
    for (TJSONNode* top = f.tree().FirstTopLevel(); top; top = top->NextSibling())
        f.session.ExpandSubtree(top);
    seen.tree += testing::DumpTree(f.tree());
    size_t k = 0;
    for (TJSONNode* n = f.tree().FirstTopLevel(); n; n = n->GetNext(), ++k) {
        seen.tree += std::to_string(n->ChildCount()) + (n->HasChildren() ? "+" : "") + " ";
        if (k % copyEvery == 0)
            copyAll(f, n, seen.copies);
    }
    EXPECT_EQ(f.tree().NodeCount(), k) << "every node was made";
    // The documents handed out are those the library's values hold.
    for (TJSONNode* n = f.tree().FirstTopLevel(); n; n = n->GetNext()) {
        const TJSONNode* p = n->Parent();
        if (n->NodeKind() != TJSONNode::Kind::Item || !p || p->NodeKind() == TJSONNode::Kind::Fixed)
            continue;
        const orvane::platform::Variant v = NodeValue(*p);
        EXPECT_EQ(n->Doc(), orvane::platform::query<orvane::IOrvane>(v.unknown()).get()) << testing::PathOf(n);
    }
    return seen;
}

void expectSame(const std::vector<std::string>& files, size_t copyEvery = 1, bool expectFlat = false)
{
    for (const int cp : {CP_WINDOWS_1252, CP_UTF8}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const Seen made = see(files, false, cp, copyEvery);
        const Seen flat = see(files, true, cp, copyEvery);
        EXPECT_EQ(flat.finds, made.finds);
        EXPECT_EQ(flat.tree, made.tree);
        EXPECT_EQ(flat.copies, made.copies);
        if (expectFlat) {
            EXPECT_TRUE(flat.flatAfterShowing) << "showing and searching made the mutable form";
        }
    }
}

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(FlatCaptions, CorpusFiles)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KAVELO_DATA_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        SCOPED_TRACE(entry.path().string());
        expectSame({entry.path().string()}, 211, true);
        ++files;
    }
    EXPECT_GE(files, 3u);
}

TEST(FlatCaptions, TestSuiteFiles)
{
    const std::filesystem::path suite = std::filesystem::path(KAVELO_DATA_DIR) / "JSONTestSuite";
    if (!std::filesystem::exists(suite))
        GTEST_SKIP() << "no test suite at " << suite;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(suite))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 100u);
    // One at a time (message boxes and all), then all of them as the files of one window.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        expectSame({name});
    }
    std::vector<std::string> some(names.begin(), names.begin() + 40);
    expectSame(some);
}

TEST(FlatCaptions, HostileTexts)
{
    TempFolder dir;
    const std::string long40(40, 'x');
    const std::vector<std::string> texts = {
        // Keys repeated, merged objects, keys one through the code page, escaped keys.
        R"({"a":1,"b":2,"a":3})",
        R"({"o":{"x":1,"y":{"p":1}},"o":{"z":2,"y":{"q":2}},"n":[{"k":1,"k":{"m":1}}]})",
        "{\"\xce\xb1\":1,\"\xce\xb2\":2,\"k\":{\"\xce\xb1\":{\"a\":1},\"\xce\xb2\":{\"b\":2}}}",
        R"({"\u0061":1,"a":2,"q\"k":{"\n":[1]},"t":{"x\ty":"v","":{"":""}}})",
        // Strings: escapes, controls, lone surrogates, characters beyond the code page, long
        // ones cut in previews in the middle of a character.
        R"({"s":"line\r\nnext\tend","u":"\u00e9\u4e2d\ud83d\ude00","lone":"\ud800x\udc00","nul":"a\u0000b"})",
        "{\"raw\":\"a\x01" "b\x1f" "c\",\"o\":{\"p\":\"" + std::string(29, 'y') + "\xc3\xa9" + "zz\",\"q\":\"" + long40 + "\"}}",
        "{\"o\":{\"c\":\"" + std::string(30, 'y') + "\xe4\xb8\xad" + "\",\"d\":\"\\u4e2d" + std::string(40, 'w') + "\"}}",
        // Numbers of every width, in arrays of one kind and of several.
        R"({"n":[0,127,128,-1,-128,32767,2147483647,2147483648,-2147483649,9223372036854775807],
            "d":[1,2.5,-0,1e300,1e-300,5e-324,123456789012345678,0.1],"m":[1,"x",true,null,[],{}],
            "i8":[9223372036854775807,1],"r":[1.5,9007199254740993],"b":[true,false],"s":["a","b"],
            "e":[],"eo":{},"nested":[[1,2],[[3]],[[],[{}]]],"objs":[{"a":1},{"b":[1,{"c":2}]}]})",
        // Lenient text: bare words, single quotes, Pascal strings, comments, trailing commas.
        "{bare: word, 'single': 'quoted', \"p\": #65#66, list: [1, 2,], /* c */ \"x\": 1}",
        // A file that is an array, of objects and of scalars.
        R"([{"id":1,"tags":["a","b"],"o":{"k":null}},{"id":2},[],"s",3.5])",
        "[1,2,3]",
        "[]",
        "{}",
        // A preview that stops taking items.
        [] {
            std::string t = "{\"big\":{";
            for (int i = 0; i < 80; ++i)
                t += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":\"value " + std::to_string(i) + "\"";
            return t + "}}";
        }(),
        // More items than one walk batch, and a big object (its readability kept).
        [] {
            std::string t = "{";
            for (int i = 0; i < 300; ++i)
                t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[" + std::to_string(i) + ",{\"a\":\"b\"}]";
            return t + ",\"k7\":0}";
        }(),
        [] {
            std::string t = "{";
            for (int i = 0; i < 300; ++i)
                t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"v\":" + std::to_string(i) + "}";
            return t + "}";
        }(),
        // A text with an error: the part parsed before it is shown.
        R"({"a":{"b":[1,2,{"c":)",
        // Deep nesting.
        testing::NestedObjects(300),
        std::string(200, '[') + "1" + std::string(200, ']'),
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name = dir.write("h" + std::to_string(i) + ".json", texts[i]);
        SCOPED_TRACE(texts[i].substr(0, 200));
        expectSame({name});
        names.push_back(name);
    }
    // Text in other encodings: code page 1252 bytes, UTF-8 and UTF-16LE with byte-order marks.
    const std::vector<std::string> encoded = {
        "{\"caf\xe9\":\"cr\xe8me\",\"o\":{\"\xe9t\xe9\":[\"\x80\x9f\"]}}",
        "\xef\xbb\xbf{\"caf\xc3\xa9\":\"cr\xc3\xa8me\",\"o\":{\"k\":[1,\"\xe2\x82\xac\"]}}",
        std::string("\xff\xfe{\0\"\0k\0\"\0:\0[\0\"\0\xe9\0\"\0,\0{\0\"\0a\0\"\0:\0" "1\0}\0]\0}\0", 38),
    };
    for (size_t i = 0; i < encoded.size(); ++i) {
        SCOPED_TRACE("encoded " + std::to_string(i));
        const std::string name = dir.write("e" + std::to_string(i) + ".json", encoded[i]);
        expectSame({name});
        names.push_back(name);
    }
    // All of them as the files of one window.
    expectSame(names);
}

// Children of big containers reached in any order (as a view scrolled up or jumping does) are
// those reached in order.
TEST(FlatCaptions, ChildrenReachedInAnyOrder)
{
    TempFolder dir;
    std::string text = "{\"a\":[";
    for (int i = 0; i < 1000; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i * 7) + "\"";
    text += "],\"o\":{";
    for (int i = 0; i < 300; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}}";
    const std::string name = dir.write("big.json", text);
    std::vector<std::string> inOrder;
    {
        Fixture f;
        f.session.Start({name});
        for (TJSONNode* top = f.tree().FirstTopLevel(); top; top = top->NextSibling()) {
            f.tree().Expand(top);
            for (int r = 0; r < top->ChildCount(); ++r)
                inOrder.push_back(top->Child(r)->Caption());
        }
    }
    const int orders[][2] = {{-1, 0}, {7, 0}, {67, 3}, {131, 11}}; // strides prime to both counts
    for (const auto& order : orders) {
        Fixture f;
        f.session.Start({name});
        std::vector<std::string> got;
        for (TJSONNode* top = f.tree().FirstTopLevel(); top; top = top->NextSibling()) {
            f.tree().Expand(top);
            const int n = top->ChildCount();
            std::vector<std::string> captions(static_cast<size_t>(n));
            // Backwards, or by a stride from an offset, over every row.
            for (int k = 0; k < n; ++k) {
                const int r = order[0] < 0 ? n - 1 - k : int((int64_t(k) * order[0] + order[1]) % n);
                captions[size_t(r)] = top->Child(r)->Caption();
            }
            got.insert(got.end(), captions.begin(), captions.end());
        }
        EXPECT_EQ(got, inOrder) << "order " << order[0];
    }
    EXPECT_EQ(inOrder.size(), 1300u);
}

// Showing, Copy, Copy path, Copy value and Copy JSON of an object or a scalar read the record alone; asking a node for its
// document makes the mutable form above it, and the documents are those GetItem hands out.
TEST(FlatCaptions, TheMutableFormIsMadeOnlyForTheDocumentsAskedFor)
{
    TempFolder dir;
    const std::string name = dir.write("r.json", R"([{"id":1,"o":{"p":{"q":"deep"}},"t":[1,2]},{"id":2}])");
    Fixture f;
    f.session.Start({name});
    TNodeTree& tree = f.tree();
    orvane::TOrvane* root = rootDocument(tree);
    ASSERT_TRUE(root && root->IsFlat());
    TJSONNode* record = tree.FirstTopLevel()->Child(0);
    f.session.ExpandSubtree(record);
    TJSONNode* q = record->Child(1)->Child(0)->Child(0);
    ASSERT_EQ(q->Caption(), "q (str) deep");
    tree.Select(q);
    f.session.CopyCaption();
    EXPECT_EQ(f.clipboard.text, "q (str) deep");
    f.session.CopyPath();
    EXPECT_EQ(f.clipboard.text, ".[0].o.p.q");
    f.session.CopyValue();
    EXPECT_EQ(f.clipboard.text, "deep");
    tree.Select(record->Child(1));
    f.session.CopyValue();
    EXPECT_EQ(f.clipboard.text, R"({"p":{"q":"deep"}})");
    f.session.CopyJson();
    EXPECT_EQ(f.clipboard.text, "{\n  \"p\": {\n    \"q\": \"deep\"\n  }\n}");
    tree.Select(q);
    f.session.SetFindText("2");
    f.session.SearchNext();
    EXPECT_EQ(testing::PathOf(tree.Selected()), " [obj#2] / #0 { id (i16) 1, o:?, t:[#2]} / t [i16#2]");
    EXPECT_TRUE(root->IsFlat()) << "showing, copying and searching made the mutable form";
    EXPECT_TRUE(f.errors.messages.empty());

    orvane::IOrvane* p = q->Doc();
    EXPECT_FALSE(root->IsFlat());
    const orvane::platform::Variant array = root->GetItem(u"");
    const auto first = orvane::platform::query<orvane::IOrvane>(array.array().get(0).unknown());
    const auto o = orvane::platform::query<orvane::IOrvane>(first->GetItem(u"o").unknown());
    const auto expected = orvane::platform::query<orvane::IOrvane>(o->GetItem(u"p").unknown());
    EXPECT_EQ(p, expected.get());
    EXPECT_EQ(q->Key(), u"q");
    EXPECT_EQ(record->Child(1)->Doc(), first.get());
    EXPECT_EQ(record->Doc(), root);
}

// Keypad * on a file of records loaded with the window's options reads every record, and every
// object and array in it, from the flat record: no document's mutable form is made.
TEST(FlatCaptions, ExpandingEverythingLeavesTheDocumentsFlat)
{
    TempFolder dir;
    std::string text = "[";
    for (int i = 0; i < 3000; ++i)
        text += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) +
                R"(, "name": "alpha beta", "active": true, "score": 12.5, "tags": ["a", "b"], )"
                R"("address": {"street": "1 Main Street", "zip": "00012"}, "note": "x y z"})";
    text += "]";
    const std::string name = dir.write("records.json", text);
    Fixture f;
    f.session.Start({name});
    TNodeTree& tree = f.tree();
    orvane::TOrvane* root = rootDocument(tree);
    ASSERT_TRUE(root && root->IsFlat());
    f.session.ExpandSubtree(tree.FirstTopLevel());
    EXPECT_TRUE(root->IsFlat()) << "keypad * made the mutable form";
    TJSONNode* last = tree.FirstTopLevel()->Child(2999);
    ASSERT_TRUE(last->Expanded());
    EXPECT_EQ(last->Child(5)->Caption(), R"(address { street: "1 Main Street", zip: "00012"})");
    EXPECT_TRUE(last->Child(5)->Expanded());
    EXPECT_TRUE(last->Child(4)->Expanded());
    EXPECT_EQ(last->Child(4)->Child(1)->Caption(), "#1 (str) b");
    EXPECT_FALSE(last->Child(6)->HasChildren());
    tree.Select(last->Child(5));
    f.session.CopyPath();
    EXPECT_EQ(f.clipboard.text, ".[2999].address");
    EXPECT_TRUE(root->IsFlat()) << "Copy path made the mutable form";
    EXPECT_TRUE(f.errors.messages.empty());
}

} // namespace
} // namespace kavelo
