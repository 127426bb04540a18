// Text scanning sixteen bytes at a time, for every layer: finding the characters a scanner stops
// at, skipping blanks, and moving runs of ASCII between UTF-16 and bytes. Each function has one
// body per architecture (SSE2 on x86-64) and a plain loop that finishes the run and serves
// everywhere else. Text is UTF-16 (char16_t) or bytes (unsigned char); "end" is one past the last.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORVANE_SIMD_SSE2 1
#endif

namespace orvane::platform::simd {

#if defined(ORVANE_SIMD_SSE2)
inline __m128i load(const void* p) noexcept { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline unsigned mask(__m128i m) noexcept { return unsigned(_mm_movemask_epi8(m)); }
// Lanes of at most 0x20 (blanks): saturating subtraction leaves zero exactly for those.
inline __m128i blanks16(__m128i v) noexcept
{
    return _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x20)), _mm_setzero_si128());
}
inline __m128i blanks8(__m128i v) noexcept
{
    return _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x20)), _mm_setzero_si128());
}
#endif

// The first double quote or backslash in [p, end), or end.
inline const char16_t* findQuoteOrBackslash(const char16_t* p, const char16_t* end) noexcept
{
#if defined(ORVANE_SIMD_SSE2)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    while (end - p >= 8) {
        const __m128i chunk = load(p);
        const unsigned hit = mask(_mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, backslash)));
        if (hit)
            return p + (__builtin_ctz(hit) >> 1);
        p += 8;
    }
#endif
    while (p < end && *p != u'"' && *p != u'\\')
        ++p;
    return p;
}

// The same for bytes; high collects the bytes passed over (bit 7 set when one is not ASCII).
inline const unsigned char* findQuoteOrBackslash(const unsigned char* p, const unsigned char* end,
                                                 unsigned& high) noexcept
{
#if defined(ORVANE_SIMD_SSE2)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i chunk = load(p);
        const unsigned hit = mask(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        const unsigned nonAscii = mask(chunk);
        if (hit) {
            const int at = __builtin_ctz(hit);
            high |= (nonAscii & ((1u << at) - 1)) ? 0x80u : 0u;
            return p + at;
        }
        high |= nonAscii ? 0x80u : 0u;
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\')
        high |= *p++;
    return p;
}

// The first character in [p, end) above U+0020 (not a blank), or end.
template <class Unit>
inline const Unit* skipBlanks(const Unit* p, const Unit* end) noexcept
{
#if defined(ORVANE_SIMD_SSE2)
    constexpr ptrdiff_t lanes = 16 / sizeof(Unit);
    // A line break and its indentation mostly fit in two turns.
    while (end - p >= lanes) {
        const __m128i chunk = load(p);
        const unsigned blank = mask(sizeof(Unit) == 1 ? blanks8(chunk) : blanks16(chunk));
        if (blank != 0xFFFFu)
            return p + (__builtin_ctz(~blank) / sizeof(Unit));
        p += lanes;
    }
#endif
    while (p < end && *p <= 0x20)
        ++p;
    return p;
}

// skipBlanks for bytes, told where the run most likely ends: at p + guess, as the last line's
// indentation did (guess < 32). The guess is checked, not trusted; when it holds, what follows
// need not wait for the scan's result.
inline const unsigned char* skipBlanksGuessed(const unsigned char* p, const unsigned char* end, size_t guess) noexcept
{
#if defined(ORVANE_SIMD_SSE2)
    if (end - p >= 32) {
        const uint32_t other = ~(mask(blanks8(load(p))) | (mask(blanks8(load(p + 16))) << 16));
        if ((other & ((uint32_t(2) << guess) - 1)) == (uint32_t(1) << guess))
            return p + guess;
        if (other)
            return p + __builtin_ctz(other);
        return skipBlanks(p + 32, end);
    }
#else
    (void)guess;
#endif
    return skipBlanks(p, end);
}

// The length of the run of ASCII bytes at the start of [p, end).
inline size_t asciiRun(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char* from = p;
#if defined(ORVANE_SIMD_SSE2)
    while (end - p >= 16) {
        const unsigned high = mask(load(p));
        if (high)
            return size_t(p - from) + unsigned(__builtin_ctz(high));
        p += 16;
    }
#endif
    while (p < end && *p < 0x80)
        ++p;
    return size_t(p - from);
}

// Widens the ASCII bytes at the start of [from, end) into out; returns how many it took.
inline size_t widenAsciiRun(const unsigned char* from, const unsigned char* end, char16_t* out) noexcept
{
    const unsigned char* p = from;
#if defined(ORVANE_SIMD_SSE2)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i chunk = load(p);
        if (mask(chunk) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
        p += 16;
        out += 16;
    }
#endif
    while (p < end && *p < 0x80)
        *out++ = *p++;
    return size_t(p - from);
}

// Narrows the characters below U+0080 at the start of [s, s + n) into out, eight at a time;
// returns how many it took, a multiple of eight (0 without SSE2). The caller goes on with the
// rest, fewer than eight characters or a chunk with one at or above U+0080.
inline size_t narrowAscii8(const char16_t* s, size_t n, char* out) noexcept
{
    size_t i = 0;
#if defined(ORVANE_SIMD_SSE2)
    for (; n - i >= 8; i += 8) {
        const __m128i units = load(s + i);
        const __m128i high = _mm_and_si128(units, _mm_set1_epi16(int16_t(0xFF80)));
        if (mask(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFFu)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#else
    (void)s;
    (void)n;
    (void)out;
#endif
    return i;
}

#if defined(ORVANE_SIMD_SSE2)
// Eight characters at src: their low bytes stored at out, and a mask with two bits per character
// from U+0080 up and, with `quoting`, per character that a JSON string escapes (below U+0020, a
// double quote, a backslash). SSE2 only: callers test ORVANE_SIMD_SSE2.
inline unsigned narrowMask8(const char16_t* src, char* out, bool quoting) noexcept
{
    const __m128i v = load(src);
    __m128i special = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    special = _mm_xor_si128(special, _mm_set1_epi16(-1)); // from U+0080 up
    if (quoting) {
        const __m128i control =
            _mm_cmplt_epi16(_mm_xor_si128(v, _mm_set1_epi16(short(0x8000))), _mm_set1_epi16(short(0x8000 ^ 0x20)));
        special = _mm_or_si128(special, _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x22)),
                                                                           _mm_cmpeq_epi16(v, _mm_set1_epi16(0x5C)))));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    return mask(special);
}

// The same for sixteen characters (32 bytes) at once, with one bit per character.
inline unsigned narrowMask16(const char16_t* src, char* out, bool quoting) noexcept
{
    const __m128i a = load(src);
    const __m128i b = load(src + 8);
    const __m128i bytes = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    // Units from U+0080 up, marked through the unpacked units (a pack maps U+0100 and up to 0xFF
    // but keeps U+0080 .. U+00FF as their low byte).
    const __m128i wideA = _mm_cmpeq_epi16(_mm_and_si128(a, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    const __m128i wideB = _mm_cmpeq_epi16(_mm_and_si128(b, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    __m128i special = _mm_xor_si128(_mm_packs_epi16(wideA, wideB), _mm_set1_epi8(-1));
    if (quoting) {
        // Below U+0020, a double quote, a backslash: the packed byte is the unit for these.
        const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
        special = _mm_or_si128(special, _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x22)),
                                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x5C)))));
    }
    return mask(special);
}

// The bytes of sixteen that a JSON string literal escapes (below 0x20, a double quote, a
// backslash), one bit each.
inline unsigned escapedBytes16(__m128i v) noexcept
{
    const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
    return mask(_mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
}
#endif

// Copies [src, src + n) to out, eight characters at a time, up to the first character that a
// JSON string must escape (below U+0020, a double quote, a backslash) or until fewer than eight
// remain; returns how many it copied (0 without SSE2). Writes whole chunks: out needs room for
// the copied characters and up to eight more.
inline size_t copyUntilEscaped8(const char16_t* src, size_t n, char16_t* out) noexcept
{
    size_t i = 0;
#if defined(ORVANE_SIMD_SSE2)
    const __m128i bias = _mm_set1_epi16(short(0x8000));
    const __m128i below = _mm_set1_epi16(short(0x8000 ^ 0x20));
    const __m128i quote = _mm_set1_epi16(0x22);
    const __m128i backslash = _mm_set1_epi16(0x5C);
    while (n - i >= 8) {
        const __m128i v = load(src + i);
        // Unsigned c < 0x20 as a signed compare of the biased units.
        const __m128i control = _mm_cmplt_epi16(_mm_xor_si128(v, bias), below);
        const __m128i special =
            _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        const unsigned m = mask(special);
        if (m)
            return i + (__builtin_ctz(m) >> 1);
        i += 8;
    }
#else
    (void)src;
    (void)n;
    (void)out;
#endif
    return i;
}

#if defined(ORVANE_SIMD_SSE2)
// The bytes of cur (the sixteen after prev) that break UTF-8's forms, as a mask of lanes: a
// continuation byte where none is due or none where one is due (due after a lead byte C0 and up,
// two after E0 and up, three after F0 and up), C0, C1, F5 and up, and a second byte that makes an
// overlong form (after E0 below A0, after F0 below 90), a surrogate (after ED from A0) or a value
// above U+10FFFF (after F4 from 90).
inline __m128i utf8Errors16(__m128i prev, __m128i cur) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const auto atLeast = [&](__m128i v, int c) { return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_set1_epi8(char(c)), v), zero); };
    const auto atMost = [&](__m128i v, int c) { return _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(char(c))), zero); };
    const __m128i prev1 = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
    const __m128i prev2 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
    const __m128i prev3 = _mm_or_si128(_mm_slli_si128(cur, 3), _mm_srli_si128(prev, 13));
    const __m128i continuation = _mm_cmplt_epi8(cur, _mm_set1_epi8(char(0xC0))); // 80 .. BF, signed
    const __m128i due = _mm_or_si128(atLeast(prev1, 0xC0), _mm_or_si128(atLeast(prev2, 0xE0), atLeast(prev3, 0xF0)));
    __m128i bad = _mm_xor_si128(due, continuation);
    bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(cur, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0))));
    bad = _mm_or_si128(bad, atLeast(cur, 0xF5));
    const auto after = [&](int lead) { return _mm_cmpeq_epi8(prev1, _mm_set1_epi8(char(lead))); };
    bad = _mm_or_si128(bad, _mm_and_si128(after(0xE0), atMost(cur, 0x9F)));
    bad = _mm_or_si128(bad, _mm_and_si128(after(0xED), atLeast(cur, 0xA0)));
    bad = _mm_or_si128(bad, _mm_and_si128(after(0xF0), atMost(cur, 0x8F)));
    bad = _mm_or_si128(bad, _mm_and_si128(after(0xF4), atLeast(cur, 0x90)));
    return bad;
}
#endif

// Whether [p, end) is well-formed UTF-8: every form the shortest of a scalar value, no surrogate,
// none above U+10FFFF, none cut off. Sixteen bytes at a time: ASCII passed over, then every
// sixteen checked against the sixteen before (a final sixteen zeros find a form cut off).
inline bool isWellFormedUtf8(const unsigned char* p, const unsigned char* end) noexcept
{
#if defined(ORVANE_SIMD_SSE2)
    while (end - p >= 16 && mask(load(p)) == 0)
        p += 16;
    __m128i prev = _mm_setzero_si128();
    __m128i bad = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i cur = load(p);
        bad = _mm_or_si128(bad, utf8Errors16(prev, cur));
        prev = cur;
    }
    if (p < end) {
        unsigned char tail[16] = {};
        std::memcpy(tail, p, size_t(end - p));
        const __m128i cur = load(tail);
        bad = _mm_or_si128(bad, utf8Errors16(prev, cur));
        prev = cur;
    }
    bad = _mm_or_si128(bad, utf8Errors16(prev, _mm_setzero_si128()));
    return mask(bad) == 0;
#else
    while (p < end) {
        while (p < end && *p < 0x80)
            ++p;
        while (p < end && *p >= 0x80) {
            const unsigned b = *p;
            const ptrdiff_t left = end - p;
            if (b >= 0xC2 && b <= 0xDF) {
                if (left < 2 || (p[1] & 0xC0) != 0x80)
                    return false;
                p += 2;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                    return false;
                // Not overlong (E0 needs A0 and up), no surrogate (ED needs 9F at most).
                if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F))
                    return false;
                p += 3;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                    return false;
                // Not overlong (F0 needs 90 and up), not above U+10FFFF (F4 needs 8F at most).
                if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F))
                    return false;
                p += 4;
            } else {
                return false;
            }
        }
    }
    return true;
#endif
}

// How many of the eight bytes at p, from the first, are digits 0-9 (8 when all are), and the
// value of those digits as a decimal number.
[[gnu::always_inline]] inline unsigned leadingDigits(const unsigned char* p, uint32_t& value) noexcept
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w); // the first byte lowest, as the steps below take it
    // A byte is a digit when its high nibble is 3 and adding 6 keeps it 3: non-zero bytes of
    // `other` mark the others. A carry out of a byte above 0xF9 only reaches bytes after it.
    const uint64_t other = ((w & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
                           (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u);
    const unsigned n = other ? unsigned(__builtin_ctzll(other)) / 8 : 8;
    if (n == 0) {
        value = 0;
        return 0;
    }
    // The digits to the top bytes, zeros (as leading zeros) below them; then pairs, fours, eights.
    w = (w << (8 * (8 - n))) & 0x0F0F0F0F0F0F0F0Fu;
    w = (w * 2561) >> 8;
    w = ((w & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    w = ((w & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
    value = uint32_t(w);
    return n;
}

// The same for eight UTF-16 characters.
inline unsigned leadingDigits(const char16_t* p, uint32_t& value) noexcept
{
    unsigned char bytes[16];
#if defined(ORVANE_SIMD_SSE2)
    // Characters above U+00FF become 0xFF when packed, which is no digit.
    const __m128i chunk = load(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(chunk, chunk));
#else
    for (int k = 0; k < 8; ++k)
        bytes[k] = p[k] > 0xFF ? 0xFF : static_cast<unsigned char>(p[k]);
#endif
    return leadingDigits(bytes, value);
}

} // namespace orvane::platform::simd
