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
#pragma once

#include "viewer/node_tree.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavelo {

// The node's path, narrow text in the code page; none for a node without a value.
std::optional<std::string> NodePath(const TJSONNode* node);

// The component of one object key, without the path before it: .key, ."k e y" or [""].
std::string KeyPathComponent(std::u16string_view key);

} // namespace kavelo
