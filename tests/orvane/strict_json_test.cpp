// The check of exact JSON: every file of JSONTestSuite that a parser must accept is accepted and
// every one it must reject is rejected; the first deviation's offset and text for each kind of
// fault; places (line, column) of byte offsets in each encoding.
#include "orvane/load.h"

#include "orvane/platform/codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Opens the file in binary mode, so no line-end translation shifts an offset or alters a malformed
// sequence before the checker sees it. A file that cannot be opened gives an empty string, not an
// error.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const fs::path kSuite = fs::path(KAVELO_DATA_DIR) / "JSONTestSuite";

TEST(StrictJson, AcceptsEveryYAndRejectsEveryNFileOfJsonTestSuite)
{
    // Counted so that an incomplete data directory fails the test: a loop over no files would
    // otherwise pass without having checked anything.
    int accepted = 0, rejected = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match there alone, so this is a starts-with
        // test. Files with other prefixes, such as the i_ ones that a parser may accept or reject,
        // are not counted.
        if (name.rfind("y_", 0) != 0 && name.rfind("n_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        const auto deviation = orvane::CheckStrictJson(readAll(entry.path()));
        if (name[0] == 'y') {
            // The streamed operands are evaluated only when the expectation fails, which is
            // exactly when deviation holds a value to dereference.
            EXPECT_FALSE(deviation) << deviation->what << " at " << deviation->byteOffset;
            ++accepted;
        } else {
            EXPECT_TRUE(deviation);
            ++rejected;
        }
    }
    // The suite is all there.
    EXPECT_EQ(accepted, 95);
    EXPECT_EQ(rejected, 188);
}

TEST(StrictJson, TheFirstDeviationAndWhatItIs)
{
    // The offset counts bytes from the start of the text, a byte-order mark included. It is not
    // compared in rows whose what is nullptr.
    struct Row {
        std::string text;
        uint64_t offset;
        const char* what; // nullptr: exact JSON
    };
    const Row rows[] = {
        {"{\"a\":[1,2.5e-3,true,false,null,\"x\\u00e9\\n\"]}", 0, nullptr},
        {" \t\r\n[]\n", 0, nullptr},
        {"\"text\"", 0, nullptr},
        {"-0", 0, nullptr},
        {"\xEF\xBB\xBF{}", 0, nullptr}, // a byte-order mark may be ignored
        {"\"\xF0\x9F\x98\x80\"", 0, nullptr},
        {"{\"a\":tru}", 5, orvane::kStrictUnknownWord},
        {"{\"a\":True}", 5, orvane::kStrictUnknownWord},
        {"{a:1}", 1, orvane::kStrictExpectedKey},
        {"{'a':1}", 1, orvane::kStrictExpectedKey},
        {"{\"a\" 1}", 5, orvane::kStrictExpectedColon},
        {"{\"a\"=1}", 4, orvane::kStrictExpectedColon},
        {"{\"a\":1 \"b\":2}", 7, orvane::kStrictExpectedCommaOrBrace},
        {"{\"a\":1;\"b\":2}", 6, orvane::kStrictExpectedCommaOrBrace},
        {"[1 2]", 3, orvane::kStrictExpectedCommaOrBracket},
        {"[1,]", 3, orvane::kStrictExpectedValue},
        {"{\"a\":1,}", 7, orvane::kStrictExpectedKey},
        {"{\"a\":}", 5, orvane::kStrictExpectedValue},
        {"", 0, orvane::kStrictExpectedValue},
        {"  ", 2, orvane::kStrictExpectedValue},
        {"\xEF\xBB\xBF", 3, orvane::kStrictExpectedValue},
        {"{} x", 3, orvane::kStrictDataAfterValue},
        {"{}{}", 2, orvane::kStrictDataAfterValue},
        {"[1]\n]", 4, orvane::kStrictDataAfterValue},
        {"{\"a\":\"cut", 9, orvane::kStrictEndsInString},
        {"[\"a\\", 4, orvane::kStrictEndsInString},
        {"[\"\\u00", 6, orvane::kStrictEndsInString},
        {"{\"a\":[1", 7, orvane::kStrictEndsInContainer},
        {"{\"a\":1", 6, orvane::kStrictEndsInContainer},
        {"{\"a\"", 4, orvane::kStrictEndsInContainer},
        {"[\"a\tb\"]", 3, orvane::kStrictControlInString},
        {"[\"\\q\"]", 3, orvane::kStrictBadEscape},
        {"[\"\\x41\"]", 3, orvane::kStrictBadEscape},
        {"[\"\\u12G4\"]", 6, orvane::kStrictBadEscape},
        {"['a']", 1, orvane::kStrictExpectedValue},
        {"[$FF]", 1, orvane::kStrictExpectedValue},
        {"[007]", 2, orvane::kStrictLeadingZero},
        {"[-]", 2, orvane::kStrictBadNumber},
        {"[+1]", 1, orvane::kStrictExpectedValue},
        {"[.5]", 1, orvane::kStrictExpectedValue},
        {"[1.]", 3, orvane::kStrictBadNumber},
        {"[1e]", 3, orvane::kStrictBadNumber},
        {"[1e+]", 4, orvane::kStrictBadNumber},
        {"[\"\xC3\"]", 2, orvane::kStrictBadUtf8},
        {"[\"\xC0\xAF\"]", 2, orvane::kStrictBadUtf8},     // an overlong "/"
        {"[\"\xED\xA0\x80\"]", 2, orvane::kStrictBadUtf8}, // a surrogate
        {"[\"\xF4\x90\x80\x80\"]", 2, orvane::kStrictBadUtf8}, // beyond U+10FFFF
        {"\xFF\xFE[\x00]\x00", 0, orvane::kStrictExpectedValue}, // UTF-16 is not JSON's encoding
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto deviation = orvane::CheckStrictJson(row.text);
        if (!row.what) {
            EXPECT_FALSE(deviation) << deviation->what;
            continue;
        }
        // Fatal, because the next lines dereference the result. It ends the whole test, so later
        // rows are not run after such a failure.
        ASSERT_TRUE(deviation);
        EXPECT_EQ(deviation->byteOffset, row.offset);
        EXPECT_STREQ(deviation->what, row.what);
    }
}

TEST(StrictJson, DeepNestingNeedsNoStack)
{
    // Two million bytes with a million open arrays in the middle; a checker that called itself
    // once per level would exhaust the call stack here.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    EXPECT_FALSE(orvane::CheckStrictJson(deep));
    const auto open = orvane::CheckStrictJson(std::string(1000000, '['));
    ASSERT_TRUE(open);
    EXPECT_STREQ(open->what, orvane::kStrictEndsInContainer);
}

TEST(StrictJson, PlacesOfBytes)
{
    struct Row {
        const char* what;
        int codePage;
        std::string bytes;
        uint64_t offset;
        uint64_t line, column;
    };
    const std::string utf16 = std::string("\xFF\xFE{\x00\n\x00\x3D\xD8\x00\xDEx\x00", 12);
    // Lines and columns count from 1. With a UTF-8 mark the text is read as UTF-8 even under code
    // page 1252, and the mark takes no column: byte 8 is column 5. An offset past the end gives
    // the place just after the last character.
    const Row rows[] = {
        {"start", orvane::platform::CP_UTF8, "{\"a\":1}", 0, 1, 1},
        {"first line", orvane::platform::CP_UTF8, "{\"a\":1}", 5, 1, 6},
        {"after a line feed", orvane::platform::CP_UTF8, "{\n  \"a\": x}", 9, 2, 8},
        {"CR LF", orvane::platform::CP_UTF8, "{\r\n\r\nx", 5, 3, 1},
        {"UTF-8 forms count once", orvane::platform::CP_UTF8, "\"\xC3\xA9\xE4\xB8\xAD\" x", 8, 1, 6},
        {"bytes in 1252", orvane::platform::CP_WINDOWS_1252, "\"\xC3\xA9\" x", 5, 1, 6},
        {"a UTF-8 mark", orvane::platform::CP_WINDOWS_1252, "\xEF\xBB\xBF\"\xC3\xA9\" x", 8, 1, 5},
        {"past the end", orvane::platform::CP_UTF8, "ab\nc", 99, 2, 2},
        {"UTF-16LE, a pair counts once", orvane::platform::CP_UTF8, utf16, 10, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        orvane::platform::setCodePage(row.codePage);
        const orvane::TextPlace place = orvane::PlaceOfByte(row.bytes, row.offset);
        EXPECT_EQ(place.line, row.line);
        EXPECT_EQ(place.column, row.column);
    }
    // The code page outlasts the loop, so it is set back to 1252 here; otherwise the last row's
    // UTF-8 would carry over into later tests.
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
}

} // namespace
