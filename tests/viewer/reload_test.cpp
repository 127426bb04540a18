// Reload: files read again when they changed on disk, with the expanded nodes and the selection
// kept where their paths still exist; nothing when no file changed; a file that cannot be read
// leaves the window as it was.
#include "viewer/session.h"

#include "viewer/file_stamp.h"
#include "viewer/loader.h"
#include "viewer/node_path.h"
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using testing::CodePageScope;
using testing::DumpTree;
using testing::PathOf;
using testing::TempFolder;
using Strings = std::vector<std::string>;

class ReloadTest : public ::testing::Test, protected testing::SessionFixture {
protected:
    void SetUp() override
    {
        // Counts the loads, then loads as start-up does.
        session.SetFileLoader([this](const std::string& name, IMessageBox& b, const orvane::ParseOptions& options) {
            ++loads;
            return LoadFile(name, b, options);
        });
    }
    // Rewrites a file and moves its modification time on, as a second edit would.
    void Edit(const std::string& name, const std::string& text)
    {
        // The old time is read before writing and then moved on by exactly one second, so the edit
        // shows even when the clock's step is coarse. The file must exist, since last_write_time
        // throws otherwise.
        const auto before = std::filesystem::last_write_time(name);
        dir.write(std::filesystem::path(name).filename().string(), text);
        std::filesystem::last_write_time(name, before + std::chrono::seconds(1));
    }
    void Start(const std::vector<std::string>& args)
    {
        // An ASSERT in a helper leaves only the helper; the calling test runs on, though it is
        // marked as failed.
        ASSERT_TRUE(session.Dispatch([&] { session.Start(args); }));
    }
    void GoTo(const std::u16string& path)
    {
        session.GoToPath(path);
        // A path that cannot be followed is told through the message box, so an empty box means
        // that the node was reached.
        ASSERT_TRUE(box.texts.empty()) << box.texts.back();
    }
    std::string Selected() const
    {
        return PathOf(session.Tree().Selected());
    }
    CodePageScope cp{orvane::platform::CP_UTF8};
    TempFolder dir;
    // Counts files, not reloads: reading two files again adds 2.
    int loads = 0;
};

TEST_F(ReloadTest, AChangedFileIsReadAgainKeepingOpenNodesAndTheSelection)
{
    const std::string f = dir.write("a.json", R"({"a": {"b": [1, 2, {"c": 3}]}, "d": {"e": 4}, "f": {"g": 5}})");
    Start({f});
    TNodeTree& tree = session.Tree();
    // Going to c opens a, b and #2 on the way; going to d.e next moves the selection but leaves
    // them open.
    GoTo(u".a.b[2].c");
    GoTo(u".d.e");
    // Open nodes under a closed one stay open below it.
    tree.Expand(tree.TopLevel(2));
    // Closes only a; b and #2 keep their expanded state beneath it, which the dump cannot show
    // until a is opened again.
    tree.Collapse(tree.TopLevel(0));
    EXPECT_EQ(DumpTree(tree), "+ a { b:[#3]}\n"
                              "- d { e (i16) 4}\n"
                              "    e (i16) 4\n"
                              "- f { g (i16) 5}\n"
                              "    g (i16) 5\n");
    ASSERT_EQ(loads, 1);

    // The edit touches each case at once: b grows by one element, e turns from a number into a
    // string, f goes away and "new" arrives.
    Edit(f, R"({"a": {"b": [10, 20, {"c": 30}, 40]}, "d": {"e": "four", "x": 1}, "new": 1})");
    ASSERT_TRUE(session.Dispatch([&] { session.Reload(); }));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(DumpTree(tree), "+ a { b:[#4]}\n"
                              "- d { e: \"four\", x (i16) 1}\n"
                              "    e (str) four\n"
                              "    x (i16) 1\n"
                              "  new (i16) 1\n");
    // The selection is found again by its path and not by its caption, which changed from "e (i16)
    // 4" to "e (str) four".
    EXPECT_EQ(Selected(), "d { e: \"four\", x (i16) 1} / e (str) four");
    // Only a is expanded here, so b and #2 showing as open proves that the reload restored them
    // under a closed node.
    tree.Expand(tree.TopLevel(0));
    EXPECT_EQ(DumpTree(tree), "- a { b:[#4]}\n"
                              "  - b [var#4]\n"
                              "      #0 (i16) 10\n"
                              "      #1 (i16) 20\n"
                              "    - #2 { c (i16) 30}\n"
                              "        c (i16) 30\n"
                              "      #3 (i16) 40\n"
                              "- d { e: \"four\", x (i16) 1}\n"
                              "    e (str) four\n"
                              "    x (i16) 1\n"
                              "  new (i16) 1\n");
    EXPECT_EQ(session.Title(), f + " - Kavelo");
    EXPECT_TRUE(box.texts.empty());
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(cursor.depth, 0);
}

TEST_F(ReloadTest, TheOldDocumentsAreReleased)
{
    const std::string f = dir.write("a.json", R"({"a": {"b": [1, {"c": {}}]}, "d": [{"e": 1}, {"f": 2}]})");
    Start({f});
    TNodeTree& tree = session.Tree();
    // Expanding inside the walk makes a node's children before GetNext looks for them, so the loop
    // goes on into them and opens the whole tree.
    for (TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
        tree.Expand(n);
    // Taken with everything open, so the counts match later only if each reload opens the same
    // nodes again and lets go of the old documents.
    const int64_t alive = orvane::LiveObjectCount();
    for (int i = 0; i < 3; ++i) {
        // The text stays the same, so the number of objects should too; the later modification
        // time alone causes the reload.
        Edit(f, R"({"a": {"b": [1, {"c": {}}]}, "d": [{"e": 1}, {"f": 2}]})");
        session.Reload();
        EXPECT_EQ(orvane::LiveObjectCount(), alive);
    }
    EXPECT_EQ(loads, 4);
}

TEST_F(ReloadTest, NothingHappensWhenNoFileChanged)
{
    const std::string f = dir.write("a.json", R"({"a": {"b": 1}})");
    Start({f});
    TNodeTree& tree = session.Tree();
    // The address is kept to show that the tree was not rebuilt; an equal dump would not prove
    // that.
    const TJSONNode* top = tree.FirstTopLevel();
    session.Reload();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(tree.FirstTopLevel(), top);
    EXPECT_EQ(cursor.waits, 0);
    // Before start-up, and without files, there is nothing to read.
    SessionFixture none;
    none.session.Reload();
    none.session.Start({});
    none.session.Reload();
    EXPECT_EQ(DumpTree(none.session.Tree()), "  No file specified.\n");
    EXPECT_TRUE(none.errors.messages.empty());
}

TEST_F(ReloadTest, TheStampSeesEveryKindOfChange)
{
    const std::string f = dir.write("a.json", "{}");
    const FileStamp start = StampOf(f);
    EXPECT_TRUE(start.exists);
    EXPECT_EQ(StampOf(f), start);
    // The same size and modification time, written again: the change time moves.
    const auto time = std::filesystem::last_write_time(f);
    // "{}" and "[]" are both two bytes long, and the time is put back afterwards, so neither size
    // nor modification time can tell the two writes apart.
    dir.write("a.json", "[]");
    std::filesystem::last_write_time(f, time);
    const FileStamp rewritten = StampOf(f);
    EXPECT_EQ(rewritten.size, start.size);
    EXPECT_EQ(rewritten.modifiedNs, start.modifiedNs);
    // (The change time moves by the clock's step, which can be coarse: a rename always shows.)
    const std::string g = dir.write("b.json", "{}");
    std::filesystem::last_write_time(g, time);
    // The file moved into place has the same size and modification time as the first one, so the
    // stamps can differ only by something else they hold.
    std::filesystem::rename(g, f);
    EXPECT_NE(StampOf(f), start);
    std::filesystem::remove(f);
    EXPECT_FALSE(StampOf(f).exists);
    // A missing file gives the default stamp, so two stamps of a missing file are equal.
    EXPECT_EQ(StampOf(f), FileStamp());
}

TEST_F(ReloadTest, ASelectionWhosePathIsGoneGoesToTheNearestNodeLeft)
{
    const std::string f = dir.write("a.json", R"({"a": {"b": [1, 2, 3]}, "s": "one\ntwo\nthree"})");
    Start({f});
    TNodeTree& tree = session.Tree();
    GoTo(u".a.b[2]");
    // The array shrinks to one element, so [2] is gone while a and b remain, and the selection
    // moves up to b.
    Edit(f, R"({"a": {"b": [1]}, "s": "1\n2\n3"})");
    session.Reload();
    EXPECT_EQ(Selected(), "a { b:[#1]} / b [i16#1]");
    // A string's part: its row below the string again.
    tree.Expand(tree.TopLevel(1));
    // Child(1) is the second row, "@2 <2..3> 2": in "1\n2\n3" the second line starts at offset 2,
    // after one character and a line break, and ends before offset 3.
    tree.Select(tree.TopLevel(1)->Child(1));
    EXPECT_EQ(Selected(), "s (str) 1 2 3 / @2 <2..3> 2");
    Edit(f, R"({"a": 1, "s": "x\ny\nz"})");
    session.Reload();
    EXPECT_EQ(Selected(), "s (str) x y z / @2 <2..3> y");
    // The string has one line now, so there is no second row to return to and the string itself is
    // selected.
    Edit(f, R"({"s": "no parts"})");
    session.Reload();
    EXPECT_EQ(Selected(), "s (str) no parts");
    // Nothing left on the path: nothing selected.
    Edit(f, R"({"t": 1})");
    session.Reload();
    EXPECT_EQ(Selected(), "(none)");
    // One load at the start and one for each of the four edits.
    EXPECT_EQ(loads, 5);
}

TEST_F(ReloadTest, SeveralFilesAndArrayFiles)
{
    const std::string f0 = dir.write("a.json", R"([1, [2, 3]])");
    const std::string f1 = dir.write("b.json", R"({"k": {"v": 1}})");
    Start({f0, f1});
    TNodeTree& tree = session.Tree();
    // With two files each has its own top node, and the path that follows starts inside the file
    // whose node is selected.
    tree.Select(tree.TopLevel(1));
    GoTo(u".k.v");
    tree.Select(tree.TopLevel(0));
    // Indexes count from 0: [1] is the inner array [2, 3] and [0] its first element, 2.
    GoTo(u".[1][0]");
    Edit(f1, R"({"k": {"v": 2}, "w": 0})");
    session.Reload();
    // Only b.json changed, yet both files are read again: two loads at the start and two more
    // here.
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(DumpTree(tree), "- " + f0 + "\n"
                              "    #0 (i16) 1\n"
                              "  - #1 [i16#2]\n"
                              "      #0 (i16) 2\n"
                              "      #1 (i16) 3\n"
                              "- " + f1 + "\n"
                              "  - k { v (i16) 2}\n"
                              "      v (i16) 2\n"
                              "    w (i16) 0\n");
    EXPECT_EQ(Selected(), f0 + " / #1 [i16#2] / #0 (i16) 2");

    // One array file: its top node stays open, or closed, as it was.
    const std::string g = dir.write("c.json", R"([[1], 2])");
    SessionFixture one;
    ASSERT_TRUE(one.session.Dispatch([&] { one.session.Start({g}); }));
    TNodeTree& t = one.session.Tree();
    t.Collapse(t.FirstTopLevel());
    Edit(g, R"([[1], 2, 3])");
    one.session.Reload();
    // The caption now counts three elements, so the new text was read although the node stayed
    // closed.
    EXPECT_EQ(DumpTree(t), "+  [var#3]\n");
    t.Expand(t.FirstTopLevel());
    t.Expand(t.FirstTopLevel()->FirstChild());
    // The inner array gains an element while it is open, so both of its rows must show after the
    // reload.
    Edit(g, R"([[1, 0], 2, 3])");
    one.session.Reload();
    EXPECT_EQ(DumpTree(t), "-  [var#3]\n"
                           "  - #0 [i16#2]\n"
                           "      #0 (i16) 1\n"
                           "      #1 (i16) 0\n"
                           "    #1 (i16) 2\n"
                           "    #2 (i16) 3\n");
}

TEST_F(ReloadTest, AParseErrorIsShownAsAtStartUp)
{
    const std::string f = dir.write("a.json", R"({"a": 1, "b": 2})");
    Start({f});
    // The text breaks off after 17 characters, so the error is placed at 18, just past the end.
    Edit(f, R"({"a": 1, "b": [1,)");
    session.Reload();
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "Error loading \"" + f + "\":\r\nJSON Value expected\r\n(#18)\"... 1, \"b\": [1, >>> | <<< \"");
    // What was read before the error is shown: a is there, b is not. A file that cannot be opened
    // is treated otherwise and changes nothing in the window.
    EXPECT_EQ(DumpTree(session.Tree()), "  a (i16) 1\n");
    // Mended, it reads again.
    Edit(f, R"({"a": 1, "b": 2})");
    session.Reload();
    // The count is still 1, so the second reload added no message.
    EXPECT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(DumpTree(session.Tree()), "  a (i16) 1\n  b (i16) 2\n");
}

TEST_F(ReloadTest, AFileThatCannotBeReadLeavesTheWindowAsItWas)
{
    const std::string f0 = dir.write("a.json", R"({"a": 1})");
    const std::string f1 = dir.write("b.json", R"({"b": 2})");
    Start({f0, f1});
    TNodeTree& tree = session.Tree();
    tree.Expand(tree.TopLevel(0));
    tree.Select(tree.TopLevel(0)->FirstChild());
    const std::string shown = DumpTree(tree);
    // Compared by address below, which shows that the nodes were kept and not made again with
    // equal captions.
    const TJSONNode* selected = tree.Selected();
    std::filesystem::remove(f1);
    // The first file is still readable, but one failure must leave both untouched. The error goes
    // to errors and not to the message box.
    EXPECT_FALSE(session.Dispatch([&] { session.Reload(); }));
    EXPECT_EQ(errors.messages, Strings{"Cannot open file \"" + f1 + "\". No such file or directory"});
    EXPECT_EQ(DumpTree(tree), shown);
    EXPECT_EQ(tree.Selected(), selected);
    EXPECT_EQ(cursor.depth, 0);
    // Once it is back, Reload reads both.
    dir.write("b.json", R"({"b": 3})");
    ASSERT_TRUE(session.Dispatch([&] { session.Reload(); }));
    // This node was never opened, so the reload leaves it closed; a.json's node needs no such
    // call.
    tree.Expand(tree.TopLevel(1));
    EXPECT_EQ(DumpTree(tree), "- " + f0 + "\n    a (i16) 1\n- " + f1 + "\n    b (i16) 3\n");
    EXPECT_EQ(Selected(), f0 + " / a (i16) 1");

    // A file missing at start-up is read once it is there.
    const std::string late = dir.file("late.json");
    SessionFixture s;
    EXPECT_FALSE(s.session.Dispatch([&] { s.session.Start({late}); }));
    dir.write("late.json", R"({"x": 1})");
    // Reload takes no names, so the session must have kept the list from the Start that failed.
    ASSERT_TRUE(s.session.Dispatch([&] { s.session.Reload(); }));
    EXPECT_EQ(DumpTree(s.session.Tree()), "  x (i16) 1\n");
}

} // namespace
} // namespace kavelo
