// The pieces that the command-line tools share: the --codepage option, and the texts they write
// to a terminal (UTF-8, line feeds only).
#pragma once

#include "orvane/load.h"

#include <optional>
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

// UTF-8 text as a terminal may show it, as ls does: every control character (U+0000..U+001F,
// U+007F, and U+0080..U+009F, which a terminal may take as the start of a command) becomes "?",
// so that a text cannot move the cursor, set the title or end a line. Everything else stays.
std::string VisibleOnTerminal(std::string_view utf8);

// A parse error of a loaded file as the tools report it, in UTF-8 and ending in a line feed:
// "<program>: <file>:<line>:<column>: " and the library's message (its excerpt on the next line).
std::string ParseErrorText(std::string_view program, std::string_view fileName, const orvane::EJSONDecodeException& e,
                           const std::optional<orvane::TextPlace>& place);

// Whether standard output is a terminal.
bool StandardOutputIsTerminal() noexcept;

} // namespace kavelo
