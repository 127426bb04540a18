// The flat record: a parsed text as one array of 64-bit words in text order, which documents of
// this library read their items from the first time they are asked for them.
//
// Each token takes one or two words; the top four bits of the first are its tag. An object holds
// its (key, value) pairs in text order, repeats included; an array its elements. Strings and keys
// are spans of the record's own units: each token's units as the text had them (quotes and
// escapes included) copied one after another, decoded only when a value is made, so that the text
// itself need not be kept. A token with an escape or a Pascal string has the unit that followed
// it in the text after its own; keys with the same units may share one copy. Containers know
// their item count and the index past their last word, so that readers skip them whole.
//
//   Null, False, True        1 word
//   Small                    1 word: bits 32..47 the kind (VT_I2 or VT_I4), bits 0..31 the value
//   I8, R8                   2 words: the second is the integer or the double's bits
//   Str, Key                 1 word: flags (bits 57..59), length (bits 36..56), offset (bits 0..35)
//                            of the token's units among the record's units
//   LongStr, LongKey         2 words: flags and offset as above; the second is the length
//   Object                   2 words: bits 0..59 the item count; the second, the index past it
//   Array                    2 words: bits 44..59 the element type, bits 0..43 the count; then the
//                            index past it
#pragma once

#include "orvane/platform/variant.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

enum class FlatTag : uint8_t { Null, False, True, Small, I8, R8, Str, Key, LongStr, LongKey, Object, Array };

namespace flat {

inline constexpr unsigned kTagShift = 60;
inline constexpr uint64_t kOffsetBits = 36;
inline constexpr uint64_t kLengthBits = 21;
inline constexpr uint64_t kMaxOffset = (uint64_t(1) << kOffsetBits) - 1;
inline constexpr uint64_t kMaxShortLength = (uint64_t(1) << kLengthBits) - 1;
inline constexpr uint64_t kCountMask = (uint64_t(1) << 44) - 1;
// String flags: no escape and not a Pascal string (the units are the text); every unit below
// 0x80; the token starts with a double quote.
inline constexpr uint64_t kPlain = uint64_t(1) << 57;
inline constexpr uint64_t kAscii = uint64_t(1) << 58;
inline constexpr uint64_t kQuoted = uint64_t(1) << 59;

inline FlatTag tagOf(uint64_t w) noexcept { return FlatTag(w >> kTagShift); }
inline uint64_t word(FlatTag t) noexcept { return uint64_t(t) << kTagShift; }

// A string or key token as its spans: [start, end) of the token, the text from textStart.
struct FlatSpan {
    uint64_t start;
    uint64_t end;
    uint64_t textStart;
    bool plain;
    bool ascii;
};

inline FlatSpan spanAt(const uint64_t* w, size_t i) noexcept
{
    const uint64_t a = w[i];
    const FlatTag t = tagOf(a);
    const uint64_t start = a & kMaxOffset;
    const uint64_t length = (t == FlatTag::LongStr || t == FlatTag::LongKey) ? w[i + 1] : (a >> kOffsetBits) & kMaxShortLength;
    return FlatSpan{start, start + length, start + ((a & kQuoted) ? 1 : 0), (a & kPlain) != 0, (a & kAscii) != 0};
}

// The index of the token after the one at i.
inline size_t next(const uint64_t* w, size_t i) noexcept
{
    switch (tagOf(w[i])) {
    case FlatTag::I8:
    case FlatTag::R8:
    case FlatTag::LongStr:
    case FlatTag::LongKey: return i + 2;
    case FlatTag::Object:
    case FlatTag::Array: return size_t(w[i + 1]);
    default: return i + 1;
    }
}

inline uint64_t countOf(uint64_t w) noexcept
{
    return tagOf(w) == FlatTag::Array ? (w & kCountMask) : (w & ((uint64_t(1) << kTagShift) - 1));
}
inline orvane::platform::VarType elemTypeOf(uint64_t w) noexcept
{
    return orvane::platform::VarType((w >> 44) & 0xFFFF);
}

} // namespace flat

enum class Encoding : uint8_t;

// One parse's record and the units of its strings and keys. Counted: every document still read
// from it holds a reference. It is never changed once made, except for the caches of what was decoded
// from it (keys shared between the documents made from it).
struct FlatRecord {
    std::atomic<uint32_t> refs{1};
    Encoding encoding;
    // The options of the parse: arrays as objects (of the parsed document), and the library-wide
    // default a document made during that parse would have copied.
    bool arraysAsObjects = false;
    bool defaultArraysAsObjects = false;
    uint64_t* words = nullptr;
    size_t wordCount = 0;
    // The strings' and keys' units (UTF-16 units or bytes, as the text's were), freed with the
    // record.
    const void* units = nullptr;
    size_t unitCount = 0;
    // The decoded keys and short strings, shared by every document made from this record.
    void* keyCache = nullptr;
    void (*dropKeyCache)(void*) noexcept = nullptr;

    void AddRef() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
};

class TOrvane;

// The text of the string or key token at `word`, decoded as a value made from it would hold it,
// appended to out.
void AppendFlatText(const FlatRecord& record, size_t word, std::u16string& out);

// The UTF-8 text of the string or key token at `word`, as its value would be written as UTF-8,
// when it can be had without the value's UTF-16 form: the token's own bytes where it has no
// escape and they are ASCII or, in a UTF-8 record, well-formed UTF-8; for a quoted token of a
// UTF-8 record with escapes, its text decoded into scratch unless an escape gives half of a
// surrogate pair. False otherwise (a UTF-16 record, code page 1252 beyond ASCII, Pascal strings,
// malformed bytes, a failing escape).
bool FlatUtf8Text(const FlatRecord& record, size_t word, std::string& scratch, std::string_view& bytes);

// The units of the string or key token at `word` of a UTF-16 record when they are its text as
// they stand (no escape). False otherwise.
bool FlatUtf16Text(const FlatRecord& record, size_t word, std::u16string_view& text) noexcept;

// Whether the object at `object` can be written straight from the record: its keys are plain
// ASCII (their narrow form in every code page) and no two are the same, so that its items are its
// (key, value) pairs in text order. Objects nested in it are asked in turn.
bool FlatObjectWritable(const FlatRecord& record, size_t object);

// The table that FlatObjectWritable finds the keys of a big object in, kept by a caller that asks
// of many objects (the writer), so that it is neither allocated nor cleared for each: a slot is
// empty unless its stamp is the current object's.
class FlatKeyTable {
public:
    struct Slot {
        uint32_t stamp;
        uint32_t hash; // the key's, high half: keys whose hashes differ are not read again
        uint64_t word; // of the key
    };

    FlatKeyTable() noexcept = default;
    FlatKeyTable(const FlatKeyTable&) = delete;
    FlatKeyTable& operator=(const FlatKeyTable&) = delete;
    ~FlatKeyTable();

    // FlatObjectWritable(record, object), with this table. Raises EOutOfMemory when the table
    // cannot grow.
    bool Writable(const FlatRecord& record, size_t object);

    // Room for an object of n keys and a fresh stamp; false when memory for it runs out.
    bool Begin(uint64_t n) noexcept;
    Slot* Slots() const noexcept { return slots_; }
    size_t Mask() const noexcept { return size_ - 1; }
    uint32_t Stamp() const noexcept { return stamp_; }

private:
    Slot* slots_ = nullptr;
    size_t size_ = 0;
    uint32_t stamp_ = 0;
};

// Makes the mutable form of a document that reads its items from a record (TOrvane::IsFlat):
// its items in text order through the store, nested objects as new documents read from the same
// record, arrays built whole. Raises EOutOfMemory when memory runs out.
void MakeMutable(TOrvane& doc);

} // namespace orvane
