#include "viewer/caption/captions.h"

#include "orvane/platform/codepage.h"
#include "orvane_access.h"
#include "viewer/caption/caption_text.h"
#include "viewer/enumerate.h"
#include "viewer/caption/kind_names.h"
#include "viewer/caption/narrow_key_cache.h"
#include "viewer/caption/object_preview.h"
#include "viewer/caption/value_text.h"

namespace kavelo::caption {

using orvane::platform::BStr;
using orvane::platform::ComPtr;
using orvane::platform::Variant;
using orvane::platform::VarType;
using namespace orvane::platform; // VT_* names

namespace {

// The caption of an array of kind t holding n elements, " [kind#n]", or " []" when empty;
// answers the mark.
bool appendArrayCaption(CaptionText& out, VarType t, uint32_t n)
{
    if (n == 0) {
        out.append(" []");
        return false;
    }
    char* p = put(out.room(2 + kKindRoom + 1 + kIntRoom + 1), " [");
    p = putKindName(p, t);
    *p++ = '#';
    p = putInt(p, n);
    *p++ = ']';
    out.done(p);
    return true;
}

// The caption of an object reference of kind t (VT_UNKNOWN or VT_DISPATCH); answers the mark.
bool appendObjectCaption(CaptionText& out, VarType t, orvane::platform::IUnknown* p, int cp)
{
    if (p) {
        // Our own document needs no interface query (its answer would be yes).
        if (const orvane::access::Document* own = orvane::access::OwnDocument(p)) {
            out.append(" ");
            appendOwnDocumentPreview(out, *own, cp, nullptr);
            return true;
        }
        if (ComPtr<orvane::IOrvane> doc = orvane::platform::query<orvane::IOrvane>(p)) {
            out.append(" ");
            appendObjectPreview(out, *doc, cp);
            return true;
        }
    }
    char* w = put(out.room(2 + kKindRoom + 4), " (");
    w = putKindName(w, t);
    out.done(put(w, ")???"));
    return false;
}

bool appendValueCaption(CaptionText& out, const Variant& value, int cp)
{
    const VarType t = value.vt();
    if (t & VT_ARRAY) {
        // An array held by reference counts the array it refers to.
        const orvane::platform::VarArray* a = orvane::access::HeldArray(value);
        return appendArrayCaption(out, t, a ? uint32_t(a->count(1)) : 0);
    }
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
        out.append(" (null)");
        return false;
    case VT_BSTR:
    case VT_HOST_ANSISTRING: {
        out.append(" (str) ");
        const size_t start = out.size();
        appendText(out, value, cp);
        bool replaced = false;
        for (size_t i = start; i < out.size(); ++i) {
            if (static_cast<unsigned char>(out.at(i)) < 32) {
                out.at(i) = ' ';
                replaced = true;
            }
        }
        return replaced;
    }
    case VT_BOOL:
        out.append(value.boolean() ? " (bool) true" : " (bool) false");
        return false;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return appendObjectCaption(out, t, value.unknown(), cp);
    default: {
        char* p = put(out.room(2 + kKindRoom + 2), " (");
        p = putKindName(p, t);
        out.done(put(p, ") "));
        appendText(out, value, cp);
        return false;
    }
    }
}

// "#" and the element's index, as a label.
void putIndexLabel(CaptionText& out, int64_t i)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so kIntRoom suffices.
    char* p = out.room(1 + kIntRoom);
    *p++ = '#';
    out.done(putInt(p, i));
}

// The caption of a string value of text s (VT_BSTR or an 8-bit one, already narrowed into out
// from `start`): characters below 32 become blanks; answers whether one did.
bool blankControls(CaptionText& out, size_t start) noexcept
{
    bool replaced = false;
    for (size_t i = start; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out.at(i)) < 32) {
            out.at(i) = ' ';
            replaced = true;
        }
    }
    return replaced;
}

} // namespace

// Keep this list in step with the cases of ValueAt: a kind accepted here but missing there would
// be read as an empty Variant and captioned " (null)".
bool IsInPlaceType(VarType type) noexcept
{
    switch (type) {
    case VT_VARIANT:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_UNKNOWN: return true;
    default: return false;
    }
}

Variant ValueAt(ValueRef ref)
{
    const void* at = ref.Address();
    switch (ref.type) {
    case VT_VARIANT: return *static_cast<const Variant*>(at);
    case VT_I2: return Variant::fromI2(*static_cast<const int16_t*>(at));
    case VT_I4: return Variant::fromI4(*static_cast<const int32_t*>(at));
    case VT_R8: return Variant::fromR8(*static_cast<const double*>(at));
    case VT_BOOL: return Variant::fromBool(*static_cast<const orvane::platform::VariantBool*>(at) != 0);
    case VT_BSTR: return Variant::fromBStr(*static_cast<const BStr*>(at));
    case VT_UNKNOWN: return Variant::fromUnknown(*static_cast<orvane::platform::IUnknown* const*>(at));
    default: return Variant();
    }
}

namespace {

// Tests the UTF-16 units before narrowing. In UTF-8 this agrees with blankControls, as units from
// 0x80 up give only bytes from 0x80 up.
bool hasControl(std::u16string_view s) noexcept
{
    for (char16_t c : s)
        if (c < 32)
            return true;
    return false;
}

bool objectMark(orvane::platform::IUnknown* p) noexcept
{
    if (!p)
        return false;
    if (orvane::access::OwnDocument(p))
        return true;
    // The query may throw, and MarkOfValue is noexcept, so an exception let through here would end
    // the program; a failed query counts as no document.
    try {
        return bool(orvane::platform::query<orvane::IOrvane>(p));
    } catch (...) {
        return false;
    }
}

} // namespace

bool MarkOfValue(const TNodeTree::Sourced& value) noexcept
{
    const ValueRef ref = value.ref;
    if (ref.IsFlat()) {
        const orvane::access::Record& r = *value.record;
        const VarType t = orvane::access::FlatKind(r, ref);
        if (t & VT_ARRAY)
            return orvane::access::FlatCount(r, ref) > 0;
        if (t == VT_UNKNOWN)
            return true; // a document's node has the mark, also without items
        if (t != VT_BSTR)
            return false;
        try {
            return orvane::access::FlatHasControl(r, ref);
        } catch (...) {
            return false; // out of memory decoding the string
        }
    }
    switch (ref.type) {
    case VT_BSTR: return hasControl(static_cast<const BStr*>(ref.Address())->view());
    case VT_UNKNOWN: return objectMark(*static_cast<orvane::platform::IUnknown* const*>(ref.Address()));
    case VT_VARIANT: break;
    default: return false;
    }
    const Variant& v = *static_cast<const Variant*>(ref.Address());
    const VarType t = v.vt();
    if (t & VT_ARRAY) {
        const orvane::platform::VarArray* a = orvane::access::HeldArray(v);
        return a && a->count(1) > 0;
    }
    switch (t) {
    case VT_BSTR: return hasControl(v.bstr().view());
    case VT_DISPATCH:
    case VT_UNKNOWN: return objectMark(v.unknown());
    default: return false;
    }
}

namespace {

// The caption of a value read from a record: what the value made of it would give.
bool appendFlatCaption(CaptionText& out, const orvane::access::Record& r, ValueRef v, int cp)
{
    const VarType t = orvane::access::FlatKind(r, v);
    if (t & VT_ARRAY) {
        return appendArrayCaption(out, t, orvane::access::FlatCount(r, v));
    }
    switch (t) {
    case VT_NULL:
        out.append(" (null)");
        return false;
    case VT_BSTR: {
        out.append(" (str) ");
        const size_t start = out.size();
        appendFlatString(out, r, v, cp);
        return blankControls(out, start);
    }
    case VT_BOOL:
        out.append(orvane::access::FlatBool(r, v) ? " (bool) true" : " (bool) false");
        return false;
    case VT_UNKNOWN:
        out.append(" ");
        appendFlatObjectPreview(out, r, v, cp);
        return true;
    case VT_R8: {
        char* p = put(out.room(2 + kKindRoom + 2 + kFloatRoom), " (");
        p = put(putKindName(p, t), ") ");
        out.done(putDoubleText(p, orvane::access::FlatDouble(r, v), cp));
        return false;
    }
    default: {
        char* p = put(out.room(2 + kKindRoom + 2 + kIntRoom), " (");
        p = put(putKindName(p, t), ") ");
        out.done(putInt(p, orvane::access::FlatInteger(r, v)));
        return false;
    }
    }
}

} // namespace

bool AppendValueCaption(CaptionText& out, const TNodeTree::Sourced& value, int cp)
{
    const ValueRef ref = value.ref;
    if (ref.IsFlat())
        return appendFlatCaption(out, *value.record, ref, cp);
    const void* at = ref.Address();
    switch (ref.type) {
    case VT_VARIANT: return appendValueCaption(out, *static_cast<const Variant*>(at), cp);
    case VT_BSTR: {
        out.append(" (str) ");
        const size_t start = out.size();
        appendNarrow(out, static_cast<const BStr*>(at)->view(), cp);
        return blankControls(out, start);
    }
    case VT_UNKNOWN: return appendObjectCaption(out, VT_UNKNOWN, *static_cast<orvane::platform::IUnknown* const*>(at), cp);
    default: return appendValueCaption(out, ValueAt(ref), cp);
    }
}

ValueCaption CaptionOfValue(std::string_view label, const Variant& value)
{
    ValueCaption r;
    r.caption.assign(label);
    {
        // Starts at the label's end, so the value's text follows it. For label "id" and a null
        // value the buffer grows from 2 to 260 bytes, and finish cuts it to the 9 of "id (null)".
        // The inner scope makes that happen before r is returned.
        CaptionText text(r.caption, r.caption.size());
        FinishText finish{text};
        r.hasChildren = appendValueCaption(text, value, orvane::platform::codePage());
    }
    return r;
}

namespace {

// One fixed node for an item of doc under parent: labelled by the key narrowed, captioned from
// value, with doc and the key as its Doc and Key.
void appendItemNode(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc, const BStr& key, const Variant& value,
                    std::string& buffer, int cp)
{
    // Starts again at length 0 and is never finished, so the buffer keeps its size for the next
    // item; bytes past the text are leftovers, and only view() may be read.
    CaptionText text(buffer, 0);
    appendNarrow(text, key.view(), cp);
    const size_t labelLength = text.size();
    // Set only when the caption succeeds; the handler rethrows, so it is never read unset.
    bool mark;
    try {
        mark = appendValueCaption(text, value, cp);
    } catch (...) {
        // As if the node had been added with its label and the caption had failed afterwards.
        TJSONNode* node = tree.Append(parent, text.view().substr(0, labelLength));
        tree.SetDoc(node, &doc);
        tree.SetKey(node, key.view());
        throw;
    }
    TJSONNode* node = tree.Append(parent, text.view(), mark);
    tree.SetDoc(node, &doc);
    tree.SetKey(node, key.view());
}

} // namespace

// Nodes are added one at a time, so an exception leaves those of earlier items in the tree.
void AppendItemNodes(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc)
{
    const int cp = orvane::platform::codePage();
    std::string buffer;
    if (const orvane::access::Document* own = orvane::access::OwnDocument(&doc)) {
        // A current record's value is what GetItem answers for its key (keys are stored once),
        // read here without the copy.
        for (orvane::access::ItemWalk items(*own); items.Next();)
            appendItemNode(tree, parent, doc, items.Key(), items.Value(), buffer, cp);
        return;
    }
    // Any other document goes through its enumerator, which must be moved once before the first
    // key is read; each value is then asked for by key.
    ComPtr<orvane::IJSONEnumerator> e = NewEnumeratorOf(doc);
    while (e->MoveNext()) {
        const BStr key = e->Key();
        const Variant value = doc.GetItem(key.view());
        appendItemNode(tree, parent, doc, key, value, buffer, cp);
    }
}

void AppendElementNodes(TNodeTree& tree, TJSONNode& node, const orvane::platform::VarArray& array)
{
    if (!array)
        return;
    const int32_t lo = array.lowBound(1);
    const int32_t hi = array.highBound(1);
    if (hi < lo)
        return;
    // Widened first, as the difference can exceed 32 bits. Bounds 1 and 3 give a count of 3,
    // labels "#1" to "#3" and Index values 0 to 2.
    const size_t count = size_t(int64_t(hi) - lo + 1);
    ComPtr<orvane::IOrvane> doc(node.Doc());
    const BStr key(node.Key());
    const int cp = orvane::platform::codePage();
    std::string buffer;
    for (size_t c = 0; c < count; ++c) {
        const int64_t i = int64_t(lo) + int64_t(c);
        // The element get also refuses an array of two dimensions.
        const Variant got = array.get(int32_t(i));
        CaptionText text(buffer, 0);
        putIndexLabel(text, i);
        // Marks where the label ends, so that a caption that fails halfway can be cut back to it.
        const size_t labelLength = text.size();
        bool mark;
        TJSONNode* child;
        try {
            mark = appendValueCaption(text, got, cp);
        } catch (...) {
            // As if the node had been added with its label and the caption had failed afterwards.
            child = tree.Append(&node, text.view().substr(0, labelLength));
            tree.SetDoc(child, doc);
            tree.SetKey(child, key.view());
            tree.SetIndex(child, int32_t(c));
            throw;
        }
        child = tree.Append(&node, text.view(), mark);
        tree.SetDoc(child, doc);
        tree.SetKey(child, key.view());
        tree.SetIndex(child, int32_t(c));
    }
}

void AppendIndexLabel(CaptionText& out, int64_t i)
{
    putIndexLabel(out, i);
}

} // namespace kavelo::caption
