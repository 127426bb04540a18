/*
 * Keeps the nodes of a JSON tree in fixed-size blocks and tells an observer what changed. A node's
 * number gives its block and slot, and a parent's children are one range of numbers, or several
 * runs when its appends were not adjacent. A range costs little until childOf makes a child from
 * its parent's value. Nodes with a caption, key or value of their own point into fixed_. Changes
 * set flags and fill pending lists, which report() delivers when no update is open: rows first,
 * then changed nodes, expansions, selection and focus.
 */
#include "viewer/node_tree.h"

#include "orvane/platform/errors.h"
#include "viewer/search_passed.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kavelo {

namespace {

// Room for one more element, growing geometrically (a reserve of size + 1 would copy each time).
template <class V>
void roomForOne(V& v)
{
    // Capacity goes 0, 8, 16, 32. Callers also use this to allocate before they change anything,
    // so that the push_back that follows cannot fail halfway through a change.
    if (v.size() == v.capacity())
        v.reserve(v.size() < 8 ? 8 : v.size() * 2);
}

} // namespace

static_assert(sizeof(TJSONNode) <= 32, "a node keeps where its value lives and its state in 32 bytes");
static_assert(alignof(TJSONNode) <= 64, "nodes follow the block header at their own alignment");

// ---------------------------------------------------------------------------------------------
// Nodes

orvane::IOrvane* TJSONNode::Doc() const
{
    // An element stores no document of its own: it climbs to the nearest ancestor that is no
    // element and answers for it. The root is of kind Fixed, so the climb ends there at the
    // latest.
    const TJSONNode* n = this;
    while (n->NodeKind() == Kind::Element)
        n = n->parentNode();
    switch (n->NodeKind()) {
    case Kind::Fixed: return n->isRoot() ? nullptr : n->tree().Fixed(n).doc.get();
    case Kind::Item: return n->tree().values_->ItemDoc(n->tree(), *n);
    default: return nullptr;
    }
}

bool TJSONNode::HasDoc() const noexcept
{
    // The same climb as in Doc(), but an Item answers at once, without asking values_ for its
    // document.
    const TJSONNode* n = this;
    while (n->NodeKind() == Kind::Element)
        n = n->parentNode();
    switch (n->NodeKind()) {
    case Kind::Fixed: return !n->isRoot() && n->tree().Fixed(n).doc;
    case Kind::Item: return true; // made only for the items of documents
    default: return false;
    }
}

std::u16string_view TJSONNode::Key() const
{
    // An element gives the key of the value that holds it, so for the third element of a member
    // "list" this is "list"; Index() tells the elements apart.
    const TJSONNode* n = this;
    while (n->NodeKind() == Kind::Element)
        n = n->parentNode();
    switch (n->NodeKind()) {
    case Kind::Fixed: return n->isRoot() ? std::u16string_view() : n->tree().Fixed(n).key.view();
    case Kind::Item: return n->tree().values_->ItemKey(n->tree(), *n);
    default: return {};
    }
}

std::u16string_view TJSONNode::KeyText(std::u16string& scratch) const
{
    // Climbs as Key() does; scratch is used for an Item alone, where values_ gets it.
    const TJSONNode* n = this;
    while (n->NodeKind() == Kind::Element)
        n = n->parentNode();
    switch (n->NodeKind()) {
    case Kind::Fixed: return n->isRoot() ? std::u16string_view() : n->tree().Fixed(n).key.view();
    case Kind::Item: return n->tree().values_->ItemKeyText(n->tree(), *n, scratch);
    default: return {};
    }
}

int32_t TJSONNode::Index() const noexcept
{
    // Elements keep their position in b_, Fixed nodes in their side entry. The root and the other
    // kinds have none and give -1.
    switch (NodeKind()) {
    case Kind::Element: return b_;
    case Kind::Fixed: return isRoot() ? -1 : tree().Fixed(this).index;
    default: return -1;
    }
}

std::string TJSONNode::Caption() const
{
    std::string s;
    AppendCaption(s);
    return s;
}

void TJSONNode::AppendCaption(std::string& out) const
{
    // Adds to out without clearing it, so a caller can build a longer text. The root adds nothing.
    if (NodeKind() == Kind::Fixed) {
        if (!isRoot())
            out += tree().Fixed(this).caption;
        return;
    }
    tree().values_->AppendCaption(tree(), *this, out);
}

int TJSONNode::Row() const noexcept
{
    const TNodeTree& t = tree();
    const TJSONNode* p = parentNode();
    // A node does not store its row; it follows from its number. With one range starting at 10,
    // number 12 is row 2.
    const uint32_t number = TNodeTree::numberOf(this);
    if (!(p->flags_ & kRuns))
        return int(number - p->first_);
    // With runs {first 10, row 0} and {first 50, row 3}, number 51 finds no run that starts after
    // it, steps back to the second, and gives 3 + (51 - 50) = 4.
    const std::vector<TNodeTree::Run>& runs = t.runs_.find(p)->second;
    // Runs are given out in increasing numbers.
    auto it = std::upper_bound(runs.begin(), runs.end(), number,
                               [](uint32_t n, const TNodeTree::Run& r) { return n < r.first; });
    --it;
    return int(it->row + (number - it->first));
}

TJSONNode* TJSONNode::NextSibling() const
{
    const TJSONNode* p = parentNode();
    // Child() makes the sibling if it is not made yet, so walking this way through a long range
    // makes its nodes. NextMade walks without doing so.
    const uint32_t next = uint32_t(Row()) + 1;
    return next < p->count_ ? p->Child(int(next)) : nullptr;
}

TJSONNode* TJSONNode::PrevSibling() const
{
    const int row = Row();
    return row ? parentNode()->Child(row - 1) : nullptr;
}

TJSONNode* TJSONNode::GetNext() const
{
    // Next in document order: the first child, else the next sibling of the nearest node on the
    // way up that has one. Expansion plays no part, and children not made yet are made on the way.
    if (count_)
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
    // The root is not counted, so a top-level node has level 0.
    int level = 0;
    for (const TJSONNode* p = parentNode(); !p->isRoot(); p = p->parentNode())
        ++level;
    return level;
}

bool TJSONNode::IsWithin(const TJSONNode* ancestor) const noexcept
{
    // A node counts as within itself. The climb stops before the root, so asking about the root,
    // or null, gives false.
    for (const TJSONNode* n = this; n && !n->isRoot(); n = n->parentNode())
        if (n == ancestor)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Storage

TNodeTree::TNodeTree()
{
    makeRoot();
}

TNodeTree::~TNodeTree()
{
    destroyAll();
}

void TNodeTree::makeRoot()
{
    // Runs on an empty tree, in the constructor or after destroyAll, so the root gets number 0 and
    // side entry 0. The reserve comes first so that emplace_back cannot fail once the root is set
    // up.
    const uint32_t number = reserveNumbers(1);
    fixed_.reserve(1);
    root_ = slotAt(number);
    root_->flags_ = TJSONNode::kRoot | TJSONNode::kMade;
    // The root's side entry holds what the top level lists.
    fixed_.emplace_back();
    root_->a_ = 0;
}

uint32_t TNodeTree::numberOf(const TJSONNode* node) noexcept
{
    // The number is computed from the node's address and its block's header, not from its fields,
    // so it holds for a zeroed slot too. In a block whose firstNumber is 200, the slot at offset 6
    // has number 206.
    const BlockHeader& h = headerOf(node);
    const auto* first = reinterpret_cast<const TJSONNode*>(reinterpret_cast<const char*>(&h) + kBlockHeader);
    return h.firstNumber + uint32_t(node - first);
}

uint32_t TNodeTree::reserveNumbers(uint32_t count)
{
    // Keeps nextNumber_ at least one block's worth below UINT32_MAX, so this subtraction cannot
    // wrap on a later call, nor can rounding a number up to the end of its block.
    if (count > UINT32_MAX - nextNumber_ - kBlockNodes)
        throw orvane::platform::EOutOfMemory();
    const uint32_t first = nextNumber_;
    // Makes room for the block pointers only; the blocks stay null until slotAt needs them.
    // Growing by half at least keeps many small reservations from copying the table each time.
    const size_t blocks = (size_t(first) + count + kBlockNodes - 1) / kBlockNodes;
    if (blocks > blocks_.size())
        blocks_.resize(std::max(blocks, blocks_.size() + blocks_.size() / 2), nullptr);
    nextNumber_ = first + count;
    return first;
}

TJSONNode* TNodeTree::slotAt(uint32_t number) const
{
    const size_t b = number / kBlockNodes;
    TJSONNode* block = blocks_[b];
    if (!block) {
        // The alignment equals the block's size. destroyAll and Unmake must free with the same
        // alignment, and from the header's address, which lies kBlockHeader bytes before the first
        // node.
        void* mem = ::operator new(kBlockBytes, std::align_val_t(kBlockBytes), std::nothrow);
        if (!mem)
            throw orvane::platform::EOutOfMemory();
        // Zero: no node of the block is made.
        std::memset(mem, 0, kBlockBytes);
        auto* h = new (mem) BlockHeader{const_cast<TNodeTree*>(this), uint32_t(b * kBlockNodes)};
        block = reinterpret_cast<TJSONNode*>(reinterpret_cast<char*>(h) + kBlockHeader);
        blocks_[b] = block;
        ++blockCount_;
    }
    return block + number % kBlockNodes;
}

uint32_t TNodeTree::childNumber(const TJSONNode* parent, uint32_t row) const noexcept
{
    // The inverse of Row(): with runs {first 10, row 0} and {first 50, row 3}, row 4 lies in the
    // second run and gives 50 + (4 - 3) = 51. The first run starts at row 0, so stepping back from
    // the upper bound always finds a run.
    if (!(parent->flags_ & TJSONNode::kRuns))
        return parent->first_ + row;
    const std::vector<Run>& runs = runs_.find(parent)->second;
    auto it = std::upper_bound(runs.begin(), runs.end(), row, [](uint32_t r, const Run& run) { return r < run.row; });
    --it;
    return it->first + (row - it->row);
}

TJSONNode* TNodeTree::childOf(const TJSONNode* parent, uint32_t row) const
{
    const uint32_t number = childNumber(parent, row);
    TJSONNode* node = slotAt(number);
    if (!(node->flags_ & TJSONNode::kMade)) {
        // A child of a range: made from its parent's value now. Memory may run out on the way;
        // the child is then not made, as before, and made on the next try.
        try {
            // Parent and made flag are set before values_ fills in the rest. The node is counted
            // only after everything succeeded, so the catch block has no count to take back.
            node->parent_ = numberOf(parent);
            node->flags_ = TJSONNode::kMade;
            values_->MakeChild(*const_cast<TNodeTree*>(this), *parent, row, *node);
            const Passed passed = SubtreePassed(parent);
            if (passed == Passed::All || (passed == Passed::Part && passed_ && passed_->ChildPassed(*parent, row)))
                madePassed(node);
        } catch (...) {
            std::memset(static_cast<void*>(node), 0, sizeof(TJSONNode));
            throw;
        }
        ++nodeCount_;
    }
    return node;
}

void TNodeTree::madePassed(TJSONNode* node) const
{
    // The search ran its expansion: children made as a range, the mark set exactly when there
    // are some. Its row comes with them, so nothing is reported apart.
    const uint32_t count = values_->ExpansionCount(*this, *node);
    const uint32_t first = count ? const_cast<TNodeTree*>(this)->reserveNumbers(count) : 0;
    node->flags_ = uint16_t((node->flags_ & ~TJSONNode::kMark) | TJSONNode::kLoaded
                            | (unsigned(Passed::All) << TJSONNode::kPassedShift));
    if (count) {
        node->first_ = first;
        node->count_ = count;
        node->flags_ |= TJSONNode::kMark;
    }
}

bool TNodeTree::IsMade(const TJSONNode* parent, int row) const noexcept
{
    const TJSONNode* p = parent ? parent : root_;
    // Looks into blocks_ directly instead of through slotAt, which would allocate a missing block
    // just to answer no.
    const uint32_t number = childNumber(p, uint32_t(row));
    const TJSONNode* block = blocks_[number / kBlockNodes];
    return block && (block[number % kBlockNodes].flags_ & TJSONNode::kMade);
}

int TNodeTree::NextMadeChild(const TJSONNode* parent, int row) const noexcept
{
    const TJSONNode* p = parent ? parent : root_;
    const uint32_t count = p->count_;
    // A negative row starts at 0. The result is the child count when no made child is left, so
    // callers compare it with the count.
    uint32_t r = uint32_t(std::max(row, 0));
    if (p->flags_ & TJSONNode::kRuns) {
        // Appended children, made as they came.
        while (r < count && !IsMade(parent, int(r)))
            ++r;
        return int(std::min(r, count));
    }
    while (r < count) {
        const uint32_t number = p->first_ + r;
        const TJSONNode* block = blocks_[number / kBlockNodes];
        if (!block) {
            // A missing block holds no made node, so the walk jumps to the start of the next one:
            // from slot 5 of a block it skips kBlockNodes - 5 rows. This may overshoot the count,
            // which ends the loop.
            r += uint32_t(kBlockNodes - number % kBlockNodes);
            continue;
        }
        if (block[number % kBlockNodes].flags_ & TJSONNode::kMade)
            return int(r);
        ++r;
    }
    return int(count);
}

TJSONNode* TNodeTree::NextMade(const TJSONNode* node) const noexcept
{
    // Into the node's children, else on to the siblings after it, climbing out of finished lists.
    const TJSONNode* parent = node;
    // For the node itself the search starts at its first child; after climbing out of a list it
    // starts just behind the node left. A null node means the top level, so NextMade(nullptr)
    // gives the first made node of the tree.
    int from = 0;
    for (;;) {
        const int r = NextMadeChild(parent, from);
        if (r < ChildCount(parent))
            return nodeAt(childNumber(parent ? parent : root_, uint32_t(r)));
        if (!parent)
            return nullptr;
        from = parent->Row() + 1;
        parent = parent->Parent();
    }
}

bool TNodeTree::ChildBearsMark(const TJSONNode* parent, int row) const
{
    const TJSONNode* p = parent ? parent : root_;
    const uint32_t number = childNumber(p, uint32_t(row));
    const TJSONNode* block = blocks_[number / kBlockNodes];
    // A made child answers from its own flags, which may have changed since it was made, for
    // instance through SetHasChildren.
    if (block && (block[number % kBlockNodes].flags_ & TJSONNode::kMade))
        return block[number % kBlockNodes].HasChildren();
    if (!values_)
        return false;
    // Fills a shared spare node instead of making the child, so asking about many rows takes up no
    // slots. The spare lies in no block and thus has no number, and each call overwrites it.
    scratch_.flags_ = 0;
    values_->MakeChild(*const_cast<TNodeTree*>(this), *p, uint32_t(row), scratch_);
    return scratch_.HasChildren();
}

void TNodeTree::destroyAll() noexcept
{
    // Nodes own nothing but what the side entries and document slots hold: the blocks go whole.
    for (TJSONNode*& block : blocks_) {
        // The allocation starts kBlockHeader bytes before the first node, and that address has to
        // be freed.
        if (block)
            ::operator delete(reinterpret_cast<char*>(block) - kBlockHeader, std::align_val_t(kBlockBytes));
        block = nullptr;
    }
    blocks_.clear();
    blocks_.shrink_to_fit();
    blockCount_ = 0;
    nextNumber_ = 0;
    nodeCount_ = 0;
    runs_.clear();
    passed_.reset();
    fixed_.clear();
    fixed_.shrink_to_fit();
    fixedBytes_ = 0;
    docSlots_.clear();
    docs_.clear();
    // Gives back the hold that RecordSlot took on each record.
    for (const orvane::access::Record* r : records_)
        orvane::access::DropRecord(*r);
    records_.clear();
    for (RowMark& m : rowMarks_)
        m = RowMark{};
    readable_.clear();
    rowStops_.clear();
    root_ = nullptr;
    selected_ = nullptr;
    // The pending lists name nodes whose blocks are gone, so they are dropped without a report.
    // updateDepth_ is left alone.
    pendingRows_.clear();
    reportedCounts_.clear();
    fresh_.clear();
    pendingChanged_.clear();
    pendingExpanded_.clear();
    selectionPending_ = false;
    focusPending_ = false;
}

TNodeTree::NodeMark TNodeTree::MarkBefore(TJSONNode* node) const noexcept
{
    // Notes one node's fields and how far numbers and side entries have come, so that DropSince
    // can undo what was added below that node. Changes to other, older nodes are not recorded.
    NodeMark m;
    m.node = node;
    m.ref = node->ref_;
    m.vt = node->vt_;
    m.flags = node->flags_;
    m.first = node->first_;
    m.count = node->count_;
    m.a = node->a_;
    m.b = node->b_;
    m.number = nextNumber_;
    m.fixed = fixed_.size();
    return m;
}

void TNodeTree::DropSince(const NodeMark& m) noexcept
{
    // Only the numbers given out since the mark are zeroed, so that a drop costs what it drops;
    // their blocks stay for the nodes made next.
    for (uint32_t number = m.number; number < nextNumber_;) {
        // Goes block by block. If a block held 100 nodes, a mark at 250 with nextNumber_ at 430
        // would clear 250 to 299, 300 to 399 and 400 to 429. Zeroing matters because the numbers
        // are given out again and childOf takes a set kMade flag for a finished node.
        const uint32_t end = std::min<uint32_t>(nextNumber_, uint32_t((number / kBlockNodes + 1) * kBlockNodes));
        if (TJSONNode* block = blocks_[number / kBlockNodes]) {
            TJSONNode* from = block + number % kBlockNodes;
            for (TJSONNode* n = from; n != from + (end - number); ++n)
                nodeCount_ -= (n->flags_ & TJSONNode::kMade) ? 1 : 0;
            std::memset(static_cast<void*>(from), 0, size_t(end - number) * sizeof(TJSONNode));
        }
        number = end;
    }
    nextNumber_ = m.number;
    for (size_t i = m.fixed; i < fixed_.size(); ++i)
        if (fixed_[i].caption.capacity() > 15)
            fixedBytes_ -= std::min(fixedBytes_, fixed_[i].caption.capacity() + 1);
    fixed_.erase(fixed_.begin() + std::ptrdiff_t(m.fixed), fixed_.end());
    TJSONNode* n = m.node;
    // If the node's list was split into runs after the mark, its entry goes now, because the
    // restored flags describe a single range again.
    if ((n->flags_ & TJSONNode::kRuns) && !(m.flags & TJSONNode::kRuns))
        runs_.erase(n);
    for (auto it = runs_.begin(); it != runs_.end();)
        it = numberOf(it->first) >= m.number ? runs_.erase(it) : std::next(it);
    n->ref_ = m.ref;
    n->vt_ = m.vt;
    n->flags_ = m.flags;
    n->first_ = m.first;
    n->count_ = m.count;
    n->a_ = m.a;
    n->b_ = m.b;
}

void TNodeTree::Unmake(TJSONNode* node) noexcept
{
    // States that a zeroed slot could not bring back, or that a list elsewhere still refers to by
    // pointer. A node with one of them stays made.
    constexpr uint16_t kept = TJSONNode::kExpanded | TJSONNode::kLoaded | TJSONNode::kChangePending
                              | TJSONNode::kExpandPending | TJSONNode::kRowsPending | TJSONNode::kFresh
                              | TJSONNode::kRuns | TJSONNode::kFileNode;
    // Fixed nodes stay because values_ cannot make them again from the parent's value. The others
    // keep their number in the parent's range, so childOf can make them anew; pointers to an
    // unmade node must not be used any more.
    if (node->NodeKind() == TJSONNode::Kind::Fixed || node->count_ || node == selected_ || (node->flags_ & kept))
        return;
    const uint32_t number = numberOf(node);
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    --nodeCount_;
    // A walk over a list unmakes a block's nodes in order: its last one tells when it is empty.
    if (number % kBlockNodes != kBlockNodes - 1)
        return;
    const size_t b = number / kBlockNodes;
    TJSONNode* block = blocks_[b];
    // The last slot being cleared does not prove the block empty, as earlier nodes may have been
    // kept, so the whole block is checked before it is freed.
    for (size_t i = 0; i < kBlockNodes; ++i)
        if (block[i].flags_ & TJSONNode::kMade)
            return;
    ::operator delete(reinterpret_cast<char*>(block) - kBlockHeader, std::align_val_t(kBlockBytes));
    blocks_[b] = nullptr;
    --blockCount_;
}

size_t TNodeTree::NodeBytes() const noexcept
{
    // An estimate: run lists and documents get a flat allowance per entry, and captions count
    // through fixedBytes_. Keys, kept values, records and the pending lists are left out.
    size_t runBytes = 0;
    for (const auto& r : runs_)
        runBytes += 48 + r.second.capacity() * sizeof(Run);
    return blockCount_ * kBlockBytes + blocks_.capacity() * sizeof(TJSONNode*) + fixed_.capacity() * sizeof(FixedEntry)
           + fixedBytes_ + runBytes + docs_.capacity() * (sizeof(docs_[0]) + 32);
}

// ---------------------------------------------------------------------------------------------
// Reports

int TNodeTree::ReportedChildCount(const TJSONNode* parent) const noexcept
{
    // The count the observer knows, which lags behind count_ while rows are pending. A parent
    // grown from 3 to 5 children still gives 3 here until report() announces the rows; one that
    // had none gives 0 and needs no entry in reportedCounts_.
    const TJSONNode* p = parent ? parent : root_;
    if (p->flags_ & TJSONNode::kRowsPending)
        return (p->flags_ & TJSONNode::kReportedKept) ? int(reportedCounts_.find(p)->second) : 0;
    return int(p->count_);
}

bool TNodeTree::IsReported(const TJSONNode* node) const noexcept
{
    // One unreported ancestor is enough to hide the node from the observer, so each level up to
    // the root is checked.
    for (const TJSONNode* n = node; !n->isRoot(); n = n->parentNode()) {
        const TJSONNode* p = n->parentNode();
        if ((p->flags_ & TJSONNode::kRowsPending) && n->Row() >= ReportedChildCount(p))
            return false;
    }
    return true;
}

void TNodeTree::notePendingRows(TJSONNode* parent)
{
    // Must run before addRun, because it records the count before the growth. Later growth keeps
    // the first record: a parent with 3 children that gets 2 and then 4 more is reported once, as
    // rows 3 to 8.
    if (parent->flags_ & TJSONNode::kRowsPending)
        return;
    if (parent->flags_ & TJSONNode::kFresh)
        return;
    // A parent whose own row is not reported yet is read whole, children included, when it is:
    // a row of a pending parent beyond its reported ones, or below such a row. Marked so that
    // its own children know it at once.
    if (!parent->isRoot()) {
        const TJSONNode* above = parent->parentNode();
        if ((above->flags_ & TJSONNode::kFresh)
            || ((above->flags_ & TJSONNode::kRowsPending) && parent->Row() >= ReportedChildCount(above))) {
            roomForOne(fresh_);
            fresh_.push_back(parent);
            parent->flags_ |= TJSONNode::kFresh;
            return;
        }
    }
    // The room is made before reportedCounts_ and the flags change, so an allocation failure
    // leaves no flag without its entry in pendingRows_.
    roomForOne(pendingRows_);
    // A parent without children had none reported; only one that had keeps its count aside.
    if (parent->count_ != 0) {
        reportedCounts_.emplace(parent, parent->count_);
        parent->flags_ |= TJSONNode::kReportedKept;
    }
    pendingRows_.emplace_back(parent, parent->count_);
    parent->flags_ |= TJSONNode::kRowsPending;
}

void TNodeTree::donePending(TJSONNode* parent) noexcept
{
    // From here on ReportedChildCount gives the full count_ for this parent.
    if (parent->flags_ & TJSONNode::kReportedKept)
        reportedCounts_.erase(parent);
    parent->flags_ &= uint16_t(~(TJSONNode::kRowsPending | TJSONNode::kReportedKept));
}

void TNodeTree::noteChanged(TJSONNode* node)
{
    // The flag keeps a node from being listed twice, however often it changes before the next
    // report.
    if (node->flags_ & TJSONNode::kChangePending)
        return;
    // Rows not yet reported are read whole when they are; only reported ones need the report.
    const TJSONNode* p = node->parentNode();
    if ((p->flags_ & TJSONNode::kFresh) || (node->flags_ & TJSONNode::kFresh)
        || ((p->flags_ & TJSONNode::kRowsPending) && node->Row() >= ReportedChildCount(p)))
        return;
    pendingChanged_.push_back(node);
    node->flags_ |= TJSONNode::kChangePending;
}

void TNodeTree::noteExpanded(TJSONNode* node)
{
    // Expanding and collapsing again before a report leaves one entry; the observer gets the node,
    // not the direction.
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
    // Only the outermost EndUpdate reports. One without an open update does nothing, so the depth
    // cannot go negative.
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

    // Indexed on purpose: the observer may append to pendingRows_ during its calls, which would
    // invalidate iterators.
    for (size_t i = 0; i < pendingRows_.size(); ++i) {
        TJSONNode* p = pendingRows_[i].first;
        const uint32_t old = pendingRows_[i].second;
        TJSONNode* parent = p->isRoot() ? nullptr : p;
        // The count is back at its old value, for instance after DropSince, so there are no rows
        // to announce.
        if (old == p->count_) {
            donePending(p);
            continue;
        }
        // Both ends are inclusive: growth from 3 to 5 children is announced as rows 3 to 4.
        const int first = int(old);
        const int last = int(p->count_) - 1;
        if (observer_)
            observer_->RowsAboutToBeInserted(parent, first, last);
        // count_ already includes the new rows during the call above, while ReportedChildCount
        // still gives the old number; it switches here, between the two calls, as the observer
        // needs it. Rows added from inside RowsInserted thus become a new entry that this loop
        // reaches.
        donePending(p);
        if (observer_)
            observer_->RowsInserted(parent, first, last);
        // Reported: a report that runs out of memory further on and is made again skips it.
        pendingRows_[i].second = p->count_;
    }
    pendingRows_.clear();
    for (TJSONNode* n : fresh_)
        n->flags_ &= uint16_t(~TJSONNode::kFresh);
    fresh_.clear();
    // A search's round may have listed millions; their room goes back.
    if (fresh_.capacity() > 4096)
        std::vector<TJSONNode*>().swap(fresh_);
    if (pendingRows_.capacity() > 4096)
        std::vector<std::pair<TJSONNode*, uint32_t>>().swap(pendingRows_);

    for (size_t i = 0; i < pendingChanged_.size(); ++i) {
        TJSONNode* n = pendingChanged_[i];
        // Cleared before the call, so that a change made inside NodeChanged is listed again
        // instead of lost.
        n->flags_ &= uint16_t(~TJSONNode::kChangePending);
        if (observer_)
            observer_->NodeChanged(n);
    }
    pendingChanged_.clear();

    // Nodes toggled from inside the report come in a list of their own, in the next turn.
    while (!pendingExpanded_.empty()) {
        std::vector<TJSONNode*> changed;
        changed.swap(pendingExpanded_);
        for (TJSONNode* n : changed)
            n->flags_ &= uint16_t(~TJSONNode::kExpandPending);
        try {
            if (observer_)
                observer_->ExpandedChangedMany(changed.data(), changed.size());
        } catch (...) {
            // Memory ran out in the observer: the whole list is reported again next time.
            for (TJSONNode* n : changed)
                n->flags_ |= TJSONNode::kExpandPending;
            changed.insert(changed.end(), pendingExpanded_.begin(), pendingExpanded_.end());
            pendingExpanded_.swap(changed);
            throw;
        }
    }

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

void TNodeTree::addRun(TJSONNode* p, uint32_t first, uint32_t count)
{
    // Examples: range 10 to 12, then 13 to 14, stays one range of 5 children. Adding number 50
    // next turns it into runs {10, row 0} and {50, row 5}, and 51 after that extends the second
    // run. count_ is raised last, since the tests need the old value.
    if (p->count_ == 0) {
        p->first_ = first;
    } else if (!(p->flags_ & TJSONNode::kRuns)) {
        if (first != p->first_ + p->count_) {
            runs_[p] = {Run{p->first_, 0}, Run{first, p->count_}};
            p->flags_ |= TJSONNode::kRuns;
        }
    } else {
        std::vector<Run>& runs = runs_[p];
        if (first != runs.back().first + (p->count_ - runs.back().row))
            runs.push_back(Run{first, p->count_});
    }
    p->count_ += count;
}

TJSONNode* TNodeTree::Append(TJSONNode* parent, std::string_view caption)
{
    return appendFixed(parent, caption, false);
}

TJSONNode* TNodeTree::Append(TJSONNode* parent, std::string_view caption, bool hasChildren)
{
    return appendFixed(parent, caption, hasChildren);
}

void TNodeTree::AddChildRange(TJSONNode* parent, uint32_t count)
{
    TJSONNode* p = parent ? parent : root_;
    if (count == 0)
        return;
    // Reserving comes first because it may fail, and nothing has changed by then. No child is made
    // here: the rows exist as numbers, and childOf asks values_ for each one when it is wanted.
    const uint32_t first = reserveNumbers(count);
    notePendingRows(p);
    addRun(p, first, count);
    // A parent that just got children must show that it can be expanded. The top level has no such
    // mark.
    if (parent && !(parent->flags_ & TJSONNode::kMark)) {
        parent->flags_ |= TJSONNode::kMark;
        noteChanged(parent);
    }
    reportIfIdle();
}

TJSONNode* TNodeTree::appendFixed(TJSONNode* parent, std::string_view caption, bool hasChildren)
{
    TJSONNode* p = parent ? parent : root_;
    // What the new node itself needs is allocated before the parent is touched: side entry, number
    // and slot.
    roomForOne(fixed_);
    FixedEntry entry;
    entry.caption.assign(caption);
    // A range of one: an append right after the parent's last child extends its run.
    const uint32_t first = reserveNumbers(1);
    TJSONNode* n = slotAt(first);
    notePendingRows(p);
    addRun(p, first, 1);
    fixedBytes_ += entry.caption.capacity() > 15 ? entry.caption.capacity() + 1 : 0;
    fixed_.push_back(std::move(entry));
    n->a_ = uint32_t(fixed_.size() - 1);
    n->b_ = -1;
    n->parent_ = numberOf(p);
    // No kind bits are set, which makes this a Fixed node; its a_ is the index of its side entry.
    n->flags_ = uint16_t(TJSONNode::kMade | (hasChildren ? TJSONNode::kMark : 0));
    ++nodeCount_;
    if (parent && !(parent->flags_ & TJSONNode::kMark)) {
        parent->flags_ |= TJSONNode::kMark;
        noteChanged(parent);
    }
    reportIfIdle();
    return n;
}

uint32_t TNodeTree::fixedEntry(TJSONNode* node)
{
    // Returns an index rather than a reference, since fixed_ may move when it grows.
    if (node->NodeKind() == TJSONNode::Kind::Fixed)
        return node->a_;
    // A node of a value takes a side entry with what it showed and where its value lives.
    FixedEntry entry;
    // Caption, document, key and index are read while the node still has its old kind; clearing
    // the kind bits and overwriting a_ and b_ loses the way to its value.
    node->AppendCaption(entry.caption);
    entry.doc = node->Doc();
    entry.key = orvane::platform::BStr(node->Key());
    entry.index = node->Index();
    roomForOne(fixed_);
    fixed_.push_back(std::move(entry));
    node->flags_ = uint16_t(node->flags_ & ~TJSONNode::kKindMask);
    node->a_ = uint32_t(fixed_.size() - 1);
    node->b_ = -1;
    return node->a_;
}

void TNodeTree::SetCaption(TJSONNode* node, std::string_view caption)
{
    // Setting a caption, document, key or index turns a node of a value into a Fixed one, which
    // Unmake then no longer drops.
    FixedEntry& e = fixed_[fixedEntry(node)];
    e.caption.assign(caption);
    fixedBytes_ += e.caption.capacity() > 15 ? e.caption.capacity() + 1 : 0;
    noteChanged(node);
    reportIfIdle();
}

void TNodeTree::SetDoc(TJSONNode* node, orvane::platform::ComPtr<orvane::IOrvane> doc)
{
    fixed_[fixedEntry(node)].doc = std::move(doc);
}

void TNodeTree::SetKey(TJSONNode* node, std::u16string_view key)
{
    fixed_[fixedEntry(node)].key = orvane::platform::BStr(key);
}

void TNodeTree::SetIndex(TJSONNode* node, int32_t index)
{
    fixed_[fixedEntry(node)].index = index;
}

int32_t TNodeTree::DocumentSlot(orvane::IOrvane& doc)
{
    const auto it = docSlots_.find(&doc);
    if (it != docSlots_.end())
        return it->second;
    // Room in docs_ is made before the map entry, so a failed allocation cannot leave a slot in
    // docSlots_ that docs_ lacks.
    roomForOne(docs_);
    const int32_t slot = int32_t(docs_.size());
    docSlots_.emplace(&doc, slot);
    docs_.emplace_back(&doc);
    return slot;
}

const orvane::platform::Variant& TNodeTree::KeepValue(const TJSONNode* node, orvane::platform::Variant value)
{
    FixedEntry& e = fixed_[fixedEntry(const_cast<TJSONNode*>(node ? node : root_))];
    // The value has its own allocation, so the returned reference survives growth of fixed_. It
    // ends with the next KeepValue for the same node or when the side entry goes. A null node
    // means the root.
    e.kept = std::make_unique<orvane::platform::Variant>(std::move(value));
    return *e.kept;
}

const orvane::platform::Variant* TNodeTree::KeptValue(const TJSONNode* node) const noexcept
{
    if (!node)
        node = root_;
    // KeepValue turns its node into a Fixed one, so any other kind has no kept value.
    if (node->NodeKind() != TJSONNode::Kind::Fixed)
        return nullptr;
    return fixed_[node->a_].kept.get();
}

TNodeTree::RowMark& TNodeTree::RowMarkOf(uint64_t container) const noexcept
{
    RowMark* oldest = rowMarks_;
    for (RowMark& m : rowMarks_) {
        if (m.container == container) {
            // A small cache that gives up the mark unused for longest: with marks last used at 7,
            // 4 and 9, a miss blanks the one at 4 and stamps it 10. The caller has to fill in the
            // container, else the next call misses again. A later call may reuse the mark
            // returned.
            m.used = ++rowMarkClock_;
            return m;
        }
        if (m.used < oldest->used)
            oldest = &m;
    }
    *oldest = RowMark{};
    oldest->used = ++rowMarkClock_;
    return *oldest;
}

bool TNodeTree::ItemsReadable(ValueRef object) const
{
    const Sourced s = Source(object);
    constexpr uint32_t kSmall = 64; // asked again at the cost of keeping the answer
    // An object of 64 items is checked anew each time; from 65 on, the answer is kept under its
    // position until the tree is cleared.
    if (orvane::access::FlatCount(*s.record, s.ref) <= kSmall)
        return orvane::access::FlatItemsReadable(*s.record, s.ref);
    const auto known = readable_.find(object.at);
    if (known != readable_.end())
        return known->second;
    const bool readable = orvane::access::FlatItemsReadable(*s.record, s.ref);
    readable_.emplace(object.at, readable);
    return readable;
}

int TNodeTree::RecordSlot(const orvane::access::Record& record)
{
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i] == &record)
            return int(i);
    // A slot has to fit in the 64 - kSlotShift bits above the shift, and the highest value is left
    // unused. With 8 such bits, 255 records would get slots 0 to 254 and the next one -1, which
    // callers must handle.
    if (records_.size() >= (size_t(1) << (64 - kSlotShift)) - 1)
        return -1;
    // Room first, then the hold, so that no record stays held without being listed for destroyAll
    // to drop.
    roomForOne(records_);
    orvane::access::HoldRecord(record);
    records_.push_back(&record);
    return int(records_.size() - 1);
}

void TNodeTree::SetFlatSource(const TJSONNode* node, ValueRef ref)
{
    fixed_[fixedEntry(const_cast<TJSONNode*>(node ? node : root_))].flat = ref;
}

ValueRef TNodeTree::FlatSource(const TJSONNode* node) const noexcept
{
    if (!node)
        node = root_;
    // SetFlatSource makes its node Fixed, so for other kinds the answer is an empty reference.
    if (node->NodeKind() != TJSONNode::Kind::Fixed)
        return {};
    return fixed_[node->a_].flat;
}

void TNodeTree::SetHasChildren(TJSONNode* node, bool mark)
{
    if (node->HasChildren() == mark)
        return;
    node->flags_ = mark ? uint16_t(node->flags_ | TJSONNode::kMark) : uint16_t(node->flags_ & ~TJSONNode::kMark);
    noteChanged(node);
    reportIfIdle();
}

void TNodeTree::SetFileNode(TJSONNode* node, bool fileNode) noexcept
{
    node->flags_ = fileNode ? uint16_t(node->flags_ | TJSONNode::kFileNode)
                            : uint16_t(node->flags_ & ~TJSONNode::kFileNode);
}

TSearchPassed& TNodeTree::SearchPassed()
{
    // Made on first use and freed by Clear, after which the reference returned here is invalid.
    if (!passed_)
        passed_ = std::make_unique<TSearchPassed>();
    return *passed_;
}

void TNodeTree::Clear()
{
    // Unlike other changes, a reset is announced at once even inside an update. The depth is
    // carried over so that the EndUpdate calls still due match up.
    if (observer_)
        observer_->AboutToReset();
    const int depth = updateDepth_;
    destroyAll();
    makeRoot();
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
    // The handler may add the children now, or refuse by clearing allow. A node that has a mark
    // but still no children afterwards stays collapsed.
    if (onExpanding_)
        onExpanding_(*node, allow);
    if (allow && node->HasChildNodes()) {
        node->flags_ |= TJSONNode::kExpanded;
        noteExpanded(node);
    }
    // Also runs when the expansion was refused, so that changes the handler made are reported.
    // Rows go out before the expansion, and the observer knows the children by then.
    reportIfIdle();
    return node->Expanded();
}

void TNodeTree::Collapse(TJSONNode* node)
{
    if (!node->Expanded())
        return;
    // The children stay in the tree, so expanding again finds them in place.
    node->flags_ &= uint16_t(~TJSONNode::kExpanded);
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
    // Several requests before a report become a single call to the observer, after the selection
    // has been reported.
    focusPending_ = true;
    reportIfIdle();
}

} // namespace kavelo
