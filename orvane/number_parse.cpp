// The conversions of the parser's number tokens to floating values: one pass over a well-formed
// decimal text of usual length, the general conversion with its check of the accepted forms, and
// hexadecimal integers beyond 64 bits. Correctly rounded, whatever the locale.
#include "orvane/number_parse.h"

#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"

#include <cfloat>
#include <charconv>
#include <cstring>
#include <string>

namespace orvane {

using platform::EConvertError;

namespace {

template <class Unit>
constexpr bool isDigit(Unit c) noexcept
{
    return c >= '0' && c <= '9';
}

// Exact powers of ten as doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa × 10^scale, correctly rounded, for up to 19 digits and scales of ±27, where the
// usual texts lie (coordinates have 15 to 17 digits). The x87 extended format holds the mantissa
// and the power of ten exactly, so the product or quotient is rounded once to 64 bits; rounding
// that to a double is the correctly rounded result unless it lies within one unit of a midpoint
// between two doubles, which is left to the general conversion (false).
bool extendedScaled(uint64_t mantissa, int64_t scale, double& out) noexcept
{
#if defined(__x86_64__) && LDBL_MANT_DIG == 64
    static constexpr long double kPow10Extended[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (mantissa >= (uint64_t(1) << 63) || scale < -27 || scale > 27)
        return false;
    long double x = static_cast<long double>(static_cast<int64_t>(mantissa));
    x = scale < 0 ? x / kPow10Extended[-scale] : x * kPow10Extended[scale];
    uint64_t significand; // the low eight bytes of the x87 format
    std::memcpy(&significand, &x, sizeof significand);
    const unsigned below = unsigned(significand & 0x7FF); // the bits a double drops
    if (below >= 0x3FF && below <= 0x401)
        return false;
    out = static_cast<double>(x);
    return true;
#else
    (void)mantissa;
    (void)scale;
    (void)out;
    return false;
#endif
}

// A decimal token as read in one pass: its digits as an integer while they fit a double exactly
// with the power of ten to apply, and the same number in the form std::from_chars reads.
struct DecimalForm {
    uint64_t mantissa = 0;
    bool exact = true;
    int64_t scale = 0;
    char text[96];
    char* o = text;
    char* const limit = text + sizeof text - 4;
    bool fits = true; // the text form holds the whole token

    void put(char c) noexcept
    {
        if (o < limit)
            *o++ = c;
        else
            fits = false;
    }
    // The value, correctly rounded, or false when only the general conversion can tell.
    bool value(double& out) const noexcept
    {
        if (!fits)
            return false;
        if (exact && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            // Both operands are exact, so one rounding gives the correctly rounded value.
            const double m = double(mantissa);
            out = scale < 0 ? m / kPow10[-scale] : m * kPow10[scale];
            return true;
        }
        if (exact && extendedScaled(mantissa, scale, out))
            return true;
        const auto result = std::from_chars(text, o, out);
        return result.ec == std::errc() && result.ptr == o;
    }
};

// The fraction digits from i (after the point); returns the position after them.
template <class Unit>
size_t readFraction(const Unit* s, size_t len, size_t i, DecimalForm& form) noexcept
{
    // Long fractions (coordinates, measurements) eight digits at a time.
    uint32_t eight;
    while (len - i >= 8 && form.o + 8 <= form.limit && platform::simd::eightDigits(s + i, eight)) {
        for (int k = 0; k < 8; ++k)
            form.o[k] = char(s[i + size_t(k)]);
        form.o += 8;
        if (form.mantissa < 10000000000u) {
            form.mantissa = form.mantissa * 100000000u + eight;
            form.scale -= 8;
        } else {
            form.exact = false;
        }
        i += 8;
    }
    while (i < len && isDigit(s[i])) {
        form.put(char(s[i]));
        if (form.mantissa < 100000000000000000u) {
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
    if (i < len && isDigit(s[i])) {
        form.put('e');
        if (negative)
            form.put('-');
    }
    int64_t exponent = 0;
    while (i < len && isDigit(s[i])) {
        form.put(char(s[i]));
        if (exponent < 100000000)
            exponent = exponent * 10 + (s[i] - '0');
        ++i;
    }
    form.scale += negative ? -exponent : exponent;
    return i;
}

} // namespace

template <class Unit>
Variant ScanFloating(const Unit* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                     size_t& end)
{
    const size_t intFrom = start + (negative ? 1 : 0);
    DecimalForm form;
    form.mantissa = m;
    form.exact = !big;
    form.fits = intEnd - intFrom < 64;
    if (intEnd == intFrom) {
        *form.o++ = '0';
    } else if (form.fits) {
        for (size_t k = intFrom; k < intEnd; ++k)
            *form.o++ = char(s[k]);
    }
    size_t i = intEnd;
    const bool point = s[i] == '.';
    if (point) {
        ++i;
        if (i < len && isDigit(s[i]) && form.fits)
            *form.o++ = '.';
        i = readFraction(s, len, i, form);
    }
    if (i < len && (s[i] == 'e' || s[i] == 'E'))
        i = readExponent(s, len, i, form);
    // The token runs on over these characters whatever they form: then the text is not a number.
    const bool valid = (point || intEnd > intFrom) && !(i < len && ContinuesFloating(s[i]));
    double value = 0;
    if (valid && form.value(value)) {
        end = i;
        return Variant::fromR8(negative ? -value : value);
    }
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
        std::string text(n, '\0');
        for (size_t k = 0; k < n; ++k)
            text[k] = char(t[k]);
        throw EConvertError(platform::floatConversionMessage(text));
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
        throw EConvertError(platform::floatConversionMessage("$" + digits));
    return Variant::fromR8(value);
}

template Variant ScanFloating(const char16_t*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&);
template Variant ScanFloating(const unsigned char*, size_t, size_t, size_t, bool, uint64_t, bool, size_t&);
template Variant ConvertFloating(const char16_t*, size_t, size_t);
template Variant ConvertFloating(const unsigned char*, size_t, size_t);
template Variant ConvertHexBeyond64(const char16_t*, size_t, size_t);
template Variant ConvertHexBeyond64(const unsigned char*, size_t, size_t);

} // namespace orvane
