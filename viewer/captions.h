// Node captions: the short kind names of variant types, the one-line preview of an object, and
// the caption and has-children mark that a value gives a node.
#pragma once

#include "orvane/orvane.h"
#include "viewer/messages.h"
#include "viewer/node_tree.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavelo {

// The short name of a variant type by its low 12 bits ("i32", "str", "obj", …), or the whole
// type as four upper-case hexadecimal digits for a kind without one (VT_ERROR gives "000A").
std::string KindName(platform::VarType type);

// The one-line preview of a document's items: "{}", or "{ a (i32) 1, b: "x"}" with " ..." in
// place of "}" when items were left out. Stops taking items once it holds 255 characters.
std::string ObjectPreview(orvane::IOrvane& doc);
// The same, appended to out; scratch is working room kept by the caller.
void AppendObjectPreview(std::string& out, orvane::IOrvane& doc, std::string& scratch);

// Cuts a narrow text to at most `limit` bytes without splitting a character of the code page.
std::string_view CutText(std::string_view text, size_t limit) noexcept;

// The caption that `value` gives a node whose label is `label`, and its has-children mark.
struct ValueCaption {
    std::string caption;
    bool hasChildren = false;
};
ValueCaption CaptionOfValue(std::string_view label, const platform::Variant& value);
// The same, appended to `out` (which holds the label); answers the mark.
bool AppendValueCaption(std::string& out, const platform::Variant& value);

// Stores where the value lives in the node, then completes its caption (which holds its label)
// and sets its has-children mark from the value.
void ShowValue(TNodeTree& tree, TJSONNode& node, platform::ComPtr<orvane::IOrvane> doc, platform::BStr key,
               int32_t index, const platform::Variant& value);

// Adds one node per current item of doc as the last children of parent (at the top level for
// none), in the document's order: each captioned by its key narrowed and its value, with doc as
// its Doc and the item's key as its Key.
void AppendItemNodes(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc);

// Adds one node per element of a one-dimensional array as the last children of node, in order:
// each labelled "#" and its index counted from the array's low bound, captioned from the element,
// with node's Doc and Key and its zero-based position as Index. An array of two dimensions
// raises EVariantBadIndexError before any element is added.
void AppendElementNodes(TNodeTree& tree, TJSONNode& node, const platform::VarArray& array);

} // namespace kavelo
