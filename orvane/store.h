// The document store: TOrvane, one JSON object as key/value records, and TJSONArray, the
// fixed-length array object.
//
// Records keep the order in which their keys were first stored and never move relative to each
// other: record i is item i for the document's whole life. Removal is logical: a record is
// current when its Stamp equals the document's generation, stale otherwise, and a stale record
// keeps its key and (for nested documents) its value so that parsing again reuses them.
//
// Keys are one and the same key when their narrow forms (platform code page) are equal. Small
// documents find keys by a scan of the records; larger ones through an open-addressing table
// keyed by a seeded hash of the narrow bytes. Hashes are kept in the records, so a document must
// be used under the code page it was filled under (only tests change the code page at run-time).
//
// Library code (parser, writer, viewer) may use the non-virtual members below directly; library
// users go through IOrvane, IJSONRecycle and IJSONEnumerable.
#pragma once

#include "orvane/base.h"
#include "orvane/orvane.h"
#include "platform/small_alloc.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

namespace orvane {

// One item record: 32 bytes.
struct TDocItem {
    BStr Key;       // shared: the parser hands in one BStr for every occurrence of a key
    Variant Value;
    int32_t Stamp;  // equal to the document's generation while the item is current
    uint32_t Hash;  // seeded hash of the key's narrow form
};
static_assert(sizeof(TDocItem) <= 32, "a record stays small: real files hold many tiny objects");

class TOrvane final : public TJSONImpl<TOrvane, IJSONRecycle, IJSONEnumerable, IOrvane> {
public:
    // A new, empty document; ArraysAsObjects copied from DefaultArraysAsObjects().
    static ComPtr<TOrvane> Create();
    // Documents come and go by the thousand (one per JSON object): small blocks, not the heap.
    static void* operator new(size_t bytes) { return platform::smallAllocate(bytes); }
    static void operator delete(void* p, size_t bytes) noexcept { platform::smallRelease(p, bytes); }
    // Our own document behind p, or null when p is null or some other implementation. The class
    // is final, so its dynamic type alone decides: no walk over the bases as a cast would make.
    static TOrvane* From(IUnknown* p) noexcept;

    // IOrvane
    Variant GetItem(std::u16string_view key) override;
    void SetItem(std::u16string_view key, const Variant& value) override;
    void Parse(std::u16string_view text) override;
    std::u16string ToString() override;
    Variant ToVarArray() override;
    void Clear() override;
    void Delete(std::u16string_view key) override;
    // IJSONRecycle
    Variant Recycle(std::u16string_view key) override;
    // IJSONEnumerable
    ComPtr<IJSONEnumerator> NewEnumerator() override;

    // Stores value (moved) under key and makes the item current. A new record shares the given
    // BStr, so repeated keys cost no string of their own.
    void SetItemMove(const BStr& key, Variant&& value);
    void SetItemMove(std::u16string_view key, Variant&& value);
    // The same with the key's hash (KeyHash) already known: the parser keeps it with each key it
    // has seen, so that a key stored many times is hashed once.
    void SetItemMove(const BStr& key, uint32_t hash, Variant&& value);
    // The hash the records keep for a key (of its narrow form, under the current code page).
    static uint32_t KeyHash(std::u16string_view key) noexcept;
    // The Recycle behaviour without the interface: the kept value, current or stale, made current
    // again; VT_NULL and no change when the key was never stored.
    Variant RecycleItem(std::u16string_view key);
    // The current value under key without a copy, or null. Valid until the next key is added.
    const Variant* Find(std::u16string_view key);
    // The same with the key's hash (KeyHash) already known.
    const Variant* Find(std::u16string_view key, uint32_t hash);

    bool ArraysAsObjects() const noexcept { return arraysAsObjects() != 0; }
    void SetArraysAsObjects(bool on) noexcept { arraysAsObjects() = on; }

    // Records in storage order, current and stale: 0 .. ItemCount() - 1. A reference into a
    // record is valid until the next key is added (the records may move when they grow).
    int32_t ItemCount() const noexcept { return itemCount_; }
    int32_t Capacity() const noexcept { return capacity_; }
    int32_t Generation() const noexcept { return generation_; }
    TDocItem& Item(int32_t i) noexcept { return items_[i]; }
    const TDocItem& Item(int32_t i) const noexcept { return items_[i]; }
    bool IsCurrent(int32_t i) const noexcept { return items_[i].Stamp == generation_; }

    // Room for n records in all, so that adding up to n - ItemCount() keys allocates no records.
    void Reserve(int32_t n);
    // Gives back the records beyond ItemCount() (for a parser that has closed the object).
    void ShrinkToFit() noexcept;

private:
    TOrvane() noexcept;
    ~TOrvane() override;

    // Index of the record holding key (hash h), or -1. Updates the lookup cache on success.
    int32_t find(std::u16string_view key, uint32_t h) noexcept;
    int32_t findCached(std::u16string_view key) noexcept;
    // Adds a record for a key that is not stored; grows first, so a failure changes nothing.
    int32_t append(BStr&& key, uint32_t h, Variant&& value);
    void growRecords(int32_t atLeast);
    static void releaseRecords(TDocItem* records, int32_t capacity) noexcept;
    // The records at newCapacity in a new block, or null when realloc finds no memory.
    TDocItem* moveRecords(int32_t newCapacity);
    void growTable(int32_t forCount);
    void tableInsert(int32_t index) noexcept;
    void setMoved(std::u16string_view key, const BStr* shared, Variant&& value);
    void setMovedHashed(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value);
    // Stores under key (hash h) after the lookup cache missed.
    void storeFound(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value);
    // Clear without recursion: every document of ours met on the way is queued (each once, so
    // a document holding itself ends too) and cleared in turn.
    struct ClearQueue;
    static void runClear(ClearQueue& queue);
    // Empties or releases one value as Delete and Clear do; queues a nested document of ours.
    static void releaseValue(Variant& value, ClearQueue& queue);

    TDocItem* items_ = nullptr;
    // Open-addressing index (only for documents with more than a few items): each slot holds
    // the record index + 1 in its low tableBits() bits and high hash bits above them; 0 is empty.
    uint32_t* table_ = nullptr;
    int32_t itemCount_ = 0;
    int32_t capacity_ = 0;
    int32_t generation_ = 0;
    int32_t lookupItem_ = -1; // the record found last, -1 while the cache holds none
    TOrvane* clearNext_ = nullptr;
    // Small fields in the base's spare bytes, which keeps a document at 80 bytes: log2 of the
    // table size (0 while there is no table), the array-object option, and whether the document
    // is on the list of a running Clear.
    uint8_t& tableBits() noexcept { return baseBytes_[0]; }
    uint8_t tableBits() const noexcept { return baseBytes_[0]; }
    uint8_t& arraysAsObjects() noexcept { return baseBytes_[1]; }
    uint8_t arraysAsObjects() const noexcept { return baseBytes_[1]; }
    uint8_t& clearing() noexcept { return baseBytes_[2]; }
};

// Inline: captions and the writer ask it once per nested value.
inline TOrvane* TOrvane::From(IUnknown* p) noexcept
{
    if (!p || typeid(*p) != typeid(TOrvane))
        return nullptr;
    return static_cast<TOrvane*>(dynamic_cast<void*>(p));
}

class TJSONArray final : public TJSONImpl<TJSONArray, IJSONEnumerable, IJSONArray> {
public:
    // An array object of length elements, each VT_EMPTY. Raises ERangeError for a negative length.
    static ComPtr<TJSONArray> Create(int32_t length);

    // IJSONArray
    Variant GetItem(int32_t index) override;
    void SetItem(int32_t index, const Variant& value) override;
    int32_t Count() override { return length_; }
    std::u16string ToString() override;
    Variant& ItemRef(int32_t index) override;
    // IJSONEnumerable
    ComPtr<IJSONEnumerator> NewEnumerator() override;

    // The elements, for moving values in: Elements()[0 .. Length() - 1].
    Variant* Elements() noexcept { return elements_; }
    const Variant* Elements() const noexcept { return elements_; }
    int32_t Length() const noexcept { return length_; }
    // The object as a value: VT_UNKNOWN holding its IJSONArray.
    Variant ToVariant() noexcept;

private:
    explicit TJSONArray(int32_t length);
    ~TJSONArray() override;
    void checkIndex(int32_t index) const;

    Variant* elements_ = nullptr;
    int32_t length_ = 0;
};

} // namespace orvane
