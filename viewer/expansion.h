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
#include <vector>

namespace orvane::access {
class Document;
}

namespace kavelo {

namespace caption {
class CaptionText;
}

// What the first expansion of a node lists as a range over a value, read in place: the items of
// one of our documents, the elements of an array, the parts of a string, in a document's
// mutable form or in its flat record. The one seam through which the search walks values
// without making their nodes: a child of a range is read, and captioned, exactly as the node
// made for it would be.
struct ValueRange {
    enum Kind : uint8_t { None, Items, Elements, Parts, FlatItems, FlatElements, FlatParts };
    Kind kind = None;
    uint32_t count = 0;
    const orvane::access::Document* doc = nullptr;     // Items
    const orvane::platform::VarArray* array = nullptr; // Elements
    std::u16string_view text;                          // Parts: the string
    const orvane::access::Record* record = nullptr;    // Flat...: the record, the container's word
    ValueRef flat;
    int slot = 0;
};
// The range that a node of this value lists on its first expansion (count 0: it lists nothing).
// False when that expansion makes nodes of their own instead, or may fail, or needs the node
// (an object its record cannot list in order): such a value needs its node, made and expanded.
bool RangeOfValue(const TNodeTree& tree, ValueRef value, ValueRange& range);
// The same over the children of a node that has them as a range (its value, or what a fixed
// node lists; none: the top level); false when they are not one.
bool RangeOfChildren(const TNodeTree& tree, const TJSONNode* node, ValueRange& range);
// Child `row` of a range of items or elements: its value as its node would hold it.
struct RangeChild {
    const ValueRange* range = nullptr;
    uint32_t row = 0;
    ValueRef value;                               // with the record's slot, as a node keeps it
    ValueRef flat;                                // from a record: its word alone
    const orvane::platform::BStr* key = nullptr;  // Items: the key
    uint64_t keyWord = 0;                         // FlatItems: the key's word
};
RangeChild RangeChildAt(const TNodeTree& tree, const ValueRange& range, uint32_t row);
// The children of one range read in either order: a record's containers are read from their
// start, so a cursor keeps where every 64th child lies and the words of the block of children
// it read last, and a step back costs a block at most once.
class RangeCursor {
public:
    RangeChild At(const TNodeTree& tree, const ValueRange& range, uint32_t row);
    // For another range (the room stays).
    void Reset() noexcept
    {
        marks_.clear();
        block_.clear();
        blockStart_ = 0;
    }

private:
    struct Entry {
        ValueRef value;
        uint64_t key;
    };
    std::vector<uint64_t> marks_; // the word of child 64k + 63, for k = 0, 1, ...
    std::vector<Entry> block_;    // children blockStart_ ...
    uint32_t blockStart_ = 0;
};
// Whether its caption is read through its node (an object its record cannot list in order).
bool RangeChildNeedsNode(const ValueRange& range, const RangeChild& child);
// Its caption in two pieces: the label (the key narrowed, or "#" and its index), then the part
// its value gives.
void AppendRangeChildLabel(const RangeChild& child, caption::CaptionText& out, int cp);
// The key of a child of a range of items, as its node's KeyText gives it (in scratch when it is
// read from a record); empty for every other child.
std::u16string_view RangeChildKey(const RangeChild& child, std::u16string& scratch);
// The label of row `row` when the range gives it without reading the child (an element's "#" and
// index); false, writing nothing, for items, whose label is their key.
bool AppendRangeRowLabel(const ValueRange& range, uint32_t row, caption::CaptionText& out);
void AppendRangeChildValue(const RangeChild& child, caption::CaptionText& out, int cp);

// The parts of a string, for a walk over them: its narrow text and each part's start and end.
struct StringParts {
    std::string narrow;
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    void Read(const ValueRange& range);
    // The caption of part `row` (from 0): "@<row + 1> <<start>..<end>> <text>".
    void AppendCaption(uint32_t row, caption::CaptionText& out) const;
};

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

// The kind of a node's value when it is an array read from a flat record (VT_ARRAY and its
// element kind, as the value made of it would have), read without making anything; VT_EMPTY for
// every other node.
orvane::platform::VarType FlatArrayKind(const TJSONNode& node);

// Whether a node of a value (not a fixed node) holds an array, read without making anything.
bool ValueIsArray(const TJSONNode& node);

// Whether the node's first expansion lists values: the items of a document that has some, or
// the elements of an array that has some (a file node: its file's items, or its array's
// elements). Reads the node's value as the expansion does; false for a node without a document.
bool ExpansionListsValues(const TJSONNode& node);

} // namespace kavelo
