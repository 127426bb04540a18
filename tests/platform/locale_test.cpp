// The decimal separator and the date and time forms come from the user's locale, read once,
// without changing the process's own locale. A German locale is compiled for the test when the
// system has the locale sources; otherwise the C locale's forms are checked.
#include "orvane/platform/convert.h"
#include "orvane/platform/number_format.h"
#include "orvane/platform/variant.h"
#include "support/locales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace orvane::platform;

// glibc keeps its parsed LOCPATH list for good when a locale is loaded through it; under the
// leak checker that list would count as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}


// One test: the locale is read once per process.
TEST(Locale, ReadOnceFromTheEnvironmentWithoutChangingTheProcess)
{
    const std::string& dir = kavelo::testing::GeneratedLocales();
    const bool german = !dir.empty();
    if (german) {
        setenv("LOCPATH", dir.c_str(), 1);
        setenv("LC_ALL", "de_DE.UTF-8", 1);
    } else {
        setenv("LC_ALL", "C", 1);
    }
    const double day = 45356; // 2024-03-05
    const double time = (14 * 3600 + 7 * 60 + 9.25) / 86400;
    if (german) {
        EXPECT_EQ(decimalSeparator(), u',');
        EXPECT_EQ(varToWideText(Variant::fromR8(2.5)), u"2,5");
        EXPECT_EQ(varToWideText(Variant::fromCurrency(123400)), u"12,34");
        EXPECT_EQ(formatDateTime(day + time), u"05.03.2024 14:07:09");
        EXPECT_EQ(formatDateTime(day), u"05.03.2024");
    } else {
        EXPECT_EQ(decimalSeparator(), u'.');
        EXPECT_EQ(formatDateTime(day + time), u"03/05/24 14:07:09");
        EXPECT_EQ(formatDateTime(day), u"03/05/24");
    }
    // Whatever the user's locale, the process's own stays "C" and C formatting is untouched.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    EXPECT_STREQ(buf, "2.5");
    // The writer's explicit separator ignores the locale.
    EXPECT_EQ(formatFloatGeneral(2.5, u'.'), u"2.5");
    EXPECT_EQ(formatDateIso(day + time), u"2024-03-05T14:07:09.250");

    // Read once: a later change of the environment changes nothing.
    const char16_t sep = decimalSeparator();
    const std::u16string date = formatDateTime(day);
    setenv("LC_ALL", german ? "C" : "C.UTF-8", 1);
    EXPECT_EQ(decimalSeparator(), sep);
    EXPECT_EQ(formatDateTime(day), date);
    if (!german)
        GTEST_SKIP() << "no locale sources for de_DE: only the C locale was checked";
}
