// Reference counts balance over real files: every file of the data corpus, plain and compressed,
// loaded, shown as a tree, expanded everywhere, copied from, searched through and closed must
// leave no library object alive (and, under the leak checker, no memory held).
#include "reliability/hostile_inputs.h"

#include "orvane/orvane.h"
#include "viewer/loader.h"
#include "viewer/session.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The four fakes record what the window's logic sends them, for checks after it is gone. This one
// ends each text with a newline, so `shown` stays empty only if no message came at all.
struct Box final : kavelo::IMessageBox {
    void ShowMessage(const std::string& text, const std::string&) override { shown += text + "\n"; }
    std::string shown;
};
struct Clipboard final : kavelo::IClipboard {
    void SetText(const std::string& text) override { bytes += text.size(); }
    size_t bytes = 0;
};
struct Cursor final : kavelo::IWaitCursor {
    void BeginWait() override { ++depth; }
    void EndWait() override { --depth; }
    // Begins minus ends, so 0 at the end means the calls balanced, nested ones included.
    int depth = 0;
};
struct Errors final : kavelo::IErrorReport {
    void ReportError(const std::string& message) override { reported.push_back(message); }
    std::vector<std::string> reported;
};

std::vector<std::string> dataFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(KAVELO_DATA_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path().string());
    // directory_iterator promises no order; sorting gives the same load order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string compressed(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // compressBound answers the worst-case size, so the buffer cannot be too small. compress2 then
    // overwrites n with the bytes really used, and the resize cuts off the rest.
    uLongf n = compressBound(uLong(bytes.size()));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), 6) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

TEST(Teardown, EveryCorpusFileThroughLoaderAndTreeLeavesNoObjectAlive)
{
    const std::vector<std::string> files = dataFiles();
    ASSERT_FALSE(files.empty()) << "no corpus files in " << KAVELO_DATA_DIR;
    reliability::ScratchDir dir;
    std::vector<std::string> args = files;
    for (const std::string& f : files)
        args.push_back(dir.write(fs::path(f).filename().string() + "z", compressed(f)));

    // The baseline is read before the first logic object exists, so library objects already alive
    // do not count against this test.
    const int64_t live = orvane::LiveObjectCount();
    Box box;
    Clipboard clipboard;
    Cursor cursor;
    Errors errors;
    {
        // One file at a time, as the one-file start-up shows it, then all of them together.
        for (const std::string& a : args) {
            SCOPED_TRACE(a);
            kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
            ASSERT_TRUE(logic.Dispatch([&] { logic.Start({a}); }));
            EXPECT_GT(logic.Tree().TopLevelCount(), 0);
        }
        kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
        ASSERT_TRUE(logic.Dispatch([&] { logic.Start(args); }));
        kavelo::TNodeTree& tree = logic.Tree();
        ASSERT_EQ(tree.TopLevelCount(), int(args.size()));
        // Without a rise here the final equality would prove nothing, as a count that never moves
        // is balanced too.
        EXPECT_GT(orvane::LiveObjectCount(), live);

        // Every node expanded; every copy command on every hundredth node.
        size_t n = 0;
        for (kavelo::TJSONNode* node = tree.FirstTopLevel(); node; node = node->GetNext(), ++n) {
            // Expansion comes before the loop's step to the next node, so the walk can go on into
            // children it adds.
            tree.Expand(node);
            // Nodes 0, 100, 200 and so on. The answers of Dispatch go unchecked here, because a
            // copy may report an error; the loop over errors.reported judges those.
            if (n % 100 == 0) {
                tree.Select(node);
                logic.Dispatch([&] { logic.CopyCaption(); });
                logic.Dispatch([&] { logic.CopyValue(); });
                logic.Dispatch([&] { logic.CopyOnDoubleClick(); });
            }
        }
        EXPECT_GT(tree.NodeCount(), size_t(100000));
        // A search that finds nothing walks the whole cycle.
        tree.Select(tree.FirstTopLevel());
        logic.SetFindText("no caption holds this text");
        ASSERT_TRUE(logic.Dispatch([&] { logic.Search(true); }));
        ASSERT_TRUE(logic.Dispatch([&] { logic.Search(false); }));
        // A search without a match must leave the selection where it was, in both directions.
        EXPECT_EQ(tree.Selected(), tree.FirstTopLevel());
    }
    EXPECT_EQ(box.shown, "") << "the corpus parses without error";
    EXPECT_EQ(cursor.depth, 0);
    // One kind of error is accepted, that of an array that has no conversion. rfind with position
    // 0 tests the start of the message.
    for (const std::string& e : errors.reported)
        EXPECT_TRUE(e.rfind("Could not convert variant of type (Array ", 0) == 0) << e;
    EXPECT_GT(clipboard.bytes, size_t(0));
    // Read after the block has destroyed the logic objects; inside it the open documents would
    // still count.
    EXPECT_EQ(orvane::LiveObjectCount(), live) << "library objects left alive after the window closed";
}

} // namespace
