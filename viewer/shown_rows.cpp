#include "viewer/shown_rows.h"

#include "viewer/shown_nodes.h"

#include <algorithm>

namespace kavelo {

namespace {

// Splicing the list costs its length per node; past this many changed nodes one rebuild is
// cheaper.
constexpr size_t kMaxSplices = 16;

// The shown rows of the subtree of top, top first at `level`.
void appendShownSubtree(const TNodeTree& tree, TJSONNode* top, uint32_t level, std::vector<TJSONNode*>& nodes,
                        std::vector<uint32_t>& levels)
{
    for (ShownNodeWalk w(tree, top, level); w.Node(); w.Next()) {
        nodes.push_back(w.Node());
        levels.push_back(w.Level());
    }
}

} // namespace

void ShownRows::SetTree(const TNodeTree* tree) noexcept
{
    tree_ = tree;
    Invalidate();
}

void ShownRows::NoteToggled(TJSONNode* node)
{
    if (!valid_)
        return;
    if (toggled_.size() < kMaxSplices)
        toggled_.push_back(node);
    else
        Invalidate();
}

void ShownRows::Invalidate() noexcept
{
    valid_ = false;
    toggled_.clear();
    lookupNode_ = nullptr;
}

void ShownRows::Ensure()
{
    if (!valid_) {
        rebuild();
        return;
    }
    // Each splice reads the nodes' present state, so the order of the changes does not matter.
    for (TJSONNode* node : toggled_)
        splice(node);
    toggled_.clear();
}

void ShownRows::rebuild()
{
    nodes_.clear();
    levels_.clear();
    toggled_.clear();
    lookupNode_ = nullptr;
    valid_ = true;
    if (!tree_)
        return;
    for (ShownNodeWalk w(*tree_); w.Node(); w.Next()) {
        nodes_.push_back(w.Node());
        levels_.push_back(w.Level());
    }
}

void ShownRows::splice(TJSONNode* node)
{
    const int r = RowOf(node);
    if (r < 0)
        return; // not shown: its state shows when an ancestor opens
    const size_t at = size_t(r) + 1;
    const bool listed = at < nodes_.size() && levels_[at] > levels_[size_t(r)];
    const bool open = node->Expanded() && tree_->ReportedChildCount(node) > 0;
    if (open == listed)
        return;
    if (open) {
        std::vector<TJSONNode*> nodes;
        std::vector<uint32_t> levels;
        appendShownSubtree(*tree_, node, levels_[size_t(r)], nodes, levels);
        nodes_.insert(nodes_.begin() + std::ptrdiff_t(at), nodes.begin() + 1, nodes.end());
        levels_.insert(levels_.begin() + std::ptrdiff_t(at), levels.begin() + 1, levels.end());
    } else {
        size_t end = at;
        while (end < nodes_.size() && levels_[end] > levels_[size_t(r)])
            ++end;
        nodes_.erase(nodes_.begin() + std::ptrdiff_t(at), nodes_.begin() + std::ptrdiff_t(end));
        levels_.erase(levels_.begin() + std::ptrdiff_t(at), levels_.begin() + std::ptrdiff_t(end));
    }
}

int ShownRows::RowOf(const TJSONNode* node)
{
    if (!node)
        return -1;
    if (lookupNode_ == node && lookupRow_ >= 0 && size_t(lookupRow_) < nodes_.size() && nodes_[size_t(lookupRow_)] == node)
        return lookupRow_;
    const auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end())
        return -1;
    lookupNode_ = node;
    lookupRow_ = int(it - nodes_.begin());
    return lookupRow_;
}

} // namespace kavelo
