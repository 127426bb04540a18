// The loading of JSON Lines (orvane/load_lines.cpp), and the pieces of loading it shares with the
// rest of it (orvane/load.cpp).
#pragma once

#include "orvane/load.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::loading {

// The records of a JSON Lines text (ParseOptions::lines) as the array under the empty key, its
// error placed in the text. The records of a flat record read their bytes where they are, and
// keep the buffer for as long as one of them does.
LoadResult LoadLines(ByteBuffer&& bytes, const ParseOptions& options);

// From orvane/load.cpp.
// A new empty document with the array-object option of the options, and no error.
LoadResult EmptyDocument(const ParseOptions& options);
std::u16string DecodeUtf16Le(std::string_view bytes);
// Bytes without a byte-order mark in the code page (UTF-8 for 65001, else Windows-1252).
std::u16string DecodeAnsi(std::string_view bytes, int codePage);
std::string_view UpToZero(std::string_view bytes) noexcept;
// Whether UTF-8 read leniently holds a form of a character below U+0080: the parser then reads
// the text decoded, not its bytes.
bool HoldsOverlongAscii(std::string_view bytes) noexcept;
// The byte in UTF-8 read leniently where UTF-16 unit `index` of its text starts.
size_t LenientUnitOffset(std::string_view bytes, size_t index) noexcept;
// The length of the text's byte-order mark: 2 for UTF-16LE, 3 for UTF-8, else 0.
size_t MarkLength(std::string_view bytes) noexcept;
// An empty document with the refusal of exact JSON.
LoadResult NotStrict(const StrictDeviation& deviation, const ParseOptions& options);
// The line and column of the result's error in the file's bytes.
LoadResult Placed(LoadResult result, std::string_view bytes, int codePage);

} // namespace orvane::loading
