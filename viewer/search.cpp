#include "viewer/search.h"

#include "orvane/platform/codepage.h"
#include "viewer/caption/caption_text.h"
#include "viewer/expansion.h"
#include "viewer/search_passed.h"

#include <vector>

namespace kavelo {

std::string LowerAZ(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = LowerAZ(c);
    return s;
}

CaptionMatcher::CaptionMatcher(std::string_view pattern) : pattern_(LowerAZ(pattern))
{
    const size_t m = pattern_.size();
    // A byte not in the pattern lets the window jump its whole length.
    for (size_t& s : shift_)
        s = m ? m : 1;
    // The last byte is left out, as its shift would be 0 and the scan would stand still. For
    // "abca" the shifts are a 3, b 2, c 1, others 4.
    for (size_t i = 0; i + 1 < m; ++i)
        shift_[static_cast<unsigned char>(pattern_[i])] = m - 1 - i;
}

bool CaptionMatcher::Scan(std::string_view caption, size_t& from) const noexcept
{
    const size_t m = pattern_.size();
    const size_t n = caption.size();
    if (m == 0)
        return false;
    const char* p = pattern_.data();
    const char* text = caption.data();
    const unsigned char lastP = static_cast<unsigned char>(p[m - 1]);
    size_t pos = from;
    for (; pos + m <= n;) {
        const unsigned char last = static_cast<unsigned char>(LowerAZ(text[pos + m - 1]));
        if (last == lastP) {
            size_t k = 0;
            while (k + 1 < m && LowerAZ(text[pos + k]) == p[k])
                ++k;
            if (k + 1 >= m) {
                from = pos;
                return true;
            }
        }
        pos += shift_[last];
    }
    from = pos;
    return false;
}

namespace {

// How many places between two looks at the stop: a look may ask the display server.
constexpr uint32_t kStopEvery = 512;

// The walk over the places of the search order. A frame per container from the top level down
// to the place looked at: its node when made, else the range of values that its expansion
// lists; `row` is the child the walk stands on.
class ValueWalk {
public:
    ValueWalk(TNodeTree& tree, const MakeChildren& makeChildren) : tree_(tree), make_(makeChildren) {}

    struct Frame {
        TJSONNode* node = nullptr; // the container's node when made (none for the top level)
        bool made = false;
        bool entered = false; // the walk came into it (not one of the start's ancestors)
        ValueRange range;     // its children's values, when they are a range
        uint32_t count = 0;
        uint32_t row = 0;
        int cursor = -1; // its cursor, for a container of a record
    };

    // Stands on node (made), with frames for its ancestors.
    void StandOn(TJSONNode* node)
    {
        frames_.clear();
        cursorTop_ = 0;
        std::vector<TJSONNode*> up;
        for (TJSONNode* n = node; n; n = n->Parent())
            up.push_back(n);
        push(nullptr, true, false);
        for (size_t i = up.size(); i-- > 0;) {
            frames_.back().row = uint32_t(up[i]->Row());
            if (i > 0)
                push(up[i], true, false);
        }
    }
    // Stands before the first top-level node; false for an empty tree.
    bool StandAtTop()
    {
        frames_.clear();
        cursorTop_ = 0;
        push(nullptr, true, false);
        return frames_.back().count != 0;
    }
    void SetRow(uint32_t row) { frames_.back().row = row; }
    size_t Depth() const noexcept { return frames_.size(); }
    uint32_t Row() const noexcept { return frames_.back().row; }
    // The node at `row` of the frame at `depth` (counted from 1), whose container is made.
    TJSONNode* NodeAt(size_t depth, uint32_t row) const { return tree_.Child(frames_[depth - 1].node, int(row)); }
    uint32_t TopCount() const noexcept { return frames_.front().count; }

    // The node of the place, when it is made.
    TJSONNode* Made() const
    {
        const Frame& f = frames_.back();
        if (!f.made)
            return nullptr;
        if (f.range.kind == ValueRange::None || tree_.IsMade(f.node, int(f.row)))
            return tree_.Child(f.node, int(f.row));
        return nullptr;
    }

    // Writes the caption of the place, piece by piece, looking for the pattern after each.
    bool Matches(const CaptionMatcher& matcher, TJSONNode* made)
    {
        size_t from = 0;
        if (made) {
            buffer_.clear();
            made->AppendCaption(buffer_);
            return matcher.Scan(buffer_, from);
        }
        const Frame& f = frames_.back();
        caption::CaptionText text(buffer_, 0);
        if (f.range.kind == ValueRange::Parts || f.range.kind == ValueRange::FlatParts) {
            parts_.AppendCaption(f.row, text);
            return matcher.Scan(text.view(), from);
        }
        const RangeChild child = childHere();
        if (RangeChildNeedsNode(f.range, child))
            return Matches(matcher, Materialize(false));
        const int cp = orvane::platform::codePage();
        AppendRangeChildLabel(child, text, cp);
        if (matcher.Scan(text.view(), from))
            return true; // the label decides: the value is not written
        AppendRangeChildValue(child, text, cp);
        return matcher.Scan(text.view(), from);
    }

    // Runs the place's expansion and goes into its children: the first, or the last when `last`.
    // False when it has none.
    bool Enter(bool last)
    {
        TJSONNode* made = Made();
        if (!made) {
            const Frame& f = frames_.back();
            if (f.range.kind == ValueRange::Parts || f.range.kind == ValueRange::FlatParts)
                return false; // a part lists nothing
            ValueRange r;
            const RangeChild child = childHere();
            if (!RangeChildNeedsNode(f.range, child) && RangeOfValue(tree_, child.value, r)) {
                if (r.count == 0)
                    return false;
                pushRange(r, last);
                return true;
            }
            // Its expansion makes nodes of their own: made here, and expanded as a node.
            made = Materialize(false);
        }
        make_(*made);
        if (made->ChildCount() == 0)
            return false;
        push(made, true, true);
        frames_.back().row = last ? frames_.back().count - 1 : 0;
        return true;
    }

    // Leaves the innermost container for the place of its node (false at the top level). A
    // container the walk came into was passed whole.
    bool Leave()
    {
        if (frames_.size() == 1)
            return false;
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.cursor >= 0)
            --cursorTop_;
        if (f.entered && f.made)
            tree_.SearchPassed().SetAllPassed(tree_, f.node);
        return true;
    }

    // The next place in the rows of the innermost container, leaving those at their end;
    // false past the last place of the tree (standing on the last top-level row).
    bool Advance()
    {
        for (;;) {
            Frame& f = frames_.back();
            if (f.row + 1 < f.count) {
                ++f.row;
                return true;
            }
            if (!Leave())
                return false;
        }
    }

    // The previous place of the same container, if any.
    bool Back()
    {
        Frame& f = frames_.back();
        if (f.row == 0)
            return false;
        --f.row;
        return true;
    }

    // Makes the nodes of the containers on the way (each was passed, so expanded) and of the
    // place; expanded too when `expand`. Answers the place's node.
    TJSONNode* Materialize(bool expand)
    {
        for (size_t k = 1; k < frames_.size(); ++k) {
            Frame& f = frames_[k];
            if (f.made)
                continue;
            const Frame& up = frames_[k - 1];
            f.node = tree_.Child(up.node, int(up.row));
            f.made = true;
            make_(*f.node);
        }
        TJSONNode* here = Made();
        if (!here) {
            const Frame& f = frames_.back();
            here = tree_.Child(f.node, int(f.row));
        }
        if (expand)
            make_(*here);
        return here;
    }

private:
    RangeChild childHere()
    {
        const Frame& f = frames_.back();
        return f.cursor >= 0 ? cursors_[size_t(f.cursor)].At(tree_, f.range, f.row) : RangeChildAt(tree_, f.range, f.row);
    }
    void useCursor(Frame& f)
    {
        if (f.range.kind == ValueRange::FlatItems || f.range.kind == ValueRange::FlatElements) {
            if (cursorTop_ == cursors_.size())
                cursors_.emplace_back();
            cursors_[cursorTop_].Reset();
            f.cursor = int(cursorTop_++);
        }
    }
    void push(TJSONNode* node, bool made, bool entered)
    {
        Frame f;
        f.node = node;
        f.made = made;
        f.entered = entered;
        f.count = uint32_t(tree_.ChildCount(node));
        if (!RangeOfChildren(tree_, node, f.range))
            f.range = ValueRange();
        else if (f.range.kind == ValueRange::Parts || f.range.kind == ValueRange::FlatParts)
            parts_.Read(f.range);
        useCursor(f);
        frames_.push_back(f);
    }
    void pushRange(const ValueRange& r, bool last)
    {
        Frame f;
        f.entered = true;
        f.range = r;
        f.count = r.count;
        f.row = last ? r.count - 1 : 0;
        if (r.kind == ValueRange::Parts || r.kind == ValueRange::FlatParts)
            parts_.Read(r);
        useCursor(f);
        frames_.push_back(f);
    }

    TNodeTree& tree_;
    const MakeChildren& make_;
    std::vector<Frame> frames_;
    // The cursors of the frames over a record's containers, outermost first: the first
    // cursorTop_ are in use, the rest keep their room for the next.
    std::vector<RangeCursor> cursors_;
    size_t cursorTop_ = 0;
    // The parts of the string of the innermost frame, when it lists parts (parts list nothing,
    // so only the innermost frame can).
    StringParts parts_;
    std::string buffer_;
};

} // namespace

TJSONNode* FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                       const MakeChildren& makeChildren)
{
    // With no stop function the search cannot end as stopped, so that flag can be dropped.
    return FindCaption(tree, start, findText, forward, makeChildren, nullptr).node;
}

FoundCaption FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                         const MakeChildren& makeChildren, const std::function<bool()>& stop)
{
    ValueWalk walk(tree, makeChildren);
    const CaptionMatcher matcher(findText);
    uint32_t steps = 0;
    bool wrapped = false; // the walk went from one end of the order to the other
    // The last place compared: its frame's depth and row, and whether the walk had wrapped then.
    size_t lastDepth = 0;
    uint32_t lastRow = 0;
    bool lastWrapped = false;

    // Backward: down to the last place of the subtree, expanding each node on the way; false
    // when the stop ended it there (looked at every so many levels of one way down, so that a
    // way down a million levels deep can be ended too).
    auto descend = [&] {
        for (uint32_t downs = 0;;) {
            if (stop && ++downs % kStopEvery == 0 && stop())
                return false;
            if (!walk.Enter(true))
                return true;
        }
    };
    // One step of the order from the place; false when the stop ended it.
    auto step = [&] {
        if (forward) {
            if (!walk.Enter(false) && !walk.Advance()) {
                walk.SetRow(0);
                wrapped = true;
            }
            return true;
        }
        if (walk.Back())
            return descend();
        if (walk.Leave())
            return true;
        walk.SetRow(walk.TopCount() - 1);
        wrapped = true;
        return descend();
    };
    // What the run passed: from the place it began to `end` (excluded going forward, included
    // going backward, as the rules expand it), across the ends of the order when `across`.
    auto record = [&](TJSONNode* end, bool across) {
        if (!start || !end)
            return;
        TSearchPassed& passed = tree.SearchPassed();
        TJSONNode* from = forward ? start : end;
        TJSONNode* to = forward ? end : start;
        if (across) {
            passed.Add(tree, from, nullptr);
            passed.Add(tree, nullptr, to);
        } else {
            passed.Add(tree, from, to);
        }
    };
    // Ended on the way down (stopped, or an expansion failed): the nodes on the way are made
    // and expanded, and what was passed is up to the last place compared.
    auto endedOnTheWayDown = [&] {
        TJSONNode* here = walk.Materialize(false);
        tree.SearchPassed().Refresh(tree, *here);
        if (lastDepth == 0)
            return;
        TJSONNode* last = walk.NodeAt(lastDepth, lastRow);
        makeChildren(*last);
        record(last, lastWrapped);
    };

    if (start) {
        walk.StandOn(start);
    } else if (!walk.StandAtTop()) {
        return {nullptr, false};
    }
    try {
        if (start || !forward) {
            if (!start)
                walk.SetRow(walk.TopCount() - 1);
            if (!(start ? step() : descend())) {
                endedOnTheWayDown();
                return {nullptr, true};
            }
        }
        for (;;) {
            TJSONNode* made = walk.Made();
            if (made && made == start) {
                // A whole cycle.
                tree.SearchPassed().Add(tree, nullptr, nullptr);
                tree.SearchPassed().Refresh(tree, *start);
                return {start, false};
            }
            const bool stopNow = stop && ++steps % kStopEvery == 0 && stop();
            if (stopNow || walk.Matches(matcher, made)) {
                // Made where it ends; a backward step leaves it expanded.
                TJSONNode* here = walk.Materialize(!forward);
                record(here, wrapped);
                tree.SearchPassed().Refresh(tree, *here);
                return {here, stopNow};
            }
            if (!start) {
                // With nothing selected, the first place compared is where the run stops.
                start = walk.Materialize(!forward);
                wrapped = false;
            }
            lastDepth = walk.Depth();
            lastRow = walk.Row();
            lastWrapped = wrapped;
            if (!step()) {
                endedOnTheWayDown();
                return {nullptr, true};
            }
        }
    } catch (...) {
        // An expansion failed: going forward on the place compared last, going backward on the
        // way down from it. What was passed before stays passed.
        if (forward) {
            TJSONNode* here = walk.Materialize(false);
            record(here, wrapped);
        } else {
            endedOnTheWayDown();
        }
        throw;
    }
}

} // namespace kavelo
