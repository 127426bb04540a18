// The search over values against the search over nodes: on fixtures and random trees, the same
// sequences of searches (either way, found or not, from various selections, between expansions)
// run both ways must end on the same nodes and leave the same state behind, for every node the
// node walk made (made in the other tree now, as something reaching it would make it) and for
// the children of those it did not make.
#include "viewer/search.h"

#include "orvane/platform/codepage.h"
#include "viewer/expansion.h"
#include "viewer/viewer_fakes.h"
#include "support/node_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using namespace orvane::platform;
using testing::CodePageScope;
using testing::ParseDoc;

std::vector<int> rowsOf(const TJSONNode* node)
{
    std::vector<int> rows;
    for (const TJSONNode* n = node; n; n = n->Parent())
        rows.insert(rows.begin(), n->Row());
    return rows;
}

TJSONNode* nodeAt(TNodeTree& tree, const std::vector<int>& rows)
{
    TJSONNode* n = nullptr;
    for (int r : rows)
        n = tree.Child(n, r);
    return n;
}

std::string rowsText(const std::vector<int>& rows)
{
    std::string s;
    for (int r : rows)
        s += "/" + std::to_string(r);
    return s.empty() ? "(top)" : s;
}

// One tree searched over nodes, one over values, from the same documents.
struct Pair {
    testing::SessionFixture nodes, values;
    int escapeAt = 0;
    TNodeTree& oldTree() { return nodes.session.Tree(); }
    TNodeTree& newTree() { return values.session.Tree(); }

    void show(const std::u16string& json)
    {
        ShowDocument(oldTree(), nullptr, *ParseDoc(json));
        ShowDocument(newTree(), nullptr, *ParseDoc(json));
    }
    void start(const std::vector<std::string>& files)
    {
        nodes.session.Start(files);
        values.session.Start(files);
    }

    // One search each way: both end on the same place.
    void search(const std::string& text, bool forward)
    {
        SCOPED_TRACE((forward ? "forward " : "backward ") + text);
        MakeChildren make = [this](TJSONNode& n) {
            bool allow = true;
            nodes.session.NodeExpanding(n, allow);
        };
        // Escape from the look numbered `escapeAt` on, both ways alike.
        int looks = 0;
        auto stop = [&] { return escapeAt > 0 && ++looks >= escapeAt; };
        FoundCaption found;
        {
            TreeUpdate update(oldTree());
            found = testing::NodeFindCaption(oldTree(), oldTree().Selected(), text, forward, make, stop);
        }
        if (!found.stopped)
            oldTree().Select(found.node);
        values.cursor.escapeFromLook = escapeAt;
        values.cursor.looks = 0;
        values.session.SetFindText(text);
        values.session.Search(forward);
        ASSERT_EQ(rowsText(rowsOf(newTree().Selected())), rowsText(rowsOf(oldTree().Selected())));
    }

    void select(const std::vector<int>& rows)
    {
        oldTree().Select(nodeAt(oldTree(), rows));
        newTree().Select(nodeAt(newTree(), rows));
    }
    void expand(const std::vector<int>& rows)
    {
        if (rows.empty())
            return;
        oldTree().Expand(nodeAt(oldTree(), rows));
        newTree().Expand(nodeAt(newTree(), rows));
    }

    // A node the node walk made, at random (for selections and expansions).
    std::vector<int> anyMade(std::mt19937& rng)
    {
        std::vector<const TJSONNode*> made;
        std::vector<const TJSONNode*> todo;
        for (int r = 0; r < oldTree().TopLevelCount(); ++r)
            if (oldTree().IsMade(nullptr, r))
                todo.push_back(oldTree().Child(nullptr, r));
        while (!todo.empty()) {
            const TJSONNode* n = todo.back();
            todo.pop_back();
            made.push_back(n);
            for (int r = 0; r < n->ChildCount(); ++r)
                if (oldTree().IsMade(n, r))
                    todo.push_back(n->Child(r));
        }
        if (made.empty())
            return {}; // none
        return rowsOf(made[rng() % made.size()]);
    }

    // Every node the node walk made, and every child of those, the same in the other tree.
    void compareAll()
    {
        struct Item {
            const TJSONNode* old;
            std::vector<int> rows;
        };
        std::vector<Item> todo;
        ASSERT_EQ(newTree().TopLevelCount(), oldTree().TopLevelCount());
        for (int r = 0; r < oldTree().TopLevelCount(); ++r)
            todo.push_back({oldTree().Child(nullptr, r), {r}});
        while (!todo.empty()) {
            Item item = todo.back();
            todo.pop_back();
            const TJSONNode* o = item.old;
            const TJSONNode* n = nodeAt(newTree(), item.rows);
            SCOPED_TRACE(rowsText(item.rows) + " " + o->Caption());
            ASSERT_EQ(n->Caption(), o->Caption());
            ASSERT_EQ(n->HasChildren(), o->HasChildren());
            ASSERT_EQ(n->ChildrenLoaded(), o->ChildrenLoaded());
            ASSERT_EQ(n->ChildCount(), o->ChildCount());
            ASSERT_EQ(n->Expanded(), o->Expanded());
            for (int r = 0; r < o->ChildCount(); ++r) {
                std::vector<int> rows = item.rows;
                rows.push_back(r);
                todo.push_back({o->Child(r), rows});
            }
        }
    }
};

// Random documents: small keys and words that searches find, nesting, strings with and without
// line breaks, empty containers.
class RandomJson {
public:
    explicit RandomJson(uint32_t seed) : rng_(seed) {}
    std::u16string object(int depth)
    {
        std::u16string s = u"{";
        const int n = int(rng_() % (depth > 3 ? 2 : 5));
        for (int i = 0; i < n; ++i) {
            if (i)
                s += u",";
            s += u"\"" + word() + std::u16string(1, char16_t(u'0' + i)) + u"\":" + value(depth + 1);
        }
        return s + u"}";
    }
    std::u16string value(int depth)
    {
        switch (rng_() % (depth > 4 ? 5 : 8)) {
        case 0: return std::u16string(u"") + char16_t(u'0' + rng_() % 10);
        case 1: return u"\"" + word() + (rng_() % 3 == 0 ? u"\\n" + word() : u"") + u"\"";
        case 2: return rng_() % 2 ? u"true" : u"null";
        case 3: return rng_() % 2 ? u"\"\"" : u"\"\\n\\t\"";
        case 4: return u"2.5";
        case 5:
        case 6: return object(depth);
        default: {
            std::u16string s = u"[";
            const int n = int(rng_() % 4);
            for (int i = 0; i < n; ++i)
                s += (i ? u"," : u"") + value(depth + 1);
            return s + u"]";
        }
        }
    }
    std::mt19937& rng() { return rng_; }

private:
    std::u16string word()
    {
        static const char16_t* const words[] = {u"a", u"b", u"one", u"Two", u"ab"};
        return words[rng_() % 5];
    }
    std::mt19937 rng_;
};

const char* const kTexts[] = {"a", "b", "one", "two", "(str)", "#1", "@1", "{", "zz", "", "1", "ab", "[]", "(null)"};

// A sequence of searches, selections and expansions on both trees.
void runSequence(Pair& pair, std::mt19937& rng, int ops)
{
    for (int i = 0; i < ops; ++i) {
        const uint32_t what = rng() % 10;
        if (what < 6) {
            pair.search(kTexts[rng() % std::size(kTexts)], rng() % 2 == 0);
        } else if (what < 8) {
            pair.select(pair.anyMade(rng));
        } else if (what < 9) {
            pair.expand(pair.anyMade(rng));
        } else {
            pair.select({});
        }
        if (::testing::Test::HasFatalFailure())
            return;
    }
    pair.compareAll();
}

TEST(SearchWalk, RandomTreesAgreeWithTheNodeWalk)
{
    CodePageScope cp{CP_WINDOWS_1252};
    testing::TempFolder dir;
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomJson gen(seed);
        Pair pair;
        const std::u16string json = seed % 4 == 0 ? u"{\"\":" + gen.value(0) + u"}" : gen.object(0);
        if (seed % 2) {
            pair.show(json);
        } else {
            // Loaded from a file: read from its flat record.
            std::string text;
            for (char16_t c : json)
                text += char(c);
            pair.start({dir.write("r" + std::to_string(seed) + ".json", seed % 4 == 0 && text[4] == '[' ? text.substr(4, text.size() - 5) : text)});
        }
        runSequence(pair, gen.rng(), 16);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(SearchWalk, FixturesAgreeWithTheNodeWalk)
{
    CodePageScope cp{CP_WINDOWS_1252};
    const std::u16string fixtures[] = {
        u"{\"a\":\"one\",\"b\":{\"c\":\"two\",\"d\":[3,\"four\"]},\"e\":\"five\"}",
        u"{\"list\":[[1,[2,[3]]],[],{}],\"s\":\"x\\ny\\r\\nz\",\"n\":null}",
        u"{\"\":[\"a\",\"b\"]}",
        u"{}",
        u"{\"only\":\"one\"}",
    };
    for (const std::u16string& json : fixtures) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            Pair pair;
            pair.show(json);
            runSequence(pair, rng, 10);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Escape held down: both stop on the same node and leave the same state (trees of more than a
// few hundred nodes, so that the stop is looked at).
TEST(SearchWalk, EscapeLeavesWhatTheNodeWalkLeaves)
{
    CodePageScope cp{CP_WINDOWS_1252};
    std::u16string json = u"{\"list\":[";
    for (int i = 0; i < 700; ++i)
        json += (i ? u"," : u"") + std::u16string(i % 7 ? u"{\"k\":\"v\\nw\",\"n\":[1,2]}" : u"\"s\"");
    json += u"],\"last\":\"needle\"}";
    testing::TempFolder dir;
    std::string text;
    for (char16_t c : json)
        text += char(c);
    const std::string file = dir.write("list.json", text);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Pair pair;
        // Half of them read from the file's flat record.
        if (seed % 2)
            pair.show(json);
        else
            pair.start({file});
        for (int i = 0; i < 4; ++i) {
            pair.escapeAt = int(rng() % 4); // 0: never
            pair.search(rng() % 2 ? "needle" : "zz", rng() % 2 == 0);
            if (rng() % 2)
                pair.select(pair.anyMade(rng));
            if (::testing::Test::HasFatalFailure())
                return;
        }
        pair.escapeAt = 0;
        pair.compareAll();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Several files: file nodes (nodes of their own that keep their documents) above the values.
TEST(SearchWalk, SeveralFilesAgreeWithTheNodeWalk)
{
    CodePageScope cp{CP_WINDOWS_1252};
    testing::TempFolder dir;
    const std::vector<std::string> files = {dir.write("a.json", "{\"a\":\"one\",\"b\":[1,\"two\"]}"),
                                            dir.write("b.json", "[{\"c\":\"one\\ntwo\"},3]"),
                                            dir.write("c.json", "{}")};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Pair pair;
        pair.start(files);
        runSequence(pair, rng, 10);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace kavelo
