// The tree view's keys and clicks: the moves of a classic tree, scrolling with Control,
// type-ahead over the shown rows, clicks on a box, double click.
#include "viewer/qt/tree_view.h"

#include "viewer/node_tree.h"
#include "viewer/search.h"
#include "viewer/shown_captions.h"
#include "viewer/qt/qt_services.h"
#include "viewer/qt/tree_model.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace kavelo {

QModelIndex TKaveloTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    ensureRows();
    if (rows_.empty())
        return QModelIndex();
    const int n = int(rows_.size());
    const int row = rowOf(selectedNode());
    if (row < 0) {
        const int target = action == MoveEnd ? n - 1 : 0;
        rows_.Remember(target);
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
        // The parent's row (a top-level row has none and stays).
        if (const TJSONNode* parent = rows_.ParentOf(size_t(row)); parent) {
            const int r = rowOf(parent);
            if (r >= 0)
                target = r;
        }
        break;
    case MoveRight:
        if (rows_[size_t(row)]->Expanded() && row + 1 < n)
            target = row + 1;
        break;
    }
    // The row is known: the selection that follows need not look it up.
    rows_.Remember(target);
    return treeModel_->reportedIndex(rows_[size_t(target)]);
}

void TKaveloTreeView::keyPressEvent(QKeyEvent* event)
{
    ensureRows();
    // Shift and the keypad flag are masked out, so Shift+Down moves like Down.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    TJSONNode* current = selectedNode();
    // A selected node that has no row counts as no selection, so the keys below do not act on a
    // node out of the list.
    if (current && rowOf(current) < 0)
        current = nullptr;

    // An exact comparison: Control together with Alt or Meta falls to the next test and is
    // ignored.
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
        // Ignoring the event lets Qt offer it to the parent widget, so unused combinations can
        // still act there.
        event->ignore();
        return;
    }
    if (mods) {
        event->ignore();
        return;
    }

    auto move = [&](CursorAction action) {
        const QModelIndex target = moveCursor(action, event->modifiers());
        // The index is invalid when there are no rows; the selection is then left alone.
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
    // Left on an expanded node collapses it first; a second press goes to the parent.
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
    // The mirror of Left: the first press opens a closed node that has a box, the next one steps
    // down.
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
        // Only the keypad's asterisk expands all, and it is consumed even without a node or
        // handler. The main keyboard's asterisk goes on to type-ahead.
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
    // Keys without text, and control characters such as Escape, are not searched for.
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
    // A caption's start is compared as the widened text of its first bytes (a narrow character
    // is at most four). Rows are read without making their nodes, as a list of millions may be
    // passed whole: only the row selected is made.
    const size_t typedUnits = size_t(typed_.size());
    const size_t prefixBytes = typedUnits * 4;
    // Typed ASCII against a caption starting with as many ASCII bytes is decided on those bytes
    // (widening keeps ASCII, and folding case changes only A to Z there), so that a label that
    // long decides alone; any other start is widened and compared as Qt compares.
    std::string asciiTyped;
    for (const QChar c : typed_) {
        if (c.unicode() >= 0x80) {
            asciiTyped.clear();
            break;
        }
        asciiTyped += LowerAZ(char(c.unicode()));
    }
    ShownCaptions captions(treeModel_->tree());
    auto matches = [&](size_t r) {
        if (!asciiTyped.empty()) {
            const std::string_view head = captions.Head(rows_, r, typedUnits);
            size_t i = 0;
            while (i < head.size() && static_cast<unsigned char>(head[i]) < 0x80 && LowerAZ(head[i]) == asciiTyped[i])
                ++i;
            if (i == typedUnits)
                return true;
            if (i == head.size() || static_cast<unsigned char>(head[i]) < 0x80)
                return false; // shorter than the prefix, or another character
        }
        return kavelo::WideFromNarrow(captions.Head(rows_, r, prefixBytes)).startsWith(typed_, Qt::CaseInsensitive);
    };
    for (int i = 0; i < n; ++i) {
        const size_t r = size_t((start + i) % n);
        if (matches(r)) {
            selectNode(rows_[r]);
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
    // Scrolling is added to get content coordinates: a click at 30 with the bar at 100 is at 130.
    const qint64 x = qint64(event->position().toPoint().x()) + horizontalScrollBar()->value();
    const qint64 box = columnX(levelOf(row));
    // The whole column of width indent_ counts as the box, right edge excluded. A right click
    // there selects the node instead.
    if (event->button() == Qt::LeftButton && hasBox(node) && x >= box && x < box + indent_ && box >= 0) {
        toggle(node);
        return;
    }
    selectNode(node);
}

// The empty override keeps the base view's drag selection from running.
void TKaveloTreeView::mouseMoveEvent(QMouseEvent*)
{
}

// Empty so that the base view's own release handling does not run either.
void TKaveloTreeView::mouseReleaseEvent(QMouseEvent*)
{
}

// Qt sends this in place of the second press, so a box must be toggled here too for two quick
// clicks to count as two.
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
    // Emitted for every left double click, also on a box or below the last row, and after the
    // selection has been set.
    emit dblClick();
}

} // namespace kavelo
