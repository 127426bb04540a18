// The words of a flat record as text, to compare two records exactly: every word as it is, but
// a string's or key's offset, which says only where its units were copied (repeated keys share one
// copy where the parse that wrote them saw them repeat), as those units.
#pragma once

#include "orvane/flat_record.h"
#include "orvane/parse_text.h"
#include "orvane/store.h"

#include <cstdint>
#include <string>

namespace fuzz {

// The record a document reads from, and the word of its object.
inline std::string recordOf(const orvane::TOrvane& doc)
{
    using orvane::FlatTag;
    namespace flat = orvane::flat;
    if (!doc.IsFlat())
        return "not flat, " + std::to_string(doc.ItemCount()) + " items";
    size_t word = 0;
    const orvane::FlatRecord* record = doc.PeekFlat(word);
    const uint64_t* w = record->words;
    const size_t unit = record->encoding == orvane::Encoding::Utf16 ? 2 : 1;
    const auto* units = static_cast<const char*>(record->units);
    std::string out;
    for (size_t i = 0; i < record->wordCount;) {
        const uint64_t a = w[i];
        switch (flat::tagOf(a)) {
        case FlatTag::Str:
        case FlatTag::Key:
        case FlatTag::LongStr:
        case FlatTag::LongKey: {
            const flat::FlatSpan span = flat::spanAt(w, i);
            out += std::to_string(a & ~flat::kMaxOffset) + " [";
            out.append(units + span.start * unit, size_t(span.end - span.start) * unit);
            out += "] ";
            const bool two = flat::tagOf(a) == FlatTag::LongStr || flat::tagOf(a) == FlatTag::LongKey;
            if (two)
                out += std::to_string(w[i + 1]) + " ";
            i += two ? 2 : 1;
            break;
        }
        case FlatTag::I8:
        case FlatTag::R8:
        case FlatTag::Object:
        case FlatTag::Array:
            out += std::to_string(a) + " " + std::to_string(w[i + 1]) + " ";
            i += 2;
            break;
        default:
            out += std::to_string(a) + " ";
            ++i;
            break;
        }
    }
    return out + "at " + std::to_string(word);
}

} // namespace fuzz
