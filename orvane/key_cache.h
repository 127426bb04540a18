// The parser's cache of key strings: a key's text in the input to one shared BStr, with the
// store's hash of the key and the size of the last object that began with it.
#pragma once

#include "orvane/store.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane {

// Keys repeat: one small cache maps a key's text to one shared string, so that every record of
// that key shares it. Collisions simply replace the entry. Each entry also remembers how many
// items the last object that began with its key held, and its keys: objects of one shape follow
// each other, their values are then allocated once, at the right size, and their keys are shared.
//
// The cache is keyed by the input's own units: for UTF-16 text the key itself, for bytes the
// bytes of a key without escapes, which decode to the same string wherever they stand.
template <class Unit>
class KeyCache {
public:
    static constexpr bool kBytes = sizeof(Unit) == 1;
    static constexpr size_t kMaxLength = 64;

    struct Entry {
        BStr key;
        uint32_t hash = 0; // 0: unused
        // TOrvane::KeyHash of the key, made when the text is first used as a key (values share
        // the cache and need none).
        uint32_t storeHash() noexcept
        {
            if (!storeHashKnown) {
                storeHash_ = TOrvane::KeyHash(key.view());
                storeHashKnown = true;
            }
            return storeHash_;
        }
        uint32_t storeHash_ = 0;
        bool storeHashKnown = false;
        int32_t shape = 0;
        // The keys of that object, for the next one of its shape to share.
        KeyListRef keys;
        Entry* next = nullptr; // the key that followed this one last time
        // For byte input: the bytes the key was made from.
        uint8_t rawLength = 0;
        unsigned char raw[kBytes ? kMaxLength : 1];
    };

    // The entry of a key whose input units are [p, p + n), made by make() (a BStr) when the
    // cache does not hold it; null for a key too long to cache (then `uncached` holds it).
    template <class Make>
    Entry* intern(const Unit* p, size_t n, Make&& make)
    {
        if (n > kMaxLength) {
            uncached = make();
            return nullptr;
        }
        if (!entries_)
            entries_ = new Entry[size_];
        const uint32_t h = hash(p, n);
        Entry& e = entries_[h & (size_ - 1)];
        if (e.hash != h || !holds(e, p, n)) {
            e.key = make();
            e.next = nullptr;
            e.hash = h;
            e.storeHashKnown = false;
            e.shape = 0;
            e.keys = KeyListRef();
            if constexpr (kBytes) {
                e.rawLength = uint8_t(n);
                if (n)
                    std::memcpy(e.raw, p, n);
            }
        }
        return &e;
    }
    // A key of UTF-16 text.
    Entry* intern(std::u16string_view key)
        requires(!kBytes)
    {
        return intern(key.data(), key.size(), [key] { return BStr(key); });
    }

    // The same for the next key of the text: objects of one shape repeat their keys in one
    // order, so the key that followed the last one the time before is tried first, without
    // hashing.
    template <class Make>
    Entry* internKey(const Unit* p, size_t n, Make&& make)
    {
        if (last_ && last_->next && holds(*last_->next, p, n))
            return last_ = last_->next;
        Entry* e = intern(p, n, static_cast<Make&&>(make));
        if (e) {
            if (last_)
                last_->next = e;
            last_ = e;
        }
        return e;
    }
    // Sized for the text: a short text (an element of a document array, a small message) needs
    // few entries, and the cache is made for every parse.
    explicit KeyCache(size_t textLength) noexcept
    {
        while (size_ < kMaxSize && size_ * 32 < textLength)
            size_ *= 2;
    }
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() { delete[] entries_; }

    BStr uncached;

private:
    static constexpr size_t kMaxSize = 1024;

    static bool holds(const Entry& e, const Unit* p, size_t n) noexcept
    {
        if constexpr (kBytes)
            return e.rawLength == n && sameBytes(e.raw, reinterpret_cast<const unsigned char*>(p), n);
        else
            return e.key.size() == n &&
                   sameBytes(reinterpret_cast<const unsigned char*>(e.key.view().data()),
                             reinterpret_cast<const unsigned char*>(p), n * sizeof(Unit));
    }

    // Whether n bytes at a and b are the same; most keys are short, and are compared in two
    // overlapping words rather than through a call.
    static bool sameBytes(const unsigned char* a, const unsigned char* b, size_t n) noexcept
    {
        if (n >= 8 && n <= 16)
            return sameEnds<uint64_t>(a, b, n);
        if (n >= 4 && n < 8)
            return sameEnds<uint32_t>(a, b, n);
        if (n < 4) {
            for (size_t k = 0; k < n; ++k)
                if (a[k] != b[k])
                    return false;
            return true;
        }
        return std::memcmp(a, b, n) == 0;
    }
    // The first and the last word of n bytes (sizeof(Word) <= n <= 2 * sizeof(Word)).
    template <class Word>
    static bool sameEnds(const unsigned char* a, const unsigned char* b, size_t n) noexcept
    {
        Word x0, y0, x1, y1;
        std::memcpy(&x0, a, sizeof(Word));
        std::memcpy(&y0, b, sizeof(Word));
        std::memcpy(&x1, a + n - sizeof(Word), sizeof(Word));
        std::memcpy(&y1, b + n - sizeof(Word), sizeof(Word));
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }

    // Eight bytes at a time; never 0, so that an unused entry matches nothing.
    static uint32_t hash(const Unit* units, size_t count) noexcept
    {
        const char* p = reinterpret_cast<const char*>(units);
        const size_t bytes = count * sizeof(Unit);
        size_t n = bytes;
        uint64_t h = 0x9E3779B97F4A7C15u ^ n;
        while (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
            h ^= h >> 31;
            p += 8;
            n -= 8;
        }
        if (n) {
            // The last one to seven bytes, read whole where they can be (a short copy of
            // variable length would be assembled byte by byte).
            uint64_t w;
            if (bytes >= 8) {
                std::memcpy(&w, p + n - 8, 8);
            } else if (n >= 4) {
                uint32_t a, b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + n - 4, 4);
                w = a | (uint64_t(b) << 32);
            } else {
                w = uint8_t(p[0]) | (uint64_t(uint8_t(p[n / 2])) << 8) | (uint64_t(uint8_t(p[n - 1])) << 16);
            }
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        }
        h ^= h >> 29;
        h *= 0x94D049BB133111EBu;
        const uint32_t folded = uint32_t(h >> 32);
        return folded ? folded : 1;
    }
    Entry* entries_ = nullptr;
    Entry* last_ = nullptr; // the key interned last by internKey
    size_t size_ = 32;
};

} // namespace orvane
