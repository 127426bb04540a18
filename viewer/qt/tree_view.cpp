#include "viewer/qt/tree_view.h"

#include "viewer/node_tree.h"
#include "viewer/qt/qt_services.h"
#include "viewer/qt/tree_model.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace kavelo {

namespace {

// Splicing the list costs its length per node; past this many changed nodes one rebuild is
// cheaper.
constexpr size_t kMaxSplices = 16;
// A caption is measured and drawn in pieces of this many characters, so that a long one costs
// only the pieces on screen.
constexpr int kPieceChars = 256;
// Horizontal coordinates stay clear of the ends of int, which scroll bars and painters use.
constexpr qint64 kMaxContentX = INT_MAX / 2;

QString Ellipsis()
{
    return QString(QChar(0x2026));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Captions as drawn: the widened text, cut at kMaxDrawnChars, in measured pieces.

struct TKaveloTreeView::DrawnText {
    QString text;
    // Start of each piece in text, and the x of each piece's start; one more entry each for
    // the end.
    std::vector<int> pieceStart;
    std::vector<qint64> pieceX;
    qint64 width() const { return pieceX.back(); }
};

class TKaveloTreeView::TextCache {
public:
    const DrawnText& get(const TJSONNode* node, const QFontMetrics& fm)
    {
        auto it = texts_.find(node);
        if (it != texts_.end())
            return it->second;
        // The page shows a few dozen rows; a cache of many pages is dropped whole now and then.
        if (texts_.size() >= 2048)
            texts_.clear();
        DrawnText& d = texts_[node];
        make(d, node->Caption(), fm);
        return d;
    }
    void forget(const TJSONNode* node) { texts_.erase(node); }
    void clear() { texts_.clear(); }

private:
    static void make(DrawnText& d, std::string_view caption, const QFontMetrics& fm)
    {
        // A narrow character is at most four bytes, so this many bytes hold the drawn part.
        const size_t maxBytes = size_t(kMaxDrawnChars) * 4;
        d.text = kavelo::WideFromNarrow(caption.substr(0, std::min(caption.size(), maxBytes)));
        if (d.text.size() > kMaxDrawnChars) {
            int cut = kMaxDrawnChars;
            if (d.text.at(cut - 1).isHighSurrogate())
                --cut;
            d.text.truncate(cut);
            d.text += Ellipsis();
        }
        const int n = int(d.text.size());
        d.pieceStart.clear();
        d.pieceX.clear();
        qint64 x = 0;
        int start = 0;
        do {
            int end = std::min(n, start + kPieceChars);
            if (end < n && d.text.at(end - 1).isHighSurrogate())
                ++end;
            d.pieceStart.push_back(start);
            d.pieceX.push_back(x);
            x += fm.horizontalAdvance(QStringView(d.text).mid(start, end - start).toString());
            start = end;
        } while (start < n);
        d.pieceStart.push_back(n);
        d.pieceX.push_back(x);
    }

    std::unordered_map<const TJSONNode*, DrawnText> texts_;
};

// ---------------------------------------------------------------------------------------------
// Accessibility: the tree, and its focused node as its one child.

namespace {

class TTreeItemAccessible final : public QAccessibleInterface {
public:
    TTreeItemAccessible(TKaveloTreeView* view, const TJSONNode* node) : view_(view), node_(node) {}

    bool isValid() const override { return view_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QString();
        // A screen reader reads what is drawn.
        const std::string caption = node_->Caption();
        QString s = kavelo::WideFromNarrow(caption.substr(0, std::min<size_t>(caption.size(), 4 * 4096)));
        if (s.size() > 4096)
            s.truncate(4096);
        return s;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QRect r = view_->captionRect(node_);
        return r.isEmpty() ? QRect() : QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        s.selected = view_->selectedNode() == node_;
        s.focused = s.selected && view_->hasFocus();
        if (node_->HasChildren() || node_->HasChildNodes()) {
            s.expandable = true;
            s.expanded = node_->Expanded();
            s.collapsed = !node_->Expanded();
        }
        return s;
    }
    const TJSONNode* node() const { return node_; }

private:
    TKaveloTreeView* view_;
    const TJSONNode* node_;
};

// The selected node of each view, as an interface kept in Qt's registry.
std::unordered_map<const TKaveloTreeView*, QAccessible::Id>& FocusItems()
{
    static std::unordered_map<const TKaveloTreeView*, QAccessible::Id> items;
    return items;
}

TTreeItemAccessible* FocusItem(const TKaveloTreeView* view)
{
    auto it = FocusItems().find(view);
    return it == FocusItems().end() ? nullptr
                                    : static_cast<TTreeItemAccessible*>(QAccessible::accessibleInterface(it->second));
}

void DropFocusItem(const TKaveloTreeView* view)
{
    auto it = FocusItems().find(view);
    if (it == FocusItems().end())
        return;
    QAccessible::deleteAccessibleInterface(it->second);
    FocusItems().erase(it);
}

// The focus item of the view's selected node, made when it changed.
TTreeItemAccessible* CurrentFocusItem(TKaveloTreeView* view)
{
    const TJSONNode* node = view->selectedNode();
    TTreeItemAccessible* item = FocusItem(view);
    if (item && item->node() == node)
        return item;
    DropFocusItem(view);
    if (!node)
        return nullptr;
    item = new TTreeItemAccessible(view, node);
    FocusItems()[view] = QAccessible::registerAccessibleInterface(item);
    return item;
}

class TTreeAccessible final : public QAccessibleWidget {
public:
    explicit TTreeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Tree) {}

    TKaveloTreeView* view() const { return static_cast<TKaveloTreeView*>(widget()); }
    int childCount() const override { return CurrentFocusItem(view()) ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? CurrentFocusItem(view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child == CurrentFocusItem(view()) ? 0 : -1;
    }
    QAccessibleInterface* focusChild() const override { return CurrentFocusItem(view()); }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* item = CurrentFocusItem(view());
        return item && item->rect().contains(x, y) ? item : nullptr;
    }
};

QAccessibleInterface* TreeAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(TKaveloTreeView::staticMetaObject.className()) && object && object->isWidgetType())
        return new TTreeAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and settings

TKaveloTreeView::TKaveloTreeView(QWidget* parent) : QAbstractItemView(parent), texts_(std::make_unique<TextCache>())
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(TreeAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setAutoScroll(false);
    setDragEnabled(false);
    setDragDropMode(NoDragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    keepSelectionMarked();
}

TKaveloTreeView::~TKaveloTreeView()
{
    DropFocusItem(this);
}

void TKaveloTreeView::setTreeModel(kavelo::TJSONTreeModel* model)
{
    if (treeModel_)
        disconnect(treeModel_, nullptr, this, nullptr);
    treeModel_ = model;
    DropFocusItem(this);
    setModel(model);
    invalidateRows();
    if (!model)
        return;
    connect(model, &kavelo::TJSONTreeModel::nodeExpandedChanged, this,
            [this](TJSONNode* node, bool) { noteToggled(node); });
    connect(model, &kavelo::TJSONTreeModel::selectionChangedInTree, this, &TKaveloTreeView::followSelection);
    connect(model, &kavelo::TJSONTreeModel::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void TKaveloTreeView::setExpansionHandler(std::function<void(TJSONNode*, bool)> handler)
{
    onExpansion_ = std::move(handler);
}

void TKaveloTreeView::setSelectionHandler(std::function<void(TJSONNode*)> handler)
{
    onSelection_ = std::move(handler);
}

void TKaveloTreeView::setExpandAllHandler(std::function<void(TJSONNode*)> handler)
{
    onExpandAll_ = std::move(handler);
}

void TKaveloTreeView::setIndentation(int pixels)
{
    indent_ = std::max(pixels, 4);
    updateScrollBars();
    viewport()->update();
}

void TKaveloTreeView::setRootIsDecorated(bool show)
{
    rootDecorated_ = show;
    updateScrollBars();
    viewport()->update();
}

TJSONNode* TKaveloTreeView::selectedNode() const
{
    if (!treeModel_ || !selectionModel() || !selectionModel()->hasSelection())
        return nullptr;
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return treeModel_->nodeAt(current);
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : treeModel_->nodeAt(rows.first());
}

bool TKaveloTreeView::isExpanded(const QModelIndex& index) const
{
    const TJSONNode* node = treeModel_ ? treeModel_->nodeAt(index) : nullptr;
    return node && node->Expanded();
}

void TKaveloTreeView::expand(const QModelIndex& index)
{
    if (TJSONNode* node = treeModel_ ? treeModel_->nodeAt(index) : nullptr)
        setExpandedByUser(node, true);
}

void TKaveloTreeView::collapse(const QModelIndex& index)
{
    if (TJSONNode* node = treeModel_ ? treeModel_->nodeAt(index) : nullptr)
        setExpandedByUser(node, false);
}

// ---------------------------------------------------------------------------------------------
// The list of shown rows

void TKaveloTreeView::noteToggled(TJSONNode* node)
{
    if (rowsValid_) {
        if (toggled_.size() < kMaxSplices)
            toggled_.push_back(node);
        else
            invalidateRows();
    }
    scheduleLayout();
}

void TKaveloTreeView::invalidateRows()
{
    rowsValid_ = false;
    toggled_.clear();
    lookupNode_ = nullptr;
    scheduleLayout();
}

void TKaveloTreeView::scheduleLayout()
{
    // A million changes in one report make one layout, not a million queued ones.
    if (layoutQueued_)
        return;
    layoutQueued_ = true;
    viewport()->update();
    QMetaObject::invokeMethod(this, [this] {
        layoutQueued_ = false;
        updateGeometries();
    }, Qt::QueuedConnection);
}

void TKaveloTreeView::ensureRows() const
{
    if (!rowsValid_) {
        rebuildRows();
        return;
    }
    if (toggled_.empty())
        return;
    // Each splice reads the nodes' present state, so the order of the changes does not matter.
    for (TJSONNode* node : toggled_)
        if (!spliceRows(node)) {
            rebuildRows();
            return;
        }
    toggled_.clear();
}

void TKaveloTreeView::appendShownSubtree(TJSONNode* top, uint32_t level, std::vector<TJSONNode*>& nodes,
                                         std::vector<uint32_t>& levels) const
{
    const kavelo::TNodeTree& tree = treeModel_->tree();
    TJSONNode* n = top;
    uint32_t l = level;
    for (;;) {
        nodes.push_back(n);
        levels.push_back(l);
        // Into an expanded node's children that the model was told about.
        if (n->Expanded() && tree.ReportedChildCount(n) > 0) {
            n = tree.Child(n, 0);
            ++l;
            continue;
        }
        // Else onwards, climbing out of finished lists, never above top.
        TJSONNode* next = nullptr;
        while (n != top) {
            TJSONNode* parent = n->Parent();
            if (n->Row() + 1 < tree.ReportedChildCount(parent)) {
                next = tree.Child(parent, n->Row() + 1);
                break;
            }
            n = parent;
            --l;
        }
        if (!next)
            return;
        n = next;
    }
}

void TKaveloTreeView::rebuildRows() const
{
    rows_.clear();
    levels_.clear();
    toggled_.clear();
    lookupNode_ = nullptr;
    rowsValid_ = true;
    if (!treeModel_)
        return;
    const kavelo::TNodeTree& tree = treeModel_->tree();
    const int top = tree.ReportedChildCount(nullptr);
    for (int r = 0; r < top; ++r)
        appendShownSubtree(tree.Child(nullptr, r), 0, rows_, levels_);
}

bool TKaveloTreeView::spliceRows(TJSONNode* node) const
{
    const int r = rowOf(node);
    if (r < 0)
        return true; // not shown: its state shows when an ancestor opens
    const size_t at = size_t(r) + 1;
    const bool listed = at < rows_.size() && levels_[at] > levels_[size_t(r)];
    const bool open = node->Expanded() && treeModel_->tree().ReportedChildCount(node) > 0;
    if (open == listed)
        return true;
    if (open) {
        std::vector<TJSONNode*> nodes;
        std::vector<uint32_t> levels;
        appendShownSubtree(node, levels_[size_t(r)], nodes, levels);
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), nodes.begin() + 1, nodes.end());
        levels_.insert(levels_.begin() + std::ptrdiff_t(at), levels.begin() + 1, levels.end());
    } else {
        size_t end = at;
        while (end < rows_.size() && levels_[end] > levels_[size_t(r)])
            ++end;
        rows_.erase(rows_.begin() + std::ptrdiff_t(at), rows_.begin() + std::ptrdiff_t(end));
        levels_.erase(levels_.begin() + std::ptrdiff_t(at), levels_.begin() + std::ptrdiff_t(end));
    }
    return true;
}

int TKaveloTreeView::rowOf(const TJSONNode* node) const
{
    if (!node)
        return -1;
    if (lookupNode_ == node && lookupRow_ >= 0 && size_t(lookupRow_) < rows_.size() && rows_[size_t(lookupRow_)] == node)
        return lookupRow_;
    const auto it = std::find(rows_.begin(), rows_.end(), node);
    if (it == rows_.end())
        return -1;
    lookupNode_ = node;
    lookupRow_ = int(it - rows_.begin());
    return lookupRow_;
}

int TKaveloTreeView::shownRowCount() const
{
    ensureRows();
    return int(rows_.size());
}

TJSONNode* TKaveloTreeView::shownNode(int row) const
{
    ensureRows();
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : nullptr;
}

int TKaveloTreeView::shownRowOf(const TJSONNode* node) const
{
    ensureRows();
    return rowOf(node);
}

// ---------------------------------------------------------------------------------------------
// Geometry

int TKaveloTreeView::rowHeight() const
{
    const int h = std::max(16, fontMetrics().height() + 2);
    return h + (h & 1); // even, so that the dots of the lines run on from row to row
}

int TKaveloTreeView::firstShownRow() const
{
    return verticalScrollBar()->value();
}

int TKaveloTreeView::pageRows() const
{
    return std::max(1, viewport()->height() / rowHeight());
}

qint64 TKaveloTreeView::columnX(uint32_t level) const
{
    return (qint64(level) + (rootDecorated_ ? 0 : -1)) * indent_;
}

qint64 TKaveloTreeView::textX(uint32_t level) const
{
    return columnX(level) + indent_ + 3;
}

bool TKaveloTreeView::hasBox(const TJSONNode* node) const
{
    return node->HasChildren() || node->HasChildNodes();
}

const TKaveloTreeView::DrawnText& TKaveloTreeView::drawnText(const TJSONNode* node) const
{
    return texts_->get(node, fontMetrics());
}

qint64 TKaveloTreeView::captionWidth(const TJSONNode* node) const
{
    return drawnText(node).width();
}

int TKaveloTreeView::rowAtY(int y) const
{
    if (y < 0)
        return -1;
    const qint64 row = qint64(firstShownRow()) + y / rowHeight();
    return row < qint64(rows_.size()) ? int(row) : -1;
}

QRect TKaveloTreeView::captionRect(const TJSONNode* node) const
{
    ensureRows();
    const int row = rowOf(node);
    if (row < 0)
        return QRect();
    const qint64 x = textX(levelOf(row)) - 2 - horizontalScrollBar()->value();
    const qint64 w = std::min<qint64>(captionWidth(node) + 4, kMaxContentX);
    const qint64 y = qint64(row - firstShownRow()) * rowHeight();
    if (x > kMaxContentX || x < -kMaxContentX || y > kMaxContentX || y < -kMaxContentX)
        return QRect();
    return QRect(int(x), int(y), int(std::max<qint64>(w, 1)), rowHeight());
}

QRect TKaveloTreeView::visualRect(const QModelIndex& index) const
{
    return treeModel_ ? captionRect(treeModel_->nodeAt(index)) : QRect();
}

QModelIndex TKaveloTreeView::indexAt(const QPoint& point) const
{
    ensureRows();
    const int row = rowAtY(point.y());
    return row < 0 ? QModelIndex() : treeModel_->reportedIndex(rows_[size_t(row)]);
}

void TKaveloTreeView::updateScrollBars()
{
    if (updatingScrollBars_) {
        // A scroll bar that came or went resized the viewport meanwhile: once more after this.
        scrollBarsAgain_ = true;
        return;
    }
    updatingScrollBars_ = true;
    ensureRows();
    for (int round = 0; round < 3; ++round) {
        scrollBarsAgain_ = false;
        const int rows = int(rows_.size());
        const int page = pageRows();
        QScrollBar* v = verticalScrollBar();
        v->setRange(0, std::max(0, rows - page));
        v->setPageStep(page);
        v->setSingleStep(1);
        // Sideways, the widest row of the page decides, as it is the part the user looks at.
        qint64 width = 0;
        const int first = v->value();
        for (int r = first; r < rows && r <= first + page; ++r)
            width = std::max(width, textX(levelOf(r)) + captionWidth(rows_[size_t(r)]) + 4);
        contentWidth_ = std::min(width, kMaxContentX);
        QScrollBar* h = horizontalScrollBar();
        h->setRange(0, int(std::max<qint64>(0, contentWidth_ - viewport()->width())));
        h->setPageStep(std::max(1, viewport()->width()));
        h->setSingleStep(indent_);
        if (!scrollBarsAgain_)
            break;
    }
    updatingScrollBars_ = false;
}

void TKaveloTreeView::updateGeometries()
{
    updateScrollBars();
    QAbstractItemView::updateGeometries();
}

void TKaveloTreeView::scrollContentsBy(int dx, int dy)
{
    if (dy)
        updateScrollBars();
    (void)dx;
    viewport()->update();
}

void TKaveloTreeView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateScrollBars();
}

void TKaveloTreeView::ensureShown(int row, bool horizontally)
{
    ensureRows();
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    QScrollBar* v = verticalScrollBar();
    // The page may shrink when the new rows bring a horizontal scroll bar: then again.
    for (int round = 0; round < 3; ++round) {
        updateScrollBars();
        const int page = pageRows();
        if (row < v->value())
            v->setValue(row);
        else if (row >= v->value() + page)
            v->setValue(row - page + 1);
        updateScrollBars();
        if (pageRows() == page)
            break;
    }
    if (!horizontally)
        return;
    // The caption's start in sight, with a little of the lines before it.
    QScrollBar* h = horizontalScrollBar();
    const qint64 tx = std::min(textX(levelOf(row)), kMaxContentX);
    const int vw = viewport()->width();
    const qint64 hv = h->value();
    if (tx - 2 < hv || tx + std::min<qint64>(captionWidth(rows_[size_t(row)]), vw / 2) > hv + vw)
        h->setValue(int(std::max<qint64>(0, tx - 2 * indent_)));
}

void TKaveloTreeView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (!treeModel_)
        return;
    ensureRows();
    ensureShown(rowOf(treeModel_->nodeAt(index)), true);
}

int TKaveloTreeView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TKaveloTreeView::verticalOffset() const
{
    return verticalScrollBar()->value() * rowHeight();
}

bool TKaveloTreeView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void TKaveloTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags)
{
    const QModelIndex index = indexAt(rect.topLeft());
    if (index.isValid())
        selectNode(treeModel_->nodeAt(index));
}

QRegion TKaveloTreeView::visualRegionForSelection(const QItemSelection&) const
{
    return QRegion(viewport()->rect());
}

// ---------------------------------------------------------------------------------------------
// Following the model

void TKaveloTreeView::reset()
{
    texts_->clear();
    DropFocusItem(this);
    invalidateRows();
    QAbstractItemView::reset();
    updateScrollBars();
}

void TKaveloTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&)
{
    // One node at a time from this model; looking its row up would cost the list's length for
    // each of perhaps a million changes.
    if (treeModel_ && topLeft == bottomRight)
        texts_->forget(treeModel_->nodeAt(topLeft));
    else
        texts_->clear();
    viewport()->update();
}

void TKaveloTreeView::rowsInserted(const QModelIndex& parent, int, int)
{
    const TJSONNode* p = treeModel_ ? treeModel_->nodeAt(parent) : nullptr;
    // Rows under a closed node do not show.
    if (!p || p->Expanded()) {
        invalidateRows();
    } else {
        viewport()->update(); // its box may come
    }
}

void TKaveloTreeView::rowsAboutToBeRemoved(const QModelIndex&, int, int)
{
    // The node tree never removes rows but by a reset.
    invalidateRows();
}

void TKaveloTreeView::currentChanged(const QModelIndex&, const QModelIndex&)
{
    viewport()->update();
    notifyAccessibleFocus();
}

void TKaveloTreeView::selectionChanged(const QItemSelection&, const QItemSelection&)
{
    viewport()->update();
    userSelectionChanged();
}

void TKaveloTreeView::followSelection(const QModelIndex& index)
{
    ++following_;
    if (index.isValid()) {
        if (!selectionModel()->isRowSelected(index.row(), index.parent()) || currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
    --following_;
    notifyAccessibleFocus();
}

void TKaveloTreeView::userSelectionChanged()
{
    if (following_ || !onSelection_)
        return;
    onSelection_(selectedNode());
}

void TKaveloTreeView::notifyAccessibleFocus()
{
    TTreeItemAccessible* item = CurrentFocusItem(this);
    if (item && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// ---------------------------------------------------------------------------------------------
// Acting as the user

void TKaveloTreeView::selectNode(TJSONNode* node)
{
    if (!node || !treeModel_)
        return;
    const QModelIndex index = treeModel_->indexOf(node);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ensureRows();
    ensureShown(rowOf(node), true);
}

void TKaveloTreeView::setExpandedByUser(TJSONNode* node, bool expanded)
{
    if (!node || !onExpansion_ || node->Expanded() == expanded)
        return;
    // A node closed over the selection takes it, as the selection would otherwise be hidden.
    TJSONNode* selected = selectedNode();
    const bool takesSelection = !expanded && selected && selected != node && selected->IsWithin(node);
    onExpansion_(node, expanded);
    if (takesSelection)
        selectNode(node);
    updateScrollBars();
}

void TKaveloTreeView::toggle(TJSONNode* node)
{
    if (hasBox(node))
        setExpandedByUser(node, !node->Expanded());
}

void TKaveloTreeView::scrollRows(int delta)
{
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
}

QModelIndex TKaveloTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    ensureRows();
    if (rows_.empty())
        return QModelIndex();
    const int n = int(rows_.size());
    const int row = rowOf(selectedNode());
    if (row < 0) {
        const int target = action == MoveEnd ? n - 1 : 0;
        lookupNode_ = rows_[size_t(target)];
        lookupRow_ = target;
        return treeModel_->reportedIndex(rows_[size_t(target)]);
    }
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        target = std::min(n - 1, row + 1);
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = n - 1;
        break;
    case MovePageUp:
        target = std::max(0, row - std::max(1, pageRows() - 1));
        break;
    case MovePageDown:
        target = std::min(n - 1, row + std::max(1, pageRows() - 1));
        break;
    case MoveLeft:
        // The parent is the nearest row above with a smaller level.
        for (int r = row - 1; r >= 0; --r)
            if (levels_[size_t(r)] < levels_[size_t(row)]) {
                target = r;
                break;
            }
        break;
    case MoveRight:
        if (rows_[size_t(row)]->Expanded() && row + 1 < n)
            target = row + 1;
        break;
    }
    // The row is known: the selection that follows need not look it up.
    lookupNode_ = rows_[size_t(target)];
    lookupRow_ = target;
    return treeModel_->reportedIndex(rows_[size_t(target)]);
}

void TKaveloTreeView::keyPressEvent(QKeyEvent* event)
{
    ensureRows();
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    TJSONNode* current = selectedNode();
    if (current && rowOf(current) < 0)
        current = nullptr;

    if (mods == Qt::ControlModifier) {
        // Control with a moving key scrolls and leaves the selection where it is.
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        switch (key) {
        case Qt::Key_Up: scrollRows(-1); return;
        case Qt::Key_Down: scrollRows(1); return;
        case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); return;
        case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
        case Qt::Key_Home: v->setValue(0); return;
        case Qt::Key_End: v->setValue(v->maximum()); return;
        case Qt::Key_Left: h->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
        case Qt::Key_Right: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
        default: break;
        }
        event->ignore();
        return;
    }
    if (mods) {
        event->ignore();
        return;
    }

    auto move = [&](CursorAction action) {
        const QModelIndex target = moveCursor(action, event->modifiers());
        if (target.isValid())
            selectNode(treeModel_->nodeAt(target));
    };
    switch (key) {
    case Qt::Key_Up: move(MoveUp); return;
    case Qt::Key_Down: move(MoveDown); return;
    case Qt::Key_Home: move(MoveHome); return;
    case Qt::Key_End: move(MoveEnd); return;
    case Qt::Key_PageUp: move(MovePageUp); return;
    case Qt::Key_PageDown: move(MovePageDown); return;
    case Qt::Key_Left:
        if (current && current->Expanded())
            setExpandedByUser(current, false);
        else
            move(MoveLeft);
        return;
    case Qt::Key_Backspace:
        if (current && current->Parent())
            selectNode(current->Parent());
        else if (!current)
            move(MoveHome);
        return;
    case Qt::Key_Right:
        if (current && !current->Expanded() && hasBox(current))
            setExpandedByUser(current, true);
        else
            move(MoveRight);
        return;
    case Qt::Key_Plus:
        if (current)
            setExpandedByUser(current, true);
        return;
    case Qt::Key_Minus:
        if (current)
            setExpandedByUser(current, false);
        return;
    case Qt::Key_Asterisk:
        if (event->modifiers() & Qt::KeypadModifier) {
            if (current && onExpandAll_) {
                onExpandAll_(current);
                updateScrollBars();
            }
            return;
        }
        break;
    default:
        break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        keyboardSearch(text);
        return;
    }
    event->ignore();
}

void TKaveloTreeView::keyboardSearch(const QString& search)
{
    ensureRows();
    if (rows_.empty() || search.isEmpty())
        return;
    // Keys typed in quick succession make one prefix; a new prefix starts after the selection.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool continuing = !typed_.isEmpty() && now - typedAt_ <= QApplication::keyboardInputInterval();
    typed_ = continuing ? typed_ + search : search;
    typedAt_ = now;
    const int n = int(rows_.size());
    const int row = rowOf(selectedNode());
    const int start = row < 0 ? 0 : (continuing ? row : (row + 1) % n);
    const size_t prefixBytes = size_t(typed_.size()) * 4;
    for (int i = 0; i < n; ++i) {
        TJSONNode* node = rows_[size_t((start + i) % n)];
        const std::string caption = node->Caption();
        const QString head = kavelo::WideFromNarrow(caption.substr(0, std::min(caption.size(), prefixBytes)));
        if (head.startsWith(typed_, Qt::CaseInsensitive)) {
            selectNode(node);
            return;
        }
    }
}

void TKaveloTreeView::mousePressEvent(QMouseEvent* event)
{
    ensureRows();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const int row = rowAtY(event->position().toPoint().y());
    // Below the last row: the selection stays.
    if (row < 0)
        return;
    TJSONNode* node = rows_[size_t(row)];
    const qint64 x = qint64(event->position().toPoint().x()) + horizontalScrollBar()->value();
    const qint64 box = columnX(levelOf(row));
    if (event->button() == Qt::LeftButton && hasBox(node) && x >= box && x < box + indent_ && box >= 0) {
        toggle(node);
        return;
    }
    selectNode(node);
}

void TKaveloTreeView::mouseMoveEvent(QMouseEvent*)
{
}

void TKaveloTreeView::mouseReleaseEvent(QMouseEvent*)
{
}

void TKaveloTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    ensureRows();
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAtY(event->position().toPoint().y());
    if (row >= 0) {
        TJSONNode* node = rows_[size_t(row)];
        const qint64 x = qint64(event->position().toPoint().x()) + horizontalScrollBar()->value();
        const qint64 box = columnX(levelOf(row));
        if (hasBox(node) && x >= box && x < box + indent_ && box >= 0) {
            toggle(node);
        } else {
            selectNode(node);
            if (expandsOnDoubleClick_)
                toggle(node);
        }
    }
    emit dblClick();
}

void TKaveloTreeView::focusInEvent(QFocusEvent* event)
{
    // Unlike QAbstractItemView, no node becomes current without being selected: a focus frame
    // would suggest a selection that is not there.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    notifyAccessibleFocus();
}

void TKaveloTreeView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TKaveloTreeView::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        keepSelectionMarked();
        break;
    case QEvent::FontChange:
        texts_->clear();
        updateScrollBars();
        break;
    default:
        break;
    }
}

bool TKaveloTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // No hover marks and no tool tips; the base class would look each row up on every move.
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
    case QEvent::StatusTip:
        return QAbstractScrollArea::viewportEvent(event);
    default:
        return QAbstractItemView::viewportEvent(event);
    }
}

void TKaveloTreeView::keepSelectionMarked()
{
    QPalette p = palette();
    const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = p.color(QPalette::Active, QPalette::HighlightedText);
    if (p.color(QPalette::Inactive, QPalette::Highlight) == highlight
        && p.color(QPalette::Inactive, QPalette::HighlightedText) == highlightedText)
        return;
    p.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, highlightedText);
    setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TKaveloTreeView::paintEvent(QPaintEvent*)
{
    const bool stale = !rowsValid_ || !toggled_.empty();
    ensureRows();
    if (stale)
        updateScrollBars();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int rh = rowHeight();
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    const qint64 hoff = horizontalScrollBar()->value();
    const int first = firstShownRow();
    const int n = int(rows_.size());
    const int last = std::min(n - 1, first + vh / rh + 1);
    const QFontMetrics fm = fontMetrics();
    const TJSONNode* selected = selectedNode();

    if (first < n) {
        // The columns in sight, and for each whether the line of the ancestor at that level
        // runs on below (it has a next sibling). The first row's ancestors are walked once;
        // each later row shares those of the row before it above its own level.
        const qint64 colOffset = rootDecorated_ ? 0 : 1;
        const qint64 colMin = std::max<qint64>(0, hoff / indent_ - 1 + colOffset);
        const qint64 colMax = (hoff + vw) / indent_ + 1 + colOffset;
        std::vector<char> runsOn(size_t(colMax - colMin + 1), 0);
        auto inSight = [&](qint64 level) { return level >= colMin && level <= colMax; };
        {
            const TJSONNode* a = rows_[size_t(first)]->Parent();
            for (qint64 level = qint64(levelOf(first)) - 1; a && level >= colMin; --level, a = a->Parent())
                if (inSight(level))
                    runsOn[size_t(level - colMin)] = a->NextSibling() != nullptr;
        }
        const QColor lineColor = pal.color(QPalette::Mid);
        const QBrush dots(lineColor, Qt::Dense4Pattern);
        painter.setBrushOrigin(int(-hoff & 1), 0);
        for (int r = first; r <= last; ++r) {
            const TJSONNode* node = rows_[size_t(r)];
            const qint64 level = levelOf(r);
            const int y = (r - first) * rh;
            const int my = y + rh / 2;
            const bool next = node->NextSibling() != nullptr;
            // Lines of the ancestors that run on past this row.
            for (qint64 k = colMin; k < level && k <= colMax; ++k) {
                if (!runsOn[size_t(k - colMin)] || (!rootDecorated_ && k == 0))
                    continue;
                const int mx = int(columnX(uint32_t(k)) - hoff) + indent_ / 2;
                painter.fillRect(QRect(mx, y, 1, rh), dots);
            }
            const qint64 col = columnX(uint32_t(level));
            if (inSight(level) && col >= 0) {
                const int cx = int(col - hoff);
                const int mx = cx + indent_ / 2;
                painter.fillRect(QRect(mx, my, cx + indent_ - mx, 1), dots);
                const int top = r == 0 ? my : y; // nothing above the very first node
                painter.fillRect(QRect(mx, top, 1, (next ? y + rh : my + 1) - top), dots);
                if (hasBox(node)) {
                    const QRect box(mx - 4, my - 4, 8, 8);
                    painter.setPen(pal.color(QPalette::Dark));
                    painter.setBrush(pal.color(QPalette::Base));
                    painter.drawRect(box);
                    painter.setPen(pal.color(QPalette::Text));
                    painter.drawLine(mx - 2, my, mx + 2, my);
                    if (!node->Expanded())
                        painter.drawLine(mx, my - 2, mx, my + 2);
                    painter.setBrush(Qt::NoBrush);
                }
            }
            if (inSight(level))
                runsOn[size_t(level - colMin)] = next;

            // The caption: only its pieces in sight are drawn.
            const qint64 tx = textX(uint32_t(level)) - hoff;
            if (tx >= vw)
                continue;
            const DrawnText& text = drawnText(node);
            const bool isSelected = node == selected;
            const qint64 right = tx + text.width() + 2;
            if (right + 2 < 0 && !isSelected)
                continue;
            if (isSelected) {
                const QRect mark(int(std::max<qint64>(tx - 2, -2)), y,
                                 int(std::min<qint64>(right, vw + 2) - std::max<qint64>(tx - 2, -2)), rh);
                painter.fillRect(mark, pal.color(QPalette::Active, QPalette::Highlight));
                if (hasFocus()) {
                    QStyleOptionFocusRect o;
                    o.initFrom(this);
                    o.rect = mark;
                    o.backgroundColor = pal.color(QPalette::Active, QPalette::Highlight);
                    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &painter, this);
                }
            }
            painter.setPen(pal.color(QPalette::Active, isSelected ? QPalette::HighlightedText : QPalette::Text));
            const int baseline = y + (rh - fm.height()) / 2 + fm.ascent();
            const qint64 from = -tx; // the caption's x at the viewport's left edge
            auto piece = std::upper_bound(text.pieceX.begin(), text.pieceX.end() - 1, from) - text.pieceX.begin();
            for (size_t i = size_t(std::max<std::ptrdiff_t>(0, piece - 1)); i + 1 < text.pieceX.size(); ++i) {
                const qint64 px = tx + text.pieceX[i];
                if (px >= vw)
                    break;
                const int start = text.pieceStart[i];
                painter.drawText(QPointF(double(px), baseline),
                                 QStringView(text.text).mid(start, text.pieceStart[i + 1] - start).toString());
            }
        }
    }

    if (firstPaint_) {
        auto handler = std::move(firstPaint_);
        firstPaint_ = nullptr;
        handler();
    }
}

} // namespace kavelo
