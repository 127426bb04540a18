// The lenient JSON parser behind IOrvane::Parse and the loading of files.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

class TOrvane;

// Adds the items of text to doc (see IOrvane::Parse). Wrapped: the text is parsed as the value of
// the empty key, as if it were preceded by {"": — its last character must be the closing "}"
// that goes with that, and positions in messages are those of the wrapped text.
void ParseText(TOrvane& doc, std::u16string_view text, bool wrapped = false);

// How the bytes of a file encode the text: the code pages' readings, and UTF-8 after a byte-order
// mark (see platform::Utf8Reading).
enum class ByteEncoding : uint8_t { Cp1252, Utf8, Utf8Lenient };

// The same for the bytes of a text in that encoding, with the same result and messages as
// decoding the bytes to UTF-16 first and parsing that. The bytes hold no zero byte, and for UTF-8
// after a byte-order mark no overlong form of a character below U+0080 (see LenientNeedsDecoding).
void ParseBytes(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, bool wrapped = false);

} // namespace orvane
