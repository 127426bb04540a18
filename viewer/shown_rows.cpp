#include "viewer/shown_rows.h"

#include <algorithm>

namespace kavelo {

namespace {

// Splicing the list costs its number of runs per node; past this many changed nodes one rebuild
// is cheaper.
constexpr size_t kMaxSplices = 16;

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
    if (toggled_.size() >= kMaxSplices) {
        Invalidate();
        return;
    }
    try {
        toggled_.push_back(node);
    } catch (...) {
        Invalidate(); // no room to note it: the list is made again
    }
}

void ShownRows::NoteToggled(TJSONNode* const* nodes, size_t count)
{
    if (!valid_)
        return;
    if (count > kMaxSplices - toggled_.size()) {
        Invalidate();
        return;
    }
    toggled_.insert(toggled_.end(), nodes, nodes + count);
}

void ShownRows::Invalidate() noexcept
{
    valid_ = false;
    toggled_.clear();
}

void ShownRows::Ensure()
{
    try {
        if (!valid_) {
            rebuild();
            return;
        }
        // Each splice reads the nodes' present state, so the order of the changes does not
        // matter.
        for (TJSONNode* node : toggled_)
            splice(node);
        toggled_.clear();
    } catch (...) {
        // Memory ran out: no rows rather than rows of a list half made, and a new try next time.
        runs_.clear();
        size_ = 0;
        lookup_ = 0;
        Invalidate();
        throw;
    }
}

void ShownRows::appendBelow(TJSONNode* parent, uint32_t level, std::vector<Run>& out) const
{
    // A loop with a stack of the lists left to finish: a tree a million levels deep costs its
    // runs, not the call stack. Only a made child can be expanded, so the children not made yet
    // are passed block by block.
    struct Pending {
        TJSONNode* parent;
        uint32_t next;
        uint32_t end;
        uint32_t level;
    };
    std::vector<Pending> stack;
    Pending at{parent, 0, uint32_t(tree_->ReportedChildCount(parent)), level};
    for (;;) {
        if (at.next >= at.end) {
            if (stack.empty())
                return;
            at = stack.back();
            stack.pop_back();
            continue;
        }
        TJSONNode* open = nullptr;
        uint32_t r = uint32_t(tree_->NextMadeChild(at.parent, int(at.next)));
        for (; r < at.end; r = uint32_t(tree_->NextMadeChild(at.parent, int(r) + 1))) {
            TJSONNode* child = tree_->Child(at.parent, int(r));
            if (child->Expanded() && tree_->ReportedChildCount(child) > 0) {
                open = child;
                break;
            }
        }
        if (!open) {
            out.push_back(Run{at.parent, 0, at.next, at.end - at.next, at.level});
            at.next = at.end;
            continue;
        }
        out.push_back(Run{at.parent, 0, at.next, r + 1 - at.next, at.level});
        if (r + 1 < at.end)
            stack.push_back(Pending{at.parent, r + 1, at.end, at.level});
        at = Pending{open, 0, uint32_t(tree_->ReportedChildCount(open)), at.level + 1};
    }
}

void ShownRows::renumber(size_t from) noexcept
{
    size_t start = from == 0 ? 0 : size_t(runs_[from - 1].start) + runs_[from - 1].count;
    for (size_t k = from; k < runs_.size(); ++k) {
        runs_[k].start = uint32_t(start);
        start += runs_[k].count;
    }
    size_ = start;
}

void ShownRows::rebuild()
{
    runs_.clear();
    size_ = 0;
    toggled_.clear();
    lookup_ = 0;
    if (tree_)
        appendBelow(nullptr, 0, runs_);
    // A list that shrank much gives its room back.
    if (runs_.capacity() > 4096 && runs_.capacity() > 4 * runs_.size())
        runs_.shrink_to_fit();
    renumber(0);
    valid_ = true;
}

void ShownRows::splice(TJSONNode* node)
{
    const int r = RowOf(node);
    if (r < 0)
        return; // not shown: its state shows when an ancestor opens
    const size_t k = runOf(size_t(r));
    const Run run = runs_[k];
    const uint32_t pos = ChildRowOf(size_t(r));
    const bool last = pos + 1 == run.first + run.count;
    const bool listed = last && k + 1 < runs_.size() && runs_[k + 1].level > run.level;
    const bool open = node->Expanded() && tree_->ReportedChildCount(node) > 0;
    if (open == listed)
        return;
    if (open) {
        std::vector<Run> below;
        appendBelow(node, run.level + 1, below);
        if (!last)
            below.push_back(Run{run.parent, 0, pos + 1, run.first + run.count - (pos + 1), run.level});
        runs_.insert(runs_.begin() + std::ptrdiff_t(k + 1), below.begin(), below.end());
        runs_[k].count = pos + 1 - run.first;
    } else {
        size_t end = k + 1;
        while (end < runs_.size() && runs_[end].level > run.level)
            ++end;
        // The rest of the node's siblings join its run again.
        if (end < runs_.size() && runs_[end].parent == run.parent && runs_[end].level == run.level
            && runs_[end].first == run.first + run.count) {
            runs_[k].count += runs_[end].count;
            ++end;
        }
        runs_.erase(runs_.begin() + std::ptrdiff_t(k + 1), runs_.begin() + std::ptrdiff_t(end));
    }
    lookup_ = k;
    renumber(k);
}

size_t ShownRows::runOf(size_t row) const noexcept
{
    const size_t k = lookup_;
    if (k < runs_.size() && runs_[k].start <= row && row - runs_[k].start < runs_[k].count)
        return k;
    if (k + 1 < runs_.size() && runs_[k + 1].start <= row && row - runs_[k + 1].start < runs_[k + 1].count)
        return lookup_ = k + 1;
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), row, [](size_t r, const Run& run) { return r < run.start; });
    return lookup_ = size_t(it - runs_.begin()) - 1;
}

TJSONNode* ShownRows::operator[](size_t row) const
{
    const Run& run = runs_[runOf(row)];
    return tree_->Child(run.parent, int(run.first + (row - run.start)));
}

int ShownRows::RowOf(const TJSONNode* node)
{
    if (!node || !tree_ || runs_.empty())
        return -1;
    const TJSONNode* parent = node->Parent();
    const uint32_t pos = uint32_t(node->Row());
    auto holds = [&](size_t k) {
        const Run& run = runs_[k];
        return run.parent == parent && pos >= run.first && pos - run.first < run.count;
    };
    auto rowIn = [&](size_t k) {
        lookup_ = k;
        return int(runs_[k].start + (pos - runs_[k].first));
    };
    // The run looked up last and its neighbours, then all of them.
    const size_t k = std::min(lookup_, runs_.size() - 1);
    for (size_t near : {k, k + 1, k - 1})
        if (near < runs_.size() && holds(near))
            return rowIn(near);
    for (size_t i = 0; i < runs_.size(); ++i)
        if (holds(i))
            return rowIn(i);
    return -1;
}

} // namespace kavelo
