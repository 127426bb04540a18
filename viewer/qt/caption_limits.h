// How much of a caption each reader of the window gets. The node keeps its whole caption for
// copying and searching; these cut only what is shown, since widening or measuring a caption of
// megabytes on every paint would stall the window. The three differ by intent:
//   - the tree view draws up to kDrawnCaptionChars, only the pieces in sight, then an ellipsis
//     (a caption that long reaches far beyond any screen's edge, and the user can scroll to it);
//   - the model's display text, for item views other than the window's own, holds up to
//     kModelCaptionChars;
//   - the name a screen reader speaks holds up to kSpokenCaptionChars.
#pragma once

#include "viewer/qt/qt_services.h"

#include <QString>

#include <algorithm>
#include <string_view>

namespace kavelo {

inline constexpr int kDrawnCaptionChars = 131072;
inline constexpr int kModelCaptionChars = 8192;
inline constexpr int kSpokenCaptionChars = 4096;

// The caption widened and cut to at most maxChars UTF-16 units; `cut`, when given, tells
// whether anything was left out. Only the bytes that can give those units are widened: a narrow
// character is at most four bytes.
inline QString WidenedCaption(std::string_view caption, int maxChars, bool* cut = nullptr)
{
    QString text = WideFromNarrow(caption.substr(0, std::min(caption.size(), size_t(maxChars) * 4)));
    const bool longer = text.size() > maxChars;
    if (longer)
        text.truncate(maxChars);
    if (cut)
        *cut = longer;
    return text;
}

} // namespace kavelo
