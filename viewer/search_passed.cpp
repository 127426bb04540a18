/*
 * Keeps the passed stretches as a sorted list of disjoint spans, whose bounds are row paths, and
 * derives from them what made nodes answer. Add merges a new stretch into the list and then
 * recomputes the nodes on the way down to its bounds; Refresh does the same for one node with the
 * spans as they stand. The result goes two ways: None, Part or All into the tree, and for Part
 * also the child rows where the state changes into rows_, keyed by node, which ChildPassed reads.
 */
#include "viewer/search_passed.h"

#include <algorithm>

namespace kavelo {

int TSearchPassed::compare(const Bound& a, const Bound& b) noexcept
{
    // The end sorts after every path, and two ends are equal.
    if (a.end || b.end)
        return int(a.end) - int(b.end);
    const size_t n = std::min(a.path.size(), b.path.size());
    for (size_t i = 0; i < n; ++i)
        if (a.path[i] != b.path[i])
            return a.path[i] < b.path[i] ? -1 : 1;
    // A path comes before the paths that begin with it.
    return a.path.size() < b.path.size() ? -1 : a.path.size() > b.path.size() ? 1 : 0;
}

TSearchPassed::Bound TSearchPassed::boundOf(const TJSONNode* node)
{
    Bound b;
    if (!node) {
        b.end = true;
        return b;
    }
    for (const TJSONNode* n = node; n; n = n->Parent())
        b.path.push_back(uint32_t(n->Row()));
    // The rows were gathered from the node upwards, while compare needs the top-level row first.
    std::reverse(b.path.begin(), b.path.end());
    return b;
}

void TSearchPassed::Add(TNodeTree& tree, const TJSONNode* from, const TJSONNode* to)
{
    if (!from && !to) {
        spans_.assign(1, Span{Bound{}, Bound{{}, true}});
        for (const auto& entry : rows_)
            tree.SetSubtreePassed(const_cast<TJSONNode*>(entry.first), TNodeTree::Passed::All);
        rows_.clear();
        return;
    }
    // boundOf turns none into the end, so a missing from must be given as the empty path, the
    // beginning.
    Span s{from ? boundOf(from) : Bound{}, boundOf(to)};
    // An empty or reversed stretch changes nothing, which keeps every stored span non-empty.
    if (compare(s.from, s.to) >= 0)
        return;
    // Joined with every stretch it meets or touches.
    auto first = std::find_if(spans_.begin(), spans_.end(), [&](const Span& x) { return compare(x.to, s.from) >= 0; });
    auto last = first;
    // Equality counts as touching because to is excluded: a stretch from [0] to [3] and one from
    // [3] to [5] become [0] to [5].
    while (last != spans_.end() && compare(last->from, s.to) <= 0)
        ++last;
    if (first != last) {
        if (compare(first->from, s.from) < 0)
            s.from = first->from;
        // The spans are in order and apart, so the last one joined has the furthest end.
        if (compare((last - 1)->to, s.to) > 0)
            s.to = (last - 1)->to;
    }
    first = spans_.erase(first, last);
    spans_.insert(first, std::move(s));
    if (from)
        refresh(tree, from);
    if (to)
        refresh(tree, to);
}

void TSearchPassed::Refresh(TNodeTree& tree, const TJSONNode& node)
{
    refresh(tree, &node);
}

void TSearchPassed::SetAllPassed(TNodeTree& tree, TJSONNode* node)
{
    // The old state must be read before it is overwritten, as it tells whether rows are kept for
    // the node.
    if (tree.SubtreePassed(node) == TNodeTree::Passed::Part)
        rows_.erase(node);
    tree.SetSubtreePassed(node, TNodeTree::Passed::All);
}

bool TSearchPassed::ChildPassed(const TJSONNode& parent, uint32_t row) const noexcept
{
    const auto it = rows_.find(&parent);
    if (it == rows_.end())
        return false;
    const auto& after = it->second.after;
    auto at = std::lower_bound(after.begin(), after.end(), row,
                               [](const std::pair<uint32_t, bool>& e, uint32_t r) { return e.first < r; });
    // The entry before the found one holds the state. With before false and after {(2, true), (5,
    // false)}, row 1 gives false, row 3 true and row 6 false.
    return at == after.begin() ? it->second.before : (at - 1)->second;
}

// Needs a node that is not null. Carries every bound down the chain one level at a time, so that
// each node is judged by comparing single rows instead of whole paths.
void TSearchPassed::refresh(TNodeTree& tree, const TJSONNode* node)
{
    // The nodes from the top down to node: the root (what the top level holds) first.
    std::vector<TJSONNode*> chain;
    std::vector<uint32_t> rows;
    for (const TJSONNode* n = node; n; n = n->Parent()) {
        chain.push_back(const_cast<TJSONNode*>(n));
        rows.push_back(uint32_t(n->Row()));
    }
    // The chain ends up one longer than rows: rows[depth] is the row of chain[depth + 1] under
    // chain[depth].
    chain.push_back(const_cast<TJSONNode*>(&chain.back()->ParentOrRoot()));
    std::reverse(chain.begin(), chain.end());
    std::reverse(rows.begin(), rows.end());

    // Where each bound lies against the node on the way down, whose path is the first `depth`
    // rows: before it, it, below it, or after its subtree.
    enum Rel : uint8_t { Before, Same, Below, After };
    struct Entry {
        const Bound* bound;
        Rel rel;
    };
    std::vector<Entry> froms, tos;
    for (const Span& s : spans_) {
        froms.push_back({&s.from, s.from.end ? After : s.from.path.empty() ? Before : Below});
        tos.push_back({&s.to, s.to.end ? After : s.to.path.empty() ? Before : Below});
    }
    std::vector<uint32_t> listed;
    std::vector<std::pair<uint32_t, bool>> after;
    for (size_t depth = 0; depth < chain.size(); ++depth) {
        TJSONNode* x = chain[depth];
        // Whether the places right after the subtree of child r (r = -1: right after x) lie in
        // a stretch.
        auto passedAfter = [&](int64_t r) {
            for (size_t i = 0; i < froms.size(); ++i) {
                const Entry& f = froms[i];
                const Entry& t = tos[i];
                // A bound at or inside child r lies before the place after r's subtree. With r =
                // -1 no child row qualifies, so only a from at x or earlier counts.
                const bool fromBefore = f.rel == Before || f.rel == Same || (f.rel == Below && int64_t(f.bound->path[depth]) <= r);
                const bool toAfter = t.rel == After || (t.rel == Below && int64_t(t.bound->path[depth]) > r);
                if (fromBefore && toAfter)
                    return true;
            }
            return false;
        };
        // Only children that are a bound or contain one can be passed in part; the rows between
        // them lie wholly inside or outside a stretch.
        listed.clear();
        for (const std::vector<Entry>* list : {&froms, &tos})
            for (const Entry& e : *list)
                if (e.rel == Below)
                    listed.push_back(e.bound->path[depth]);
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        const bool before = passedAfter(-1);
        after.clear();
        for (uint32_t r : listed)
            after.emplace_back(r, passedAfter(r));
        // One answer for every row that is not listed (the listed ones are made nodes): no rows
        // to keep.
        const uint32_t count = uint32_t(tree.ChildCount(depth == 0 ? nullptr : x));
        int uniform = -1; // -1 none seen, 0/1 the one state seen, 2 several
        auto see = [&](bool state) { uniform = uniform == -1 ? int(state) : uniform == int(state) ? uniform : 2; };
        uint32_t next = 0;
        bool state = before;
        for (const auto& [r, a] : after) {
            // Adjacent listed rows leave no row between them, so the state there must not count.
            // With 6 children, before false and after {(2, true)}, rows 0 and 1 give false and
            // rows 3 to 5 true, hence Part.
            if (r > next)
                see(state);
            next = r + 1;
            state = a;
        }
        if (next < count)
            see(state);
        // The tree takes null for the top level, while rows_ is keyed by the root node itself.
        TJSONNode* target = depth == 0 ? nullptr : x;
        if (uniform == 2) {
            tree.SetSubtreePassed(target, TNodeTree::Passed::Part);
            Rows& kept = rows_[x];
            kept.before = before;
            kept.after = after;
        } else {
            if (tree.SubtreePassed(target) == TNodeTree::Passed::Part)
                rows_.erase(x);
            // A node without unlisted rows, such as one with no children, leaves uniform at -1 and
            // gets None.
            tree.SetSubtreePassed(target, uniform == 1 ? TNodeTree::Passed::All : TNodeTree::Passed::None);
        }
        // The last node has no entry in rows to go down by.
        if (depth + 1 == chain.size())
            break;
        const uint32_t down = rows[depth];
        for (std::vector<Entry>* list : {&froms, &tos}) {
            for (Entry& e : *list) {
                if (e.rel == Same) {
                    // A node comes before its own children in pre-order.
                    e.rel = Before;
                } else if (e.rel == Below) {
                    const uint32_t at = e.bound->path[depth];
                    // Going down to row 2 from the top, [1, 7] becomes Before, [3] After, [2]
                    // Same, and [2, 4] stays Below. Below thus guarantees that path[depth] exists
                    // at the next level.
                    e.rel = at < down ? Before : at > down ? After : e.bound->path.size() == depth + 1 ? Same : Below;
                }
            }
        }
    }
}

} // namespace kavelo
