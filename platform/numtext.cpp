#include "platform/numtext.h"

#include "platform/codepage.h"
#include "platform/errors.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace platform {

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

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t POW10[] = {1ull,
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

// 10^k as a 128-bit integer, k = 0 .. 22 (10^22 < 2^74).
inline u128 pow10Wide(int k) noexcept
{
    return k <= 19 ? u128(POW10[k]) : u128(POW10[19]) * POW10[k - 19];
}

constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The 15 digits of q (10^14 <= q < 10^15).
inline void digits15(uint64_t q, char* d) noexcept
{
    uint32_t lo = uint32_t(q % 100000000); // 8 digits
    uint32_t hi = uint32_t(q / 100000000); // 7 digits
    for (int k = 14; k >= 8; k -= 2) {
        const uint32_t pair = lo % 100;
        lo /= 100;
        d[k - 1] = DIGIT_PAIRS[2 * pair];
        d[k] = DIGIT_PAIRS[2 * pair + 1];
    }
    for (int k = 6; k >= 1; k -= 2) {
        const uint32_t pair = hi % 100;
        hi /= 100;
        d[k - 1] = DIGIT_PAIRS[2 * pair];
        d[k] = DIGIT_PAIRS[2 * pair + 1];
    }
    d[0] = char('0' + hi);
}

// The 15 significant digits of |value| (finite, nonzero), correctly rounded (halves to even),
// and its exponent p with |value| ≈ d1.d2…d15 × 10^p.
//
// Most values (1e-8 <= |value| < 1e15) are rounded exactly in integer arithmetic: with
// |value| = m × 2^e, the product m × 10^k (k <= 22) fits 128 bits, and its bits below 2^-e are
// the exact remainder. Others go through the library's precision formatting.
void roundTo15(double value, char* digits, int& p) noexcept
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased != 0) {
        const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
        const int shift = 1075 - biased;               // |value| = m / 2^shift
        const int b = biased - 1023;                   // 2^b <= |value| < 2^(b+1)
        int d = (b >= 0) ? (b * 78913) >> 18 : -((-b * 78913 + (1 << 18) - 1) >> 18); // floor(b·log10 2)
        // d or d + 1 is the decimal exponent; try d first.
        for (int attempt = 0; attempt < 2; ++attempt, ++d) {
            const int k = 14 - d;
            if (k < 0 || k > 22 || shift < 1 || shift > 127)
                break;
            const u128 prod = u128(m) * pow10Wide(k);
            uint64_t q = uint64_t(prod >> shift);
            if (q >= POW10[15])
                continue; // the exponent is d + 1
            if (q < POW10[14])
                break;    // cannot happen; leave it to the general path
            const u128 rem = prod & ((u128(1) << shift) - 1);
            const u128 half = u128(1) << (shift - 1);
            if (rem > half || (rem == half && (q & 1)))
                ++q;
            p = d;
            if (q == POW10[15]) {
                q = POW10[14];
                ++p;
            }
            digits15(q, digits);
            return;
        }
    }
    // d.dddddddddddddde±xx
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 14);
    int x = 0;
    const char* q = buf + 18; // after "e" and its sign
    for (; q != res.ptr; ++q)
        x = x * 10 + (*q - '0');
    p = buf[17] == '-' ? -x : x;
}

} // namespace

void appendFloatGeneral(std::u16string& out, double value, char16_t sep)
{
    if (!std::isfinite(value)) {
        if (std::isnan(value))
            out.append(u"NAN");
        else
            out.append(value < 0 ? u"-INF" : u"INF");
        return;
    }
    if (value == 0) {
        out.push_back(u'0');
        return;
    }
    char digits[15];
    int p;
    roundTo15(value, digits, p);
    int n = 15;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    const int E = p + 1; // value = 0.d1d2… × 10^E

    // At most "-0.000" and 15 digits, or "-" 15 digits "E-324".
    char16_t tmp[32];
    char16_t* w = tmp;
    if (value < 0)
        *w++ = u'-';
    if (E >= -3 && E <= 15) {
        if (E <= 0) {
            *w++ = u'0';
            *w++ = sep;
            for (int k = 0; k < -E; ++k)
                *w++ = u'0';
            for (int k = 0; k < n; ++k)
                *w++ = char16_t(digits[k]);
        } else {
            for (int k = 0; k < E; ++k)
                *w++ = k < n ? char16_t(digits[k]) : u'0';
            if (n > E) {
                *w++ = sep;
                for (int k = E; k < n; ++k)
                    *w++ = char16_t(digits[k]);
            }
        }
    } else {
        *w++ = char16_t(digits[0]);
        if (n > 1) {
            *w++ = sep;
            for (int k = 1; k < n; ++k)
                *w++ = char16_t(digits[k]);
        }
        *w++ = u'E';
        int x = E - 1;
        if (x < 0) {
            *w++ = u'-';
            x = -x;
        }
        if (x >= 100)
            *w++ = char16_t(u'0' + x / 100);
        if (x >= 10)
            *w++ = char16_t(u'0' + x / 10 % 10);
        *w++ = char16_t(u'0' + x % 10);
    }
    out.append(tmp, size_t(w - tmp));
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

} // namespace platform
