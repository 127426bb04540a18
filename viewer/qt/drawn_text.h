// Captions as the tree view draws them: the widened text, cut at kDrawnCaptionChars, in measured
// pieces, so that a long caption costs only the pieces on screen; kept per node for the rows
// that were drawn lately.
#pragma once

#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavelo {

class TJSONNode;

struct DrawnText {
    QString text;
    // Start of each piece in text, and the x of each piece's start; one more entry each for
    // the end.
    std::vector<int> pieceStart;
    std::vector<qint64> pieceX;
    qint64 width() const { return pieceX.back(); }
};

class DrawnTextCache {
public:
    // The drawn form of a node's caption, measured with fm; made when it is not kept.
    const DrawnText& get(const TJSONNode* node, const QFontMetrics& fm);
    // After a node's caption changed.
    void forget(const TJSONNode* node) { texts_.erase(node); }
    // After the font changed, or the nodes went.
    void clear() { texts_.clear(); }

    // Made of a caption, measured with fm.
    static void make(DrawnText& d, std::string_view caption, const QFontMetrics& fm);

private:
    std::unordered_map<const TJSONNode*, DrawnText> texts_;
};

} // namespace kavelo
