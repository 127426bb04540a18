// Making a node's children: the items of a document, the elements of an array, the line-like
// parts of a string. A node's value is read again from its document each time, through the
// chain of array indices above it, unless the array node above it kept its own value (an array
// of arrays of a document of this library): then it is one element of that.
#pragma once

#include "orvane/orvane.h"
#include "viewer/node_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavelo {

// The value a node stands for: Doc.GetItem(Key), then indexed by the Index values of the node
// and its consecutive ancestors with Index ≠ -1, outermost first. The node must have a Doc.
// Raises EVariantBadIndexError when an index does not fit the array (or the value is no array).
orvane::platform::Variant NodeValue(const TJSONNode& node);
// Where a node of a value lies in its document's mutable form: a node read from a flat record
// makes the mutable forms of the documents above it (the same objects the library hands out
// for them) and is read from there from now on. May raise EOutOfMemory.
ValueRef MutableRef(const TJSONNode& node);
// The array elements NodeValue has read on this thread so far (for tests of its cost): one for
// a child of an array node that kept its value, one per array above the node otherwise.
uint64_t NodeValueElementReads() noexcept;

// Adds one child per current item of doc under parent (at the top level for none).
void ShowDocument(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc);

// Adds one part node per run of characters of code 32 and above in text, captioned
// "@<n> <<start>..<end>> <run>" with zero-based start and end (exclusive) offsets.
void ShowStringParts(TNodeTree& tree, TJSONNode* node, std::string_view text);

// Whether a document holds nothing but a file's array: one current item, under the empty key,
// an array (the loader keeps an array file so).
bool HoldsOnlyRootArray(orvane::IOrvane& doc);

// The first expansion of a node: makes its children, inside an update bracket, once. A file
// node (one of several files) lists its file's items, except for a file whose text is an array:
// its document holds that array as its only item, under the empty key, and the node lists the
// array's elements.
void ExpandNode(TNodeTree& tree, TJSONNode& node);

// The text form of a node's value when it is read from a flat record and is null, a Boolean, a
// number or a string (what varToText gives of the value made of it), without making anything;
// none for every other node.
std::optional<std::string> FlatScalarText(const TJSONNode& node);

// For a node whose value is an object read from a flat record: a document of its own over that
// object (orvane::access::FlatDocumentCopy), for writing its text without making the documents
// above it; none for every other node.
orvane::platform::ComPtr<orvane::IOrvane> FlatObjectCopy(const TJSONNode& node);

// Whether a node of a value (not a fixed node) holds an array, read without making anything.
bool ValueIsArray(const TJSONNode& node);

// Whether the node's first expansion lists values: the items of a document that has some, or
// the elements of an array that has some (a file node: its file's items, or its array's
// elements). Reads the node's value as the expansion does; false for a node without a document.
bool ExpansionListsValues(const TJSONNode& node);

} // namespace kavelo
