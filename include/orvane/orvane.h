// Orvane: the JSON document library's public interfaces.
//
// A document (IOrvane) holds one JSON object: key/value items in the order their keys were first
// stored. Values are Variants (orvane/platform/variant.h); a nested object is another document in
// a VT_UNKNOWN value, an array a one-dimensional variant array with low bound 0, or an IJSONArray
// object in a VT_UNKNOWN value when the document's array-object option is on. Parsed values are
// VT_NULL, VT_BOOL, VT_I2 (integers 0 to 127), VT_I4 (other integers of magnitude below 2^31),
// VT_I8, VT_R8 (numbers with a point or an exponent) and VT_BSTR (strings and unquoted words).
//
// Objects. The library creates every object and hands it out as a counted interface reference
// (ComPtr, orvane/platform/interfaces.h); an object is destroyed when its last reference goes. A
// document holds counted references to its nested documents and array objects, so it lives as
// long as anyone refers to it; a document that holds itself, directly or through its children,
// is never freed. Methods return their results directly and report failures by raising
// exceptions (orvane/errors.h), never status codes. Every method may raise EOutOfMemory ("Out of
// memory") when memory runs out; the items stored before stay as they were (Parse keeps what it
// had stored, as after a parse error).
//
// Copies. Values handed out (GetItem, Value, ToVarArray) are copies: strings and arrays are
// copied (shared copy-on-write, so writing a copy never changes the document), interface values
// share the object, so a nested document read out is the document itself.
//
// Threads. Nothing is locked and reference counts are not atomic: a document, everything
// reachable from it and every copy of its values belong to one thread at a time. Different
// documents may be used on different threads. The parser and the writer read and write "." as
// the decimal separator whatever the locale, and change no process-wide setting.
//
// Keys. Keys are UTF-16 strings compared through their narrow form in the process's code page
// (orvane/platform/codepage.h): each key is converted to the code page, a character it cannot
// represent becoming "?", and the bytes are compared. Two keys that differ only in such
// characters (α and β under code page 1252) are one and the same key. Set the code page before
// documents are filled, and keep it while they live.
//
// Removal is logical. Delete and Clear make items stale: a stale item is invisible to GetItem,
// ToString, ToVarArray and cursors, but keeps its record, its place in storage order and, for a
// nested document, the document itself (emptied), so that parsing into a cleared document reuses
// them (IJSONRecycle below). A key, once stored, keeps its place for the document's life.
//
// Example: documents
//   #include <orvane/orvane.h>
//   #include <orvane/platform/codepage.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252); // keys compare in this code page
//       ComPtr<IOrvane> doc = NewDocument();               // the caller's one reference
//       doc->SetItem(u"name", Variant::fromString(u"Ada"));
//       doc->SetItem(u"year", Variant::fromI4(1843));
//       Variant year = doc->GetItem(u"year");              // a copy of the value
//       if (year.vt() != orvane::platform::VT_I4 || year.i4() != 1843)
//           return 1;
//       if (!doc->GetItem(u"missing").isNull())            // absent keys read as VT_NULL
//           return 1;
//       doc->Delete(u"name");                              // stale: invisible from now on
//       if (!doc->GetItem(u"name").isNull())
//           return 1;
//       doc->SetItem(u"name", Variant::fromString(u"Ada Lovelace")); // back at its old place
//       Variant rows = doc->ToVarArray(); // n × 2: keys and values, in storage order
//       if (rows.array().get(0, 0).bstr() != BStr(u"name") || rows.array().count(1) != 2)
//           return 1;
//       doc->SetItem(u"\u03B1", Variant::fromI4(1));       // α and β are both "?" in 1252:
//       if (doc->GetItem(u"\u03B2").i4() != 1)             // one key
//           return 1;
//       return 0;
//   }
#pragma once

#include "orvane/errors.h"
#include "orvane/options.h"
#include "orvane/platform/export.h"
#include "orvane/platform/interfaces.h"
#include "orvane/platform/variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

ORVANE_API_BEGIN
namespace orvane {

using orvane::platform::BStr;
using orvane::platform::ComPtr;
using orvane::platform::GUID;
using orvane::platform::IUnknown;
using orvane::platform::Variant;
using orvane::platform::VarArray;
using orvane::platform::VarType;

// A forward-only cursor over key/value pairs: a document's current items in storage order
// (keys are the item keys), an array object's elements (keys "0" upward), or, inside the writer,
// a variant array's elements (keys from its low bound upward).
//
// Calling order: loop on MoveNext and read Key, Value or ValueRef after each true result; or ask
// Eof first to tell an empty collection from a non-empty one, then loop on MoveNext. There is no
// reset: a fresh walk takes a fresh cursor. Past the end every MoveNext returns false.
//
// Lifetime: a document's cursor holds no counted reference to its document; the caller keeps the
// document alive while it walks. An array object's cursor holds its array.
//
// A cursor does not check that the item it stands on is still current: after Delete or Clear of
// that item, Key still gives its key, Value the emptied value, and SetValue writes into the stale
// item without making it current. Items added during a walk of a document are reached when the
// walk gets there.
//
// Example: cursors
//   #include <orvane/orvane.h>
//
//   #include <string>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"a\": 1, \"b\": 2, \"c\": 3}");
//       doc->Delete(u"b");
//       // The cursor holds no reference to doc: doc lives while the cursor is used.
//       ComPtr<IJSONEnumerable> items = orvane::platform::query<IJSONEnumerable>(doc);
//       ComPtr<IJSONEnumerator> e = items->NewEnumerator();
//       if (e->Eof()) // false: a current item lies ahead
//           return 1;
//       std::u16string keys;
//       int sum = 0;
//       while (e->MoveNext()) { // stale items are skipped
//           keys += e->Key().view();
//           sum += e->ValueRef().i2(); // the stored value itself, no copy
//       }
//       if (keys != u"ac" || sum != 4 || !e->Eof())
//           return 1;
//       try {
//           e->Value(); // past the end
//           return 1;
//       } catch (const ERangeError& error) {
//           if (error.message() != "Out of range")
//               return 1;
//       }
//       return 0;
//   }
struct IJSONEnumerator : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0003, {0xC0, 0, 0, 0, 0, 0, 0, 0x03}};
    // Whether no current item lies at the cursor or after it (before the first MoveNext: in the
    // whole collection). Does not move. True on the last item only after a MoveNext past it.
    virtual bool Eof() = 0;
    // Moves to the next current item or element; false, and past the end, when there is none.
    virtual bool MoveNext() = 0;
    // The key of the item (a document), or the index in decimal (arrays; also before the first
    // MoveNext, "-1", and past the end). A document's cursor raises ERangeError ("Out of range")
    // when it stands on no item.
    virtual BStr Key() = 0;
    // A copy of the value. Raises ERangeError ("Out of range") when the cursor stands on no item
    // or element; a variant array's cursor raises the platform's EVariantBadIndexError.
    virtual Variant Value() = 0;
    // Replaces the value with a copy of value (converted to the element type of a typed variant
    // array, which may raise the conversion error). Range errors as for Value.
    virtual void SetValue(const Variant& value) = 0;
    // The stored value itself, without a copy; writing through it changes the collection. For a
    // document it stays valid until the next key is added to the document; for an array object
    // while the object lives. A variant array's cursor gives its own copy of the element
    // instead (writing it does not reach the array). Range errors as for Value.
    virtual Variant& ValueRef() = 0;

protected:
    ~IJSONEnumerator() = default;
};

// What documents and array objects answer to hand out a cursor over themselves.
struct IJSONEnumerable : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0004, {0xC0, 0, 0, 0, 0, 0, 0, 0x04}};
    // A new cursor, before the first item, with one reference held by the caller.
    virtual ComPtr<IJSONEnumerator> NewEnumerator() = 0;

protected:
    ~IJSONEnumerable() = default;
};

// A document: one JSON object. Made by NewDocument; also answers IJSONEnumerable (a cursor over
// its current items) and IJSONRecycle.
//
// Example: writing
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"id\": 7, \"tags\": [\"a\", \"b\"], \"child\": {\"ok\": true}}");
//       doc->SetItem(u"ratio", Variant::fromR8(0.25));
//       doc->SetItem(u"big", Variant::fromR8(1e20));
//       // Compact: no blanks, items in storage order, 15 significant digits.
//       if (doc->ToString() != u"{\"id\":7,\"tags\":[\"a\",\"b\"],\"child\":{\"ok\":true},"
//                              u"\"ratio\":0.25,\"big\":1E20}")
//           return 1;
//       // A value JSON has no text for fails the call, naming where it lies.
//       doc->SetItem(u"bad", Variant()); // VT_EMPTY
//       try {
//           doc->ToString();
//           return 1;
//       } catch (const EJSONEncodeException& e) {
//           if (e.message() != "Unsupported variant type 0000 \"bad\"")
//               return 1;
//       }
//       if (EncodeString(u"say \"hi\"\n") != u"\"say \\\"hi\\\"\\n\"")
//           return 1;
//       return 0;
//   }
struct IOrvane : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0001, {0xC0, 0, 0, 0, 0, 0, 0, 0x01}};
    // A copy of the value of the current item with that key; VT_NULL when the key was never
    // stored, its item is stale, or its value is null.
    virtual Variant GetItem(std::u16string_view key) = 0;
    // Stores a copy of value, of any kind, under key and makes the item current; a new key goes
    // after every key stored before, an old one keeps its place.
    virtual void SetItem(std::u16string_view key, const Variant& value) = 0;
    // Reads a JSON text into the document, in one pass without recursion (any nesting depth).
    // Lenient: the root's braces, quotes around keys and separators may be missing; key and value
    // may be separated by ":", "=", ":=" or nothing, items by ",", ";" or nothing; Pascal strings
    // ('It''s'#32#$41) and "$" hexadecimal integers are taken, and an unquoted word other than
    // true, false or null is a string. A key that occurs twice keeps its last value; two objects
    // under one key merge.
    // Adds to the document: it does not clear it (call Clear first to replace the contents,
    // reusing its records and nested documents). Nested objects become documents attached at
    // their "{"; a key whose kept value is an IOrvaneArray gets its element objects as text
    // (IOrvaneArray::AddJSON) instead.
    // Arrays become array objects when the document's array-object option is on; the free
    // function Parse(doc, text, options) below takes that from the options of the call instead.
    // Raises EJSONDecodeException (messages, reasons and positions in orvane/errors.h); a number
    // the conversion rejects raises EConvertError ("'1.5-3' is not a valid floating point
    // value"). What was stored before the error stays in the document; arrays still open are
    // lost. Missing braces, commas and colons are never reported.
    virtual void Parse(std::u16string_view text) = 0;
    // The document as compact JSON text: current items in storage order, no blanks, strings
    // escaped as EncodeString does, numbers in the 15-digit general format with "." (1E20, 1E-5,
    // INF, NAN), dates as "yyyy-mm-ddThh:nn:ss.zzz". Any nesting depth. Raises
    // EJSONEncodeException for a value it cannot write ("Unsupported variant type " + kind, "No
    // supported interface found on object", "Circular reference" for a document that contains
    // itself; each followed by the item path), and EJSONException ("VarArray: multi-dimensional
    // arrays not supported") for a variant array of two or more dimensions. The document is
    // never changed.
    virtual std::u16string ToString() = 0;
    // A two-dimensional VT_VARIANT array, bounds 0 .. n - 1 and 0 .. 1, of the n current items
    // in storage order: (k, 0) the key as VT_BSTR, (k, 1) a copy of the value.
    virtual Variant ToVarArray() = 0;
    // Makes every item stale. Nested documents (and IOrvaneArray objects) are cleared in turn and
    // stay attached, to any depth; every other value is released.
    virtual void Clear() = 0;
    // Makes one item stale: a nested document is cleared and kept, every other value released.
    // Nothing happens for a key never stored.
    virtual void Delete(std::u16string_view key) = 0;

protected:
    ~IOrvane() = default;
};

// How Parse reuses what Clear and Delete kept. Parsing into a cleared document recycles each
// key's kept value: a nested document is refilled (keeping its identity), so reloading similar
// text allocates nothing for keys and objects the document already knows.
//
// Example: recycling
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"a\": {\"c\": 2}}");
//       const IUnknown* nested = doc->GetItem(u"a").unknown();
//       doc->Clear();                        // every item stale, the nested document kept
//       doc->Parse(u"{\"a\": {\"b\": 1}}"); // refills that same document
//       Variant a = doc->GetItem(u"a");
//       ComPtr<IOrvane> child = orvane::platform::query<IOrvane>(a.unknown());
//       if (a.unknown() != nested || !child->GetItem(u"c").isNull() || child->GetItem(u"b").i2() != 1)
//           return 1;
//       doc->Parse(u"{\"z\": true}");        // without Clear, Parse merges
//       if (doc->ToString() != u"{\"a\":{\"b\":1},\"z\":true}")
//           return 1;
//       return 0;
//   }
struct IJSONRecycle : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0007, {0xC0, 0, 0, 0, 0, 0, 0, 0x07}};
    // A copy of the value kept under key, current or stale (emptied, or a cleared nested
    // document), and makes the item current again; VT_NULL and no change when the key was never
    // stored. Meant for the parser.
    virtual Variant Recycle(std::u16string_view key) = 0;

protected:
    ~IJSONRecycle() = default;
};

// An array object: a fixed-length vector of values, which the parser makes for a JSON array when
// the document's array-object option is on (DefaultArraysAsObjects when the document was made),
// or when the options of the call ask for it (ParseOptions::arraysAsObjects, orvane/options.h).
// Also answers IJSONEnumerable (a cursor that holds the array). Without the option a JSON array
// is a one-dimensional variant array (VarArray, orvane/platform/variant.h) typed by unifying its
// elements' kinds: [1,2] VT_I2, [1,200] VT_I4, [1,2.5] VT_R8, [1,"x"], [] and [null] VT_VARIANT,
// [{},{}] VT_UNKNOWN.
//
// Example: arrays
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"n\": [1, 200], \"mixed\": [1, \"x\"]}");
//       Variant n = doc->GetItem(u"n"); // a variant array typed by its elements
//       if (n.vt() != (orvane::platform::VT_ARRAY | orvane::platform::VT_I4) || n.array().count() != 2
//           || n.array().get(1).i4() != 200)
//           return 1;
//       if (doc->GetItem(u"mixed").vt() != (orvane::platform::VT_ARRAY | orvane::platform::VT_VARIANT))
//           return 1;
//
//       // With the option on, documents made from then on hold arrays as IJSONArray objects.
//       SetDefaultArraysAsObjects(true);
//       ComPtr<IOrvane> objects = NewDocument();
//       SetDefaultArraysAsObjects(false);
//       objects->Parse(u"{\"n\": [1, 200]}");
//       Variant v = objects->GetItem(u"n");
//       ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(v.unknown());
//       if (!array || array->Count() != 2 || array->GetItem(1).i4() != 200)
//           return 1;
//       array->SetItem(0, Variant::fromString(u"one")); // the document holds this same object
//       if (objects->ToString() != u"{\"n\":[\"one\",200]}" || array->ToString() != u"[\"one\",200]")
//           return 1;
//       try {
//           array->GetItem(2);
//           return 1;
//       } catch (const ERangeError& e) {
//           if (e.message() != "Out of range")
//               return 1;
//       }
//       return 0;
//   }
struct IJSONArray : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0005, {0xC0, 0, 0, 0, 0, 0, 0, 0x05}};
    // A copy of element index. Raises ERangeError ("Out of range") unless 0 <= index < Count().
    virtual Variant GetItem(int32_t index) = 0;
    // Element index := a copy of value. Range error as for GetItem.
    virtual void SetItem(int32_t index, const Variant& value) = 0;
    // The number of elements, fixed when the object was made.
    virtual int32_t Count() = 0;
    // "[", the elements as EncodeValue writes them, separated by ",", "]"; "[]" when empty.
    // Raises what EncodeValue raises.
    virtual std::u16string ToString() = 0;
    // Element index itself, without a copy, valid while the object lives. Range error as for
    // GetItem.
    virtual Variant& ItemRef(int32_t index) = 0;

protected:
    ~IJSONArray() = default;
};

// An array of documents kept by a library user's own object; no object of the library answers
// it. Store such an object under a key (Variant::fromUnknown), then Clear the document: parsing
// text whose value under that key is an array hands the object the text of each element object,
// from its "{" to its "}", through AddJSON, and builds no array; any other element directly in
// that array raises "IOrvaneArray: non-document element in array". The library calls only
// ToString (when writing), AddJSON and Clear (when the owning item is cleared or deleted).
struct IOrvaneArray : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0006, {0xC0, 0, 0, 0, 0, 0, 0, 0x06}};
    virtual int32_t Count() = 0;
    virtual ComPtr<IOrvane> GetItem(int32_t index) = 0;
    virtual void SetItem(int32_t index, IOrvane* doc) = 0;
    virtual std::u16string ToString() = 0;
    virtual int32_t Add(IOrvane* doc) = 0;
    virtual void Insert(int32_t index, IOrvane* doc) = 0;
    virtual void AddJSON(std::u16string_view text) = 0;
    virtual void Remove(int32_t index) = 0;
    virtual void Clear() = 0;

protected:
    ~IOrvaneArray() = default;
};

// A new, empty document with one reference held by the caller. Its array-object option, which
// its own Parse follows, is DefaultArraysAsObjects() as it is now (orvane/options.h).
ComPtr<IOrvane> NewDocument();

// doc.Parse(text) with the options of this call in place of the document's own array-object
// option: the same items, errors and messages otherwise. A document of another implementation
// gets its own Parse(text).
void Parse(IOrvane& doc, std::u16string_view text, const ParseOptions& options);

// A string as a quoted JSON string literal: \b \t \n \f \r \" \\ and \u00XX for the other
// code units below U+0020; everything else ("/", U+007F, every unit from U+0080, surrogates)
// unchanged.
std::u16string EncodeString(std::u16string_view s);
// The JSON text of one value, as the array object's ToString writes its elements: a nested
// document or array object through its own ToString. Raises EJSONEncodeException
// ("Unsupported variant type " + kind, also for a variant array of variants; "No supported
// interface found on object"), and the conversion error for a typed variant array.
std::u16string EncodeValue(const Variant& v);

// Receives a text in order, one chunk after another (WriteUtf8).
struct IJSONSink {
    // bytes[0 .. count - 1] is the next part of the text; count is never 0. What it raises
    // leaves the writer at once, and nothing more is written.
    virtual void Write(const char* bytes, size_t count) = 0;

protected:
    ~IJSONSink() = default;
};

// The largest chunk WriteUtf8 hands to a sink, in bytes.
inline constexpr size_t kWriteChunkBytes = 64 * 1024;

// Writes the document's JSON text, the text ToString(doc, options) gives (by default the compact
// text of doc.ToString()), as UTF-8 through sink in chunks of at most kWriteChunkBytes bytes,
// without building the whole text: memory stays that of the document and one chunk. A surrogate without its partner, which UTF-8 cannot carry, is
// written as U+FFFD (EF BF BD). Raises what ToString raises, with the same message; the sink
// has then received a first part of the text, and nothing after the failing value. A document of
// another implementation is written from its own ToString.
//
// Example: streaming
//   #include <orvane/orvane.h>
//
//   #include <cstdio>
//   #include <string>
//
//   using namespace orvane;
//
//   // Each chunk goes on as it comes; a file or a socket would do the same.
//   struct Collect final : IJSONSink {
//       std::string text;
//       size_t chunks = 0;
//       void Write(const char* bytes, size_t count) override
//       {
//           text.append(bytes, count);
//           ++chunks;
//       }
//   };
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"name\": \"caf\u00E9\", \"big\": \"" + std::u16string(100000, u'x') + u"\"}");
//       Collect out;
//       WriteUtf8(*doc, out);
//       // The text ToString gives, as UTF-8, in chunks of at most kWriteChunkBytes.
//       if (out.text.compare(0, 17, "{\"name\":\"caf\xC3\xA9\",\"") != 0 || out.text.size() != 100025)
//           return 1;
//       if (out.chunks != 2)
//           return 1;
//       std::printf("%.40s...\n", out.text.c_str());
//       return 0;
//   }
void WriteUtf8(IOrvane& doc, IJSONSink& sink, const WriteOptions& options = WriteOptions());

// The document's JSON text as the options ask (orvane/options.h): compact, the text doc.ToString()
// gives, or laid out as ToIndentedString writes it. Raises what ToString raises.
std::u16string ToString(IOrvane& doc, const WriteOptions& options);

// ToString(doc, options) with options.indent = indent: the document as JSON text laid out for
// people to read, where ToString gives it compact: each
// member and element on a line of its own, indented by `indent` blanks per level of nesting (0:
// lines without indentation), a blank after each key's colon, and the closing bracket of a
// container with members on a line of its own at the container's level. An empty object or array
// stays "{}" or "[]"; no line break ends the text. Keys, values, their texts and the errors raised
// (EJSONEncodeException with its message, EOutOfMemory) are exactly those of doc.ToString(). A
// document or array object of another implementation nested inside, and a document of another
// implementation passed here, are written as their own ToString gives them. The text grows with
// depth times indent on every line, so deep documents give long texts.
//
// Example: indenting
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"a\": [1, 2], \"b\": {}}");
//       if (ToIndentedString(*doc, 2) != u"{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}")
//           return 1;
//       // Without blanks per level, still one item per line.
//       return ToIndentedString(*doc, 0) == u"{\n\"a\": [\n1,\n2\n],\n\"b\": {}\n}" ? 0 : 1;
//   }
std::u16string ToIndentedString(IOrvane& doc, unsigned indent);

// WriteUtf8(doc, sink, options) with options.indent = indent: ToIndentedString's text as UTF-8
// through a sink, in chunks as WriteUtf8 hands them: the same bytes as converting
// ToIndentedString(doc, indent), without holding the whole text, so a deep or large document
// costs the chunk and not its laid-out length. Raises what WriteUtf8 raises.
void WriteIndentedUtf8(IOrvane& doc, unsigned indent, IJSONSink& sink);

// The JSON text of one value of any kind, under the rules of the document writer: a nested
// document or array object walked as ToString(doc, options) walks it, a variant array (the
// parser's form of a JSON array) as an array, a string as EncodeString gives it, a number in
// options.numbers. Laid out or compact as options.indent says, as ToString(doc, options) does.
// This is the text to give a user who asks for a value as JSON: with indent 2 and
// NumberFormat::Shortest it is indented for reading and changes no number when read back.
// Raises what ToString raises (the item path counts from the value: " #2" for its element 2);
// VT_EMPTY and the other kinds without a text raise "Unsupported variant type " and the kind.
//
// Example: values
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       doc->Parse(u"{\"list\": [0.1, {\"x\": 3}], \"third\": 0.30000000000000004}");
//       WriteOptions lossless;
//       lossless.indent = 2;
//       lossless.numbers = NumberFormat::Shortest;
//       // An array has a text of its own here, indented, every double kept.
//       if (ValueToString(doc->GetItem(u"list"), lossless) != u"[\n  0.1,\n  {\n    \"x\": 3\n  }\n]")
//           return 1;
//       if (ValueToString(doc->GetItem(u"third"), lossless) != u"0.30000000000000004")
//           return 1;
//       // The default options give ToString's form: compact, 15 digits.
//       return ValueToString(doc->GetItem(u"third")) == u"0.3" ? 0 : 1;
//   }
std::u16string ValueToString(const Variant& value, const WriteOptions& options = WriteOptions());

// ValueToString's text as UTF-8 through a sink, in chunks as WriteUtf8 hands them, without
// holding the whole text. Raises what ValueToString raises.
void WriteValueUtf8(const Variant& value, IJSONSink& sink, const WriteOptions& options = WriteOptions());

// The number of library objects (documents, array objects, cursors) alive on this thread; for
// tests that check that references balance.
int64_t LiveObjectCount() noexcept;

} // namespace orvane
ORVANE_API_END
