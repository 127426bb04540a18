// Caption text under construction: a writer into a buffer that the caller keeps, and the narrow
// forms of wide text, integers and fixed pieces that captions are made of.
#pragma once

#include "orvane/platform/codepage.h"
#include "orvane_access.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>


namespace kavelo::caption {

// Caption text under construction at the front of a buffer kept by the caller. Room is made
// once for a piece of known greatest length, which is then written without further checks; the
// buffer only ever grows, so a caller that keeps it makes captions without allocating.
class CaptionText {
public:
    CaptionText(std::string& buffer, size_t length) noexcept
        : buf_(buffer), data_(buffer.data()), size_(buffer.size()), length_(length)
    {
    }
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    size_t size() const noexcept { return length_; }
    std::string_view view() const noexcept { return {data_, length_}; }
    // Where the next n bytes go; write up to n there, then call done() with the end.
    char* room(size_t n)
    {
        if (size_ - length_ < n)
            grow(n);
        return data_ + length_;
    }
    void done(const char* end) noexcept { length_ = size_t(end - data_); }
    // The start of the text and the end of the room made so far, for a writer that keeps its
    // own place between pieces (until the next room() or append()).
    const char* begin() const noexcept { return data_; }
    const char* roomEnd() const noexcept { return data_ + size_; }
    void append(std::string_view s)
    {
        // An empty text may have no bytes at all to copy from (an empty string of a record).
        if (s.empty())
            return;
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        done(p + s.size());
    }
    void truncate(size_t n) noexcept { length_ = n; }
    char& at(size_t i) noexcept { return data_[i]; }
    // Leaves the buffer holding exactly the text.
    void finish() noexcept { buf_.resize(length_); }

private:
    void grow(size_t n)
    {
        buf_.resize(std::max(length_ + n, size_ * 2 + 256));
        data_ = buf_.data();
        size_ = buf_.size();
    }

    std::string& buf_;
    char* data_;
    size_t size_;
    size_t length_;
};

// For a caller that keeps its text as a std::string: the string is the text again on every way
// out (shrinking allocates nothing).
struct FinishText {
    CaptionText& text;
    ~FinishText() { text.finish(); }
};

// A fixed piece at p.
template <size_t N>
char* put(char* p, const char (&s)[N]) noexcept
{
    std::memcpy(p, s, N - 1);
    return p + N - 1;
}

// Room for an integer of 64 bits in decimal.
inline constexpr size_t kIntRoom = 24;

template <class Int>
char* putInt(char* p, Int v) noexcept
{
    return std::to_chars(p, p + kIntRoom, v).ptr;
}

// Bytes of narrow text per UTF-16 unit, at most: a pair of units gives four bytes in UTF-8.
inline size_t narrowRatio(int cp) noexcept { return cp == orvane::platform::CP_UTF8 ? 3 : 1; }

// The narrow form of text that is not all ASCII, at p.
inline char* narrowOther(char* p, std::u16string_view text, int cp)
{
    orvane::platform::forEachNarrowByte(text, cp, [&](uint8_t b) { *p++ = char(b); });
    return p;
}

// The low byte of each of four UTF-16 units, in order.
inline uint32_t lowBytes(uint64_t units) noexcept
{
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFFu;
    return uint32_t(units | (units >> 16));
}

// The narrow form of text at p, which has room for text.size() * narrowRatio(cp) bytes.
[[gnu::always_inline]] inline char* narrowInto(char* p, std::u16string_view text, int cp)
{
    // ASCII is the same in both code pages: copied straight, several units at a time while
    // they last; the rest through the code page.
    size_t i = 0;
    const size_t n = text.size();
    const char16_t* s = text.data();
    if (n >= 8)
        i = orvane::access::NarrowAscii(s, n, p);
    p += i;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 4; i += 4, p += 4) {
            uint64_t units;
            std::memcpy(&units, s + i, 8);
            if (units & 0xFF80FF80FF80FF80u)
                break;
            const uint32_t bytes = lowBytes(units);
            std::memcpy(p, &bytes, 4);
        }
    }
    for (; i < n; ++i) {
        if (s[i] >= 0x80)
            return narrowOther(p, text.substr(i), cp);
        *p++ = char(s[i]);
    }
    return p;
}

inline void appendNarrow(CaptionText& out, std::u16string_view text, int cp)
{
    out.done(narrowInto(out.room(text.size() * narrowRatio(cp)), text, cp));
}

} // namespace kavelo::caption
