// The writer's outputs: a growing UTF-16 buffer with raw appends and a UTF-8 stream in bounded
// chunks, and the locale-free texts of numbers, dates and string literals that the writers put
// into them.
#pragma once

#include "platform/digits.h"
#include "platform/float_text.h"
#include "orvane/platform/errors.h"
#include "orvane/orvane.h"
#include "orvane/platform/number_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::writer {

// Room that the number writers below need at most.
inline constexpr size_t kMaxNumberUnits = 48;
static_assert(kMaxNumberUnits >= orvane::platform::FLOAT_GENERAL_MAX_UNITS);

// A UTF-16 buffer that grows geometrically (in place where the allocator can) and is written
// through a raw pointer; Finish gives its text as a std::u16string. Room is asked for before
// writing (Reserve), so the writes themselves test nothing.
class TTextBuffer {
public:
    explicit TTextBuffer(size_t initial = 256) { grow(initial); }
    TTextBuffer(const TTextBuffer&) = delete;
    TTextBuffer& operator=(const TTextBuffer&) = delete;
    ~TTextBuffer() { std::free(begin_); }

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
        if (n)
            std::memcpy(p, s, n * sizeof(char16_t));
        pos_ = p + n;
    }
    void Append(std::u16string_view s) { Append(s.data(), s.size()); }
    void Int(int64_t x);
    void Float(double x);
    void ShortestFloat(double x);
    // An ASCII literal.
    template <size_t N>
    void Ascii(const char (&s)[N])
    {
        char16_t* p = Reserve(N - 1);
        for (size_t i = 0; i + 1 < N; ++i)
            p[i] = char16_t(s[i]);
        pos_ = p + (N - 1);
    }

    size_t Size() const noexcept { return size_t(pos_ - begin_); }
    std::u16string Finish()
    {
        return orvane::platform::orOutOfMemory([&] { return std::u16string(begin_, Size()); });
    }

private:
    void grow(size_t n)
    {
        const size_t used = Size();
        size_t size = end_ - begin_ < 64 ? 64 : size_t(end_ - begin_);
        while (size - used < n) {
            if (size > (SIZE_MAX / sizeof(char16_t)) / 4)
                orvane::platform::throwOutOfMemory();
            size *= 2;
        }
        void* grown = std::realloc(begin_, size * sizeof(char16_t));
        if (!grown)
            orvane::platform::throwOutOfMemory();
        begin_ = static_cast<char16_t*>(grown);
        pos_ = begin_ + used;
        end_ = begin_ + size;
    }

    char16_t* begin_ = nullptr;
    char16_t* pos_ = nullptr;
    char16_t* end_ = nullptr;
};

// The UTF-8 output of WriteUtf8: a buffer of kWriteChunkBytes handed to the sink whenever it
// is full and once more at the end (Flush). Writes ask for their room first (Reserve, at most
// kMaxReserve bytes at a time), so that no write tests the end itself.
class TUtf8Stream {
public:
    static constexpr size_t kMaxReserve = 256;

    explicit TUtf8Stream(IJSONSink& sink);
    TUtf8Stream(const TUtf8Stream&) = delete;
    TUtf8Stream& operator=(const TUtf8Stream&) = delete;
    ~TUtf8Stream();

    char* Reserve(size_t n)
    {
        if (size_t(end_ - pos_) < n)
            Flush();
        return pos_;
    }
    void Commit(char* newPos) noexcept { pos_ = newPos; }
    // The end of the room: writes between Reserve and Commit stay before it.
    char* Limit() const noexcept { return end_; }

    // An ASCII character.
    void Put(char16_t c)
    {
        if (pos_ == end_)
            Flush();
        *pos_++ = char(c);
    }
    template <size_t N>
    void Ascii(const char (&s)[N])
    {
        char* p = Reserve(N - 1);
        std::memcpy(p, s, N - 1);
        pos_ = p + (N - 1);
    }
    // UTF-16 text converted, a surrogate without its partner as U+FFFD.
    void Append(std::u16string_view s);
    // Numbers straight as bytes.
    void Int(int64_t x);
    void Float(double x);
    void ShortestFloat(double x);
    // Hands what was written to the sink.
    void Flush();
    // The sink, for text written elsewhere that goes on after what was flushed.
    IJSONSink& Sink() const noexcept { return sink_; }

private:
    IJSONSink& sink_;
    char* begin_;
    char* pos_;
    char* end_;
};


// An integer in decimal, "-" before negatives, as UTF-16 units or bytes. Returns the end of
// what was written.
template <class Char>
inline Char* WriteUInt(Char* out, uint64_t value) noexcept
{
    if (value < 10) {
        *out = Char('0' + value);
        return out + 1;
    }
    int n;
    if (value < 100000000) {
        const uint32_t v = uint32_t(value);
        n = v < 10000 ? (v < 100 ? 2 : v < 1000 ? 3 : 4) : (v < 1000000 ? (v < 100000 ? 5 : 6) : v < 10000000 ? 7 : 8);
    } else {
        n = 9;
        while (n < 20 && value >= orvane::platform::POW10[n])
            ++n;
    }
    return orvane::platform::putDigits(out, value, n);
}

template <class Char>
inline Char* WriteInt(Char* out, int64_t value) noexcept
{
    if (value < 0) {
        *out++ = Char('-');
        return WriteUInt(out, uint64_t(0) - uint64_t(value));
    }
    return WriteUInt(out, uint64_t(value));
}

// The general number format with "." as separator, whatever the locale: rounded to 15
// significant digits, trailing zeros dropped, fixed notation for decimal exponents -3 .. 15, else
// d.dddE[-]x; "0" for zero, INF, -INF and NAN for the non-finite values. The few values whose 15
// digits round beyond the largest double get their shortest round-trip digits instead
// (orvane::platform::writeFloatReadable), so that the text parses back.
inline char16_t* WriteFloat(char16_t* out, double value) noexcept
{
    return orvane::platform::writeFloatReadable(out, value, u'.');
}
inline char* WriteFloat(char* out, double value) noexcept
{
    return orvane::platform::writeFloatReadable(out, value, '.');
}

// The shortest digits that read back as the same double, in the same layout
// (NumberFormat::Shortest).
inline char16_t* WriteShortestFloat(char16_t* out, double value) noexcept
{
    return orvane::platform::writeFloatShortest(out, value, u'.');
}
inline char* WriteShortestFloat(char* out, double value) noexcept
{
    return orvane::platform::writeFloatShortest(out, value, '.');
}

// s as a quoted JSON string literal: \b \t \n \f \r \" \\ and \u00XX for the other code units
// below U+0020; everything else unchanged. A nonzero `after` is written after the closing quote
// (the ":" after a key).
void AppendQuoted(TTextBuffer& out, std::u16string_view s, char16_t after = 0);
// The same literal as UTF-8 (a surrogate without its partner as U+FFFD).
void AppendQuoted(TUtf8Stream& out, std::u16string_view s, char16_t after = 0);

// Text that is UTF-8 already (ASCII, or bytes known to be well-formed UTF-8) as the same quoted
// literal AppendQuoted writes for its UTF-16 form: the bytes are copied through, sixteen at a
// time, and only those below 0x20, double quotes and backslashes are escaped.
void AppendQuotedUtf8(TUtf8Stream& out, std::string_view bytes, char after = 0);

// A date value (days since 30 December 1899) as "yyyy-mm-ddThh:nn:ss.zzz" between double quotes.
void AppendDate(TTextBuffer& out, double days);
void AppendDate(TUtf8Stream& out, double days);

inline void TTextBuffer::Int(int64_t x) { Commit(WriteInt(Reserve(kMaxNumberUnits), x)); }
inline void TTextBuffer::Float(double x) { Commit(WriteFloat(Reserve(kMaxNumberUnits), x)); }
inline void TUtf8Stream::Int(int64_t x) { Commit(WriteInt(Reserve(kMaxNumberUnits), x)); }
inline void TUtf8Stream::Float(double x) { Commit(WriteFloat(Reserve(kMaxNumberUnits), x)); }
inline void TTextBuffer::ShortestFloat(double x) { Commit(WriteShortestFloat(Reserve(kMaxNumberUnits), x)); }
inline void TUtf8Stream::ShortestFloat(double x) { Commit(WriteShortestFloat(Reserve(kMaxNumberUnits), x)); }

} // namespace orvane::writer
