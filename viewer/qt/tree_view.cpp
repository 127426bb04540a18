#include "viewer/qt/tree_view.h"

#include "viewer/qt/tree_model.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// Qt's own styles draw arrows without lines; the tree shows the dotted lines of a classic tree
// with plus/minus buttons. Everything else is drawn by the application's style.
class TTreeLineStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorBranch) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QRect& r = option->rect;
        const int mx = r.left() + r.width() / 2;
        const int my = r.top() + r.height() / 2;
        const QColor lineColor = option->palette.color(QPalette::Mid);
        // A checkerboard brush one pixel wide gives dots that line up from row to row.
        const QBrush dots(lineColor, Qt::Dense4Pattern);
        painter->save();
        painter->setBrushOrigin(0, 0);
        if (option->state & State_Item)
            painter->fillRect(QRect(mx, my, r.right() - mx + 1, 1), dots);
        if (option->state & State_Sibling)
            painter->fillRect(QRect(mx, r.top(), 1, r.height()), dots);
        else if (option->state & State_Item)
            painter->fillRect(QRect(mx, r.top(), 1, my - r.top() + 1), dots);
        if (option->state & State_Children) {
            const QRect box(mx - 4, my - 4, 8, 8);
            painter->setPen(option->palette.color(QPalette::Dark));
            painter->setBrush(option->palette.color(QPalette::Base));
            painter->drawRect(box);
            painter->setPen(option->palette.color(QPalette::Text));
            painter->drawLine(mx - 2, my, mx + 2, my);
            if (!(option->state & State_Open))
                painter->drawLine(mx, my - 2, mx, my + 2);
        }
        painter->restore();
    }
};

} // namespace

TKaveloTreeView::TKaveloTreeView(QWidget* parent) : QTreeView(parent)
{
    auto* style = new TTreeLineStyle;
    style->setParent(this);
    setStyle(style);
    keepSelectionMarked();
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!following_ && onExpansion_ && treeModel_)
            onExpansion_(treeModel_->nodeAt(index), true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!following_ && onExpansion_ && treeModel_)
            onExpansion_(treeModel_->nodeAt(index), false);
    });
}

TKaveloTreeView::~TKaveloTreeView() = default;

void TKaveloTreeView::setTreeModel(kavelo::TJSONTreeModel* model)
{
    if (treeModel_)
        disconnect(treeModel_, nullptr, this, nullptr);
    treeModel_ = model;
    setModel(model);
    if (!model)
        return;
    connect(model, &kavelo::TJSONTreeModel::changesArriving, this, [this] { scheduleDelayedItemsLayout(); });
    connect(model, &kavelo::TJSONTreeModel::nodeMarkChanged, this, &TKaveloTreeView::followMark);
    connect(model, &kavelo::TJSONTreeModel::nodeExpandedChanged, this, &TKaveloTreeView::followExpanded);
    connect(model, &kavelo::TJSONTreeModel::selectionChangedInTree, this, &TKaveloTreeView::followSelection);
    connect(model, &kavelo::TJSONTreeModel::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TKaveloTreeView::userSelectionChanged);
}

void TKaveloTreeView::setExpansionHandler(std::function<void(kavelo::TJSONNode*, bool)> handler)
{
    onExpansion_ = std::move(handler);
}

void TKaveloTreeView::setSelectionHandler(std::function<void(kavelo::TJSONNode*)> handler)
{
    onSelection_ = std::move(handler);
}

kavelo::TJSONNode* TKaveloTreeView::selectedNode() const
{
    if (!treeModel_ || !selectionModel())
        return nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : treeModel_->nodeAt(rows.first());
}

void TKaveloTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

void TKaveloTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (firstPaint_) {
        auto handler = std::move(firstPaint_);
        firstPaint_ = nullptr;
        handler();
    }
}

void TKaveloTreeView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        keepSelectionMarked();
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

void TKaveloTreeView::followMark(const QModelIndex& index)
{
    // An expansion that made no children leaves nothing to show below the node.
    if (isExpanded(index) && model()->rowCount(index) == 0) {
        ++following_;
        collapse(index);
        --following_;
    }
    // The view keeps each shown row's expand button from its last layout; a mark that went away
    // needs a new one, which the layout scheduled for the arriving changes gives.
}

void TKaveloTreeView::followExpanded(const QModelIndex& index, bool expanded)
{
    if (isExpanded(index) == expanded)
        return;
    ++following_;
    if (expanded)
        expand(index);
    else
        collapse(index);
    --following_;
}

void TKaveloTreeView::followSelection(const QModelIndex& index)
{
    ++following_;
    if (index.isValid()) {
        if (!selectionModel()->isRowSelected(index.row(), index.parent()) || currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                         | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
    --following_;
}

void TKaveloTreeView::userSelectionChanged()
{
    if (following_ || !onSelection_)
        return;
    onSelection_(selectedNode());
}
