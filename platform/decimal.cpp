/*
 * Number text and doubles are reduced to a sign, ASCII digits and a power of ten, which
 * decimalFromDigits alone fits into mantissa and scale. The way back starts from digitsOf, whose
 * digits become text directly or a double by way of an exponent form. Conversions into a decimal
 * write out only on success, so a false return leaves it as it was.
 */
#include "platform/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::platform {

namespace {

std::string digitsOf(DecimalWide m)
{
    // 128 bits need at most 39 digits; they are filled in from the end, and the do loop gives zero
    // its one digit.
    char buf[40];
    char* w = buf + sizeof buf;
    do {
        *--w = char('0' + unsigned(m % 10));
        m /= 10;
    } while (m);
    return std::string(w, buf + sizeof buf);
}

void setDecimal(Decimal& out, bool negative, int scale, DecimalWide m) noexcept
{
    // Zero drops its sign and scale, so a tiny negative input rounded away leaves no minus behind.
    if (m == 0) {
        out = Decimal{};
        return;
    }
    out.scale = uint8_t(scale);
    out.sign = negative ? 0x80 : 0;
    out.hi32 = uint32_t(m >> 64);
    out.lo64 = uint64_t(m);
}

} // namespace

bool validDecimal(const Decimal& d) noexcept
{
    return d.scale <= 28 && (d.sign == 0 || d.sign == 0x80);
}

std::u16string decimalText(const Decimal& d, char16_t sep)
{
    std::string digits = digitsOf(decimalMantissa(d));
    size_t scale = d.scale;
    // Only fraction zeros go: 1500 at scale 2 becomes 15 at scale 0, while 1500 at scale 0 stays.
    while (scale > 0 && digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    if (digits == "0")
        return u"0";
    // Keeps one integer digit: 5 at scale 3 becomes 0005, shown as 0.005.
    if (digits.size() <= scale)
        digits.insert(0, scale - digits.size() + 1, '0');
    std::u16string s;
    if (d.sign)
        s.push_back(u'-');
    const size_t intLen = digits.size() - scale;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k == intLen)
            s.push_back(sep);
        s.push_back(char16_t(digits[k]));
    }
    return s;
}

double decimalToDouble(const Decimal& d)
{
    // Through text, so that the result is the correctly rounded double.
    std::string text = digitsOf(decimalMantissa(d));
    text += "e-";
    text += std::to_string(int(d.scale));
    double x = 0;
    std::from_chars(text.data(), text.data() + text.size(), x);
    return d.sign ? -x : x;
}

bool decimalFromDigits(bool negative, std::string_view digits, int64_t exp10, Decimal& out)
{
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        out = Decimal{};
        return true;
    }
    digits.remove_prefix(first);
    while (digits.back() == '0') {
        digits.remove_suffix(1);
        ++exp10;
    }
    const int64_t len = int64_t(digits.size());
    if (exp10 >= 0) {
        // The limit has 29 digits, so longer integers cannot fit, and 29 digits cannot overflow
        // the 128-bit m.
        if (len + exp10 > 29)
            return false;
        DecimalWide m = 0;
        for (char c : digits)
            m = m * 10 + unsigned(c - '0');
        for (int64_t k = 0; k < exp10; ++k)
            m *= 10;
        if (m >= DECIMAL_MANTISSA_LIMIT)
            return false;
        setDecimal(out, negative, 0, m);
        return true;
    }
    // Drop the fraction digits beyond 28 decimals and beyond what 96 bits hold, then round once.
    const int64_t scale = -exp10;
    // Each retry starts again from the original digits, so no rounded value is rounded twice. As
    // drop stops at scale, integer digits are not given up: when they alone are too many, the
    // result is false.
    for (int64_t drop = std::max<int64_t>({0, scale - 28, len - 29}); drop <= scale; ++drop) {
        const int64_t keep = len - drop;
        DecimalWide m = 0;
        for (int64_t k = 0; k < keep; ++k)
            m = m * 10 + unsigned(digits[size_t(k)] - '0');
        if (m >= DECIMAL_MANTISSA_LIMIT)
            continue;
        // With a negative keep the value is below a tenth of the last decimal place, so m stays
        // zero.
        if (drop > 0 && keep >= 0) {
            const int rd = digits[size_t(keep)] - '0';
            bool sticky = false;
            for (int64_t k = keep + 1; k < len && !sticky; ++k)
                sticky = digits[size_t(k)] != '0';
            // 79228162514264337593543950335.5 is a half above an odd m, so it rounds up to the
            // limit and is refused.
            if (rd > 5 || (rd == 5 && (sticky || (m & 1)))) {
                ++m;
                if (m >= DECIMAL_MANTISSA_LIMIT)
                    continue;
            }
        }
        setDecimal(out, negative, int(scale - drop), m);
        return true;
    }
    return false;
}

bool decimalFromDouble(double x, Decimal& out)
{
    if (!std::isfinite(x))
        return false;
    if (x == 0) {
        out = Decimal{};
        return true;
    }
    // d.dddddddddddddde±x…
    char buf[32];
    // Precision 14 fixes the layout: the point at 1, "e" at 16, the sign at 17. For 0.1, e is -1
    // and exp10 starts at -15.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    char digits[15];
    digits[0] = buf[0];
    std::copy(buf + 2, buf + 16, digits + 1);
    int e = 0;
    // The sign is read separately because from_chars accepts no "+".
    std::from_chars(buf + 18, r.ptr, e);
    if (buf[17] == '-')
        e = -e;
    return decimalFromDigits(x < 0, std::string_view(digits, 15), int64_t(e) - 14, out);
}

bool decimalFromText(std::string_view a, Decimal& out)
{
    size_t k = 0;
    const bool negative = !a.empty() && a[0] == '-';
    if (negative)
        k = 1;
    std::string digits;
    int64_t exp10 = 0;
    bool any = false, point = false;
    for (; k < a.size(); ++k) {
        const char c = a[k];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            any = true;
            if (point)
                --exp10;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    if (k < a.size()) {
        if (a[k] != 'e' && a[k] != 'E')
            return false;
        ++k;
        bool eneg = false;
        if (k < a.size() && (a[k] == '-' || a[k] == '+'))
            eneg = a[k++] == '-';
        if (k == a.size())
            return false;
        int64_t e = 0;
        for (; k < a.size(); ++k) {
            if (a[k] < '0' || a[k] > '9')
                return false;
            if (e < 1000000) // beyond any decimal's reach either way
                e = e * 10 + (a[k] - '0');
        }
        // 1.5e1 arrives here as digits 15 with exp10 -1, which becomes 0.
        exp10 += eneg ? -e : e;
    }
    return decimalFromDigits(negative, digits, exp10, out);
}

} // namespace orvane::platform
