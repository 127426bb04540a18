// The lenient JSON parser behind IOrvane::Parse and the loading of files.
#pragma once

#include "orvane/options.h"
#include "orvane/platform/variant.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

class TOrvane;

// The owner of the units a flat parse reads, told as the parse goes on how far back it will not
// read again, so that the storage below may be given back while the rest is parsed (the record
// holds copies of its strings, not the units).
class InputPages {
public:
    // The parse reads nothing before upTo (a unit of its text) again, unless Restore comes first.
    virtual void Behind(const void* upTo) noexcept = 0;
    // Every unit given back is there again, as it was, for the text to be read again from its
    // start.
    virtual void Restore() noexcept = 0;

protected:
    ~InputPages() = default;
};

// How a parse into a fresh document is done (ParseText, ParseBytes).
struct FlatParse {
    bool record = true; // as a flat record (false: the mutable form, as the text is read)
    // The text goes once the parse ends (a loader's): the record holds copies of the units of its
    // strings and keys, repeated keys sharing them, instead of a copy of the whole text.
    bool copyUnits = false;
};

// The flat record's words of a run's items (ParseFlatRun): their tokens as the whole parse
// writes them, except that the index past each container counts from the piece's first word.
// For an array, the element types in order, each one that repeats the one before left out:
// unifying an array's type with the same type twice is unifying it once.
struct FlatPiece {
    struct Free {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint64_t[], Free> words;
    size_t wordCount = 0;
    size_t capacity = 0; // the words' room, which a later run may reuse
    // The units of its strings and keys, which the words' offsets count from.
    std::unique_ptr<unsigned char[], Free> heap;
    size_t heapBytes = 0;
    size_t heapCapacity = 0;
    uint64_t items = 0;
    std::vector<orvane::platform::VarType> types;
};

// Elements of the top-level array of a wrapped text, parsed by themselves (ParseElementRun),
// usually on another thread. A run starts at an item boundary inside that array after its first
// element, the position of the "," before the run's first element, and is parsed from there in
// the very state the whole parse has at such a boundary. A run of a flat parse (ParseFlatRun) is
// the same for the members of the root object of a text that is not wrapped.
struct ElementRun {
    size_t start = 0;
    // The run ends at the first item boundary at or past it (SIZE_MAX: none). Reaching it inside
    // an element, the run ends at its last item boundary before it instead: no run that starts
    // there can follow on, so parsing on would only be done again.
    size_t stop = 0;
    std::vector<orvane::platform::Variant> elements;
    FlatPiece flat; // of a flat parse, in place of the elements
    size_t end = 0;      // where it ended: an item boundary, or the "]" that closes the array
    bool closed = false; // it ended at that "]"
    // It ended at one of those, not inside an element that the text leaves open, nor stopped.
    bool finished = false;
    // Set by another thread once the run can no longer be taken: its parse stops soon after,
    // unfinished.
    const std::atomic<bool>* cancel = nullptr;
};

// Runs offered to a parse, in the order of the text.
class ElementRuns {
public:
    virtual ~ElementRuns() = default;
    // Where the next run starts (SIZE_MAX: there is none). The parse calls Take once it is there
    // or past it.
    virtual size_t NextStart() const noexcept = 0;
    // The parse is at pos, at or past NextStart(); boundary: there at an item boundary of a
    // top-level array, after its first item. The next run, once it is parsed, when it starts at
    // pos at such a boundary and was parsed without an error; null otherwise. Either way the run
    // is done with: the parse goes on by itself up to the start of the next. The elements of the
    // run returned are the parse's to take until the next call.
    virtual ElementRun* Take(size_t pos, bool boundary) = 0;
    // The first unit of the text that a run may still read (SIZE_MAX: none), besides those the
    // parse reads itself: no text before it is given back (InputPages).
    virtual size_t ReadFrom() const noexcept { return 0; }
};

// Adds the items of text to doc (see IOrvane::Parse), with the options of the call (the code page
// and the parallel fields are for loading, which chooses the encoding and the runs). Wrapped: the text is parsed as the value of
// the empty key, as if it were preceded by {"": — its last character must be the closing "}"
// that goes with that, and positions in messages are those of the wrapped text. byteBase: for
// UTF-16LE text from a file's bytes, the offset of its first unit there, so that errors tell
// their byte offset.
// runs: elements parsed ahead, which a parse into a document holding no items may take in
// place of parsing them itself.
// Returns whether the root's closing "}" was read (for a wrapped text, the one that goes with {":).
// flat: a parse into a document without records (and without runs) writes a flat record that the
// document reads its items from when asked (orvane/flat_record.h), unless flat.record is false;
// the mutable form is filled as the text is read then. Both give the same document, errors and
// messages.
bool ParseText(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped = false,
               std::optional<uint64_t> byteBase = std::nullopt, ElementRuns* runs = nullptr, FlatParse flat = {});

// The unified element type of an array after one more element of type t (none is VT_EMPTY), by
// which the parser types an array. The order matters: [1.5, 3000000000] is VT_VARIANT,
// [3000000000, 1.5] VT_R8.
orvane::platform::VarType UnifyElementType(orvane::platform::VarType so, orvane::platform::VarType t) noexcept;

// How the bytes of a file encode the text: the code pages' readings, and UTF-8 after a byte-order
// mark (see orvane::platform::Utf8Reading).
enum class ByteEncoding : uint8_t { Cp1252, Utf8, Utf8Lenient };

// The same for the bytes of a text in that encoding, with the same result and messages as
// decoding the bytes to UTF-16 first and parsing that. The bytes hold no zero byte, and for UTF-8
// after a byte-order mark no overlong form of a character below U+0080 (see LenientNeedsDecoding).
// byteBase: the offset of the bytes in the file's (the length of its byte-order mark).
void ParseBytes(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, bool wrapped,
                uint64_t byteBase, ElementRuns* runs = nullptr, FlatParse flat = {});

// Only the flat record: true when doc, which has no records, now reads the text's items from a
// record (or the text has none); false when the text cannot be read so (an error, or beyond the
// record's fields), doc then untouched for a parse of the mutable form to meet the error.
// pages: the owner of a text that goes once the parse ends (a loader's): the record holds copies
// of the units of its strings and keys, as FlatParse::copyUnits, and pages is told how far the
// parse has gone, that the text behind may be given back (restored before the text is parsed
// again); without it the record holds a copy of the whole text. runs: pieces of the record parsed ahead (ParseFlatRun), taken
// where they follow on; the record is the same word for word, but that repeated keys may share
// other copies of their units. outOfMemory: set when it was memory that ran out.
bool ParseTextFlat(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
                   InputPages* pages = nullptr, ElementRuns* runs = nullptr, bool* outOfMemory = nullptr);
bool ParseBytesFlat(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                    bool wrapped, InputPages* pages = nullptr, ElementRuns* runs = nullptr,
                    bool* outOfMemory = nullptr);

// Parses many texts one after another, each as ParseText or ParseBytes parses it (with the same
// document, errors and messages), but with one parser whose storage stays from one text to the
// next: its stacks, its element buffer, its key strings (shared by the documents of every text, as
// they are within one) and the words of a flat record. For many small texts, the records of JSON
// Lines, where making a parser for each would cost more than parsing it. Not for runs.
class RecordParser {
public:
    // keyHint: about how long the texts are in all, which sizes the key cache.
    RecordParser(const ParseOptions& options, size_t keyHint);
    ~RecordParser();
    RecordParser(const RecordParser&) = delete;
    RecordParser& operator=(const RecordParser&) = delete;

    // As ParseText(doc, text, options, wrapped, byteBase, nullptr, flat).
    bool Parse(TOrvane& doc, std::u16string_view text, bool wrapped, std::optional<uint64_t> byteBase, FlatParse flat);
    // As ParseBytes(doc, bytes, encoding, options, wrapped, byteBase, nullptr, flat), and whether
    // the root's closing "}" was read.
    bool Parse(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, bool wrapped, uint64_t byteBase,
               FlatParse flat);
    // A text that is one value alone, followed by a "]" as its last unit: true when it is
    // exactly that, a value, any blanks and the "]", and out is then the value, as a wrapped parse
    // of the text (with "}" in place of its "]") stores it under the empty key. False for any
    // other text, or an error: it is then to be parsed as ever, into a document.
    bool ParseValue(std::u16string_view text, orvane::platform::Variant& out);
    bool ParseValue(std::string_view bytes, ByteEncoding encoding, orvane::platform::Variant& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Parses run.start up to run.stop of a wrapped text (as ParseText or ParseBytes would see it):
// fills run.elements, run.end, run.closed and run.finished, with the options of the whole parse. Raises what a
// parse raises; the run is then of no use.
void ParseElementRun(std::u16string_view text, const ParseOptions& options, ElementRun& run);
void ParseElementRun(std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, ElementRun& run);

// The same as a piece of a flat record, in run.flat: elements of the top-level array of a wrapped
// text, members of the root object of another (ParseTextFlat, ParseBytesFlat).
// copyUnits: the strings and keys as copies of their units, for a parse given InputPages.
void ParseFlatRun(std::u16string_view text, const ParseOptions& options, bool wrapped, ElementRun& run,
                  bool copyUnits = false);
void ParseFlatRun(std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, bool wrapped,
                  ElementRun& run, bool copyUnits = false);

} // namespace orvane
