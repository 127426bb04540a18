/*
 * Walks the node tree as a closed cycle in either direction and tests each caption against one
 * pattern with a Horspool search. FindCaption drives the loop, SearchStep picks the next node and
 * makes children before going into them, so branches not opened yet are searched too. The matcher
 * is built once per search and reused for each node.
 */
#include "viewer/search.h"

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

bool CaptionMatcher::Matches(std::string_view caption) const noexcept
{
    const size_t m = pattern_.size();
    const size_t n = caption.size();
    if (m == 0 || n < m)
        return false;
    const char* p = pattern_.data();
    const char* text = caption.data();
    const unsigned char lastP = static_cast<unsigned char>(p[m - 1]);
    for (size_t pos = 0; pos + m <= n;) {
        const unsigned char last = static_cast<unsigned char>(LowerAZ(text[pos + m - 1]));
        if (last == lastP) {
            size_t k = 0;
            while (k + 1 < m && LowerAZ(text[pos + k]) == p[k])
                ++k;
            if (k + 1 >= m)
                return true;
        }
        // The byte under the window's end decides the jump: for "cab" in "xxcab" it is "c", shift
        // 2, and the next window matches.
        pos += shift_[last];
    }
    return false;
}

TJSONNode* SearchStep(TNodeTree& tree, TJSONNode* current, bool forward, const MakeChildren& makeChildren)
{
    if (forward) {
        if (current) {
            // Made before GetNext(), which could not go down into them otherwise.
            makeChildren(*current);
            current = current->GetNext();
        }
        return current ? current : tree.FirstTopLevel();
    }
    if (current && current->PrevSibling()) {
        current = current->PrevSibling();
    } else if (current && current->Parent()) {
        return current->Parent();
    } else {
        // Wraps backwards; the loop below then descends to the very last node.
        current = tree.LastTopLevel();
    }
    // The last node of the subtree in pre-order, its children made on the way down.
    while (current) {
        makeChildren(*current);
        if (!current->HasChildNodes())
            break;
        current = current->LastChild();
    }
    return current;
}

TJSONNode* FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                       const MakeChildren& makeChildren)
{
    // With no stop function the search cannot end as stopped, so that flag can be dropped.
    return FindCaption(tree, start, findText, forward, makeChildren, nullptr).node;
}

FoundCaption FindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                         const MakeChildren& makeChildren, const std::function<bool()>& stop)
{
    // How many nodes between two looks at the stop: a look may ask the display server.
    constexpr uint32_t kStopEvery = 512;
    TJSONNode* current = SearchStep(tree, start, forward, makeChildren);
    const CaptionMatcher matcher(findText);
    std::string caption; // one buffer for every caption compared
    uint32_t steps = 0;
    while (current && current != start) {
        // The stop is asked before this node's caption is compared, so the node says nothing about
        // a match.
        if (stop && ++steps % kStopEvery == 0 && stop())
            return {current, true};
        caption.clear();
        current->AppendCaption(caption);
        if (matcher.Matches(caption))
            break;
        // Without a start, the first node compared closes the cycle; otherwise a search without a
        // match would never end.
        if (!start)
            start = current;
        current = SearchStep(tree, current, forward, makeChildren);
    }
    // Reached on a match, back at the start, or with null for an empty tree.
    return {current, false};
}

} // namespace kavelo
