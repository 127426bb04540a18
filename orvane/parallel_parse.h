// Parsing a large array text on several threads, with the same result as on one.
#pragma once

#include "orvane/parser.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// ParseText and ParseBytes of a wrapped text: when it is large (options.parallelThreshold), runs
// of the elements of its top-level array are parsed on up to options.threads worker threads
// meanwhile, each with the same options, and the parse takes those that follow on from where it
// is. Same document, errors and messages as ParseText and ParseBytes; the worker threads have
// ended when it returns. Returns the number of runs taken.
unsigned ParseTextInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options,
                             std::optional<uint64_t> byteBase);
unsigned ParseBytesInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                              uint64_t byteBase);

// The first "," at the shallowest depth in [from, from + window) of a text, found by a scan that
// takes the first quote followed by a colon as the end of a key; SIZE_MAX when there is none, or
// when quotes come but none of them is followed by a colon. Only a guess at an item boundary of
// the top-level array: the parse checks it.
size_t ProposeBoundary(std::u16string_view text, size_t from, size_t window) noexcept;
size_t ProposeBoundary(std::string_view bytes, size_t from, size_t window) noexcept;

} // namespace orvane
