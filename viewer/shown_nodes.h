// The walk over the shown nodes of a tree: the top-level nodes and the children of every
// expanded shown node, in pre-order, each with its level. What kavelo-tree prints, the rows the
// window's tree view lists, and what tests compare them with.
//
//     for (ShownNodeWalk w(tree); w.Node(); w.Next())
//         use(*w.Node(), w.Level());
//
// Only the children the tree has reported to its observer count (outside an update bracket,
// all of them), so that a view walking mid-report agrees with its model. A loop, not a
// recursion: a tree a million levels deep costs nothing more.
#pragma once

#include "viewer/node_tree.h"

#include <cstdint>

namespace kavelo {

class ShownNodeWalk {
public:
    // Over the whole tree, from its first top-level node (level 0).
    explicit ShownNodeWalk(const TNodeTree& tree)
        : tree_(tree), node_(tree.ReportedChildCount(nullptr) > 0 ? tree.Child(nullptr, 0) : nullptr)
    {
    }
    // Over the subtree of top, top itself first at `level`; never above top.
    ShownNodeWalk(const TNodeTree& tree, TJSONNode* top, uint32_t level) noexcept
        : tree_(tree), top_(top), node_(top), level_(level)
    {
    }

    // The node reached, none once the walk is over.
    TJSONNode* Node() const noexcept { return node_; }
    uint32_t Level() const noexcept { return level_; }

    // On to the next shown node: into an expanded node's children, else onwards, climbing out
    // of finished lists.
    void Next()
    {
        TJSONNode* n = node_;
        if (n->Expanded() && tree_.ReportedChildCount(n) > 0) {
            node_ = tree_.Child(n, 0);
            ++level_;
            return;
        }
        while (n != top_) {
            TJSONNode* parent = n->Parent();
            if (n->Row() + 1 < tree_.ReportedChildCount(parent)) {
                node_ = tree_.Child(parent, n->Row() + 1);
                return;
            }
            if (!parent)
                break;
            n = parent;
            --level_;
        }
        node_ = nullptr;
    }

private:
    const TNodeTree& tree_;
    const TJSONNode* top_ = nullptr; // none: the whole tree
    TJSONNode* node_;
    uint32_t level_ = 0;
};

} // namespace kavelo
