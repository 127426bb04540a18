#include "viewer/expansion.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane_access.h"
#include "viewer/caption/captions.h"
#include "viewer/enumerate.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavelo {

using orvane::platform::BStr;
using orvane::platform::ComPtr;
using orvane::platform::Variant;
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

// Whether an array's children can be arrays, whose values would be read through it.
bool holdsArrays(const orvane::platform::VarArray& a) noexcept
{
    if (a.elemType() != VT_VARIANT || a.dims() != 1)
        return false;
    const auto* v = static_cast<const Variant*>(a.data());
    for (size_t i = 0, n = a.totalCount(); i < n; ++i)
        if (v[i].isArray())
            return true;
    return false;
}

} // namespace

bool HoldsOnlyRootArray(orvane::IOrvane& doc)
{
    ComPtr<orvane::IJSONEnumerator> e = NewEnumeratorOf(doc);
    if (!e->MoveNext() || !e->Key().empty() || !e->ValueRef().isArray())
        return false;
    return !e->MoveNext();
}

uint64_t NodeValueElementReads() noexcept { return elementReads; }

Variant NodeValue(const TJSONNode& node)
{
    // An array node that kept its value (only documents of this library, whose reads nobody
    // observes) is one element away.
    if (node.Index != -1)
        if (const TJSONNode* parent = node.Parent())
            if (const Variant* kept = parent->KeptValue())
                return elementOf(*kept, node.Index);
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
    caption::AppendItemNodes(tree, parent, doc);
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
    if (node.IsFileNode() && !HoldsOnlyRootArray(*node.Doc)) {
        ShowDocument(tree, &node, *node.Doc);
        tree.CompactChildren(&node);
        return;
    }
    const Variant v = NodeValue(node);
    const orvane::platform::VarType t = v.vt();
    if (v.isArray()) {
        if (const orvane::platform::VarArray* a = orvane::access::HeldArray(v)) {
            if (orvane::access::IsLibraryDocument(node.Doc.get()) && holdsArrays(*a))
                tree.KeepValue(&node, v);
            caption::AppendElementNodes(tree, node, *a);
        }
    } else if (t == VT_BSTR || t == VT_HOST_ANSISTRING) {
        ShowStringParts(tree, &node, orvane::platform::varToText(v));
    } else if (t == VT_UNKNOWN && v.unknown()) {
        if (ComPtr<orvane::IOrvane> doc = orvane::platform::query<orvane::IOrvane>(v.unknown()))
            ShowDocument(tree, &node, *doc);
    }
    // Children are made once, so their list will not grow again.
    tree.CompactChildren(&node);
}

bool ExpansionListsValues(const TJSONNode& node)
{
    if (!node.Doc)
        return false;
    if (node.IsFileNode() && !HoldsOnlyRootArray(*node.Doc))
        return NewEnumeratorOf(*node.Doc)->MoveNext();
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
