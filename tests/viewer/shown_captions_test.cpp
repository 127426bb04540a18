// The captions of shown rows read without their nodes (ShownCaptions): each row's caption, whole
// or its first bytes, is the caption its node gives, for trees parsed and loaded from files (read
// from their flat records), several files, typed arrays, string parts, objects read through their
// nodes, in both code pages; and a list of a million rows is read without making a node.
#include "viewer/shown_captions.h"

#include "orvane/platform/codepage.h"
#include "viewer/expansion.h"
#include "viewer_fakes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using orvane::platform::CP_UTF8;
using orvane::platform::CP_WINDOWS_1252;
using orvane::platform::testing::CodePageScope;

// Every row's caption, as its node gives it.
std::vector<std::string> NodeCaptions(ShownRows& rows)
{
    rows.Ensure();
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.size(); ++r)
        out.push_back(rows[r]->Caption());
    return out;
}

// Opens the same input in two sessions, every top-level node's subtree expanded (keypad *): the
// containers' nodes are made, the leaves' not.
struct Sessions {
    testing::SessionFixture read, reference;
    ShownRows readRows, referenceRows;

    void start(const std::vector<std::string>& files)
    {
        for (testing::SessionFixture* s : {&read, &reference}) {
            s->session.Start(files);
            TNodeTree& tree = s->session.Tree();
            for (int t = 0; t < tree.TopLevelCount(); ++t)
                s->session.ExpandSubtree(tree.TopLevel(t));
        }
        readRows.SetTree(&read.session.Tree());
        referenceRows.SetTree(&reference.session.Tree());
        readRows.Ensure();
        referenceRows.Ensure();
    }
};

TEST(ShownCaptions, EachRowReadsAsItsNodeWouldCaptionIt)
{
    const char* const fixtures[] = {
        R"({"alpha": {"x": 1, "y": "find me"}, "beta": [1, 2.5, {"z": true}], "gamma": "line1\nline2\r\nline3",
            "empty": {}, "list": [], "": null, "caf\u00e9": "\u00c4rger \u212a", "big": 12345678901234567890})",
        R"([[1, [2, [3]]], [], {}, "a\nb", [true, false, null], [1.5, -2.25], ["x", "y"]])",
        // Duplicate keys: an object its record cannot list in order is read through its node.
        R"({"dup": {"k": 1, "k": 2, "j": [3]}, "after": {"dup": {"q": 1, "q": "two"}}})",
        R"({"deep": {"a": {"b": {"c": {"d": "e\nf"}}}}, "n": -0.0, "e": 1e300})",
        "[]",
        "{}",
    };
    for (const int cp : {CP_WINDOWS_1252, CP_UTF8}) {
        CodePageScope scope{cp};
        testing::TempFolder dir;
        int file = 0;
        std::vector<std::vector<std::string>> inputs;
        for (const char* json : fixtures)
            inputs.push_back({dir.write("f" + std::to_string(file++) + ".json", json)});
        // Several files: file nodes above the values.
        inputs.push_back({dir.write("s1.json", fixtures[0]), dir.write("s2.json", fixtures[1]), dir.write("s3.json", "{}")});
        for (const std::vector<std::string>& files : inputs) {
            SCOPED_TRACE(std::to_string(cp) + " " + files.front());
            Sessions s;
            s.start(files);
            ShownCaptions captions(s.read.session.Tree());
            std::vector<std::string> read;
            // Last row first, then from the top: a walk comes back to the start of a list.
            for (size_t k = 0; k < s.readRows.size(); ++k) {
                const size_t r = (k + s.readRows.size() - 1) % s.readRows.size();
                read.push_back(std::string(captions.Head(s.readRows, r, SIZE_MAX)));
            }
            if (!read.empty())
                std::rotate(read.begin(), read.begin() + 1, read.end());
            const std::vector<std::string> expected = NodeCaptions(s.referenceRows);
            ASSERT_EQ(read, expected);
            // Their first bytes, from a label's middle to past the value.
            for (const size_t bytes : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(12)}) {
                ShownCaptions heads(s.read.session.Tree());
                for (size_t r = 0; r < s.readRows.size(); ++r)
                    EXPECT_EQ(heads.Head(s.readRows, r, bytes), expected[r].substr(0, bytes)) << "row " << r << ", " << bytes;
            }
            // Read again once every node is made: through the nodes, the same.
            const std::vector<std::string> made = NodeCaptions(s.readRows);
            ShownCaptions again(s.read.session.Tree());
            for (size_t r = 0; r < s.readRows.size(); ++r)
                EXPECT_EQ(again.Head(s.readRows, r, SIZE_MAX), made[r]);
            EXPECT_EQ(made, expected);
        }
    }
}

TEST(ShownCaptions, AMillionRowsAreReadWithoutMakingANode)
{
    constexpr int n = 1000000;
    std::string json = "[";
    for (int i = 0; i < n; ++i)
        json += (i ? "," : "") + std::to_string(i % 1000 * 7);
    json += "]";
    testing::TempFolder dir;
    testing::SessionFixture f;
    f.session.Start({dir.write("n.json", json)});
    ShownRows rows;
    rows.SetTree(&f.session.Tree());
    rows.Ensure();
    ASSERT_EQ(rows.size(), size_t(n) + 1);
    const size_t made = f.session.Tree().NodeCount();
    // Labels alone, then labels and values (each child read), from the middle round to it.
    for (const size_t bytes : {size_t(4), size_t(64)}) {
        ShownCaptions captions(f.session.Tree());
        size_t total = 0;
        for (size_t k = 0; k <= size_t(n); ++k)
            total += captions.Head(rows, (k + 500000) % (size_t(n) + 1), bytes).size();
        EXPECT_GT(total, size_t(n) * 4);
        EXPECT_EQ(captions.Head(rows, 700001, bytes), std::string("#700000 (i32) 0").substr(0, bytes));
        EXPECT_EQ(captions.Head(rows, 1000, bytes), std::string("#999 (i32) 6993").substr(0, bytes));
    }
    EXPECT_EQ(f.session.Tree().NodeCount(), made);
    EXPECT_EQ(rows[700001]->Caption(), "#700000 (i32) 0");
}

} // namespace
} // namespace kavelo
