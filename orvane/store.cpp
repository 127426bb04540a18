// The document store and the array object.
#include "orvane/store.h"

#include "orvane/enumerators.h"
#include "orvane/items.h"
#include "orvane/parser.h"
#include "orvane/writer.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <algorithm>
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

__extension__ typedef unsigned __int128 u128;

inline uint64_t mum(uint64_t a, uint64_t b) noexcept
{
    const u128 r = u128(a) * b;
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
    const int cp = platform::codePage();
    const char16_t* text = key.data();
    const size_t n = key.size();
    size_t i = 0;
    while (i < n) {
        if (i + 4 <= n) {
            uint64_t block;
            std::memcpy(&block, text + i, sizeof block);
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
        if (cp == platform::CP_UTF8 && c >= 0xD800 && c <= 0xDBFF && end < n && text[end] >= 0xDC00 &&
            text[end] <= 0xDFFF)
            ++end;
        platform::forEachNarrowByte(key.substr(i, end - i), cp, [&](uint8_t b) { hasher.byte(b); });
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
    return identical(a, b) || platform::equalNarrow(a, b);
}

uint32_t previous(int32_t generation) noexcept { return uint32_t(generation) - 1u; }

} // namespace

// ---- TOrvane ------------------------------------------------------------------------------------

static_assert(sizeof(TOrvane) <= 80, "a document stays small: real files hold many tiny objects");

TOrvane::TOrvane() noexcept { arraysAsObjects() = DefaultArraysAsObjects(); }

TOrvane::~TOrvane()
{
    // Values release their objects through the reclaim queue, so deep nesting does not recurse.
    for (int32_t i = 0; i < itemCount_; ++i)
        items_[i].~TDocItem();
    releaseRecords(items_, capacity_);
    std::free(table_);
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
    if (!table_) {
        for (int32_t i = 0; i < itemCount_; ++i)
            if (items_[i].Hash == h && sameKey(key, items_[i].Key)) {
                lookupItem_ = i;
                return i;
            }
        lookupItem_ = -1;
        return -1;
    }
    const unsigned bits = tableBits();
    const uint32_t mask = (uint32_t(1) << bits) - 1;
    const uint32_t tag = h >> bits;
    for (uint32_t at = h & mask;; at = (at + 1) & mask) {
        const uint32_t slot = table_[at];
        if (slot == 0)
            break;
        if ((slot >> bits) == tag) {
            const int32_t i = int32_t(slot & mask) - 1;
            if (items_[i].Hash == h && sameKey(key, items_[i].Key)) {
                lookupItem_ = i;
                return i;
            }
        }
    }
    lookupItem_ = -1; // an insertion follows many a miss; it sets the cache itself
    return -1;
}

int32_t TOrvane::findCached(std::u16string_view key) noexcept
{
    if (lookupItem_ >= 0 && identical(key, items_[lookupItem_].Key))
        return lookupItem_;
    return find(key, hashKey(key));
}

void TOrvane::releaseRecords(TDocItem* records, int32_t capacity) noexcept
{
    if (records)
        platform::smallRelease(records, size_t(capacity) * sizeof(TDocItem));
}

TDocItem* TOrvane::moveRecords(int32_t newCapacity)
{
    // Records hold a shared string pointer and a variant, both relocatable bytewise. Most objects
    // are small and take a small block; large record vectors move (and often grow in place)
    // through realloc.
    const size_t oldBytes = size_t(capacity_) * sizeof(TDocItem);
    const size_t newBytes = size_t(newCapacity) * sizeof(TDocItem);
    if (oldBytes > platform::kSmallBlockLimit && newBytes > platform::kSmallBlockLimit)
        return static_cast<TDocItem*>(std::realloc(static_cast<void*>(items_), newBytes));
    void* moved = platform::smallAllocate(newBytes);
    if (items_)
        std::memcpy(moved, static_cast<void*>(items_), size_t(std::min(itemCount_, newCapacity)) * sizeof(TDocItem));
    releaseRecords(items_, capacity_);
    return static_cast<TDocItem*>(moved);
}

void TOrvane::growRecords(int32_t newCapacity)
{
    TDocItem* grown = moveRecords(newCapacity);
    if (!grown)
        platform::throwOutOfMemory();
    items_ = grown;
    capacity_ = newCapacity;
}

void TOrvane::growTable(int32_t forCount)
{
    // Load at most 3/4: misses stay short, and most probes are settled by the hash bits kept in
    // the slot without touching a record.
    unsigned bits = tableBits() ? tableBits() : kFirstTableBits;
    while (uint64_t(forCount) * 4 > (uint64_t(1) << bits) * 3)
        ++bits;
    if (table_ && bits == tableBits())
        return;
    if (bits > 31)
        platform::throwOutOfMemory();
    auto* table = static_cast<uint32_t*>(std::calloc(size_t(1) << bits, sizeof(uint32_t)));
    if (!table)
        platform::throwOutOfMemory();
    std::free(table_);
    table_ = table;
    tableBits() = uint8_t(bits);
    for (int32_t i = 0; i < itemCount_; ++i)
        tableInsert(i);
}

void TOrvane::tableInsert(int32_t index) noexcept
{
    const unsigned bits = tableBits();
    const uint32_t mask = (uint32_t(1) << bits) - 1;
    const uint32_t h = items_[index].Hash;
    uint32_t at = h & mask;
    while (table_[at] != 0)
        at = (at + 1) & mask;
    table_[at] = ((h >> bits) << bits) | uint32_t(index + 1);
}

void TOrvane::Reserve(int32_t n)
{
    if (n > capacity_)
        growRecords(n);
    if (n > kScanLimit)
        growTable(n);
}

void TOrvane::ShrinkToFit() noexcept
{
    if (capacity_ == itemCount_)
        return;
    if (itemCount_ == 0) {
        releaseRecords(items_, capacity_);
        items_ = nullptr;
        capacity_ = 0;
        return;
    }
    try {
        if (TDocItem* fit = moveRecords(itemCount_)) {
            items_ = fit;
            capacity_ = itemCount_;
        }
    } catch (const platform::EOutOfMemory&) {
        // the records stay where they are
    }
}

int32_t TOrvane::append(BStr&& key, uint32_t h, Variant&& value)
{
    if (itemCount_ == INT32_MAX)
        platform::throwOutOfMemory();
    const int32_t count = itemCount_ + 1;
    if (count > capacity_) {
        // Small steps while small (most objects have a handful of keys), then by half.
        int64_t grown = capacity_ < 16 ? (capacity_ ? int64_t(capacity_) * 2 : 2) : capacity_ + int64_t(capacity_) / 2;
        if (grown > INT32_MAX)
            grown = INT32_MAX;
        growRecords(int32_t(grown));
    }
    if (count > kScanLimit)
        growTable(count);
    // Nothing below can fail.
    const int32_t i = itemCount_;
    new (&items_[i]) TDocItem{std::move(key), std::move(value), generation_, h};
    itemCount_ = count;
    if (table_)
        tableInsert(i);
    lookupItem_ = i;
    return i;
}

void TOrvane::storeFound(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value)
{
    const int32_t i = find(key, h);
    if (i < 0) {
        append(shared ? BStr(*shared) : BStr(key), h, std::move(value));
        return;
    }
    TDocItem& item = items_[i];
    item.Value.swap(value); // the old value goes when `value` does, after the record is whole
    item.Stamp = generation_;
}

void TOrvane::setMoved(std::u16string_view key, const BStr* shared, Variant&& value)
{
    if (lookupItem_ >= 0 && identical(key, items_[lookupItem_].Key)) {
        TDocItem& item = items_[lookupItem_];
        item.Value.swap(value);
        item.Stamp = generation_;
        return;
    }
    storeFound(key, hashKey(key), shared, std::move(value));
}

void TOrvane::setMovedHashed(std::u16string_view key, uint32_t h, const BStr* shared, Variant&& value)
{
    if (lookupItem_ >= 0 && identical(key, items_[lookupItem_].Key)) {
        TDocItem& item = items_[lookupItem_];
        item.Value.swap(value);
        item.Stamp = generation_;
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
    Variant copy = platform::orOutOfMemory([&] { return Variant(value); });
    setMoved(key, nullptr, std::move(copy));
}

Variant TOrvane::GetItem(std::u16string_view key)
{
    const int32_t i = findCached(key);
    if (i < 0 || items_[i].Stamp != generation_)
        return Variant::null();
    return platform::orOutOfMemory([&] { return Variant(items_[i].Value); });
}

const Variant* TOrvane::Find(std::u16string_view key)
{
    const int32_t i = findCached(key);
    return (i < 0 || items_[i].Stamp != generation_) ? nullptr : &items_[i].Value;
}

const Variant* TOrvane::Find(std::u16string_view key, uint32_t hash)
{
    const int32_t i = (lookupItem_ >= 0 && identical(key, items_[lookupItem_].Key)) ? lookupItem_ : find(key, hash);
    return (i < 0 || items_[i].Stamp != generation_) ? nullptr : &items_[i].Value;
}

Variant TOrvane::RecycleItem(std::u16string_view key)
{
    const int32_t i = findCached(key);
    if (i < 0)
        return Variant::null();
    Variant kept = platform::orOutOfMemory([&] { return Variant(items_[i].Value); });
    items_[i].Stamp = generation_;
    return kept;
}

Variant TOrvane::Recycle(std::u16string_view key) { return RecycleItem(key); }

// The documents one Clear walks, in the order found, linked through their own fields so that a
// Clear needs no memory. Each is queued once and held by a reference while queued.
struct TOrvane::ClearQueue {
    TOrvane* head = nullptr;
    TOrvane* tail = nullptr;

    ClearQueue() = default;
    ClearQueue(const ClearQueue&) = delete;
    ClearQueue& operator=(const ClearQueue&) = delete;
    // Unmarks and releases the queued documents, also when a Clear of some other object failed.
    ~ClearQueue()
    {
        for (TOrvane* doc = head; doc;) {
            TOrvane* next = doc->clearNext_;
            doc->clearNext_ = nullptr;
            doc->clearing() = false;
            doc->Release();
            doc = next;
        }
    }

    void push(TOrvane* doc) noexcept
    {
        if (doc->clearing())
            return; // met before in this Clear: a document that holds itself
        doc->clearing() = true;
        doc->AddRef();
        doc->clearNext_ = nullptr;
        if (tail)
            tail->clearNext_ = doc;
        else
            head = doc;
        tail = doc;
    }
};

void TOrvane::releaseValue(Variant& value, ClearQueue& queue)
{
    if (value.vt() == platform::VT_UNKNOWN && value.unknown()) {
        IUnknown* object = value.unknown();
        if (ComPtr<IOrvane> doc = platform::query<IOrvane>(object)) {
            // The nested document stays attached, emptied with all its records.
            if (TOrvane* ours = From(doc.get()))
                queue.push(ours);
            else
                doc->Clear();
            return;
        }
        if (ComPtr<IOrvaneArray> docs = platform::query<IOrvaneArray>(object)) {
            docs->Clear();
            return;
        }
    }
    value.clear();
}

void TOrvane::runClear(ClearQueue& queue)
{
    for (TOrvane* doc = queue.head; doc; doc = doc->clearNext_) {
        doc->lookupItem_ = -1;
        const int32_t generation = doc->generation_;
        // Indexed afresh each time: an object released here may run code that adds keys.
        for (int32_t i = 0; i < doc->itemCount_; ++i) {
            releaseValue(doc->items_[i].Value, queue);
            doc->items_[i].Stamp = generation; // stale from the next generation on, however old
        }
        doc->generation_ = int32_t(uint32_t(generation) + 1u);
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
    const int32_t i = findCached(key);
    if (i < 0)
        return;
    {
        ClearQueue queue;
        releaseValue(items_[i].Value, queue);
        runClear(queue);
    }
    items_[i].Stamp = int32_t(previous(generation_));
}

Variant TOrvane::ToVarArray()
{
    int32_t n = 0;
    for (int32_t i = 0; i < itemCount_; ++i)
        n += items_[i].Stamp == generation_;
    return platform::orOutOfMemory([&] {
        platform::VarArray rows = platform::VarArray::create2(platform::VT_VARIANT, 0, n, 0, 2);
        auto* cells = static_cast<Variant*>(rows.mutableData());
        for (int32_t i = 0, k = 0; i < itemCount_; ++i) {
            if (items_[i].Stamp != generation_)
                continue;
            cells[2 * k] = Variant::fromBStr(items_[i].Key);
            cells[2 * k + 1] = items_[i].Value;
            ++k;
        }
        return Variant::fromArray(std::move(rows));
    });
}

void TOrvane::Parse(std::u16string_view text) { ParseText(*this, text); }

std::u16string TOrvane::ToString() { return WriteDocument(*this); }

ComPtr<IJSONEnumerator> TOrvane::NewEnumerator() { return TJSONEnumerator::Create(this); }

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
    TJSONArray* array = platform::orOutOfMemory([&] { return new TJSONArray(length); });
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
    return platform::orOutOfMemory([&] { return Variant(elements_[index]); });
}

void TJSONArray::SetItem(int32_t index, const Variant& value)
{
    checkIndex(index);
    Variant copy = platform::orOutOfMemory([&] { return Variant(value); });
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
