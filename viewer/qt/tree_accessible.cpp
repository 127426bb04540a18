/*
 * Presents the tree view to assistive technology as a tree with at most one child, the selected
 * node, however large the document is. Qt asks the factory for the view's interface, whose child,
 * focus and hit-test answers go through CurrentFocusItem; that makes the item on demand and
 * replaces it once the selection has moved. Items live in Qt's registry, and a static map from
 * view to registry id finds them again. An item holds plain pointers to its view and node, so
 * DropAccessibleFocusItem has to run before either is destroyed.
 */
#include "viewer/qt/tree_accessible.h"

#include "viewer/node_tree.h"
#include "viewer/qt/caption_limits.h"
#include "viewer/qt/tree_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>

#include <unordered_map>

namespace kavelo {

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
        return WidenedCaption(node_->Caption(), kSpokenCaptionChars);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // The caption's place is in viewport coordinates, while accessibility works in screen
        // coordinates. An empty place gives a null rectangle, which contains no point, so childAt
        // cannot hit the item.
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
        // Either answer is enough. For a leaf all three flags stay false, so it is not announced
        // as collapsed.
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

// The cast holds because CurrentFocusItem alone fills the map, and only with items of this type.
TTreeItemAccessible* FocusItem(const TKaveloTreeView* view)
{
    auto it = FocusItems().find(view);
    return it == FocusItems().end() ? nullptr
                                    : static_cast<TTreeItemAccessible*>(QAccessible::accessibleInterface(it->second));
}

// Deleting through the registry destroys the item along with its id, so earlier pointers to it
// dangle afterwards. Without an entry nothing happens.
void dropFocusItem(const TKaveloTreeView* view)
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
    // Dropped before the null check, so that a cleared selection leaves no item behind.
    dropFocusItem(view);
    if (!node)
        return nullptr;
    item = new TTreeItemAccessible(view, node);
    // The registry owns the item from here on; dropFocusItem is what ends it.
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
        // The given pointer is compared but never followed, as CurrentFocusItem may just have
        // deleted that item.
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
    // Returning null for other classes lets Qt try its remaining factories.
    if (className == QLatin1String(TKaveloTreeView::staticMetaObject.className()) && object && object->isWidgetType())
        return new TTreeAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void InstallTreeAccessibility()
{
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(TreeAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void DropAccessibleFocusItem(const TKaveloTreeView* view)
{
    dropFocusItem(view);
}

void NotifyAccessibleFocus(TKaveloTreeView* view)
{
    // Comes before the checks, so a former selection's item is replaced even when no event is
    // sent.
    TTreeItemAccessible* item = CurrentFocusItem(view);
    if (item && view->hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace kavelo
