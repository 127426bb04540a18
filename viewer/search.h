// The caption search: the pre-order cycle over the tree, walked either way; captions compared
// with the letters A to Z folded to a to z.
//
// The rules make every node the search passes and run its expansion. The walk goes over values
// instead (a frame per container on the way down: the node when it is made, else the range of
// values its expansion lists), compares captions as they are written into one buffer, and makes
// only the node it ends on and that node's ancestors; what it passed is recorded in the tree
// (TSearchPassed), so that a node made later there comes out as the rules would have left it.
// A node that is made already, or a value whose expansion makes nodes of its own, is passed
// through its node and the expansion, as the rules say.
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
    bool Matches(std::string_view caption) const noexcept
    {
        size_t from = 0;
        return Scan(caption, from);
    }
    // For a caption compared while it is written: looks for the pattern in the text from the
    // place `from` on, as far as the text goes, and leaves `from` where the next look begins
    // once more text has been written after it.
    bool Scan(std::string_view text, size_t& from) const noexcept;

private:
    std::string pattern_;      // folded
    size_t shift_[256];        // Horspool's bad-character shifts, by folded byte
};

// Makes a node's children when they are not made yet (the expansion, run directly).
using MakeChildren = std::function<void(TJSONNode&)>;

// Walks the cycle from start (none: nothing selected) and answers the first node after it whose
// caption contains findText; start itself when none does (or, with no start, the first node
// compared); none for an empty tree. start is never compared.
TJSONNode* FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                       const MakeChildren& makeChildren);

// The same, asking `stop` every few hundred nodes whether to end where it stands (also on the way
// down to the last node of a subtree): then answers stopped, and the node it stood on is of no
// use (what it passed stays passed, the nodes made so far stay).
struct FoundCaption {
    TJSONNode* node = nullptr;
    bool stopped = false;
};
FoundCaption FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                         const MakeChildren& makeChildren, const std::function<bool()>& stop);

} // namespace kavelo
