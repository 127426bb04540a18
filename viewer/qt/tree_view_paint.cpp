// The tree view's painting: the dotted lines, the plus/minus boxes and the captions of the rows
// in sight, the selected one marked.
#include "viewer/qt/tree_view.h"

#include "viewer/node_tree.h"
#include "viewer/qt/drawn_text.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <vector>

namespace kavelo {

namespace {

// Whether a node has a next sibling, without making that sibling.
bool hasNextSibling(const TJSONNode* node)
{
    return node->Row() + 1 < node->ParentOrRoot().ChildCount();
}

} // namespace

void TKaveloTreeView::paintEvent(QPaintEvent*)
{
    const bool stale = rows_.Stale();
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
                    runsOn[size_t(level - colMin)] = hasNextSibling(a);
        }
        // Lines and boxes from the text and base colours, so that they stand out from the
        // background in light and dark palettes alike (a style's Mid or Dark may lie close to
        // a dark Base).
        auto mix = [](const QColor& a, const QColor& b, double t) {
            return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                                    float(a.blueF() * (1 - t) + b.blueF() * t));
        };
        const QColor base = pal.color(QPalette::Base);
        const QColor textColor = pal.color(QPalette::Text);
        const QColor lineColor = mix(base, textColor, 0.55);
        const QColor boxColor = mix(base, textColor, 0.7);
        const QBrush dots(lineColor, Qt::Dense4Pattern);
        painter.setBrushOrigin(int(-hoff & 1), 0);
        for (int r = first; r <= last; ++r) {
            const TJSONNode* node = rows_[size_t(r)];
            const qint64 level = levelOf(r);
            const int y = (r - first) * rh;
            const int my = y + rh / 2;
            const bool next = hasNextSibling(node);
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
                    painter.setPen(boxColor);
                    painter.setBrush(base);
                    painter.drawRect(box);
                    painter.setPen(textColor);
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
