/*
 * Reads the start of a shown row's caption while avoiding making its node. ShownRows gives the
 * row's parent and child number; the parent's range is read again only when the parent differs
 * from the last call's, so walking rows in order suits it. Rows already made, or not readable from
 * a range, go through their node.
 */
#include "viewer/shown_captions.h"

#include "orvane/platform/codepage.h"
#include "viewer/caption/caption_text.h"

namespace kavelo {

void ShownCaptions::readParent(const TJSONNode* parent)
{
    parent_ = parent;
    haveParent_ = true;
    cursor_.Reset();
    isRange_ = RangeOfChildren(tree_, parent, range_);
    if (isRange_ && (range_.kind == ValueRange::Parts || range_.kind == ValueRange::FlatParts))
        parts_.Read(range_);
}

std::string_view ShownCaptions::Head(const ShownRows& rows, size_t row, size_t bytes)
{
    const TJSONNode* parent = rows.ParentOf(row);
    const uint32_t child = rows.ChildRowOf(row);
    // Top-level rows have a null parent, the same as parent_ at the start, so haveParent_ marks
    // the first call.
    if (!haveParent_ || parent != parent_)
        readParent(parent);
    caption::CaptionText text(buffer_, 0);
    auto throughNode = [&] {
        nodeText_.clear();
        tree_.Child(parent, int(child))->AppendCaption(nodeText_);
        return std::string_view(nodeText_).substr(0, bytes);
    };
    if (!isRange_ || tree_.IsMade(parent, int(child)))
        return throughNode();
    if (range_.kind == ValueRange::Parts || range_.kind == ValueRange::FlatParts) {
        parts_.AppendCaption(child, text);
        return text.view().substr(0, bytes);
    }
    // The label first (an element's is its index, read without the child), and the value only
    // when the label does not decide.
    const int cp = orvane::platform::codePage();
    const bool labelled = AppendRangeRowLabel(range_, child, text);
    RangeChild value;
    if (!labelled) {
        value = cursor_.At(tree_, range_, child);
        AppendRangeChildLabel(value, text, cp);
    }
    // With bytes = 3, a five-byte label returns its first three bytes, and a labelled row's value
    // is never read.
    if (text.size() >= bytes)
        return text.view().substr(0, bytes);
    if (labelled)
        value = cursor_.At(tree_, range_, child);
    // The node's whole caption goes into nodeText_, so the label already written to buffer_ is not
    // repeated.
    if (RangeChildNeedsNode(range_, value))
        return throughNode();
    AppendRangeChildValue(value, text, cp);
    return text.view().substr(0, bytes);
}

} // namespace kavelo
