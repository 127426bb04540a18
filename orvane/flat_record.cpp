// Documents read from a flat record: their mutable form, made the first time they are asked for
// anything. Items are replayed through the store in text order, so that repeated keys, keys that
// are one through the code page, storage order and merged objects come out as the parser makes
// them; nested objects become documents that are read from the record in turn.
#include "orvane/flat_record.h"

#include "orvane/key_cache.h"
#include "orvane/parse_text.h"
#include "orvane/store.h"
#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

using orvane::platform::VT_BOOL;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_DISPATCH;
using orvane::platform::VT_I2;
using orvane::platform::VT_I4;
using orvane::platform::VT_I8;
using orvane::platform::VT_R8;
using orvane::platform::VT_UNKNOWN;
using orvane::platform::VT_VARIANT;

void FlatRecord::Release() noexcept
{
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::free(words);
    std::free(const_cast<void*>(units));
    if (dropKeyCache)
        dropKeyCache(keyCache);
    delete this;
}

namespace {

// A variant of an object type that holds a null pointer does not count as holding an object, so
// callers may use the pointer directly.
inline bool holdsObject(const Variant& v) noexcept
{
    return (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH) && v.unknown();
}

template <Encoding E>
class Maker {
public:
    using Unit = typename ParseInput<E>::Unit;
    using Keys = KeyCache<Unit>;
    using Entry = typename Keys::Entry;
    // In byte encodings the cache is keyed by bytes while decoded text is UTF-16, so a key or
    // string that had to be decoded cannot be looked up there.
    static constexpr bool kBytes = E != Encoding::Utf16;

    explicit Maker(FlatRecord& record)
        : record_(record), w_(record.words),
          in_{static_cast<const Unit*>(record.units), record.unitCount, false, std::nullopt},
          keys_(cache(record))
    {
    }

    // The items of the object at `word` into doc, which was flat until now, then every merge
    // that this brings about.
    void run(TOrvane& doc, size_t word)
    {
        // The root of a parse was no document the parse made; every other one was.
        replay(doc, word, word != 0);
        // Merges wait in a queue instead of recursing, so deep nesting does not use up the stack.
        // First in, first out keeps text order: an object's own items go in before those of a
        // later object under the same key.
        while (!tasks_.empty()) {
            // Moved out and popped first, because replay may append tasks of its own.
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            replay(*task.doc, task.word, task.made);
        }
    }

private:
    // The items of one object to go into one document: its own first object (made), or a later
    // object under the same key, which merges into it.
    struct Task {
        ComPtr<TOrvane> doc; // held: a later item may replace it in its parent meanwhile
        size_t word;
        bool made;
    };

    static Keys& cache(FlatRecord& record)
    {
        // Made once and left on the record, so that documents made from it later find the strings
        // and shapes gathered by earlier ones.
        if (!record.keyCache) {
            record.keyCache = new Keys(record.unitCount);
            record.dropKeyCache = [](void* p) noexcept { delete static_cast<Keys*>(p); };
        }
        return *static_cast<Keys*>(record.keyCache);
    }

    void replay(TOrvane& doc, size_t object, bool made)
    {
        const uint64_t n = flat::countOf(w_[object]);
        // Keys and values alternate after the object's first two words, and flat::next steps over
        // one of either.
        size_t i = object + 2;
        Entry* first = nullptr;
        for (uint64_t k = 0; k < n; ++k) {
            Entry* e = keyEntry(i);
            // Copied: decoding the value may reuse the cache entry.
            const BStr key = e ? e->key : keys_.uncached;
            // A cached key carries its store hash, so a repeated key need not be hashed again.
            const uint32_t hash = e ? e->storeHash() : TOrvane::KeyHash(key.view());
            if (made && k == 0 && e && doc.ItemCount() == 0) {
                // Sized and keyed as the last object that began with the same key.
                first = e;
                // In an array of objects that all begin with "id", the first one leaves its item
                // count and keys on the entry for "id"; the next starts with room for that many
                // items and with those keys.
                if (e->shape > 1)
                    doc.Reserve(e->shape);
                doc.StartFrom(e->keys);
            }
            const size_t v = flat::next(w_, i);
            if (flat::tagOf(w_[v]) == FlatTag::Object) {
                // A second object under a key that holds one fills that same document again.
                const Variant* found = doc.Find(key.view(), hash);
                // A held object that is not one of our documents gives null here, and the new
                // object then replaces it instead of merging.
                TOrvane* ours = found && holdsObject(*found) ? TOrvane::From(found->unknown()) : nullptr;
                if (ours) {
                    // For {"a":{"x":1},"a":{"y":2}} the first object is still flat when the second
                    // arrives. takeOver queues x, then the push below queues y, so both end up in
                    // the same document.
                    if (ours->IsFlat())
                        takeOver(*ours);
                    // Not marked as made, so the merge neither takes its starting shape from the
                    // cache nor records one there.
                    tasks_.push_back(Task{ComPtr<TOrvane>(ours), v, false});
                } else {
                    // A nested object costs little at this point: its items are read when the new
                    // document is first asked for something.
                    ComPtr<TOrvane> child = document(v);
                    doc.SetItemMove(key, hash, Variant::fromUnknown(static_cast<IOrvane*>(child.get())));
                }
            } else {
                doc.SetItemMove(key, hash, value(v));
            }
            i = flat::next(w_, v);
        }
        if (made) {
            if (first)
                first->shape = doc.ItemCount();
            doc.ShrinkToFit();
            if (first)
                first->keys = doc.Shape();
        }
    }

    // A flat document met by a merge: its own items go in first.
    void takeOver(TOrvane& doc)
    {
        size_t word;
        // TakeFlat ends the document's flat state and hands over its reference to the record,
        // which must then be released or given back.
        FlatRecord* record = doc.TakeFlat(word);
        if (record != &record_) {
            // A document from another record needs that record's text and cache. It gets its
            // reference back and makes itself at once, so its items are in place before the queued
            // merge runs.
            doc.MakeFlat(record, word);
            doc.Ready();
            return;
        }
        record->Release(); // the document being made holds this record too
        tasks_.push_back(Task{ComPtr<TOrvane>(&doc), word, true});
    }

    // The nested object at word i as a document of its own, read from the record when asked.
    ComPtr<TOrvane> document(size_t i)
    {
        ComPtr<TOrvane> doc = TOrvane::Create();
        // Taken from the record, whatever the process-wide default may be by the time this
        // document is made.
        doc->SetArraysAsObjects(record_.defaultArraysAsObjects);
        // An empty object has nothing to read later, so it stays an ordinary document and does not
        // keep the record alive. Otherwise the reference added here is the one TakeFlat later
        // hands over.
        if (flat::countOf(w_[i]) != 0) {
            record_.AddRef();
            doc->MakeFlat(&record_, i);
        }
        return doc;
    }

    Variant value(size_t i)
    {
        const uint64_t a = w_[i];
        switch (flat::tagOf(a)) {
        case FlatTag::Null: return Variant::null();
        case FlatTag::False: return Variant::fromBool(false);
        case FlatTag::True: return Variant::fromBool(true);
        case FlatTag::Small:
            // A small integer sits in its tag word: the value in the low 32 bits, the variant type
            // in the 16 bits above. Low bits 0xFFFFFFFF with VT_I2 give -1 as a 16-bit value.
            if (((a >> 32) & 0xFFFF) == VT_I2)
                return Variant::fromI2(int16_t(int32_t(uint32_t(a))));
            return Variant::fromI4(int32_t(uint32_t(a)));
        // 64-bit integers and doubles do not fit beside the tag and take the following word.
        case FlatTag::I8: return Variant::fromI8(int64_t(w_[i + 1]));
        case FlatTag::R8: return Variant::fromR8(std::bit_cast<double>(w_[i + 1]));
        case FlatTag::Str:
        case FlatTag::LongStr: return Variant::fromBStr(string(i));
        case FlatTag::Array: return array(i);
        case FlatTag::Object: {
            ComPtr<TOrvane> doc = document(i);
            return Variant::fromUnknown(static_cast<IOrvane*>(doc.get()));
        }
        default: return Variant();
        }
    }

    std::u16string_view decode(const flat::FlatSpan& span)
    {
        // The returned view points into scratch_ and holds until the next decode, so callers copy
        // or intern it before decoding anything else.
        scratch_.clear();
        const Unit first = in_.at(size_t(span.start));
        // Text opening with a single quote or # goes to the Pascal decoder with that character
        // included. For a double quote the decoder starts one unit later, and unquoted text starts
        // at its first unit.
        if (first == '\'' || first == '#')
            DecodePascal(in_, size_t(span.start), size_t(span.end), scratch_);
        else
            DecodeEscaped(in_, size_t(first == '"' ? span.start + 1 : span.start), size_t(span.end), scratch_);
        return scratch_;
    }

    Entry* keyEntry(size_t i)
    {
        const flat::FlatSpan span = flat::spanAt(w_, i);
        if (span.plain) {
            const Unit* from = in_.s + span.textStart;
            const Unit* to = in_.s + span.end;
            // A plain span can be looked up by its raw units; the lambda leaves decoding until the
            // cache asks for the string.
            return keys_.internKey(from, size_t(to - from), [&] { return DecodedString<E>(from, to, span.ascii); });
        }
        if constexpr (kBytes) {
            // Null tells the caller to take the key from keys_.uncached, which the next such key
            // overwrites.
            keys_.uncached = BStr(decode(span));
            return nullptr;
        } else {
            return keys_.intern(decode(span));
        }
    }

    // Short strings repeat (codes, names, flags) and share one string, as keys do.
    static constexpr size_t kSharedValueLength = 16;

    BStr string(size_t i)
    {
        const flat::FlatSpan span = flat::spanAt(w_, i);
        if (span.plain) {
            const Unit* from = in_.s + span.textStart;
            const Unit* to = in_.s + span.end;
            const auto make = [&] { return DecodedString<E>(from, to, span.ascii); };
            // The limit counts source units, not characters: ten two-byte UTF-8 characters make 20
            // units and get a string of their own.
            if (size_t(to - from) <= kSharedValueLength)
                return keys_.intern(from, size_t(to - from), make)->key;
            return make();
        }
        const std::u16string_view text = decode(span);
        if constexpr (!kBytes) {
            if (text.size() <= kSharedValueLength)
                if (Entry* e = keys_.intern(text))
                    return e->key;
        }
        return BStr(text);
    }

    // ---- arrays, built whole, without recursion ----
    struct Frame {
        size_t cursor;  // the next element's word
        uint64_t count;
        // Also the index of the next free slot; the array is complete when it reaches count.
        uint64_t filled;
        VarType type;
        VarArray array;
        ComPtr<TJSONArray> object;
        // Fetched once when the frame is opened, so that put need not ask the array for each
        // element. It stays null for array objects and empty arrays.
        void* data;
    };

    void openArray(size_t at)
    {
        Frame f{};
        f.cursor = at + 2;
        f.count = flat::countOf(w_[at]);
        f.filled = 0;
        if (record_.arraysAsObjects) {
            f.object = TJSONArray::Create(int32_t(f.count));
        } else {
            f.type = flat::elemTypeOf(w_[at]);
            if (f.count == 0 && f.type == VT_VARIANT) {
                // Empty arrays abound; being copy-on-write, one serves them all.
                if (!emptyArray_)
                    emptyArray_ = VarArray::create(VT_VARIANT, 0, 0);
                f.array = emptyArray_;
            } else {
                f.array = VarArray::create(f.type, 0, int32_t(f.count));
                f.data = f.count ? f.array.mutableData() : nullptr;
            }
        }
        // This may move the frames already on the stack, so a Frame reference taken before
        // openArray must not be used after it.
        frames_.push_back(std::move(f));
    }

    static void put(Frame& f, Variant&& v)
    {
        // Elements arrive in text order and each call fills one slot. The type switch below may
        // find a narrower number than the array's type and widens it, as the storage is raw memory
        // of that type.
        const uint64_t k = f.filled++;
        if (f.object) {
            f.object->Elements()[k] = std::move(v);
            return;
        }
        switch (f.type) {
        case VT_I2: static_cast<int16_t*>(f.data)[k] = v.i2(); break;
        // In a VT_I4 array an element such as 1 may be recorded as VT_I2, so its own type decides
        // which field is read.
        case VT_I4: static_cast<int32_t*>(f.data)[k] = v.vt() == VT_I2 ? v.i2() : v.i4(); break;
        case VT_R8: {
            double& to = static_cast<double*>(f.data)[k];
            switch (v.vt()) {
            case VT_I2: to = v.i2(); break;
            case VT_I4: to = v.i4(); break;
            // Beyond 2^53 this can round: 9007199254740993 becomes 9007199254740992.
            case VT_I8: to = double(v.i8()); break;
            default: to = v.r8(); break;
            }
            break;
        }
        // True is stored as -1, all bits set, as variant booleans are.
        case VT_BOOL: static_cast<orvane::platform::VariantBool*>(f.data)[k] = v.boolean() ? -1 : 0; break;
        case VT_BSTR:
            static_cast<BStr*>(f.data)[k] = std::move(const_cast<BStr&>(v.bstr()));
            v.clear();
            break;
        case VT_UNKNOWN:
            // The element's reference moves into the array.
            static_cast<IUnknown**>(f.data)[k] = v.unknown();
            // Built over v without destroying it first: clearing v in the usual way would release
            // the reference that the array now owns.
            new (&v) Variant();
            break;
        default: static_cast<Variant*>(f.data)[k] = std::move(v); break;
        }
    }

    // The elements of an array of one element type straight into its storage, from their
    // words: no Variant per element and no conversion from one. The type says what the words
    // hold (the parse unified it from them): I2 arrays small integers of that kind, I4 ones small
    // integers of either kind, R8 ones those, 64-bit integers and doubles, BOOL ones truths.
    // False for the other types, whose elements go through put.
    bool fillTyped(Frame& f)
    {
        if (f.object || f.filled == f.count)
            return false;
        switch (f.type) {
        case VT_I2: {
            auto* to = static_cast<int16_t*>(f.data);
            for (size_t c = f.cursor; f.filled < f.count; c = f.cursor)
                store(f, c, [&](uint64_t a) { to[f.filled] = int16_t(int32_t(uint32_t(a))); });
            return true;
        }
        case VT_I4: {
            auto* to = static_cast<int32_t*>(f.data);
            for (size_t c = f.cursor; f.filled < f.count; c = f.cursor)
                store(f, c, [&](uint64_t a) { to[f.filled] = int32_t(uint32_t(a)); });
            return true;
        }
        case VT_R8: {
            auto* to = static_cast<double*>(f.data);
            for (size_t c = f.cursor; f.filled < f.count; c = f.cursor) {
                store(f, c, [&](uint64_t a) {
                    switch (flat::tagOf(a)) {
                    case FlatTag::R8: to[f.filled] = std::bit_cast<double>(w_[c + 1]); break;
                    case FlatTag::I8: to[f.filled] = double(int64_t(w_[c + 1])); break;
                    default: to[f.filled] = double(int32_t(uint32_t(a))); break;
                    }
                });
            }
            return true;
        }
        case VT_BOOL: {
            auto* to = static_cast<orvane::platform::VariantBool*>(f.data);
            for (size_t c = f.cursor; f.filled < f.count; c = f.cursor)
                store(f, c, [&](uint64_t a) { to[f.filled] = flat::tagOf(a) == FlatTag::True ? -1 : 0; });
            return true;
        }
        case VT_BSTR: {
            auto* to = static_cast<BStr*>(f.data);
            for (size_t c = f.cursor; f.filled < f.count; c = f.cursor)
                store(f, c, [&](uint64_t) { to[f.filled] = string(c); });
            return true;
        }
        default: return false;
        }
    }
    // One element of fillTyped: written by write(word), then counted, the cursor past it.
    template <class Write>
    void store(Frame& f, size_t c, Write&& write)
    {
        write(w_[c]);
        ++f.filled;
        f.cursor = flat::next(w_, c);
    }

    Variant array(size_t at)
    {
        frames_.clear();
        openArray(at);
        for (;;) {
            Frame& f = frames_.back();
            if (fillTyped(f))
                continue;
            if (f.filled == f.count) {
                Variant done = f.object ? f.object->ToVariant() : Variant::fromArray(std::move(f.array));
                frames_.pop_back();
                if (frames_.empty())
                    return done;
                put(frames_.back(), std::move(done));
                continue;
            }
            const size_t c = f.cursor;
            f.cursor = flat::next(w_, c);
            if (flat::tagOf(w_[c]) == FlatTag::Array) {
                openArray(c);
                continue;
            }
            put(f, value(c));
        }
    }

    FlatRecord& record_;
    const uint64_t* w_;
    ParseInput<E> in_;
    Keys& keys_;
    std::deque<Task> tasks_;
    std::vector<Frame> frames_;
    VarArray emptyArray_;
    std::u16string scratch_;
};

} // namespace

namespace {

template <Encoding E>
void appendText(const FlatRecord& record, size_t word, std::u16string& out)
{
    using Unit = typename ParseInput<E>::Unit;
    const ParseInput<E> in{static_cast<const Unit*>(record.units), record.unitCount, false, std::nullopt};
    const flat::FlatSpan span = flat::spanAt(record.words, word);
    if (span.plain) {
        AppendDecoded<E>(in.s + span.textStart, in.s + span.end, out);
        return;
    }
    const Unit first = in.at(size_t(span.start));
    if (first == '\'' || first == '#')
        DecodePascal(in, size_t(span.start), size_t(span.end), out);
    else
        DecodeEscaped(in, size_t(first == '"' ? span.start + 1 : span.start), size_t(span.end), out);
}

// Up to eight bytes of [p, p + n) in a word, in an order that depends only on the bytes (fewer
// through overlapping loads, so that nothing outside them is read).
inline uint64_t bytesWord(const unsigned char* p, size_t n) noexcept
{
    if (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return uint64_t(lo) | uint64_t(hi) << 32;
    }
    if (n == 0)
        return 0;
    return uint64_t(p[0]) | uint64_t(p[n / 2]) << 8 | uint64_t(p[n - 1]) << 16;
}

// A hash of a key's bytes from its length and its first and last eight, mixed so that its low
// bits, which a table takes, depend on all of them: equal keys hash alike,
// and keys that share those still differ in the full comparison that follows a match.
inline uint64_t keyHash(const unsigned char* p, size_t n) noexcept
{
    const uint64_t first = bytesWord(p, n);
    const uint64_t last = n > 8 ? bytesWord(p + n - 8, 8) : 0;
    uint64_t h = (first * 0xBF58476D1CE4E5B9ull) ^ (last + n);
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

// A key's hash and the index of its word.
struct HashedKey {
    uint64_t hash;
    uint64_t word;
};

// Whether no two of n hashed keys are the same key (same(a, b) compares two key words whole). A
// table of them all would be far larger than the caches, each key a miss: they are grouped by the
// top bits of their hashes instead (a counting sort, in passes over memory in order), and each
// group of a few hundred is checked through a small table, comparing keys whose hashes are equal.
template <class Same>
bool distinctKeys(const HashedKey* keys, uint64_t n, Same&& same)
{
    unsigned bits = 1;
    while ((uint64_t(1) << bits) * 256 < n)
        ++bits;
    const size_t groups = size_t(1) << bits;
    const auto groupOf = [&](uint64_t hash) { return size_t(hash >> (64 - bits)); };
    std::vector<uint64_t> starts(groups + 1, 0);
    for (uint64_t k = 0; k < n; ++k)
        ++starts[groupOf(keys[k].hash) + 1];
    for (size_t g = 0; g < groups; ++g)
        starts[g + 1] += starts[g];
    std::unique_ptr<HashedKey[]> grouped(new HashedKey[n]);
    {
        std::vector<uint64_t> at(starts.begin(), starts.end() - 1);
        for (uint64_t k = 0; k < n; ++k)
            grouped[at[groupOf(keys[k].hash)]++] = keys[k];
    }
    std::vector<uint32_t> table; // the index in the group plus one
    for (size_t g = 0; g < groups; ++g) {
        const HashedKey* group = grouped.get() + starts[g];
        const size_t count = size_t(starts[g + 1] - starts[g]);
        size_t size = 64;
        while (size < 2 * count)
            size *= 2;
        table.assign(size, 0);
        const size_t mask = size - 1;
        for (size_t k = 0; k < count; ++k) {
            for (size_t slot = size_t(group[k].hash) & mask;; slot = (slot + 1) & mask) {
                if (table[slot] == 0) {
                    table[slot] = uint32_t(k + 1);
                    break;
                }
                const HashedKey& other = group[table[slot] - 1];
                if (other.hash == group[k].hash && same(size_t(other.word), size_t(group[k].word)))
                    return false;
            }
        }
    }
    return true;
}

// Whether the object at `object` has plain ASCII keys (their narrow form in every code page),
// no two the same. Among a few keys each is compared with those before it of the same length;
// among more, keys are found through a table by a hash of their bytes and compared whole only
// when two hashes match; a great many are hashed first and checked in groups (distinctKeys).
template <Encoding E>
bool objectWritable(const FlatRecord& record, size_t object, FlatKeyTable* kept)
{
    using Unit = typename ParseInput<E>::Unit;
    const uint64_t* w = record.words;
    const Unit* units = static_cast<const Unit*>(record.units);
    const uint64_t n = flat::countOf(w[object]);
    constexpr uint64_t kFew = 16;
    size_t lengths[kFew];
    const unsigned char* starts[kFew];
    // For more keys: the index of each key's word, in slots of the current stamp.
    std::optional<FlatKeyTable> own;
    FlatKeyTable::Slot* slots = nullptr;
    uint32_t stamp = 0;
    size_t mask = 0;
    constexpr uint64_t kMany = uint64_t(1) << 16;
    std::unique_ptr<HashedKey[]> hashed;
    if (n > kMany) {
        hashed.reset(orvane::platform::orOutOfMemory([&] { return new HashedKey[n]; }));
    } else if (n > kFew) {
        FlatKeyTable* table = kept ? kept : &own.emplace();
        if (!table->Begin(n))
            orvane::platform::throwOutOfMemory();
        slots = table->Slots();
        stamp = table->Stamp();
        mask = table->Mask();
    }
    const auto same = [&](size_t other, const Unit* p, size_t length) {
        const flat::FlatSpan span = flat::spanAt(w, other);
        // Empty keys are compared by length alone: a record without key bytes has no units.
        return size_t(span.end - span.textStart) == length &&
               (length == 0 || std::memcmp(units + span.textStart, p, length * sizeof(Unit)) == 0);
    };
    size_t i = object + 2;
    for (uint64_t k = 0; k < n; ++k, i = flat::next(w, flat::next(w, i))) {
        const flat::FlatSpan span = flat::spanAt(w, i);
        if (!span.plain)
            return false;
        const Unit* p = units + span.textStart;
        const size_t length = size_t(span.end - span.textStart);
        if constexpr (E == Encoding::Utf16) {
            for (size_t u = 0; u < length; ++u)
                if (p[u] >= 0x80)
                    return false;
        } else if (!span.ascii) {
            return false;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        const size_t bytes = length * sizeof(Unit);
        if (n <= kFew) {
            // Among few keys, by length first: the bytes are read only for keys of one length,
            // which most objects' keys are not.
            for (uint64_t j = 0; j < k; ++j)
                if (lengths[j] == bytes && (bytes == 0 || std::memcmp(starts[j], b, bytes) == 0))
                    return false;
            lengths[k] = bytes;
            starts[k] = b;
            continue;
        }
        const uint64_t h = keyHash(b, bytes);
        if (hashed) {
            hashed[k] = HashedKey{h, i};
            continue;
        }
        for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
            if (slots[at].stamp != stamp) {
                slots[at] = FlatKeyTable::Slot{stamp, uint32_t(h >> 32), i};
                break;
            }
            if (slots[at].hash == uint32_t(h >> 32) && same(size_t(slots[at].word), p, length))
                return false;
        }
    }
    if (hashed)
        return orvane::platform::orOutOfMemory([&] {
            return distinctKeys(hashed.get(), n, [&](size_t a, size_t b) {
                const flat::FlatSpan span = flat::spanAt(w, b);
                return same(a, units + span.textStart, size_t(span.end - span.textStart));
            });
        });
    return true;
}

} // namespace

void AppendFlatText(const FlatRecord& record, size_t word, std::u16string& out)
{
    switch (record.encoding) {
    case Encoding::Utf16: appendText<Encoding::Utf16>(record, word, out); break;
    case Encoding::Cp1252: appendText<Encoding::Cp1252>(record, word, out); break;
    case Encoding::Utf8: appendText<Encoding::Utf8>(record, word, out); break;
    case Encoding::Utf8Lenient: appendText<Encoding::Utf8Lenient>(record, word, out); break;
    }
}

namespace {

// The UTF-8 of one character below U+D800 or from U+E000 to U+FFFF.
void appendUtf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The escaped text [i, end) of a UTF-8 record decoded into out as UTF-8, as DecodeEscaped and then
// the UTF-8 writer would give it; false where that needs the UTF-16 form (an escaped surrogate
// half, which pairs with what stands beside it, bytes that are not well-formed) or where the
// decoding fails (left to DecodeEscaped, which raises its error).
bool decodeEscapedUtf8(const unsigned char* s, size_t i, size_t end, std::string& out)
{
    out.clear();
    while (i < end) {
        const void* found = std::memchr(s + i, '\\', end - i);
        const size_t stop = found ? size_t(static_cast<const unsigned char*>(found) - s) : end;
        if (!orvane::platform::simd::isWellFormedUtf8(s + i, s + stop))
            return false;
        out.append(reinterpret_cast<const char*>(s + i), stop - i);
        if (stop == end)
            break;
        if (stop + 1 >= end)
            return false;
        const unsigned char letter = s[stop + 1];
        i = stop + 2;
        switch (letter) {
        case '"': case '\\': case '/': out += char(letter); break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
        case 'x': {
            const size_t digits = letter == 'u' ? 4 : 2;
            if (end - i < digits)
                return false;
            unsigned code = 0;
            for (size_t k = 0; k < digits; ++k) {
                const int h = HexValue(s[i + k]);
                if (h < 0)
                    return false;
                code = code * 16 + unsigned(h);
            }
            i += digits;
            if (code >= 0xD800 && code <= 0xDFFF)
                return false;
            appendUtf8(out, code);
            break;
        }
        default: return false;
        }
    }
    return true;
}

} // namespace

bool FlatUtf8Text(const FlatRecord& record, size_t word, std::string& scratch, std::string_view& bytes)
{
    if (record.encoding == Encoding::Utf16)
        return false;
    const flat::FlatSpan span = flat::spanAt(record.words, word);
    const auto* units = static_cast<const unsigned char*>(record.units);
    const bool utf8 = record.encoding == Encoding::Utf8 || record.encoding == Encoding::Utf8Lenient;
    if (span.plain) {
        const unsigned char* from = units + span.textStart;
        const unsigned char* to = units + span.end;
        if (!span.ascii && !(utf8 && orvane::platform::simd::isWellFormedUtf8(from, to)))
            return false;
        bytes = std::string_view(reinterpret_cast<const char*>(from), size_t(to - from));
        return true;
    }
    if (!utf8 || units[span.start] != '"' || !decodeEscapedUtf8(units, size_t(span.start + 1), size_t(span.end), scratch))
        return false;
    bytes = scratch;
    return true;
}

bool FlatUtf16Text(const FlatRecord& record, size_t word, std::u16string_view& text) noexcept
{
    if (record.encoding != Encoding::Utf16)
        return false;
    const flat::FlatSpan span = flat::spanAt(record.words, word);
    if (!span.plain)
        return false;
    text = std::u16string_view(static_cast<const char16_t*>(record.units) + span.textStart, size_t(span.end - span.textStart));
    return true;
}

namespace {

bool writable(const FlatRecord& record, size_t object, FlatKeyTable* table)
{
    switch (record.encoding) {
    case Encoding::Utf16: return objectWritable<Encoding::Utf16>(record, object, table);
    case Encoding::Cp1252: return objectWritable<Encoding::Cp1252>(record, object, table);
    case Encoding::Utf8: return objectWritable<Encoding::Utf8>(record, object, table);
    case Encoding::Utf8Lenient: return objectWritable<Encoding::Utf8Lenient>(record, object, table);
    }
    return false;
}

} // namespace

bool FlatObjectWritable(const FlatRecord& record, size_t object) { return writable(record, object, nullptr); }

bool FlatKeyTable::Writable(const FlatRecord& record, size_t object) { return writable(record, object, this); }

FlatKeyTable::~FlatKeyTable() { std::free(slots_); }

bool FlatKeyTable::Begin(uint64_t n) noexcept
{
    size_t size = 64;
    while (size < 2 * n)
        size *= 2;
    if (stamp_ == UINT32_MAX) {
        // Stamps start again: every slot empty again first.
        std::memset(static_cast<void*>(slots_), 0, size_ * sizeof(Slot));
        stamp_ = 0;
    }
    if (size > size_) {
        // Zeroed: stamps begin at 1, so every slot is empty.
        void* grown = std::calloc(size, sizeof(Slot));
        if (!grown)
            return false;
        std::free(slots_);
        slots_ = static_cast<Slot*>(grown);
        size_ = size;
    }
    ++stamp_;
    return true;
}

void MakeMutable(TOrvane& doc)
{
    size_t word;
    // Taken before anything is stored, so the document is no longer flat while the Maker fills it.
    FlatRecord* record = doc.TakeFlat(word);
    // Gives up the reference the document held, also when making it throws. It is declared before
    // the Maker exists because the Maker reads the record throughout, and this may be the last
    // reference.
    struct Hold {
        FlatRecord* record;
        ~Hold() { record->Release(); }
    } hold{record};
    orvane::platform::orOutOfMemory([&] {
        switch (record->encoding) {
        case Encoding::Utf16: Maker<Encoding::Utf16>(*record).run(doc, word); break;
        case Encoding::Cp1252: Maker<Encoding::Cp1252>(*record).run(doc, word); break;
        case Encoding::Utf8: Maker<Encoding::Utf8>(*record).run(doc, word); break;
        case Encoding::Utf8Lenient: Maker<Encoding::Utf8Lenient>(*record).run(doc, word); break;
        }
    });
}

} // namespace orvane
