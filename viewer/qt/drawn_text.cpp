#include "viewer/qt/drawn_text.h"

#include "viewer/node_tree.h"
#include "viewer/qt/caption_limits.h"

#include <QChar>

#include <algorithm>

namespace kavelo {

namespace {

// A caption is measured and drawn in pieces of this many characters, so that a long one costs
// only the pieces on screen.
constexpr int kPieceChars = 256;

} // namespace

const DrawnText& DrawnTextCache::get(const TJSONNode* node, const QFontMetrics& fm)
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

void DrawnTextCache::make(DrawnText& d, std::string_view caption, const QFontMetrics& fm)
{
    bool cut = false;
    d.text = WidenedCaption(caption, kDrawnCaptionChars, &cut);
    if (cut) {
        // Never half a pair of surrogates before the ellipsis.
        if (d.text.back().isHighSurrogate())
            d.text.chop(1);
        d.text += QChar(0x2026);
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

} // namespace kavelo
