// The lenient JSON parser behind IOrvane::Parse.
#pragma once

#include <string_view>

namespace orvane {

class TOrvane;

// Adds the items of text to doc (see IOrvane::Parse).
void ParseText(TOrvane& doc, std::u16string_view text);

} // namespace orvane
