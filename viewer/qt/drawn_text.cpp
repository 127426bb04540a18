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

// Whether a character is shown as a symbol or a code instead of itself.
bool Hidden(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString VisibleText(const QString& text)
{
    const int n = int(text.size());
    int i = 0;
    for (; i < n; ++i)
        if (Hidden(text.at(i).unicode()) || text.at(i).isSurrogate())
            break;
    if (i == n)
        return text; // the common case: nothing to show differently
    QString out = text.left(i);
    while (i < n) {
        char32_t c = text.at(i).unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (!Hidden(c))
            out += QStringView(text).mid(i, units);
        else if (c < 0x20)
            out += QChar(char16_t(0x2400 + c));
        else if (c == 0x7f)
            out += QChar(char16_t(0x2421));
        else
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        i += units;
    }
    return out;
}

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
    d.text = VisibleText(WidenedCaption(caption, kDrawnCaptionChars, &cut));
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
