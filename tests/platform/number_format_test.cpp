// Number and date text: the general float format (checked against correctly rounded digits over
// many values), integers, currency and the ISO date text.
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"
#include "platform/float_text.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace orvane::platform;

namespace {

std::string ascii(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// The digits (trailing zeros dropped) and the exponent p of |x| = d1.d2… × 10^p, rounded to 15
// significant digits by the C library's formatting.
struct Rounded {
    std::string digits;
    int exponent;
};
Rounded reference(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    Rounded r;
    r.digits.push_back(buf[0]);
    r.digits.append(buf + 2, 14);
    while (r.digits.size() > 1 && r.digits.back() == '0')
        r.digits.pop_back();
    r.exponent = std::atoi(buf + 17);
    return r;
}

// Reads the same two things back from the general format's text.
Rounded parseGeneral(const std::string& text)
{
    std::string mantissa = text;
    int exp = 0;
    const size_t e = text.find('E');
    if (e != std::string::npos) {
        mantissa = text.substr(0, e);
        exp = std::atoi(text.c_str() + e + 1);
    }
    if (!mantissa.empty() && mantissa[0] == '-')
        mantissa.erase(0, 1);
    const size_t point = mantissa.find('.');
    const int intLen = int(point == std::string::npos ? mantissa.size() : point);
    std::string all = mantissa;
    if (point != std::string::npos)
        all.erase(point, 1);
    const size_t first = all.find_first_not_of('0');
    Rounded r;
    r.digits = all.substr(first);
    while (r.digits.size() > 1 && r.digits.back() == '0')
        r.digits.pop_back();
    r.exponent = intLen - 1 - int(first) + exp;
    return r;
}

void checkAgainstReference(double x)
{
    const std::string text = ascii(formatFloatGeneral(x, u'.'));
    const Rounded want = reference(x);
    const Rounded got = parseGeneral(text);
    ASSERT_EQ(got.digits, want.digits) << text << " for " << std::hexfloat << x;
    ASSERT_EQ(got.exponent, want.exponent) << text << " for " << std::hexfloat << x;
    ASSERT_EQ(text[0] == '-', x < 0) << text;
    // Notation by the decimal exponent E = p + 1 of 0.d1d2… × 10^E.
    const int E = want.exponent + 1;
    ASSERT_EQ(text.find('E') == std::string::npos, E >= -3 && E <= 15) << text;
}

double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace

TEST(FloatGeneral, Examples)
{
    struct Row {
        double value;
        const char16_t* dot;
        const char16_t* comma;
    };
    const Row rows[] = {
        {0.25, u"0.25", u"0,25"},
        {3.0, u"3", u"3"},
        {100, u"100", u"100"},
        {1e15, u"1E15", u"1E15"},
        {123456789012345.0, u"123456789012345", u"123456789012345"},
        {0.0001, u"0.0001", u"0,0001"},
        {0.00001, u"1E-5", u"1E-5"},
        {1.5e-7, u"1.5E-7", u"1,5E-7"},
        {1.0 / 3, u"0.333333333333333", u"0,333333333333333"},
        {0.1 + 0.2, u"0.3", u"0,3"},
        {double(0.1f), u"0.100000001490116", u"0,100000001490116"},
        {12.34, u"12.34", u"12,34"},
        {0, u"0", u"0"},
        {-0.0, u"0", u"0"},
        {-1, u"-1", u"-1"},
        {-0.001, u"-0.001", u"-0,001"},
        {0.00123, u"0.00123", u"0,00123"},
        {-1.25e-4, u"-0.000125", u"-0,000125"},    // E = -3: still fixed
        {-1.25e-5, u"-1.25E-5", u"-1,25E-5"},
        {999999999999999.0, u"999999999999999", u"999999999999999"},
        {999999999999999.9, u"1E15", u"1E15"},       // rounds up into the next decade
        {9.999999999999999e-4, u"0.001", u"0,001"},      // the carry changes the exponent
        {1234567890123456.0, u"1.23456789012346E15", u"1,23456789012346E15"},
        {1e100, u"1E100", u"1E100"},
        {-1.7976931348623157e308, u"-1.79769313486232E308", u"-1,79769313486232E308"},
        {5e-324, u"4.94065645841247E-324", u"4,94065645841247E-324"},
        {2.2250738585072014e-308, u"2.2250738585072E-308", u"2,2250738585072E-308"},
        {std::numeric_limits<double>::infinity(), u"INF", u"INF"},
        {-std::numeric_limits<double>::infinity(), u"-INF", u"-INF"},
        {std::nan(""), u"NAN", u"NAN"},
        {-std::nan(""), u"NAN", u"NAN"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ascii(row.dot));
        EXPECT_EQ(formatFloatGeneral(row.value, u'.'), row.dot);
        EXPECT_EQ(formatFloatGeneral(row.value, u','), row.comma);
        std::u16string appended = u"x=";
        appendFloatGeneral(appended, row.value, u'.');
        EXPECT_EQ(appended, u"x=" + std::u16string(row.dot));
    }
}

TEST(FloatGeneral, UsesTheSetSeparator)
{
    const char16_t saved = decimalSeparator();
    setDecimalSeparator(u',');
    EXPECT_EQ(decimalSeparator(), u',');
    EXPECT_EQ(formatFloatGeneral(2.5), u"2,5");
    setDecimalSeparator(u'.');
    EXPECT_EQ(formatFloatGeneral(2.5), u"2.5");
    setDecimalSeparator(saved);
}

TEST(FloatGeneral, TiesRoundHalfToEven)
{
    // Integers of 16 digits ending in 5 lie exactly halfway between two 15-digit values.
    EXPECT_EQ(formatFloatGeneral(1000000000000005.0, u'.'), u"1E15");
    EXPECT_EQ(formatFloatGeneral(1000000000000015.0, u'.'), u"1.00000000000002E15");
    EXPECT_EQ(formatFloatGeneral(0.5, u'.'), u"0.5");
}

TEST(FloatGeneral, AgreesWithCorrectlyRoundedDigits)
{
    std::mt19937_64 rng(20240305);
    // Every bit pattern: all magnitudes, subnormals included.
    for (int k = 0; k < 200000; ++k) {
        const double x = fromBits(rng());
        if (!std::isfinite(x))
            continue;
        checkAgainstReference(x);
    }
    // The range of everyday numbers, magnitudes 1e-10 .. 1e17, dense.
    std::uniform_real_distribution<double> exponent(-10, 17);
    std::uniform_real_distribution<double> unit(1, 10);
    for (int k = 0; k < 300000; ++k) {
        const double x = unit(rng) * std::pow(10.0, std::floor(exponent(rng)));
        checkAgainstReference(k % 2 ? x : -x);
    }
    // Values next to the halfway points of 15 digits: 16-digit texts ending in 5, and the
    // doubles either side of them.
    std::uniform_int_distribution<uint64_t> digits15(100000000000000ull, 999999999999999ull);
    std::uniform_int_distribution<int> scale(-12, 14);
    for (int k = 0; k < 100000; ++k) {
        const std::string text = std::to_string(digits15(rng)) + "5e" + std::to_string(scale(rng));
        const double x = std::strtod(text.c_str(), nullptr);
        checkAgainstReference(x);
        checkAgainstReference(std::nextafter(x, 0.0));
        checkAgainstReference(std::nextafter(x, 1e300));
    }
    // Powers of ten and their neighbours, where the decimal exponent changes.
    for (int e = -320; e <= 308; ++e) {
        const double x = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        checkAgainstReference(x);
        checkAgainstReference(std::nextafter(x, 0.0));
        checkAgainstReference(std::nextafter(x, 1e308));
    }
}

// The text that is read back differs from the general format only where 15 digits round beyond
// the largest double; the text form of values (captions) keeps the general format there.
TEST(FloatReadable, DiffersOnlyBeyondTheLargestDouble)
{
    const auto readable = [](double x, char16_t sep) {
        char16_t buf[FLOAT_GENERAL_MAX_UNITS];
        return std::u16string(buf, writeFloatReadable(buf, x, sep));
    };
    constexpr double max = std::numeric_limits<double>::max();
    const double below3 = std::nextafter(std::nextafter(std::nextafter(max, 0.0), 0.0), 0.0);
    struct Row {
        double value;
        const char16_t* general;
        const char16_t* readable;
    };
    const Row rows[] = {
        {max, u"1,79769313486232E308", u"1,7976931348623157E308"},
        {-max, u"-1,79769313486232E308", u"-1,7976931348623157E308"},
        {below3, u"1,79769313486232E308", u"1,7976931348623151E308"},
        {std::nextafter(below3, 0.0), u"1,79769313486231E308", u"1,79769313486231E308"},
        {1e308, u"1E308", u"1E308"},
        {std::numeric_limits<double>::denorm_min(), u"4,94065645841247E-324", u"4,94065645841247E-324"},
        {2.5, u"2,5", u"2,5"},
        {std::numeric_limits<double>::infinity(), u"INF", u"INF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ascii(row.readable));
        EXPECT_EQ(formatFloatGeneral(row.value, u','), row.general);
        EXPECT_EQ(readable(row.value, u','), row.readable);
    }
    std::mt19937_64 rng(20240306);
    for (int k = 0; k < 100000; ++k) {
        const double x = fromBits(rng());
        if (std::fabs(x) < below3) {
            ASSERT_EQ(readable(x, u'.'), formatFloatGeneral(x, u'.')) << std::hexfloat << x;
        }
    }
}

// The byte form (UTF-8 output) is the same text as the 16-bit one, character for character, over
// every layout: fixed with and without a point, below 1 with leading zeros, integers with
// trailing zeros, scientific, the values next to the largest double, and the non-finite ones.
TEST(FloatReadable, BytesAreTheSameText)
{
    const auto same = [](double x, char16_t sep) {
        char16_t wide[FLOAT_GENERAL_MAX_UNITS];
        char bytes[FLOAT_GENERAL_MAX_UNITS];
        const std::u16string w(wide, writeFloatReadable(wide, x, sep));
        const std::string b(bytes, writeFloatReadable(bytes, x, char(sep)));
        ASSERT_EQ(b, ascii(w)) << std::hexfloat << x;
    };
    const double rows[] = {0.0, -0.0, 1.0, -1.0, 0.25, 3.0, 100.0, 1e15, 123456789012345.0, 1e14, 999999999999999.0,
                           0.001, 0.0001, 0.00012345678901234, 0.00001, 1.5e-7, 1.0 / 3, 0.1 + 0.2, -65.613616999999977,
                           43.420273000000009, 1e16, 1234567890123456789.0, 5e-324, 1e308,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double x : rows) {
        same(x, u'.');
        same(x, u',');
    }
    std::mt19937_64 rng(20261224);
    for (int k = 0; k < 200000; ++k)
        same(fromBits(rng()), u'.');
    // Short decimals of every magnitude of the fixed notation, as measurements and coordinates are.
    std::uniform_int_distribution<int64_t> digits(1, 999999999);
    std::uniform_int_distribution<int> scale(-13, 16);
    for (int k = 0; k < 200000; ++k) {
        const std::string text = std::to_string(digits(rng)) + "e" + std::to_string(scale(rng));
        const double x = std::strtod(text.c_str(), nullptr);
        same(k % 2 ? x : -x, u'.');
        same(std::nextafter(x, 0.0), u'.');
    }
}

TEST(IntegerText, Extremes)
{
    struct Row {
        int64_t value;
        const char16_t* text;
    };
    const Row rows[] = {
        {0, u"0"},
        {-1, u"-1"},
        {127, u"127"},
        {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
    };
    for (const Row& row : rows) {
        std::u16string s = u"[";
        appendInt(s, row.value);
        EXPECT_EQ(s, u"[" + std::u16string(row.text));
    }
    std::u16string u;
    appendUInt(u, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(u, u"18446744073709551615");
}

TEST(CurrencyText, UpToFourDecimals)
{
    const char16_t saved = decimalSeparator();
    struct Row {
        int64_t scaled;
        const char16_t* dot;
    };
    const Row rows[] = {
        {0, u"0"},
        {123400, u"12.34"},
        {-123400, u"-12.34"},
        {1, u"0.0001"},
        {-5000, u"-0.5"},
        {10000, u"1"},
        {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
        {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"},
    };
    for (char16_t sep : {u'.', u','}) {
        setDecimalSeparator(sep);
        for (const Row& row : rows) {
            SCOPED_TRACE(ascii(row.dot));
            std::u16string expected = row.dot;
            for (char16_t& c : expected)
                if (c == u'.')
                    c = sep;
            EXPECT_EQ(formatCurrency(row.scaled), expected);
        }
    }
    setDecimalSeparator(saved);
}

TEST(DateIso, CalendarAndTime)
{
    const double ms = 1.0 / 86400000;
    struct Row {
        double days;
        const char16_t* text;
    };
    const Row rows[] = {
        {45356 + (14 * 3600 + 7 * 60 + 9.25) / 86400, u"2024-03-05T14:07:09.250"},
        {0, u"1899-12-30T00:00:00.000"},
        {1, u"1899-12-31T00:00:00.000"},
        {2, u"1900-01-01T00:00:00.000"},
        {60, u"1900-02-28T00:00:00.000"}, // 1900 is no leap year
        {61, u"1900-03-01T00:00:00.000"},
        {36526, u"2000-01-01T00:00:00.000"},
        {36585, u"2000-02-29T00:00:00.000"},
        {-1.25, u"1899-12-29T06:00:00.000"},   // the day before, then a quarter day
        {-0.5, u"1899-12-30T12:00:00.000"},
        {-657434, u"0100-01-01T00:00:00.000"},  // the first day dates have
        {-657434.75, u"0100-01-01T18:00:00.000"},
        {2958465.5, u"9999-12-31T12:00:00.000"},
        {0.5 - 0.4 * ms, u"1899-12-30T12:00:00.000"}, // 59.9996 s: the carry reaches the hour
        {0.5 - 0.6 * ms, u"1899-12-30T11:59:59.999"},
        {0.5 - 0.5 * ms + 1e-12, u"1899-12-30T12:00:00.000"},
        {1 - 0.2 * ms, u"1899-12-31T00:00:00.000"},    // a time that rounds to 24:00 is the next day
        {45356.999999999, u"2024-03-06T00:00:00.000"},
        {-1.9999999999, u"1899-12-30T00:00:00.000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ascii(row.text));
        EXPECT_EQ(formatDateIso(row.days), row.text);
    }
}

TEST(DateIso, OutsideTheDateRangeIsAConversionError)
{
    for (double days : {-657435.0, 2958466.0, 1e300, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(days);
        orvane::platform::testing::expectError<EVariantTypeCastError>([&] { formatDateIso(days); },
                                                              "Could not convert variant of type (Date) into type (String)");
    }
}

namespace {

std::u16string shortest(double x, char16_t sep = u'.')
{
    char16_t buf[FLOAT_GENERAL_MAX_UNITS];
    return std::u16string(buf, writeFloatShortest(buf, x, sep));
}

} // namespace

// The lossless form: the fewest digits that read back as the same double, in the general
// format's layout.
TEST(FloatShortest, Examples)
{
    struct Row {
        double value;
        const char16_t* text;
    };
    const Row rows[] = {
        {0.1 + 0.2, u"0.30000000000000004"},
        {0.1, u"0.1"},
        {1.0 / 3, u"0.3333333333333333"},
        {-2.5, u"-2.5"},
        {100, u"100"},
        {1e15, u"1E15"},
        {123456789012345678.0, u"1.2345678901234568E17"},
        {999999999999999.9, u"999999999999999.9"},
        {0.001, u"0.001"},
        {0.0001, u"0.0001"},
        {0.00001, u"1E-5"},
        {1.5e-7, u"1.5E-7"},
        {5e-324, u"5E-324"},
        {std::numeric_limits<double>::max(), u"1.7976931348623157E308"},
        {-0.0, u"-0.0"},
        {0.0, u"0"},
        {std::numeric_limits<double>::infinity(), u"INF"},
        {-std::numeric_limits<double>::infinity(), u"-INF"},
        {std::nan(""), u"NAN"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ascii(row.text));
        EXPECT_EQ(shortest(row.value), row.text);
    }
    EXPECT_EQ(shortest(0.25, u','), u"0,25");
}

// Every finite double reads back from its text as itself, and no text of fewer digits would.
TEST(FloatShortest, ReadsBackAsTheSameDouble)
{
    std::mt19937_64 rng(20261224);
    for (int k = 0; k < 200000; ++k) {
        const double x = fromBits(rng());
        if (!std::isfinite(x))
            continue;
        const std::string text = ascii(shortest(x));
        ASSERT_LE(text.size(), FLOAT_GENERAL_MAX_UNITS);
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << text;
        char fewer[40];
        std::snprintf(fewer, sizeof fewer, "%.16g", x);
        if (std::strtod(fewer, nullptr) == x) { // 16 digits suffice: the text has at most 16
            std::string digits;
            for (char c : text.substr(0, text.find('E')))
                if (c >= '0' && c <= '9')
                    digits += c;
            digits.erase(0, digits.find_first_not_of('0'));
            ASSERT_LE(digits.size(), 16u) << text;
        }
    }
}

// Where the digits come from exact arithmetic (1e-8 up to 1e15) they are std::to_chars' shortest
// ones: random doubles there, and decimals of few digits, whose 15-digit neighbour reads back.
TEST(FloatShortest, AgreesWithToCharsWhereTheDigitsAreExact)
{
    const auto digitsOf = [](std::string text) {
        std::string d;
        for (char c : text.substr(0, text.find_first_of("eE")))
            if (c >= '0' && c <= '9')
                d += c;
        d.erase(0, d.find_first_not_of('0'));
        d.erase(d.find_last_not_of('0') + 1);
        return d;
    };
    std::mt19937_64 rng(1224);
    std::uniform_real_distribution<double> exponent(-8.0, 15.0);
    std::uniform_int_distribution<int64_t> mantissa(1, 999999999);
    for (int k = 0; k < 300000; ++k) {
        double x = std::pow(10.0, exponent(rng));
        if (k % 2)
            x = double(mantissa(rng)) * std::pow(10.0, double(int(exponent(rng)) - 9));
        if (!(x >= 1e-8 && x < 1e15))
            continue;
        char ref[40];
        const auto end = std::to_chars(ref, ref + sizeof ref, x, std::chars_format::scientific).ptr;
        const std::string ours = ascii(shortest(x));
        ASSERT_EQ(digitsOf(ours), digitsOf(std::string(ref, end))) << ours << " " << std::string(ref, end);
        const double back = std::strtod(ours.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << ours;
    }
}
