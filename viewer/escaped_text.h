// Narrow text that stays exact: each character the code page cannot hold is written as the
// \uXXXX escapes of its UTF-16 units, as a JSON string may hold it. For texts a user gives back
// to a program (a path, JSON text), where the code page's replacement character would change
// what they say.
#pragma once

#include <string>
#include <string_view>

namespace kavelo {

// Appends text narrowed to the code page; a character it lacks (its default character comes
// back) and a lone surrogate become \uXXXX escapes, lower-case hexadecimal.
void AppendNarrowEscaped(std::string& out, std::u16string_view text);

} // namespace kavelo
