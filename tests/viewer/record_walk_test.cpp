// Walks of a record's container from guessed starts (FlatGuessStart, FlatWalk::RunTo), as
// kavelo-tree cuts a long list among threads: a walk from a true start stops exactly on a guess
// only when the guess is a true start, and a walk from any word stays inside the container.
#include "orvane/load.h"
#include "orvane_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using orvane::access::FlatWalk;
using orvane::access::ValueRef;

// The containers to walk: the document's object, and its items that are arrays or objects.
struct Walked {
    orvane::LoadResult loaded;
    const orvane::access::Record* record = nullptr;
    std::vector<ValueRef> containers;
};

Walked walked(const std::string& text)
{
    Walked w;
    w.loaded = orvane::LoadBytes(text);
    const orvane::access::Document* doc = orvane::access::OwnDocument(w.loaded.document.get());
    uint64_t word = 0;
    w.record = doc ? orvane::access::FlatRecordOf(*doc, word) : nullptr;
    if (!w.record)
        return w;
    const ValueRef root = ValueRef::Flat(word);
    w.containers.push_back(root);
    for (FlatWalk items(*w.record, root); items.Next();) {
        const auto kind = orvane::access::FlatKind(*w.record, items.Value());
        if ((kind & orvane::platform::VT_ARRAY) || kind == orvane::platform::VT_UNKNOWN)
            w.containers.push_back(items.Value());
    }
    return w;
}

std::string repeated(int n, const std::string& open, const std::string& close, std::string (*one)(int))
{
    std::string s = open;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + one(i);
    return s + close;
}

TEST(RecordWalkTest, AWalkFromATrueStartStopsOnAGuessOnlyWhenItIsOne)
{
    const std::vector<std::string> texts = {
        repeated(300, "[", "]", [](int i) { return "{\"a\":" + std::to_string(i) + ",\"o\":{\"b\":[1,{\"c\":2}]},\"s\":\"x\"}"; }),
        repeated(300, "[", "]", [](int i) {
            const char* v[] = {"1.5", "-3", "9007199254740993", "\"t\"", "null", "false", "[]", "{}", "[[1],[2.5]]", "70000"};
            return std::string(v[i % 10]);
        }),
        repeated(300, "{", "}", [](int i) { return "\"k" + std::to_string(i) + "\":{\"v\":{\"w\":" + std::to_string(i) + "}}"; }),
        repeated(300, "{\"list\":[", "],\"n\":[]}", [](int i) { return std::to_string(i * 1000.25); }),
        "[]",
        "{}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const Walked w = walked(text);
        // An empty text may keep no record.
        if (text.size() <= 2 && !w.record)
            continue;
        ASSERT_TRUE(w.record);
        for (const ValueRef c : w.containers) {
            // Where each item or element starts, walked one by one.
            std::vector<uint64_t> starts;
            FlatWalk one(*w.record, c);
            for (starts.push_back(one.NextWord()); one.Next();)
                starts.push_back(one.NextWord());
            const uint64_t first = starts.front();
            const uint64_t end = one.EndWord();
            ASSERT_EQ(starts.back(), end);
            ASSERT_EQ(starts.size(), orvane::access::FlatCount(*w.record, c) + 1u);
            for (uint64_t from = first; from <= end; ++from) {
                const uint64_t guess = orvane::access::FlatGuessStart(*w.record, c, from);
                ASSERT_GE(guess, from);
                ASSERT_LE(guess, end);
                FlatWalk walk(*w.record, c);
                const bool landed = walk.RunTo(guess);
                const auto at = std::find(starts.begin(), starts.end(), guess);
                ASSERT_EQ(landed, at != starts.end()) << from;
                if (landed) {
                    EXPECT_EQ(uint32_t(walk.Position() + 1), uint32_t(at - starts.begin()));
                }
                // From any word, a walk ends inside the container.
                FlatWalk astray(*w.record, c);
                astray.StartAt(from, 0);
                astray.RunTo(end);
                EXPECT_LE(astray.NextWord(), end);
            }
        }
    }
}

} // namespace
} // namespace kavelo
