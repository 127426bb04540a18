// The narrow forms of the keys met in one run of captions (one expansion).
#pragma once

#include "viewer/caption/caption_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavelo::caption {

// Parsed documents share one string for every occurrence of a key, so the keys of many records
// are narrowed once. Entries are told apart by where the key's text lies, so a cache may only
// serve keys that stay alive and unchanged while it lives: those of the records of our own
// documents that the values being captioned hold.
class NarrowKeyCache {
public:
    NarrowKeyCache() noexcept = default;
    NarrowKeyCache(const NarrowKeyCache&) = delete;
    NarrowKeyCache& operator=(const NarrowKeyCache&) = delete;

    // The narrow key at p, with room as narrowInto needs and kCopy bytes at least.
    char* put(char* p, std::u16string_view key, int cp)
    {
        if (key.size() > kCopy)
            return narrowInto(p, key, cp);
        Entry& e = entries_[(reinterpret_cast<uintptr_t>(key.data()) >> 4) % kEntries];
        if (e.text != key.data() || e.units != key.size()) {
            // Narrowed into p, which has room enough, then kept if it fits.
            const size_t bytes = size_t(narrowInto(p, key, cp) - p);
            if (bytes > kCopy)
                return p + bytes;
            e.text = key.data();
            e.units = uint32_t(key.size());
            e.bytes = uint32_t(bytes);
            std::memcpy(e.narrow, p, bytes);
        }
        std::memcpy(p, e.narrow, kCopy); // the whole entry: a fixed size copies fastest
        return p + e.bytes;
    }

    static constexpr size_t kCopy = 24;

private:
    static constexpr size_t kEntries = 128;
    struct Entry {
        const char16_t* text = nullptr;
        uint32_t units = 0;
        uint32_t bytes = 0;
        char narrow[kCopy] = {};
    };
    Entry entries_[kEntries];
};

} // namespace kavelo::caption
