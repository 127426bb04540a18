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

// Characters that would draw as nothing, or change how the text around them is drawn (line
// breaks and other controls, right-to-left overrides and other format characters), drawn
// visibly instead: a control picture for C0 controls and DEL, "<U+XXXX>" for the others. Only
// the drawing changes: the caption, Copy and the search keep the characters themselves.
QString visibleText(const QString& text)
{
    auto hidden = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || QChar::category(c) == QChar::Other_Format;
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !hidden(text.at(i).unicode()))
        ++i;
    if (i == n)
        return text;
    QString out = text.left(i);
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!hidden(c))
            out += QChar(c);
        else if (c < 0x20)
            out += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            out += QChar(char16_t(0x2421));
        else
            out += QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return out;
}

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
    try {
        make(d, node->Caption(), fm);
    } catch (...) {
        // Out of memory: no text half made stays to be drawn; it is made again next time.
        texts_.erase(node);
        throw;
    }
    return d;
}

void DrawnTextCache::make(DrawnText& d, std::string_view caption, const QFontMetrics& fm)
{
    bool cut = false;
    d.text = visibleText(WidenedCaption(caption, kDrawnCaptionChars, &cut));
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
