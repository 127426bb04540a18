#include "orvane/writer_format.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/number_format.h"
#include "platform/simd_scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>


namespace orvane::writer {

namespace {

using orvane::platform::POW10;
using orvane::platform::putDigits;

inline bool needsEscape(char16_t c) noexcept { return c < 0x20 || c == u'"' || c == u'\\'; }

// The word tricks below read and write units and bytes as in a little-endian word; big-endian
// targets take the plain loops after them.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// A word stored lowest address first, whatever the byte order: the bytes of one character.
inline uint16_t lowFirst(uint16_t w) noexcept { return kLittleEndian ? w : __builtin_bswap16(w); }
inline uint32_t lowFirst(uint32_t w) noexcept { return kLittleEndian ? w : __builtin_bswap32(w); }

// Writes the escape of one code unit that needsEscape; returns the end.
template <class Char>
inline Char* putEscape(Char* p, char16_t c) noexcept
{
    *p++ = Char('\\');
    switch (c) {
    case u'\b': *p++ = Char('b'); break;
    case u'\t': *p++ = Char('t'); break;
    case u'\n': *p++ = Char('n'); break;
    case u'\f': *p++ = Char('f'); break;
    case u'\r': *p++ = Char('r'); break;
    case u'"': *p++ = Char('"'); break;
    case u'\\': *p++ = Char('\\'); break;
    default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        p[0] = Char('u');
        p[1] = Char('0');
        p[2] = Char('0');
        p[3] = Char(kHex[(c >> 4) & 0xF]);
        p[4] = Char(kHex[c & 0xF]);
        p += 5;
        break;
    }
    }
    return p;
}

} // namespace

void AppendQuoted(TTextBuffer& out, std::u16string_view s, char16_t after)
{
    const char16_t* src = s.data();
    const char16_t* const end = src + s.size();
    // Room for the text as it is, both quotes and the unit after; every escape asks for its own
    // extra room.
    char16_t* p = out.Reserve(s.size() + 3);
    *p++ = u'"';
    for (;;) {
        const size_t run = orvane::platform::simd::copyUntilEscaped8(src, size_t(end - src), p);
        src += run;
        p += run;
        // Four units at a time: a lane below 0x20, or equal to a quote or a backslash, stops the run.
        while (kLittleEndian && end - src >= 4) {
            uint64_t w;
            std::memcpy(&w, src, sizeof w);
            constexpr uint64_t kOnes = 0x0001000100010001ull;
            constexpr uint64_t kHigh = 0x8000800080008000ull;
            const uint64_t quotes = w ^ (kOnes * 0x22);
            const uint64_t backslashes = w ^ (kOnes * 0x5C);
            const uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quotes - kOnes) & ~quotes) |
                                     ((backslashes - kOnes) & ~backslashes);
            std::memcpy(p, &w, sizeof w);
            if (const uint64_t hit = special & kHigh) {
                const int k = __builtin_ctzll(hit) / 16;
                src += k;
                p += k;
                break;
            }
            src += 4;
            p += 4;
        }
        while (src < end && !needsEscape(*src))
            *p++ = *src++;
        if (src == end)
            break;
        out.Commit(p);
        p = out.Reserve(size_t(end - src) + 6 + 2);
        p = putEscape(p, *src++);
    }
    *p++ = u'"';
    if (after)
        *p++ = after;
    out.Commit(p);
}

TUtf8Stream::TUtf8Stream(IJSONSink& sink) : sink_(sink)
{
    // Left uninitialised: every byte is written before it is handed on.
    begin_ = static_cast<char*>(std::malloc(kWriteChunkBytes));
    if (!begin_)
        orvane::platform::throwOutOfMemory();
    pos_ = begin_;
    end_ = begin_ + kWriteChunkBytes;
}

TUtf8Stream::~TUtf8Stream() { std::free(begin_); }

void TUtf8Stream::Flush()
{
    const size_t n = size_t(pos_ - begin_);
    pos_ = begin_;
    if (n)
        sink_.Write(begin_, n);
}

namespace {

// Room kept beyond the most bytes per unit (three, or six for an escape in a string literal):
// eight ASCII units stored at once, a surrogate pair ending past a round's last unit, or the
// four-byte store of a three-byte character, never run past the end.
constexpr size_t kSlackBytes = 8;

#if defined(ORVANE_SIMD_SSE2)
// Whether all eight units take three bytes of UTF-8: U+0800 and up, no surrogate.
inline bool threeByteUnits8(__m128i v) noexcept
{
    const __m128i above = _mm_cmpgt_epi16(_mm_xor_si128(v, _mm_set1_epi16(short(0x8000))), _mm_set1_epi16(short(0x07FF ^ 0x8000)));
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
    return _mm_movemask_epi8(_mm_andnot_si128(surrogate, above)) == 0xFFFF;
}

// The three bytes of each of four such characters (one per 32-bit lane) at p, one store of four
// bytes each: twelve bytes and one beyond.
inline void putThreeBytes4(char* p, __m128i u) noexcept
{
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i lead = _mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0));
    const __m128i middle = _mm_slli_epi32(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), low6), _mm_set1_epi32(0x80)), 8);
    const __m128i last = _mm_slli_epi32(_mm_or_si128(_mm_and_si128(u, low6), _mm_set1_epi32(0x80)), 16);
    const __m128i w = _mm_or_si128(lead, _mm_or_si128(middle, last));
    const uint32_t b0 = uint32_t(_mm_cvtsi128_si32(w));
    const uint32_t b1 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(w, 1)));
    const uint32_t b2 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(w, 2)));
    const uint32_t b3 = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(w, 3)));
    std::memcpy(p, &b0, 4);
    std::memcpy(p + 3, &b1, 4);
    std::memcpy(p + 6, &b2, 4);
    std::memcpy(p + 9, &b3, 4);
}
#endif

// Units from src up to stop as UTF-8 (a surrogate without its partner as U+FFFD), escaped for a
// string literal when `quoting`, at p, which has room for them at the most bytes each and
// kSlackBytes more. A pair that stop cuts is taken whole (its partner lies before end). Moves p
// to the end of what was written; returns where the units end.
template <bool quoting>
[[gnu::always_inline]] inline const char16_t* putUnits(char*& out, const char16_t* src, const char16_t* const stop,
                                                       const char16_t* const end)
{
    char* p = out;
    while (src < stop) {
#if defined(ORVANE_SIMD_SSE2)
        // Sixteen units (32 bytes) at a time through runs of ASCII, then eight.
        while (stop - src >= 16) {
            const unsigned mask = orvane::platform::simd::narrowMask16(src, p, quoting);
            if (mask == 0) {
                src += 16;
                p += 16;
                continue;
            }
            const int k = __builtin_ctz(mask);
            src += k;
            p += k;
            break;
        }
        while (stop - src >= 8) {
            const unsigned mask = orvane::platform::simd::narrowMask8(src, p, quoting);
            if (mask == 0) {
                src += 8;
                p += 8;
                continue;
            }
            const int k = __builtin_ctz(mask) / 2;
            src += k;
            p += k;
            break;
        }
        if (src == stop)
            break;
#endif
        const uint32_t c = *src;
        if (c < 0x80) {
            if (quoting && needsEscape(char16_t(c)))
                p = putEscape(p, char16_t(c));
            else
                *p++ = char(c);
            ++src;
            continue;
        }
        // A run of units from U+0080 up, as most non-Latin text is.
        // Each character's bytes in one store (the slack covers the byte beyond).
        do {
#if defined(ORVANE_SIMD_SSE2)
            // Eight characters of three bytes each (most CJK text) at once.
            while (stop - src >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                if (!threeByteUnits8(v))
                    break;
                putThreeBytes4(p, _mm_unpacklo_epi16(v, _mm_setzero_si128()));
                putThreeBytes4(p + 12, _mm_unpackhi_epi16(v, _mm_setzero_si128()));
                src += 8;
                p += 24;
            }
            if (src == stop || *src < 0x80)
                break;
#endif
            const uint32_t u = *src;
            if (u < 0x800) {
                const uint16_t b = lowFirst(uint16_t((0xC0 | (u >> 6)) | (0x80 | (u & 0x3F)) << 8));
                std::memcpy(p, &b, 2);
                p += 2;
                ++src;
            } else if (u < 0xD800 || u > 0xDFFF) {
                const uint32_t b = lowFirst((0xE0 | (u >> 12)) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16);
                std::memcpy(p, &b, 4);
                p += 3;
                ++src;
            } else {
                src += orvane::platform::narrowUtf8Char(std::u16string_view(src, size_t(end - src)), 0,
                                                [&](uint8_t b) { *p++ = char(b); });
            }
        } while (src < stop && *src >= 0x80);
    }
    out = p;
    return src;
}

// The text as UTF-8, escaped when `quoting`; p runs on through out's room, which is flushed
// whenever it runs short. Each round takes as many units as fit the room at the most bytes each,
// so the units themselves test no room.
template <bool quoting>
char* putText(TUtf8Stream& out, char* p, const char16_t* src, const char16_t* const end)
{
    constexpr size_t kMostPerUnit = quoting ? 6 : 3;
    while (src < end) {
        size_t room = size_t(out.Limit() - p);
        if (room < kSlackBytes + kMostPerUnit * 16) {
            out.Commit(p);
            out.Flush();
            p = out.Reserve(TUtf8Stream::kMaxReserve);
            room = size_t(out.Limit() - p);
        }
        const char16_t* const stop = src + std::min(size_t(end - src), (room - kSlackBytes) / kMostPerUnit);
        src = putUnits<quoting>(p, src, stop, end);
    }
    return p;
}

// Whether four UTF-16 units in a word are all ASCII that a literal keeps as it is (none below
// U+0020, no double quote, no backslash).
inline bool plainAscii4(uint64_t w) noexcept
{
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    const uint64_t quotes = w ^ (kOnes * 0x22);
    const uint64_t backslashes = w ^ (kOnes * 0x5C);
    const uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes);
    return ((special & 0x8000800080008000ull) | (w & 0xFF80FF80FF80FF80ull)) == 0;
}

// The low bytes of four UTF-16 units in a word.
inline uint32_t narrow4(uint64_t w) noexcept
{
    return uint32_t((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000) | ((w >> 24) & 0xFF000000));
}

// Up to this many units a literal takes its room at once: keys and most values.
constexpr size_t kShortLiteral = 32;
static_assert(kShortLiteral * 6 + kSlackBytes + 3 <= TUtf8Stream::kMaxReserve);

} // namespace

void TUtf8Stream::Append(std::u16string_view s)
{
    char* p = Reserve(kSlackBytes);
    Commit(putText<false>(*this, p, s.data(), s.data() + s.size()));
}

void AppendQuoted(TUtf8Stream& out, std::u16string_view s, char16_t after)
{
    const size_t n = s.size();
    if (n <= kShortLiteral) {
        char* p = out.Reserve(n * 6 + kSlackBytes + 3);
        *p++ = '"';
        const char16_t* src = s.data();
        const char16_t* const end = src + n;
#if defined(ORVANE_SIMD_SSE2)
        // Plain text of 8 units or more: the last 8 units at once, over what is written already.
        if (n >= 8) {
            while (end - src >= 8 && orvane::platform::simd::narrowMask8(src, p, true) == 0) {
                src += 8;
                p += 8;
            }
            if (src != end && end - src < 8 && orvane::platform::simd::narrowMask8(end - 8, p - (8 - (end - src)), true) == 0) {
                p += end - src;
                src = end;
            }
        }
#endif
        if (kLittleEndian && n >= 4 && n < 8) {
            // Four to seven plain ASCII units (most keys): two overlapping words of four.
            uint64_t first, last;
            std::memcpy(&first, src, sizeof first);
            std::memcpy(&last, end - 4, sizeof last);
            if (plainAscii4(first) && plainAscii4(last)) {
                const uint32_t a = narrow4(first), b = narrow4(last);
                std::memcpy(p, &a, 4);
                std::memcpy(p + n - 4, &b, 4);
                p += n;
                src = end;
            }
        }
        putUnits<true>(p, src, end, end);
        *p++ = '"';
        if (after)
            *p++ = char(after);
        out.Commit(p);
        return;
    }
    char* p = out.Reserve(kSlackBytes);
    *p++ = '"';
    p = putText<true>(out, p, s.data(), s.data() + s.size());
    out.Commit(p);
    p = out.Reserve(2);
    *p++ = '"';
    if (after)
        *p++ = char(after);
    out.Commit(p);
}

namespace {

// Room for one round of the byte copy: sixteen bytes, or fewer and one escape, and the end.
constexpr size_t kByteRound = 32;

// The first n (at most 8) bytes at p in the low bytes of a word, the others zero.
inline uint64_t loadUpTo8(const unsigned char* p, size_t n) noexcept
{
    if (n == 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return uint64_t(lo) | uint64_t(hi) << (8 * (n - 4));
    }
    if (n == 0)
        return 0;
    return uint64_t(p[0]) | uint64_t(p[n / 2]) << (8 * (n / 2)) | uint64_t(p[n - 1]) << (8 * (n - 1));
}

} // namespace

void AppendQuotedUtf8(TUtf8Stream& out, std::string_view bytes, char after)
{
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = src + bytes.size();
    char* p = out.Reserve(kByteRound);
    *p++ = '"';
    while (src < end) {
        if (size_t(out.Limit() - p) < kByteRound) {
            out.Commit(p);
            out.Flush();
            p = out.Reserve(kByteRound);
        }
        const size_t left = size_t(end - src);
#if defined(ORVANE_SIMD_SSE2)
        if (left >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            const unsigned hit = orvane::platform::simd::escapedBytes16(v);
            if (!hit) {
                src += 16;
                p += 16;
                continue;
            }
            const unsigned k = unsigned(__builtin_ctz(hit));
            src += k;
            p += k;
            p = putEscape(p, char16_t(*src++));
            continue;
        }
#endif
        // Up to eight in a word (fewer through overlapping loads, so that nothing past the text is
        // read): the lowest byte flagged is the first that needs an escape (flags above it may be
        // false, borrows of the subtraction).
        if (!kLittleEndian) {
            if (needsEscape(char16_t(*src))) {
                p = putEscape(p, char16_t(*src++));
            } else {
                *p++ = char(*src++);
            }
            continue;
        }
        const size_t take = left < 8 ? left : 8;
        const uint64_t w = loadUpTo8(src, take);
        std::memcpy(p, &w, sizeof w);
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        const uint64_t quotes = w ^ (kOnes * '"');
        const uint64_t backslashes = w ^ (kOnes * '\\');
        uint64_t flagged = (((w - kOnes * 0x20) & ~w) | ((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes)) &
                           (kOnes * 0x80);
        if (take < 8)
            flagged &= (uint64_t(1) << (8 * take)) - 1;
        if (!flagged) {
            src += take;
            p += take;
            continue;
        }
        const unsigned k = unsigned(__builtin_ctzll(flagged)) / 8;
        src += k;
        p += k;
        p = putEscape(p, char16_t(*src++));
    }
    *p++ = '"';
    if (after)
        *p++ = after;
    out.Commit(p);
}

void AppendDate(TUtf8Stream& out, double days)
{
    out.Put(u'"');
    out.Append(orvane::platform::formatDateIso(days));
    out.Put(u'"');
}

void AppendDate(TTextBuffer& out, double days)
{
    const std::u16string text = orvane::platform::formatDateIso(days);
    char16_t* p = out.Reserve(text.size() + 2);
    *p++ = u'"';
    std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    p += text.size();
    *p++ = u'"';
    out.Commit(p);
}

} // namespace orvane::writer
