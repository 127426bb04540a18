// The options of one parse and of one write: values handed to the call that uses them, so that
// two calls on two threads may read and write differently without touching each other.
//
// A ParseOptions or WriteOptions made without arguments, ParseOptions() or {}, holds the defaults:
// a ParseOptions reads the process-wide settings below at the moment it is made (the code page,
// DefaultArraysAsObjects, SetParallelParse), a WriteOptions has fixed ones. A call that takes no
// options makes its defaults when it is called, so it does what it did before options existed.
// Both are plain values (aggregates): copy them, change a field, pass them on; set fields by name
// with designated initializers (C++20) or one at a time. New fields come with defaults that keep
// the behaviour a caller had without them.
//
// Example: options
//   #include <orvane/load.h>
//   #include <orvane/platform/codepage.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
//       ParseOptions utf8;                  // the process's defaults, read now
//       if (utf8.codePage != orvane::platform::CP_WINDOWS_1252 || utf8.arraysAsObjects)
//           return 1;
//       utf8.codePage = orvane::platform::CP_UTF8; // for this call only
//       utf8.arraysAsObjects = true;
//       LoadResult r = LoadBytes("[\"\xC3\xA9\"]", utf8);
//       ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(r.document->GetItem(u"").unknown());
//       if (!array || array->GetItem(0).bstr() != BStr(u"\u00E9"))
//           return 1;
//       // The process's settings did not change: a call without options reads 1252.
//       if (LoadBytes("[\"\xC3\xA9\"]").document->ToString() != u"{\"\":[\"\u00C3\u00A9\"]}")
//           return 1;
//
//       ComPtr<IOrvane> doc = NewDocument();
//       Parse(*doc, u"{\"a\": [1, {\"b\": []}]}", ParseOptions());
//       WriteOptions indented;
//       indented.indent = 1;                // one blank per level
//       if (ToString(*doc, indented) != u"{\n \"a\": [\n  1,\n  {\n   \"b\": []\n  }\n ]\n}")
//           return 1;
//       return ToString(*doc, WriteOptions()) == doc->ToString() ? 0 : 1;
//   }
#pragma once

#include "orvane/platform/codepage.h"
#include "orvane/platform/export.h"

#include <cstddef>
#include <cstdint>
#include <optional>

ORVANE_API_BEGIN
namespace orvane {

// The process-wide default of ParseOptions::arraysAsObjects and of the array-object option of
// documents made by NewDocument: off unless changed. Read when an options value or a document is
// made; may be changed while other threads make them.
bool DefaultArraysAsObjects() noexcept;
void SetDefaultArraysAsObjects(bool on) noexcept;

// The process-wide defaults of ParseOptions::parallelThreshold (8 MiB to begin with) and
// ParseOptions::threads (0 to begin with). May be changed while other threads load.
void SetParallelParse(size_t thresholdBytes, unsigned threads = 0) noexcept;
size_t ParallelParseThreshold() noexcept;
unsigned ParallelParseThreads() noexcept;

// The options of one parse: of Parse(doc, text, options), and of loading (orvane/load.h:
// LoadText, LoadBytes, LoadFile), which decodes, parses and, for a large array text, parses on
// several threads with these same options on every thread.
struct ParseOptions {
    // How loading reads bytes without a byte-order mark: orvane::platform::CP_UTF8 as UTF-8
    // (shortest forms only, a malformed one becoming U+FFFD), any other value as Windows-1252.
    // Only the reading of such bytes: keys still compare through the process's code page
    // (orvane/platform/codepage.h), and UTF-16 text and text after a byte-order mark do not
    // depend on it. Default: orvane::platform::codePage().
    int codePage = orvane::platform::codePage();

    // Whether JSON arrays become IJSONArray objects (in a VT_UNKNOWN value) instead of variant
    // arrays, for every array of the text, nested ones included. A document that loading makes
    // keeps it as its own array-object option. Default: DefaultArraysAsObjects().
    bool arraysAsObjects = DefaultArraysAsObjects();

    // Loading only: an array text of at least this many bytes (UTF-16 text: two per character) is
    // parsed on several threads; SIZE_MAX never. The document, errors and messages are those of
    // a parse on one thread either way. Default: ParallelParseThreshold().
    size_t parallelThreshold = ParallelParseThreshold();

    // Loading only: how many threads parse such a text, the calling one included; 0 one per core
    // (at most 16), 1 the calling thread alone. Default: ParallelParseThreads().
    unsigned threads = ParallelParseThreads();

    // Loading only: comments, "//" up to the end of its line and "/*" up to "*/", outside strings
    // ("..." with its escapes, and '...'), are read as blanks before the text is parsed (line
    // breaks stay, so lines and columns of errors stay true). An unterminated "/*" runs to the
    // end of the text. LoadFile turns it on for names ending in ".jsonc" (".jsonc.jsonz"
    // compressed). Default: off.
    bool comments = false;

    // Loading only: the text is JSON Lines, one record per line (line feeds end lines; a CR
    // before one is a blank); the document holds the array of the records under the empty key,
    // as for a text that starts with "[". Lines of blanks only are skipped. Each record is read
    // by itself: a line that starts with "{" as a document, any other as the value of the empty
    // key, by the lenient rules. The first line that does not parse ends the loading: its error
    // is returned, its message beginning "Line N: " (N counting every line from 1), its position
    // that within the line, its byte offset that in the file; the records before it are kept.
    // LoadFile turns it on for names ending in ".jsonl", ".ndjson" or ".ldjson" (and those with
    // ".jsonz" after them). Default: off.
    bool lines = false;

    // Loading only: the text must be exactly JSON (CheckStrictJson, orvane/load.h): UTF-8, one
    // value, nothing lenient. A text that is not gives a DecodeReason::NotStrict error whose
    // message is what is wrong (a kStrict text of orvane/errors.h), at the first deviation, and
    // an empty document: nothing of it is loaded. A text that is holds any value at its root: a
    // root that is not an object is held as the value of the empty key (LoadResult::rootIsValue).
    // With `lines`, each record is checked by itself; with `comments`, the text after comments
    // became blanks. Default: off.
    bool strict = false;

    // Loading only: whether the new document reads its items from a flat record of the text, made
    // the first time they are asked for (the record keeps the text's bytes for as long as a
    // document of it has not made its items), or has them made while the text is parsed. The same
    // document, values, errors and messages either way; a reader that asks for most of a large
    // document at once holds less with the items made while parsing. The record is made on one
    // thread: an array text that these options give several threads (threads other than 1, at
    // least parallelThreshold long) has its items made while it is parsed on them. Default: on.
    bool flatRecord = true;
};

// How the writer writes floating-point numbers (VT_R8, VT_R4, VT_CY).
enum class NumberFormat : uint8_t {
    // Rounded to 15 significant digits, as IOrvane::ToString writes them: 0.1 + 0.2 gives 0.3,
    // and many doubles read back as a neighbour.
    General15,
    // The shortest digits that read back as the same double, in the same layout: 0.1 + 0.2
    // gives 0.30000000000000004, 1e300 1E300; negative zero "-0.0". No number changes when the
    // text is read back.
    Shortest,
};

// The options of one write: of ToString(doc, options), WriteUtf8 and the value writers
// ValueToString and WriteValueUtf8 (orvane/orvane.h).
struct WriteOptions {
    // Empty: the compact text that IOrvane::ToString gives. Set: the text laid out for people to
    // read, each member and element on a line of its own, indented by this many blanks per level
    // of nesting (0: lines without indentation), as ToIndentedString writes it. Default: empty.
    std::optional<unsigned> indent;

    // The text of floating-point numbers. Default: NumberFormat::General15, the text of ToString.
    NumberFormat numbers = NumberFormat::General15;

    // How many threads write UTF-8 (WriteUtf8, WriteIndentedUtf8's text, WriteValueUtf8), the
    // calling one included; 0 one per core (at most 16), 1 the calling thread alone. A large
    // array or object that is unchanged since it was parsed into a fresh document (several MiB of
    // text, read from its flat record) is cut into runs of items, which worker threads write, each
    // into a buffer of its own, and the calling thread hands them to the sink in order. The same
    // bytes, errors and messages as on one thread; only where the chunks end may differ (each
    // still at most kWriteChunkBytes), and the sink is called on the calling thread alone. The
    // UTF-16 writers (ToString) use one thread. Default: 1.
    unsigned threads = 1;
};

} // namespace orvane
ORVANE_API_END
