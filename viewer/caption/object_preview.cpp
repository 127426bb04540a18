#include "viewer/caption/object_preview.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane_access.h"
#include "viewer/enumerate.h"
#include "viewer/caption/kind_names.h"
#include "viewer/caption/narrow_key_cache.h"
#include "viewer/caption/value_text.h"

#include <algorithm>

namespace kavelo::caption {

using orvane::platform::ComPtr;
using orvane::platform::Variant;
using orvane::platform::VarType;
using namespace orvane::platform; // VT_* names

namespace {

constexpr size_t kPreviewLimit = 255;   // a preview stops taking items at this length
constexpr size_t kPreviewString = 30;   // string values longer than this are cut to it
constexpr size_t kPreviewOther = 32;    // other values longer than this are cut to 30

// A string value in a preview, from its narrow text at `text` (`length` bytes, of which only
// the first kPreviewString + 1 matter): whole between quotes, or cut and followed by "...".
// The room at text reaches at least three bytes past kPreviewString.
char* closePreviewString(char* text, size_t length) noexcept
{
    if (length <= kPreviewString) {
        text[length] = '"';
        return text + length + 1;
    }
    const size_t cut = CutText(std::string_view(text, std::min(length, kPreviewString + 1)), kPreviewString).size();
    return put(text + cut, "...");
}

// Room for what putPreviewValue writes: for a string its colon, blank and quote, its first
// kPreviewString + 1 units narrowed, and "..."; more than a kind name and a number take.
constexpr size_t kValueRoom = 3 + (kPreviewString + 1) * 3 + 3;
static_assert(kValueRoom >= 2 + kKindRoom + 2 + kFloatRoom && kValueRoom >= 2 + kKindRoom + 2 + kIntRoom);

// What a preview shows of a value, after its key, at p (room for kValueRoom bytes), for the
// kinds that documents hold; null for the others, which appendOtherPreviewValue writes.
[[gnu::always_inline]] inline char* putPreviewValue(char* p, const Variant& value, int cp)
{
    const VarType u = value.vt();
    switch (u) {
    case VT_EMPTY:
    case VT_NULL:
        return p;
    case VT_BSTR: {
        // Only as much is narrowed as can be shown: every UTF-16 unit gives at least one byte, so
        // kPreviewString + 1 units tell whether the whole is longer. A character of a multi-byte
        // code page split there lies past the cut.
        p = put(p, ": \"");
        return closePreviewString(p, size_t(narrowInto(p, value.bstr().view().substr(0, kPreviewString + 1), cp) - p));
    }
    case VT_BOOL:
        return value.boolean() ? put(p, ": true") : put(p, ": false");
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return put(p, ":?");
    case VT_R8:
    case VT_R4: {
        // Neither numbers nor floats are ever long enough to be cut.
        p = put(p, " (");
        return putFloatText(put(putKindName(p, u), ") "), value, cp);
    }
    default:
        break;
    }
    if (u >= 0x2000 && u <= 0x2FFF) {
        p = putInt(put(p, ":[#"), value.array().count(1));
        *p++ = ']';
        return p;
    }
    char* kind = put(putKindName(put(p, " ("), u), ") ");
    return putIntText(kind, value);
}

void appendOtherPreviewValue(CaptionText& out, const Variant& value, int cp)
{
    const VarType u = value.vt();
    thread_local std::string buffer;
    CaptionText text(buffer, 0);
    if (u == VT_HOST_ANSISTRING) {
        appendText(text, value, cp);
        char* p = put(out.room(3 + kPreviewString + 3), ": \"");
        const size_t length = std::min(text.size(), kPreviewString + 1);
        std::memcpy(p, text.view().data(), length);
        out.done(closePreviewString(p, length));
        return;
    }
    char* p = put(out.room(2 + kKindRoom + 2), " (");
    p = putKindName(p, u);
    out.done(put(p, ") "));
    try {
        appendText(text, value, cp);
    } catch (const orvane::platform::EVariantTypeCastError&) {
        text.truncate(0);
        text.append("?");
    }
    if (text.size() > kPreviewOther) {
        out.append(CutText(text.view(), kPreviewString));
        out.append("...");
    } else {
        out.append(text.view());
    }
}

// One item of a preview: ", ", the key narrowed, then what its value shows.
void appendPreviewItem(CaptionText& out, std::u16string_view key, const Variant& value, int cp)
{
    char* p = put(out.room(2 + key.size() * narrowRatio(cp) + kValueRoom), ", ");
    p = narrowInto(p, key, cp);
    if (char* end = putPreviewValue(p, value, cp)) {
        out.done(end);
        return;
    }
    out.done(p);
    appendOtherPreviewValue(out, value, cp);
}

// The preview's end: its first comma becomes "{", then "}" when every item was shown, else
// " ...".
void closePreview(CaptionText& out, size_t start, bool allShown)
{
    out.at(start) = '{';
    out.append(allShown ? "}" : " ...");
}

void appendEnumeratedPreview(CaptionText& out, orvane::IOrvane& doc, int cp)
{
    ComPtr<orvane::IJSONEnumerator> e = NewEnumeratorOf(doc);
    if (e->Eof()) {
        out.append("{}");
        return;
    }
    const size_t start = out.size();
    while (e->MoveNext()) {
        if (out.size() - start >= kPreviewLimit)
            break;
        appendPreviewItem(out, e->Key().view(), e->ValueRef(), cp);
    }
    if (out.size() == start) {
        out.append("{}");
        return;
    }
    closePreview(out, start, e->Eof());
}

} // namespace

// Our own documents are walked in place: the same items in the same order as their cursor.
void appendOwnDocumentPreview(CaptionText& out, const orvane::access::Document& doc, int cp, NarrowKeyCache* keys)
{
    orvane::access::ItemWalk items(doc);
    if (!items.Next()) {
        out.append("{}");
        return;
    }
    const size_t start = out.size();
    const size_t ratio = narrowRatio(cp);
    // The place is kept here between items; the text learns it only when it must make room.
    char* p = out.room(0);
    do {
        // The item reached stays unshown: the cursor would stand on it, not at its end.
        if (size_t(p - out.begin()) - start >= kPreviewLimit) {
            out.done(p);
            closePreview(out, start, false);
            return;
        }
        const std::u16string_view key = items.Key().view();
        const Variant& value = items.Value();
        static_assert(kValueRoom >= NarrowKeyCache::kCopy, "a cached key is copied whole, into the room past it");
        const size_t need = 2 + key.size() * ratio + kValueRoom;
        if (size_t(out.roomEnd() - p) < need) {
            out.done(p);
            p = out.room(need);
        }
        p = put(p, ", ");
        p = keys ? keys->put(p, key, cp) : narrowInto(p, key, cp);
        if (char* end = putPreviewValue(p, value, cp)) {
            p = end;
        } else {
            out.done(p);
            appendOtherPreviewValue(out, value, cp);
            p = out.room(0);
        }
    } while (items.Next());
    out.done(p);
    closePreview(out, start, true);
}

void appendFlatString(CaptionText& out, const orvane::access::Record& r, orvane::access::ValueRef s, int cp,
                      size_t units)
{
    std::string_view bytes;
    if (orvane::access::FlatAscii(r, s, bytes)) {
        out.append(bytes.substr(0, std::min(bytes.size(), units)));
        return;
    }
    thread_local std::u16string text;
    text.clear();
    orvane::access::FlatText(r, s, text);
    const std::u16string_view view = std::u16string_view(text).substr(0, std::min(text.size(), units));
    appendNarrow(out, view, cp);
}

namespace {

// What a preview shows of a value read from a record, after its key (the same as
// putPreviewValue shows of the value made from it).
void appendFlatPreviewValue(CaptionText& out, const orvane::access::Record& r, orvane::access::ValueRef v, int cp)
{
    const VarType u = orvane::access::FlatKind(r, v);
    if (u & VT_ARRAY) {
        char* p = putInt(put(out.room(3 + kIntRoom + 1), ":[#"), orvane::access::FlatCount(r, v));
        *p++ = ']';
        out.done(p);
        return;
    }
    switch (u) {
    case VT_NULL: return;
    case VT_BSTR: {
        out.append(": \"");
        const size_t start = out.size();
        appendFlatString(out, r, v, cp, kPreviewString + 1);
        const size_t length = out.size() - start;
        char* text = out.room(4) - length;
        out.done(closePreviewString(text, length));
        return;
    }
    case VT_BOOL: out.append(orvane::access::FlatBool(r, v) ? ": true" : ": false"); return;
    case VT_UNKNOWN: out.append(":?"); return;
    case VT_R8: {
        char* p = put(out.room(2 + kKindRoom + 2 + kFloatRoom), " (");
        out.done(putDoubleText(put(putKindName(p, u), ") "), orvane::access::FlatDouble(r, v), cp));
        return;
    }
    default: {
        char* p = put(out.room(2 + kKindRoom + 2 + kIntRoom), " (");
        out.done(putInt(put(putKindName(p, u), ") "), orvane::access::FlatInteger(r, v)));
        return;
    }
    }
}

} // namespace

void appendFlatObjectPreview(CaptionText& out, const orvane::access::Record& r, orvane::access::ValueRef object, int cp)
{
    orvane::access::FlatWalk items(r, object);
    if (!items.Next()) {
        out.append("{}");
        return;
    }
    const size_t start = out.size();
    do {
        // The item reached stays unshown: the cursor would stand on it, not at its end.
        if (out.size() - start >= kPreviewLimit) {
            closePreview(out, start, false);
            return;
        }
        out.append(", ");
        appendFlatString(out, r, orvane::access::ValueRef::Flat(items.KeyWord()), cp);
        appendFlatPreviewValue(out, r, items.Value(), cp);
    } while (items.Next());
    closePreview(out, start, true);
}

void appendObjectPreview(CaptionText& out, orvane::IOrvane& doc, int cp)
{
    if (const orvane::access::Document* own = orvane::access::OwnDocument(&doc))
        appendOwnDocumentPreview(out, *own, cp, nullptr);
    else
        appendEnumeratedPreview(out, doc, cp);
}

std::string_view CutText(std::string_view text, size_t limit) noexcept
{
    if (text.size() <= limit)
        return text;
    size_t n = limit;
    if (orvane::platform::codePage() == orvane::platform::CP_UTF8) {
        // Back off over continuation bytes so that the cut falls before a character's lead byte.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return text.substr(0, n);
}

std::string ObjectPreview(orvane::IOrvane& doc)
{
    std::string p;
    {
        CaptionText text(p, 0);
        FinishText finish{text};
        appendObjectPreview(text, doc, orvane::platform::codePage());
    }
    return p;
}

} // namespace kavelo::caption
