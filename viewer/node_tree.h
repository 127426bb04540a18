// The viewer's node tree: what the window's tree view shows, kept without any widget toolkit.
//
// What a node holds, and why (32 bytes, see the layout in TJSONNode):
//   - where its value lives, not the value and not its caption: a pointer to the value's storage
//     inside its document (a Variant, or a typed element of a variant array) with the element
//     type, or, while the document is still read from the flat record its parse wrote, the
//     token's word in that record (the record itself is held once per file by the tree), so that the caption is made again whenever it is needed (drawn, copied, printed,
//     compared by the search) from the value, by the caption rules. A tree of ten million nodes
//     therefore keeps no text at all;
//   - the item's key by reference: its storage position in the document, whose key list holds
//     the text; no string per node;
//   - no counted reference per node: the tree holds one counted reference per document it lists
//     at the top or under a file node, and nested documents live as long as those hold them;
//   - its parent and its children as one range of node numbers [first, first + count): a node
//     whose children were made records their number and where they start, and a child's node is
//     made only when something reaches it (Child(row)), from the parent's value. Node storage is
//     taken in blocks, and a block is taken only when one of its nodes is first made, so that a
//     top level of five million elements costs the numbers, not the nodes;
//   - the has-children mark, the expanded state, ChildrenLoaded and a few bookkeeping bits.
// Nodes that carry a caption that no value gives them (the message node, file nodes, the nodes
// a program appends with a caption of its own, and the nodes of documents of other
// implementations, whose reads are observable and whose values have no stable place) keep it in
// a side entry of the tree, made once, as the node was.
//
// The tree owns its nodes; they live until Clear() or the tree's destruction, so a node pointer
// stays valid (a Qt model may keep it as an index's internal pointer). Nothing here recurses over
// the depth of the tree: navigation, expansion and destruction are loops.
//
// Change reports, for a view on top (for example a QAbstractItemModel):
//
//   Changes are made inside update brackets (BeginUpdate/EndUpdate, or TreeUpdate). Brackets
//   nest; at the end of the outermost one the tree reports to its observer, in this order:
//     1. new rows: for each parent that received children, in the order in which parents
//        received their first new child, RowsAboutToBeInserted(parent, first, last) and then
//        RowsInserted(parent, first, last). Appends only ever add at the end, so a range is
//        always [old count, new count - 1]. A parent whose own row is not reported yet when it
//        receives children (made in this bracket) is reported with them, as a row of its own
//        parent: its children are not reported apart (an observer reads their count when it
//        learns of the parent).
//     2. NodeChanged(node) for each node, already reported as a row before the bracket, whose
//        caption or has-children mark changed.
//     3. ExpandedChanged(node, expanded) for each node whose expanded state changed, all of
//        them in one call of ExpandedChangedMany (which calls ExpandedChanged for each unless an
//        observer takes the whole list at once: keypad * changes millions).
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
#include "orvane_access.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavelo {

class TNodeTree;
class TSearchPassed;

// Where a value lives: its storage in a document's mutable form and what it holds there, or its
// token in a flat record (orvane::access::ValueRef). In a node, the top bits of a flat
// reference's word name the tree's record slot (TNodeTree::Sourced splits them off).
using ValueRef = orvane::access::ValueRef;

class TJSONNode {
public:
    TJSONNode(const TJSONNode&) = delete;
    TJSONNode& operator=(const TJSONNode&) = delete;

    // What kind of node: made from an item of a document, an element of an array, a part of a
    // string, or with a caption of its own (a fixed node: message, file, or any appended node).
    enum class Kind : uint8_t { Fixed = 0, Item = 1, Element = 2, Part = 3 };
    Kind NodeKind() const noexcept { return Kind(flags_ & kKindMask); }

    // Where the value lives. Defaults: no document, empty key, Index -1, children not made.
    // The document that holds the item (for an array element, the document that holds the
    // outermost array above it).
    // A node read from a flat record makes the mutable form of the documents above it first
    // (so that the document is the one the library hands out), which may raise EOutOfMemory.
    orvane::IOrvane* Doc() const;
    // Whether Doc() is a document, without making anything.
    bool HasDoc() const noexcept;
    // The item's key in Doc (for an element, the key of the array node above it); valid while
    // the document lives. Makes mutable forms as Doc() does.
    std::u16string_view Key() const;
    // The same text, without making anything: in `scratch` when the key is read from a record.
    std::u16string_view KeyText(std::u16string& scratch) const;
    // Position among the elements of the array shown by the parent node; -1 when not an element.
    int32_t Index() const noexcept;
    // The node's first expansion has run.
    bool ChildrenLoaded() const noexcept { return (flags_ & kLoaded) != 0; }
    // The value's storage, for nodes of documents of this library; none for the others.
    ValueRef Value() const noexcept { return {ref_, orvane::platform::VarType(vt_)}; }

    // The caption, narrow text in the code page, made now by the caption rules.
    std::string Caption() const;
    // The same, appended to out (a buffer the caller keeps, so that no string is made per call).
    void AppendCaption(std::string& out) const;
    // The has-children mark: shows an expand button whether or not children exist yet.
    bool HasChildren() const noexcept { return (flags_ & kMark) != 0; }
    bool Expanded() const noexcept { return (flags_ & kExpanded) != 0; }
    // A node made by the start-up for one of several files (its Doc is that file's document).
    bool IsFileNode() const noexcept { return (flags_ & kFileNode) != 0; }

    // The tree the node belongs to.
    const TNodeTree& Tree() const noexcept { return tree(); }
    // None for a top-level node.
    TJSONNode* Parent() const noexcept;
    // The parent, or for a top-level node the tree's root (which holds what the top level lists).
    const TJSONNode& ParentOrRoot() const noexcept { return *parentNode(); }
    // Position among its parent's children (among the top-level nodes for a top-level node).
    int Row() const noexcept;
    int ChildCount() const noexcept { return int(count_); }
    bool HasChildNodes() const noexcept { return count_ != 0; }
    // A child, made now when nothing reached it before.
    TJSONNode* Child(int row) const;
    TJSONNode* FirstChild() const { return count_ ? Child(0) : nullptr; }
    TJSONNode* LastChild() const { return count_ ? Child(int(count_) - 1) : nullptr; }
    TJSONNode* NextSibling() const;
    TJSONNode* PrevSibling() const;
    // The next node in depth-first pre-order over the nodes that exist, expanded or not: the
    // first child, else the next sibling, else the next sibling of the nearest ancestor that
    // has one; none after the last node.
    TJSONNode* GetNext() const;
    // Number of ancestors (0 for a top-level node).
    int Level() const noexcept;
    // Whether this node lies in the subtree of `ancestor` (itself included).
    bool IsWithin(const TJSONNode* ancestor) const noexcept;

    // The raw fields, for the code that makes nodes from values (expansion) and reads them back
    // (captions). Item: `a` its storage position in its document, `b` the tree's document slot
    // of that document, or -1 when the parent's value holds it. Element: `b` its Index. Part:
    // `a` and `b` its start and end in the string's narrow text. Fixed: `a` its side entry.
    uint32_t RawA() const noexcept { return a_; }
    int32_t RawB() const noexcept { return b_; }

private:
    friend class TNodeTree;
    friend struct NodeMaker;

    enum : uint16_t {
        kKindMask = 3,
        kMade = 1 << 2,
        kMark = 1 << 3,
        kExpanded = 1 << 4,
        kLoaded = 1 << 5,
        kFileNode = 1 << 6,
        kRoot = 1 << 7,
        kChangePending = 1 << 8, // queued for NodeChanged
        kExpandPending = 1 << 9, // queued for ExpandedChanged
        kRowsPending = 1 << 10,  // has children not yet reported
        kRuns = 1 << 11,         // children in several runs of numbers (see TNodeTree::runs_)
        kReportedKept = 1 << 12, // with kRowsPending: the reported count is in reportedCounts_
        kFresh = 1 << 13,        // its row is not reported yet, and its children come with it
        kPassedShift = 14,       // two bits: what the searches passed below it (TNodeTree::Passed)
        kPassedMask = 3 << kPassedShift,
    };

    TJSONNode() noexcept = default;
    ~TJSONNode() = default;
    bool isRoot() const noexcept { return (flags_ & kRoot) != 0; }
    const TNodeTree& tree() const noexcept;
    // The parent, the tree's root for a top-level node.
    TJSONNode* parentNode() const noexcept;

    // 32 bytes: the value's storage and type, the flags, the parent's number, the children's
    // range, and two words whose meaning depends on the kind (see RawA/RawB).
    uint64_t ref_ = 0;
    uint16_t vt_ = 0;
    uint16_t flags_ = 0;
    uint32_t parent_ = 0; // the root's number, 0, for a top-level node
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    uint32_t a_ = 0;
    int32_t b_ = -1;
};

// What a view on top of the tree is told; see the note at the top of this file.
class ITreeObserver {
public:
    // parent is none for top-level rows.
    virtual void RowsAboutToBeInserted(TJSONNode* parent, int first, int last) = 0;
    virtual void RowsInserted(TJSONNode* parent, int first, int last) = 0;
    virtual void NodeChanged(TJSONNode* node) = 0;
    virtual void ExpandedChanged(TJSONNode* node, bool expanded) = 0;
    virtual void ExpandedChangedMany(TJSONNode* const* nodes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            ExpandedChanged(nodes[i], nodes[i]->Expanded());
    }
    virtual void SelectionChanged(TJSONNode* selected) = 0;
    virtual void FocusRequested() = 0;
    virtual void AboutToReset() = 0;
    virtual void ResetDone() = 0;

protected:
    ~ITreeObserver() = default;
};

// What the tree asks of the code that knows values: making a child of a range from its parent's
// value, and a node's caption. The viewer's expansion installs one (SetNodeValues); a tree of
// appended nodes alone needs none.
class INodeValues {
public:
    // Fills `child`, row `row` of `parent`'s range, through NodeMaker. A range is only recorded
    // over values that can be read without error; only memory can run out (the places kept of a
    // record's rows, a string's narrow text), raising std::bad_alloc or EOutOfMemory.
    virtual void MakeChild(TNodeTree& tree, const TJSONNode& parent, uint32_t row, TJSONNode& child) const = 0;
    // The number of children the first expansion of a node of kind Item, Element or Part lists
    // as a range over its value (0 for a value that lists none). Asked only of nodes whose
    // expansion is such a range: the nodes that a search passed without making them. May run out
    // of memory as MakeChild does.
    virtual uint32_t ExpansionCount(const TNodeTree& tree, const TJSONNode& node) const = 0;
    // Appends the caption of a node of kind Item, Element or Part.
    virtual void AppendCaption(const TNodeTree& tree, const TJSONNode& node, std::string& out) const = 0;
    // The document and key of a node of kind Item (making mutable forms for a node read from a
    // record), and its key without making anything (in scratch when it is read from a record).
    virtual orvane::IOrvane* ItemDoc(const TNodeTree& tree, const TJSONNode& node) const = 0;
    virtual std::u16string_view ItemKey(const TNodeTree& tree, const TJSONNode& node) const = 0;
    virtual std::u16string_view ItemKeyText(const TNodeTree& tree, const TJSONNode& node, std::u16string& scratch) const = 0;

protected:
    ~INodeValues() = default;
};

// Filling a node, for the code that makes nodes from values.
struct NodeMaker {
    static void Set(TJSONNode& n, TJSONNode::Kind kind, ValueRef value, uint32_t a, int32_t b, bool mark) noexcept
    {
        n.ref_ = value.at;
        n.vt_ = value.type;
        n.a_ = a;
        n.b_ = b;
        n.flags_ = uint16_t((n.flags_ & ~(TJSONNode::kKindMask | TJSONNode::kMark)) | uint16_t(kind)
                            | (mark ? TJSONNode::kMark : 0));
    }
    // Where the value of a node read from a record lies in its mutable form, once made.
    static void SetValue(const TJSONNode& n, ValueRef value) noexcept
    {
        auto& m = const_cast<TJSONNode&>(n);
        m.ref_ = value.at;
        m.vt_ = value.type;
    }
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
    void SetNodeValues(const INodeValues* values) noexcept { values_ = values; }
    const INodeValues* NodeValues() const noexcept { return values_; }

    // --- Nodes that exist ---
    int TopLevelCount() const noexcept { return root_->ChildCount(); }
    TJSONNode* TopLevel(int row) const { return root_->Child(row); }
    TJSONNode* FirstTopLevel() const { return root_->FirstChild(); }
    TJSONNode* LastTopLevel() const { return root_->LastChild(); }
    // Children of a node, or the top-level nodes for none.
    int ChildCount(const TJSONNode* parent) const noexcept { return (parent ? parent : root_)->ChildCount(); }
    TJSONNode* Child(const TJSONNode* parent, int row) const { return (parent ? parent : root_)->Child(row); }
    // Whether a child's node was made already (without making it).
    bool IsMade(const TJSONNode* parent, int row) const noexcept;
    // The first row from `row` on whose node was made, the child count when none was: storage
    // blocks without a made node are passed whole, so that a list of millions not yet reached
    // is crossed at once.
    int NextMadeChild(const TJSONNode* parent, int row) const noexcept;
    // The next made node after node in pre-order (GetNext's order, over the made nodes alone;
    // none: the first made node), none after the last. Only a made node is expanded or selected,
    // so a walk looking for those passes a list of millions never reached at once.
    TJSONNode* NextMade(const TJSONNode* node) const noexcept;
    // Whether a child bears the has-children mark, read from its value without making it when it
    // was not made: a walk that expands whole subtrees passes the leaves without a node each.
    bool ChildBearsMark(const TJSONNode* parent, int row) const;
    // Children the observer was told about (see the note at the top of this file).
    int ReportedChildCount(const TJSONNode* parent) const noexcept;
    // Whether the observer was told about the node's row.
    bool IsReported(const TJSONNode* node) const noexcept;
    // Nodes made so far.
    size_t NodeCount() const noexcept { return nodeCount_; }
    // Bytes held for nodes (their blocks, the ranges' bookkeeping and the side entries of fixed
    // nodes, their captions included).
    size_t NodeBytes() const noexcept;

    // --- Changes ---
    // A new fixed node with the construction defaults and its own caption, placed after the
    // parent's existing children (after the top-level nodes for none); sets the parent's
    // has-children mark.
    TJSONNode* Append(TJSONNode* parent, std::string_view caption);
    // The same, the new node bearing the has-children mark when hasChildren is set.
    TJSONNode* Append(TJSONNode* parent, std::string_view caption, bool hasChildren);
    // Records `count` children of parent, made from its value when reached (INodeValues). The
    // parent has no children yet. Sets the parent's mark when count is above 0.
    void AddChildRange(TJSONNode* parent, uint32_t count);
    // The caption of a fixed node (a node of another kind becomes fixed with it).
    void SetCaption(TJSONNode* node, std::string_view caption);
    void SetHasChildren(TJSONNode* node, bool mark);
    void SetChildrenLoaded(TJSONNode* node, bool loaded = true) noexcept
    {
        node->flags_ = loaded ? uint16_t(node->flags_ | TJSONNode::kLoaded) : uint16_t(node->flags_ & ~TJSONNode::kLoaded);
    }
    void SetFileNode(TJSONNode* node, bool fileNode) noexcept;
    // Where a fixed node's value lives (Doc, Key, Index): the node keeps one counted reference to
    // doc, as nodes that carry their own caption did.
    void SetDoc(TJSONNode* node, orvane::platform::ComPtr<orvane::IOrvane> doc);
    void SetKey(TJSONNode* node, std::u16string_view key);
    void SetIndex(TJSONNode* node, int32_t index);
    // The document slot of doc: the tree keeps one counted reference per document whose items it
    // lists at the top or under a node that does not hold that document as its value.
    int32_t DocumentSlot(orvane::IOrvane& doc);
    orvane::IOrvane* SlotDocument(int32_t slot) const noexcept { return docs_[size_t(slot)].get(); }
    // Keeps a value for a fixed node (none: the root) until the tree goes (its children's
    // storage lies in it); answers where it lies.
    const orvane::platform::Variant& KeepValue(const TJSONNode* node, orvane::platform::Variant value);
    // The value a fixed node kept, or null.
    const orvane::platform::Variant* KeptValue(const TJSONNode* node) const noexcept;

    // Values read from flat records. The tree holds each record its nodes read from (one per
    // file), by a slot whose number stands in the top bits of the nodes' flat references.
    static constexpr unsigned kSlotShift = 48;
    static constexpr uint64_t kWordMask = (uint64_t(1) << kSlotShift) - 1;
    // The slot of a record, held from now on; -1 when no slot is left.
    int RecordSlot(const orvane::access::Record& record);
    // A reference as its readers take it: the record it is read from (none for the mutable
    // form) and the reference within it.
    struct Sourced {
        const orvane::access::Record* record = nullptr;
        ValueRef ref;
    };
    Sourced Source(ValueRef nodeRef) const noexcept
    {
        if (!nodeRef.IsFlat())
            return {nullptr, nodeRef};
        return {records_[size_t(nodeRef.at >> kSlotShift)], ValueRef{nodeRef.at & kWordMask, nodeRef.type}};
    }
    // A flat reference of record slot `slot`, as a node keeps it.
    static ValueRef InSlot(int slot, ValueRef flat) noexcept
    {
        return ValueRef{(uint64_t(slot) << kSlotShift) | flat.at, flat.type};
    }
    // Where the child reached last of a container read from a record lies (its row and word),
    // for the next row to be found from there: children are mostly reached one after another,
    // in the containers along one path at once (a search goes down and comes back). The marks
    // of the containers used last are kept; `container` is the container's flat reference as a
    // node keeps it. A new container takes the mark used longest ago.
    struct RowMark {
        uint64_t container = ~uint64_t(0);
        uint32_t row = 0;
        uint64_t word = 0;
        uint64_t used = 0;
    };
    RowMark& RowMarkOf(uint64_t container) const noexcept;
    // For rows reached out of order: the places of every kRowStop-th row of a container (the
    // word NextWord gives before it), found as far as rows were reached; 8 bytes per kRowStop rows.
    static constexpr uint32_t kRowStop = 64;
    std::vector<uint64_t>& RowStops(uint64_t container) const { return rowStops_[container]; }
    // Whether an object read from a record (a flat reference as a node keeps it) has its items
    // there (orvane::access::FlatItemsReadable); answers for big objects are kept, since each
    // caption and each child made asks again.
    bool ItemsReadable(ValueRef object) const;
    // What a fixed node (none: the root) lists when it is read from a record: the flat reference
    // (as a node keeps it) of its document's object or of its file's array.
    void SetFlatSource(const TJSONNode* node, ValueRef ref);
    ValueRef FlatSource(const TJSONNode* node) const noexcept;
    // Destroys every node (iteratively), releasing their documents.
    void Clear();

    // What the searches passed below a node without making nodes there (see search_passed.h):
    // a node that is made later under it comes out as the search would have left it, its
    // children made (ChildrenLoaded, their range recorded, the mark as its expansion sets it).
    // None: nothing below was passed; All: all of it; Part: ask SearchPassed() row by row.
    enum class Passed : uint8_t { None = 0, All = 1, Part = 2 };
    // Of the root (what the top level holds) for none.
    Passed SubtreePassed(const TJSONNode* node) const noexcept
    {
        return Passed(((node ? node : root_)->flags_ & TJSONNode::kPassedMask) >> TJSONNode::kPassedShift);
    }
    void SetSubtreePassed(TJSONNode* node, Passed passed) noexcept
    {
        TJSONNode* n = node ? node : root_;
        n->flags_ = uint16_t((n->flags_ & ~TJSONNode::kPassedMask) | (unsigned(passed) << TJSONNode::kPassedShift));
    }
    // The searches' record of what they passed, made when first asked for; goes with Clear().
    TSearchPassed& SearchPassed();
    const TSearchPassed* SearchPassedIfAny() const noexcept { return passed_.get(); }

    // A walk that reads each subtree once and needs none of it afterwards (kavelo-tree printing
    // every node) takes a mark before it expands a node and, done with the node's subtree, drops
    // what was made since: each node made after the mark is unmade (its storage zeroed for reuse)
    // with its side entry, and the node returns to its state at the mark. So such a walk holds
    // the nodes of its path, not of all it read. Only for a node without children, outside
    // update brackets, while nothing is made meanwhile but the node's subtree, and nothing
    // dropped is selected or known to an observer.
    class NodeMark {
        friend class TNodeTree;
        TJSONNode* node = nullptr;
        uint64_t ref = 0;
        uint16_t vt = 0;
        uint16_t flags = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t a = 0;
        int32_t b = -1;
        uint32_t number = 0;
        size_t fixed = 0;
    };
    NodeMark MarkBefore(TJSONNode* node) const noexcept;
    void DropSince(const NodeMark& mark) noexcept;
    // The same for one node that a walk made only to read it: a node of a value, without
    // children, collapsed and not selected, is unmade (made again from its value when reached);
    // its storage block goes once no node of it is made. Any other node is left as it is.
    void Unmake(TJSONNode* node) noexcept;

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

    // The caption and the Doc, Key and Index of a fixed node (its side entry).
    struct FixedEntry {
        std::string caption;
        orvane::platform::ComPtr<orvane::IOrvane> doc;
        orvane::platform::BStr key;
        int32_t index = -1;
        std::unique_ptr<orvane::platform::Variant> kept;
        ValueRef flat; // see SetFlatSource
    };
    const FixedEntry& Fixed(const TJSONNode* node) const noexcept { return fixed_[node->a_]; }

private:
    friend class TJSONNode;

    // Node storage: blocks of kBlockBytes aligned to their size, so that a node finds the header
    // of its block (and through it the tree, which therefore is never moved) from its own
    // address. Nodes are numbered as their places are given out, the root first; number n lies
    // in block n / kBlockNodes, which is taken (zeroed: no node in it made) when one of its
    // nodes is first made.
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
    // The place of a node number; its block is taken when it was not.
    TJSONNode* slotAt(uint32_t number) const;
    // A made node (its block exists).
    TJSONNode* nodeAt(uint32_t number) const noexcept
    {
        return blocks_[number / kBlockNodes] + number % kBlockNodes;
    }
    static uint32_t numberOf(const TJSONNode* node) noexcept;
    // The child of a parent, made from the parent's value when it was not.
    TJSONNode* childOf(const TJSONNode* parent, uint32_t row) const;
    uint32_t childNumber(const TJSONNode* parent, uint32_t row) const noexcept;

    uint32_t reserveNumbers(uint32_t count);
    TJSONNode* appendFixed(TJSONNode* parent, std::string_view caption, bool hasChildren);
    uint32_t fixedEntry(TJSONNode* node);
    void notePendingRows(TJSONNode* parent);
    void donePending(TJSONNode* parent) noexcept;
    // Adds [first, first + count) after a parent's children.
    void addRun(TJSONNode* parent, uint32_t first, uint32_t count);
    void noteChanged(TJSONNode* node);
    void noteExpanded(TJSONNode* node);
    void reportIfIdle();
    void report();
    void destroyAll() noexcept;
    void makeRoot();

    // A child made now under a node the searches passed: made as they would have left it.
    void madePassed(TJSONNode* node) const;

    std::unique_ptr<TSearchPassed> passed_;
    TJSONNode* root_ = nullptr;
    TJSONNode* selected_ = nullptr;
    ITreeObserver* observer_ = nullptr;
    const INodeValues* values_ = nullptr;
    ExpandingHandler onExpanding_;
    int updateDepth_ = 0;
    bool reporting_ = false;
    bool selectionPending_ = false;
    bool focusPending_ = false;

    // Parents with children not yet reported, in the order they first received one, with the
    // count the observer knows.
    std::vector<std::pair<TJSONNode*, uint32_t>> pendingRows_;
    std::unordered_map<const TJSONNode*, uint32_t> reportedCounts_;
    // Parents of children whose own rows are not reported yet (kFresh), until the report.
    std::vector<TJSONNode*> fresh_;
    std::vector<TJSONNode*> pendingChanged_;
    std::vector<TJSONNode*> pendingExpanded_;

    // The storage blocks by number / kBlockNodes, null where no node was made.
    mutable std::vector<TJSONNode*> blocks_;
    mutable size_t blockCount_ = 0;
    uint32_t nextNumber_ = 0;
    mutable size_t nodeCount_ = 0;
    // Children in several runs of numbers (nodes appended to a parent between the appends of
    // other nodes): each run's first number and the row it starts at.
    struct Run {
        uint32_t first;
        uint32_t row;
    };
    std::unordered_map<const TJSONNode*, std::vector<Run>> runs_;
    std::vector<FixedEntry> fixed_;
    std::vector<orvane::platform::ComPtr<orvane::IOrvane>> docs_;
    std::unordered_map<const orvane::IOrvane*, int32_t> docSlots_;
    std::vector<const orvane::access::Record*> records_;
    mutable RowMark rowMarks_[16];
    mutable std::unordered_map<uint64_t, bool> readable_;
    mutable std::unordered_map<uint64_t, std::vector<uint64_t>> rowStops_;
    mutable uint64_t rowMarkClock_ = 0;
    size_t fixedBytes_ = 0;
    // Filled by ChildBearsMark for a child not made; never part of the tree.
    mutable TJSONNode scratch_;
};

inline const TNodeTree& TJSONNode::tree() const noexcept { return *TNodeTree::headerOf(this).tree; }
inline TJSONNode* TJSONNode::parentNode() const noexcept { return tree().nodeAt(parent_); }
inline TJSONNode* TJSONNode::Parent() const noexcept { return parent_ ? tree().nodeAt(parent_) : nullptr; }
inline TJSONNode* TJSONNode::Child(int row) const { return tree().childOf(this, uint32_t(row)); }

// An update bracket for the length of a scope, ended on every way out. The report at its end
// may run out of memory: on the way out of an error that error is the one that goes on (what was
// not reported yet is reported next time), else the report's own.
class TreeUpdate {
public:
    explicit TreeUpdate(TNodeTree& tree) noexcept : tree_(tree), errors_(std::uncaught_exceptions()) { tree_.BeginUpdate(); }
    TreeUpdate(const TreeUpdate&) = delete;
    TreeUpdate& operator=(const TreeUpdate&) = delete;
    ~TreeUpdate() noexcept(false) { EndUpdateOnExit(tree_, errors_); }

    static void EndUpdateOnExit(TNodeTree& tree, int errorsBefore)
    {
        try {
            tree.EndUpdate();
        } catch (...) {
            if (std::uncaught_exceptions() == errorsBefore)
                throw;
        }
    }

private:
    TNodeTree& tree_;
    int errors_;
};

} // namespace kavelo
