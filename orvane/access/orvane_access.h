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

} // namespace orvane::access
