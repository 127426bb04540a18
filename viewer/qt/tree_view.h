// The window's tree view, drawn by itself over a flat list of the rows on screen-to-be: every
// shown node (a top-level node, or a child of an expanded shown node) in pre-order, with its
// level. Nothing here recurses and nothing costs more than the length of that list per user
// action, whatever the depth: Qt's QTreeView lays its rows out recursively and keeps state per
// row, which a tree a million levels deep overflows.
//
// The view keeps no expansion state of its own: it reads the nodes' Expanded() marks and follows
// the node tree's change reports (through the model), rebuilding its list once after a batch of
// changes and splicing it for a few. It draws the dotted lines, the plus/minus boxes and the
// captions of a classic tree, scrolls a row at a time vertically and by pixels sideways, and
// answers the keys and clicks of a classic tree: arrows, Left/Right to collapse/expand or move
// to the parent/first child, +, -, keypad *, Home, End, Page Up/Down, Backspace, type-ahead,
// clicks on a box, double click. A screen reader reads the focused node's caption.
//
// The view itself is here and in tree_view.cpp (settings, geometry, following the model),
// tree_view_input.cpp (keys and clicks) and tree_view_paint.cpp; the list of rows is ShownRows
// (viewer/shown_rows.h), the measured captions DrawnTextCache (drawn_text.h), what a screen
// reader sees tree_accessible.h, and how much of a caption is drawn caption_limits.h.
#pragma once

#include "viewer/shown_rows.h"

#include <QAbstractItemView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kavelo {

class DrawnTextCache;
class TJSONNode;
class TJSONTreeModel;
struct DrawnText;

class TKaveloTreeView : public QAbstractItemView {
    Q_OBJECT
    Q_PROPERTY(int indentation READ indentation WRITE setIndentation)
    Q_PROPERTY(bool rootIsDecorated READ rootIsDecorated WRITE setRootIsDecorated)
    Q_PROPERTY(bool expandsOnDoubleClick READ expandsOnDoubleClick WRITE setExpandsOnDoubleClick)

public:
    explicit TKaveloTreeView(QWidget* parent = nullptr);
    ~TKaveloTreeView() override;

    // Shows the model and follows its tree.
    void setTreeModel(kavelo::TJSONTreeModel* model);
    kavelo::TJSONTreeModel* treeModel() const noexcept { return treeModel_; }
    // Runs when the user expands or collapses a node, with the node and the new state.
    void setExpansionHandler(std::function<void(kavelo::TJSONNode*, bool expanded)> handler);
    // Runs when the user selects a node (or none).
    void setSelectionHandler(std::function<void(kavelo::TJSONNode*)> handler);
    // Runs for keypad * on a node: expands its whole subtree.
    void setExpandAllHandler(std::function<void(kavelo::TJSONNode*)> handler);

    // The selected node, none when nothing is selected.
    kavelo::TJSONNode* selectedNode() const;

    // Called once at the first paint that shows the tree's rows.
    void setFirstPaintHandler(std::function<void()> handler) { firstPaint_ = std::move(handler); }

    int indentation() const noexcept { return indent_; }
    void setIndentation(int pixels);
    bool rootIsDecorated() const noexcept { return rootDecorated_; }
    void setRootIsDecorated(bool show);
    bool expandsOnDoubleClick() const noexcept { return expandsOnDoubleClick_; }
    void setExpandsOnDoubleClick(bool expand) { expandsOnDoubleClick_ = expand; }
    // The view has no header and never sorts.
    bool isHeaderHidden() const noexcept { return true; }
    bool isSortingEnabled() const noexcept { return false; }

    bool isExpanded(const QModelIndex& index) const;
    // As the user would: through the expansion handler.
    void expand(const QModelIndex& index);
    void collapse(const QModelIndex& index);

    // The shown rows (the list is brought up to date first).
    int shownRowCount() const;
    kavelo::TJSONNode* shownNode(int row) const;
    // The row of a shown node, -1 when it is not shown.
    int shownRowOf(const kavelo::TJSONNode* node) const;
    int rowHeight() const;
    // The first row on screen, and how many rows fit wholly.
    int firstShownRow() const;
    int pageRows() const;
    // The caption's rectangle of a shown node in viewport coordinates; empty when it is not shown.
    QRect captionRect(const kavelo::TJSONNode* node) const;
    // The width of the drawn part of a caption, in pixels.
    qint64 captionWidth(const kavelo::TJSONNode* node) const;

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void keyboardSearch(const QString& search) override;
    void reset() override;

signals:
    // A double click in the control, on a node or not.
    void dblClick();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The list of shown rows (ShownRows, kept up to date from the model's reports).
    void noteToggled(kavelo::TJSONNode* node);
    void invalidateRows();
    void scheduleLayout();
    void ensureRows() const;
    int rowOf(const kavelo::TJSONNode* node) const;
    int rowAtY(int y) const;
    uint32_t levelOf(int row) const { return rows_.Level(size_t(row)); }

    // Geometry, in content coordinates (x grows with the level; the view scrolls over it).
    qint64 columnX(uint32_t level) const;
    qint64 textX(uint32_t level) const;
    bool hasBox(const kavelo::TJSONNode* node) const;
    const DrawnText& drawnText(const kavelo::TJSONNode* node) const;
    void updateScrollBars();
    void ensureShown(int row, bool horizontally);

    // Acting as the user.
    void selectNode(kavelo::TJSONNode* node);
    void toggle(kavelo::TJSONNode* node);
    void setExpandedByUser(kavelo::TJSONNode* node, bool expanded);
    void scrollRows(int delta);

    // Following the tree.
    void followSelection(const QModelIndex& index);
    void userSelectionChanged();
    void keepSelectionMarked();

    kavelo::TJSONTreeModel* treeModel_ = nullptr;
    std::function<void(kavelo::TJSONNode*, bool)> onExpansion_;
    std::function<void(kavelo::TJSONNode*)> onSelection_;
    std::function<void(kavelo::TJSONNode*)> onExpandAll_;
    std::function<void()> firstPaint_;
    int following_ = 0;
    int indent_ = 19;
    bool rootDecorated_ = true;
    bool expandsOnDoubleClick_ = true;

    // The shown rows and their levels; brought up to date lazily.
    mutable ShownRows rows_;
    // The widest row on the current page, in content pixels.
    qint64 contentWidth_ = 0;
    // Type-ahead.
    QString typed_;
    qint64 typedAt_ = 0;
    bool updatingScrollBars_ = false;
    bool scrollBarsAgain_ = false;
    bool layoutQueued_ = false;
    std::unique_ptr<DrawnTextCache> texts_;
};

} // namespace kavelo
