#include "viewer/node_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kavelo {

static_assert(sizeof(TJSONNode) <= 48, "a node stays within 48 bytes plus its slot in the parent's list");
static_assert(alignof(TJSONNode) <= 64, "nodes follow the block header at their own alignment");

// ---------------------------------------------------------------------------------------------
// Storage

namespace {

constexpr size_t kTextBlock = 64 * 1024;
constexpr size_t kTextAlign = alignof(uint32_t);

char* putCaption(char* p, std::string_view caption) noexcept
{
    const uint32_t n = uint32_t(caption.size());
    std::memcpy(p, &n, sizeof n);
    if (!caption.empty())
        std::memcpy(p + sizeof n, caption.data(), caption.size());
    return p;
}

} // namespace

uint32_t TJSONNode::captionLength() const noexcept
{
    uint32_t n;
    std::memcpy(&n, caption_, sizeof n);
    return n;
}

TJSONNode* TJSONNode::GetNext() const noexcept
{
    if (ChildCount())
        return Child(0);
    const TJSONNode* n = this;
    while (!n->isRoot()) {
        if (TJSONNode* s = n->NextSibling())
            return s;
        n = n->parentNode();
    }
    return nullptr;
}

int TJSONNode::Level() const noexcept
{
    int level = 0;
    for (const TJSONNode* p = parentNode(); !p->isRoot(); p = p->parentNode())
        ++level;
    return level;
}

bool TJSONNode::IsWithin(const TJSONNode* ancestor) const noexcept
{
    for (const TJSONNode* n = this; n && !n->isRoot(); n = n->parentNode())
        if (n == ancestor)
            return true;
    return false;
}

TNodeTree::TNodeTree()
{
    root_ = newNode();
    root_->flags_ = TJSONNode::kRoot;
    nodeCount_ = 0; // the root is not one of the tree's nodes
}

TNodeTree::~TNodeTree()
{
    destroyAll();
}

uint32_t TNodeTree::numberOf(const TJSONNode* node) noexcept
{
    const BlockHeader& h = headerOf(node);
    const auto* first = reinterpret_cast<const TJSONNode*>(reinterpret_cast<const char*>(&h) + kBlockHeader);
    return h.firstNumber + uint32_t(node - first);
}

TJSONNode* TNodeTree::newNode()
{
    if (blocks_.empty() || nodesInLastBlock_ == kBlockNodes) {
        const size_t first = blocks_.size() * kBlockNodes;
        if (first + kBlockNodes > UINT32_MAX)
            throw orvane::platform::EOutOfMemory();
        blocks_.reserve(blocks_.size() + 1);
        void* mem = ::operator new(kBlockBytes, std::align_val_t(kBlockBytes));
        auto* h = new (mem) BlockHeader{this, uint32_t(first)};
        blocks_.push_back(reinterpret_cast<TJSONNode*>(reinterpret_cast<char*>(h) + kBlockHeader));
        nodesInLastBlock_ = 0;
    }
    TJSONNode* n = new (blocks_.back() + nodesInLastBlock_) TJSONNode();
    ++nodesInLastBlock_;
    ++nodeCount_;
    return n;
}

const char* TNodeTree::storeCaption(std::string_view caption)
{
    if (caption.size() > UINT32_MAX - 8)
        throw orvane::platform::EOutOfMemory();
    const size_t need = (sizeof(uint32_t) + caption.size() + kTextAlign - 1) & ~(kTextAlign - 1);
    if (need > kTextBlock / 4) {
        // A long caption gets storage of its own; the current block stays in use.
        textBlocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        captionBytes_ += need;
        return putCaption(textBlocks_.back().get(), caption);
    }
    if (textLeft_ < need) {
        textBlocks_.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
        text_ = textBlocks_.back().get();
        textLeft_ = kTextBlock;
        captionBytes_ += kTextBlock;
    }
    char* p = putCaption(text_, caption);
    text_ += need;
    textLeft_ -= need;
    return p;
}

void TNodeTree::growChildren(TJSONNode* parent, size_t minCapacity)
{
    using Block = TJSONNode::ChildBlock;
    const size_t old = parent->children_ ? parent->children_->capacity : 0;
    if (minCapacity <= old)
        return;
    if (minCapacity > UINT32_MAX / 2)
        throw orvane::platform::EOutOfMemory();
    void* mem = std::realloc(parent->children_, sizeof(Block) + minCapacity * sizeof(uint32_t));
    if (!mem)
        throw orvane::platform::EOutOfMemory();
    auto* block = static_cast<Block*>(mem);
    if (!parent->children_) {
        block->count = 0;
        block->reported = 0;
    }
    block->capacity = uint32_t(minCapacity);
    parent->children_ = block;
    childListBytes_ += (minCapacity - old) * sizeof(uint32_t) + (old ? 0 : sizeof(Block));
}

void TNodeTree::KeepValue(const TJSONNode* node, orvane::platform::Variant value)
{
    kept_[numberOf(node)] = std::move(value);
}

void TNodeTree::destroyAll() noexcept
{
    kept_.clear();
    // Every node lies in a block, so destruction is a walk over the blocks, not over the tree.
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const size_t n = b + 1 == blocks_.size() ? nodesInLastBlock_ : kBlockNodes;
        for (size_t i = 0; i < n; ++i) {
            TJSONNode* node = blocks_[b] + i;
            std::free(node->children_);
            node->~TJSONNode();
        }
        ::operator delete(reinterpret_cast<char*>(blocks_[b]) - kBlockHeader, std::align_val_t(kBlockBytes));
    }
    blocks_.clear();
    nodesInLastBlock_ = 0;
    nodeCount_ = 0;
    childListBytes_ = 0;
    textBlocks_.clear();
    text_ = nullptr;
    textLeft_ = 0;
    captionBytes_ = 0;
    root_ = nullptr;
    selected_ = nullptr;
    pendingRows_.clear();
    pendingChanged_.clear();
    pendingExpanded_.clear();
    selectionPending_ = false;
    focusPending_ = false;
}

size_t TNodeTree::NodeBytes() const noexcept
{
    return blocks_.size() * kBlockBytes + childListBytes_;
}

// ---------------------------------------------------------------------------------------------
// Reports

int TNodeTree::ReportedChildCount(const TJSONNode* parent) const noexcept
{
    const TJSONNode* p = parent ? parent : root_;
    return p->children_ ? int(p->children_->reported) : 0;
}

bool TNodeTree::IsReported(const TJSONNode* node) const noexcept
{
    for (const TJSONNode* n = node; !n->isRoot(); n = n->parentNode())
        if (n->row_ >= n->parentNode()->children_->reported)
            return false;
    return true;
}

void TNodeTree::noteChanged(TJSONNode* node)
{
    if (node->flags_ & TJSONNode::kChangePending)
        return;
    // Rows not yet reported are read whole when they are; only reported ones need the report.
    if (node->row_ >= node->parentNode()->children_->reported)
        return;
    pendingChanged_.push_back(node);
    node->flags_ |= TJSONNode::kChangePending;
}

void TNodeTree::noteExpanded(TJSONNode* node)
{
    if (node->flags_ & TJSONNode::kExpandPending)
        return;
    pendingExpanded_.push_back(node);
    node->flags_ |= TJSONNode::kExpandPending;
}

void TNodeTree::reportIfIdle()
{
    if (updateDepth_ == 0)
        report();
}

void TNodeTree::EndUpdate()
{
    if (updateDepth_ > 0 && --updateDepth_ == 0)
        report();
}

void TNodeTree::report()
{
    // An observer that changes the tree from inside a report has its changes picked up by the
    // loops below, not by a nested report.
    if (reporting_ || !root_)
        return;
    reporting_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{reporting_};

    for (size_t i = 0; i < pendingRows_.size(); ++i) {
        TJSONNode* p = pendingRows_[i];
        TJSONNode::ChildBlock* c = p->children_;
        if (c->reported == c->count)
            continue;
        const int first = int(c->reported);
        const int last = int(c->count) - 1;
        TJSONNode* parent = p->isRoot() ? nullptr : p;
        if (observer_)
            observer_->RowsAboutToBeInserted(parent, first, last);
        c->reported = c->count;
        if (observer_)
            observer_->RowsInserted(parent, first, last);
    }
    pendingRows_.clear();

    for (size_t i = 0; i < pendingChanged_.size(); ++i) {
        TJSONNode* n = pendingChanged_[i];
        n->flags_ &= uint8_t(~TJSONNode::kChangePending);
        if (observer_)
            observer_->NodeChanged(n);
    }
    pendingChanged_.clear();

    for (size_t i = 0; i < pendingExpanded_.size(); ++i) {
        TJSONNode* n = pendingExpanded_[i];
        n->flags_ &= uint8_t(~TJSONNode::kExpandPending);
        if (observer_)
            observer_->ExpandedChanged(n, n->Expanded());
    }
    pendingExpanded_.clear();

    if (selectionPending_) {
        selectionPending_ = false;
        if (observer_)
            observer_->SelectionChanged(selected_);
    }
    if (focusPending_) {
        focusPending_ = false;
        if (observer_)
            observer_->FocusRequested();
    }
}

// ---------------------------------------------------------------------------------------------
// Changes

TJSONNode* TNodeTree::Append(TJSONNode* parent, std::string_view caption)
{
    return Append(parent, caption, false);
}

TJSONNode* TNodeTree::Append(TJSONNode* parent, std::string_view caption, bool hasChildren)
{
    TJSONNode* p = parent ? parent : root_;
    const size_t count = p->children_ ? p->children_->count : 0;
    if (!p->children_ || count == p->children_->capacity)
        growChildren(p, count < 4 ? 4 : count * 2);
    const char* text = storeCaption(caption);
    TJSONNode* n = newNode();
    n->caption_ = text;
    n->parent_ = numberOf(p);
    n->row_ = uint32_t(count);
    if (hasChildren)
        n->flags_ = TJSONNode::kMark;
    TJSONNode::ChildBlock* c = p->children_;
    if (c->reported == c->count)
        pendingRows_.push_back(p);
    c->items()[count] = numberOf(n);
    c->count = uint32_t(count + 1);
    if (parent && !(parent->flags_ & TJSONNode::kMark)) {
        parent->flags_ |= TJSONNode::kMark;
        noteChanged(parent);
    }
    reportIfIdle();
    return n;
}

void TNodeTree::ReserveChildren(TJSONNode* parent, size_t extra)
{
    TJSONNode* p = parent ? parent : root_;
    const size_t count = p->children_ ? p->children_->count : 0;
    growChildren(p, count + extra);
}

void TNodeTree::CompactChildren(TJSONNode* parent) noexcept
{
    TJSONNode* p = parent ? parent : root_;
    TJSONNode::ChildBlock* c = p->children_;
    if (!c || c->count == 0 || c->capacity == c->count)
        return;
    const size_t count = c->count;
    const size_t capacity = c->capacity;
    // Shrinking in place cannot fail in practice; if it does, the larger list stays.
    if (void* mem = std::realloc(c, sizeof(TJSONNode::ChildBlock) + count * sizeof(uint32_t))) {
        childListBytes_ -= (capacity - count) * sizeof(uint32_t);
        p->children_ = static_cast<TJSONNode::ChildBlock*>(mem);
        p->children_->capacity = uint32_t(count);
    }
}

void TNodeTree::SetCaption(TJSONNode* node, std::string_view caption)
{
    node->caption_ = storeCaption(caption);
    noteChanged(node);
    reportIfIdle();
}

void TNodeTree::SetHasChildren(TJSONNode* node, bool mark)
{
    if (node->HasChildren() == mark)
        return;
    node->flags_ = mark ? uint8_t(node->flags_ | TJSONNode::kMark) : uint8_t(node->flags_ & ~TJSONNode::kMark);
    noteChanged(node);
    reportIfIdle();
}

void TNodeTree::SetFileNode(TJSONNode* node, bool fileNode) noexcept
{
    node->flags_ = fileNode ? uint8_t(node->flags_ | TJSONNode::kFileNode)
                            : uint8_t(node->flags_ & ~TJSONNode::kFileNode);
}

void TNodeTree::Clear()
{
    if (observer_)
        observer_->AboutToReset();
    const int depth = updateDepth_;
    destroyAll();
    root_ = newNode();
    root_->flags_ = TJSONNode::kRoot;
    nodeCount_ = 0;
    updateDepth_ = depth;
    if (observer_)
        observer_->ResetDone();
}

bool TNodeTree::Expand(TJSONNode* node)
{
    if (node->Expanded())
        return true;
    if (!node->HasChildren())
        return false;
    bool allow = true;
    if (onExpanding_)
        onExpanding_(*node, allow);
    if (allow && node->HasChildNodes()) {
        node->flags_ |= TJSONNode::kExpanded;
        noteExpanded(node);
    }
    reportIfIdle();
    return node->Expanded();
}

void TNodeTree::Collapse(TJSONNode* node)
{
    if (!node->Expanded())
        return;
    node->flags_ &= uint8_t(~TJSONNode::kExpanded);
    noteExpanded(node);
    reportIfIdle();
}

void TNodeTree::Select(TJSONNode* node)
{
    if (node == selected_)
        return;
    if (node) {
        // Outermost ancestor first; collected without recursion.
        std::vector<TJSONNode*> chain;
        for (TJSONNode* p = node->Parent(); p; p = p->Parent())
            if (!p->Expanded())
                chain.push_back(p);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            Expand(*it);
    }
    selected_ = node;
    selectionPending_ = true;
    reportIfIdle();
}

void TNodeTree::RequestFocus()
{
    focusPending_ = true;
    reportIfIdle();
}

} // namespace kavelo
