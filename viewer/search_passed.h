// What the searches passed without making nodes there.
//
// A search walks the values of the tree as if every node had its children made, and compares
// their captions without making their nodes; the rules still make every node it passes and run
// its expansion. That state is kept here instead of in nodes: the stretches of the search order
// (the pre-order of the whole tree, every node's children made) that searches passed, and, for
// the nodes made meanwhile, two bits saying whether what lies below them was passed (none, all,
// or part of it: then the rows of their children where that changes are kept here). A node made
// later under a node whose part was passed comes out with its children made, as if the search
// had made it (TNodeTree::madePassed).
//
// A place in the search order is the path of rows from the top level down; the order of places
// is the order of their paths compared row by row, a path before the paths that begin with it.
// The bounds of the stretches are made nodes (the node a search started from, the one it ended
// on), so the nodes whose part was passed are few: the ancestors of those bounds. What a walk
// passes whole below a made node it marks All as it leaves it (SetAllPassed).
#pragma once

#include "viewer/node_tree.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavelo {

class TSearchPassed {
public:
    // Records that a search passed the stretch from `from` (included) to `to` (excluded), none
    // for the beginning and the end of the tree; both with none: the whole of it. Then sets what
    // the nodes from the top down to each bound, the bounds included, answer.
    void Add(TNodeTree& tree, const TJSONNode* from, const TJSONNode* to);
    // Sets the answers of the nodes from the top down to node (the stretches unchanged).
    void Refresh(TNodeTree& tree, const TJSONNode& node);
    // Everything below node was passed (a walk went through all of it).
    void SetAllPassed(TNodeTree& tree, TJSONNode* node);
    // Whether the child at `row` of a node whose part was passed lies in a passed stretch.
    bool ChildPassed(const TJSONNode& parent, uint32_t row) const noexcept;
    // Whether everything was passed.
    bool AllPassed() const noexcept { return spans_.size() == 1 && spans_[0].from.path.empty() && spans_[0].to.end; }

private:
    struct Bound {
        std::vector<uint32_t> path; // empty, and not end: the beginning
        bool end = false;
    };
    struct Span {
        Bound from, to;
    };
    // The rows of a node's children from which the passed state changes: the state before the
    // first listed row, and after each listed row's subtree.
    struct Rows {
        bool before = false;
        std::vector<std::pair<uint32_t, bool>> after;
    };
    static int compare(const Bound& a, const Bound& b) noexcept;
    static Bound boundOf(const TJSONNode* node);
    void refresh(TNodeTree& tree, const TJSONNode* node);

    std::vector<Span> spans_; // in order, apart from each other
    std::unordered_map<const TJSONNode*, Rows> rows_;
};

} // namespace kavelo
