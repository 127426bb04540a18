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

using detail::putDigits32;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// A float rounded to 15 significant digits: the value is digits × 10^(exp - count), that is
// 0.d1d2…dcount × 10^exp, with count digits and no trailing zero.
struct Rounded {
    uint64_t digits;
    int count;
    int exp;
};

// Reads std::to_chars' scientific form "d[.ddd]e±xx" of at most 17 digits.
void readScientific(const char* s, const char* end, uint64_t& digits, int& count, int& exp) noexcept
{
    digits = uint64_t(*s++ - '0');
    count = 1;
    if (*s == '.') {
        for (++s; *s != 'e'; ++s, ++count)
            digits = digits * 10 + uint64_t(*s - '0');
    }
    ++s; // 'e'
    const bool negative = *s == '-';
    ++s;
    int e = 0;
    for (; s < end; ++s)
        e = e * 10 + (*s - '0');
    exp = (negative ? -e : e) + 1;
}

// The 15 digits of a value of 1e-8 or more and below 1e15, by exact integer arithmetic: with the
// value m / 2^shift, the product m × 10^k (k <= 22) fits 128 bits and its low shift bits are the
// exact remainder. False outside that range. Halves go to even.
bool roundExactly(double x, uint64_t& q, int& exp) noexcept
{
    __extension__ using u128 = unsigned __int128;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased == 0)
        return false;
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = 1075 - biased;
    const int b = biased - 1023; // 2^b <= x < 2^(b+1)
    // floor(b × log10 2): 10^d <= x, and x < 10^(d+2).
    int d = b >= 0 ? (b * 78913) >> 18 : -((-b * 78913 + (1 << 18) - 1) >> 18);
    for (int attempt = 0; attempt < 2; ++attempt, ++d) {
        const int k = 14 - d;
        if (k < 0 || k > 22 || shift < 1 || shift > 127)
            return false;
        const u128 scale = k <= 19 ? u128(kPow10[k]) : u128(kPow10[19]) * kPow10[k - 19];
        const u128 product = u128(m) * scale;
        uint64_t digits = uint64_t(product >> shift);
        if (digits >= kPow10[15])
            continue; // the value has one digit more before the point
        const u128 rest = product & ((u128(1) << shift) - 1);
        const u128 half = u128(1) << (shift - 1);
        if (rest > half || (rest == half && (digits & 1)))
            ++digits;
        if (digits == kPow10[15]) {
            digits = kPow10[14];
            ++d;
        }
        q = digits;
        exp = d + 1;
        return true;
    }
    return false;
}

// The value (finite, positive) rounded to 15 significant digits.
//
// Outside the exact range, the shortest text that reads back as the value helps: it lies, like
// the value itself, inside the value's rounding interval, and no text of fewer digits does. With
// 17 digits, no 16-digit boundary between two 15-digit neighbours can lie in that interval, so
// rounding the shortest text gives the same 15 digits as rounding the exact value; with 16 digits
// the same holds unless the text ends in the 5 of such a boundary itself. With 15 digits or
// fewer, the interval is narrower than half the gap between 15-digit neighbours, so the shortest
// text is the nearest 15-digit one. Only a text ending in such a 5, and subnormal values (whose
// interval is wider), need the library's exact digits.
Rounded roundTo15(double x) noexcept
{
    Rounded r;
    uint64_t q;
    if (roundExactly(x, q, r.exp)) {
        r.digits = q;
        r.count = 15;
    } else {
        char buf[40];
        const bool exact = x < std::numeric_limits<double>::min();
        auto end = exact ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr
                         : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr;
        readScientific(buf, end, r.digits, r.count, r.exp);
        if (r.count == 16 && r.digits % 10 == 5) {
            end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
            readScientific(buf, end, r.digits, r.count, r.exp);
        } else if (r.count > 15) {
            const uint64_t drop = kPow10[r.count - 15];
            const uint64_t rest = r.digits % drop;
            r.digits /= drop;
            r.count = 15;
            if (rest >= drop / 2 && ++r.digits == kPow10[15]) {
                r.digits = kPow10[14];
                ++r.exp;
            }
        }
    }
    // Trailing zeros off, in halving steps: at most 14 of them.
    if (r.count > 8 && r.digits % 100000000 == 0) {
        r.digits /= 100000000;
        r.count -= 8;
    }
    if (r.count > 4 && r.digits % 10000 == 0) {
        r.digits /= 10000;
        r.count -= 4;
    }
    if (r.count > 2 && r.digits % 100 == 0) {
        r.digits /= 100;
        r.count -= 2;
    }
    if (r.count > 1 && r.digits % 10 == 0) {
        r.digits /= 10;
        --r.count;
    }
    return r;
}

// Writes exactly n digits of v (v < 10^n, n <= 20, leading zeros included).
char16_t* putLongDigits(char16_t* out, uint64_t v, int n) noexcept;

[[gnu::always_inline]] inline char16_t* putDigits(char16_t* out, uint64_t v, int n) noexcept
{
    if (n <= 9) {
        putDigits32(out, uint32_t(v), n);
        return out + n;
    }
    if (n <= 17) {
        putDigits32(out, uint32_t(v / 100000000), n - 8);
        putDigits32(out + n - 8, uint32_t(v % 100000000), 8);
        return out + n;
    }
    return putLongDigits(out, v, n);
}

char16_t* putLongDigits(char16_t* out, uint64_t v, int n) noexcept
{
    putDigits(out, v / 100000000, n - 8);
    putDigits32(out + n - 8, uint32_t(v % 100000000), 8);
    return out + n;
}

// Writes the n digits of v (n <= 15) with a "." after the first `point` of them (0 < point < n).
[[gnu::always_inline]] inline char16_t* putDigitsWithPoint(char16_t* out, uint64_t v, int n, int point) noexcept
{
    putDigits(out + 1, v, n);
    for (int i = 0; i < point; ++i)
        out[i] = out[i + 1];
    out[point] = u'.';
    return out + n + 1;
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

char16_t* WriteLongUInt(char16_t* out, uint64_t value) noexcept
{
    int n = 9;
    while (n < 20 && value >= kPow10[n])
        ++n;
    return putDigits(out, value, n);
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
    const Rounded g = roundTo15(value);
    const int e = g.exp;
    const int n = g.count;
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *out++ = u'0';
            *out++ = u'.';
            out = putZeros(out, -e);
            return putDigits(out, g.digits, n);
        }
        if (n <= e)
            return putZeros(putDigits(out, g.digits, n), e - n);
        return putDigitsWithPoint(out, g.digits, n, e);
    }
    if (n > 1) {
        out = putDigitsWithPoint(out, g.digits, n, 1);
    } else {
        *out++ = char16_t(u'0' + g.digits);
    }
    *out++ = u'E';
    return WriteInt(out, e - 1);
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
