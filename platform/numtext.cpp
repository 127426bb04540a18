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
            const std::u16string wide = widen(radix, utf8 ? CP_UTF8 : CP_WINDOWS_1252);
            if (!wide.empty())
                sep = wide[0];
        }
    }
    freelocale(loc);
    return sep;
}

template <size_t N>
void appendAscii(std::u16string& out, const char (&buf)[N], const char* end)
{
    for (const char* p = buf; p != end; ++p)
        out.push_back(char16_t(static_cast<unsigned char>(*p)));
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
    // d.dddddddddddddde±xx: the correctly rounded 15 significant digits.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const char* p = buf;
    const char* end = res.ptr;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[15];
    digits[0] = p[0];
    std::memcpy(digits + 1, p + 2, 14);
    const char* e = p + 16; // 'e'
    int exp10 = 0;
    {
        const char* q = e + 1;
        const bool expNeg = *q == '-';
        ++q; // sign always present
        for (; q != end; ++q)
            exp10 = exp10 * 10 + (*q - '0');
        if (expNeg)
            exp10 = -exp10;
    }
    int n = 15;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    const int E = exp10 + 1; // value = 0.d1d2… × 10^E

    // Longest output: "-0.000" + 15 digits, or 15 digits + 1 zero pad... stays below 32.
    char16_t tmp[40];
    char16_t* w = tmp;
    if (negative)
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
        char xb[8];
        const auto xr = std::to_chars(xb, xb + sizeof xb, x);
        for (const char* q = xb; q != xr.ptr; ++q)
            *w++ = char16_t(*q);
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

// OLE's date range: 1 January 100 to 31 December 9999.
constexpr double MIN_DATE = -657434.0;
constexpr double MAX_DATE = 2958466.0; // exclusive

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
    if (!(days >= MIN_DATE && days < MAX_DATE))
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

// The locale's own date ("%x") and time ("%X") forms through strftime_l on a private locale
// object; seconds are the finest unit shown, as the locale's time form has no milliseconds.
std::u16string formatDateTime(double days)
{
    DateParts p = decodeDate(days);
    const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.milli == 0;
    std::tm tm{};
    tm.tm_year = int(p.year - 1900);
    tm.tm_mon = int(p.month) - 1;
    tm.tm_mday = int(p.day);
    tm.tm_hour = int(p.hour);
    tm.tm_min = int(p.minute);
    tm.tm_sec = int(p.second);
    tm.tm_wday = p.weekday;
    tm.tm_isdst = 0;
    {
        static const unsigned before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
        tm.tm_yday = int(before[p.month - 1] + p.day - 1 + (leap && p.month > 2 ? 1 : 0));
    }
    locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", locale_t(0));
    const bool own = loc != locale_t(0);
    if (!own)
        loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t(0));
    char buf[128];
    size_t n = 0;
    if (loc != locale_t(0)) {
        n = strftime_l(buf, sizeof buf, midnight ? "%x" : "%x %X", &tm, loc);
        const char* codeset = nl_langinfo_l(CODESET, loc);
        const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        freelocale(loc);
        return widen(std::string_view(buf, n), utf8 ? CP_UTF8 : CP_WINDOWS_1252);
    }
    // No locale object at all: the ISO form without milliseconds.
    std::u16string s = formatDateIso(days);
    if (midnight)
        return s.substr(0, 10);
    s[10] = u' ';
    return s.substr(0, 19);
}

} // namespace platform
