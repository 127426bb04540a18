// Loading from the bytes themselves: the messages of errors quote the decoded text, with positions
// counted in its UTF-16 characters (of the wrapped text for an array) and byte offsets in the
// file's bytes; large files of every length around a page, their array texts wrapped; a file
// shortened after it was read; standard input from a pipe.
#include "orvane/load.h"

#include "orvane/platform/codepage.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ErrorCase {
    const char* what;
    int codePage;
    std::string bytes;
    orvane::DecodeReason reason;
    std::string message;
    size_t position;
    uint64_t byteOffset;
};

class LoadBytesTest : public ::testing::Test {
protected:
    void TearDown() override { orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252); }
};

TEST_F(LoadBytesTest, ErrorsQuoteTheDecodedText)
{
    using orvane::DecodeReason;
    const std::vector<ErrorCase> cases = {
        {"a two-byte form before the error, UTF-8", orvane::platform::CP_UTF8, "{\"\xC3\xA9\":\\q}", DecodeReason::UnknownEscape,
         "JSON Unknown escape sequence\r\n(#7)\"{\"\xC3\xA9\":\\ >>> q <<< }\"", 7, 7},
        {"the same bytes in 1252: two characters", orvane::platform::CP_WINDOWS_1252, "{\"\xC3\xA9\":\\q}",
         DecodeReason::UnknownEscape, "JSON Unknown escape sequence\r\n(#8)\"{\"\xC3\xA9\":\\ >>> q <<< }\"", 8, 7},
        {"a four-byte form counts two characters", orvane::platform::CP_WINDOWS_1252,
         "\xEF\xBB\xBF{\"\xF0\x9F\x98\x80\":$}", DecodeReason::UnrecognizedValue,
         "JSON Unrecognized value type\r\n(#8)\"{\"??\":$ >>> } <<< \"", 8, 12},
        {"the same under 65001", orvane::platform::CP_UTF8, "\xEF\xBB\xBF{\"\xF0\x9F\x98\x80\":$}",
         DecodeReason::UnrecognizedValue, "JSON Unrecognized value type\r\n(#8)\"{\"\xF0\x9F\x98\x80\":$ >>> } <<< \"", 8,
         12},
        {"an array text: positions of the wrapped text", orvane::platform::CP_WINDOWS_1252, "[1,2}",
         DecodeReason::UnexpectedBrace, "JSON Unexpected \"}\" and end of array\r\n(#9)\"{\"\":[1,2 >>> } <<< }\"", 9, 4},
        {"an error at the wrapping's brace lies past the text", orvane::platform::CP_WINDOWS_1252, "[1",
         DecodeReason::UnexpectedBrace, "JSON Unexpected \"}\" and end of array\r\n(#7)\"{\"\":[1 >>> } <<< \"", 7, 2},
        {"twelve characters before, of two bytes each", orvane::platform::CP_UTF8,
         "{\"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\":1]",
         DecodeReason::UnexpectedBracket,
         "JSON Unexpected \"]\" inside of document\r\n(#19)\"...\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\":1 >>> ] <<< \"",
         19, 30},
        {"a malformed form is one character", orvane::platform::CP_UTF8, "{\"\xE2\x82\":\\q}", DecodeReason::UnknownEscape,
         "JSON Unknown escape sequence\r\n(#7)\"{\"\xEF\xBF\xBD\":\\ >>> q <<< }\"", 7, 7},
        {"UTF-16LE: two bytes a character after the mark", orvane::platform::CP_WINDOWS_1252,
         std::string("\xFF\xFE[\0\x31\0}\0", 8), DecodeReason::UnexpectedBrace,
         "JSON Unexpected \"}\" and end of array\r\n(#7)\"{\"\":[1 >>> } <<< }\"", 7, 6},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::platform::setCodePage(c.codePage);
        const orvane::LoadResult r = orvane::LoadBytes(c.bytes);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->message(), c.message);
        EXPECT_EQ(r.error->reason(), c.reason);
        EXPECT_EQ(r.error->position(), c.position);
        EXPECT_EQ(r.error->byteOffset(), std::optional<uint64_t>(c.byteOffset));
        // The same from the text decoded first, but for the byte offset.
        const orvane::LoadResult decoded = orvane::LoadText(orvane::DecodeText(c.bytes));
        ASSERT_TRUE(decoded.error);
        EXPECT_EQ(decoded.error->message(), c.message);
        EXPECT_EQ(decoded.error->position(), c.position);
    }
}


TEST_F(LoadBytesTest, LargeArrayFilesOfEveryLengthAroundAPage)
{
    // An array text's closing brace goes after the file's last byte, in the buffer's slack,
    // whatever the file's length.
    orvane::platform::testing::TempFolder dir;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    for (const size_t size : {(size_t(1) << 20) - 1, size_t(1) << 20, (size_t(1) << 20) + 1, (size_t(2) << 20) + page}) {
        SCOPED_TRACE(size);
        std::string text = "[1,2,3]";
        text.resize(size, ' ');
        const orvane::LoadResult good = orvane::LoadFile(dir.write("good.json", text));
        EXPECT_FALSE(good.error);
        EXPECT_EQ(good.document->ToString(), u"{\"\":[1,2,3]}");
        // Unclosed: the error lies at the wrapping's brace, past the text.
        text[6] = ' ';
        const orvane::LoadResult bad = orvane::LoadFile(dir.write("bad.json", text));
        ASSERT_TRUE(bad.error);
        EXPECT_EQ(bad.error->reason(), orvane::DecodeReason::UnexpectedBrace);
        EXPECT_EQ(bad.error->position(), size + 5);
        EXPECT_EQ(bad.error->byteOffset(), std::optional<uint64_t>(size));
        EXPECT_EQ(bad.error->message(), "JSON Unexpected \"}\" and end of array\r\n(#" + std::to_string(size + 5) +
                                            ")\"..." + std::string(12, ' ') + " >>> } <<< \"");
    }
}

TEST_F(LoadBytesTest, AFileShortenedAfterItWasReadStillLoadsWhatWasRead)
{
    // Another process may truncate a file (a log rotated in place) while its bytes are parsed:
    // the bytes read are the loader's own, so this is no crash.
    orvane::platform::testing::TempFolder dir;
    std::string text = "{\"a\":\"" + std::string(size_t(4) << 20, 'x') + "\",\"b\":1}";
    const std::string name = dir.write("rotated.json", text);
    orvane::ByteBuffer bytes = orvane::ReadFileBytes(name);
    ASSERT_EQ(::truncate(name.c_str(), 0), 0);
    const orvane::LoadResult loaded = orvane::LoadBytes(std::move(bytes));
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.document->GetItem(u"b").i2(), 1);
}

// A big file is read by several threads, each its share: every byte lands in its place, whatever
// the number of threads, and a file whose size is no multiple of anything is read to its end.
TEST_F(LoadBytesTest, ABigFileReadOnSeveralThreadsIsItsBytes)
{
    orvane::platform::testing::TempFolder dir;
    std::string bytes((size_t(40) << 20) + 12345, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    const std::string name = dir.write("big.bin", bytes);
    const orvane::ByteBuffer read = orvane::ReadFileBytes(name);
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
    // The same through LoadFile, on one thread and on several.
    std::string text = "[";
    for (int i = 0; text.size() < (size_t(20) << 20); ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i) + std::string(50, 'a' + i % 26) + "\"";
    text += "]";
    const std::string json = dir.write("big.json", text);
    orvane::ParseOptions one;
    one.threads = 1;
    const orvane::LoadResult a = orvane::LoadFile(json, one);
    const orvane::LoadResult b = orvane::LoadFile(json);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    EXPECT_TRUE(a.document->ToString() == b.document->ToString());
}

TEST_F(LoadBytesTest, StandardInputFromAPipe)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "{\"a\":[1,2]}";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(fds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    const orvane::ByteBuffer bytes = orvane::ReadStandardInput();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(orvane::LoadBytes(bytes.view()).document->ToString(), u"{\"a\":[1,2]}");
}

} // namespace
