// The path of a node in jq syntax, for Copy path and kavelo-tree: computed from the Key and
// Index chain of the node and its ancestors, so it holds for nodes made by a search as well.
//
// Rules, from the file's top down:
//   - the file itself is "." (a file node of several files; the single top-level node of a file
//     whose text is an array, which the loader keeps under the empty key);
//   - an object member whose key is an identifier (a letter or "_", then letters, digits or "_")
//     and no jq keyword is ".key";
//   - any other non-empty key is ."key" with the escapes of a JSON string: \" and \\, \n \t \r
//     \b \f, \u00XX for the other characters below 32, and \uXXXX for each UTF-16 unit that the
//     code page cannot represent, so the path stays exact; the rest in the code page;
//   - the empty key is [""];
//   - an array element is [i], i its zero-based index;
//   - a path that would start with "[" starts with ".[" instead: .[3].name, .[""].
// Example: .observatory.location, .[3].name, ."a b"[0], .a[""]. The message node and the
// string-part nodes carry no value and have no path. A file whose text is an object with the
// empty key as its only member, holding an array, reads back like an array file: its member's
// path is "." too.
//
// Go to path reads the same syntax back (ParseNodePath) and finds the node it names
// (FindNodeAtPath), so that a path written here always leads back to its node.
#pragma once

#include "viewer/node_tree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

// One step of a path: an object member by its key, or an array element by its position.
struct PathStep {
    bool isIndex = false;
    std::u16string key;  // a member's key
    uint64_t index = 0;  // an element's position (saturated at UINT64_MAX; no array is that long)

    friend bool operator==(const PathStep&, const PathStep&) = default;
};

// The node's path, narrow text in the code page; none for a node without a value.
std::optional<std::string> NodePath(const TJSONNode* node);

// The steps of the node's path from its file down; none for a node without a value.
std::optional<std::vector<PathStep>> NodePathSteps(const TJSONNode* node);

// The text of a path of these steps, as NodePath writes it ("." for none).
std::string PathText(const std::vector<PathStep>& steps);

// A path read from text: its steps, or why the text is no path.
struct ParsedPath {
    std::vector<PathStep> steps;
    // Empty for a path; else the reason and its place, e.g. "Expected \"]\" at character 4".
    std::string error;
};

// Reads a path in the syntax NodePath writes, with what jq also accepts of it: "." alone, then
// steps .key (an ASCII identifier, keywords included), ."quoted key", ["quoted key"] and [i]
// (decimal digits), each "[" step with or without a "." before it. A quoted key takes the
// escapes of a JSON string (\" \\ \/ \b \f \n \r \t \uXXXX). Blanks and line breaks
// around the path are ignored; inside it, only in quoted keys.
ParsedPath ParseNodePath(std::u16string_view text);

// Where a path leads in the tree.
struct PathTarget {
    // The node the path names; none when it leads nowhere.
    TJSONNode* node = nullptr;
    // The last node the path reached: the node itself, else the last one on its way that
    // exists (none when not even the first step led anywhere with one file).
    TJSONNode* reached = nullptr;
    // When it leads nowhere: why, e.g. ".store has no member \"items\"" (narrow).
    std::string failure;
};

// Makes a node's children as its first expansion does (the session's expanding event).
using MakeChildren = std::function<void(TJSONNode& node)>;

// Finds the node at the steps in one file: below `file`, a file node of several files, or, for
// none, among the top-level nodes of the one file. Makes the children of the nodes on the way
// through makeChildren, but only of nodes whose expansion lists values, so that a path that
// leads nowhere changes no node that is shown (no expand button goes away).
PathTarget FindNodeAtPath(TNodeTree& tree, TJSONNode* file, const std::vector<PathStep>& steps,
                          const MakeChildren& makeChildren);

// The component of one object key, without the path before it: .key, ."k e y" or [""].
std::string KeyPathComponent(std::u16string_view key);

} // namespace kavelo
