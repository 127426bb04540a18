// Parsing a large array text on several threads, with the same result as on one.
#pragma once

#include "orvane/parser.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// What a parse on several threads did, for tests and measures.
struct ParallelStats {
    unsigned chunks = 0;  // the text's chunks, each with a run but the first (0: one thread)
    unsigned workers = 0; // worker threads started
    unsigned taken = 0;   // runs taken
    unsigned givenUp = 0; // runs parsed, or begun, and given up
    uint64_t takenBytes = 0;  // of the text, in the runs taken
    // Of the text, parsed in runs given up: each at most its chunk and the part of the next one in
    // which the next run's start is guessed.
    uint64_t wastedBytes = 0;
    bool retried = false;     // memory ran out: the text was parsed again on one thread
};

// ParseText and ParseBytes of a wrapped text: when it is large (options.parallelThreshold), runs
// of the elements of its top-level array are parsed on worker threads meanwhile (options.threads
// in all, the calling one included), each with the same options, and the parse takes those that
// follow on from where it is. Same document, errors and messages as ParseText and ParseBytes; the
// worker threads have ended when it returns.
ParallelStats ParseTextInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options,
                                  std::optional<uint64_t> byteBase);
ParallelStats ParseBytesInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding,
                                   const ParseOptions& options, uint64_t byteBase);

// ParseTextFlat and ParseBytesFlat on several threads: when the text is large, runs of the
// elements of the top-level array of a wrapped text, or of the members of the root object of
// another, are parsed on worker threads as pieces of the flat record, and the parse takes those
// that follow on from where it is. The same record word for word, and the same refusal of a text
// that does not parse so; when memory runs out meanwhile, the record is made on this thread
// alone (pages restored first). stats: what was done.
bool ParseTextFlatInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
                             InputPages* pages = nullptr, ParallelStats* stats = nullptr);
bool ParseBytesFlatInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                              bool wrapped, InputPages* pages = nullptr, ParallelStats* stats = nullptr);

// On: a parse that reaches a chunk no worker has begun waits for one to parse it instead of
// going on over it by itself, so that every run is parsed on a worker (for tests and fuzzing,
// where the texts are small and the calling thread would mostly be first).
void AwaitParallelRuns(bool on) noexcept;

// The first "," at the shallowest depth in [from, from + window) of a text, found by a scan that
// takes the first quote followed by a colon as the end of a key; SIZE_MAX when there is none, or
// when quotes come but none of them is followed by a colon. Only a guess at an item boundary of
// the top-level array: the parse checks it.
size_t ProposeBoundary(std::u16string_view text, size_t from, size_t window) noexcept;
size_t ProposeBoundary(std::string_view bytes, size_t from, size_t window) noexcept;

} // namespace orvane
