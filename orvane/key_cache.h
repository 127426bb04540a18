// The parser's cache of key strings: a key's text to one shared BStr, with the store's hash of
// the key and the size of the last object that began with it.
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
class KeyCache {
public:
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
    };

    // The entry of a key, or null for a key too long to cache (then `uncached` holds it).
    Entry* intern(std::u16string_view key)
    {
        if (key.size() > kMaxLength) {
            uncached = BStr(key);
            return nullptr;
        }
        if (!entries_)
            entries_ = new Entry[size_];
        const uint32_t h = hash(key);
        Entry& e = entries_[h & (size_ - 1)];
        if (e.hash != h || e.key.size() != key.size() ||
            (!key.empty() && std::memcmp(e.key.view().data(), key.data(), key.size() * sizeof(char16_t)) != 0)) {
            e.key = BStr(key);
            e.hash = h;
            e.storeHashKnown = false;
            e.shape = 0;
            e.keys = KeyListRef();
        }
        return &e;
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
    static constexpr size_t kMaxLength = 64;

    // Four characters at a time; never 0, so that an unused entry matches nothing.
    static uint32_t hash(std::u16string_view key) noexcept
    {
        const char* p = reinterpret_cast<const char*>(key.data());
        size_t n = key.size() * sizeof(char16_t);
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
            // The last two, four or six bytes, read whole (a short copy of variable length
            // would be assembled byte by byte).
            uint64_t w;
            if (key.size() * sizeof(char16_t) >= 8) {
                std::memcpy(&w, p + n - 8, 8);
            } else if (n == 6) {
                uint32_t a;
                uint16_t b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + 4, 2);
                w = a | (uint64_t(b) << 32);
            } else if (n == 4) {
                uint32_t a;
                std::memcpy(&a, p, 4);
                w = a;
            } else {
                uint16_t b;
                std::memcpy(&b, p, 2);
                w = b;
            }
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        }
        h ^= h >> 29;
        h *= 0x94D049BB133111EBu;
        const uint32_t folded = uint32_t(h >> 32);
        return folded ? folded : 1;
    }
    Entry* entries_ = nullptr;
    size_t size_ = 32;
};

} // namespace orvane
