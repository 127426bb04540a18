#include "orvane/writer_text.h"

#include "platform/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::writer {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of a float: the value is 0.d1d2…dn × 10^exp, d1 nonzero, no trailing zeros.
struct Digits {
    char d[24];
    int n;
    int exp;
};

// Reads the digits and exponent of std::to_chars' scientific form "d[.ddd]e±xx".
void readScientific(const char* s, const char* end, Digits& out) noexcept
{
    int n = 0;
    out.d[n++] = *s++;
    if (*s == '.') {
        for (++s; *s != 'e'; ++s)
            out.d[n++] = *s;
    }
    ++s; // 'e'
    const bool negative = *s == '-';
    ++s;
    int e = 0;
    for (; s < end; ++s)
        e = e * 10 + (*s - '0');
    while (n > 1 && out.d[n - 1] == '0')
        --n;
    out.n = n;
    out.exp = (negative ? -e : e) + 1;
}

// The value (finite, positive) rounded to 15 significant digits.
//
// The shortest text that reads back as the value lies, like the value itself, inside the value's
// rounding interval, and no text of fewer digits than it does. With 17 digits, no 16-digit
// boundary between two 15-digit neighbours can lie in that interval, so rounding the shortest
// text gives the same 15 digits as rounding the exact value; with 16 digits the same holds unless
// the text ends in the 5 of such a boundary itself. With 15 digits or fewer, the value's rounding
// interval is narrower than half the gap between 15-digit neighbours, so the shortest text is the
// nearest 15-digit one. Only a text ending in such a 5, and subnormal values, need exact digits.
void roundTo15(double x, Digits& out) noexcept
{
    char buf[40];
    // A subnormal value has fewer significant bits: its shortest text may be shorter than 15
    // digits and yet not the nearest 15-digit text.
    const bool exact = x < std::numeric_limits<double>::min();
    auto r = exact ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14)
                   : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    readScientific(buf, r.ptr, out);
    if (out.n <= 15)
        return;
    if (out.n == 16 && out.d[15] == '5') {
        r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
        readScientific(buf, r.ptr, out);
        return;
    }
    const bool up = out.d[15] >= '5';
    int n = 15;
    if (up) {
        int i = 14;
        while (i >= 0 && out.d[i] == '9')
            --i;
        if (i < 0) {
            out.d[0] = '1';
            n = 1;
            ++out.exp;
        } else {
            ++out.d[i];
            n = i + 1;
        }
    }
    while (n > 1 && out.d[n - 1] == '0')
        --n;
    out.n = n;
}

inline char16_t* putAscii(char16_t* out, const char* s, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = char16_t(s[i]);
    return out + n;
}

inline char16_t* putZeros(char16_t* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = u'0';
    return out + n;
}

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

char16_t* WriteUInt(char16_t* out, uint64_t value) noexcept
{
    char buf[24];
    char* p = buf + sizeof buf;
    while (value >= 100) {
        const unsigned pair = unsigned(value % 100) * 2;
        value /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (value >= 10) {
        const unsigned pair = unsigned(value) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = char('0' + value);
    }
    return putAscii(out, p, int(buf + sizeof buf - p));
}

char16_t* WriteInt(char16_t* out, int64_t value) noexcept
{
    if (value < 0) {
        *out++ = u'-';
        return WriteUInt(out, uint64_t(0) - uint64_t(value));
    }
    return WriteUInt(out, uint64_t(value));
}

char16_t* WriteFloat(char16_t* out, double value) noexcept
{
    if (std::isnan(value))
        return putAscii(out, "NAN", 3);
    if (std::isinf(value))
        return value < 0 ? putAscii(out, "-INF", 4) : putAscii(out, "INF", 3);
    if (value == 0) {
        *out = u'0';
        return out + 1;
    }
    if (value < 0) {
        *out++ = u'-';
        value = -value;
    }
    Digits g;
    roundTo15(value, g);
    const int e = g.exp;
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *out++ = u'0';
            *out++ = u'.';
            out = putZeros(out, -e);
            return putAscii(out, g.d, g.n);
        }
        if (g.n <= e) {
            out = putAscii(out, g.d, g.n);
            return putZeros(out, e - g.n);
        }
        out = putAscii(out, g.d, e);
        *out++ = u'.';
        return putAscii(out, g.d + e, g.n - e);
    }
    *out++ = char16_t(g.d[0]);
    if (g.n > 1) {
        *out++ = u'.';
        out = putAscii(out, g.d + 1, g.n - 1);
    }
    *out++ = u'E';
    return WriteInt(out, e - 1);
}

void AppendQuoted(TTextBuffer& out, std::u16string_view s)
{
    const char16_t* src = s.data();
    const char16_t* const end = src + s.size();
    // Room for the text as it is and both quotes; every escape asks for its own extra room.
    char16_t* p = out.Reserve(s.size() + 2);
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
                const int k = __builtin_ctz(unsigned(mask)) / 2;
                src += k;
                p += k;
                break;
            }
            src += 8;
            p += 8;
        }
#endif
        while (src < end && !needsEscape(*src))
            *p++ = *src++;
        if (src == end)
            break;
        out.Commit(p);
        p = out.Reserve(size_t(end - src) + 6 + 1);
        p = putEscape(p, *src++);
    }
    *p++ = u'"';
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
