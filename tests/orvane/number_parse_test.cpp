// The floating conversion of number tokens: correctly rounded on both unit types, the same double
// as std::from_chars gives for every text it accepts, midpoints between doubles included.
#include "orvane/number_parse.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using orvane::Variant;

uint64_t bitsOf(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The token's value through the parser's conversion, from bytes and from UTF-16 alike; the
// digits before the point are read by the caller, as the parser does.
template <class Unit>
double scannedAs(const std::basic_string<Unit>& text, size_t& end)
{
    const bool negative = text[0] == '-';
    size_t i = negative ? 1 : 0;
    uint64_t m = 0;
    bool big = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = unsigned(text[i] - '0');
        if (m >= 1844674407370955161u && (m > 1844674407370955161u || d > 5))
            big = true;
        m = m * 10 + d;
    }
    const Variant v = orvane::ScanFloating(text.data(), text.size(), 0, i, negative, m, big, end);
    return v.r8();
}

double scanned(const std::string& text, size_t& end)
{
    return scannedAs(std::basic_string<unsigned char>(text.begin(), text.end()), end);
}

void expectLikeFromChars(const std::string& text)
{
    SCOPED_TRACE(text);
    double expected = 0;
    const char* from = text.data() + (text[0] == '-' ? 1 : 0);
    const auto r = std::from_chars(from, text.data() + text.size(), expected);
    if (r.ec == std::errc::result_out_of_range)
        return; // beyond the range of doubles: the general conversion's own cases
    ASSERT_EQ(r.ec, std::errc());
    if (text[0] == '-')
        expected = -expected;
    size_t end = 0;
    EXPECT_EQ(bitsOf(scanned(text, end)), bitsOf(expected));
    EXPECT_EQ(end, text.size());
    const std::u16string wide(text.begin(), text.end());
    EXPECT_EQ(bitsOf(scannedAs(wide, end)), bitsOf(expected));
}

TEST(NumberParse, HardCases)
{
    const char* const cases[] = {
        // Midpoints between doubles and their neighbours: ties go to the even double.
        "9007199254740993.0", "9007199254740993.00000000001", "9007199254740992.99999999999",
        "9007199254740995.0", "90071992547409930e-1", "4503599627370496.5", "4503599627370497.5",
        "2.0000000000000002220446049250313080847263336181640625",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126", "0.1", "0.2", "0.3", "1.7976931348623157e308",
        "1.7976931348623158e308", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
        "5e-324", "1e-320", "1e23", "8.98846567431158e307", "123456789012345678e-5", "9999999999999999999.5",
        "18446744073709551615.0", "-65.613616999999977", "44.4333009999999917", "0.000000000000000000001",
        "3.141592653589793238462643383279", "1e22", "1e-22", "123.456e-300", "7.2057594037927933e16",
        "0.0", "-0.0", "1.", "1e", "-.5", "1E+5", "1e-5", "2.5e-3",
    };
    for (const char* c : cases) {
        std::string text = c;
        // Texts the conversion reads otherwise than from_chars: an empty exponent, no digit before
        // the point.
        if (text.back() == 'e' || text.back() == '.') {
            size_t end = 0;
            EXPECT_EQ(scanned(text, end), 1.0) << text;
            continue;
        }
        if (text == "-.5") {
            size_t end = 0;
            EXPECT_EQ(scanned(text, end), -0.5);
            continue;
        }
        expectLikeFromChars(text);
    }
}

TEST(NumberParse, RandomTextsLikeFromChars)
{
    std::mt19937_64 random(20261224);
    const auto digits = [&](size_t n) {
        std::string s;
        for (size_t k = 0; k < n; ++k)
            s += char('0' + random() % 10);
        return s;
    };
    for (int k = 0; k < 200000; ++k) {
        std::string text = (random() & 1) ? "-" : "";
        const size_t intDigits = 1 + random() % 20;
        text += digits(intDigits);
        text += '.';
        text += digits(1 + random() % (k % 4 == 0 ? 30 : 19));
        if (random() % 3 == 0) {
            const int exponent = int(random() % 700) - 350;
            text += 'e' + std::to_string(exponent);
        }
        expectLikeFromChars(text);
        // Near a midpoint: a double's shortest text with a 5 appended to its digits.
        double d;
        const uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFu;
        std::memcpy(&d, &bits, sizeof d);
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 16);
        std::string near(buf, r.ptr);
        const size_t e = near.find('e');
        if (e != std::string::npos && near.find("inf") == std::string::npos && near.find("nan") == std::string::npos) {
            near.insert(e, "5");
            expectLikeFromChars(near);
        }
        if (HasFailure())
            return;
    }
}

} // namespace
