// The document store: TOrvane, one JSON object as key/value records, and TJSONArray, the
// fixed-length array object.
//
// Items keep the order in which their keys were first stored: item i has key i of the key list
// and value i of the values for the document's whole life. Removal is logical: an item is
// current when its stamp equals the document's generation, stale otherwise, and a stale item
// keeps its key and (for nested documents) its value so that parsing again reuses them.
// Stamps are kept only once some items are stale and others current; until then one mark says
// whether all items are current (nothing deleted or cleared) or all stale (cleared).
//
// Keys are one and the same key when their narrow forms (platform code page) are equal. Small
// documents find keys by a scan of the key hashes; larger ones through an open-addressing table
// keyed by a seeded hash of the narrow bytes. Hashes are kept with the keys, so a document must
// be used under the code page it was filled under (only tests change the code page at run-time).
//
// Library code (parser, writer, viewer) may use the non-virtual members below directly; library
// users go through IOrvane, IJSONRecycle and IJSONEnumerable.
#pragma once

#include "orvane/base.h"
#include "orvane/flat_record.h"
#include "orvane/orvane.h"
#include "platform/small_alloc.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

namespace orvane {

// The keys of a document, in storage order, with the hash of each key (KeyHash) and, for more
// than a few keys, an open-addressing index over them. Objects of one shape follow each other in
// real files, so documents of one parse share one list: each uses the first ItemCount() keys of
// it. A list held by more than one document is never changed; a document that stores a key the
// shared list does not have at that place takes a list of its own first.
struct TKeyList {
    uint32_t refs;
    int32_t count;
    int32_t capacity;
    // The key found last by a document of this list, or -1: a lookup cache that documents of one
    // shape share (a key has the same index in each of them). Read and written relaxed-atomically,
    // since it changes also while the list is shared; it is checked before every use.
    int32_t lookup;
    uint8_t tableBits; // log2 of the index size, 0 while there is no index
    // Slot: the key index + 1 in the low tableBits bits, high hash bits above them; 0 is empty.
    uint32_t* table;

    BStr* keys() noexcept { return reinterpret_cast<BStr*>(this + 1); }
    const BStr* keys() const noexcept { return reinterpret_cast<const BStr*>(this + 1); }
    uint32_t* hashes() noexcept { return reinterpret_cast<uint32_t*>(keys() + capacity); }
    const uint32_t* hashes() const noexcept { return reinterpret_cast<const uint32_t*>(keys() + capacity); }
};
static_assert(sizeof(TKeyList) % alignof(BStr) == 0);

// A counted reference to a key list, as the parser keeps one per object shape.
class KeyListRef {
public:
    KeyListRef() noexcept = default;
    explicit KeyListRef(TKeyList* list) noexcept : list_(list)
    {
        if (list_)
            ++list_->refs;
    }
    KeyListRef(const KeyListRef& other) noexcept : KeyListRef(other.list_) {}
    KeyListRef& operator=(KeyListRef other) noexcept
    {
        std::swap(list_, other.list_);
        return *this;
    }
    ~KeyListRef() { Release(list_); }
    TKeyList* get() const noexcept { return list_; }
    // Drops one reference; the keys go with the last.
    static void Release(TKeyList* list) noexcept;

private:
    TKeyList* list_ = nullptr;
};

// One item as its document keeps it: the key from the key list, the value from the values.
template <class V>
struct TDocItemOf {
    const BStr& Key;
    V& Value;
};
using TDocItem = TDocItemOf<Variant>;

class TOrvane final : public TJSONImpl<TOrvane, IJSONRecycle, IJSONEnumerable, IOrvane> {
public:
    // A new, empty document; ArraysAsObjects copied from DefaultArraysAsObjects().
    static ComPtr<TOrvane> Create();
    // Documents come and go by the thousand (one per JSON object): small blocks, not the heap.
    static void* operator new(size_t bytes) { return orvane::platform::smallAllocate(bytes); }
    static void operator delete(void* p, size_t bytes) noexcept { orvane::platform::smallRelease(p, bytes); }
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

    bool ArraysAsObjects() const noexcept { return flag(kArraysAsObjects); }
    void SetArraysAsObjects(bool on) noexcept { setFlag(kArraysAsObjects, on); }

    // Items in storage order, current and stale: 0 .. ItemCount() - 1. A reference to a value is
    // valid until the next key is added (the values may move when they grow).
    int32_t ItemCount() const { Ready(); return itemCount_; }
    int32_t Capacity() const { Ready(); return capacity_; }
    // Counts the Clears, modulo 2^24: stale stamps are always the generation before the current
    // one, so the width is enough.
    int32_t Generation() const noexcept
    {
        return int32_t(baseBytes_[1] | uint32_t(baseBytes_[2]) << 8 | uint32_t(baseBytes_[3]) << 16);
    }
    TDocItem Item(int32_t i) { Ready(); return {keys_->keys()[i], values_[i]}; }
    TDocItemOf<const Variant> Item(int32_t i) const { Ready(); return {keys_->keys()[i], values_[i]}; }
    const BStr& KeyAt(int32_t i) const { Ready(); return keys_->keys()[i]; }
    Variant* Values() { Ready(); return values_; }
    const Variant* Values() const { Ready(); return values_; }
    bool IsCurrent(int32_t i) const { Ready(); return stamped() ? stamps()[i] == Generation() : !allStale(); }
    // Every item is current: nothing was deleted or cleared (the usual case, where no stamps
    // are kept at all).
    bool AllCurrent() const { Ready(); return !stamped() && !allStale(); }

    // A document read from a flat record (made by a parse into a fresh document) holds only its
    // place in the record until it is first asked for anything; then it makes its mutable form
    // (MakeMutable) and is an ordinary document from then on. The accessors above do that
    // themselves; code that reads the fields below through a pointer of its own calls Ready().
    bool IsFlat() const noexcept { return flag(kFlat); }
    void Ready() const
    {
        if (flag(kFlat))
            MakeMutable(const_cast<TOrvane&>(*this));
    }
    // For an empty document that is not flat: its items are those of the object at `word` of the
    // record, whose reference it takes over.
    void MakeFlat(FlatRecord* record, size_t word) noexcept;
    // Gives the record's reference and the word back, leaving an empty document that is not
    // flat; for MakeMutable, which then fills it.
    FlatRecord* TakeFlat(size_t& word) noexcept;
    // The record of a flat document and the word of its object, left where they are.
    const FlatRecord* PeekFlat(size_t& word) const noexcept
    {
        word = size_t(reinterpret_cast<uintptr_t>(keys_));
        return reinterpret_cast<const FlatRecord*>(values_);
    }

    // Room for n items in all, so that adding up to n - ItemCount() keys allocates no values.
    void Reserve(int32_t n);
    // Gives back the room beyond ItemCount() (for a parser that has closed the object).
    void ShrinkToFit() noexcept;
    // For an empty document: its keys are taken from the list where they match it, so that a
    // document of the same shape as another stores no keys of its own.
    void StartFrom(const KeyListRef& shape) noexcept;
    // The document's keys as a list that documents of the same shape can start from. The list
    // is shared from then on (a document that adds keys to it takes a copy first).
    KeyListRef Shape() noexcept { return IsFlat() ? KeyListRef() : KeyListRef(keys_); }

private:
    TOrvane() noexcept;
    ~TOrvane() override;

    // Index of the record holding key (hash h), or -1. Updates the lookup cache on success.
    int32_t find(std::u16string_view key, uint32_t h) noexcept;
    int32_t findCached(std::u16string_view key) noexcept;
    // Adds an item for a key that is not stored; allocates first, so a failure changes nothing.
    int32_t append(const BStr* shared, std::u16string_view key, uint32_t h, Variant&& value);
    // The key list ready to take key (hash h) at index ItemCount(): the shared one when it has
    // that key there, else one of this document's own with room for it.
    void keyRoom(std::u16string_view key, uint32_t h, int32_t wanted);
    void growValues(int32_t newCapacity);
    size_t valueBytes(int32_t capacity) const noexcept
    {
        return size_t(capacity) * (sizeof(Variant) + (stamped() ? sizeof(int32_t) : 0));
    }
    // Gives every item its own stamp (before a Delete, or when some items of a cleared document
    // become current again).
    void keepStamps();
    int32_t* stamps() noexcept { return reinterpret_cast<int32_t*>(values_ + capacity_); }
    const int32_t* stamps() const noexcept { return reinterpret_cast<const int32_t*>(values_ + capacity_); }
    void makeCurrent(int32_t i);
    void setGeneration(uint32_t g) noexcept
    {
        baseBytes_[1] = uint8_t(g);
        baseBytes_[2] = uint8_t(g >> 8);
        baseBytes_[3] = uint8_t(g >> 16);
    }
    static int32_t previousOf(int32_t g) noexcept { return int32_t((uint32_t(g) - 1u) & 0xFFFFFFu); }
    static int32_t nextOf(int32_t g) noexcept { return int32_t((uint32_t(g) + 1u) & 0xFFFFFFu); }
    int32_t lookup() const noexcept;
    void setLookup(int32_t i) noexcept;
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

    // capacity_ values; while stamped(), capacity_ stamps follow them in the same block.
    Variant* values_ = nullptr;
    TKeyList* keys_ = nullptr;
    int32_t itemCount_ = 0;
    int32_t capacity_ = 0;
    // Small fields in the base's spare bytes, which keeps a document at 64 bytes: the flags
    // below in the first, the generation in the other three.
    static constexpr uint8_t kArraysAsObjects = 1;
    static constexpr uint8_t kClearing = 2; // queued by a running Clear
    static constexpr uint8_t kStamped = 4;  // the items keep stamps
    static constexpr uint8_t kAllStale = 8; // without stamps: every item stale, not every one current
    // Items still in a flat record: values_ holds the record, keys_ the word of the object.
    static constexpr uint8_t kFlat = 16;
    bool flag(uint8_t f) const noexcept { return (baseBytes_[0] & f) != 0; }
    void setFlag(uint8_t f, bool on) noexcept { baseBytes_[0] = uint8_t(on ? baseBytes_[0] | f : baseBytes_[0] & ~f); }
    bool stamped() const noexcept { return flag(kStamped); }
    bool allStale() const noexcept { return flag(kAllStale); }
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
