// The viewer's privileged reads: what the programs above the library may read of documents and
// values without going through IOrvane, and nothing else. Internal to this project: never
// installed, and a library user has no part in it. Its one home is this folder (target
// orvane_access); everything else of the library and the platform stays private to them.
//
//   if (const orvane::access::Document* own = orvane::access::OwnDocument(p))
//       for (orvane::access::ItemWalk w(*own); w.Next();)
//           use(w.Key(), w.Value());
#pragma once

#include "orvane/orvane.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::access {

// A document of this library, read in place. Opaque: only the functions below look inside.
class Document;

// Our own document behind p; null for null or a document of another implementation.
const Document* OwnDocument(const orvane::platform::IUnknown* p) noexcept;
// Whether p is a document of this library: nobody observes its reads, and its values change
// only through its own methods.
inline bool IsLibraryDocument(const orvane::platform::IUnknown* p) noexcept { return OwnDocument(p) != nullptr; }

// The current value under key, read in place (no copy), or null when the key has none. Valid
// while the document lives and gains no key.
const orvane::platform::Variant* FindValue(const Document& doc, std::u16string_view key);

// One item of a document as it is stored: its key, its value and its storage position.
struct ItemRef {
    const orvane::platform::BStr* key;
    const orvane::platform::Variant* value;
    int32_t position;
};

// Up to max current items of doc after storage position `after` (-1: from the first), in
// storage order, into out; answers how many (0 at the end). ItemWalk is the way to use it. A
// document read from a flat record makes its items first, which may raise EOutOfMemory.
size_t ReadItems(const Document& doc, int32_t after, ItemRef* out, size_t max);

// The current items of a document in storage order: exactly what its cursor (NewEnumerator)
// visits, the same keys and values, without a cursor object or a copy. Key() and Value() refer
// into the document: valid while it lives and gains no key. Parsed documents share one BStr per
// distinct key, so Key().view().data() is the same for every record of one key. The walk reads
// a few items ahead, so the document must not change while it is walked; it holds no reference,
// its user keeps the document alive.
class ItemWalk {
public:
    explicit ItemWalk(const Document& doc) noexcept : doc_(&doc) {}
    // Resumes a walk that stood on the item at storage position `at` (-1: before the first).
    ItemWalk(const Document& doc, int32_t at) noexcept : doc_(&doc), after_(at) {}
    ItemWalk(const ItemWalk&) = delete;
    ItemWalk& operator=(const ItemWalk&) = delete;

    // Moves to the next current item; false once there is none (and then stays past the end).
    // Raises what ReadItems raises.
    bool Next()
    {
        if (i_ + 1 < n_) {
            ++i_;
            return true;
        }
        if (n_ > 0)
            after_ = batch_[n_ - 1].position;
        n_ = ended_ ? 0 : int(ReadItems(*doc_, after_, batch_, kBatch));
        ended_ = n_ == 0;
        i_ = 0;
        return !ended_;
    }
    // The item Next moved to.
    const orvane::platform::BStr& Key() const noexcept { return *batch_[i_].key; }
    const orvane::platform::Variant& Value() const noexcept { return *batch_[i_].value; }
    int32_t Position() const noexcept { return batch_[i_].position; }

private:
    static constexpr size_t kBatch = 16;
    const Document* doc_;
    int32_t after_ = -1;
    int n_ = 0;
    int i_ = 0;
    bool ended_ = false;
    ItemRef batch_[kBatch];
};

// The array a value holds, in place or by reference (VT_BYREF|VT_ARRAY, or VT_BYREF|VT_VARIANT
// to an array held in place); null for none.
const orvane::platform::VarArray* HeldArray(const orvane::platform::Variant& v) noexcept;

// The platform's fast narrowing of ASCII, for text that captions and consoles are made of: the
// characters below U+0080 at the start of [s, s + n) as bytes into out, eight at a time; answers
// how many it took, a multiple of eight (0 on a machine without the vector instructions). The
// caller goes on with the rest.
size_t NarrowAscii(const char16_t* s, size_t n, char* out) noexcept;

// Room for PutIntegerText.
inline constexpr size_t kIntegerRoom = 24;
// The decimal text of a value of an integer kind (VT_I1 to VT_UI8, VT_INT, VT_UINT) at p, at
// most kIntegerRoom bytes, answering its end: "-" before a negative number, no grouping, no
// leading zeros. Null, and nothing written, for every other kind.
char* PutIntegerText(char* p, const orvane::platform::Variant& v) noexcept;

// ---- Values read where they lie, without making them ----
//
// A document parsed into a fresh document reads its items from a flat record (the parse's
// tokens in text order, strings as spans of the input) until something asks for its mutable
// form. What is only shown reads the record instead, through the functions below: the same
// kinds, numbers, texts, counts and item order that the values made from it would give.

// A flat record, opaque. Counted: HoldRecord / DropRecord keep it alive past its documents.
class Record;
void HoldRecord(const Record& record) noexcept;
void DropRecord(const Record& record) noexcept;

// Library objects that another thread made, whose references this thread takes over (a document
// loaded on a thread of its own): the count of objects alive on this thread (LiveObjectCount)
// takes them, as it will see them go.
void TakeOverLiveObjects(int64_t count) noexcept;

// The library's rules for work on several threads, for the viewer's own: the threads a call's
// option asks for (0: one per usable core, at most 16), how many workers have room in the address
// space beside `reserve` bytes still needed, and the stack a worker needs.
unsigned WorkThreadsWanted(unsigned option) noexcept;
unsigned AffordableWorkers(unsigned wanted, uint64_t reserve) noexcept;
size_t WorkerStackBytes() noexcept;

// The record a document still reads its items from, and the word of its object there; null when
// the document has its mutable form (or never had a record). Makes nothing.
const Record* FlatRecordOf(const Document& doc, uint64_t& word) noexcept;

// Where a value lies, in 10 bytes: in a document's mutable form (`at` the address of a Variant
// when `type` is VT_VARIANT, else of a typed element of a variant array of that element type),
// or as a token of a flat record (`type` has kFlat: `at` is the token's word, and the rest of
// `type` the element type of the array it stands in, VT_VARIANT for an item of an object). The
// record is not part of it: the reader keeps it once per document or file and passes it along.
inline constexpr uint16_t kFlat = 0x8000;
struct ValueRef {
    uint64_t at = 0;
    uint16_t type = 0;
    explicit operator bool() const noexcept { return at != 0 || (type & kFlat); }
    bool IsFlat() const noexcept { return (type & kFlat) != 0; }
    static ValueRef Of(const orvane::platform::Variant* v) noexcept
    {
        return {uint64_t(reinterpret_cast<uintptr_t>(v)), orvane::platform::VT_VARIANT};
    }
    static ValueRef Flat(uint64_t word, orvane::platform::VarType as = orvane::platform::VT_VARIANT) noexcept
    {
        return {word, uint16_t(kFlat | as)};
    }
    const void* Address() const noexcept { return reinterpret_cast<const void*>(uintptr_t(at)); }
};

// Reads of a flat value (v.IsFlat()) of record r. The kind is the variant type its made value
// would have: VT_NULL, VT_BOOL, VT_I2, VT_I4, VT_I8, VT_R8, VT_BSTR, VT_UNKNOWN for an object, or
// VT_ARRAY | the element type for an array (an element of a typed array takes that type: an
// integer of an array of doubles is VT_R8).
orvane::platform::VarType FlatKind(const Record& r, ValueRef v) noexcept;
bool FlatBool(const Record& r, ValueRef v) noexcept;
// Integer kinds (VT_I2, VT_I4, VT_I8) as a 64-bit value.
int64_t FlatInteger(const Record& r, ValueRef v) noexcept;
double FlatDouble(const Record& r, ValueRef v) noexcept;
// Strings: the text as bytes when it is ASCII and needs no decoding (then it is its narrow form
// in every code page); false otherwise, and then FlatText decodes it.
bool FlatAscii(const Record& r, ValueRef v, std::string_view& bytes) noexcept;
// The decoded text of a string (or of the key at `v`), appended to out. May raise EOutOfMemory.
void FlatText(const Record& r, ValueRef v, std::u16string& out);
// Whether a string holds a character below 32.
bool FlatHasControl(const Record& r, ValueRef v);
// Arrays and objects: their element or item count.
uint32_t FlatCount(const Record& r, ValueRef v) noexcept;

// Whether an object's items are its (key, value) pairs in text order, so that FlatItems may walk
// it: every key ASCII without escapes (the same narrow form in every code page) and no key
// twice. Otherwise its items are those of its mutable form. Costs a look at every key (a reader
// that asks often about big objects keeps the answers).
bool FlatItemsReadable(const Record& r, ValueRef object);

// The items of an object whose items are readable (FlatItemsReadable), or the elements of an
// array, in order, from position `from` on (FlatSkip reaches it; O(from)).
class FlatWalk {
public:
    FlatWalk(const Record& r, ValueRef container) noexcept;
    // Moves to the next item or element; false at the end.
    bool Next() noexcept;
    // The item or element Next moved to: its position, its value, and for an item the word of
    // its key (FlatKeyBytes, FlatText read it).
    uint32_t Position() const noexcept { return position_ - 1; }
    ValueRef Value() const noexcept { return ValueRef::Flat(value_, as_); }
    uint64_t KeyWord() const noexcept { return key_; }
    // Moves so that the next Next stands on position p (p at most the count).
    void SkipTo(uint32_t p) noexcept;
    // Resumes after the item or element whose key (for an item) or value word is `word` and
    // whose position is p.
    void ResumeAfter(uint64_t word, uint32_t p) noexcept;
    // Starts over at position p, whose item's key (or element's value) is at `word`: a place
    // NextWord() gave before.
    void StartAt(uint64_t word, uint32_t p) noexcept
    {
        cursor_ = word;
        position_ = p;
    }
    // Where the next Next reads: the word of the next item's key or the next element.
    uint64_t NextWord() const noexcept { return cursor_; }
    // The word past the container's last item or element.
    uint64_t EndWord() const noexcept { return end_; }
    // For walks of one container on several threads, each from a start found by FlatGuessStart:
    // moves on until the next Next would read at `word` or past it, checking that every step
    // stays inside the container (a walk from a wrong guess goes astray); answers whether it
    // stopped at `word` exactly. Position() counts on.
    bool RunTo(uint64_t word) noexcept;

private:
    const Record* r_;
    const uint64_t* w_;
    uint64_t cursor_; // the next token
    uint64_t end_;    // past the container
    uint64_t key_ = 0;
    uint64_t value_ = 0;
    uint32_t count_;
    uint32_t position_ = 0;
    uint16_t as_;
    bool items_;
};

// A word at `from` or after it where an item (its key) or element of the container may start:
// a token of the kind of its first one (a key, for an object) from which a few steps reach tokens
// of that kind, or the container's end; the end when none lies within a few thousand words. A
// guess from the words alone: only a walk from a true start that stops on it
// (FlatWalk::RunTo) shows that it is one.
uint64_t FlatGuessStart(const Record& r, ValueRef container, uint64_t from) noexcept;

// A document of its own that reads the object at `object` from the record, as the document the
// library makes for that value does before anything changes it: the same ToString, WriteUtf8 and
// items. For writing a value's text without making the documents above it; it is not the
// document GetItem hands out for the value, so it must not be handed to other code. May raise
// EOutOfMemory.
orvane::platform::ComPtr<orvane::IOrvane> FlatDocumentCopy(const Record& r, ValueRef object);

// A key's text as bytes when it is ASCII without escapes (FlatAscii for the key at keyWord).
inline bool FlatKeyBytes(const Record& r, uint64_t keyWord, std::string_view& bytes) noexcept
{
    return FlatAscii(r, ValueRef::Flat(keyWord), bytes);
}
// The value word of the item whose key is at `keyWord`.
uint64_t FlatItemValue(const Record& r, uint64_t keyWord) noexcept;

} // namespace orvane::access
