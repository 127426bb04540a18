// The item model of the window's tree view over the viewer's node tree. One column; a model
// index points at its TJSONNode, so no item exists per node on the Qt side and a million nodes
// cost the model nothing. The node tree's update brackets arrive as one row insertion per
// parent at the outermost end (the tree's change reports); rowCount() answers the rows reported
// so far, so it always agrees with the signals emitted.
#pragma once

#include "viewer/node_tree.h"

#include <QAbstractItemModel>

#include <functional>

namespace kavelo {

class TJSONTreeModel final : public QAbstractItemModel, private ITreeObserver {
    Q_OBJECT

public:
    // Makes the node's children (the expanding event run directly, not an expansion on screen).
    using Fetcher = std::function<void(TJSONNode& node)>;

    explicit TJSONTreeModel(TNodeTree& tree, QObject* parent = nullptr);
    ~TJSONTreeModel() override;

    TNodeTree& tree() const noexcept { return tree_; }
    void setFetcher(Fetcher fetcher) { fetcher_ = std::move(fetcher); }

    // The node of an index (none for the root), and the index of a node (the root for none; an
    // invalid index for a node not reported yet). indexOf() costs the node's depth.
    TJSONNode* nodeAt(const QModelIndex& index) const noexcept;
    QModelIndex indexOf(const TJSONNode* node) const;
    // The index of a node known to be reported (a node of an index, or its ancestors): at once.
    QModelIndex reportedIndex(const TJSONNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    using QAbstractItemModel::parent;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The node's has-children mark, or children that exist.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // The caption as display text, cut at kModelCaptionChars (caption_limits.h).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A node bearing the mark whose children were never made.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The tree's own changes, for the view to follow. A node's expanded state is handed over as
    // the node itself: finding its index costs the node's depth, and an expansion a million
    // levels deep reports a million of them.
    void nodeExpandedChanged(kavelo::TJSONNode* node, bool expanded);
    // The expanded state of these nodes changed (one signal for a whole report).
    void nodesExpandedChanged(kavelo::TJSONNode* const* nodes, size_t count);
    void selectionChangedInTree(const QModelIndex& selected);
    void focusRequested();

private:
    void RowsAboutToBeInserted(TJSONNode* parent, int first, int last) override;
    void RowsInserted(TJSONNode* parent, int first, int last) override;
    void NodeChanged(TJSONNode* node) override;
    void ExpandedChanged(TJSONNode* node, bool expanded) override;
    void ExpandedChangedMany(TJSONNode* const* nodes, size_t count) override;
    void SelectionChanged(TJSONNode* selected) override;
    void FocusRequested() override;
    void AboutToReset() override;
    void ResetDone() override;

    TNodeTree& tree_;
    Fetcher fetcher_;
};

} // namespace kavelo
