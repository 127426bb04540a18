// The window's tree view: a QTreeView that follows the node tree's own changes (expansions,
// selection, focus requests, expand buttons that come and go), reports a double click anywhere
// in the control, draws the dotted lines and the plus/minus buttons of a classic tree, and keeps
// its selection marked when it loses the focus.
#pragma once

#include <QTreeView>

#include <functional>

namespace kavelo {
class TJSONNode;
class TJSONTreeModel;
}

class TKaveloTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TKaveloTreeView(QWidget* parent = nullptr);
    ~TKaveloTreeView() override;

    // Shows the model and follows its tree. expanding runs when the user expands or collapses a
    // node, with the node and the new state; selecting when the user selects one (or none).
    void setTreeModel(kavelo::TJSONTreeModel* model);
    kavelo::TJSONTreeModel* treeModel() const noexcept { return treeModel_; }
    void setExpansionHandler(std::function<void(kavelo::TJSONNode*, bool expanded)> handler);
    void setSelectionHandler(std::function<void(kavelo::TJSONNode*)> handler);

    // The selected node (one row at most), none when nothing is selected.
    kavelo::TJSONNode* selectedNode() const;

    // Called once at the first paint that shows the tree's rows.
    void setFirstPaintHandler(std::function<void()> handler) { firstPaint_ = std::move(handler); }

signals:
    // A double click in the control, on a node or not.
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followMark(const QModelIndex& index);
    void followExpanded(const QModelIndex& index, bool expanded);
    void followSelection(const QModelIndex& index);
    void userSelectionChanged();
    void keepSelectionMarked();

    kavelo::TJSONTreeModel* treeModel_ = nullptr;
    std::function<void(kavelo::TJSONNode*, bool)> onExpansion_;
    std::function<void(kavelo::TJSONNode*)> onSelection_;
    std::function<void()> firstPaint_;
    // While the view follows the tree, its own signals are not handed back to the tree.
    int following_ = 0;
};
