// Loading JSON files as the Kavelo viewer does: reading a file's bytes (inflating ".jsonz" files),
// reading them as text by their byte-order mark or the code page, making a top-level array the
// value of the empty key, and parsing the text into a new document. The bytes are parsed as they
// are, without a UTF-16 copy of the whole text; the result is the same as decoding them with
// DecodeText and parsing that.
//
// Loading needs zlib, for ".jsonz" files; it is the target orvane::load, beside orvane::orvane.
// Every function may be called from any thread; the documents it returns follow the library's
// thread rule (one thread at a time per document and its values). Results are the caller's: the
// document comes with one reference held by the LoadResult. A parse error is handed back with
// the document (filled up to the error), not raised; its byteOffset() tells where in the file's
// bytes the error lies.
//
// Example: loading
//   #include <orvane/load.h>
//   #include <orvane/platform/codepage.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252); // for files without a byte-order mark
//       // A UTF-8 byte-order mark and a top-level array, which becomes the empty key's value.
//       LoadResult r = LoadBytes("\xEF\xBB\xBF[1, \"\xC3\xA9t\xC3\xA9\"]");
//       if (r.error || r.document->ToString() != u"{\"\":[1,\"\u00E9t\u00E9\"]}")
//           return 1;
//
//       // Code page 1252 text with an error after its first item.
//       LoadResult bad = LoadBytes("{\"\xE9\": 1, \"b\": $}");
//       if (!bad.error || bad.error->reason() != DecodeReason::UnrecognizedValue)
//           return 1;
//       // The excerpt's position counts characters from 1, the offset bytes from 0.
//       if (bad.error->position() != 16 || bad.error->byteOffset() != 15u)
//           return 1;
//       if (bad.document->GetItem(u"\u00E9").i2() != 1) // what came before the error
//           return 1;
//
//       try {
//           LoadFile("/no/such/folder/file.json");
//           return 1;
//       } catch (const orvane::platform::EFOpenError& e) {
//           if (e.message() != "Cannot open file \"/no/such/folder/file.json\". No such file or directory")
//               return 1;
//       }
//       return 0;
//   }
#pragma once

#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/export.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

ORVANE_API_BEGIN
namespace orvane {

// Bytes read for loading, in storage of their own that is never filled with zeros first. Moves, never copies; the bytes stay valid as long as the object.
// Compares and converts like a string of its bytes.
class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    const char* data() const noexcept { return data_; }
    char* data() noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return std::string_view(data_, size_); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    friend bool operator==(const ByteBuffer& a, std::string_view b) noexcept { return a.view() == b; }

    // Room for n bytes in all, keeping the first size(). Raises
    // EOutOfMemory when memory runs out.
    void reserve(size_t n);
    // The number of bytes held, at most what reserve made room for; new bytes are not set.
    void resize(size_t n) noexcept { size_ = n; }
    size_t capacity() const noexcept { return capacity_; }

    // Every buffer has this many writable bytes after its end, beyond its capacity: loading puts
    // the closing brace of a wrapped array there.
    static constexpr size_t kSlack = 2;

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Loading parses an array text of at least ParseOptions::parallelThreshold bytes on up to
// ParseOptions::threads threads (orvane/options.h): runs of the array's elements are parsed ahead
// on worker threads, with the options of the call, and taken in while they follow on from where
// the parse is. The document, errors and messages are those of a parse on one thread; the
// workers have ended when loading returns.

// The largest file content, plain or inflated, that loading takes in: a quarter of the memory
// the process may have (the machine's, an address-space limit, a control group's limit; at least
// 64 MiB), since the text and the document need several times as much again.
size_t MaxLoadBytes() noexcept;

// The whole content of a regular file. The name goes to the file system as it is. Raises
// EFOpenError ("Cannot open file "<full path>". <reason>") when the file cannot be opened or read,
// or is not a regular file; EOutOfMemory when it is larger than maxBytes or memory runs out.
// The file is read, not mapped: a mapping would end the process with SIGBUS when another process
// shortens the file (a log rotated by truncation, say) while its bytes are parsed.
ByteBuffer ReadFileBytes(const std::string& fileName, size_t maxBytes = MaxLoadBytes());

// Everything that can be read from standard input, whatever it is (a pipe, a terminal, a file).
// Raises EFOpenError ("Cannot open file "-". <reason>") when reading fails, EOutOfMemory beyond
// maxBytes.
ByteBuffer ReadStandardInput(size_t maxBytes = MaxLoadBytes());

// What was wrong with compressed data that still gave a text: the stream was cut short (the data
// ended before the stream's end), or other bytes followed its end. The text is what was
// inflated either way; Message() says what happened, for the user.
struct ZlibDamage {
    enum class Kind : uint8_t { CutShort, TrailingBytes } kind;
    uint64_t bytes; // CutShort: the bytes inflated before the cut; TrailingBytes: how many followed
    std::string Message() const;
};

// The bytes of a zlib stream, inflated up to the end of the stream; bytes after it are ignored,
// and a stream that stops early gives what was inflated so far. Either of these is told through
// `damage` when it is given (and left empty otherwise). Raises EZDecompressionError ("Error")
// for data that is not a zlib stream or fails its check, EOutOfMemory when the output would
// exceed maxBytes or memory runs out.
ByteBuffer InflateZlib(std::string_view compressed, size_t maxBytes = MaxLoadBytes(),
                       std::optional<ZlibDamage>* damage = nullptr);

// Whether a file name names a compressed file: its last six bytes are ".jsonz", exactly.
bool IsCompressedFileName(std::string_view fileName) noexcept;

// Whether a file name names JSON Lines (ParseOptions::lines): it ends in ".jsonl", ".ndjson" or
// ".ldjson", or in one of these followed by ".jsonz"; compared byte for byte, as ".jsonz" is.
bool IsJsonLinesFileName(std::string_view fileName) noexcept;

// Whether a file name names JSON with comments (ParseOptions::comments): it ends in ".jsonc" or
// ".jsonc.jsonz".
bool IsCommentedFileName(std::string_view fileName) noexcept;

// The bytes of the text a file holds: inflated for a compressed file name, as read otherwise.
// Raises what ReadFileBytes and InflateZlib raise; damaged compressed data is told through
// `damage` as InflateZlib tells it.
ByteBuffer ReadFileContent(const std::string& fileName, size_t maxBytes = MaxLoadBytes(),
                           std::optional<ZlibDamage>* damage = nullptr);

// UTF-8 to UTF-16. A four-byte form becomes a surrogate pair; each malformed sequence (a stray
// continuation byte, a lead byte without its continuation bytes, a byte that starts no form, a
// value beyond U+10FFFF) becomes U+FFFD and decoding goes on after it.
std::u16string DecodeUtf8(std::string_view bytes);

// The text of a file's bytes: empty for no bytes; after FF FE, UTF-16LE (an odd last byte is
// dropped); after EF BB BF, UTF-8 up to the first zero byte; else the code page (1252, or 65001
// with strict UTF-8) up to the first zero byte, as ParseOptions::codePage reads it.
std::u16string DecodeText(std::string_view bytes, int codePage = orvane::platform::codePage());

// Where text exact JSON (RFC 8259) stops being so: the 0-based offset of the first byte that
// cannot continue a JSON text (the size of the bytes when the text ends too early) and what is
// wrong there, one of the kStrict texts of orvane/errors.h.
struct StrictDeviation {
    uint64_t byteOffset;
    const char* what;
};

// Checks that bytes are exactly one JSON text as RFC 8259 defines it: UTF-8 (well-formed, an
// optional byte-order mark EF BB BF ignored), one value of any kind with only blanks (space, tab,
// line feed, carriage return) around it, strings in double quotes with the standard escapes and
// no raw control characters, numbers without leading zeros, "+", hexadecimal or a bare point,
// keys in double quotes with ":", items separated by ",", nothing after the value, nothing
// missing. Returns the first deviation, or nothing for such a text. Nesting depth is limited only
// by memory (no recursion); raises nothing but EOutOfMemory.
std::optional<StrictDeviation> CheckStrictJson(std::string_view bytes);

// A place in a text, as editors and compilers give it: the line (1 for the first; a line feed
// starts the next) and the column (1 for a line's first character), both counting from 1.
struct TextPlace {
    uint64_t line = 1;
    uint64_t column = 1;
};

// The place of the character that starts at byte `offset` of a file's bytes, read as loading reads
// them: characters are UTF-16 units after FF FE (a surrogate pair counts once), UTF-8 forms after
// EF BB BF or when codePage is 65001 (orvane::platform::CP_UTF8), bytes otherwise. An offset past
// the end gives the end's place.
TextPlace PlaceOfByte(std::string_view bytes, uint64_t offset, int codePage = orvane::platform::codePage()) noexcept;

// A loaded document and, when its text did not parse to the end, the parse error. The document is
// never null: after an error it holds the items parsed before it.
struct LoadResult {
    ComPtr<IOrvane> document;
    std::optional<EJSONDecodeException> error;
    // LoadFile of a ".jsonz" file whose compressed data is cut short or followed by other bytes:
    // what is wrong (ZlibDamage::Message()). The document is loaded from what was inflated, and
    // `error` is a parse error of that text, if it has one.
    std::optional<std::string> damage;
    // Loading from bytes (LoadBytes, LoadFile), with a parse error: where it lies in the file, as
    // PlaceOfByte gives the error's byteOffset() (the end of the text for an error without one).
    std::optional<TextPlace> errorPlace;
    // The text's root is not an object: an array (its first character other than a blank is
    // "["), JSON Lines, or with ParseOptions::strict any value. The document holds that value
    // under the empty key (and, after lenient text, whatever else the text held).
    bool rootIsValue = false;
};

// Each loading function takes the options of its parse (orvane/options.h); without them, the
// process's defaults as they are when it is called. The new document's array-object option is
// options.arraysAsObjects.

// Decoded text as a document: a text whose first character is "[" becomes the value of the empty
// key, then the text is parsed into a new document. A parse error is returned, not raised; any
// other error (a number that cannot be converted, out of memory) is raised.
LoadResult LoadText(std::u16string text, const ParseOptions& options = ParseOptions());

// Bytes as a document: the same document and error as
// LoadText(DecodeText(bytes, options.codePage), options), parsed from the bytes themselves. The
// second form may write into the buffer it takes, which saves a copy of an array text.
LoadResult LoadBytes(std::string_view bytes, const ParseOptions& options = ParseOptions());
LoadResult LoadBytes(ByteBuffer&& bytes, const ParseOptions& options = ParseOptions());

// A file as a document: read (and inflated) as ReadFileContent does, then as LoadBytes, with
// `lines` and `comments` also on for the file names that ask for them. Errors
// of reading and inflating are raised, damaged compressed data is told in `damage`; the bytes are
// released before the call returns.
LoadResult LoadFile(const std::string& fileName, const ParseOptions& options = ParseOptions());

} // namespace orvane
ORVANE_API_END
