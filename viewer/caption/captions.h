// Node captions: the caption and has-children mark that a value gives a node, and the nodes of a
// document's items and of an array's elements, each captioned from its value.
#pragma once

#include "orvane/orvane.h"
#include "viewer/node_tree.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavelo::caption {

// The caption that `value` gives a node whose label is `label`, and its has-children mark.
struct ValueCaption {
    std::string caption;
    bool hasChildren = false;
};
ValueCaption CaptionOfValue(std::string_view label, const orvane::platform::Variant& value);

// The element kinds whose values a node reads in place (ValueRef): what the parser stores.
bool IsInPlaceType(orvane::platform::VarType type) noexcept;
// The value held at a reference of the mutable form, as a Variant (a copy; strings and objects
// shared).
orvane::platform::Variant ValueAt(ValueRef ref);
// The has-children mark that a value gives its node, as its caption would set it; never fails.
bool MarkOfValue(const TNodeTree::Sourced& value) noexcept;

class CaptionText;
// The caption's part after the label that a value gives a node (see CaptionOfValue); answers
// the has-children mark. A value read from a record that is an object must have readable items
// there (orvane::access::FlatItemsReadable); its caption is that of the document made of it.
bool AppendValueCaption(CaptionText& out, const TNodeTree::Sourced& value, int cp);

// Adds one node per current item of doc as the last children of parent (at the top level for
// none), in the document's order: each captioned by its key narrowed and its value, with doc as
// its Doc and the item's key as its Key.
void AppendItemNodes(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc);

// Adds one node per element of a one-dimensional array as the last children of node, in order:
// each labelled "#" and its index counted from the array's low bound, captioned from the element,
// with node's Doc and Key and its zero-based position as Index. An array of two dimensions
// raises EVariantBadIndexError before any element is added.
void AppendElementNodes(TNodeTree& tree, TJSONNode& node, const orvane::platform::VarArray& array);

// "#" and an element's index, as a label.
void AppendIndexLabel(CaptionText& out, int64_t i);

} // namespace kavelo::caption
