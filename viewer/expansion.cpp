#include "viewer/expansion.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane_access.h"
#include "viewer/caption/caption_text.h"
#include "viewer/caption/captions.h"
#include "viewer/enumerate.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kavelo {

using orvane::platform::BStr;
using orvane::platform::ComPtr;
using orvane::platform::Variant;
using orvane::platform::VarType;
using namespace orvane::platform; // VT_* names

namespace {

// The array a value holds, in place or by reference; raises EVariantBadIndexError for none.
const orvane::platform::VarArray& arrayIn(const Variant& v)
{
    const orvane::platform::VarArray* a = v.isArray() ? orvane::access::HeldArray(v) : nullptr;
    if (!a || !*a)
        throw orvane::platform::EVariantBadIndexError();
    return *a;
}

thread_local uint64_t elementReads = 0;

// Element c (counted from the low bound) of the array in v.
Variant elementOf(const Variant& v, int32_t c)
{
    ++elementReads;
    const orvane::platform::VarArray& a = arrayIn(v);
    return a.get(int32_t(int64_t(a.lowBound(1)) + c));
}

} // namespace

bool HoldsOnlyRootArray(orvane::IOrvane& doc)
{
    ComPtr<orvane::IJSONEnumerator> e = NewEnumeratorOf(doc);
    if (!e->MoveNext() || !e->Key().empty() || !e->ValueRef().isArray())
        return false;
    return !e->MoveNext();
}

namespace {

// Whether a value's caption is made without error whatever it holds: the kinds documents of this
// library hold. A range is recorded only over such values, since its children's captions are
// made later, where an error could not be reported as the expansion's.
bool captionNeverFails(const Variant& v) noexcept
{
    const VarType t = v.vt();
    if (t & VT_ARRAY)
        return (t & VT_BYREF) == 0 || orvane::access::HeldArray(v);
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_R8:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return true;
    default: return false;
    }
}

// What a node's children are made from: the items of one of our documents whose items are all
// current (row r is storage position r), the elements of a one-dimensional array of a kind read
// in place, or the parts of a string.
struct Container {
    enum Kind { None, Items, Elements, Parts } kind = None;
    const orvane::access::Document* doc = nullptr;
    IUnknown* unknown = nullptr; // the document as the value holds it
    const orvane::platform::VarArray* array = nullptr;
    std::u16string_view text;
};

Container containerOf(ValueRef ref) noexcept
{
    Container c;
    if (!ref)
        return c;
    switch (ref.type) {
    case VT_BSTR:
        c.kind = Container::Parts;
        c.text = static_cast<const BStr*>(ref.at)->view();
        return c;
    case VT_UNKNOWN:
        c.unknown = *static_cast<IUnknown* const*>(ref.at);
        if ((c.doc = orvane::access::OwnDocument(c.unknown)))
            c.kind = Container::Items;
        return c;
    case VT_VARIANT: break;
    default: return c;
    }
    const Variant& v = *static_cast<const Variant*>(ref.at);
    if (v.isArray()) {
        if ((c.array = orvane::access::HeldArray(v)) && *c.array)
            c.kind = Container::Elements;
    } else if (v.vt() == VT_BSTR) {
        c.kind = Container::Parts;
        c.text = v.bstr().view();
    } else if (v.vt() == VT_UNKNOWN) {
        c.unknown = v.unknown();
        if ((c.doc = orvane::access::OwnDocument(c.unknown)))
            c.kind = Container::Items;
    }
    return c;
}

// Where the values of a node's children lie: its own value, or for a fixed node the value it kept.
ValueRef sourceOf(const TNodeTree& tree, const TJSONNode& node) noexcept
{
    if (node.NodeKind() == TJSONNode::Kind::Fixed) {
        const Variant* kept = tree.KeptValue(&node);
        return kept ? ValueRef{kept, VT_VARIANT} : ValueRef{};
    }
    return node.Value();
}

// The storage position of each item when they are exactly 0 .. n - 1 (nothing stale), else -1:
// only then row and position agree and a child can be made from its row alone.
int64_t contiguousItems(const orvane::access::Document& doc, bool& safe) noexcept
{
    int64_t n = 0;
    safe = true;
    for (orvane::access::ItemWalk w(doc); w.Next(); ++n) {
        if (w.Position() != n)
            return -1;
        if (!captionNeverFails(w.Value()))
            safe = false;
    }
    return n;
}

// Whether an array's elements are read in place and captioned without error.
bool elementsInPlace(const orvane::platform::VarArray& a) noexcept
{
    if (a.dims() != 1 || !caption::IsInPlaceType(a.elemType()))
        return false;
    if (a.elemType() != VT_VARIANT)
        return true;
    const auto* v = static_cast<const Variant*>(a.data());
    for (size_t i = 0, n = a.totalCount(); i < n; ++i)
        if (!captionNeverFails(v[i]))
            return false;
    return true;
}

// The narrow form of a string, in a buffer kept per thread.
std::string_view narrowText(std::u16string_view text, std::string& buffer)
{
    caption::CaptionText out(buffer, 0);
    caption::appendNarrow(out, text, orvane::platform::codePage());
    return out.view();
}

// The runs of characters of code 32 and above in narrow text: calls f(start, end) for each.
template <class F>
void forEachPart(std::string_view text, F&& f)
{
    const size_t n = text.size();
    auto below32 = [&](size_t k) { return static_cast<unsigned char>(text[k]) < 32; };
    size_t i = 0;
    while (i < n) {
        while (i < n && below32(i))
            ++i;
        if (i >= n)
            break;
        size_t j = i;
        while (j < n && !below32(j))
            ++j;
        if (!f(i, j))
            return;
        i = j;
    }
}

uint32_t partCount(std::u16string_view text)
{
    thread_local std::string buffer;
    uint32_t n = 0;
    forEachPart(narrowText(text, buffer), [&](size_t, size_t) {
        ++n;
        return true;
    });
    return n;
}

// The caption of a part: "@<number> <<start>..<end>> <text>".
void appendPartCaption(caption::CaptionText& out, uint32_t number, uint32_t start, uint32_t end, std::string_view narrow)
{
    char* p = out.room(4 + 3 * caption::kIntRoom + (end - start));
    *p++ = '@';
    p = caption::putInt(p, number);
    p = caption::put(p, " <");
    p = caption::putInt(p, start);
    p = caption::put(p, "..");
    p = caption::putInt(p, end);
    p = caption::put(p, "> ");
    std::memcpy(p, narrow.data() + start, end - start);
    out.done(p + (end - start));
}

Container containerOfRange(const ValueRange& r) noexcept
{
    Container c;
    c.doc = r.doc;
    c.array = r.array;
    c.text = r.text;
    c.kind = r.kind == ValueRange::Items ? Container::Items
             : r.kind == ValueRange::Elements ? Container::Elements
             : r.kind == ValueRange::Parts ? Container::Parts
                                           : Container::None;
    return c;
}

class TLibraryValues final : public INodeValues {
public:
    void MakeChild(TNodeTree& tree, const TJSONNode& parent, uint32_t row, TJSONNode& child) const noexcept override
    {
        const ValueRef source = sourceOf(tree, parent);
        const Container c = containerOf(source);
        switch (c.kind) {
        case Container::Items: {
            orvane::access::ItemRef item;
            orvane::access::ReadItems(*c.doc, int32_t(row) - 1, &item, 1);
            const ValueRef v{item.value, VT_VARIANT};
            NodeMaker::Set(child, TJSONNode::Kind::Item, v, row, -1, caption::MarkOfValue(v));
            return;
        }
        case Container::Elements: {
            ++elementReads;
            const VarType t = c.array->elemType();
            const ValueRef v{static_cast<const char*>(c.array->data()) + size_t(row) * orvane::platform::VarArray::elementSize(t), t};
            NodeMaker::Set(child, TJSONNode::Kind::Element, v, 0, int32_t(row), caption::MarkOfValue(v));
            return;
        }
        case Container::Parts: {
            thread_local std::string buffer;
            uint32_t k = 0;
            size_t start = 0, end = 0;
            forEachPart(narrowText(c.text, buffer), [&](size_t i, size_t j) {
                start = i;
                end = j;
                return k++ < row;
            });
            NodeMaker::Set(child, TJSONNode::Kind::Part, source, uint32_t(start), int32_t(end), false);
            return;
        }
        case Container::None: return;
        }
    }

    uint32_t ExpansionCount(const TNodeTree&, const TJSONNode& node) const noexcept override
    {
        ValueRange r;
        if (node.NodeKind() == TJSONNode::Kind::Part || !RangeOfValue(node.Value(), r))
            return 0;
        return r.count;
    }

    void AppendCaption(const TNodeTree& tree, const TJSONNode& node, std::string& out) const override
    {
        const int cp = orvane::platform::codePage();
        caption::CaptionText text(out, out.size());
        caption::FinishText finish{text};
        switch (node.NodeKind()) {
        case TJSONNode::Kind::Item:
            caption::appendNarrow(text, ItemKey(tree, node), cp);
            caption::AppendValueCaption(text, node.Value(), cp);
            return;
        case TJSONNode::Kind::Element: {
            const Container c = containerOf(sourceOf(tree, node.ParentOrRoot()));
            const int64_t lo = c.array ? c.array->lowBound(1) : 0;
            caption::AppendIndexLabel(text, lo + node.RawB());
            caption::AppendValueCaption(text, node.Value(), cp);
            return;
        }
        case TJSONNode::Kind::Part: {
            const Container c = containerOf(node.Value());
            thread_local std::string buffer;
            appendPartCaption(text, uint32_t(node.Row() + 1), node.RawA(), uint32_t(node.RawB()), narrowText(c.text, buffer));
            return;
        }
        case TJSONNode::Kind::Fixed: return;
        }
    }

    orvane::IOrvane* ItemDoc(const TNodeTree& tree, const TJSONNode& node) const noexcept override
    {
        const Container c = containerOf(sourceOf(tree, node.ParentOrRoot()));
        // The document lives as long as the value holds it; the query's reference goes at once.
        return c.doc ? orvane::platform::query<orvane::IOrvane>(c.unknown).get() : nullptr;
    }

    std::u16string_view ItemKey(const TNodeTree& tree, const TJSONNode& node) const noexcept override
    {
        const Container c = containerOf(sourceOf(tree, node.ParentOrRoot()));
        if (!c.doc)
            return {};
        orvane::access::ItemRef item;
        orvane::access::ReadItems(*c.doc, int32_t(node.RawA()) - 1, &item, 1);
        return item.key->view();
    }
};

const TLibraryValues kLibraryValues;

} // namespace

uint64_t NodeValueElementReads() noexcept { return elementReads; }

Variant NodeValue(const TJSONNode& node)
{
    // A node of our documents reads its value in place.
    if (node.NodeKind() != TJSONNode::Kind::Fixed)
        return caption::ValueAt(node.Value());
    Variant v = node.Doc()->GetItem(node.Key());
    if (node.Index() == -1)
        return v;
    // The chain of element positions, innermost first, gathered without recursion.
    std::vector<int32_t> chain;
    for (const TJSONNode* n = &node; n && n->Index() != -1; n = n->Parent())
        chain.push_back(n->Index());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Variant next = elementOf(v, *it);
        v = std::move(next);
    }
    return v;
}

namespace {

// Installs the reading of our documents' values in a tree.
void useLibraryValues(TNodeTree& tree) noexcept
{
    if (!tree.NodeValues())
        tree.SetNodeValues(&kLibraryValues);
}

// The children of a node over a value whose storage it reads in place (its own, or the one it
// kept): a range when they can be made from their rows; answers false when they cannot.
bool addRangeOver(TNodeTree& tree, TJSONNode* node, ValueRef source)
{
    const Container c = containerOf(source);
    if (node && node->HasChildNodes())
        return false;
    if (!node && tree.TopLevelCount() != 0)
        return false;
    switch (c.kind) {
    case Container::Items: {
        bool safe = false;
        const int64_t n = contiguousItems(*c.doc, safe);
        if (n < 0 || !safe)
            return false;
        tree.AddChildRange(node, uint32_t(n));
        return true;
    }
    case Container::Elements:
        if (!elementsInPlace(*c.array))
            return false;
        tree.AddChildRange(node, uint32_t(c.array->count(1)));
        return true;
    case Container::Parts: tree.AddChildRange(node, partCount(c.text)); return true;
    case Container::None: return false;
    }
    return false;
}

} // namespace

bool RangeOfValue(ValueRef value, ValueRange& range)
{
    range = ValueRange();
    const Container c = containerOf(value);
    switch (c.kind) {
    case Container::Items: {
        bool safe = false;
        const int64_t n = contiguousItems(*c.doc, safe);
        if (n < 0 || !safe)
            return false;
        range.kind = ValueRange::Items;
        range.doc = c.doc;
        range.count = uint32_t(n);
        return true;
    }
    case Container::Elements:
        if (!elementsInPlace(*c.array))
            return false;
        range.kind = ValueRange::Elements;
        range.array = c.array;
        range.count = uint32_t(c.array->count(1));
        return true;
    case Container::Parts:
        range.kind = ValueRange::Parts;
        range.text = c.text;
        range.count = partCount(c.text);
        return true;
    case Container::None: break;
    }
    if (!value)
        return true;
    // What the expansion would make of the rest: nodes of their own for a document of another
    // implementation and for an 8-bit string; nothing for every other value.
    if (value.type == VT_UNKNOWN)
        return *static_cast<IUnknown* const*>(value.at) == nullptr;
    if (value.type != VT_VARIANT)
        return true;
    const Variant& v = *static_cast<const Variant*>(value.at);
    if (v.vt() == VT_HOST_ANSISTRING)
        return false;
    if (v.vt() == VT_UNKNOWN)
        return v.unknown() == nullptr;
    return true;
}

bool RangeOfChildren(const TNodeTree& tree, const TJSONNode* node, ValueRange& range)
{
    // The top level: what the root kept.
    const Variant* kept = node ? nullptr : tree.KeptValue(nullptr);
    const ValueRef source = node ? sourceOf(tree, *node) : kept ? ValueRef{kept, VT_VARIANT} : ValueRef{};
    if ((node && node->NodeKind() == TJSONNode::Kind::Part) || !RangeOfValue(source, range))
        return false;
    return range.kind != ValueRange::None && range.count == uint32_t(tree.ChildCount(node));
}

ValueRef RangeChildValue(const ValueRange& range, uint32_t row)
{
    if (range.kind == ValueRange::Items) {
        orvane::access::ItemRef item;
        orvane::access::ReadItems(*range.doc, int32_t(row) - 1, &item, 1);
        return {item.value, VT_VARIANT};
    }
    const VarType t = range.array->elemType();
    return {static_cast<const char*>(range.array->data()) + size_t(row) * orvane::platform::VarArray::elementSize(t), t};
}

void AppendRangeChildLabel(const ValueRange& range, uint32_t row, caption::CaptionText& out, int cp)
{
    if (range.kind == ValueRange::Items) {
        orvane::access::ItemRef item;
        orvane::access::ReadItems(*range.doc, int32_t(row) - 1, &item, 1);
        caption::appendNarrow(out, item.key->view(), cp);
        return;
    }
    caption::AppendIndexLabel(out, int64_t(range.array->lowBound(1)) + row);
}

void AppendRangeChildValue(const ValueRange& range, uint32_t row, caption::CaptionText& out, int cp)
{
    caption::AppendValueCaption(out, RangeChildValue(range, row), cp);
}

void StringParts::Read(std::u16string_view text)
{
    parts.clear();
    {
        caption::CaptionText out(narrow, 0);
        caption::FinishText finish{out};
        caption::appendNarrow(out, text, orvane::platform::codePage());
    }
    forEachPart(narrow, [&](size_t i, size_t j) {
        parts.emplace_back(uint32_t(i), uint32_t(j));
        return true;
    });
}

void StringParts::AppendCaption(uint32_t row, caption::CaptionText& out) const
{
    appendPartCaption(out, row + 1, parts[row].first, parts[row].second, narrow);
}

void ShowDocument(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc)
{
    useLibraryValues(tree);
    TreeUpdate update(tree);
    if (orvane::access::OwnDocument(&doc)) {
        // Our document: its items become a range, read in place. A parent that does not hold the
        // document as its value (the top level, a file node) keeps it as a value of its own.
        TJSONNode* holder = parent;
        bool held = false;
        if (holder && holder->NodeKind() != TJSONNode::Kind::Fixed) {
            const Container c = containerOf(holder->Value());
            held = c.doc == orvane::access::OwnDocument(&doc);
        }
        if (!held) {
            const TJSONNode* keeper = holder;
            if (!keeper) {
                // The root keeps it: the top level's items read their document there.
                if (tree.TopLevelCount() == 0 && !tree.KeptValue(nullptr)) {
                    tree.KeepValue(nullptr, Variant::fromUnknown(&doc));
                    if (addRangeOver(tree, nullptr, {tree.KeptValue(nullptr), VT_VARIANT}))
                        return;
                }
            } else if (!holder->HasChildNodes()) {
                const Variant& kept = tree.KeepValue(holder, Variant::fromUnknown(&doc));
                if (addRangeOver(tree, holder, {&kept, VT_VARIANT}))
                    return;
            }
        } else if (addRangeOver(tree, holder, holder->Value())) {
            return;
        }
    }
    caption::AppendItemNodes(tree, parent, doc);
}

void ShowStringParts(TNodeTree& tree, TJSONNode* node, std::string_view text)
{
    TreeUpdate update(tree);
    std::string caption;
    int part = 0;
    forEachPart(text, [&](size_t i, size_t j) {
        ++part;
        char head[64];
        const int len = std::snprintf(head, sizeof head, "@%d <%zu..%zu> ", part, i, j);
        caption.assign(head, size_t(len));
        caption.append(text.substr(i, j - i));
        tree.Append(node, caption);
        return true;
    });
}

void ExpandNode(TNodeTree& tree, TJSONNode& node)
{
    if (node.ChildrenLoaded())
        return;
    useLibraryValues(tree);
    TreeUpdate update(tree);
    tree.SetChildrenLoaded(&node);
    tree.SetHasChildren(&node, false);
    if (node.NodeKind() == TJSONNode::Kind::Part)
        return; // parts carry no value
    if (node.NodeKind() != TJSONNode::Kind::Fixed) {
        // A value of our documents, read in place.
        const ValueRef v = node.Value();
        if (addRangeOver(tree, &node, v))
            return;
        const Variant value = caption::ValueAt(v);
        if (value.isArray()) {
            if (const orvane::platform::VarArray* a = orvane::access::HeldArray(value))
                caption::AppendElementNodes(tree, node, *a);
        } else if (value.vt() == VT_BSTR || value.vt() == VT_HOST_ANSISTRING) {
            ShowStringParts(tree, &node, orvane::platform::varToText(value));
        } else if (value.vt() == VT_UNKNOWN && value.unknown()) {
            if (ComPtr<orvane::IOrvane> doc = orvane::platform::query<orvane::IOrvane>(value.unknown()))
                ShowDocument(tree, &node, *doc);
        }
        return;
    }
    orvane::IOrvane* doc = node.Doc();
    if (!doc)
        return;
    if (node.IsFileNode() && !HoldsOnlyRootArray(*doc)) {
        ShowDocument(tree, &node, *doc);
        return;
    }
    Variant v = NodeValue(node);
    const VarType t = v.vt();
    if (orvane::access::OwnDocument(doc) && (v.isArray() || t == VT_BSTR)) {
        // The value of a document of ours is kept, and the children read it in place.
        const Variant& kept = tree.KeepValue(&node, std::move(v));
        if (addRangeOver(tree, &node, {&kept, VT_VARIANT}))
            return;
        v = kept;
    }
    if (v.isArray()) {
        if (const orvane::platform::VarArray* a = orvane::access::HeldArray(v))
            caption::AppendElementNodes(tree, node, *a);
    } else if (t == VT_BSTR || t == VT_HOST_ANSISTRING) {
        ShowStringParts(tree, &node, orvane::platform::varToText(v));
    } else if (t == VT_UNKNOWN && v.unknown()) {
        if (ComPtr<orvane::IOrvane> d = orvane::platform::query<orvane::IOrvane>(v.unknown()))
            ShowDocument(tree, &node, *d);
    }
}

bool ExpansionListsValues(const TJSONNode& node)
{
    if (!node.Doc())
        return false;
    if (node.IsFileNode() && !HoldsOnlyRootArray(*node.Doc()))
        return NewEnumeratorOf(*node.Doc())->MoveNext();
    const Variant v = NodeValue(node);
    if (v.isArray()) {
        const orvane::platform::VarArray* a = orvane::access::HeldArray(v);
        return a && *a && a->highBound(1) >= a->lowBound(1);
    }
    if (v.vt() == VT_UNKNOWN && v.unknown())
        if (ComPtr<orvane::IOrvane> doc = orvane::platform::query<orvane::IOrvane>(v.unknown()))
            return NewEnumeratorOf(*doc)->MoveNext();
    return false;
}

} // namespace kavelo
