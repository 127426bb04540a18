#include "orvane/platform/number_format.h"

#include "orvane/platform/codepage.h"
#include "platform/digits.h"
#include "platform/float_text.h"
#include "platform/wide_int.h"
#include "orvane/platform/errors.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <langinfo.h>
#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::platform {

// ---- decimal separator ------------------------------------------------------------------------

namespace {

// 0 until read or set.
std::atomic<uint32_t> g_separator{0};

char16_t separatorFromLocale() noexcept
{
    // A private locale object, so that nothing process-wide changes.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", locale_t(0));
    if (loc == locale_t(0))
        return u'.';
    char16_t sep = u'.';
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix && radix[0]) {
        const auto b0 = static_cast<unsigned char>(radix[0]);
        if (b0 < 0x80) {
            sep = char16_t(b0);
        } else {
            // A multi-byte separator (for example U+066B); keep its first UTF-16 unit.
            const char* codeset = nl_langinfo_l(CODESET, loc);
            const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
            try {
                const std::u16string wide = widen(radix, utf8 ? CP_UTF8 : CP_WINDOWS_1252);
                if (!wide.empty())
                    sep = wide[0];
            } catch (...) {
                // Without memory for the conversion, "." it is.
            }
        }
    }
    freelocale(loc);
    return sep;
}

// Appends ASCII text in one step (the writer appends every integer through here).
template <size_t N>
void appendAscii(std::u16string& out, const char (&buf)[N], const char* end)
{
    char16_t wide[N];
    const size_t n = size_t(end - buf);
    for (size_t k = 0; k < n; ++k)
        wide[k] = char16_t(static_cast<unsigned char>(buf[k]));
    out.append(wide, n);
}

} // namespace

char16_t decimalSeparator() noexcept
{
    uint32_t s = g_separator.load(std::memory_order_relaxed);
    if (s == 0) {
        s = separatorFromLocale();
        uint32_t expected = 0;
        if (!g_separator.compare_exchange_strong(expected, s, std::memory_order_relaxed))
            s = expected; // set meanwhile
    }
    return char16_t(s);
}

void setDecimalSeparator(char16_t sep) noexcept
{
    g_separator.store(sep ? sep : u'.', std::memory_order_relaxed);
}

// ---- general float format ---------------------------------------------------------------------

namespace {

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

// A value of 1e-8 or more and below 1e15 scaled so that its integer part has 15 digits, by exact
// integer arithmetic: with the value m / 2^shift, the product m × 10^k (k <= 22) fits 128 bits,
// its high part is the 15 digits cut off and its low shift bits the exact remainder.
struct Scaled15 {
    uint64_t digits; // the 15 digits, cut off
    UInt128 rest;    // what was cut off, in units of 2^-shift
    UInt128 scale;   // 10^k
    int shift;
    int exp;         // the exponent of 0.d1d2... × 10^exp, before rounding up
};

// False outside that range.
[[gnu::always_inline]] inline bool scaleTo15Digits(double x, Scaled15& s) noexcept
{
    using u128 = UInt128;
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
        const u128 scale = k <= 19 ? u128(POW10[k]) : u128(POW10[19]) * POW10[k - 19];
        const u128 product = u128(m) * scale;
        const uint64_t digits = uint64_t(product >> shift);
        if (digits >= POW10[15])
            continue; // the value has one digit more before the point
        s = Scaled15{digits, product & ((u128(1) << shift) - 1), scale, shift, d + 1};
        return true;
    }
    return false;
}

// Rounding up may carry into a 16th digit: 10^15 is 10^14 one place further.
void carryInto15(uint64_t& digits, int& exp) noexcept
{
    if (digits == POW10[15]) {
        digits = POW10[14];
        ++exp;
    }
}

// The 15 digits of a value of 1e-8 or more and below 1e15, exactly rounded (halves to even).
// False outside that range.
[[gnu::always_inline]] inline bool roundExactly(double x, uint64_t& q, int& exp) noexcept
{
    Scaled15 s;
    if (!scaleTo15Digits(x, s))
        return false;
    const UInt128 half = UInt128(1) << (s.shift - 1);
    // Without a branch: the rounding goes either way about as often.
    q = s.digits + uint64_t((s.rest > half) | ((s.rest == half) & (s.digits & 1)));
    exp = s.exp;
    carryInto15(q, exp);
    return true;
}

// The value (finite, positive) rounded to 15 significant digits, trailing zeros kept where the
// exact path gives all 15 (count 15).
//
// Outside the exact range, the shortest text that reads back as the value helps: it lies, like
// the value itself, inside the value's rounding interval, and no text of fewer digits does. With
// 17 digits, no 16-digit boundary between two 15-digit neighbours can lie in that interval, so
// rounding the shortest text gives the same 15 digits as rounding the exact value; with 16 digits
// the same holds unless the text ends in the 5 of such a boundary itself. With 15 digits or
// fewer, the interval is narrower than half the gap between 15-digit neighbours, so the shortest
// text is the nearest 15-digit one. Only a text ending in such a 5, and subnormal values (whose
// interval is wider), need the library's exact digits.
Rounded roundTo15DigitsOutside(double x) noexcept;

[[gnu::always_inline]] inline Rounded roundTo15Digits(double x) noexcept
{
    Rounded r;
    uint64_t q;
    if (roundExactly(x, q, r.exp)) [[likely]] {
        r.digits = q;
        r.count = 15;
        return r;
    }
    return roundTo15DigitsOutside(x);
}

// Outside the exact range (see roundTo15Digits).
[[gnu::noinline]] Rounded roundTo15DigitsOutside(double x) noexcept
{
    Rounded r;
    {
        char buf[40];
        const bool exact = x < std::numeric_limits<double>::min();
        auto end = exact ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr
                         : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr;
        readScientific(buf, end, r.digits, r.count, r.exp);
        if (r.count == 16 && r.digits % 10 == 5) {
            end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
            readScientific(buf, end, r.digits, r.count, r.exp);
        } else if (r.count > 15) {
            const uint64_t drop = POW10[r.count - 15];
            const uint64_t rest = r.digits % drop;
            r.digits /= drop;
            r.count = 15;
            if (rest >= drop / 2 && ++r.digits == POW10[15]) {
                r.digits = POW10[14];
                ++r.exp;
            }
        }
    }
    return r;
}

// Trailing zeros off, in halving steps: at most 14 of them.
void dropTrailingZeros(Rounded& r) noexcept
{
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
}

// The shortest digits of a value of 1e-8 or more and below 1e15 whose nearest 15-digit number
// reads back as the value, by the arithmetic of roundExactly: that number lies inside the value's
// rounding interval (half an ulp either way), which is narrower than the gap between 15-digit
// numbers, so it is the only one there and the shortest digits are its own without trailing
// zeros. False for every other value, and where the number lies on the interval's edge or the
// interval is narrower below (a power of two), which the general path settles.
bool shortestExactly(double x, Rounded& g) noexcept
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    Scaled15 s;
    if ((bits & ((uint64_t(1) << 52) - 1)) == 0 || !scaleTo15Digits(x, s))
        return false;
    const UInt128 half = UInt128(1) << (s.shift - 1);
    const bool up = s.rest > half || (s.rest == half && (s.digits & 1));
    // How far the 15-digit number is from the value, in units of 2^-shift / 10^k.
    const UInt128 error = up ? (UInt128(1) << s.shift) - s.rest : s.rest;
    if (2 * error >= s.scale)
        return false;
    g.digits = s.digits + up;
    g.count = 15;
    g.exp = s.exp;
    carryInto15(g.digits, g.exp);
    dropTrailingZeros(g);
    return true;
}

// Writes the n digits of v (n <= 17) with sep after the first `point` of them (0 < point < n).
template <class Char>
[[gnu::always_inline]] inline Char* putDigitsWithPoint(Char* out, uint64_t v, int n, int point, Char sep) noexcept
{
    putDigits(out + 1, v, n);
    for (int i = 0; i < point; ++i)
        out[i] = out[i + 1];
    out[point] = sep;
    return out + n + 1;
}

template <class Char>
inline Char* putAscii(Char* out, const char* s, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = Char(s[i]);
    return out + n;
}

template <class Char>
inline Char* putZeros(Char* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = Char('0');
    return out + n;
}

// Lays out a finite, positive value's digits (digits × 10^(exp - count), 0.d1d2… × 10^exp, at most
// 17 digits without trailing zeros) in the general format.
template <class Char>
Char* putGeneral(Char* out, const Rounded& g, Char sep) noexcept
{
    const int e = g.exp;
    const int n = g.count;
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *out++ = Char('0');
            *out++ = sep;
            out = putZeros(out, -e);
            return putDigits(out, g.digits, n);
        }
        if (n <= e)
            return putZeros(putDigits(out, g.digits, n), e - n);
        return putDigitsWithPoint(out, g.digits, n, e, sep);
    }
    if (n > 1) {
        out = putDigitsWithPoint(out, g.digits, n, 1, sep);
    } else {
        *out++ = Char('0' + g.digits);
    }
    *out++ = Char('E');
    int x = e - 1; // -324 .. 308
    if (x < 0) {
        *out++ = Char('-');
        x = -x;
    }
    const int width = x < 10 ? 1 : x < 100 ? 2 : 3;
    putDigits32(out, uint32_t(x), width);
    return out + width;
}

#if defined(__SSE2__)
// The eight digits of v (below 10^8, leading zeros included) as ASCII bytes of a word, the first
// in the low byte: halves of four digits, then pairs, then digits, side by side in the lanes.
inline uint64_t eightDigits(uint32_t v) noexcept
{
    uint64_t x = (v / 10000) | uint64_t(v % 10000) << 32;
    uint64_t t = ((x * 5243) >> 19) & 0x0000007F0000007Full; // / 100 in each 32-bit lane
    x = t | (x - t * 100) << 16;
    t = ((x * 103) >> 10) & 0x000F000F000F000Full; // / 10 in each 16-bit lane
    x = t | (x - t * 10) << 8;
    return x + 0x3030303030303030ull;
}

// The common case of the byte form without branches on the digits: a value whose 15 digits come
// exact and whose text is fixed notation. All 15 digits are written at once; the trailing zeros
// are found among them and the point put in place by lanes. Null for the other values (they take
// the general layout). Writes up to 21 bytes at out.
[[gnu::always_inline]] inline char* putFixedBytes(char* out, const Rounded& g, char sep) noexcept
{
    const int e = g.exp;
    if (g.count != 15 || e < -3 || e > 15)
        return nullptr;
    // The 15 digits and a "0" as one vector, made in registers (small stores read back as one
    // load would stall): the first 7 digits, then 8.
    const uint64_t first = eightDigits(uint32_t(g.digits / 100000000)); // "0" and 7 digits
    const uint64_t second = eightDigits(uint32_t(g.digits % 100000000));
    const __m128i d = _mm_set_epi64x(int64_t((second >> 8) | (uint64_t('0') << 56)), int64_t((first >> 8) | (second << 56)));
    // The digits that remain without trailing zeros: up to the last that is not "0" (the first
    // never is).
    const unsigned nonZero = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_set1_epi8('0')))) & 0x7FFFu;
    const int n = 32 - __builtin_clz(nonZero);
    if (e <= 0) {
        // "0." and -e zeros, then the digits.
        std::memcpy(out, "0.000", 5);
        out[1] = sep;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 - e), d);
        return out + 2 - e + n;
    }
    if (n <= e) {
        // An integer: its first e digits (zeros past the nth).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), d);
        return out + e;
    }
    // The first e digits, the separator, the rest one lane further on.
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i at = _mm_set1_epi8(char(e));
    const __m128i before = _mm_cmpgt_epi8(at, lane);
    const __m128i point = _mm_cmpeq_epi8(at, lane);
    const __m128i after = _mm_andnot_si128(_mm_or_si128(before, point), _mm_set1_epi8(-1));
    const __m128i text = _mm_or_si128(_mm_or_si128(_mm_and_si128(before, d), _mm_and_si128(point, _mm_set1_epi8(sep))),
                                      _mm_and_si128(after, _mm_slli_si128(d, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
    return out + n + 1;
}
#else
inline char* putFixedBytes(char*, const Rounded&, char) noexcept { return nullptr; }
#endif

// Writes a value in the general format. With readBack, a value whose 15 digits round beyond the
// largest double (to 1.79769313486232E308, which reads as an overflow) gets its shortest
// round-trip digits instead, laid out alike.
template <class Char>
Char* putFloat(Char* out, double value, Char sep, bool readBack) noexcept
{
    if (std::isnan(value))
        return putAscii(out, "NAN", 3);
    if (std::isinf(value))
        return value < 0 ? putAscii(out, "-INF", 4) : putAscii(out, "INF", 3);
    if (value == 0) {
        *out = Char('0');
        return out + 1;
    }
    if (value < 0) {
        *out++ = Char('-');
        value = -value;
    }
    Rounded g = roundTo15Digits(value);
    if constexpr (sizeof(Char) == 1) {
        if (Char* end = putFixedBytes(out, g, sep))
            return end;
    }
    dropTrailingZeros(g);
    // 1.79769313486231E308 is the largest text of 15 digits below the largest double.
    if (readBack && g.exp == 309 && g.digits * POW10[15 - g.count] > 179769313486231u) [[unlikely]] {
        char buf[40];
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
        readScientific(buf, end, g.digits, g.count, g.exp);
    }
    return putGeneral(out, g, sep);
}

} // namespace

namespace {

template <class Char>
Char* putShortest(Char* out, double value, Char sep) noexcept
{
    if (std::isnan(value))
        return putAscii(out, "NAN", 3);
    if (std::isinf(value))
        return value < 0 ? putAscii(out, "-INF", 4) : putAscii(out, "INF", 3);
    if (value == 0) {
        if (std::signbit(value)) {
            out = putAscii(out, "-0", 2);
            *out++ = sep;
            *out++ = Char('0');
            return out;
        }
        *out = Char('0');
        return out + 1;
    }
    if (value < 0) {
        *out++ = Char('-');
        value = -value;
    }
    Rounded g;
    if (!shortestExactly(value, g)) {
        char buf[40];
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
        readScientific(buf, end, g.digits, g.count, g.exp);
    }
    return putGeneral(out, g, sep);
}

} // namespace

char16_t* writeFloatShortest(char16_t* out, double value, char16_t sep) noexcept
{
    return putShortest(out, value, sep);
}

char* writeFloatShortest(char* out, double value, char sep) noexcept
{
    return putShortest(out, value, sep);
}

char16_t* writeFloatGeneral(char16_t* out, double value, char16_t sep) noexcept
{
    return putFloat(out, value, sep, false);
}

char16_t* writeFloatReadable(char16_t* out, double value, char16_t sep) noexcept
{
    return putFloat(out, value, sep, true);
}

char* writeFloatReadable(char* out, double value, char sep) noexcept
{
    return putFloat(out, value, sep, true);
}

void appendFloatGeneral(std::u16string& out, double value, char16_t sep)
{
    char16_t text[FLOAT_GENERAL_MAX_UNITS];
    out.append(text, size_t(writeFloatGeneral(text, value, sep) - text));
}

std::u16string formatFloatGeneral(double value, char16_t sep)
{
    std::u16string s;
    appendFloatGeneral(s, value, sep);
    return s;
}

std::u16string formatFloatGeneral(double value)
{
    return formatFloatGeneral(value, decimalSeparator());
}

// ---- integers ---------------------------------------------------------------------------------

void appendInt(std::u16string& out, int64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    appendAscii(out, buf, r.ptr);
}

void appendUInt(std::u16string& out, uint64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    appendAscii(out, buf, r.ptr);
}

// ---- currency ---------------------------------------------------------------------------------

std::u16string formatCurrency(int64_t scaled)
{
    std::u16string s;
    const bool negative = scaled < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(scaled) : uint64_t(scaled);
    if (negative)
        s.push_back(u'-');
    appendUInt(s, magnitude / 10000);
    uint32_t frac = uint32_t(magnitude % 10000);
    if (frac) {
        s.push_back(decimalSeparator());
        char d[4];
        for (int k = 3; k >= 0; --k) {
            d[k] = char('0' + frac % 10);
            frac /= 10;
        }
        int n = 4;
        while (d[n - 1] == '0')
            --n;
        for (int k = 0; k < n; ++k)
            s.push_back(char16_t(d[k]));
    }
    return s;
}

// ---- dates ------------------------------------------------------------------------------------

namespace {

// OLE's date range: 1 January 100 to 31 December 9999, both whole days; the bounds are
// exclusive (a negative value's fraction is its time of day).
constexpr double MIN_DATE = -657435.0;
constexpr double MAX_DATE = 2958466.0;

struct DateParts {
    int64_t year;
    unsigned month, day, hour, minute, second, milli;
    int weekday; // 0 = Sunday
};

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) noexcept
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// Splits an OLE date: the integer part counts days from 1899-12-30, the absolute value of the
// fraction is the time of day, rounded to the millisecond (a time that rounds up to 24:00
// belongs to the next day).
DateParts decodeDate(double days)
{
    if (!(days > MIN_DATE && days < MAX_DATE))
        throw EVariantTypeCastError(variantCastMessage("Date", "String"));
    const double whole = std::trunc(days);
    const double frac = std::fabs(days - whole); // exact
    int64_t day = int64_t(whole);
    int64_t ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        ++day;
    }
    DateParts p;
    const int64_t unixDay = day - 25569; // 1899-12-30 is 25569 days before 1970-01-01
    civilFromDays(unixDay, p.year, p.month, p.day);
    p.weekday = int(((unixDay % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    p.hour = unsigned(ms / 3600000);
    p.minute = unsigned(ms / 60000 % 60);
    p.second = unsigned(ms / 1000 % 60);
    p.milli = unsigned(ms % 1000);
    return p;
}

void appendPadded(std::u16string& out, uint64_t value, int width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    for (int k = int(r.ptr - buf); k < width; ++k)
        out.push_back(u'0');
    appendAscii(out, buf, r.ptr);
}

} // namespace

std::u16string formatDateIso(double days)
{
    const DateParts p = decodeDate(days);
    std::u16string s;
    s.reserve(23);
    appendPadded(s, uint64_t(p.year), 4);
    s.push_back(u'-');
    appendPadded(s, p.month, 2);
    s.push_back(u'-');
    appendPadded(s, p.day, 2);
    s.push_back(u'T');
    appendPadded(s, p.hour, 2);
    s.push_back(u':');
    appendPadded(s, p.minute, 2);
    s.push_back(u':');
    appendPadded(s, p.second, 2);
    s.push_back(u'.');
    appendPadded(s, p.milli, 3);
    return s;
}

namespace {

// The user's date and time conventions, read once; the object lives as long as the process.
struct TimeLocale {
    locale_t loc = locale_t(0);
    int codePage = CP_WINDOWS_1252;
    TimeLocale()
    {
        loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", locale_t(0));
        if (loc == locale_t(0))
            loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t(0));
        if (loc != locale_t(0)) {
            const char* codeset = nl_langinfo_l(CODESET, loc);
            if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0))
                codePage = CP_UTF8;
        }
    }
};

const TimeLocale& timeLocale()
{
    static const TimeLocale instance;
    return instance;
}

} // namespace

// The locale's own date ("%x") and time ("%X") forms; seconds are the finest unit shown, as
// the locale's time form has no milliseconds.
std::u16string formatDateTime(double days)
{
    const DateParts p = decodeDate(days);
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.milli == 0;
    const TimeLocale& tl = timeLocale();
    if (tl.loc == locale_t(0)) {
        // No locale object at all: the ISO form without milliseconds.
        std::u16string s = formatDateIso(days);
        if (midnight)
            return s.substr(0, 10);
        s[10] = u' ';
        return s.substr(0, 19);
    }
    std::tm tm{};
    tm.tm_year = int(p.year - 1900);
    tm.tm_mon = int(p.month) - 1;
    tm.tm_mday = int(p.day);
    tm.tm_hour = int(p.hour);
    tm.tm_min = int(p.minute);
    tm.tm_sec = int(p.second);
    tm.tm_wday = p.weekday;
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    tm.tm_yday = before[p.month - 1] + int(p.day) - 1 + (leap && p.month > 2 ? 1 : 0);
    char buf[256];
    const size_t n = strftime_l(buf, sizeof buf, midnight ? "%x" : "%x %X", &tm, tl.loc);
    return widen(std::string_view(buf, n), tl.codePage);
}

} // namespace orvane::platform
