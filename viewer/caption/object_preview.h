// The one-line preview of an object that its caption shows: "{}", or "{ a (i32) 1, b: "x"}",
// with " ..." in place of "}" when items were left out.
#pragma once

#include "orvane/orvane.h"
#include "viewer/caption/caption_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::access {
class Document;
class Record;
struct ValueRef;
}

namespace kavelo::caption {

// The preview of a document's items. Stops taking items once it holds 255 characters.
std::string ObjectPreview(orvane::IOrvane& doc);

// Cuts a narrow text to at most `limit` bytes without splitting a character of the code page.
std::string_view CutText(std::string_view text, size_t limit) noexcept;

class NarrowKeyCache;

// The preview of any document, appended to out.
void appendObjectPreview(CaptionText& out, orvane::IOrvane& doc, int cp);
// The preview of our own document, read from its records; keys, when given, narrows the keys
// (it must serve only keys that outlive it, see NarrowKeyCache).
void appendOwnDocumentPreview(CaptionText& out, const orvane::access::Document& doc, int cp, NarrowKeyCache* keys);
// The preview of an object read from a flat record, whose items are readable there
// (orvane::access::FlatItemsReadable): the same text as the preview of the document made of it.
void appendFlatObjectPreview(CaptionText& out, const orvane::access::Record& r, orvane::access::ValueRef object, int cp);
// The narrow text of a string read from a flat record, appended (only its first `units` UTF-16
// units when given).
void appendFlatString(CaptionText& out, const orvane::access::Record& r, orvane::access::ValueRef s, int cp,
                      size_t units = SIZE_MAX);

} // namespace kavelo::caption
