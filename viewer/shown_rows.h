// The list of a tree's shown rows, as a view draws them: every shown node (ShownNodeWalk) with
// its level, kept as runs of consecutive children of one parent rather than a node per row. A
// run ends at a child that is expanded and shows children, whose own runs follow it; so the
// list costs the number of shown expanded nodes, not the number of rows, and a row's node is
// made only when it is asked for (drawn, selected, walked). A top level of five million
// elements is one run until the user opens some of them.
//
// The list is made once and then kept up to date by splicing in or out the runs under the few
// nodes whose expanded state changed, or made again after many changes. Lookups remember the
// last run they found, as a view asks for neighbouring rows many times in a row.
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
    void NoteToggled(TJSONNode* const* nodes, size_t count);
    // The list must be made again (rows came or went).
    void Invalidate() noexcept;
    // Whether Ensure() has work to do.
    bool Stale() const noexcept { return !valid_ || !toggled_.empty(); }
    // Brings the list up to date.
    void Ensure();

    // The rows, as last brought up to date.
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // The node of a row, made now when nothing reached it before.
    TJSONNode* operator[](size_t row) const;
    uint32_t Level(size_t row) const noexcept { return runs_[runOf(row)].level; }
    // The parent of a row's node (none for a top-level row) and the node's row among its
    // siblings, without making the node.
    TJSONNode* ParentOf(size_t row) const noexcept { return runs_[runOf(row)].parent; }
    uint32_t ChildRowOf(size_t row) const noexcept
    {
        const Run& run = runs_[runOf(row)];
        return run.first + uint32_t(row - run.start);
    }
    // The row after the last of the run that holds `row`: the rows from `row` up to it are
    // consecutive children of one parent, at one level.
    size_t RunEnd(size_t row) const noexcept
    {
        const Run& run = runs_[runOf(row)];
        return size_t(run.start) + run.count;
    }
    // The row of a node, -1 when it is not listed.
    int RowOf(const TJSONNode* node);
    // The node of this row will be asked for next (it is known already).
    void Remember(int row) noexcept { (void)runOf(size_t(row)); }
    // Runs held, for tests and benchmarks of the list's cost.
    size_t RunCount() const noexcept { return runs_.size(); }

private:
    // Rows [start, start + count) of the list are the parent's children [first, first + count),
    // at `level`.
    struct Run {
        TJSONNode* parent; // none: the top level
        uint32_t start;    // rows are node numbers at most, which are 32 bits
        uint32_t first;
        uint32_t count;
        uint32_t level;
    };

    void rebuild();
    void splice(TJSONNode* node);
    // Appends the runs of the shown rows below parent (the top level for none), at `level`.
    void appendBelow(TJSONNode* parent, uint32_t level, std::vector<Run>& out) const;
    // Numbers the rows of the runs from runs_[from] on, and the list's size.
    void renumber(size_t from) noexcept;
    size_t runOf(size_t row) const noexcept;

    const TNodeTree* tree_ = nullptr;
    std::vector<Run> runs_;
    size_t size_ = 0;
    bool valid_ = false;
    // Nodes whose expanded state changed since the list was made, when few enough to splice.
    std::vector<TJSONNode*> toggled_;
    // The run last looked up.
    mutable size_t lookup_ = 0;
};

} // namespace kavelo
