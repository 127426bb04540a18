// The parent's own library, which uses orvane in its interface.
#pragma once

#include <orvane/orvane.h>

#include <string>

// The text as a document, written back compact, in UTF-8.
std::string Compact(std::u16string_view text);
