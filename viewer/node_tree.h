// The viewer's node tree: what the window's tree view shows, kept without any widget toolkit.
//
// Every node is a TJSONNode: a narrow caption (code-page text, set once when the node is made),
// the has-children mark, its parent and its children in the order they were appended, the
// expanded state, and where its value lives (Doc, Key, Index) with ChildrenLoaded. The tree owns
// its nodes; they live until Clear() or the tree's destruction, so a node pointer stays valid
// (a Qt model may keep it as an index's internal pointer). Nothing here recurses over the depth
// of the tree: navigation, expansion and destruction are loops.
//
// Change reports, for a view on top (for example a QAbstractItemModel):
//
//   Changes are made inside update brackets (BeginUpdate/EndUpdate, or TreeUpdate). Brackets
//   nest; at the end of the outermost one the tree reports to its observer, in this order:
//     1. new rows: for each parent that received children, in the order in which parents
//        received their first new child, RowsAboutToBeInserted(parent, first, last) and then
//        RowsInserted(parent, first, last). Appends only ever add at the end, so a range is
//        always [old count, new count - 1]. A parent made in this bracket is reported (as a row
//        of its own parent) before its own children are.
//     2. NodeChanged(node) for each node, already reported as a row before the bracket, whose
//        caption or has-children mark changed.
//     3. ExpandedChanged(node, expanded) for each node whose expanded state changed.
//     4. SelectionChanged(selected) when the selection changed, then FocusRequested() when
//        RequestFocus() was called.
//   A change made outside any bracket is reported at once, as if bracketed alone.
//
//   ReportedChildCount(parent) is the number of the parent's children that the observer has
//   been told about: it stays at the old count until RowsAboutToBeInserted has returned and
//   becomes the new count before RowsInserted is called. A model answers rowCount() with it and
//   calls beginInsertRows in RowsAboutToBeInserted and endInsertRows in RowsInserted, so that
//   rowCount() always agrees with the signals it has emitted. Node::Row() and Child() index
//   the same rows. Clear() is reported as AboutToReset() before and ResetDone() after.
//
//   An observer must not raise errors from a report (reports run in the end of a bracket,
//   which may be a destructor). Changes it makes to the tree from inside a report are reported
//   by the same round.
//
//   Reports are about state: ExpandedChanged and SelectionChanged are also reported when the
//   observer itself asked for the change (the user expanded or clicked in the view), so an
//   observer compares with its own state before acting on them.
//
// Expansion: Expand(node) on a collapsed node bearing the has-children mark first runs the
// expanding handler (which may add the node's children), then marks the node expanded when it
// has children. Select(node) expands the node's collapsed ancestors, outermost first, each
// through Expand; selecting the selected node changes nothing.
#pragma once

#include "orvane/orvane.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavelo {

class TNodeTree;

class TJSONNode {
public:
    // Where the value lives. Defaults: no document, empty key, Index -1, children not made.
    // The document that holds the item (for an array element, the document that holds the
    // outermost array above it); one counted reference per node.
    orvane::platform::ComPtr<orvane::IOrvane> Doc;
    // The item's key in Doc (shared with the key of the array node above an element).
    orvane::platform::BStr Key;
    // Position among the elements of the array shown by the parent node; -1 when not an element.
    int32_t Index = -1;
    // The node's first expansion has run.
    bool ChildrenLoaded = false;

private:
    uint8_t flags_ = 0; // here, in what would be padding after ChildrenLoaded

public:

    TJSONNode(const TJSONNode&) = delete;
    TJSONNode& operator=(const TJSONNode&) = delete;

    // The caption, narrow text in the code page, shown exactly.
    std::string_view Caption() const noexcept
    {
        return caption_ ? std::string_view(caption_ + sizeof(uint32_t), captionLength()) : std::string_view();
    }
    // The has-children mark: shows an expand button whether or not children exist yet.
    bool HasChildren() const noexcept { return (flags_ & kMark) != 0; }
    bool Expanded() const noexcept { return (flags_ & kExpanded) != 0; }
    // A node made by the start-up for one of several files (its Doc is that file's document).
    bool IsFileNode() const noexcept { return (flags_ & kFileNode) != 0; }

    // None for a top-level node.
    TJSONNode* Parent() const noexcept;
    // Position among its parent's children (among the top-level nodes for a top-level node).
    int Row() const noexcept { return int(row_); }
    int ChildCount() const noexcept { return children_ ? int(children_->count) : 0; }
    bool HasChildNodes() const noexcept { return ChildCount() != 0; }
    TJSONNode* Child(int row) const noexcept;
    TJSONNode* FirstChild() const noexcept { return ChildCount() ? Child(0) : nullptr; }
    TJSONNode* LastChild() const noexcept { return ChildCount() ? Child(ChildCount() - 1) : nullptr; }
    TJSONNode* NextSibling() const noexcept;
    TJSONNode* PrevSibling() const noexcept;
    // The next node in depth-first pre-order over the nodes that exist, expanded or not: the
    // first child, else the next sibling, else the next sibling of the nearest ancestor that
    // has one; none after the last node.
    TJSONNode* GetNext() const noexcept;
    // Number of ancestors (0 for a top-level node).
    int Level() const noexcept;
    // Whether this node lies in the subtree of `ancestor` (itself included).
    bool IsWithin(const TJSONNode* ancestor) const noexcept;
    // The value the node stands for, when its expansion kept it (TNodeTree::KeepValue); else null.
    const orvane::platform::Variant* KeptValue() const noexcept;

private:
    friend class TNodeTree;

    enum : uint8_t {
        kMark = 1,
        kExpanded = 2,
        kFileNode = 4,
        kRoot = 8,
        kChangePending = 16,   // queued for NodeChanged
        kExpandPending = 32,   // queued for ExpandedChanged
    };

    // Children by node number, with how many of them were reported to the observer and the
    // room of the list.
    struct ChildBlock {
        uint32_t count;
        uint32_t reported;
        uint32_t capacity;
        uint32_t* items() noexcept { return reinterpret_cast<uint32_t*>(this + 1); }
        const uint32_t* items() const noexcept { return reinterpret_cast<const uint32_t*>(this + 1); }
    };

    TJSONNode() noexcept = default;
    ~TJSONNode() = default;
    bool isRoot() const noexcept { return (flags_ & kRoot) != 0; }
    uint32_t captionLength() const noexcept;
    // The tree that holds the node, named by the header of the node's storage block.
    const TNodeTree& tree() const noexcept;
    // The parent, the tree's root for a top-level node.
    TJSONNode* parentNode() const noexcept;

    // Length-prefixed text in the tree's caption storage.
    const char* caption_ = nullptr;
    ChildBlock* children_ = nullptr;
    // Node numbers (see TNodeTree::nodeAt) in place of pointers keep the node at 48 bytes and a
    // child's slot in its parent's list at 4.
    uint32_t parent_ = 0; // the root's number, 0, for a top-level node
    uint32_t row_ = 0;
};

// What a view on top of the tree is told; see the note at the top of this file.
class ITreeObserver {
public:
    // parent is none for top-level rows.
    virtual void RowsAboutToBeInserted(TJSONNode* parent, int first, int last) = 0;
    virtual void RowsInserted(TJSONNode* parent, int first, int last) = 0;
    virtual void NodeChanged(TJSONNode* node) = 0;
    virtual void ExpandedChanged(TJSONNode* node, bool expanded) = 0;
    virtual void SelectionChanged(TJSONNode* selected) = 0;
    virtual void FocusRequested() = 0;
    virtual void AboutToReset() = 0;
    virtual void ResetDone() = 0;

protected:
    ~ITreeObserver() = default;
};

class TNodeTree {
public:
    // The expanding event: runs before an expansion is shown, with allowExpansion true on
    // entry; clearing it keeps the node collapsed.
    using ExpandingHandler = std::function<void(TJSONNode& node, bool& allowExpansion)>;

    TNodeTree();
    TNodeTree(const TNodeTree&) = delete;
    TNodeTree& operator=(const TNodeTree&) = delete;
    ~TNodeTree();

    void SetObserver(ITreeObserver* observer) noexcept { observer_ = observer; }
    void SetExpandingHandler(ExpandingHandler handler) { onExpanding_ = std::move(handler); }

    // --- Nodes that exist ---
    int TopLevelCount() const noexcept { return root_->ChildCount(); }
    TJSONNode* TopLevel(int row) const noexcept { return root_->Child(row); }
    TJSONNode* FirstTopLevel() const noexcept { return root_->FirstChild(); }
    TJSONNode* LastTopLevel() const noexcept { return root_->LastChild(); }
    // Children of a node, or the top-level nodes for none.
    int ChildCount(const TJSONNode* parent) const noexcept { return (parent ? parent : root_)->ChildCount(); }
    TJSONNode* Child(const TJSONNode* parent, int row) const noexcept { return (parent ? parent : root_)->Child(row); }
    // Children the observer was told about (see the note at the top of this file).
    int ReportedChildCount(const TJSONNode* parent) const noexcept;
    // Whether the observer was told about the node's row.
    bool IsReported(const TJSONNode* node) const noexcept;
    size_t NodeCount() const noexcept { return nodeCount_; }
    // Bytes held for nodes and child lists, captions excluded; and bytes of caption storage.
    size_t NodeBytes() const noexcept;
    size_t CaptionBytes() const noexcept { return captionBytes_; }

    // --- Changes ---
    // A new node with the construction defaults, placed after the parent's existing children
    // (after the top-level nodes for none); sets the parent's has-children mark.
    TJSONNode* Append(TJSONNode* parent, std::string_view caption);
    // The same, the new node bearing the has-children mark when hasChildren is set.
    TJSONNode* Append(TJSONNode* parent, std::string_view caption, bool hasChildren);
    // Room for `extra` more children of parent without moving its child list.
    void ReserveChildren(TJSONNode* parent, size_t extra);
    // Gives back the room of a child list beyond its children, once no more are coming.
    void CompactChildren(TJSONNode* parent) noexcept;
    void SetCaption(TJSONNode* node, std::string_view caption);
    void SetHasChildren(TJSONNode* node, bool mark);
    void SetFileNode(TJSONNode* node, bool fileNode) noexcept;
    // Keeps the value a node stands for (a copy, which shares the value's storage) until the
    // node goes: an expanded array of arrays keeps its own, so that each child's value is one
    // element away instead of a walk from the document down through every array above.
    void KeepValue(const TJSONNode* node, orvane::platform::Variant value);
    // Destroys every node (iteratively), releasing their documents.
    void Clear();

    // Expands one node (not its children): nothing when it is expanded already or does not bear
    // the mark; else raises the expanding event, then marks it expanded when it has children
    // and the handler allowed it. Answers whether the node is expanded afterwards.
    bool Expand(TJSONNode* node);
    void Collapse(TJSONNode* node);

    // The selected node, none when nothing is selected.
    TJSONNode* Selected() const noexcept { return selected_; }
    // Selects a node after expanding its collapsed ancestors (through Expand); none clears.
    void Select(TJSONNode* node);
    // Asks the view to give the tree the keyboard focus.
    void RequestFocus();

    // Update brackets: nest; the outermost end reports the changes.
    void BeginUpdate() noexcept { ++updateDepth_; }
    void EndUpdate();
    bool Updating() const noexcept { return updateDepth_ != 0; }

private:
    friend class TJSONNode;

    // Node storage: blocks of kBlockBytes aligned to their size, so that a node finds the header
    // of its block (and through it the tree, which therefore is never moved) from its own
    // address. Nodes are numbered in the order they are made, the root first; number n lies in
    // block n / kBlockNodes.
    struct BlockHeader {
        TNodeTree* tree;
        uint32_t firstNumber;
    };
    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr size_t kBlockHeader = 64;
    static constexpr size_t kBlockNodes = (kBlockBytes - kBlockHeader) / sizeof(TJSONNode);
    static const BlockHeader& headerOf(const TJSONNode* node) noexcept
    {
        return *reinterpret_cast<const BlockHeader*>(reinterpret_cast<uintptr_t>(node) & ~uintptr_t(kBlockBytes - 1));
    }
    TJSONNode* nodeAt(uint32_t number) const noexcept
    {
        return blocks_[number / kBlockNodes] + number % kBlockNodes;
    }
    static uint32_t numberOf(const TJSONNode* node) noexcept;

    TJSONNode* newNode();
    const char* storeCaption(std::string_view caption);
    void growChildren(TJSONNode* parent, size_t minCapacity);
    void noteChanged(TJSONNode* node);
    void noteExpanded(TJSONNode* node);
    void reportIfIdle();
    void report();
    void destroyAll() noexcept;

    TJSONNode* root_;
    TJSONNode* selected_ = nullptr;
    ITreeObserver* observer_ = nullptr;
    ExpandingHandler onExpanding_;
    int updateDepth_ = 0;
    bool reporting_ = false;
    bool selectionPending_ = false;
    bool focusPending_ = false;

    // Parents with children not yet reported, in the order they first received one.
    std::vector<TJSONNode*> pendingRows_;
    std::vector<TJSONNode*> pendingChanged_;
    std::vector<TJSONNode*> pendingExpanded_;

    // The first node of each storage block; blocks are never freed one by one.
    std::vector<TJSONNode*> blocks_;
    size_t nodesInLastBlock_ = 0;
    size_t nodeCount_ = 0;
    size_t childListBytes_ = 0;
    // Values kept by nodes (KeepValue), by node number.
    std::unordered_map<uint32_t, orvane::platform::Variant> kept_;
    // Caption storage: captions are set once, so they are packed one after another.
    std::vector<std::unique_ptr<char[]>> textBlocks_;
    char* text_ = nullptr;       // free room in the current small block
    size_t textLeft_ = 0;
    size_t captionBytes_ = 0;
};

inline const TNodeTree& TJSONNode::tree() const noexcept { return *TNodeTree::headerOf(this).tree; }
inline TJSONNode* TJSONNode::parentNode() const noexcept { return tree().nodeAt(parent_); }
inline TJSONNode* TJSONNode::Parent() const noexcept { return parent_ ? tree().nodeAt(parent_) : nullptr; }
inline const orvane::platform::Variant* TJSONNode::KeptValue() const noexcept
{
    const TNodeTree& t = tree();
    if (t.kept_.empty())
        return nullptr;
    const auto it = t.kept_.find(TNodeTree::numberOf(this));
    return it == t.kept_.end() ? nullptr : &it->second;
}
inline TJSONNode* TJSONNode::Child(int row) const noexcept { return tree().nodeAt(children_->items()[row]); }
inline TJSONNode* TJSONNode::NextSibling() const noexcept
{
    const TNodeTree& t = tree();
    const ChildBlock* siblings = t.nodeAt(parent_)->children_;
    return row_ + 1 < siblings->count ? t.nodeAt(siblings->items()[row_ + 1]) : nullptr;
}
inline TJSONNode* TJSONNode::PrevSibling() const noexcept
{
    const TNodeTree& t = tree();
    return row_ ? t.nodeAt(t.nodeAt(parent_)->children_->items()[row_ - 1]) : nullptr;
}

// An update bracket for the length of a scope, ended on every way out.
class TreeUpdate {
public:
    explicit TreeUpdate(TNodeTree& tree) noexcept : tree_(tree) { tree_.BeginUpdate(); }
    TreeUpdate(const TreeUpdate&) = delete;
    TreeUpdate& operator=(const TreeUpdate&) = delete;
    ~TreeUpdate() { tree_.EndUpdate(); }

private:
    TNodeTree& tree_;
};

} // namespace kavelo
