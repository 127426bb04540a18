#include "viewer/expansion.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane_access.h"
#include "viewer/caption/caption_text.h"
#include "viewer/caption/captions.h"
#include "viewer/caption/object_preview.h"
#include "viewer/caption/value_text.h"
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
    // Read from the flat record while the document has one: its cursor would make its items (a
    // large array of documents) only to answer.
    if (const orvane::access::Document* own = orvane::access::OwnDocument(&doc)) {
        uint64_t word = 0;
        if (const orvane::access::Record* r = orvane::access::FlatRecordOf(*own, word)) {
            const ValueRef object = ValueRef::Flat(word);
            if (orvane::access::FlatItemsReadable(*r, object)) {
                orvane::access::FlatWalk walk(*r, object);
                if (orvane::access::FlatCount(*r, object) != 1 || !walk.Next())
                    return false;
                std::u16string key;
                orvane::access::FlatText(*r, ValueRef::Flat(walk.KeyWord()), key);
                return key.empty() && (orvane::access::FlatKind(*r, walk.Value()) & VT_ARRAY) != 0;
            }
        }
    }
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
// Read from a flat record: the items of an object whose items are readable there, the elements
// of an array, the parts of a string (`record` and `flat`). An object whose items are not
// readable there is None: its node takes the mutable form (mutableRef) first.
struct Container {
    enum Kind { None, Items, Elements, Parts, FlatItems, FlatElements, FlatParts } kind = None;
    const orvane::access::Document* doc = nullptr;
    IUnknown* unknown = nullptr; // the document as the value holds it
    const orvane::platform::VarArray* array = nullptr;
    std::u16string_view text;
    const orvane::access::Record* record = nullptr;
    ValueRef flat; // the container's word, without the slot
    int slot = 0;  // the record's slot in the tree
};

bool isFlatObject(const TNodeTree::Sourced& s) noexcept
{
    return s.ref.IsFlat() && orvane::access::FlatKind(*s.record, s.ref) == VT_UNKNOWN;
}

// `readableKnown`: an object read from a record is known to have its items there (the range of
// its children was recorded over them), which spares looking at its keys again.
Container containerOf(const TNodeTree& tree, ValueRef nodeRef, bool readableKnown = false)
{
    Container c;
    if (!nodeRef)
        return c;
    if (nodeRef.IsFlat()) {
        const TNodeTree::Sourced s = tree.Source(nodeRef);
        c.record = s.record;
        c.flat = s.ref;
        c.slot = int(nodeRef.at >> TNodeTree::kSlotShift);
        const VarType t = orvane::access::FlatKind(*s.record, s.ref);
        if (t & VT_ARRAY)
            c.kind = Container::FlatElements;
        else if (t == VT_BSTR)
            c.kind = Container::FlatParts;
        else if (t == VT_UNKNOWN && (readableKnown || tree.ItemsReadable(nodeRef)))
            c.kind = Container::FlatItems;
        return c;
    }
    const void* at = nodeRef.Address();
    switch (nodeRef.type) {
    case VT_BSTR:
        c.kind = Container::Parts;
        c.text = static_cast<const BStr*>(at)->view();
        return c;
    case VT_UNKNOWN:
        c.unknown = *static_cast<IUnknown* const*>(at);
        if ((c.doc = orvane::access::OwnDocument(c.unknown)))
            c.kind = Container::Items;
        return c;
    case VT_VARIANT: break;
    default: return c;
    }
    const Variant& v = *static_cast<const Variant*>(at);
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

// Where the values of a node's children lie: its own value, or for a fixed node what it lists
// from a record, else the value it kept.
ValueRef sourceOf(const TNodeTree& tree, const TJSONNode& node) noexcept
{
    if (node.NodeKind() == TJSONNode::Kind::Fixed) {
        if (const ValueRef flat = tree.FlatSource(&node))
            return flat;
        const Variant* kept = tree.KeptValue(&node);
        return kept ? ValueRef::Of(kept) : ValueRef{};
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

// The narrow form of a string read from a record, in a buffer kept per thread.
std::string_view narrowFlat(const orvane::access::Record& r, ValueRef s, std::string& buffer)
{
    caption::CaptionText out(buffer, 0);
    caption::appendFlatString(out, r, s, orvane::platform::codePage());
    return out.view();
}

// The text of a key read from a record, in scratch.
std::u16string_view flatKeyText(const orvane::access::Record& r, ValueRef key, std::u16string& scratch)
{
    scratch.clear();
    std::string_view bytes;
    if (orvane::access::FlatKeyBytes(r, key.at, bytes))
        scratch.assign(bytes.begin(), bytes.end());
    else
        orvane::access::FlatText(r, key, scratch);
    return scratch;
}

// The narrow text a container of parts splits.
std::string_view partsText(const Container& c, std::string& buffer)
{
    return c.kind == Container::FlatParts ? narrowFlat(*c.record, c.flat, buffer) : narrowText(c.text, buffer);
}

uint32_t partCount(const Container& c)
{
    thread_local std::string buffer;
    uint32_t n = 0;
    forEachPart(partsText(c, buffer), [&](size_t, size_t) {
        ++n;
        return true;
    });
    return n;
}

// The item or element at a row of a container read from a record, found from the row the tree
// reached last in that container when it can.
orvane::access::FlatWalk flatWalkTo(const TNodeTree& tree, const Container& c, uint32_t row)
{
    orvane::access::FlatWalk w(*c.record, c.flat);
    // A few rows are walked over at once: no mark is kept for a small container.
    constexpr uint32_t kWalkedOver = 16;
    if (orvane::access::FlatCount(*c.record, c.flat) <= kWalkedOver) {
        w.SkipTo(row);
        w.Next();
        return w;
    }
    const uint64_t container = TNodeTree::InSlot(c.slot, c.flat).at;
    TNodeTree::RowMark& mark = tree.RowMarkOf(container);
    constexpr uint32_t stride = TNodeTree::kRowStop;
    if (mark.container == container && mark.row < row && row - mark.row <= stride) {
        w.ResumeAfter(mark.word, mark.row);
    } else if (row >= stride) {
        // From the nearest stop at or before the row, finding the stops up to it first.
        std::vector<uint64_t>& stops = tree.RowStops(container);
        if (stops.empty())
            stops.push_back(w.NextWord());
        while (stops.size() <= row / stride) {
            w.StartAt(stops.back(), uint32_t(stops.size() - 1) * stride);
            w.SkipTo(uint32_t(stops.size()) * stride);
            stops.push_back(w.NextWord());
        }
        w.StartAt(stops[row / stride], row / stride * stride);
    }
    w.SkipTo(row);
    w.Next();
    mark.container = container;
    mark.row = row;
    mark.word = c.kind == Container::FlatItems ? w.KeyWord() : w.Value().at;
    return w;
}

// The value a fixed node's children are read from in their mutable form: the value it kept, kept
// now for a file node that lists its file from a record.
ValueRef keptSource(const TNodeTree& tree, const TJSONNode& node)
{
    if (const Variant* kept = tree.KeptValue(&node))
        return ValueRef::Of(kept);
    orvane::IOrvane* doc = node.Doc();
    if (!doc)
        return {};
    auto& t = const_cast<TNodeTree&>(tree);
    const TNodeTree::Sourced flat = tree.Source(tree.FlatSource(&node));
    const bool array = flat.ref.IsFlat() && (orvane::access::FlatKind(*flat.record, flat.ref) & VT_ARRAY);
    return ValueRef::Of(&t.KeepValue(&node, array ? doc->GetItem(node.Key()) : Variant::fromUnknown(doc)));
}

// Where the children of a node lie in their mutable form.
ValueRef mutableSource(const TNodeTree& tree, const TJSONNode& node)
{
    return node.NodeKind() == TJSONNode::Kind::Fixed ? keptSource(tree, node) : MutableRef(node);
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

class TLibraryValues final : public INodeValues {
public:
    void MakeChild(TNodeTree& tree, const TJSONNode& parent, uint32_t row, TJSONNode& child) const override
    {
        const ValueRef source = sourceOf(tree, parent);
        const Container c = containerOf(tree, source, true);
        switch (c.kind) {
        case Container::Items: {
            orvane::access::ItemWalk w(*c.doc, int32_t(row) - 1);
            w.Next();
            const ValueRef v = ValueRef::Of(&w.Value());
            NodeMaker::Set(child, TJSONNode::Kind::Item, v, row, -1, caption::MarkOfValue({nullptr, v}));
            return;
        }
        case Container::Elements: {
            ++elementReads;
            const VarType t = c.array->elemType();
            const auto* at = static_cast<const char*>(c.array->data()) + size_t(row) * orvane::platform::VarArray::elementSize(t);
            const ValueRef v{uint64_t(reinterpret_cast<uintptr_t>(at)), t};
            NodeMaker::Set(child, TJSONNode::Kind::Element, v, 0, int32_t(row), caption::MarkOfValue({nullptr, v}));
            return;
        }
        case Container::FlatItems:
        case Container::FlatElements: {
            if (c.kind == Container::FlatElements)
                ++elementReads;
            const orvane::access::FlatWalk w = flatWalkTo(tree, c, row);
            const ValueRef v = w.Value();
            const bool mark = caption::MarkOfValue({c.record, v});
            if (c.kind == Container::FlatItems) {
                // An item keeps how far its key lies before its value (one word, or two).
                NodeMaker::Set(child, TJSONNode::Kind::Item, TNodeTree::InSlot(c.slot, v), row,
                               int32_t(v.at - w.KeyWord()), mark);
            } else {
                NodeMaker::Set(child, TJSONNode::Kind::Element, TNodeTree::InSlot(c.slot, v), 0, int32_t(row), mark);
            }
            return;
        }
        case Container::Parts:
        case Container::FlatParts: {
            thread_local std::string buffer;
            uint32_t k = 0;
            size_t start = 0, end = 0;
            forEachPart(partsText(c, buffer), [&](size_t i, size_t j) {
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

    uint32_t ExpansionCount(const TNodeTree& tree, const TJSONNode& node) const override
    {
        ValueRange r;
        if (node.NodeKind() == TJSONNode::Kind::Part || !RangeOfValue(tree, node.Value(), r))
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
            if (node.Value().IsFlat()) {
                const TNodeTree::Sourced v = tree.Source(node.Value());
                caption::appendFlatString(text, *v.record, ValueRef::Flat(v.ref.at - uint64_t(node.RawB())), cp);
            } else {
                caption::appendNarrow(text, ItemKey(tree, node), cp);
            }
            caption::AppendValueCaption(text, readable(tree, node), cp);
            return;
        case TJSONNode::Kind::Element: {
            // Arrays of a record, like the library's, count from 0.
            const ValueRef parent = sourceOf(tree, node.ParentOrRoot());
            const Container c = parent.IsFlat() ? Container() : containerOf(tree, parent, true);
            const int64_t lo = c.array ? c.array->lowBound(1) : 0;
            caption::AppendIndexLabel(text, lo + node.RawB());
            caption::AppendValueCaption(text, readable(tree, node), cp);
            return;
        }
        case TJSONNode::Kind::Part: {
            const Container c = containerOf(tree, node.Value());
            thread_local std::string buffer;
            appendPartCaption(text, uint32_t(node.Row() + 1), node.RawA(), uint32_t(node.RawB()), partsText(c, buffer));
            return;
        }
        case TJSONNode::Kind::Fixed: return;
        }
    }

    orvane::IOrvane* ItemDoc(const TNodeTree& tree, const TJSONNode& node) const override
    {
        const Container c = containerOf(tree, mutableSource(tree, node.ParentOrRoot()));
        // The document lives as long as the value holds it; the query's reference goes at once.
        return c.doc ? orvane::platform::query<orvane::IOrvane>(c.unknown).get() : nullptr;
    }

    std::u16string_view ItemKey(const TNodeTree& tree, const TJSONNode& node) const override
    {
        const Container c = containerOf(tree, mutableSource(tree, node.ParentOrRoot()));
        if (!c.doc)
            return {};
        orvane::access::ItemWalk w(*c.doc, int32_t(node.RawA()) - 1);
        w.Next();
        return w.Key().view();
    }

    std::u16string_view ItemKeyText(const TNodeTree& tree, const TJSONNode& node, std::u16string& scratch) const override
    {
        if (!node.Value().IsFlat())
            return ItemKey(tree, node);
        const TNodeTree::Sourced v = tree.Source(node.Value());
        return flatKeyText(*v.record, ValueRef::Flat(v.ref.at - uint64_t(node.RawB())), scratch);
    }

private:
    // The node's value as its caption reads it: an object whose items a record cannot give in
    // order is read from its mutable form.
    static TNodeTree::Sourced readable(const TNodeTree& tree, const TJSONNode& node)
    {
        const TNodeTree::Sourced s = tree.Source(node.Value());
        if (isFlatObject(s) && !tree.ItemsReadable(node.Value()))
            return {nullptr, MutableRef(node)};
        return s;
    }
};

const TLibraryValues kLibraryValues;

} // namespace

uint64_t NodeValueElementReads() noexcept { return elementReads; }

ValueRef MutableRef(const TJSONNode& node)
{
    if (!node.Value().IsFlat())
        return node.Value();
    if (node.NodeKind() == TJSONNode::Kind::Part)
        return MutableRef(*node.Parent()); // a part stands for its string's value
    const TNodeTree& tree = node.Tree();
    // The nodes read from the record, innermost first, up to one that is not.
    std::vector<const TJSONNode*> chain;
    const TJSONNode* n = &node;
    for (; n->NodeKind() != TJSONNode::Kind::Fixed && n->Value().IsFlat(); n = &n->ParentOrRoot())
        chain.push_back(n);
    ValueRef source = mutableSource(tree, *n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Container c = containerOf(tree, source);
        const uint32_t row = uint32_t((*it)->Row());
        if (c.kind == Container::Items) {
            // Read from the record, the items were its pairs in order: row and position agree.
            orvane::access::ItemWalk w(*c.doc, int32_t(row) - 1);
            w.Next();
            source = ValueRef::Of(&w.Value());
        } else if (c.kind == Container::Elements) {
            const VarType t = c.array->elemType();
            const auto* at = static_cast<const char*>(c.array->data()) + size_t(row) * orvane::platform::VarArray::elementSize(t);
            source = ValueRef{uint64_t(reinterpret_cast<uintptr_t>(at)), t};
        } else {
            throw orvane::platform::EVariantBadIndexError();
        }
        NodeMaker::SetValue(**it, source);
    }
    return source;
}

Variant NodeValue(const TJSONNode& node)
{
    // A node of our documents reads its value in place.
    if (node.NodeKind() != TJSONNode::Kind::Fixed)
        return caption::ValueAt(MutableRef(node));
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
bool addRangeOver(TNodeTree& tree, TJSONNode* node, ValueRef source, bool readableKnown = false)
{
    const Container c = containerOf(tree, source, readableKnown);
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
    case Container::Parts:
    case Container::FlatParts: tree.AddChildRange(node, partCount(c)); return true;
    case Container::FlatItems:
    case Container::FlatElements:
        // Every value of a record is captioned without error.
        tree.AddChildRange(node, orvane::access::FlatCount(*c.record, c.flat));
        return true;
    case Container::None: return false;
    }
    return false;
}

} // namespace

namespace {

// A document of ours that still reads its items from a record, when they are readable there:
// the flat reference of its object as a node keeps it (the tree holds the record from now on).
// None for every other document.
ValueRef flatDocument(TNodeTree& tree, orvane::IOrvane& doc)
{
    const orvane::access::Document* own = orvane::access::OwnDocument(&doc);
    uint64_t word = 0;
    const orvane::access::Record* r = own ? orvane::access::FlatRecordOf(*own, word) : nullptr;
    const int slot = r ? tree.RecordSlot(*r) : -1;
    if (slot < 0)
        return {};
    const ValueRef object = TNodeTree::InSlot(slot, ValueRef::Flat(word));
    return tree.ItemsReadable(object) ? object : ValueRef{};
}

// The file's array of a document read from a record that holds nothing else (one item, under
// the empty key, an array; see HoldsOnlyRootArray); none otherwise.
ValueRef flatRootArray(const TNodeTree& tree, ValueRef object)
{
    const TNodeTree::Sourced s = tree.Source(object);
    if (orvane::access::FlatCount(*s.record, s.ref) != 1)
        return {};
    orvane::access::FlatWalk w(*s.record, s.ref);
    w.Next();
    std::string_view key;
    if (!orvane::access::FlatKeyBytes(*s.record, w.KeyWord(), key) || !key.empty())
        return {};
    if (!(orvane::access::FlatKind(*s.record, w.Value()) & VT_ARRAY))
        return {};
    return ValueRef{(object.at & ~TNodeTree::kWordMask) | w.Value().at, w.Value().type};
}

} // namespace

namespace {

Container containerOfRange(const ValueRange& r) noexcept
{
    Container c;
    c.kind = Container::Kind(r.kind);
    c.doc = r.doc;
    c.array = r.array;
    c.text = r.text;
    c.record = r.record;
    c.flat = r.flat;
    c.slot = r.slot;
    return c;
}

// The reverse: where a range over the container reads from.
void setRangeSource(ValueRange& r, const Container& c) noexcept
{
    r.kind = ValueRange::Kind(c.kind);
    r.doc = c.doc;
    r.array = c.array;
    r.text = c.text;
    r.record = c.record;
    r.flat = c.flat;
    r.slot = c.slot;
}

} // namespace

bool RangeOfValue(const TNodeTree& tree, ValueRef value, ValueRange& range)
{
    range = ValueRange();
    if (value.IsFlat()) {
        // As the expansion reads it: an object whose items the record cannot give in order is
        // read from its mutable form, which its node makes.
        const TNodeTree::Sourced s = tree.Source(value);
        if (isFlatObject(s) && !tree.ItemsReadable(value))
            return false;
    }
    const Container c = containerOf(tree, value);
    setRangeSource(range, c);
    switch (c.kind) {
    case Container::Items: {
        bool safe = false;
        const int64_t n = contiguousItems(*c.doc, safe);
        if (n < 0 || !safe)
            return false;
        range.count = uint32_t(n);
        return true;
    }
    case Container::Elements:
        if (!elementsInPlace(*c.array))
            return false;
        range.count = uint32_t(c.array->count(1));
        return true;
    case Container::Parts:
    case Container::FlatParts: range.count = partCount(c); return true;
    case Container::FlatItems:
    case Container::FlatElements: range.count = orvane::access::FlatCount(*c.record, c.flat); return true;
    case Container::None: break;
    }
    if (!value || value.IsFlat())
        return true;
    // What the expansion would make of the rest: nodes of their own for a document of another
    // implementation and for an 8-bit string; nothing for every other value.
    if (value.type == VT_UNKNOWN)
        return *static_cast<IUnknown* const*>(value.Address()) == nullptr;
    if (value.type != VT_VARIANT)
        return true;
    const Variant& v = *static_cast<const Variant*>(value.Address());
    if (v.vt() == VT_HOST_ANSISTRING)
        return false;
    if (v.vt() == VT_UNKNOWN)
        return v.unknown() == nullptr;
    return true;
}

bool RangeOfChildren(const TNodeTree& tree, const TJSONNode* node, ValueRange& range)
{
    ValueRef source;
    if (node) {
        source = sourceOf(tree, *node);
    } else if (const ValueRef flat = tree.FlatSource(nullptr)) {
        source = flat;
    } else if (const Variant* kept = tree.KeptValue(nullptr)) {
        source = ValueRef::Of(kept);
    }
    if ((node && node->NodeKind() == TJSONNode::Kind::Part) || !RangeOfValue(tree, source, range))
        return false;
    return range.kind != ValueRange::None && range.count == uint32_t(tree.ChildCount(node));
}

RangeChild RangeChildAt(const TNodeTree& tree, const ValueRange& range, uint32_t row)
{
    RangeChild child;
    child.range = &range;
    child.row = row;
    switch (range.kind) {
    case ValueRange::Items: {
        orvane::access::ItemRef item;
        orvane::access::ReadItems(*range.doc, int32_t(row) - 1, &item, 1);
        child.value = ValueRef::Of(item.value);
        child.key = item.key;
        return child;
    }
    case ValueRange::Elements: {
        const VarType t = range.array->elemType();
        const auto* at = static_cast<const char*>(range.array->data()) + size_t(row) * orvane::platform::VarArray::elementSize(t);
        child.value = ValueRef{uint64_t(reinterpret_cast<uintptr_t>(at)), t};
        return child;
    }
    case ValueRange::FlatItems:
    case ValueRange::FlatElements: {
        const orvane::access::FlatWalk w = flatWalkTo(tree, containerOfRange(range), row);
        child.value = TNodeTree::InSlot(range.slot, w.Value());
        child.flat = w.Value();
        if (range.kind == ValueRange::FlatItems)
            child.keyWord = w.KeyWord();
        return child;
    }
    default: return child;
    }
}

RangeChild RangeCursor::At(const TNodeTree& tree, const ValueRange& range, uint32_t row)
{
    if (range.kind != ValueRange::FlatItems && range.kind != ValueRange::FlatElements)
        return RangeChildAt(tree, range, row);
    if (row < blockStart_ || row >= blockStart_ + block_.size()) {
        // Read the block of 64 that holds the row from the mark before it (known once the
        // children up to it were read), else from the last row read, else from the start.
        const uint32_t start = row / 64 * 64;
        orvane::access::FlatWalk w(*range.record, range.flat);
        uint32_t at = 0;
        if (start > 0 && marks_.size() >= start / 64) {
            w.ResumeAfter(marks_[start / 64 - 1], start - 1);
            at = start;
        } else if (!block_.empty() && blockStart_ + block_.size() <= row) {
            const Entry& e = block_.back();
            w.ResumeAfter(range.kind == ValueRange::FlatItems ? e.key : e.value.at, blockStart_ + uint32_t(block_.size()) - 1);
            at = blockStart_ + uint32_t(block_.size());
        }
        block_.clear();
        blockStart_ = at;
        while (at <= row || (at % 64 != 0 && at < range.count)) {
            if (!w.Next())
                break;
            const Entry e{w.Value(), w.KeyWord()};
            if (at % 64 == 63 && marks_.size() == at / 64)
                marks_.push_back(range.kind == ValueRange::FlatItems ? e.key : e.value.at);
            // Only the block of the row is kept.
            if (at / 64 != row / 64) {
                ++at;
                blockStart_ = at;
                continue;
            }
            block_.push_back(e);
            ++at;
        }
    }
    const Entry& e = block_[row - blockStart_];
    RangeChild child;
    child.range = &range;
    child.row = row;
    child.flat = e.value;
    child.value = TNodeTree::InSlot(range.slot, e.value);
    child.keyWord = e.key;
    return child;
}

bool RangeChildNeedsNode(const ValueRange& range, const RangeChild& child)
{
    if (range.kind != ValueRange::FlatItems && range.kind != ValueRange::FlatElements)
        return false;
    return orvane::access::FlatKind(*range.record, child.flat) == VT_UNKNOWN
           && !orvane::access::FlatItemsReadable(*range.record, child.flat);
}

void AppendRangeChildLabel(const RangeChild& child, caption::CaptionText& out, int cp)
{
    const ValueRange& range = *child.range;
    switch (range.kind) {
    case ValueRange::Items: caption::appendNarrow(out, child.key->view(), cp); return;
    case ValueRange::FlatItems: caption::appendFlatString(out, *range.record, ValueRef::Flat(child.keyWord), cp); return;
    default: AppendRangeRowLabel(range, child.row, out); return;
    }
}

std::u16string_view RangeChildKey(const RangeChild& child, std::u16string& scratch)
{
    const ValueRange& range = *child.range;
    switch (range.kind) {
    case ValueRange::Items: return child.key->view();
    case ValueRange::FlatItems: return flatKeyText(*range.record, ValueRef::Flat(child.keyWord), scratch);
    default: return {};
    }
}

bool AppendRangeRowLabel(const ValueRange& range, uint32_t row, caption::CaptionText& out)
{
    switch (range.kind) {
    case ValueRange::Items:
    case ValueRange::FlatItems: return false;
    case ValueRange::Elements: caption::AppendIndexLabel(out, int64_t(range.array->lowBound(1)) + row); return true;
    default: caption::AppendIndexLabel(out, row); return true;
    }
}

void AppendRangeChildValue(const RangeChild& child, caption::CaptionText& out, int cp)
{
    const ValueRange& range = *child.range;
    if (range.kind == ValueRange::FlatItems || range.kind == ValueRange::FlatElements)
        caption::AppendValueCaption(out, {range.record, child.flat}, cp);
    else
        caption::AppendValueCaption(out, {nullptr, child.value}, cp);
}

void StringParts::Read(const ValueRange& range)
{
    parts.clear();
    thread_local std::string buffer;
    narrow.assign(partsText(containerOfRange(range), buffer));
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
        // document as its value (the top level, a file node) keeps it as a value of its own, and
        // lists it from its record while it is read from one.
        TJSONNode* holder = parent;
        bool held = false;
        if (holder && holder->NodeKind() != TJSONNode::Kind::Fixed) {
            const Container c = containerOf(tree, holder->Value());
            held = c.doc == orvane::access::OwnDocument(&doc);
        }
        if (!held) {
            const TJSONNode* keeper = holder;
            if (!keeper) {
                // The root keeps it: the top level's items read their document there.
                if (tree.TopLevelCount() == 0 && !tree.KeptValue(nullptr)) {
                    tree.KeepValue(nullptr, Variant::fromUnknown(&doc));
                    if (const ValueRef flat = flatDocument(tree, doc)) {
                        tree.SetFlatSource(nullptr, flat);
                        if (addRangeOver(tree, nullptr, flat, true))
                            return;
                    }
                    if (addRangeOver(tree, nullptr, ValueRef::Of(tree.KeptValue(nullptr))))
                        return;
                }
            } else if (!holder->HasChildNodes()) {
                const bool fixed = holder->NodeKind() == TJSONNode::Kind::Fixed;
                const Variant& kept = tree.KeepValue(holder, Variant::fromUnknown(&doc));
                if (fixed) {
                    if (const ValueRef flat = flatDocument(tree, doc)) {
                        tree.SetFlatSource(holder, flat);
                        if (addRangeOver(tree, holder, flat, true))
                            return;
                    }
                }
                if (addRangeOver(tree, holder, ValueRef::Of(&kept)))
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

namespace {

void loadChildren(TNodeTree& tree, TJSONNode& node);

} // namespace

void ExpandNode(TNodeTree& tree, TJSONNode& node)
{
    if (node.ChildrenLoaded())
        return;
    useLibraryValues(tree);
    TreeUpdate update(tree);
    const bool mark = node.HasChildren();
    try {
        loadChildren(tree, node);
    } catch (...) {
        // Memory ran out before a child was made (a range is recorded whole or not at all): the
        // node stays as it was, its children loaded on the next try.
        if (!node.HasChildNodes()) {
            tree.SetChildrenLoaded(&node, false);
            tree.SetHasChildren(&node, mark);
        }
        throw;
    }
}

namespace {

void loadChildren(TNodeTree& tree, TJSONNode& node)
{
    tree.SetChildrenLoaded(&node);
    tree.SetHasChildren(&node, false);
    if (node.NodeKind() == TJSONNode::Kind::Part)
        return; // parts carry no value
    if (node.NodeKind() != TJSONNode::Kind::Fixed) {
        // A value of our documents, read in place: from its record, unless it is an object whose
        // items the record cannot give in order.
        ValueRef v = node.Value();
        bool readable = false;
        if (v.IsFlat() && isFlatObject(tree.Source(v))) {
            readable = tree.ItemsReadable(v);
            if (!readable)
                v = MutableRef(node);
        }
        if (addRangeOver(tree, &node, v, readable) || v.IsFlat())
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
    if (node.IsFileNode()) {
        if (const ValueRef flat = flatDocument(tree, *doc)) {
            // The file's array is listed from the record too.
            if (const ValueRef array = flatRootArray(tree, flat)) {
                tree.SetFlatSource(&node, array);
                addRangeOver(tree, &node, array);
                return;
            }
        }
    }
    if (node.IsFileNode() && !HoldsOnlyRootArray(*doc)) {
        ShowDocument(tree, &node, *doc);
        return;
    }
    Variant v = NodeValue(node);
    const VarType t = v.vt();
    if (orvane::access::OwnDocument(doc) && (v.isArray() || t == VT_BSTR)) {
        // The value of a document of ours is kept, and the children read it in place.
        const Variant& kept = tree.KeepValue(&node, std::move(v));
        if (addRangeOver(tree, &node, ValueRef::Of(&kept)))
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

} // namespace

std::optional<std::string> FlatScalarText(const TJSONNode& node)
{
    if (node.NodeKind() != TJSONNode::Kind::Item && node.NodeKind() != TJSONNode::Kind::Element)
        return std::nullopt;
    const TNodeTree::Sourced s = node.Tree().Source(node.Value());
    if (!s.ref.IsFlat())
        return std::nullopt;
    const orvane::access::Record& r = *s.record;
    const int cp = orvane::platform::codePage();
    std::string out;
    {
        caption::CaptionText text(out, 0);
        caption::FinishText finish{text};
        switch (orvane::access::FlatKind(r, s.ref)) {
        case VT_NULL: break;
        case VT_BOOL: text.append(orvane::access::FlatBool(r, s.ref) ? "True" : "False"); break;
        case VT_BSTR: caption::appendFlatString(text, r, s.ref, cp); break;
        case VT_R8:
            text.done(caption::putDoubleText(text.room(caption::kFloatRoom), orvane::access::FlatDouble(r, s.ref), cp));
            break;
        case VT_I2:
        case VT_I4:
        case VT_I8:
            text.done(caption::putInt(text.room(caption::kIntRoom), orvane::access::FlatInteger(r, s.ref)));
            break;
        default: return std::nullopt;
        }
    }
    return out;
}

ComPtr<orvane::IOrvane> FlatObjectCopy(const TJSONNode& node)
{
    if (node.NodeKind() != TJSONNode::Kind::Item && node.NodeKind() != TJSONNode::Kind::Element)
        return {};
    const TNodeTree::Sourced s = node.Tree().Source(node.Value());
    if (!isFlatObject(s))
        return {};
    return orvane::access::FlatDocumentCopy(*s.record, s.ref);
}

orvane::platform::VarType FlatArrayKind(const TJSONNode& node)
{
    if (node.NodeKind() != TJSONNode::Kind::Item && node.NodeKind() != TJSONNode::Kind::Element)
        return VT_EMPTY;
    const TNodeTree::Sourced s = node.Tree().Source(node.Value());
    if (!s.ref.IsFlat())
        return VT_EMPTY;
    const VarType t = orvane::access::FlatKind(*s.record, s.ref);
    return (t & VT_ARRAY) ? t : VT_EMPTY;
}

bool ValueIsArray(const TJSONNode& node)
{
    const TNodeTree::Sourced s = node.Tree().Source(node.Value());
    if (s.ref.IsFlat())
        return (orvane::access::FlatKind(*s.record, s.ref) & VT_ARRAY) != 0;
    if (s.ref.type != VT_VARIANT)
        return false; // an element of a typed array holds no array
    return static_cast<const Variant*>(s.ref.Address())->isArray();
}

bool ExpansionListsValues(const TJSONNode& node)
{
    if (!node.HasDoc())
        return false;
    auto& tree = const_cast<TNodeTree&>(node.Tree());
    ValueRef flat;
    if (node.NodeKind() != TJSONNode::Kind::Fixed) {
        flat = node.Value();
    } else if (node.IsFileNode()) {
        if ((flat = flatDocument(tree, *node.Doc())))
            if (const ValueRef array = flatRootArray(tree, flat))
                flat = array;
    }
    if (flat.IsFlat()) {
        const TNodeTree::Sourced s = tree.Source(flat);
        const VarType t = orvane::access::FlatKind(*s.record, s.ref);
        if ((t & VT_ARRAY) || (t == VT_UNKNOWN && tree.ItemsReadable(flat)))
            return orvane::access::FlatCount(*s.record, s.ref) > 0;
        if (t != VT_UNKNOWN)
            return false;
    }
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
