// The caption search walked over nodes, as the rules state it: every node it passes is made and
// expanded. What the viewer's search (which walks values and makes only the node it ends on and
// that node's ancestors) is compared with.
#pragma once

#include "viewer/search.h"

#include <functional>
#include <string>
#include <string_view>

namespace kavelo::testing {

// One step of the search order from current (none: before the first node). Forward: the node's
// children are made, then the next node in pre-order, the first top-level node after the last
// node. Backward: the previous sibling's last descendant (children made on the way down), else
// the parent, else the last node of the tree. None only for an empty tree.
inline TJSONNode* SearchStep(TNodeTree& tree, TJSONNode* current, bool forward, const MakeChildren& makeChildren)
{
    if (forward) {
        if (current) {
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

// The run over nodes: answers where it ends, as FindCaption does, looking at the stop before
// every 512th node compared.
inline FoundCaption NodeFindCaption(TNodeTree& tree, TJSONNode* start, std::string_view findText, bool forward,
                                    const MakeChildren& makeChildren, const std::function<bool()>& stop = nullptr)
{
    TJSONNode* current = SearchStep(tree, start, forward, makeChildren);
    const CaptionMatcher matcher(findText);
    std::string caption;
    uint32_t steps = 0;
    while (current && current != start) {
        if (stop && ++steps % 512 == 0 && stop())
            return {current, true};
        caption.clear();
        current->AppendCaption(caption);
        if (matcher.Matches(caption))
            break;
        if (!start)
            start = current;
        current = SearchStep(tree, current, forward, makeChildren);
    }
    return {current, false};
}

} // namespace kavelo::testing
