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

// The caption of an object reference of kind t (VT_UNKNOWN or VT_DISPATCH); answers the mark.
bool appendObjectCaption(CaptionText& out, VarType t, orvane::platform::IUnknown* p, int cp, NarrowKeyCache* keys = nullptr)
{
    if (p) {
        // Our own document needs no interface query (its answer would be yes).
        if (const orvane::access::Document* own = orvane::access::OwnDocument(p)) {
            out.append(" ");
            appendOwnDocumentPreview(out, *own, cp, keys);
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

bool appendValueCaption(CaptionText& out, const Variant& value, int cp, NarrowKeyCache* keys = nullptr)
{
    const VarType t = value.vt();
    if (t & VT_ARRAY) {
        // An array held by reference counts the array it refers to.
        const orvane::platform::VarArray* a = orvane::access::HeldArray(value);
        const int32_t n = a ? a->count(1) : 0;
        if (n > 0) {
            char* p = put(out.room(2 + kKindRoom + 1 + kIntRoom + 1), " [");
            p = putKindName(p, t);
            *p++ = '#';
            p = putInt(p, n);
            *p++ = ']';
            out.done(p);
            return true;
        }
        out.append(" []");
        return false;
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
        return appendObjectCaption(out, t, value.unknown(), cp, keys);
    default: {
        char* p = put(out.room(2 + kKindRoom + 2), " (");
        p = putKindName(p, t);
        out.done(put(p, ") "));
        appendText(out, value, cp);
        return false;
    }
    }
}

// One node for an item of doc under parent: labelled by the key narrowed, captioned from value.
void appendItemNode(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc, const BStr& key, const Variant& value,
                    std::string& buffer, int cp)
{
    CaptionText text(buffer, 0);
    appendNarrow(text, key.view(), cp);
    const size_t labelLength = text.size();
    bool mark;
    try {
        mark = appendValueCaption(text, value, cp);
    } catch (...) {
        // As if the node had been added with its label and the caption had failed afterwards.
        TJSONNode* node = tree.Append(parent, text.view().substr(0, labelLength));
        node->Doc = &doc;
        node->Key = key;
        throw;
    }
    TJSONNode* node = tree.Append(parent, text.view(), mark);
    node->Doc = &doc;
    node->Key = key;
}

// "#" and the element's index, as a label.
void putIndexLabel(CaptionText& out, int64_t i)
{
    char* p = out.room(1 + kIntRoom);
    *p++ = '#';
    out.done(putInt(p, i));
}

} // namespace

ValueCaption CaptionOfValue(std::string_view label, const Variant& value)
{
    ValueCaption r;
    r.caption.assign(label);
    {
        CaptionText text(r.caption, r.caption.size());
        FinishText finish{text};
        r.hasChildren = appendValueCaption(text, value, orvane::platform::codePage());
    }
    return r;
}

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
    const size_t count = size_t(int64_t(hi) - lo + 1);
    tree.ReserveChildren(&node, count);
    orvane::IOrvane* doc = node.Doc.get();
    const BStr& key = node.Key;
    const int cp = orvane::platform::codePage();
    const VarType type = array.elemType();
    // Elements of one dimension are read in place when they are variants or object references;
    // every other kind through the element get, which also refuses an array of two dimensions.
    const bool oneDimension = array.dims() == 1;
    const auto* variants = oneDimension && type == VT_VARIANT ? static_cast<const Variant*>(array.data()) : nullptr;
    const auto* objects = oneDimension && (type == VT_UNKNOWN || type == VT_DISPATCH)
                              ? static_cast<orvane::platform::IUnknown* const*>(array.data())
                              : nullptr;
    std::string buffer;
    // The array holds every document whose keys the cache serves, and nothing changes them.
    NarrowKeyCache keys;
    for (size_t c = 0; c < count; ++c) {
        const int64_t i = int64_t(lo) + int64_t(c);
        Variant got;
        if (!variants && !objects)
            got = array.get(int32_t(i));
        CaptionText text(buffer, 0);
        putIndexLabel(text, i);
        const size_t labelLength = text.size();
        bool mark;
        try {
            if (variants)
                mark = appendValueCaption(text, variants[c], cp, &keys);
            else if (objects)
                mark = appendObjectCaption(text, type, objects[c], cp, &keys);
            else
                mark = appendValueCaption(text, got, cp, &keys);
        } catch (...) {
            // As if the node had been added with its label and the caption had failed afterwards.
            TJSONNode* child = tree.Append(&node, text.view().substr(0, labelLength));
            child->Doc = doc;
            child->Key = key;
            child->Index = int32_t(c);
            throw;
        }
        TJSONNode* child = tree.Append(&node, text.view(), mark);
        child->Doc = doc;
        child->Key = key;
        child->Index = int32_t(c);
    }
}

} // namespace kavelo::caption
