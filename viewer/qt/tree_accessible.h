// What a screen reader sees of the window's tree view: the tree, and its selected node as its one
// child (the focus item), named by the node's caption as far as kSpokenCaptionChars.
#pragma once

namespace kavelo {

class TKaveloTreeView;

// Makes every TKaveloTreeView accessible as a tree; once per process, from the view's
// constructor.
void InstallTreeAccessibility();
// Forgets a view's focus item (the view goes, or its model changes or resets).
void DropAccessibleFocusItem(const TKaveloTreeView* view);
// Tells a screen reader that the view's selected node has the focus, when the view has it and a
// screen reader listens.
void NotifyAccessibleFocus(TKaveloTreeView* view);

} // namespace kavelo
