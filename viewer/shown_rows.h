// The list of a tree's shown rows, as a view draws them: every shown node (ShownNodeWalk) with
// its level, made once and then kept up to date by splicing in or out the rows under the few
// nodes whose expanded state changed, or made again after many changes. Lookups of a node's row
// remember the last one, as a view asks for the same node many times in a row.
#pragma once

#include "viewer/node_tree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavelo {

class ShownRows {
public:
    // The tree whose rows are listed (none: no rows). The list is made again.
    void SetTree(const TNodeTree* tree) noexcept;

    // A node's expanded state changed: spliced at the next Ensure(), unless so many changed that
    // making the list again is cheaper.
    void NoteToggled(TJSONNode* node);
    // The list must be made again (rows came or went).
    void Invalidate() noexcept;
    // Whether Ensure() has work to do.
    bool Stale() const noexcept { return !valid_ || !toggled_.empty(); }
    // Brings the list up to date.
    void Ensure();

    // The rows, as last brought up to date.
    size_t size() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }
    TJSONNode* operator[](size_t row) const noexcept { return nodes_[row]; }
    uint32_t Level(size_t row) const noexcept { return levels_[row]; }
    // The row of a node, -1 when it is not listed.
    int RowOf(const TJSONNode* node);
    // The node of this row will be asked for next (it is known already).
    void Remember(int row) noexcept
    {
        lookupNode_ = nodes_[size_t(row)];
        lookupRow_ = row;
    }

private:
    void rebuild();
    void splice(TJSONNode* node);

    const TNodeTree* tree_ = nullptr;
    std::vector<TJSONNode*> nodes_;
    std::vector<uint32_t> levels_;
    bool valid_ = false;
    // Nodes whose expanded state changed since the list was made, when few enough to splice.
    std::vector<TJSONNode*> toggled_;
    // The last row looked up, kept while the list stands.
    const TJSONNode* lookupNode_ = nullptr;
    int lookupRow_ = -1;
};

} // namespace kavelo
