// The conversions of the parser's number tokens to floating values: one pass over a well-formed
// decimal text of up to 19 significant digits, converted through a table of powers of five; the
// general conversion with its check of the accepted forms for everything else; and hexadecimal
// integers beyond 64 bits. Correctly rounded, whatever the locale.
#include "orvane/number_parse.h"

#include "orvane/pow5_table.h"
#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"
#include "platform/wide_int.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <string>

namespace orvane {

using orvane::platform::EConvertError;

namespace {

template <class Unit>
constexpr bool isDigit(Unit c) noexcept
{
    return c >= '0' && c <= '9';
}

// Exact powers of ten as doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using Unsigned128 = platform::UInt128;

// The double nearest to (hi, mid, lo) × 2^(exponent - 191) (ties to even), a 192-bit number
// whose top bit is bit 190 or 191, as bits; 0 when that is subnormal or too large for a double.
[[gnu::always_inline]] inline uint64_t roundedBits(uint64_t hi, bool restNonZero, int64_t exponent) noexcept
{
    const unsigned upper = unsigned(hi >> 63);
    const unsigned drop = 10 + upper; // of the high word, below the 53 kept bits
    uint64_t mantissa = hi >> drop;
    const bool roundBit = (hi >> (drop - 1)) & 1;
    const bool sticky = (hi & ((uint64_t(1) << (drop - 1)) - 1)) != 0 || restNonZero;
    mantissa += roundBit && (sticky || (mantissa & 1));
    int64_t biased = exponent + upper;
    if (mantissa == (uint64_t(1) << 53)) {
        mantissa >>= 1;
        ++biased;
    }
    if (biased <= 0 || biased >= 0x7FF)
        return 0;
    return (mantissa & ((uint64_t(1) << 52) - 1)) | (uint64_t(biased) << 52);
}

// mantissa × 10^scale, correctly rounded, from the truncated 128-bit power of five: the exact
// product lies in [L, L + mantissa) for the product L with the table's value, and when both ends
// round to the same double so does the exact value. False when they do not (the value lies on or
// near a midpoint between two doubles), or when it is subnormal or beyond the range of a double:
// then only the general conversion can tell.
[[gnu::always_inline]] inline bool scaledByPowerOfFive(uint64_t mantissa, int64_t scale, double& out) noexcept
{
    if (mantissa == 0) {
        out = 0;
        return true;
    }
    if (scale < kPow5Low || scale > kPow5High)
        return false;
    const uint64_t* t = kPow5Scaled + 2 * (scale - kPow5Low);
    const int lz = __builtin_clzll(mantissa);
    const uint64_t w = mantissa << lz;
    const Unsigned128 high = static_cast<Unsigned128>(w) * t[0];
    const Unsigned128 low = static_cast<Unsigned128>(w) * t[1];
    const uint64_t lo = uint64_t(low);
    const Unsigned128 mid = (low >> 64) + uint64_t(high);
    const uint64_t midWord = uint64_t(mid);
    const uint64_t hi = uint64_t(high >> 64) + uint64_t(mid >> 64);
    // The upper bound: w more in the low word, carried up.
    const uint64_t upperLo = lo + w;
    const uint64_t upperMid = midWord + (upperLo < w);
    const uint64_t upperHi = hi + (upperMid < midWord);
    if (upperHi < hi)
        return false;
    // floor(scale × log2 10), exact over the table's range.
    const int64_t exponent = ((217706 * scale) >> 16) + 63 - lz + 1023;
    const uint64_t bits = roundedBits(hi, (midWord | lo) != 0, exponent);
    if (bits == 0 || bits != roundedBits(upperHi, (upperMid | upperLo) != 0, exponent))
        return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Whether an operation on doubles rounds once, to double. Not so on the x87 unit of 32-bit x86,
// which computes in extended precision and rounds again on storing (1 ulp off at times): there
// the exact integer path serves.
constexpr bool kOneRounding = FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1;

// A decimal token as read in one pass: its digits as an integer while they fit 64 bits, with the
// power of ten to apply.
struct DecimalForm {
    uint64_t mantissa = 0;
    bool exact = true; // every digit is in the mantissa
    int64_t scale = 0;

    // The value, correctly rounded, or false when only the general conversion can tell.
    [[gnu::always_inline]] bool value(double& out) const noexcept
    {
        if (!exact)
            return false;
        if (kOneRounding && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            // Both operands are exact, so one rounding gives the correctly rounded value.
            const double m = double(mantissa);
            out = scale < 0 ? m / kPow10[-scale] : m * kPow10[scale];
            return true;
        }
        return scaledByPowerOfFive(mantissa, scale, out);
    }
};

// Powers of ten as integers, and the mantissas below which n more digits keep it under 10^19.
constexpr uint64_t kPow10Int[] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u};
constexpr uint64_t kRoomFor[] = {10000000000000000000u, 1000000000000000000u, 100000000000000000u,
                                 10000000000000000u,    1000000000000000u,    100000000000000u,
                                 10000000000000u,       1000000000000u,       100000000000u};

// The fraction digits from i (after the point); returns the position after them.
template <class Unit>
size_t readFraction(const Unit* s, size_t len, size_t i, DecimalForm& form) noexcept
{
    // Eight characters at a time while there are eight to read: long fractions (coordinates,
    // measurements) and the short rest of one alike.
    while (len - i >= 8) {
        uint32_t value;
        const unsigned n = orvane::platform::simd::leadingDigits(s + i, value);
        if (n == 0)
            return i;
        if (form.mantissa < kRoomFor[n]) {
            form.mantissa = form.mantissa * kPow10Int[n] + value;
            form.scale -= n;
        } else {
            form.exact = false;
        }
        i += n;
        if (n < 8)
            return i;
    }
    while (i < len && isDigit(s[i])) {
        if (form.mantissa < 1000000000000000000u) {
            form.mantissa = form.mantissa * 10 + unsigned(s[i] - '0');
            --form.scale;
        } else {
            form.exact = false;
        }
        ++i;
    }
    return i;
}

// The exponent from i (at its letter); returns the position after its digits.
template <class Unit>
size_t readExponent(const Unit* s, size_t len, size_t i, DecimalForm& form) noexcept
{
    ++i;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t exponent = 0;
    while (i < len && isDigit(s[i])) {
        if (exponent < 100000000)
            exponent = exponent * 10 + (s[i] - '0');
        ++i;
    }
    form.scale += negative ? -exponent : exponent;
    return i;
}

} // namespace

template <class Unit>
bool ScanFloatingFast(const Unit* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                      size_t& end, double& out) noexcept
{
    const size_t intFrom = start + (negative ? 1 : 0);
    DecimalForm form;
    form.mantissa = m;
    form.exact = !big;
    size_t i = intEnd;
    const bool point = s[i] == '.';
    if (point)
        i = readFraction(s, len, i + 1, form);
    if (i < len && (s[i] == 'e' || s[i] == 'E'))
        i = readExponent(s, len, i, form);
    // The token runs on over these characters whatever they form: then the text is not a number.
    const bool valid = (point || intEnd > intFrom) && !(i < len && ContinuesFloating(s[i]));
    double value = 0;
    if (!valid || !form.value(value))
        return false;
    end = i;
    out = negative ? -value : value;
    return true;
}

template <class Unit>
Variant ScanFloating(const Unit* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                     size_t& end)
{
    double value = 0;
    if (ScanFloatingFast(s, len, start, intEnd, negative, m, big, end, value))
        return Variant::fromR8(value);
    end = SkipFloatingTail(s, len, intEnd);
    return ConvertFloating(s, start, end);
}

namespace {

// The parts of a number text, as offsets into it: [intFrom, intTo) integer digits, [fracFrom,
// fracTo) fraction digits after a point, [expFrom, expTo) exponent digits.
struct NumberParts {
    bool negative = false;
    bool point = false;
    bool expNegative = false;
    size_t intFrom = 0, intTo = 0, fracFrom = 0, fracTo = 0, expFrom = 0, expTo = 0;
};

// The parts of t[0, n), or false when t is not of the accepted form.
template <class Unit>
bool splitNumber(const Unit* t, size_t n, NumberParts& parts) noexcept
{
    const auto digitsFrom = [t, n](size_t k) {
        while (k < n && isDigit(t[k]))
            ++k;
        return k;
    };
    size_t i = 0;
    parts.negative = n > 0 && t[0] == '-';
    if (parts.negative)
        ++i;
    parts.intFrom = i;
    parts.intTo = i = digitsFrom(i);
    parts.fracFrom = parts.fracTo = i;
    if (i < n && t[i] == '.') {
        parts.point = true;
        parts.fracFrom = ++i;
        parts.fracTo = i = digitsFrom(i);
    }
    if (parts.intTo == parts.intFrom && !parts.point)
        return false;
    parts.expFrom = parts.expTo = i;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            parts.expNegative = t[i++] == '-';
        parts.expFrom = i;
        parts.expTo = i = digitsFrom(i);
    }
    return i == n;
}

// The number in the form std::from_chars reads: digits, point and digits, exponent.
template <class Unit>
char* writeNumberForm(const Unit* t, const NumberParts& parts, char* o) noexcept
{
    if (parts.intTo == parts.intFrom)
        *o++ = '0';
    for (size_t k = parts.intFrom; k < parts.intTo; ++k)
        *o++ = char(t[k]);
    if (parts.fracTo > parts.fracFrom) {
        *o++ = '.';
        for (size_t k = parts.fracFrom; k < parts.fracTo; ++k)
            *o++ = char(t[k]);
    }
    if (parts.expTo > parts.expFrom) {
        *o++ = 'e';
        if (parts.expNegative)
            *o++ = '-';
        for (size_t k = parts.expFrom; k < parts.expTo; ++k)
            *o++ = char(t[k]);
    }
    return o;
}

// Whether a number beyond the range of a double is too large (rather than too small): told by
// the decimal exponent of its first significant digit.
template <class Unit>
bool overflows(const Unit* t, const NumberParts& parts) noexcept
{
    int64_t exponent = 0;
    for (size_t k = parts.expFrom; k < parts.expTo; ++k)
        exponent = exponent > (int64_t(1) << 40) ? exponent : exponent * 10 + (t[k] - '0');
    if (parts.expNegative)
        exponent = -exponent;
    size_t k = parts.intFrom;
    while (k < parts.intTo && t[k] == '0')
        ++k;
    int64_t magnitude;
    if (k < parts.intTo) {
        magnitude = int64_t(parts.intTo - k);
    } else {
        size_t z = parts.fracFrom;
        while (z < parts.fracTo && t[z] == '0')
            ++z;
        magnitude = -int64_t(z - parts.fracFrom);
    }
    return exponent + magnitude > 0;
}

} // namespace

template <class Unit>
Variant ConvertFloating(const Unit* s, size_t start, size_t end)
{
    const Unit* const t = s + start;
    const size_t n = end - start; // the scanner took only ASCII characters
    const auto reject = [t, n]() {
        // What the message quotes, and one character more to show that the text goes on.
        const size_t quoted = std::min(n, orvane::platform::FLOAT_TEXT_QUOTED_MAX + 1);
        std::string text(quoted, '\0');
        for (size_t k = 0; k < quoted; ++k)
            text[k] = char(t[k]);
        throw EConvertError(orvane::platform::floatConversionMessage(text));
    };
    NumberParts parts;
    if (!splitNumber(t, n, parts))
        reject();

    char small[96];
    std::string large;
    char* form = small;
    if (n + 3 > sizeof small) {
        large.resize(n + 3);
        form = large.data();
    }
    char* const formEnd = writeNumberForm(t, parts, form);
    double value = 0;
    const auto result = std::from_chars(form, formEnd, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow gives zero.
        if (overflows(t, parts))
            reject();
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != formEnd) {
        reject();
    }
    return Variant::fromR8(parts.negative ? -value : value);
}

template <class Unit>
Variant ConvertHexBeyond64(const Unit* s, size_t start, size_t end)
{
    std::string digits;
    digits.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        digits += char(s[i]);
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (result.ec == std::errc::result_out_of_range)
        throw EConvertError(orvane::platform::floatConversionMessage("$" + digits));
    return Variant::fromR8(value);
}

template bool ScanFloatingFast(const char16_t*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&, double&) noexcept;
template bool ScanFloatingFast(const unsigned char*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&, double&) noexcept;
template Variant ScanFloating(const char16_t*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&);
template Variant ScanFloating(const unsigned char*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&);
template Variant ConvertFloating(const char16_t*, size_t, size_t);
template Variant ConvertFloating(const unsigned char*, size_t, size_t);
template Variant ConvertHexBeyond64(const char16_t*, size_t, size_t);
template Variant ConvertHexBeyond64(const unsigned char*, size_t, size_t);

} // namespace orvane
