// Narrowing and widening under Windows-1252 and UTF-8, and the comparison of narrow forms that
// allocates nothing.
#include "orvane/platform/codepage.h"
#include "platform/simd_scan.h"
#include "reliability/child_process.h"
#include "support/locales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace orvane::platform;

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = codePage(); }
    void TearDown() override { setCodePage(saved_); }

private:
    int saved_ = CP_WINDOWS_1252;
};

int sign(int x)
{
    return (x > 0) - (x < 0);
}

int byteOrder(const std::string& a, const std::string& b)
{
    const int c = std::char_traits<char>::compare(a.data(), b.data(), std::min(a.size(), b.size()));
    // char_traits<char> compares as unsigned char
    if (c != 0)
        return sign(c);
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

TEST_F(CodePageTest, Narrow1252)
{
    setCodePage(CP_WINDOWS_1252);
    struct Row {
        std::u16string wide;
        std::string narrow;
    };
    const Row rows[] = {
        {u"", ""},
        {u"plain ASCII", "plain ASCII"},
        {u"caf\u00E9 \u00FF", "caf\xE9 \xFF"},
        {u"\u20AC \u2122 \u0178", "\x80 \x99 \x9F"},
        {u"\u03B1\u03B2", "??"},                 // Greek has no 1252 byte
        {u"\U0001F600", "??"},                   // each half of the pair is one character
        {u"\xD800", "?"},                        // a lone surrogate too
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"\u0081\u009D", "\x81\x9D"},           // the unassigned bytes round-trip
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.narrow);
        EXPECT_EQ(narrow(row.wide), row.narrow);
        std::string viaSink;
        forEachNarrowByte(row.wide, CP_WINDOWS_1252, [&](uint8_t b) { viaSink.push_back(char(b)); });
        EXPECT_EQ(viaSink, row.narrow);
    }
}

TEST_F(CodePageTest, Narrow65001)
{
    setCodePage(CP_UTF8);
    struct Row {
        std::u16string wide;
        std::string narrow;
    };
    const Row rows[] = {
        {u"plain", "plain"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u03B1\u03B2", "\xCE\xB1\xCE\xB2"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xEF\xBF\xBD"},             // lone high surrogate
        {u"\xDC00x", "\xEF\xBF\xBDx"},           // lone low surrogate
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.narrow);
        EXPECT_EQ(narrow(row.wide), row.narrow);
    }
}

TEST_F(CodePageTest, Widen)
{
    struct Row {
        int cp;
        std::string narrow;
        std::u16string wide;
    };
    const Row rows[] = {
        {CP_WINDOWS_1252, "caf\xE9", u"caf\u00E9"},
        {CP_WINDOWS_1252, "\x80\x81\x9F", u"\u20AC\u0081\u0178"},
        {CP_UTF8, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {CP_UTF8, "a\xFF" "b", u"a\uFFFDb"},
        {CP_UTF8, "\xC3", u"\uFFFD"},            // cut short
        {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
        {CP_UTF8, "\xED\xA0\x80", u"\uFFFD"},    // an encoded surrogate
        {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
        {CP_UTF8, "\xE2\x82" "a\xF0\x9F\x98", u"\uFFFDa\uFFFD"}, // cut short by a byte, by the end
        {CP_UTF8, "", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.narrow);
        EXPECT_EQ(widen(row.narrow, row.cp), row.wide);
        setCodePage(row.cp);
        EXPECT_EQ(widen(row.narrow), row.wide);
    }
}

TEST_F(CodePageTest, CompareNarrowTable)
{
    struct Row {
        int cp;
        std::u16string a, b;
        int order;
    };
    const Row rows[] = {
        {CP_WINDOWS_1252, u"\u03B1", u"\u03B2", 0}, // both are "?"
        {CP_WINDOWS_1252, u"\u03B1", u"?", 0},
        {CP_WINDOWS_1252, u"abc", u"abd", -1},
        {CP_WINDOWS_1252, u"ab", u"abc", -1},
        {CP_WINDOWS_1252, u"", u"", 0},
        {CP_WINDOWS_1252, u"\u20AC", u"\u00E9", -1}, // 0x80 before 0xE9
        {CP_WINDOWS_1252, u"z", u"\u20AC", -1},      // bytes compare unsigned
        {CP_UTF8, u"\u03B1", u"\u03B2", -1},
        {CP_UTF8, u"\u03B1", u"?", 1},
        {CP_UTF8, u"\uFFFF", u"\U00010000", -1},      // EF BF BF before F0 90 80 80
        {CP_UTF8, u"\xD800", u"\uFFFD", 0},           // a lone surrogate narrows to U+FFFD
        {CP_UTF8, u"\u00E9", u"e\u0301", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cp << " row " << (&row - rows));
        setCodePage(row.cp);
        EXPECT_EQ(sign(compareNarrow(row.a, row.b)), row.order);
        EXPECT_EQ(sign(compareNarrow(row.b, row.a)), -row.order);
        EXPECT_EQ(equalNarrow(row.a, row.b), row.order == 0);
    }
}

TEST_F(CodePageTest, CompareNarrowAgreesWithComparingNarrowForms)
{
    // Random texts drawn from characters that stress both code pages: ASCII, Latin-1, the 1252
    // extras, unmappable ones, and surrogates alone and in pairs.
    const char16_t alphabet[] = {u'a', u'b', u'?', 0x7F, 0xE9, 0xFF, 0x20AC, 0x0081, 0x03B1,
                                 0x4E2D, 0xFFFD, 0xFFFF, 0xD83D, 0xDE00, 0xDC00};
    std::mt19937 rng(1234);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 5);
    auto text = [&] {
        std::u16string s;
        for (int n = length(rng); n > 0; --n)
            s.push_back(alphabet[pick(rng)]);
        return s;
    };
    for (int cp : {CP_WINDOWS_1252, CP_UTF8}) {
        setCodePage(cp);
        for (int k = 0; k < 20000; ++k) {
            const std::u16string a = text();
            const std::u16string b = k % 4 == 0 ? a : text();
            const int expected = byteOrder(narrow(a), narrow(b));
            ASSERT_EQ(sign(compareNarrow(a, b)), expected) << "code page " << cp << " case " << k;
            ASSERT_EQ(equalNarrow(a, b), expected == 0) << "code page " << cp << " case " << k;
        }
    }
}

TEST_F(CodePageTest, CodePageFromLocaleNames)
{
    setCodePage(1252);
    EXPECT_EQ(codePage(), CP_WINDOWS_1252);
    setCodePage(65001);
    EXPECT_EQ(codePage(), CP_UTF8);
    setCodePage(437); // not one of ours: the ANSI default
    EXPECT_EQ(codePage(), CP_WINDOWS_1252);
    const int fromLocale = codePageFromLocale();
    EXPECT_TRUE(fromLocale == CP_UTF8 || fromLocale == CP_WINDOWS_1252);
}

TEST(CodePage1252, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char16_t c = cp1252ToUnicode(uint8_t(b));
        EXPECT_EQ(cp1252FromUnicode(c), uint8_t(b));
        const std::string one(1, char(b));
        EXPECT_EQ(widen(one, CP_WINDOWS_1252), std::u16string(1, c));
    }
}

// The code page the locale gives, in child processes whose locale variables are set for the
// case alone. The locales beyond C and C.UTF-8 are compiled for the test where the machine has
// their sources; without them their cases skip.
TEST(CodePageFromLocale, ChosenByTheCharacterSet)
{
    const std::string& generated = kavelo::testing::GeneratedLocales();
    struct Row {
        std::vector<std::pair<const char*, const char*>> variables;
        int expected;
        bool generated; // needs the compiled locales
    };
    const Row rows[] = {
        {{}, CP_UTF8, false}, // no locale variables at all
        {{{"LANG", "C"}}, CP_UTF8, false},
        {{{"LANG", "POSIX"}}, CP_UTF8, false},
        {{{"LANG", "C.UTF-8"}}, CP_UTF8, false},
        {{{"LANG", ""}}, CP_UTF8, false},
        {{{"LANG", "xx_YY.ISO-8859-1"}}, CP_UTF8, false}, // not a locale: the C one stays
        {{{"LANG", "en_US.UTF-8"}}, CP_UTF8, true},
        {{{"LANG", "en_US.ISO-8859-1"}}, CP_WINDOWS_1252, true},
        {{{"LC_CTYPE", "en_US.ISO-8859-1"}}, CP_WINDOWS_1252, true},
        // LC_ALL before LC_CTYPE before LANG.
        {{{"LANG", "en_US.ISO-8859-1"}, {"LC_CTYPE", "C.UTF-8"}}, CP_UTF8, true},
        {{{"LANG", "C.UTF-8"}, {"LC_CTYPE", "en_US.ISO-8859-1"}}, CP_WINDOWS_1252, true},
        {{{"LC_CTYPE", "en_US.ISO-8859-1"}, {"LC_ALL", "C"}}, CP_UTF8, true},
        {{{"LC_ALL", "en_US.ISO-8859-1"}, {"LANG", "C.UTF-8"}}, CP_WINDOWS_1252, true},
    };
    bool skipped = false;
    for (const Row& row : rows) {
        std::string name;
        for (const auto& [variable, value] : row.variables)
            name += std::string(variable) + "=" + value + " ";
        SCOPED_TRACE(name.empty() ? "no locale variables" : name);
        if (row.generated && generated.empty()) {
            skipped = true;
            continue;
        }
        const reliability::ChildResult child = reliability::runInChild(
            [&](const reliability::Reporter& report) {
                for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "LOCPATH"})
                    ::unsetenv(variable);
                if (row.generated)
                    ::setenv("LOCPATH", generated.c_str(), 1);
                for (const auto& [variable, value] : row.variables)
                    ::setenv(variable, value, 1);
                const int cp = codePageFromLocale();
                // The process's own locale is left as it was.
                const char* ctype = std::setlocale(LC_CTYPE, nullptr);
                report(std::to_string(cp) + " " + (ctype ? ctype : "?"));
                return 0;
            },
            std::chrono::seconds(30));
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_EQ(child.report, std::to_string(row.expected) + " C");
    }
    if (skipped)
        GTEST_SKIP() << "localedef could not make en_US.UTF-8 and en_US.ISO-8859-1 (Debian package: locales)";
}

// The check that lets the writer copy UTF-8 through agrees with the code page's own reading: bytes
// are well-formed exactly when widening and narrowing them again under 65001 gives them back.
// Each case stands at every offset within sixteen-byte steps, and random bytes mostly from the
// lead and continuation ranges cover the rest.
TEST_F(CodePageTest, WellFormedUtf8IsWhatWideningGivesBackUnchanged)
{
    setCodePage(CP_UTF8);
    const auto check = [](const std::string& s) {
        const bool expected = narrow(widen(s, CP_UTF8)) == s;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        EXPECT_EQ(simd::isWellFormedUtf8(p, p + s.size()), expected) << ::testing::PrintToString(s);
    };
    const std::string cases[] = {
        "", "plain", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF",
        "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80",
        "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xFF", "\xC3\xA9\xA9", "\xE6\x97\xA5\x97", "\xC3\x41",
    };
    for (const std::string& c : cases)
        for (size_t at = 0; at < 34; ++at) {
            check(std::string(at, 'a') + c);
            check(std::string(at, 'a') + c + "z");
            check(std::string(at, 'a') + c + "\xCE\xB1" + std::string(at, 'b'));
        }
    std::mt19937 random(17);
    const unsigned char pool[] = {'a', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE6,
                                  0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string s(random() % 40, 'a');
        for (char& ch : s)
            ch = char(pool[random() % sizeof pool]);
        check(s);
    }
}
