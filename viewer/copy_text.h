// The texts that the clipboard commands copy from the selected node. None means the command
// copies nothing and the clipboard keeps what it held.
#pragma once

#include "viewer/node_tree.h"
#include "viewer/services.h"

#include <functional>
#include <optional>
#include <string>

namespace kavelo {

// A copy command's text as it goes to the clipboard (IClipboard::SetTextFrom): a document's or
// value's JSON text is written straight from the document, narrowed piece by piece, and never
// held whole but where the clipboard keeps it. What the writer raises (EJSONEncodeException,
// EOutOfMemory) comes out of the write.
using CopyWriter = std::function<void(ITextPieces&)>;

// The writers of Copy value, the double click and Copy JSON: none when the command copies
// nothing; what finding the text raises (the conversion error of an array, for one) is raised
// here, before the clipboard is touched. The texts are those the functions below give.
std::optional<CopyWriter> CopyValueWriter(const TJSONNode* selected);
std::optional<CopyWriter> DoubleClickWriter(const TJSONNode* selected);
std::optional<CopyWriter> CopyJsonWriter(const TJSONNode* selected);

// Copy: the node's caption.
std::optional<std::string> CopyCaptionText(const TJSONNode* selected);

// Copy value: the value the node stands for, a nested document (VT_UNKNOWN or VT_DISPATCH) as
// its compact JSON text, any other value as its text form; nothing for a node without a
// document, or an object reference that is nil or no document. Raises the conversion error for
// an array.
std::optional<std::string> CopyValueText(const TJSONNode* selected);

// Double click: for a node with an empty Key, the JSON text of its whole document; else as Copy
// value, except that an object reference other than a VT_UNKNOWN document is asked for its text
// form (and raises the conversion error).
std::optional<std::string> DoubleClickText(const TJSONNode* selected);

// Copy JSON: the value the node stands for as JSON text of every kind, arrays included, laid out
// with two blanks per level and numbers in the shortest digits that read back as the same
// double; a file node (one of several files) gives its file's whole document, an array file
// its array. Narrowed so that it stays exact: a character the code page lacks becomes a \uXXXX
// escape (such characters only occur inside strings). Nothing for a node without a document;
// the writer's error for a value it cannot write.
std::optional<std::string> CopyJsonText(const TJSONNode* selected);

} // namespace kavelo
