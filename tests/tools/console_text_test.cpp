// The command-line tools' shared texts: the --codepage values, CR LF to LF, UTF-16 and code-page
// text as UTF-8.
#include "orvane/platform/codepage.h"
#include "tools/common/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelo {
namespace {

class ConsoleTextTest : public ::testing::Test {
protected:
    void TearDown() override { orvane::platform::setCodePage(saved_); }

private:
    int saved_ = orvane::platform::codePage();
};

TEST_F(ConsoleTextTest, CodePageNamesSetTheirCodePage)
{
    EXPECT_TRUE(SetCodePageByName("1252"));
    EXPECT_EQ(orvane::platform::codePage(), orvane::platform::CP_WINDOWS_1252);
    EXPECT_TRUE(SetCodePageByName("65001"));
    EXPECT_EQ(orvane::platform::codePage(), orvane::platform::CP_UTF8);
}

TEST_F(ConsoleTextTest, OtherCodePageNamesChangeNothing)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    for (const char* name : {"", "850", "437", "1252 ", "utf8", "65001x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SetCodePageByName(name));
        EXPECT_EQ(orvane::platform::codePage(), orvane::platform::CP_WINDOWS_1252);
    }
}

TEST_F(ConsoleTextTest, WithLineFeedsDropsTheCrOfCrLfOnly)
{
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"", ""},
        {"Error loading \"a\":\r\nline 1", "Error loading \"a\":\nline 1"},
        {"a\r\n\r\nb\r\n", "a\n\nb\n"},
        {"lone\rcr\r", "lone\rcr\r"},
        {"\r\r\n", "\r\n"},
        {"\n\r", "\n\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(WithLineFeeds(row.text), row.expected);
    }
}

TEST_F(ConsoleTextTest, AppendUtf8EncodesEveryWidth)
{
    struct Row {
        std::u16string text;
        std::string expected;
    };
    const Row rows[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u4e2d", "\xe4\xb8\xad"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"a\xd800" "b", "a\xef\xbf\xbd" "b"}, // a lead surrogate alone
        {u"\xdc00", "\xef\xbf\xbd"},           // a trail surrogate alone
        {u"\xd83d", "\xef\xbf\xbd"},           // a lead at the very end
        // Long ASCII runs, and characters just inside and just after a run of eight.
        {u"0123456789abcdefghij", "0123456789abcdefghij"},
        {u"0123456\u00e9", "0123456\xc3\xa9"},
        {u"01234567\u00e9", "01234567\xc3\xa9"},
        {u"0123456\U0001F600x", "0123456\xf0\x9f\x98\x80x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&row - rows));
        std::string out = "kept:";
        AppendUtf8(out, row.text);
        EXPECT_EQ(out, "kept:" + row.expected);
    }
}

TEST_F(ConsoleTextTest, CodePageTextBecomesUtf8)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    EXPECT_EQ(CodePageToUtf8("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(CodePageToUtf8(""), "");
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    EXPECT_EQ(CodePageToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST_F(ConsoleTextTest, ControlCharactersShowAsQuestionMarksOnATerminal)
{
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"\x1b]0;pwned\x07", "?]0;pwned?"},      // a title change
        {"a\nb\tc\rd", "a?b?c?d"},               // line ends and tabs are shown too
        {std::string("x\0y", 3), "x?y"},
        {"\x7f", "?"},                             // DEL
        {"\xc2\x9b" "31m", "?31m"},                // C1 CSI, two bytes in UTF-8
        {"\xc2\x80\xc2\x9f", "??"},               // the ends of the C1 range
        {"\xc2\xa0" "caf\xc3\xa9 \xe4\xb8\xad", "\xc2\xa0" "caf\xc3\xa9 \xe4\xb8\xad"}, // printable, kept
        {"\xc2", "\xc2"},                           // a lead byte at the end stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&row - rows));
        EXPECT_EQ(VisibleOnTerminal(row.text), row.expected);
    }
}

} // namespace
} // namespace kavelo
