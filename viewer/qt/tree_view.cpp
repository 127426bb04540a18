/*
 * Shows the node tree as a flat list of rows of equal height, with the vertical scroll bar
 * counting rows and the horizontal one pixels. Signals from the model mark the list stale and
 * queue a single layout; code that looks up rows calls ensureRows() first. What the user opens or
 * closes goes to the expansion handler, and the tree's change returns through the model's signals.
 * Selection runs both ways, and following_ keeps a selection that came from the tree from being
 * reported back as the user's.
 */
#include "viewer/qt/tree_view.h"

#include "viewer/node_tree.h"
#include "viewer/qt/drawn_text.h"
#include "viewer/qt/tree_accessible.h"
#include "viewer/qt/tree_model.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace kavelo {

namespace {

// Horizontal coordinates stay clear of the ends of int, which scroll bars and painters use.
constexpr qint64 kMaxContentX = INT_MAX / 2;

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and settings

TKaveloTreeView::TKaveloTreeView(QWidget* parent) : QAbstractItemView(parent), texts_(std::make_unique<DrawnTextCache>())
{
    InstallTreeAccessibility();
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
    DropAccessibleFocusItem(this);
}

void TKaveloTreeView::setTreeModel(kavelo::TJSONTreeModel* model)
{
    // A model that was swapped out would otherwise go on driving this view's rows and selection.
    if (treeModel_)
        disconnect(treeModel_, nullptr, this, nullptr);
    // Set ahead of setModel(), which calls back into this class (reset() among others), so that
    // those calls meet the new model.
    treeModel_ = model;
    DropAccessibleFocusItem(this);
    setModel(model);
    rows_.SetTree(model ? &model->tree() : nullptr);
    // The reset() inside setModel() ran while the list still had the former tree, so the list is
    // marked stale again.
    invalidateRows();
    if (!model)
        return;
    connect(model, &kavelo::TJSONTreeModel::nodeExpandedChanged, this,
            [this](TJSONNode* node, bool) { noteToggled(node); });
    connect(model, &kavelo::TJSONTreeModel::nodesExpandedChanged, this,
            [this](TJSONNode* const* nodes, size_t count) {
                rows_.NoteToggled(nodes, count);
                scheduleLayout();
            });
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
    // At least 4 pixels, so that 0 or a negative value can neither stack the levels on one another
    // nor stop the horizontal bar's single step.
    indent_ = std::max(pixels, 4);
    updateScrollBars();
    viewport()->update();
}

void TKaveloTreeView::setRootIsDecorated(bool show)
{
    rootDecorated_ = show;
    // The setting shifts every column by one indentation (see columnX()), which changes the width
    // to scroll over.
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
    // The selection model selects a new index before making it current, so while
    // selectionChanged() runs the current index can still be the old, deselected one. The selected
    // row itself then gives the answer.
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
    // Goes the same way as a click would, so without an expansion handler nothing opens.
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
    rows_.NoteToggled(node);
    scheduleLayout();
}

void TKaveloTreeView::invalidateRows()
{
    rows_.Invalidate();
    scheduleLayout();
}

void TKaveloTreeView::scheduleLayout()
{
    // A million changes in one report make one layout, not a million queued ones.
    if (layoutQueued_)
        return;
    layoutQueued_ = true;
    viewport()->update();
    // Queued, so the rows are not laid out in the middle of the tree's report. The flag falls
    // before the layout runs, so a change arriving during it queues another one; with this as
    // context, Qt drops the call if the view is gone by then.
    QMetaObject::invokeMethod(this, [this] {
        layoutQueued_ = false;
        updateGeometries();
    }, Qt::QueuedConnection);
}

void TKaveloTreeView::ensureRows() const
{
    rows_.Ensure();
}

// Reads the list as it stands, stale or not: callers run ensureRows() first, or use shownRowOf(),
// which does.
int TKaveloTreeView::rowOf(const TJSONNode* node) const
{
    return rows_.RowOf(node);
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
    // A font 17 pixels high gives 19, which the next line rounds up to 20.
    const int h = std::max(16, fontMetrics().height() + 2);
    return h + (h & 1); // even, so that the dots of the lines run on from row to row
}

int TKaveloTreeView::firstShownRow() const
{
    // The bar's value is the number of the top row, not a pixel position.
    return verticalScrollBar()->value();
}

int TKaveloTreeView::pageRows() const
{
    // Counts whole rows: 210 pixels at 20 a row make 10. A viewport lower than one row still
    // counts 1, so paging can move on.
    return std::max(1, viewport()->height() / rowHeight());
}

qint64 TKaveloTreeView::columnX(uint32_t level) const
{
    // With an indentation of 20, level 2 starts at 40, or at 20 when the root is not decorated;
    // level 0 then lies at -20, out of sight on the left. The sum is 64 bits wide because a deep
    // level times the indentation can exceed int.
    return (qint64(level) + (rootDecorated_ ? 0 : -1)) * indent_;
}

qint64 TKaveloTreeView::textX(uint32_t level) const
{
    // The text follows its own column and a gap of 3 pixels: level 2 at an indentation of 20 gives
    // 40 + 20 + 3 = 63.
    return columnX(level) + indent_ + 3;
}

bool TKaveloTreeView::hasBox(const TJSONNode* node) const
{
    return node->HasChildren() || node->HasChildNodes();
}

const DrawnText& TKaveloTreeView::drawnText(const TJSONNode* node) const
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
    // With row 100 on top and rows 20 pixels high, y = 45 hits row 102. Below the last row the
    // answer is -1. The list must be up to date already, as indexAt() sees to.
    const qint64 row = qint64(firstShownRow()) + y / rowHeight();
    return row < qint64(rows_.size()) ? int(row) : -1;
}

QRect TKaveloTreeView::captionRect(const TJSONNode* node) const
{
    ensureRows();
    const int row = rowOf(node);
    if (row < 0)
        return QRect();
    // The rectangle begins 2 pixels before the text and is 4 wider than it, which leaves 2 on
    // either side.
    const qint64 x = textX(levelOf(row)) - 2 - horizontalScrollBar()->value();
    const qint64 w = std::min<qint64>(captionWidth(node) + 4, kMaxContentX);
    // Relative to the top row, so rows scrolled off above get a negative y.
    const qint64 y = qint64(row - firstShownRow()) * rowHeight();
    // A QRect holds int, so a caption too far from the viewport gets an empty rectangle instead of
    // wrapped coordinates. At 20 pixels a row, one 60 million rows down would lie at 1.2 billion,
    // past the limit of about 1.07 billion.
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
    // Only the height decides, so a point beside the caption hits its row too.
    return row < 0 ? QModelIndex() : treeModel_->reportedIndex(rows_[size_t(row)]);
}

void TKaveloTreeView::updateScrollBars()
{
    // Setting a range or a value can resize the viewport or scroll it, and resizeEvent() and
    // scrollContentsBy() both lead back here. The inner call just leaves a note for the running
    // one.
    if (updatingScrollBars_) {
        // A scroll bar that came or went resized the viewport meanwhile: once more after this.
        scrollBarsAgain_ = true;
        return;
    }
    updatingScrollBars_ = true;
    ensureRows();
    // Limited to three rounds, since the bars can chase each other: a horizontal bar takes the
    // widest row off the page, and without that row the bar is not needed.
    for (int round = 0; round < 3; ++round) {
        scrollBarsAgain_ = false;
        const int rows = int(rows_.size());
        const int page = pageRows();
        QScrollBar* v = verticalScrollBar();
        // 100 rows on a page of 10 give a last value of 90, which shows rows 90 to 99.
        v->setRange(0, std::max(0, rows - page));
        v->setPageStep(page);
        v->setSingleStep(1);
        // Sideways, the widest row of the page decides, as it is the part the user looks at.
        qint64 width = 0;
        const int first = v->value();
        // Runs one row past the page, to measure the row that may be cut off at the bottom edge.
        for (int r = first; r < rows && r <= first + page; ++r)
            width = std::max(width, textX(levelOf(r)) + captionWidth(rows_[size_t(r)]) + 4);
        // The cap also lets the range below fit into int.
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
    // Other rows are on the page after a vertical move, so the widest one and with it the
    // horizontal range may differ. Nothing is shifted by dx or dy; the viewport is painted anew
    // from the bars' values.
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
    // A row outside the list, such as the negative one of a node that is not shown, leaves the
    // bars where they are.
    ensureRows();
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    QScrollBar* v = verticalScrollBar();
    // The page may shrink when the new rows bring a horizontal scroll bar: then again. Qt
    // shows or hides a scroll bar whose range changed only later, from the event loop; it is
    // laid out here at once, so that the page counted is the one the user will see.
    QEvent layout(QEvent::LayoutRequest);
    // Each round lays out the bars, moves the row into the page and lays them out again, because
    // the rows now in sight set a new width. It ends once the page size has held, or after three
    // rounds.
    for (int round = 0; round < 3; ++round) {
        updateScrollBars();
        QAbstractScrollArea::event(&layout);
        const int page = pageRows();
        // Moves no further than needed: a row above goes to the top, one below to the bottom. On a
        // page of 10, row 25 sets the value to 16, showing rows 16 to 25.
        if (row < v->value())
            v->setValue(row);
        else if (row >= v->value() + page)
            v->setValue(row - page + 1);
        updateScrollBars();
        QAbstractScrollArea::event(&layout);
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
    // A long caption need not fit: its start and at most half a viewport of it count. In a
    // viewport of 400 at value 0, a caption at 500 that is 1000 wide needs 700 and so scrolls;
    // with an indentation of 20 the value becomes 460, two levels before the text.
    if (tx - 2 < hv || tx + std::min<qint64>(captionWidth(rows_[size_t(row)]), vw / 2) > hv + vw)
        h->setValue(int(std::max<qint64>(0, tx - 2 * indent_)));
}

void TKaveloTreeView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (!treeModel_)
        return;
    ensureRows();
    // The hint is ignored: the row comes into view by the shortest way, whatever position was
    // asked for.
    ensureShown(rowOf(treeModel_->nodeAt(index)), true);
}

int TKaveloTreeView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TKaveloTreeView::verticalOffset() const
{
    // Turned from rows into pixels for Qt: row 50 at 20 pixels gives 1000.
    return verticalScrollBar()->value() * rowHeight();
}

bool TKaveloTreeView::isIndexHidden(const QModelIndex&) const
{
    // Rows under a closed node are absent from the list rather than hidden one by one.
    return false;
}

void TKaveloTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags)
{
    // Just the top left corner counts and the flags are ignored, as one row at most is selected. A
    // point below the last row keeps the selection as it was.
    const QModelIndex index = indexAt(rect.topLeft());
    if (index.isValid())
        selectNode(treeModel_->nodeAt(index));
}

QRegion TKaveloTreeView::visualRegionForSelection(const QItemSelection&) const
{
    // Giving the whole viewport spares looking up the row of each selected index.
    return QRegion(viewport()->rect());
}

// ---------------------------------------------------------------------------------------------
// Following the model

void TKaveloTreeView::reset()
{
    // Texts are looked up by node. After a reset a new node could lie at the address of an old one
    // and would be drawn with its caption.
    texts_->clear();
    DropAccessibleFocusItem(this);
    // Comes before the base class's reset, so that a call from there rebuilds the list instead of
    // reading nodes that may be gone.
    invalidateRows();
    QAbstractItemView::reset();
    updateScrollBars();
}

// A changed caption moves no row, so the row list stays as it is; only the cached text goes, and
// the next paint makes it again.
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
    // Null means rows at the top level, which have no parent that could be closed.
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
    NotifyAccessibleFocus(this);
}

void TKaveloTreeView::selectionChanged(const QItemSelection&, const QItemSelection&)
{
    viewport()->update();
    userSelectionChanged();
}

void TKaveloTreeView::followSelection(const QModelIndex& index)
{
    // The selection model calls selectionChanged() from within the calls below; while the count is
    // above zero, userSelectionChanged() passes nothing to the handler. A count rather than a flag
    // lets nested calls end in any order of depth without lifting the block early.
    ++following_;
    if (index.isValid()) {
        // Selecting again what is selected and current already is skipped, but the row is still
        // scrolled into view.
        if (!selectionModel()->isRowSelected(index.row(), index.parent()) || currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
    --following_;
    NotifyAccessibleFocus(this);
}

void TKaveloTreeView::userSelectionChanged()
{
    if (following_ || !onSelection_)
        return;
    // Null tells the handler that the selection was cleared.
    onSelection_(selectedNode());
}

// ---------------------------------------------------------------------------------------------
// Acting as the user

void TKaveloTreeView::selectNode(TJSONNode* node)
{
    if (!node || !treeModel_)
        return;
    // The checking lookup: a node the tree has not reported yet gives no index, and the selection
    // stays.
    const QModelIndex index = treeModel_->indexOf(node);
    if (!index.isValid())
        return;
    // Done outside followSelection(), so it counts as the user's choice and reaches the selection
    // handler before this call returns.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // That handler may have changed which rows show, so the row is looked up only now.
    ensureRows();
    ensureShown(rowOf(node), true);
}

void TKaveloTreeView::setExpandedByUser(TJSONNode* node, bool expanded)
{
    // Asking for the state the node already has does not reach the handler.
    if (!node || !onExpansion_ || node->Expanded() == expanded)
        return;
    // A node closed over the selection takes it, as the selection would otherwise be hidden.
    TJSONNode* selected = selectedNode();
    // Decided before the handler runs, from the selection as the user left it. If C inside B
    // inside A is selected, closing A selects A, while closing C itself moves nothing.
    const bool takesSelection = !expanded && selected && selected != node && selected->IsWithin(node);
    // The view does not set the state itself; a change in the tree comes back through
    // nodeExpandedChanged to noteToggled().
    onExpansion_(node, expanded);
    if (takesSelection)
        selectNode(node);
    // Brings the bars up to date at once instead of waiting for the queued layout.
    updateScrollBars();
}

void TKaveloTreeView::toggle(TJSONNode* node)
{
    // A node without a box has nothing to open, so it never reaches the handler.
    if (hasBox(node))
        setExpandedByUser(node, !node->Expanded());
}

void TKaveloTreeView::scrollRows(int delta)
{
    // The scroll bar keeps the value within its range, so a delta past either end stops there.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
}

void TKaveloTreeView::focusInEvent(QFocusEvent* event)
{
    // Unlike QAbstractItemView, no node becomes current without being selected: a focus frame
    // would suggest a selection that is not there.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    NotifyAccessibleFocus(this);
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
        // The cached texts were measured in the old font, and the new one also changes the row
        // height and so the page.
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
    // Some styles give the selection a paler colour while the window is inactive. Copying the
    // active colours keeps the selected row equally plain to see.
    QPalette p = palette();
    const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = p.color(QPalette::Active, QPalette::HighlightedText);
    // Setting the palette raises PaletteChange, which leads back here through changeEvent();
    // finding the colours equal ends that round.
    if (p.color(QPalette::Inactive, QPalette::Highlight) == highlight
        && p.color(QPalette::Inactive, QPalette::HighlightedText) == highlightedText)
        return;
    p.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, highlightedText);
    setPalette(p);
}

} // namespace kavelo
