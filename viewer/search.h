// The caption search: the pre-order cycle over the tree, walked either way, making nodes on the
// way through the expansion; captions compared with the letters A to Z folded to a to z.
#pragma once

#include "viewer/node_tree.h"

#include <functional>
#include <string>
#include <string_view>

namespace kavelo {

// Letters A to Z become a to z; every other byte stays.
inline char LowerAZ(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string LowerAZ(std::string_view text);

// Whether a caption contains the pattern, A to Z folded on both sides. An empty pattern occurs
// nowhere.
class CaptionMatcher {
public:
    explicit CaptionMatcher(std::string_view pattern);
    bool Matches(std::string_view caption) const noexcept;

private:
    std::string pattern_;      // folded
    size_t shift_[256];        // Horspool's bad-character shifts, by folded byte
};

// Makes a node's children when they are not made yet (the expansion, run directly).
using MakeChildren = std::function<void(TJSONNode&)>;

// One step of the search order from current (none: before the first node). Forward: the node's
// children are made, then the next node in pre-order, the first top-level node after the last
// node. Backward: the previous sibling's last descendant (children made on the way down), else
// the parent, else the last node of the tree. None only for an empty tree.
TJSONNode* SearchStep(TNodeTree& tree, TJSONNode* current, bool forward, const MakeChildren& makeChildren);

// Walks the cycle from start (none: nothing selected) and answers the first node after it whose
// caption contains findText; start itself when none does (or, with no start, the first node
// compared); none for an empty tree. start is never compared.
TJSONNode* FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                       const MakeChildren& makeChildren);

// The same, asking `stop` every few hundred nodes whether to end where it stands: then answers
// stopped, and the node it stood on is of no use (the nodes made so far stay).
struct FoundCaption {
    TJSONNode* node = nullptr;
    bool stopped = false;
};
FoundCaption FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                         const MakeChildren& makeChildren, const std::function<bool()>& stop);

} // namespace kavelo
