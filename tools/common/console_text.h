// The pieces that the command-line tools share: the --codepage option, and the texts they write
// to a terminal (UTF-8, line feeds only).
#pragma once

#include <string>
#include <string_view>

namespace kavelo {

// Sets the process's code page from an option's value, "1252" or "65001"; false (and nothing
// set) for any other value.
bool SetCodePageByName(std::string_view name);

// The text with every CR LF as LF; a lone CR stays.
std::string WithLineFeeds(std::string_view text);

// Appends UTF-16 text as UTF-8; a surrogate without its partner becomes U+FFFD.
void AppendUtf8(std::string& out, std::u16string_view text);

// Text in the process's code page as UTF-8.
std::string CodePageToUtf8(std::string_view narrowText);

} // namespace kavelo
