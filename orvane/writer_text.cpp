/*
 * Writes the UTF-16 text of long unsigned integers, quoted JSON strings and quoted dates. The two
 * functions that take a TTextBuffer share one pattern: reserve room, write through a raw pointer
 * that checks nothing, then commit the end reached. Strings are copied in runs of plain units, in
 * blocks first and singly at the end, and a unit that needs an escape ends the run.
 */
#include "orvane/writer_text.h"

#include "orvane/platform/numtext.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::writer {

namespace {

using platform::POW10;
using platform::putDigits;

inline bool needsEscape(char16_t c) noexcept { return c < 0x20 || c == u'"' || c == u'\\'; }

// Writes the escape of one code unit that needsEscape; returns the end.
inline char16_t* putEscape(char16_t* p, char16_t c) noexcept
{
    *p++ = u'\\';
    switch (c) {
    case u'\b': *p++ = u'b'; break;
    case u'\t': *p++ = u't'; break;
    case u'\n': *p++ = u'n'; break;
    case u'\f': *p++ = u'f'; break;
    case u'\r': *p++ = u'r'; break;
    case u'"': *p++ = u'"'; break;
    case u'\\': *p++ = u'\\'; break;
    default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        p[0] = u'u';
        p[1] = u'0';
        p[2] = u'0';
        p[3] = char16_t(kHex[(c >> 4) & 0xF]);
        p[4] = char16_t(kHex[c & 0xF]);
        p += 5;
        break;
    }
    }
    return p;
}

} // namespace

// The digit count starts at nine and only grows, so this measures values of nine digits or more.
// 1234567890 passes POW10[9] and stops at n = 10. A uint64_t has at most 20 digits, hence the
// bound.
char16_t* WriteLongUInt(char16_t* out, uint64_t value) noexcept
{
    int n = 9;
    while (n < 20 && value >= POW10[n])
        ++n;
    return putDigits(out, value, n);
}

void AppendQuoted(TTextBuffer& out, std::u16string_view s, char16_t after)
{
    const char16_t* src = s.data();
    const char16_t* const end = src + s.size();
    // Room for the text as it is, both quotes and the unit after; every escape asks for its own
    // extra room.
    char16_t* p = out.Reserve(s.size() + 3);
    *p++ = u'"';
    for (;;) {
#if defined(__SSE2__)
        const __m128i bias = _mm_set1_epi16(short(0x8000));
        const __m128i below = _mm_set1_epi16(short(0x8000 ^ 0x20));
        const __m128i quote = _mm_set1_epi16(0x22);
        const __m128i backslash = _mm_set1_epi16(0x5C);
        while (end - src >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            // Unsigned c < 0x20 as a signed compare of the biased units.
            const __m128i control = _mm_cmplt_epi16(_mm_xor_si128(v, bias), below);
            const __m128i special =
                _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
            const int mask = _mm_movemask_epi8(special);
            if (mask) {
                // The mask has two bits per unit, so a quote in the third unit sets bits 4 and 5
                // and gives k = 2. All eight units are already stored, but p passes only the plain
                // ones and the rest is overwritten.
                const int k = __builtin_ctz(unsigned(mask)) / 2;
                src += k;
                p += k;
                break;
            }
            src += 8;
            p += 8;
        }
#endif
        // Four units at a time: a lane below 0x20, or equal to a quote or a backslash, stops the run.
        while (end - src >= 4) {
            uint64_t w;
            std::memcpy(&w, src, sizeof w);
            constexpr uint64_t kOnes = 0x0001000100010001ull;
            constexpr uint64_t kHigh = 0x8000800080008000ull;
            const uint64_t quotes = w ^ (kOnes * 0x22);
            const uint64_t backslashes = w ^ (kOnes * 0x5C);
            // A borrow enters a lane only from a lower lane that matched, so the lowest mark is
            // exact while higher ones may not be.
            const uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quotes - kOnes) & ~quotes) |
                                     ((backslashes - kOnes) & ~backslashes);
            std::memcpy(p, &w, sizeof w);
            if (const uint64_t hit = special & kHigh) {
                // Taking the lowest lane as the first unit relies on little-endian order.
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
        // Commit comes first because Reserve returns the committed position. The new room covers
        // the remaining units, the longest escape, the closing quote and the unit after.
        out.Commit(p);
        p = out.Reserve(size_t(end - src) + 6 + 2);
        p = putEscape(p, *src++);
    }
    *p++ = u'"';
    // A zero unit means that nothing follows the closing quote.
    if (after)
        *p++ = after;
    out.Commit(p);
}

void AppendDate(TTextBuffer& out, double days)
{
    const std::u16string text = platform::formatDateIso(days);
    char16_t* p = out.Reserve(text.size() + 2);
    *p++ = u'"';
    std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    p += text.size();
    *p++ = u'"';
    out.Commit(p);
}

} // namespace orvane::writer
