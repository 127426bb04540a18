// The window's logic: start-up from the command line, the clipboard commands' texts, and the
// standard error report's text.
#include "viewer/session.h"

#include "orvane/fakes.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "viewer/copy_text.h"
#include "viewer/loader.h"
#include "viewer/expansion.h"
#include "viewer/viewer_fakes.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using namespace orvane::platform;
using orvane::platform::testing::expectError;
using testing::CodePageScope;
using testing::DumpTree;
using testing::ParseDoc;
using testing::TempFolder;

using Strings = std::vector<std::string>;

// The open error names the file by its absolute, normalised path, while the title and the file
// nodes show the path as it was given, so expected error texts go through here.
std::string fullPath(const std::string& p)
{
    return std::filesystem::absolute(p).lexically_normal().string();
}

// Runs Start against the fakes of the session fixture and compares the whole tree as text. In a
// dump "+" marks a closed node with a button, "-" an open one and a blank a node without a button;
// each level indents by two more blanks.
class DoShowTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    // The separator is set by a free function and outlives a test, so each test here sets the one
    // it expects instead of relying on what ran before.
    void SetUp() override { setDecimalSeparator(u'.'); }
    bool doShow(const Strings& args)
    {
        // Dispatch catches what the callable throws, passes its message to the error fake and
        // answers false. So the result tells whether Start ran to its end, not whether the files
        // parsed without errors.
        const bool ok = session.Dispatch([&] { session.Start(args); });
        // Checked after failed starts too: an update bracket left open by an exception would show
        // here.
        EXPECT_FALSE(session.Tree().Updating());
        return ok;
    }
    std::string dump() { return DumpTree(session.Tree()); }
    CodePageScope cp{CP_WINDOWS_1252};
    TempFolder dir;
};

TEST_F(DoShowTest, NoFile)
{
    EXPECT_TRUE(doShow({}));
    EXPECT_EQ(session.Title(), "Kavelo");
    // The title has its default without the window having been told, so Start sets no title when
    // there is nothing to open.
    EXPECT_TRUE(window.titles.empty());
    EXPECT_EQ(dump(), "  No file specified.\n");
    TJSONNode* n = session.Tree().FirstTopLevel();
    EXPECT_FALSE(n->Expanded());
    // The message is a plain node that belongs to no document; the copy commands have to cope with
    // such a node as well.
    EXPECT_EQ(n->Doc(), nullptr);
}

TEST_F(DoShowTest, OneFile)
{
    // A lone top-level item is opened at once if it is an object, a non-empty array or a string
    // with line breaks. With two or more items all stay closed: {"a":1,"b":{"c":2},"d":[1]} shows
    // "+ b" and "+ d", while {"b":{"c":2}} shows "- b" with c below it.
    const struct {
        const char* what;
        const char* text;
        const char* tree;
    } rows[] = {
        {"several items, none expanded", "{\"a\":1,\"b\":{\"c\":2},\"d\":[1]}",
         "  a (i16) 1\n+ b { c (i16) 2}\n+ d [i16#1]\n"},
        {"one object item, expanded at once", "{\"b\":{\"c\":2}}", "- b { c (i16) 2}\n    c (i16) 2\n"},
        {"one empty object item: expanded, loses its button", "{\"b\":{}}", "  b {}\n"},
        {"one array item, expanded", "{\"d\":[1,2]}", "- d [i16#2]\n    #0 (i16) 1\n    #1 (i16) 2\n"},
        {"one multi-line string, expanded", "{\"s\":\"x\\ny\"}", "- s (str) x y\n    @1 <0..1> x\n    @2 <2..3> y\n"},
        {"one plain item, left alone", "{\"n\":5}", "  n (i16) 5\n"},
        {"one empty array, left alone", "{\"e\":[]}", "  e []\n"},
        {"an array file", "[\"x\",\"y\"]", "-  [str#2]\n    #0 (str) x\n    #1 (str) y\n"},
        {"an empty object", "{}", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The session is shared by all rows, so the tree is emptied first and each dump holds the
        // nodes of one file only.
        session.Tree().Clear();
        const std::string path = dir.write("one.json", r.text);
        EXPECT_TRUE(doShow({path}));
        EXPECT_EQ(session.Title(), path + " - Kavelo");
        EXPECT_EQ(dump(), r.tree);
    }
    // Checked once for all rows: none of these texts, the empty containers included, may bring up
    // a load message.
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(DoShowTest, OneMissingFile)
{
    const std::string path = dir.file("missing.json");
    EXPECT_FALSE(doShow({path}));
    EXPECT_EQ(session.Title(), path + " - Kavelo");
    // The title is set once and before the file is opened, which is why it names a file that could
    // not be read.
    EXPECT_EQ(window.titles, Strings{path + " - Kavelo"});
    EXPECT_EQ(dump(), "");
    EXPECT_EQ(errors.messages, Strings{"Cannot open file \"" + fullPath(path) + "\". No such file or directory"});
}

TEST_F(DoShowTest, SeveralFiles)
{
    const std::string a = dir.write("a.json", "{\"x\":1}");
    const std::string b = dir.write("b b.json", "[1,2]");
    const std::string c = dir.write("c.json", "{}");
    EXPECT_TRUE(doShow({a, b, c}));
    EXPECT_EQ(session.Title(), "Kavelo");
    EXPECT_EQ(dump(), "+ " + a + "\n+ " + b + "\n+ " + c + "\n");
    // NextSibling stays on the top level, so this looks at the file nodes alone. They hold a
    // document but stand for no item in it: the key is empty and the index is -1, not 0, which
    // would mean a first array element.
    for (TJSONNode* n = session.Tree().FirstTopLevel(); n; n = n->NextSibling()) {
        EXPECT_NE(n->Doc(), nullptr);
        EXPECT_TRUE(n->Key().empty());
        EXPECT_EQ(n->Index(), -1);
        EXPECT_TRUE(n->IsFileNode());
    }
    TNodeTree& tree = session.Tree();
    tree.Expand(tree.TopLevel(0));
    tree.Expand(tree.TopLevel(1));
    // The file holding {} has a button until it is opened, because its node is not looked into
    // before that. Expanding finds no children and the button goes, hence the blank before its
    // path below.
    tree.Expand(tree.TopLevel(2));
    EXPECT_EQ(dump(), "- " + a + "\n    x (i16) 1\n- " + b + "\n    #0 (i16) 1\n    #1 (i16) 2\n  " + c + "\n");
}

TEST_F(DoShowTest, SecondOfThreeMissing)
{
    const std::string a = dir.write("a.json", "{\"x\":1}");
    const std::string b = dir.file("b.json");
    const std::string c = dir.write("c.json", "{}");
    // An open error leaves Start as an exception. The node for the second file was added before
    // its load, so it stays in the tree without a document, and the third file is never reached.
    EXPECT_FALSE(doShow({a, b, c}));
    EXPECT_EQ(dump(), "+ " + a + "\n  " + b + "\n");
    EXPECT_EQ(session.Tree().TopLevel(1)->Doc(), nullptr);
    EXPECT_EQ(errors.messages, Strings{"Cannot open file \"" + fullPath(b) + "\". No such file or directory"});
}

TEST_F(DoShowTest, ParseErrorsAreShownAndLoadingGoesOn)
{
    const std::string a = dir.write("a.json", "{\"x\":1,");
    const std::string b = dir.write("b.json", "{\"y\":2}");
    // Parse errors take another way than open errors: they go to the message box and nothing is
    // thrown, so the start succeeds and the next file is loaded as well.
    EXPECT_TRUE(doShow({a, b}));
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.captions[0], "Kavelo");
    // rfind with position 0 tests for a prefix. Only the heading is fixed here; the parser's own
    // words after it may change without breaking the test.
    EXPECT_EQ(box.texts[0].rfind("Error loading \"" + a + "\":\r\n", 0), 0u) << box.texts[0];
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(session.Tree().TopLevelCount(), 2);
    session.Tree().Expand(session.Tree().TopLevel(0));
    EXPECT_EQ(dump(), "- " + a + "\n    x (i16) 1\n+ " + b + "\n");
}

TEST_F(DoShowTest, OneFileWithAParseErrorShowsWhatWasRead)
{
    const std::string a = dir.write("a.json", "{\"x\":1,]");
    EXPECT_TRUE(doShow({a}));
    EXPECT_EQ(box.texts.size(), 1u);
    // The member read before the error is kept and shown, under the same rules as for a file
    // without errors.
    EXPECT_EQ(dump(), "  x (i16) 1\n");
}

// Every file is loaded with the options set for loading; without them, with the library's
// defaults as they are when Start runs.
TEST_F(DoShowTest, FilesAreLoadedWithTheSessionsParseOptions)
{
    const std::string a = dir.write("a.json", "{\"k\":\"\xC3\xA9\"}");
    const std::string b = dir.write("b.json", "[1]");
    std::vector<orvane::ParseOptions> seen;
    // The loader stands between the session and LoadFile: it records the options it is handed and
    // then loads as usual, so the tree can be checked along with them.
    session.SetFileLoader([&](const std::string& fileName, IMessageBox& messages, const orvane::ParseOptions& options) {
        seen.push_back(options);
        return LoadFile(fileName, messages, options);
    });
    // The default is switched on after the session was made and off again right after Start.
    // Options copied when the session was constructed would miss it. It is a global setting, so it
    // must be put back for the tests that follow.
    orvane::SetDefaultArraysAsObjects(true);
    EXPECT_TRUE(doShow({a}));
    orvane::SetDefaultArraysAsObjects(false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].arraysAsObjects) << "the defaults of the moment";
    EXPECT_EQ(seen[0].codePage, CP_WINDOWS_1252);
    // The file's bytes C3 A9 are read as two Windows-1252 characters here, and the caption turns
    // them back into the same two bytes. The second half of the test reads them as UTF-8, giving
    // one character, which the caption shows as the single byte E9.
    EXPECT_EQ(dump(), "  k (str) \xC3\xA9\n");

    orvane::ParseOptions options;
    options.codePage = CP_UTF8;
    options.arraysAsObjects = true;
    options.threads = 1;
    seen.clear();
    // A second session, so that options set explicitly are tested apart from the one above, which
    // never had any set. It shares the fakes but has a tree and a loader of its own.
    TfrmKaveloLogic other(box, clipboard, cursor, errors);
    other.SetFileLoader([&](const std::string& fileName, IMessageBox& messages, const orvane::ParseOptions& o) {
        seen.push_back(o);
        return LoadFile(fileName, messages, o);
    });
    other.SetParseOptions(options);
    other.Start({a, b});
    ASSERT_EQ(seen.size(), 2u);
    for (const orvane::ParseOptions& o : seen) {
        EXPECT_EQ(o.codePage, CP_UTF8);
        EXPECT_TRUE(o.arraysAsObjects);
        EXPECT_EQ(o.threads, 1u);
    }
    other.Tree().Expand(other.Tree().TopLevel(0));
    EXPECT_EQ(DumpTree(other.Tree()), "- " + a + "\n    k (str) \xE9\n+ " + b + "\n");
    // A file whose text is an array is kept as a document with the array under the empty key. With
    // arraysAsObjects on, the value there is an object reference and not a variant array, which
    // proves the option reached the parser.
    Variant array = other.Tree().TopLevel(1)->Doc()->GetItem(u"");
    EXPECT_EQ(array.vt(), VT_UNKNOWN) << "an array object";
}

TEST_F(DoShowTest, EmptyArgumentsCountAsNothing)
{
    const std::string a = dir.write("a.json", R"({"k": 1, "l": 2})");
    const std::string b = dir.write("b.json", R"({"m": 3})");
    // Empty arguments are dropped before the files are counted, so {"", a} is one file, with its
    // path in the title and its items at the top level, and not two file nodes. A null title
    // stands for that path; a null tree stands for the two closed file nodes.
    const struct {
        Strings args;
        const char* title;
        const char* tree;
    } rows[] = {
        {{a, "", b}, "Kavelo", nullptr},
        {{""}, "Kavelo", "  No file specified.\n"},
        {{"", ""}, "Kavelo", "  No file specified.\n"},
        {{"", a}, nullptr, "  k (i16) 1\n  l (i16) 2\n"},
        {{a, ""}, nullptr, "  k (i16) 1\n  l (i16) 2\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.size());
        session.Tree().Clear();
        EXPECT_TRUE(doShow(r.args));
        EXPECT_EQ(session.Title(), r.title ? std::string(r.title) : a + " - Kavelo");
        if (r.tree)
            EXPECT_EQ(dump(), r.tree);
        else
            EXPECT_EQ(dump(), "+ " + a + "\n+ " + b + "\n");
    }
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(DoShowTest, ExpandSubtreeOpensEveryNodeBelowOnce)
{
    const std::string path = dir.write("t.json", R"({"a": {"b": [1, [2, {"c": "x\ny"}]], "e": {}}, "z": {"y": 1}})");
    EXPECT_TRUE(doShow({path}));
    TNodeTree& tree = session.Tree();
    // Loading may have used the wait cursor already; counting from zero makes the check below
    // about ExpandSubtree alone.
    cursor.waits = 0;
    tree.BeginUpdate();
    tree.EndUpdate();
    session.ExpandSubtree(tree.TopLevel(0));
    EXPECT_EQ(cursor.waits, 1);
    EXPECT_EQ(cursor.depth, 0);
    EXPECT_FALSE(tree.Updating());
    // The four leaves below (#0, #0, @1, @2) are made only when the dump reaches them.
    const size_t opened = tree.NodeCount();
    // Everything below the first node is open, through arrays within arrays down to the lines of
    // the string. Its sibling z stays closed, since the walk must not leave the subtree it was
    // given.
    EXPECT_EQ(dump(), "- a { b:[#2], e:?}\n"
                      "  - b [var#2]\n"
                      "      #0 (i16) 1\n"
                      "    - #1 [var#2]\n"
                      "        #0 (i16) 2\n"
                      "      - #1 { c: \"x\ny\"}\n"
                      "        - c (str) x y\n"
                      "            @1 <0..1> x\n"
                      "            @2 <2..3> y\n"
                      "    e {}\n"
                      "+ z { y (i16) 1}\n");
    // The dump itself makes nodes as it reads children, so the count is taken before it and the
    // difference is exactly the four leaves.
    EXPECT_EQ(tree.NodeCount(), opened + 4);
    // Again: nothing is made twice.
    const size_t nodes = tree.NodeCount();
    session.ExpandSubtree(tree.TopLevel(0));
    EXPECT_EQ(tree.NodeCount(), nodes);
    // A null node is allowed and changes nothing.
    session.ExpandSubtree(nullptr);
    EXPECT_EQ(tree.NodeCount(), nodes);
}

TEST_F(DoShowTest, ExpandSubtreeWalksAChainWithoutRecursion)
{
    // Deep enough that a walk with a call per level would be likely to run out of stack.
    const int depth = 200000;
    EXPECT_TRUE(doShow({dir.write("deep.json", testing::NestedObjects(depth))}));
    TNodeTree& tree = session.Tree();
    session.ExpandSubtree(tree.FirstTopLevel());
    // The innermost value, a leaf, is not made until something reaches it.
    EXPECT_EQ(tree.NodeCount(), size_t(depth) - 1);
    TJSONNode* n = tree.FirstTopLevel();
    while (n->HasChildNodes()) {
        // An ASSERT and not an EXPECT, so that a broken walk stops at the first closed node
        // instead of reporting every level.
        ASSERT_TRUE(n->Expanded());
        n = n->FirstChild();
    }
    EXPECT_EQ(n->Caption(), "a (i16) 1");
}

TEST(SessionLifetime, DestroyingTheWindowReleasesTheDocuments)
{
    // The count covers every live object of the library, so the test compares with the value at
    // the start and does not expect zero.
    const int64_t before = orvane::LiveObjectCount();
    TempFolder dir;
    const std::string a = dir.write("a.json", "{\"x\":{\"y\":[{\"z\":1}]}}");
    {
        // The inner block destroys the session and its tree before the last count; checked inside
        // it, the documents would still be held.
        testing::SessionFixture f;
        // The same path twice gives two file nodes, so two loads of the same content have to be
        // released.
        f.session.Start({a, a});
        // GetNext goes on to the children of the node just expanded, so this one loop opens all
        // levels, nested documents included, and their references are part of what must be given
        // back.
        for (TJSONNode* n = f.session.Tree().FirstTopLevel(); n; n = n->GetNext())
            if (n->HasChildren())
                f.session.Tree().Expand(n);
        EXPECT_GT(orvane::LiveObjectCount(), before);
    }
    EXPECT_EQ(orvane::LiveObjectCount(), before);
}

// ---------------------------------------------------------------------------------------------
// Clipboard commands

class CopyTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    // A decimal comma tells locale text from JSON text: 1.5 is copied as "1,5" as a value, but 2.5
    // inside a copied object keeps its point. TearDown puts the point back, since the setting
    // outlasts the test.
    void SetUp() override { setDecimalSeparator(u','); }
    void TearDown() override { setDecimalSeparator(u'.'); }
    TNodeTree& tree() { return session.Tree(); }
    void show(std::u16string_view json)
    {
        doc = ParseDoc(json);
        ShowDocument(tree(), nullptr, *doc);
        // Each node is expanded before GetNext steps on, so the walk reaches the children just
        // made and every level ends up open. That is what lets a test find a nested element by its
        // caption.
        for (TJSONNode* n = tree().FirstTopLevel(); n; n = n->GetNext())
            if (n->HasChildren())
                tree().Expand(n);
    }
    // Answers the first match in tree order, so a caption that occurs twice finds the upper node.
    // A caption that is not there fails the test but does not stop it, and the null it returns
    // then selects nothing.
    TJSONNode* node(std::string_view caption)
    {
        for (TJSONNode* n = tree().FirstTopLevel(); n; n = n->GetNext())
            if (n->Caption() == caption)
                return n;
        ADD_FAILURE() << "no node " << caption;
        return nullptr;
    }
    // The clipboard after a command on a node; none when nothing was put on it.
    std::optional<std::string> run(void (TfrmKaveloLogic::*command)(), TJSONNode* n)
    {
        tree().Select(n);
        // Emptied first, so that no value means the command put nothing, as distinct from an empty
        // text that was put: a null value copies "", a line of a string copies nothing at all.
        clipboard.text.reset();
        EXPECT_TRUE(session.Dispatch([&] { (session.*command)(); }));
        return clipboard.text;
    }
    // The error a command reports on a node; the clipboard keeps what it held.
    std::string error(void (TfrmKaveloLogic::*command)(), TJSONNode* n)
    {
        tree().Select(n);
        // A marker text shows that a failing command leaves the clipboard alone; clearing the
        // messages makes the first one the message of this command.
        clipboard.text = "kept";
        errors.messages.clear();
        EXPECT_FALSE(session.Dispatch([&] { (session.*command)(); }));
        EXPECT_EQ(clipboard.text, "kept");
        return errors.messages.empty() ? "" : errors.messages[0];
    }
    static constexpr auto Copy = &TfrmKaveloLogic::CopyCaption;
    static constexpr auto CopyValue = &TfrmKaveloLogic::CopyValue;
    static constexpr auto DblClick = &TfrmKaveloLogic::CopyOnDoubleClick;

    CodePageScope cp{CP_WINDOWS_1252};
    ComPtr<orvane::IOrvane> doc;
};

TEST_F(CopyTest, NothingSelected)
{
    show(u"{\"a\":1}");
    for (auto command : {Copy, CopyValue, DblClick})
        EXPECT_EQ(run(command, nullptr), std::nullopt);
    // The commands did not touch the clipboard at all, not even to put an empty text on it.
    EXPECT_EQ(clipboard.puts, 0);
}

TEST_F(CopyTest, Values)
{
    show(u"{\"n\":null,\"t\":true,\"f\":false,\"r\":1.5,\"i\":-42,\"s\":\"line 1\\r\\nline\\t2 \\u4e2d\","
         u"\"o\":{\"a\":1,\"b\":[1,2.5],\"c\":\"x\"},\"m\":[[1,[2,3]],[\"deep\"]],\"e\":{}}");
    // A null pointer in the last two columns means that the command puts nothing on the clipboard.
    // This holds for "@1", a line of a string, though its caption can be copied.
    const struct {
        const char* caption;
        const char* copy;
        const char* value;
        const char* dblClick;
    } rows[] = {
        {"n (null)", "n (null)", "", ""},
        {"t (bool) true", "t (bool) true", "True", "True"},
        {"f (bool) false", "f (bool) false", "False", "False"},
        // The locale's decimal separator, unlike the caption's JSON text.
        {"r (f64) 1,5", "r (f64) 1,5", "1,5", "1,5"},
        {"i (i32) -42", "i (i32) -42", "-42", "-42"},
        {"s (str) line 1  line 2 ?", "s (str) line 1  line 2 ?", "line 1\r\nline\t2 ?", "line 1\r\nline\t2 ?"},
        {"@1 <0..6> line 1", "@1 <0..6> line 1", nullptr, nullptr},
        {"o { a (i16) 1, b:[#2], c: \"x\"}", "o { a (i16) 1, b:[#2], c: \"x\"}", "{\"a\":1,\"b\":[1,2.5],\"c\":\"x\"}",
         "{\"a\":1,\"b\":[1,2.5],\"c\":\"x\"}"},
        {"e {}", "e {}", "{}", "{}"},
        // Elements of arrays of arrays, through the whole index chain.
        {"#1 (i16) 3", "#1 (i16) 3", "3", "3"},
        {"#0 (str) deep", "#0 (str) deep", "deep", "deep"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.caption);
        TJSONNode* n = node(r.caption);
        EXPECT_EQ(run(Copy, n), r.copy);
        EXPECT_EQ(run(CopyValue, n), r.value ? std::optional<std::string>(r.value) : std::nullopt);
        EXPECT_EQ(run(DblClick, n), r.dblClick ? std::optional<std::string>(r.dblClick) : std::nullopt);
    }
}

TEST_F(CopyTest, ArraysHaveNoTextForm)
{
    // Both kinds of array are needed, as the message names the element type: [1,2] is held as an
    // array of Smallint, while the mixed or nested ones are arrays of Variant.
    show(u"{\"m\":[[1,[2,3]],[\"deep\"]],\"v\":[1,2]}");
    EXPECT_EQ(error(CopyValue, node("m [var#2]")), "Could not convert variant of type (Array Variant) into type (String)");
    EXPECT_EQ(error(DblClick, node("m [var#2]")), "Could not convert variant of type (Array Variant) into type (String)");
    EXPECT_EQ(error(CopyValue, node("v [i16#2]")), "Could not convert variant of type (Array Smallint) into type (String)");
    // The message ends in ")", which sorts before the full stop, so the report adds none.
    EXPECT_EQ(StandardErrorText(error(CopyValue, node("#1 [i16#2]"))),
              "Could not convert variant of type (Array Smallint) into type (String)");
}

TEST_F(CopyTest, ClipboardThatCannotBeOpened)
{
    show(u"{\"a\":1}");
    clipboard.failing = true;
    // A node has to be selected: without one the commands return before they open the clipboard,
    // and there would be no error to see.
    tree().Select(tree().FirstTopLevel());
    for (auto command : {Copy, CopyValue, DblClick}) {
        errors.messages.clear();
        EXPECT_FALSE(session.Dispatch([&] { (session.*command)(); }));
        EXPECT_EQ(errors.messages, Strings{"Cannot open clipboard"});
        EXPECT_EQ(StandardErrorText(errors.messages[0]), "Cannot open clipboard.");
    }
}

TEST_F(CopyTest, NodesWithoutADocument)
{
    // Starting without files leaves only the message node. It has a caption to copy but no
    // document to read a value from, so the two value commands do nothing and report no error.
    session.Start({});
    TJSONNode* message = tree().FirstTopLevel();
    EXPECT_EQ(run(Copy, message), "No file specified.");
    EXPECT_EQ(run(CopyValue, message), std::nullopt);
    EXPECT_EQ(run(DblClick, message), std::nullopt);
}

TEST_F(CopyTest, EmptyKeyCopiesTheWholeDocumentOnDoubleClick)
{
    // As with one file whose text is an array: every node has the empty key.
    show(u"{\"\":[1,[2,3]]}");
    const char* whole = "{\"\":[1,[2,3]]}";
    // With an empty key the double click takes the document as a whole, even from an element deep
    // in the array, while Copy value follows the indexes: for "#1 (i16) 3" the first gives
    // {"":[1,[2,3]]} and the second 3.
    EXPECT_EQ(run(DblClick, node(" [var#2]")), whole);
    EXPECT_EQ(run(DblClick, node("#0 (i16) 1")), whole);
    EXPECT_EQ(run(DblClick, node("#1 (i16) 3")), whole);
    EXPECT_EQ(run(CopyValue, node("#0 (i16) 1")), "1");
    EXPECT_EQ(run(CopyValue, node("#1 (i16) 3")), "3");
    EXPECT_EQ(error(CopyValue, node("#1 [i16#2]")), "Could not convert variant of type (Array Smallint) into type (String)");
    // A member under the empty key inside a nested object: its document is copied.
    tree().Clear();
    show(u"{\"o\":{\"\":5,\"p\":6}}");
    EXPECT_EQ(run(DblClick, node(" (i16) 5")), "{\"\":5,\"p\":6}");
    EXPECT_EQ(run(CopyValue, node(" (i16) 5")), "5");
}

TEST_F(CopyTest, FileNodes)
{
    TempFolder dir;
    const std::string a = dir.write("a.json", "{\"x\":1}");
    const std::string b = dir.write("b.json", "[1,2]");
    session.Start({a, b});
    TJSONNode* fa = tree().TopLevel(0);
    TJSONNode* fb = tree().TopLevel(1);
    EXPECT_EQ(run(DblClick, fa), "{\"x\":1}");
    EXPECT_EQ(run(DblClick, fb), "{\"\":[1,2]}");
    // Copy value reads the value under the empty key.
    EXPECT_EQ(run(CopyValue, fa), "");
    EXPECT_EQ(error(CopyValue, fb), "Could not convert variant of type (Array Smallint) into type (String)");
    EXPECT_EQ(run(Copy, fb), b);
}

TEST_F(CopyTest, ObjectReferencesThatAreNoDocument)
{
    // Lives on the stack and only counts its references, so everything that refers to it must let
    // go before the test returns.
    orvane::testing::CountingUnknown plain;
    {
        doc = orvane::NewDocument();
        ComPtr<orvane::IOrvane> inner = ParseDoc(u"{\"q\":1}");
        doc->SetItem(u"u", Variant::fromUnknown(&plain));
        doc->SetItem(u"nil", Variant::fromUnknown(nullptr));
        doc->SetItem(u"d", Variant::fromDispatch(inner.get()));
        ShowDocument(tree(), nullptr, *doc);
        TJSONNode* u = tree().TopLevel(0);
        TJSONNode* nil = tree().TopLevel(1);
        TJSONNode* d = tree().TopLevel(2);
        // Copy value passes over a reference that gives no document, null included, without an
        // error, whereas the double click tries to turn it into text and fails.
        EXPECT_EQ(run(CopyValue, u), std::nullopt);
        EXPECT_EQ(run(CopyValue, nil), std::nullopt);
        EXPECT_EQ(error(DblClick, u), "Could not convert variant of type (Unknown) into type (String)");
        EXPECT_EQ(error(DblClick, nil), "Could not convert variant of type (Unknown) into type (String)");
        // A document held as a dispatch value: Copy value tries it, the double click does not.
        EXPECT_EQ(run(CopyValue, d), "{\"q\":1}");
        EXPECT_EQ(error(DblClick, d), "Could not convert variant of type (Dispatch) into type (String)");
        // The document is a fixture member and would outlive the counting object above. Tree and
        // document are therefore released here, and the count of zero afterwards shows that no
        // reference was left behind.
        tree().Clear();
        doc.reset();
    }
    EXPECT_EQ(plain.refs, 0);
}

TEST_F(CopyTest, ADecimalHasNoTextForm)
{
    const std::string noText = "Could not convert variant of type (Decimal) into type (String)";
    doc = orvane::NewDocument();
    doc->SetItem(u"o", Variant::fromUnknown(ParseDoc(u"{}").get()));
    doc->SetItem(u"dec", Variant::fromDecimal({2, 0, 0, 125}));
    // In a preview it shows "?"; its own caption stops at the label.
    ComPtr<orvane::IOrvane> o = orvane::platform::query<orvane::IOrvane>(doc->GetItem(u"o").unknown());
    o->SetItem(u"d", Variant::fromDecimal({2, 0, 0, 125}));
    // The error comes from making the caption of the second item, after its node was added, so
    // both nodes are in the tree. Within a preview the same failure is caught and shown as "?",
    // which is why the first item gets through.
    expectError<orvane::platform::EVariantTypeCastError>([&] { ShowDocument(tree(), nullptr, *doc); }, noText);
    ASSERT_EQ(tree().TopLevelCount(), 2);
    EXPECT_EQ(tree().TopLevel(0)->Caption(), "o { d (dec) ?}");
    TJSONNode* dec = tree().TopLevel(1);
    EXPECT_EQ(dec->Caption(), "dec");
    EXPECT_EQ(error(CopyValue, dec), noText);
    EXPECT_EQ(error(DblClick, dec), noText);
    tree().Clear();
    doc.reset();
}

TEST_F(CopyTest, CopyTextsWithoutASession)
{
    // The functions behind the commands accept a null node themselves, without the session
    // checking first.
    EXPECT_EQ(CopyCaptionText(nullptr), std::nullopt);
    EXPECT_EQ(CopyValueText(nullptr), std::nullopt);
    EXPECT_EQ(DoubleClickText(nullptr), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The standard error report's text

TEST(StandardErrorText, FullStopAfterCharactersThatSortAfterIt)
{
    // A full stop is added only if the last character sorts after "." (2E): "/" (2F), digits and
    // letters get one; ")" (29), "," (2C), "-" (2D), blanks and line ends do not, nor does "."
    // itself. Bytes from 80 up must compare as unsigned: E9 taken as a signed char is negative and
    // would get no full stop. An empty message stays empty.
    const struct {
        const char* message;
        const char* text;
    } rows[] = {
        {"", ""},
        {"Cannot open clipboard", "Cannot open clipboard."},
        {"Done.", "Done."},
        {"Could not convert variant of type (Array Variant) into type (String)",
         "Could not convert variant of type (Array Variant) into type (String)"},
        {"ends in a blank ", "ends in a blank "},
        {"ends in a dash -", "ends in a dash -"},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a slash /", "ends in a slash /."},
        {"ends in a digit 9", "ends in a digit 9."},
        {"No such file or directory", "No such file or directory."},
        {"caf\xe9", "caf\xe9."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},
        {"line\r\n", "line\r\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(StandardErrorText(r.message), r.text);
    }
}

TEST(StandardErrorText, MessagesOfCaughtErrors)
{
    EXPECT_EQ(ErrorMessage(EClipboardException()), "Cannot open clipboard");
    // A fixed text, not what() of the exception, whose wording the C++ standard leaves to the
    // library.
    EXPECT_EQ(ErrorMessage(std::bad_alloc()), "Out of memory");
    EXPECT_EQ(ErrorMessage(std::runtime_error("plain")), "plain");
    testing::SessionFixture f;
    EXPECT_FALSE(f.session.Dispatch([] { throw std::bad_alloc(); }));
    EXPECT_TRUE(f.session.Dispatch([] {}));
    // A single message after both calls: the failing one reported its error once and the
    // successful one added nothing.
    EXPECT_EQ(f.errors.messages, Strings{"Out of memory"});
}

} // namespace
} // namespace kavelo
