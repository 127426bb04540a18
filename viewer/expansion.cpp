#include "viewer/expansion.h"

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "viewer/captions.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace kavelo {

using platform::BStr;
using platform::ComPtr;
using platform::Variant;
using namespace platform; // VT_* names

namespace {

ComPtr<orvane::IJSONEnumerator> newEnumerator(orvane::IOrvane& doc)
{
    auto enumerable = platform::query<orvane::IJSONEnumerable>(static_cast<platform::IUnknown*>(&doc));
    if (!enumerable)
        throw EIntfCastError();
    return enumerable->NewEnumerator();
}

// "#" and the element's index, as a label.
void indexLabel(std::string& out, int64_t i)
{
    char buf[24];
    buf[0] = '#';
    auto r = std::to_chars(buf + 1, buf + sizeof buf, i);
    out.assign(buf, r.ptr);
}

// Element c (counted from the low bound) of the array in v.
Variant elementOf(const Variant& v, int32_t c)
{
    if (!v.isArray() || !v.array())
        throw platform::EVariantBadIndexError();
    const platform::VarArray& a = v.array();
    return a.get(int32_t(int64_t(a.lowBound(1)) + c));
}

// A file node of an array file: its document's only current item is the array under "".
bool holdsOnlyRootArray(orvane::IOrvane& doc)
{
    ComPtr<orvane::IJSONEnumerator> e = newEnumerator(doc);
    if (!e->MoveNext() || !e->Key().empty() || !e->ValueRef().isArray())
        return false;
    return !e->MoveNext();
}

void showElements(TNodeTree& tree, TJSONNode& node, const Variant& value)
{
    const platform::VarArray& a = value.array();
    if (!a)
        return;
    const int32_t lo = a.lowBound(1);
    const int32_t hi = a.highBound(1);
    if (hi < lo)
        return;
    tree.ReserveChildren(&node, size_t(int64_t(hi) - lo + 1));
    orvane::IOrvane* doc = node.Doc.get();
    const BStr& key = node.Key;
    std::string label;
    std::string scratch;
    // Elements of a variant array of one dimension are read in place; every other kind through
    // the element get, which also refuses an array of two dimensions.
    const bool inPlace = a.dims() == 1 && a.elemType() == VT_VARIANT;
    const auto* elements = static_cast<const Variant*>(a.data());
    for (int64_t i = lo; i <= hi; ++i) {
        indexLabel(label, i);
        const int32_t index = int32_t(i - lo);
        if (inPlace) {
            AppendValueNode(tree, &node, label, doc, key, index, elements[index], scratch);
        } else {
            const Variant x = a.get(int32_t(i));
            AppendValueNode(tree, &node, label, doc, key, index, x, scratch);
        }
    }
}

} // namespace

Variant NodeValue(const TJSONNode& node)
{
    Variant v = node.Doc->GetItem(node.Key.view());
    if (node.Index == -1)
        return v;
    // The chain of element positions, innermost first, gathered without recursion.
    std::vector<int32_t> chain;
    for (const TJSONNode* n = &node; n && n->Index != -1; n = n->Parent())
        chain.push_back(n->Index);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Variant next = elementOf(v, *it);
        v = std::move(next);
    }
    return v;
}

void ShowDocument(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc)
{
    TreeUpdate update(tree);
    ComPtr<orvane::IJSONEnumerator> e = newEnumerator(doc);
    std::string label;
    std::string scratch;
    while (e->MoveNext()) {
        const BStr key = e->Key();
        const Variant value = doc.GetItem(key.view());
        label.clear();
        platform::forEachNarrowByte(key.view(), platform::codePage(), [&](uint8_t b) { label += char(b); });
        AppendValueNode(tree, parent, label, &doc, key, -1, value, scratch);
    }
}

void ShowStringParts(TNodeTree& tree, TJSONNode* node, std::string_view text)
{
    TreeUpdate update(tree);
    const size_t n = text.size();
    auto below32 = [&](size_t k) { return static_cast<unsigned char>(text[k]) < 32; };
    std::string caption;
    int part = 0;
    size_t i = 0;
    while (i < n) {
        while (i < n && below32(i))
            ++i;
        if (i >= n)
            break;
        size_t j = i;
        while (j < n && !below32(j))
            ++j;
        ++part;
        char head[64];
        const int len = std::snprintf(head, sizeof head, "@%d <%zu..%zu> ", part, i, j);
        caption.assign(head, size_t(len));
        caption.append(text.substr(i, j - i));
        tree.Append(node, caption);
        i = j;
    }
}

void ExpandNode(TNodeTree& tree, TJSONNode& node)
{
    if (node.ChildrenLoaded)
        return;
    TreeUpdate update(tree);
    node.ChildrenLoaded = true;
    tree.SetHasChildren(&node, false);
    if (!node.Doc)
        return;
    if (node.IsFileNode() && !holdsOnlyRootArray(*node.Doc)) {
        ShowDocument(tree, &node, *node.Doc);
        tree.CompactChildren(&node);
        return;
    }
    const Variant v = NodeValue(node);
    const platform::VarType t = v.vt();
    if (v.isArray()) {
        showElements(tree, node, v);
    } else if (t == VT_BSTR || t == VT_HOST_ANSISTRING) {
        ShowStringParts(tree, &node, platform::varToText(v));
    } else if (t == VT_UNKNOWN && v.unknown()) {
        if (ComPtr<orvane::IOrvane> doc = platform::query<orvane::IOrvane>(v.unknown()))
            ShowDocument(tree, &node, *doc);
    }
    // Children are made once, so their list will not grow again.
    tree.CompactChildren(&node);
}

} // namespace kavelo
