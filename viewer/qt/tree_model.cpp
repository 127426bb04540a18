/*
 * Presents the node tree to Qt as a one-column item model whose indexes carry the node pointer
 * itself. Questions from the view are answered from the tree, limited to the rows it has reported,
 * and the tree's observer calls come back as Qt's insert and reset brackets or as signals. The
 * constructor registers the model as observer and the destructor takes it off again, so the tree
 * must outlive the model. Children can be made late: canFetchMore() finds a marked node without
 * them and fetchMore() passes it to the fetcher.
 */
#include "viewer/qt/tree_model.h"

#include "viewer/qt/caption_limits.h"

namespace kavelo {

TJSONTreeModel::TJSONTreeModel(TNodeTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree)
{
    tree_.SetObserver(this);
}

TJSONTreeModel::~TJSONTreeModel()
{
    tree_.SetObserver(nullptr);
}

TJSONNode* TJSONTreeModel::nodeAt(const QModelIndex& index) const noexcept
{
    return index.isValid() ? static_cast<TJSONNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TJSONTreeModel::indexOf(const TJSONNode* node) const
{
    // An index for an unreported node would name a row that rowCount() does not count yet.
    if (!node || !tree_.IsReported(node))
        return QModelIndex();
    return createIndex(node->Row(), 0, const_cast<TJSONNode*>(node));
}

QModelIndex TJSONTreeModel::reportedIndex(const TJSONNode* node) const
{
    // Skips the IsReported() test, so the caller vouches for the node; null, the parent of a
    // top-level node, gives the root index.
    return node ? createIndex(node->Row(), 0, const_cast<TJSONNode*>(node)) : QModelIndex();
}

QModelIndex TJSONTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const TJSONNode* p = nodeAt(parent);
    // Measured against the reported rows: with 5 children of which 3 are reported, row 3 is
    // refused although the node exists.
    if (row >= tree_.ReportedChildCount(p))
        return QModelIndex();
    return createIndex(row, 0, tree_.Child(p, row));
}

QModelIndex TJSONTreeModel::parent(const QModelIndex& child) const
{
    // The parent of a node that has an index was reported before it.
    const TJSONNode* node = nodeAt(child);
    return node ? reportedIndex(node->Parent()) : QModelIndex();
}

int TJSONTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return tree_.ReportedChildCount(nodeAt(parent));
}

int TJSONTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() != 0 ? 0 : 1;
}

bool TJSONTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    const TJSONNode* node = nodeAt(parent);
    // The mark alone is enough, so a node can be opened before its children are made; the count
    // answers for the root, which has no node.
    return (node && node->HasChildren()) || tree_.ReportedChildCount(node) > 0;
}

QVariant TJSONTreeModel::data(const QModelIndex& index, int role) const
{
    const TJSONNode* node = nodeAt(index);
    if (!node || role != Qt::DisplayRole)
        return QVariant();
    return WidenedCaption(node->Caption(), kModelCaptionChars);
}

Qt::ItemFlags TJSONTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool TJSONTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const TJSONNode* node = nodeAt(parent);
    return node && node->HasChildren() && !node->ChildrenLoaded();
}

void TJSONTreeModel::fetchMore(const QModelIndex& parent)
{
    TJSONNode* node = nodeAt(parent);
    // Without a fetcher the node stays as it is, and canFetchMore() goes on saying true.
    if (!node || !fetcher_)
        return;
    fetcher_(*node);
}

void TJSONTreeModel::RowsAboutToBeInserted(TJSONNode* parent, int first, int last)
{
    // Parents are reported before their children.
    beginInsertRows(reportedIndex(parent), first, last);
}

void TJSONTreeModel::RowsInserted(TJSONNode*, int, int)
{
    endInsertRows();
}

void TJSONTreeModel::NodeChanged(TJSONNode* node)
{
    // The tree reports changes of reported rows only.
    const QModelIndex index = reportedIndex(node);
    emit dataChanged(index, index, {Qt::DisplayRole});
}

void TJSONTreeModel::ExpandedChanged(TJSONNode* node, bool expanded)
{
    emit nodeExpandedChanged(node, expanded);
}

void TJSONTreeModel::ExpandedChangedMany(TJSONNode* const* nodes, size_t count)
{
    emit nodesExpandedChanged(nodes, count);
}

void TJSONTreeModel::SelectionChanged(TJSONNode* selected)
{
    // The selected node may not be reported yet, hence the checking indexOf(); the view takes the
    // invalid index as no selection.
    emit selectionChangedInTree(indexOf(selected));
}

void TJSONTreeModel::FocusRequested()
{
    emit focusRequested();
}

void TJSONTreeModel::AboutToReset()
{
    beginResetModel();
}

void TJSONTreeModel::ResetDone()
{
    endResetModel();
}

} // namespace kavelo
