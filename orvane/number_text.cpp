// The conversions of the parser's number tokens to floating values: one pass over a well-formed
// decimal text of usual length, the general conversion with its check of the accepted forms, and
// hexadecimal integers beyond 64 bits. Correctly rounded, whatever the locale.
#include "orvane/number_text.h"

#include "orvane/platform/errors.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

using platform::EConvertError;

namespace {

constexpr bool isDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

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

} // namespace

size_t SkipFloatingTail(const char16_t* s, size_t len, size_t pos) noexcept
{
    ++pos; // the point or exponent letter
    while (pos < len && ContinuesFloating(s[pos]))
        ++pos;
    return pos;
}

Variant ScanFloating(const char16_t* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                     size_t& end)
{
    const size_t intFrom = start + (negative ? 1 : 0);
    char form[96];
    char* o = form;
    char* const limit = form + sizeof form - 4;
    bool fits = intEnd - intFrom < 64;
    if (intEnd == intFrom) {
        *o++ = '0';
    } else if (fits) {
        for (size_t k = intFrom; k < intEnd; ++k)
            *o++ = char(s[k]);
    }
    // The digits as an integer while they fit a double exactly, and the power of ten to apply.
    uint64_t mantissa = m;
    bool exact = !big;
    int64_t scale = 0;
    size_t i = intEnd;
    bool point = false;
    if (s[i] == u'.') {
        point = true;
        ++i;
        if (i < len && isDigit(s[i]) && fits)
            *o++ = '.';
#if defined(__SSE2__)
        // Long fractions (coordinates, measurements) eight digits at a time.
        while (len - i >= 8 && o + 8 <= limit) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i values = _mm_sub_epi16(chunk, _mm_set1_epi16(u'0'));
            const int digits = _mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_subs_epu16(values, _mm_set1_epi16(9)), _mm_setzero_si128()));
            if (digits != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(chunk, chunk));
            if (mantissa < 10000000000u) {
                uint64_t w;
                std::memcpy(&w, o, 8);
                w = (w & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
                w = (w & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
                w = (w & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
                mantissa = mantissa * 100000000u + uint32_t(w);
                scale -= 8;
            } else {
                exact = false;
            }
            o += 8;
            i += 8;
        }
#endif
        while (i < len && isDigit(s[i])) {
            const unsigned d = unsigned(s[i] - u'0');
            if (o < limit)
                *o++ = char(s[i]);
            else
                fits = false;
            if (mantissa < 100000000000000000u) {
                mantissa = mantissa * 10 + d;
                --scale;
            } else {
                exact = false;
            }
            ++i;
        }
    }
    bool valid = point || intEnd > intFrom;
    if (i < len && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < len && (s[i] == u'+' || s[i] == u'-'))
            expNegative = s[i++] == u'-';
        int64_t exponent = 0;
        if (i < len && isDigit(s[i]) && o < limit) {
            *o++ = 'e';
            if (expNegative)
                *o++ = '-';
        }
        while (i < len && isDigit(s[i])) {
            if (o < limit)
                *o++ = char(s[i]);
            else
                fits = false;
            if (exponent < 100000000)
                exponent = exponent * 10 + (s[i] - u'0');
            ++i;
        }
        scale += expNegative ? -exponent : exponent;
    }
    // The token runs on over these characters whatever they form: then the text is not a number.
    valid = valid && !(i < len && ContinuesFloating(s[i]));
    if (valid && fits) {
        if (exact && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            // Both operands are exact, so one rounding gives the correctly rounded value.
            double value = double(mantissa);
            value = scale < 0 ? value / kPow10[-scale] : value * kPow10[scale];
            end = i;
            return Variant::fromR8(negative ? -value : value);
        }
        double value = 0;
        if (exact && extendedScaled(mantissa, scale, value)) {
            end = i;
            return Variant::fromR8(negative ? -value : value);
        }
        const auto result = std::from_chars(form, o, value);
        if (result.ec == std::errc() && result.ptr == o) {
            end = i;
            return Variant::fromR8(negative ? -value : value);
        }
    }
    end = SkipFloatingTail(s, len, intEnd);
    return ConvertFloating(s, start, end);
}

Variant ConvertFloating(const char16_t* s, size_t start, size_t end)
{
    const char16_t* const t = s + start;
    const size_t n = end - start; // the scanner took only ASCII characters
    const auto isDigitAt = [t, n](size_t k) { return k < n && t[k] >= u'0' && t[k] <= u'9'; };
    const auto reject = [t, n]() {
        // What the message quotes, and one character more to show that the text goes on.
        const size_t quoted = std::min(n, platform::FLOAT_TEXT_QUOTED_MAX + 1);
        std::string text(quoted, '\0');
        for (size_t k = 0; k < quoted; ++k)
            text[k] = char(t[k]);
        throw EConvertError(platform::floatConversionMessage(text));
    };

    size_t i = 0;
    const bool negative = n > 0 && t[0] == u'-';
    if (negative)
        ++i;
    const size_t intFrom = i;
    while (isDigitAt(i))
        ++i;
    const size_t intTo = i;
    size_t fracFrom = i, fracTo = i;
    bool point = false;
    if (i < n && t[i] == u'.') {
        point = true;
        fracFrom = ++i;
        while (isDigitAt(i))
            ++i;
        fracTo = i;
    }
    if (intTo == intFrom && !point)
        reject();
    bool expNegative = false;
    size_t expFrom = i, expTo = i;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            expNegative = t[i++] == u'-';
        expFrom = i;
        while (isDigitAt(i))
            ++i;
        expTo = i;
    }
    if (i != n)
        reject();

    // The same number in the form the conversion reads: digits, point and digits, exponent.
    char small[96];
    std::string large;
    const size_t length = n + 3;
    char* form = small;
    if (length > sizeof small) {
        large.resize(length);
        form = large.data();
    }
    char* o = form;
    if (intTo == intFrom)
        *o++ = '0';
    for (size_t k = intFrom; k < intTo; ++k)
        *o++ = char(t[k]);
    if (fracTo > fracFrom) {
        *o++ = '.';
        for (size_t k = fracFrom; k < fracTo; ++k)
            *o++ = char(t[k]);
    }
    if (expTo > expFrom) {
        *o++ = 'e';
        if (expNegative)
            *o++ = '-';
        for (size_t k = expFrom; k < expTo; ++k)
            *o++ = char(t[k]);
    }

    double value = 0;
    const auto result = std::from_chars(form, o, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one is told by the decimal exponent of the
        // first significant digit. Overflow is an error; underflow gives zero.
        int64_t exponent = 0;
        for (size_t k = expFrom; k < expTo; ++k)
            exponent = exponent > (int64_t(1) << 40) ? exponent : exponent * 10 + (t[k] - u'0');
        if (expNegative)
            exponent = -exponent;
        size_t k = intFrom;
        while (k < intTo && t[k] == u'0')
            ++k;
        int64_t magnitude;
        if (k < intTo) {
            magnitude = int64_t(intTo - k);
        } else {
            size_t z = fracFrom;
            while (z < fracTo && t[z] == u'0')
                ++z;
            magnitude = -int64_t(z - fracFrom);
        }
        if (exponent + magnitude > 0)
            reject();
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != o) {
        reject();
    }
    return Variant::fromR8(negative ? -value : value);
}

Variant ConvertHexBeyond64(const char16_t* s, size_t start, size_t end)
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

} // namespace orvane
