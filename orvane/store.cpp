// The document store and the array object.
#include "orvane/store.h"

#include "orvane/enumerators.h"
#include "orvane/items.h"
#include "orvane/parser.h"
#include "orvane/writer.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "platform/wide_int.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace orvane {

namespace {

// Up to this many records a scan over the stored hashes beats any table, and tiny objects (the
// bulk of real files) carry no table at all.
constexpr int32_t kScanLimit = 8;
constexpr int kFirstTableBits = 4;

// ---- key hash -------------------------------------------------------------------------------
// A keyed multiply-fold hash over the narrow bytes of a key. The keys come from the files being
// read, so the secrets are drawn per process: nobody can prepare keys that collide in the table.

using platform::UInt128;

inline uint64_t mum(uint64_t a, uint64_t b) noexcept
{
    const UInt128 r = UInt128(a) * b;
    return uint64_t(r) ^ uint64_t(r >> 64);
}

uint64_t splitmix(uint64_t& x) noexcept
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Secrets {
    uint64_t s[4];
};

Secrets drawSecrets() noexcept
{
    uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= uint64_t(reinterpret_cast<uintptr_t>(&x));
    try {
        std::random_device device;
        x ^= (uint64_t(device()) << 32) ^ device();
    } catch (...) {
        // no entropy source: the clock and the stack address still differ per process
    }
    Secrets k;
    for (uint64_t& s : k.s)
        s = splitmix(x) | 1; // odd, so that no multiplier is zero
    return k;
}

const Secrets& secrets() noexcept
{
    static const Secrets k = drawSecrets();
    return k;
}

// Feeds the narrow bytes of a key, eight at a time, into the mix.
class KeyHasher {
public:
    KeyHasher() noexcept : k_(secrets()), h_(k_.s[0]) {}

    void byte(uint8_t b) noexcept
    {
        word_ |= uint64_t(b) << shift_;
        shift_ += 8;
        if (shift_ == 64)
            flush();
    }
    // Four bytes at once, the first in the low bits.
    void four(uint32_t bytes) noexcept
    {
        word_ |= uint64_t(bytes) << shift_;
        if (shift_ + 32 < 64) {
            shift_ += 32;
            return;
        }
        const unsigned used = 64 - shift_;
        flush();
        if (used < 32) {
            word_ = uint64_t(bytes) >> used;
            shift_ = 32 - used;
        }
    }
    uint32_t finish() noexcept
    {
        const uint64_t length = length_ + shift_ / 8;
        uint64_t h = mum(word_ ^ k_.s[1], h_ ^ k_.s[3] ^ length);
        h = mum(h ^ k_.s[0], k_.s[2]);
        return uint32_t(h ^ (h >> 32));
    }

private:
    void flush() noexcept
    {
        h_ = mum(word_ ^ k_.s[1], h_ ^ k_.s[2]);
        word_ = 0;
        shift_ = 0;
        length_ += 8;
    }

    const Secrets& k_;
    uint64_t h_;
    uint64_t word_ = 0;
    unsigned shift_ = 0;
    uint64_t length_ = 0;
};

// The hash of the key's narrow form. Runs of ASCII (the same bytes in every code page) go four
// characters at a time; everything else goes through the code page's own narrowing.
uint32_t hashKey(std::u16string_view key) noexcept
{
    KeyHasher hasher;
    const int cp = orvane::platform::codePage();
    const char16_t* text = key.data();
    const size_t n = key.size();
    size_t i = 0;
    while (i < n) {
        if (i + 4 <= n) {
            uint64_t block;
            std::memcpy(&block, text + i, sizeof block);
            if constexpr (std::endian::native == std::endian::big) // the first unit low, as byte() packs
                block = (block >> 48) | ((block >> 16) & 0xFFFF0000u) | ((block << 16) & 0xFFFF00000000u) | (block << 48);
            if ((block & 0xFF80FF80FF80FF80ull) == 0) {
                hasher.four(uint32_t((block & 0xFF) | ((block >> 8) & 0xFF00) | ((block >> 16) & 0xFF0000) |
                                     ((block >> 24) & 0xFF000000)));
                i += 4;
                continue;
            }
        }
        const char16_t c = text[i];
        if (c < 0x80) {
            hasher.byte(uint8_t(c));
            ++i;
            continue;
        }
        // One character, or a surrogate pair, which UTF-8 narrows as one.
        size_t end = i + 1;
        if (cp == orvane::platform::CP_UTF8 && c >= 0xD800 && c <= 0xDBFF && end < n && text[end] >= 0xDC00 &&
            text[end] <= 0xDFFF)
            ++end;
        orvane::platform::forEachNarrowByte(key.substr(i, end - i), cp, [&](uint8_t b) { hasher.byte(b); });
        i = end;
    }
    return hasher.finish();
}

// The same spelling: settles the lookup cache without narrowing anything. Keys spelled
// differently but narrowed alike are found by the full lookup that follows.
inline bool identical(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() &&
           (a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

inline bool sameKey(std::u16string_view a, std::u16string_view b) noexcept
{
    return identical(a, b) || orvane::platform::equalNarrow(a, b);
}

} // namespace

// ---- key lists ----------------------------------------------------------------------------------

namespace {

size_t keyListBytes(int32_t capacity) noexcept
{
    return sizeof(TKeyList) + size_t(capacity) * (sizeof(BStr) + sizeof(uint32_t));
}

// An empty list with room for capacity keys, held once.
TKeyList* newKeyList(int32_t capacity)
{
    if (capacity > (INT32_MAX / int32_t(sizeof(BStr) + sizeof(uint32_t))) - 64)
        orvane::platform::throwOutOfMemory();
    auto* list = static_cast<TKeyList*>(orvane::platform::smallAllocate(keyListBytes(capacity)));
    list->refs = 1;
    list->count = 0;
    list->capacity = capacity;
    list->lookup = -1;
    list->tableBits = 0;
    list->table = nullptr;
    return list;
}

void tableInsert(TKeyList& list, int32_t index) noexcept
{
    const unsigned bits = list.tableBits;
    const uint32_t mask = (uint32_t(1) << bits) - 1;
    const uint32_t h = list.hashes()[index];
    uint32_t at = h & mask;
    while (list.table[at] != 0)
        at = (at + 1) & mask;
    list.table[at] = ((h >> bits) << bits) | uint32_t(index + 1);
}

// An index with room for forCount keys (load at most 3/4: misses stay short, and most probes are
// settled by the hash bits kept in the slot without touching a key).
void growTable(TKeyList& list, int32_t forCount)
{
    unsigned bits = list.tableBits ? list.tableBits : kFirstTableBits;
    while (uint64_t(forCount) * 4 > (uint64_t(1) << bits) * 3)
        ++bits;
    if (list.table && bits == list.tableBits)
        return;
    if (bits > 31)
        orvane::platform::throwOutOfMemory();
    auto* table = static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t)));
    if (!table)
        orvane::platform::throwOutOfMemory();
    std::free(list.table);
    list.table = table;
    list.tableBits = uint8_t(bits);
    for (int32_t i = 0; i < list.count; ++i)
        tableInsert(list, i);
}

// A list of capacity keys (at least `from`'s first n) holding those n keys: moved bytewise out
// of a list nobody else holds (which is then freed), copied from a shared one.
TKeyList* copyKeys(TKeyList* from, int32_t n, int32_t capacity)
{
    TKeyList* list = newKeyList(capacity);
    if (n > 0) {
        std::memcpy(list->hashes(), from->hashes(), size_t(n) * sizeof(uint32_t));
        if (from->refs == 1 && from->count == n) {
            std::memcpy(static_cast<void*>(list->keys()), static_cast<const void*>(from->keys()), size_t(n) * sizeof(BStr));
            list->count = n;
            list->table = from->table;
            list->tableBits = from->tableBits;
            orvane::platform::smallRelease(from, keyListBytes(from->capacity));
            return list;
        }
        for (int32_t i = 0; i < n; ++i)
            new (&list->keys()[i]) BStr(from->keys()[i]);
        list->count = n;
        if (n > kScanLimit) {
            try {
                growTable(*list, capacity);
            } catch (...) {
                KeyListRef::Release(list);
                throw;
            }
        }
    }
    KeyListRef::Release(from);
    return list;
}

} // namespace

void KeyListRef::Release(TKeyList* list) noexcept
{
    if (!list || --list->refs != 0)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        list->keys()[i].~BStr();
    std::free(list->table);
    orvane::platform::smallRelease(list, keyListBytes(list->capacity));
}

// ---- TOrvane ------------------------------------------------------------------------------------

static_assert(sizeof(TOrvane) <= 64, "a document stays small: real files hold many tiny objects");

TOrvane::TOrvane() noexcept { SetArraysAsObjects(DefaultArraysAsObjects()); }

int32_t TOrvane::lookup() const noexcept
{
    return keys_ ? std::atomic_ref<int32_t>(keys_->lookup).load(std::memory_order_relaxed) : -1;
}

void TOrvane::setLookup(int32_t i) noexcept
{
    if (keys_)
        std::atomic_ref<int32_t>(keys_->lookup).store(i, std::memory_order_relaxed);
}

TOrvane::~TOrvane()
{
    if (IsFlat()) {
        size_t word;
        TakeFlat(word)->Release();
        return;
    }
    // Values release their objects through the reclaim queue, so deep nesting does not recurse.
    for (int32_t i = 0; i < itemCount_; ++i)
        values_[i].~Variant();
    if (values_)
        orvane::platform::smallRelease(values_, valueBytes(capacity_));
    KeyListRef::Release(keys_);
}

void TOrvane::MakeFlat(FlatRecord* record, size_t word) noexcept
{
    values_ = reinterpret_cast<Variant*>(record);
    keys_ = reinterpret_cast<TKeyList*>(uintptr_t(word));
    setFlag(kFlat, true);
}

FlatRecord* TOrvane::TakeFlat(size_t& word) noexcept
{
    auto* record = reinterpret_cast<FlatRecord*>(values_);
    word = size_t(reinterpret_cast<uintptr_t>(keys_));
    values_ = nullptr;
    keys_ = nullptr;
    setFlag(kFlat, false);
    return record;
}

ComPtr<TOrvane> TOrvane::Create()
{
    TOrvane* doc = new TOrvane(); // raises EOutOfMemory when memory runs out
    return ComPtr<TOrvane>(constructed(doc));
}

bool IsLibraryDocument(const IUnknown* p) noexcept { return TOrvane::From(const_cast<IUnknown*>(p)) != nullptr; }

ComPtr<IOrvane> NewDocument()
{
    return ComPtr<IOrvane>::adopt(static_cast<IOrvane*>(TOrvane::Create().detach()));
}

int32_t TOrvane::find(std::u16string_view key, uint32_t h) noexcept
{
    const int32_t n = itemCount_;
    if (n == 0) {
        setLookup(-1);
        return -1;
    }
    const TKeyList& list = *keys_;
    const uint32_t* hashes = list.hashes();
    const BStr* keys = list.keys();
    if (!list.table || n <= kScanLimit) {
        for (int32_t i = 0; i < n; ++i)
            if (hashes[i] == h && sameKey(key, keys[i])) {
                setLookup(i);
                return i;
            }
        setLookup(-1);
        return -1;
    }
    const unsigned bits = list.tableBits;
    const uint32_t mask = (uint32_t(1) << bits) - 1;
    const uint32_t tag = h >> bits;
    for (uint32_t at = h & mask;; at = (at + 1) & mask) {
        const uint32_t slot = list.table[at];
        if (slot == 0)
            break;
        if ((slot >> bits) == tag) {
            // A shared list may hold keys past this document's own.
            const int32_t i = int32_t(slot & mask) - 1;
            if (i < n && hashes[i] == h && sameKey(key, keys[i])) {
                setLookup(i);
                return i;
            }
        }
    }
    setLookup(-1); // an insertion follows many a miss; it sets the cache itself
    return -1;
}

int32_t TOrvane::findCached(std::u16string_view key) noexcept
{
    const int32_t cached = lookup();
    if (cached >= 0 && cached < itemCount_ && identical(key, KeyAt(cached)))
        return cached;
    return find(key, hashKey(key));
}

void TOrvane::growValues(int32_t newCapacity)
{
    // Values are relocatable bytewise. Most objects are small and take a small block; large
    // value vectors without stamps move (and often grow in place) through realloc.
    const size_t oldBytes = valueBytes(capacity_);
    const size_t newBytes = valueBytes(newCapacity);
    void* moved;
    if (!stamped() && oldBytes > orvane::platform::kSmallBlockLimit && newBytes > orvane::platform::kSmallBlockLimit) {
        moved = std::realloc(static_cast<void*>(values_), newBytes);
        if (!moved)
            orvane::platform::throwOutOfMemory();
    } else {
        moved = orvane::platform::smallAllocate(newBytes);
        const int32_t kept = std::min(itemCount_, newCapacity);
        if (kept > 0) {
            std::memcpy(moved, static_cast<void*>(values_), size_t(kept) * sizeof(Variant));
            if (stamped())
                std::memcpy(static_cast<char*>(moved) + size_t(newCapacity) * sizeof(Variant), stamps(),
                            size_t(kept) * sizeof(int32_t));
        }
        if (values_)
            orvane::platform::smallRelease(values_, oldBytes);
    }
    values_ = static_cast<Variant*>(moved);
    capacity_ = newCapacity;
}

void TOrvane::keepStamps()
{
    if (stamped())
        return;
    const int32_t stamp = allStale() ? previousOf(Generation()) : Generation();
    if (capacity_ > 0) {
        const size_t oldBytes = valueBytes(capacity_);
        void* block = orvane::platform::smallAllocate(size_t(capacity_) * (sizeof(Variant) + sizeof(int32_t)));
        std::memcpy(block, static_cast<void*>(values_), size_t(itemCount_) * sizeof(Variant));
        auto* kept = reinterpret_cast<int32_t*>(static_cast<Variant*>(block) + capacity_);
        std::fill(kept, kept + capacity_, stamp);
        orvane::platform::smallRelease(values_, oldBytes);
        values_ = static_cast<Variant*>(block);
    }
    setFlag(kStamped, true);
    setFlag(kAllStale, false);
}

void TOrvane::makeCurrent(int32_t i)
{
    if (stamped()) {
        stamps()[i] = Generation();
        return;
    }
    if (!allStale())
        return;
    if (itemCount_ == 1) {
        setFlag(kAllStale, false);
        return;
    }
    keepStamps();
    stamps()[i] = Generation();
}

void TOrvane::Reserve(int32_t n)
{
    Ready();
    if (n > capacity_)
        growValues(n);
    if (keys_ && keys_->refs == 1 && keys_->count == itemCount_ && n > keys_->capacity)
        keys_ = copyKeys(keys_, itemCount_, n);
    if (keys_ && keys_->refs == 1 && n > kScanLimit)
        growTable(*keys_, n);
}

void TOrvane::ShrinkToFit() noexcept
{
    if (IsFlat())
        return;
    try {
        if (capacity_ != itemCount_) {
            if (itemCount_ == 0) {
                orvane::platform::smallRelease(values_, valueBytes(capacity_));
                values_ = nullptr;
                capacity_ = 0;
            } else {
                growValues(itemCount_);
            }
        }
        if (keys_ && keys_->refs == 1 && keys_->count == itemCount_ && keys_->capacity > itemCount_) {
            if (itemCount_ == 0) {
                KeyListRef::Release(keys_);
                keys_ = nullptr;
            } else {
                keys_ = copyKeys(keys_, itemCount_, itemCount_);
            }
        }
    } catch (const orvane::platform::EOutOfMemory&) {
        // what did not move stays where it is
    }
}

void TOrvane::StartFrom(const KeyListRef& shape) noexcept
{
    if (IsFlat() || itemCount_ != 0 || !shape.get() || shape.get() == keys_)
        return;
    KeyListRef::Release(keys_);
    keys_ = shape.get();
    ++keys_->refs;
}

void TOrvane::keyRoom(std::u16string_view key, uint32_t h, int32_t wanted)
{
    const int32_t n = itemCount_;
    TKeyList* list = keys_;
    if (list && list->count > n && list->hashes()[n] == h && identical(key, list->keys()[n]))
        return; // the key this shape has here
    if (!list || list->refs != 1 || list->count != n || list->capacity == n)
        keys_ = list = copyKeys(list, n, std::max(wanted, n + 1));
}

int32_t TOrvane::append(const BStr* shared, std::u16string_view key, uint32_t h, Variant&& value)
{
    if (itemCount_ == INT32_MAX)
        orvane::platform::throwOutOfMemory();
    const int32_t i = itemCount_;
    const int32_t count = i + 1;
    if (allStale() && i > 0)
        keepStamps(); // the new item is current, the others stay stale
    if (count > capacity_) {
        // Small steps while small (most objects have a handful of keys), then by half.
        int64_t grown = capacity_ < 16 ? (capacity_ ? int64_t(capacity_) * 2 : 2) : capacity_ + int64_t(capacity_) / 2;
        if (grown > INT32_MAX)
            grown = INT32_MAX;
        growValues(int32_t(grown));
    }
    keyRoom(key, h, capacity_);
    TKeyList& list = *keys_;
    if (list.count == i) {
        BStr stored = shared ? BStr(*shared) : BStr(key);
        if (count > kScanLimit)
            growTable(list, count);
        // Nothing below can fail.
        new (&list.keys()[i]) BStr(std::move(stored));
        list.hashes()[i] = h;
        list.count = count;
        if (list.table)
            tableInsert(list, i);
    }
    new (&values_[i]) Variant(std::move(value));
    if (stamped())
        stamps()[i] = Generation();
    setFlag(kAllStale, false);
    itemCount_ = count;
    setLookup(i);
    return i;
}

void TOrvane::storeFound(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value)
{
    const int32_t i = find(key, h);
    if (i < 0) {
        append(shared, key, h, std::move(value));
        return;
    }
    makeCurrent(i);
    values_[i].swap(value); // the old value goes when `value` does, after the item is whole
}

void TOrvane::setMoved(std::u16string_view key, const BStr* shared, Variant&& value)
{
    Ready();
    if (const int32_t cached = lookup(); cached >= 0 && cached < itemCount_ && identical(key, KeyAt(cached))) {
        makeCurrent(cached);
        values_[cached].swap(value);
        return;
    }
    storeFound(key, hashKey(key), shared, std::move(value));
}

void TOrvane::setMovedHashed(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value)
{
    Ready();
    if (const int32_t cached = lookup(); cached >= 0 && cached < itemCount_ && identical(key, KeyAt(cached))) {
        makeCurrent(cached);
        values_[cached].swap(value);
        return;
    }
    storeFound(key, h, shared, std::move(value));
}

void TOrvane::SetItemMove(const BStr& key, uint32_t hash, Variant&& value)
{
    setMovedHashed(key.view(), hash, &key, std::move(value));
}

uint32_t TOrvane::KeyHash(std::u16string_view key) noexcept { return hashKey(key); }

void TOrvane::SetItemMove(const BStr& key, Variant&& value) { setMoved(key.view(), &key, std::move(value)); }

void TOrvane::SetItemMove(std::u16string_view key, Variant&& value) { setMoved(key, nullptr, std::move(value)); }

void TOrvane::SetItem(std::u16string_view key, const Variant& value)
{
    Variant copy = orvane::platform::orOutOfMemory([&] { return Variant(value); });
    setMoved(key, nullptr, std::move(copy));
}

Variant TOrvane::GetItem(std::u16string_view key)
{
    Ready();
    const int32_t i = findCached(key);
    if (i < 0 || !IsCurrent(i))
        return Variant::null();
    return orvane::platform::orOutOfMemory([&] { return Variant(values_[i]); });
}

const Variant* TOrvane::Find(std::u16string_view key)
{
    Ready();
    const int32_t i = findCached(key);
    return (i < 0 || !IsCurrent(i)) ? nullptr : &values_[i];
}

const Variant* TOrvane::Find(std::u16string_view key, uint32_t hash)
{
    Ready();
    const int32_t cached = lookup();
    const int32_t i = (cached >= 0 && cached < itemCount_ && identical(key, KeyAt(cached))) ? cached : find(key, hash);
    return (i < 0 || !IsCurrent(i)) ? nullptr : &values_[i];
}

Variant TOrvane::RecycleItem(std::u16string_view key)
{
    Ready();
    const int32_t i = findCached(key);
    if (i < 0)
        return Variant::null();
    Variant kept = orvane::platform::orOutOfMemory([&] { return Variant(values_[i]); });
    makeCurrent(i);
    return kept;
}

Variant TOrvane::Recycle(std::u16string_view key) { return RecycleItem(key); }

// The documents one Clear walks, in the order found. Each is queued once and held by a
// reference while queued. The first few need no memory; should more find none, the document is
// cleared on the spot instead (Clear never fails).
struct TOrvane::ClearQueue {
    static constexpr size_t kInline = 16;
    TOrvane* inline_[kInline];
    TOrvane** docs = inline_;
    size_t count = 0;
    size_t room = kInline;

    ClearQueue() = default;
    ClearQueue(const ClearQueue&) = delete;
    ClearQueue& operator=(const ClearQueue&) = delete;
    // Unmarks and releases the queued documents, also when a Clear of some other object failed.
    ~ClearQueue()
    {
        for (size_t k = 0; k < count; ++k) {
            docs[k]->setFlag(kClearing, false);
            docs[k]->Release();
        }
        if (docs != inline_)
            std::free(docs);
    }

    // False when there was no room for a document not queued before.
    bool push(TOrvane* doc) noexcept
    {
        if (doc->flag(kClearing))
            return true; // met before in this Clear: a document that holds itself
        if (count == room) {
            const size_t grown = room * 2;
            void* more = docs == inline_ ? std::malloc(grown * sizeof(TOrvane*))
                                         : std::realloc(static_cast<void*>(docs), grown * sizeof(TOrvane*));
            if (!more)
                return false;
            if (docs == inline_)
                std::memcpy(more, inline_, sizeof inline_);
            docs = static_cast<TOrvane**>(more);
            room = grown;
        }
        doc->setFlag(kClearing, true);
        doc->AddRef();
        docs[count++] = doc;
        return true;
    }
};

void TOrvane::releaseValue(Variant& value, ClearQueue& queue)
{
    if (value.vt() == orvane::platform::VT_UNKNOWN && value.unknown()) {
        IUnknown* object = value.unknown();
        if (ComPtr<IOrvane> doc = orvane::platform::query<IOrvane>(object)) {
            // The nested document stays attached, emptied with all its records.
            if (TOrvane* ours = From(doc.get())) {
                if (!queue.push(ours)) {
                    ClearQueue own;
                    own.push(ours);
                    runClear(own);
                }
            } else {
                doc->Clear();
            }
            return;
        }
        if (ComPtr<IOrvaneArray> docs = orvane::platform::query<IOrvaneArray>(object)) {
            docs->Clear();
            return;
        }
    }
    value.clear();
}

void TOrvane::runClear(ClearQueue& queue)
{
    for (size_t k = 0; k < queue.count; ++k) {
        TOrvane* doc = queue.docs[k];
        doc->Ready(); // a nested document still flat keeps its records, so it is made first
        doc->setLookup(-1);
        const int32_t generation = doc->Generation();
        // Indexed afresh each time: an object released here may run code that adds keys.
        for (int32_t i = 0; i < doc->itemCount_; ++i) {
            releaseValue(doc->values_[i], queue);
            if (doc->stamped())
                doc->stamps()[i] = generation; // stale from the next generation on, however old
        }
        if (!doc->stamped())
            doc->setFlag(kAllStale, doc->itemCount_ > 0);
        doc->setGeneration(uint32_t(nextOf(generation)));
    }
}

void TOrvane::Clear()
{
    ClearQueue queue;
    queue.push(this);
    runClear(queue);
}

void TOrvane::Delete(std::u16string_view key)
{
    Ready();
    const int32_t i = findCached(key);
    if (i < 0)
        return;
    // One item of several becomes stale: from here on the items keep stamps (made first, so
    // that running out of memory changes nothing).
    if (!stamped() && !allStale() && itemCount_ > 1)
        keepStamps();
    {
        ClearQueue queue;
        releaseValue(values_[i], queue);
        runClear(queue);
    }
    if (stamped())
        stamps()[i] = previousOf(Generation());
    else
        setFlag(kAllStale, true); // the only item
}

Variant TOrvane::ToVarArray()
{
    Ready();
    int32_t n = 0;
    for (int32_t i = 0; i < itemCount_; ++i)
        n += IsCurrent(i);
    return orvane::platform::orOutOfMemory([&] {
        orvane::platform::VarArray rows = orvane::platform::VarArray::create2(orvane::platform::VT_VARIANT, 0, n, 0, 2);
        auto* cells = static_cast<Variant*>(rows.mutableData());
        for (int32_t i = 0, k = 0; i < itemCount_; ++i) {
            if (!IsCurrent(i))
                continue;
            cells[2 * k] = Variant::fromBStr(KeyAt(i));
            cells[2 * k + 1] = values_[i];
            ++k;
        }
        return Variant::fromArray(std::move(rows));
    });
}

// The document's own array-object option, the process's defaults for the rest.
void TOrvane::Parse(std::u16string_view text)
{
    Ready();
    ParseOptions options;
    options.arraysAsObjects = ArraysAsObjects();
    ParseText(*this, text, options);
}

void Parse(IOrvane& doc, std::u16string_view text, const ParseOptions& options)
{
    if (TOrvane* own = TOrvane::From(&doc)) {
        own->Ready();
        ParseText(*own, text, options);
    } else {
        doc.Parse(text);
    }
}

std::u16string TOrvane::ToString()
{
    Ready();
    return WriteDocument(*this);
}

ComPtr<IJSONEnumerator> TOrvane::NewEnumerator()
{
    Ready();
    return TJSONEnumerator::Create(this);
}

// ---- TJSONArray ---------------------------------------------------------------------------------

TJSONArray::TJSONArray(int32_t length) : elements_(length ? new Variant[size_t(length)] : nullptr), length_(length) {}

TJSONArray::~TJSONArray()
{
    delete[] elements_; // nested objects are released through the reclaim queue
}

ComPtr<TJSONArray> TJSONArray::Create(int32_t length)
{
    if (length < 0)
        throw ERangeError();
    TJSONArray* array = orvane::platform::orOutOfMemory([&] { return new TJSONArray(length); });
    return ComPtr<TJSONArray>(constructed(array));
}

void TJSONArray::checkIndex(int32_t index) const
{
    if (index < 0 || index >= length_)
        throw ERangeError();
}

Variant TJSONArray::GetItem(int32_t index)
{
    checkIndex(index);
    return orvane::platform::orOutOfMemory([&] { return Variant(elements_[index]); });
}

void TJSONArray::SetItem(int32_t index, const Variant& value)
{
    checkIndex(index);
    Variant copy = orvane::platform::orOutOfMemory([&] { return Variant(value); });
    elements_[index].swap(copy);
}

Variant& TJSONArray::ItemRef(int32_t index)
{
    checkIndex(index);
    return elements_[index];
}

std::u16string TJSONArray::ToString() { return WriteArrayObject(*this); }

ComPtr<IJSONEnumerator> TJSONArray::NewEnumerator()
{
    return TJSONArrayEnumerator::Create(ComPtr<IJSONArray>(static_cast<IJSONArray*>(this)));
}

Variant TJSONArray::ToVariant() noexcept { return Variant::fromUnknown(static_cast<IJSONArray*>(this)); }

} // namespace orvane
