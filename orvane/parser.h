// The lenient JSON parser behind IOrvane::Parse and the loading of files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

class TOrvane;

// Adds the items of text to doc (see IOrvane::Parse). Wrapped: the text is parsed as the value of
// the empty key, as if it were preceded by {"": — its last character must be the closing "}"
// that goes with that, and positions in messages are those of the wrapped text. byteBase: for
// UTF-16LE text from a file's bytes, the offset of its first unit there, so that errors tell
// their byte offset.
void ParseText(TOrvane& doc, std::u16string_view text, bool wrapped = false,
               std::optional<uint64_t> byteBase = std::nullopt);

// How the bytes of a file encode the text: the code pages' readings, and UTF-8 after a byte-order
// mark (see platform::Utf8Reading).
enum class ByteEncoding : uint8_t { Cp1252, Utf8, Utf8Lenient };

// The same for the bytes of a text in that encoding, with the same result and messages as
// decoding the bytes to UTF-16 first and parsing that. The bytes hold no zero byte, and for UTF-8
// after a byte-order mark no overlong form of a character below U+0080 (see LenientNeedsDecoding).
// byteBase: the offset of the bytes in the file's (the length of its byte-order mark).
void ParseBytes(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, bool wrapped, uint64_t byteBase);

} // namespace orvane
