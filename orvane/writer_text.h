// The writer's output: a growing UTF-16 buffer with raw appends, and the locale-free texts of
// numbers, dates and string literals that both writers put into it.
#pragma once

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::writer {

// One std::u16string that grows geometrically and is written through a raw pointer; Finish cuts
// it to the units written. Room is asked for before writing (Reserve), so the writes themselves
// test nothing.
class TTextBuffer {
public:
    explicit TTextBuffer(size_t initial = 256) { grow(initial); }

    // At least n units of room at the returned position; write them, then Commit.
    char16_t* Reserve(size_t n)
    {
        if (size_t(end_ - pos_) < n)
            grow(n);
        return pos_;
    }
    void Commit(char16_t* newPos) noexcept { pos_ = newPos; }

    void Put(char16_t c)
    {
        if (pos_ == end_)
            grow(1);
        *pos_++ = c;
    }
    void Append(const char16_t* s, size_t n)
    {
        char16_t* p = Reserve(n);
        std::memcpy(p, s, n * sizeof(char16_t));
        pos_ = p + n;
    }
    void Append(std::u16string_view s) { Append(s.data(), s.size()); }
    // An ASCII literal.
    template <size_t N>
    void Ascii(const char (&s)[N])
    {
        char16_t* p = Reserve(N - 1);
        for (size_t i = 0; i + 1 < N; ++i)
            p[i] = char16_t(s[i]);
        pos_ = p + (N - 1);
    }

    size_t Size() const noexcept { return size_t(pos_ - text_.data()); }
    // The last unit written (the buffer must not be empty).
    char16_t& Back() noexcept { return pos_[-1]; }
    std::u16string Finish()
    {
        text_.resize(Size());
        pos_ = end_ = nullptr;
        return std::move(text_);
    }

private:
    void grow(size_t n)
    {
        const size_t used = text_.empty() ? 0 : Size();
        size_t size = text_.size() < 64 ? 64 : text_.size();
        while (size - used < n) {
            if (size > text_.max_size() / 2)
                platform::throwOutOfMemory();
            size *= 2;
        }
        try {
            text_.resize(size);
        } catch (const std::bad_alloc&) {
            platform::throwOutOfMemory();
        } catch (const std::length_error&) {
            platform::throwOutOfMemory();
        }
        pos_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::u16string text_;
    char16_t* pos_ = nullptr;
    char16_t* end_ = nullptr;
};

// Room that the number writers below need at most.
inline constexpr size_t kMaxNumberUnits = 32;

// An integer in decimal, "-" before negatives. Returns the end of what was written.
char16_t* WriteInt(char16_t* out, int64_t value) noexcept;
char16_t* WriteUInt(char16_t* out, uint64_t value) noexcept;

// The general number format with "." as separator: rounded to 15 significant digits, trailing
// zeros dropped, fixed notation for decimal exponents -3 .. 15 (as 0.d1d2… × 10^e), else
// d.dddE[-]x; "0" for zero, INF, -INF and NAN for the non-finite values.
char16_t* WriteFloat(char16_t* out, double value) noexcept;

// s as a quoted JSON string literal: \b \t \n \f \r \" \\ and \u00XX for the other code units
// below U+0020; everything else unchanged.
void AppendQuoted(TTextBuffer& out, std::u16string_view s);

// A date value (days since 30 December 1899) as "yyyy-mm-ddThh:nn:ss.zzz" between double quotes.
void AppendDate(TTextBuffer& out, double days);

} // namespace orvane::writer
