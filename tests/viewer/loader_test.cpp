// Loading files: decoding by byte-order mark (ANSI, UTF-8, UTF-16LE), the UTF-8 decoder's
// replacement of malformed forms, zlib inflation of ".jsonz" files with its limits, the wrapping
// of a top-level array, the message box of a parse error, and the errors that reach the caller.
#include "viewer/loader.h"

#include "viewer/load_ahead.h"

#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include "support/expect_error.h"
#include "support/library_test.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using orvane::platform::Variant;
using orvane::platform::testing::expectError;

// Builds a string from a literal with every byte kept, zero bytes included; the plain std::string
// constructor would stop at the first zero. N counts the terminator the compiler adds, so N - 1
// leaves it out: B("ab\0cd") has 5 bytes, not 2.
template <size_t N>
std::string B(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// Writes each UTF-16 code unit as four hex digits and a space, so a failed comparison shows exact
// units, unpaired surrogates included: U+1F600 becomes "D83D DE00 ". The trailing space is part of
// the result, and the expected strings that hold hex text carry it too.
std::string hex(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

std::string compressed(std::string_view data)
{
    // compressBound gives the worst-case size, which the buffer must have before the call.
    // compress then overwrites size with the length really written, and the resize below cuts the
    // unused tail; left in place, that tail would count as bytes after the stream.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       uLong(data.size())),
              Z_OK);
    out.resize(size);
    return out;
}

// Stands in for the real message box and keeps what would have been shown. Both lists grow
// together, but several tests clear only texts between loads, so an index matches across the two
// lists only until the first such clear.
class RecordingBox final : public IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        texts.push_back(text);
        captions.push_back(caption);
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
};

class LoaderTest : public orvane::testing::LibraryTest {
protected:
    std::string write(const std::string& leaf, std::string_view bytes) { return folder_.write(leaf, bytes); }
    // Reaches the implementing object behind the interface, for the item-level calls that
    // describe() and the count checks need. The result is a plain reference and holds no count of
    // its own, so the ComPtr passed in must outlive its use.
    static orvane::TOrvane& doc(const orvane::platform::ComPtr<orvane::IOrvane>& d) { return *orvane::TOrvane::From(d.get()); }

    orvane::platform::testing::TempFolder folder_;
    // Refers into folder_, and members are initialised in declaration order, so this has to stay
    // below folder_.
    const fs::path& dir_ = folder_.path();
    RecordingBox box_;
};

// ---- decoding -----------------------------------------------------------------------------------

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::u16string text;
};

TEST_F(LoaderTest, DecodeTextByByteOrderMark)
{
    const std::string ascii40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // Widening char by char is right only because all 40 characters are ASCII; a byte from 0x80 up
    // would not map to its character this way.
    const std::u16string ascii40w(ascii40.begin(), ascii40.end());
    // The mark also decides what a zero byte means: it ends ANSI and UTF-8 text but is an ordinary
    // code unit in UTF-16LE. Some literals are split, as in "\xBF" "a", because a hex escape takes
    // in every hex digit that follows and would swallow the letter. The ANSI rows expect
    // Windows-1252, where byte 80 is U+20AC and 9F is U+0178.
    const DecodeCase cases[] = {
        {"no bytes", "", u""},
        {"only FF FE", B("\xFF\xFE"), u""},
        {"only EF BB BF", B("\xEF\xBB\xBF"), u""},
        {"one byte FF is ANSI", B("\xFF"), u"\u00FF"},
        {"FE FF is not recognised: ANSI", B("\xFE\xFF[1]"), u"\u00FE\u00FF[1]"},
        {"UTF-16LE", B("\xFF\xFE[\0001\0]\0"), u"[1]"},
        {"UTF-16LE drops an odd last byte", B("\xFF\xFE[\0001\0x"), u"[1"},
        {"UTF-16LE keeps zero code units", B("\xFF\xFE" "a\0\0\0b\0"), std::u16string(u"a\0b", 3)},
        {"UTF-16LE surrogates as they are", B("\xFF\xFE\x3D\xD8\x00\xDE"), u"\U0001F600"},
        {"UTF-8", B("\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC"), u"a\u00E9\u20AC"},
        {"UTF-8 up to the first zero byte", B("\xEF\xBB\xBF" "ab\0cd"), u"ab"},
        {"UTF-8 long ASCII runs", "\xEF\xBB\xBF" + ascii40 + "\xC3\xA9" + ascii40, ascii40w + u"\u00E9" + ascii40w},
        {"ANSI up to the first zero byte", B("ab\0cd"), u"ab"},
        {"ANSI Windows-1252", B("\x80\xE9\x9F"), u"\u20AC\u00E9\u0178"},
        {"ANSI long ASCII runs", ascii40 + "\xE9" + ascii40, ascii40w + u"\u00E9" + ascii40w},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(DecodeText(c.bytes)), hex(c.text));
    }
}

TEST_F(LoaderTest, AnsiUnderTheUtf8CodePage)
{
    // Text without a mark follows the current code page, so the same bytes now read differently:
    // C3 A9 is one character here, while Windows-1252 would make two of it.
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    const std::string ascii20 = "abcdefghijklmnopqrst";
    const std::u16string ascii20w(ascii20.begin(), ascii20.end());
    EXPECT_EQ(hex(DecodeText(B("a\xC3\xA9" "b"))), hex(u"a\u00E9b"));
    // The four-byte form sits between two ASCII runs, so the decoder has to leave its run handling
    // and come back to it without losing or repeating a character.
    EXPECT_EQ(hex(DecodeText(ascii20 + "\xF0\x9F\x98\x80" + ascii20)), hex(ascii20w + u"\U0001F600" + ascii20w));
    EXPECT_EQ(hex(DecodeText(B("a\xC3" "b\xFF"))), hex(u"a\uFFFDb\uFFFD"));
}

TEST_F(LoaderTest, AnsiDecodingIsTheCodePageConversion)
{
    // The decoder widens ASCII runs itself; the result must be the code page's own conversion.
    uint64_t seed = 99;
    // A linear congruential generator with a fixed seed, so a failing round comes back on each
    // run. The arithmetic wraps modulo 2^64 on unsigned values, which is well defined. The low
    // bits of such a generator repeat after short periods, hence the shift that keeps the upper
    // 31.
    const auto next = [&seed]() {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return unsigned(seed >> 33);
    };
    // The generator is not reseeded between code pages, so the second one meets different byte
    // strings from the first.
    for (const int cp : {orvane::platform::CP_UTF8, orvane::platform::CP_WINDOWS_1252}) {
        orvane::platform::setCodePage(cp);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes;
            const int n = int(next() % 64);
            for (int k = 0; k < n; ++k) {
                const unsigned kind = next() % 4;
                // A quarter of the bytes are 80 to BF, a quarter C0 to FF, and half are 01 to 7F,
                // which mixes valid, cut-off and stray forms with ASCII. Zero is left out on
                // purpose: DecodeText stops at the first zero byte, and the comparison with widen
                // is about conversion alone.
                unsigned char b = kind == 0 ? (0x80 | (next() % 0x40)) : kind == 1 ? (0xC0 | (next() % 0x40)) : (1 + next() % 0x7F);
                bytes += char(b);
            }
            // Both marks begin with one of these two bytes, so replacing the first byte is enough
            // to keep each round on the ANSI path.
            if (!bytes.empty() && (uint8_t(bytes[0]) == 0xFF || uint8_t(bytes[0]) == 0xEF))
                bytes[0] = 'x'; // no byte-order mark
            SCOPED_TRACE(cp);
            EXPECT_EQ(hex(DecodeText(bytes)), hex(orvane::platform::widen(bytes, cp)));
        }
    }
}

TEST_F(LoaderTest, Utf8FormsAndMalformedSequences)
{
    // A lead byte and the continuation bytes that do fit it become one U+FFFD, and the byte that
    // broke the form is decoded afresh: F0 9F C3 A9 gives U+FFFD and then U+00E9. Stray bytes give
    // one replacement each. F4 90 80 80 works out to 110000 hex, one past the last character. The
    // unchecked forms are simply computed: C1 81 is (1 << 6) | 1 = 41 hex, the letter A.
    const DecodeCase cases[] = {
        {"two bytes", B("\xC3\xA9"), u"\u00E9"},
        {"three bytes", B("\xE2\x82\xAC"), u"\u20AC"},
        {"four bytes give a surrogate pair", B("\xF0\x9F\x98\x80"), u"\U0001F600"},
        {"the largest character", B("\xF4\x8F\xBF\xBF"), u"\U0010FFFF"},
        {"beyond U+10FFFF", B("a\xF4\x90\x80\x80z"), u"a\uFFFDz"},
        {"a stray continuation byte", B("a\x80z"), u"a\uFFFDz"},
        {"two stray continuation bytes", B("\xBF\xBF"), u"\uFFFD\uFFFD"},
        {"a lead byte at the end", B("a\xC3"), u"a\uFFFD"},
        {"a lead byte before ASCII", B("a\xC3z"), u"a\uFFFDz"},
        {"a cut-off three-byte form is one replacement", B("\xE2\x82z"), u"\uFFFDz"},
        {"a cut-off four-byte form before another form", B("\xF0\x9F\xC3\xA9"), u"\uFFFD\u00E9"},
        {"bytes that start no form", B("\xF8\xFF" "a"), u"\uFFFD\uFFFDa"},
        {"no check of overlong forms", B("\xC1\x81"), u"A"},
        {"no check of surrogates", B("\xED\xA0\x80"), std::u16string(1, char16_t(0xD800))},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(DecodeUtf8(c.bytes)), hex(c.text));
    }
}

// ---- inflating ----------------------------------------------------------------------------------

TEST_F(LoaderTest, InflateZlib)
{
    // About 289,000 bytes, far more than zlib's 32 KB window, and each number differs, so a lost
    // or repeated piece of output would show in the comparison.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "{\"item\":" + std::to_string(i) + "},";
    const std::string z = compressed(big);
    EXPECT_EQ(InflateZlib(z), big);
    EXPECT_EQ(InflateZlib(compressed("")), "");
    EXPECT_EQ(InflateZlib(z + "trailing bytes"), big) << "bytes after the stream are ignored";

    // How much comes out of half a stream depends on how zlib packed it, so the test asks only for
    // a shorter result that is a true prefix of the original.
    const std::string cut = InflateZlib(z.substr(0, z.size() / 2));
    EXPECT_LT(cut.size(), big.size());
    EXPECT_EQ(big.compare(0, cut.size(), cut), 0) << "a stream that ends early gives what was inflated";

    // Asked, it tells either of these, and nothing for a whole stream.
    std::optional<orvane::ZlibDamage> damage;
    EXPECT_EQ(InflateZlib(z, MaxLoadBytes(), &damage), big);
    EXPECT_FALSE(damage);
    EXPECT_EQ(InflateZlib(z + "trailing bytes", MaxLoadBytes(), &damage), big);
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->kind, orvane::ZlibDamage::Kind::TrailingBytes);
    // The count has a different meaning for each kind: here the input bytes left after the stream,
    // and for CutShort below the output bytes that were inflated.
    EXPECT_EQ(damage->bytes, 14u);
    EXPECT_EQ(InflateZlib(z.substr(0, z.size() / 2), MaxLoadBytes(), &damage), cut);
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->kind, orvane::ZlibDamage::Kind::CutShort);
    EXPECT_EQ(damage->bytes, cut.size());
    // damage still holds CutShort from the call before, so this also shows that a whole stream
    // resets it rather than leaving the old value.
    EXPECT_EQ(InflateZlib(compressed(""), MaxLoadBytes(), &damage), "");
    EXPECT_FALSE(damage);
    EXPECT_EQ(InflateZlib(""), "");
    // A single byte does not even fill the two-byte zlib header. It counts as cut short and gives
    // nothing, where a wrong header raises an error.
    EXPECT_EQ(InflateZlib(z.substr(0, 1)), "");
}

TEST_F(LoaderTest, CorruptStreamsRaiseTheCompressionError)
{
    const std::string z = compressed("{\"a\":1,\"b\":[1,2,3],\"c\":\"some text to compress\"}");
    std::string badCheck = z;
    // The last four bytes of a zlib stream are an Adler-32 check of the inflated data. Here the
    // data itself inflates completely and the error comes only from the comparison at the end.
    badCheck.back() = char(badCheck.back() ^ 0x55);
    std::string badHeader = z;
    // The low four bits of the first byte name the compression method. Deflate is 8 and this byte
    // says 2, so the stream is refused at its header.
    badHeader[0] = 0x12;
    std::string badData = z;
    badData[2] = char(0xFF); // a reserved block type
    const std::string cases[] = {badCheck, badHeader, badData, "not a zlib stream at all"};
    for (const std::string& bytes : cases) {
        expectError<orvane::platform::EZDecompressionError>([&] { InflateZlib(bytes); }, "Error");
    }
}

TEST_F(LoaderTest, InflatingBeyondTheLimitIsOutOfMemory)
{
    const std::string zeros(1 << 20, '\0');
    // A megabyte of zeros packs into roughly a thousandth of its size, so the limit has to apply
    // to the output; a check of the input length would let this through.
    const std::string z = compressed(zeros);
    EXPECT_EQ(InflateZlib(z, zeros.size()).size(), zeros.size()) << "exactly at the limit";
    expectError<orvane::platform::EOutOfMemory>([&] { InflateZlib(z, zeros.size() - 1); }, "Out of memory");
    EXPECT_THROW(InflateZlib(z, 1000), orvane::platform::EOutOfMemory);
    // Only a lower bound of 64 MiB is fixed for the default limit.
    EXPECT_GE(MaxLoadBytes(), size_t(64) << 20);
}

TEST_F(LoaderTest, ReadingBeyondTheLimitIsOutOfMemory)
{
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
    const std::string name = write("big.json", std::string(1000, ' '));
    EXPECT_EQ(ReadFileBytes(name, 1000).size(), 1000u);
    EXPECT_THROW(ReadFileBytes(name, 999), orvane::platform::EOutOfMemory);
    const std::string z = write("bomb.jsonz", compressed(std::string(100000, ' ')));
    // The packed file is far smaller than 50000 bytes, so reading it succeeds; the 100000 bytes it
    // inflates to are what exceed the limit.
    EXPECT_THROW(ReadFileContent(z, 50000), orvane::platform::EOutOfMemory);
}

TEST_F(LoaderTest, CompressedFileNames)
{
    // The test is an exact, case-sensitive match of the ending with its dot, so a trailing blank
    // or capitals make it a plain file.
    EXPECT_TRUE(IsCompressedFileName("a.jsonz"));
    EXPECT_TRUE(IsCompressedFileName(".jsonz"));
    EXPECT_FALSE(IsCompressedFileName("jsonz"));
    EXPECT_FALSE(IsCompressedFileName("a.JSONZ"));
    EXPECT_FALSE(IsCompressedFileName("a.jsonz "));
    EXPECT_FALSE(IsCompressedFileName("a.json"));
}

// ---- loading files ------------------------------------------------------------------------------

struct FileCase {
    const char* what;
    std::string leaf;
    std::string bytes;
    std::string items; // "key=kind" of each current item, in storage order
};

// Sums up a document in one comparable string. Slots that are not current are skipped, strings
// appear as hex units in quotes, and small integers and arrays of them as numbers; other kinds
// show only their type number. A wrapped top-level array has an empty key, so "[1,2]" reads
// "=I2[1,2];".
std::string describe(orvane::TOrvane& d)
{
    std::string out;
    for (int32_t i = 0; i < d.ItemCount(); ++i) {
        if (!d.IsCurrent(i))
            continue;
        const Variant& v = d.Item(i).Value;
        out += orvane::platform::narrow(d.Item(i).Key.view()) + "=";
        if (v.vt() == orvane::platform::VT_BSTR)
            out += "'" + hex(v.bstr().view()) + "'";
        else if (v.vt() == (orvane::platform::VT_ARRAY | orvane::platform::VT_I2)) {
            out += "I2[";
            for (int32_t k = 0; k < v.array().count(); ++k)
                out += (k ? "," : "") + std::to_string(v.array().get(k).i2());
            out += "]";
        } else if (v.vt() == orvane::platform::VT_I2)
            out += std::to_string(v.i2());
        else
            out += "kind " + std::to_string(v.vt());
        out += ";";
    }
    return out;
}

TEST_F(LoaderTest, LoadsEachEncoding)
{
    // In the malformed UTF-8 row the quote after C3 is not taken into the broken form, so it still
    // closes the string and b is read. In the zero byte row the text ends at the zero, so what
    // follows never reaches the parser and causes no error.
    const FileCase cases[] = {
        {"an empty file", "empty.json", "", ""},
        {"only FF FE", "bom16.json", B("\xFF\xFE"), ""},
        {"only EF BB BF", "bom8.json", B("\xEF\xBB\xBF"), ""},
        {"ANSI array", "ansi.json", "[1,2]", "=I2[1,2];"},
        {"UTF-8 array", "utf8.json", B("\xEF\xBB\xBF[1,2]"), "=I2[1,2];"},
        {"UTF-16LE array", "utf16.json", B("\xFF\xFE[\0001\0,\0002\0]\0"), "=I2[1,2];"},
        {"blanks before an array", "blank.json", " [1,2]", "=I2[1,2];"},
        {"ANSI object", "a.json", B("{\"a\":\"\xE9\"}"), "a='00E9 ';"},
        {"UTF-8 object", "u.json", B("\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}"), "a='00E9 ';"},
        {"an emoji", "emoji.json", B("\xEF\xBB\xBF{\"e\":\"\xF0\x9F\x98\x80\"}"), "e='D83D DE00 ';"},
        {"malformed UTF-8 keeps the text", "bad.json", B("\xEF\xBB\xBF{\"a\":\"x\xC3\",\"b\":1}"), "a='0078 FFFD ';b=1;"},
        {"ANSI with a zero byte", "zero.json", B("{\"a\":1}\0garbage"), "a=1;"},
        {"compressed", "c.jsonz", compressed("{\"a\":1}"), "a=1;"},
        {"compressed UTF-16LE with its mark", "c16.jsonz", compressed(B("\xFF\xFE[\0001\0]\0")), "=I2[1];"},
        {"an upper-case extension is a plain file", "data.JSONZ", "{\"a\":1}", "a=1;"},
        {"a name with non-ASCII bytes", B("d\xC3\xA9j\xE0.json"), "{\"a\":1}", "a=1;"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = write(c.leaf, c.bytes);
        orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
        ASSERT_TRUE(d);
        EXPECT_EQ(describe(doc(d)), c.items);
    }
    // All rows share box_, so this one check after the loop covers each of them.
    EXPECT_TRUE(box_.texts.empty());
}

TEST_F(LoaderTest, AParseErrorIsShownAndTheDocumentKept)
{
    const std::string name = write("broken.json", "{\"a\":1,\"b\":]");
    orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
    ASSERT_TRUE(d);
    // The item finished before the error stays and the one being read is dropped. The position in
    // the message counts characters from 1, which makes the bracket number 12.
    EXPECT_EQ(describe(doc(d)), "a=1;");
    ASSERT_EQ(box_.texts.size(), 1u);
    EXPECT_EQ(box_.captions[0], "Kavelo");
    EXPECT_EQ(box_.texts[0], "Error loading \"" + name + "\":\r\nJSON Unexpected \"]\" inside of document\r\n"
                                                          "(#12)\"{\"a\":1,\"b\": >>> ] <<< \"");
}

TEST_F(LoaderTest, ParseErrorsOfWholeFiles)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
        std::string items;
    };
    // Positions count in the wrapped text, not in the file: wrapping puts four characters, {"":,
    // in front. The extra bracket of "[1]]" is the fourth character of the file and is reported as
    // #8. An error at the end of the text points one past it, so the five characters of "abc" give
    // #6.
    const Case cases[] = {
        {"one string value", "\"abc\"", "JSON Value expected\r\n(#6)\"\"abc\" >>> | <<< \"", ""},
        {"one byte FF", B("\xFF"), "JSON Value expected\r\n(#2)\"\xFF >>> | <<< \"", ""},
        {"an array not closed meets the wrapping brace", "[1,[2",
         "JSON Unexpected \"}\" and end of array\r\n(#10)\"{\"\":[1,[2 >>> } <<< \"", ""},
        {"an extra bracket after a wrapped array", "[1]]",
         "JSON Unexpected \"]\" inside of document\r\n(#8)\"{\"\":[1] >>> ] <<< }\"", "=I2[1];"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box_.texts.clear();
        const std::string name = write("file.json", c.bytes);
        orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
        ASSERT_TRUE(d);
        EXPECT_EQ(describe(doc(d)), c.items);
        // ASSERT rather than EXPECT, because the next line reads texts[0], which must not happen
        // on an empty list.
        ASSERT_EQ(box_.texts.size(), 1u);
        EXPECT_EQ(box_.texts[0], "Error loading \"" + name + "\":\r\n" + c.message);
    }
}

TEST_F(LoaderTest, ATruncatedCompressedFileGivesWhatWasInflated)
{
    std::string text = "{\"first\":1";
    for (int i = 0; i < 5000; ++i)
        text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i % 100);
    text += "}";
    const std::string z = compressed(text);
    const std::string name = write("cut.jsonz", z.substr(0, z.size() / 2));
    orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetItem(u"first").vt(), orvane::platform::VT_I2);
    EXPECT_GT(doc(d).ItemCount(), 1);
    // The whole text has 5001 items, "first" and 5000 numbered ones. Where the cut falls in the
    // text depends on the packing, so only the bounds are checked.
    EXPECT_LT(doc(d).ItemCount(), 5001);
}

// A stream of stored blocks: a cut after n bytes of data inflates exactly those n bytes.
std::string stored(std::string_view data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    // Level 0 makes zlib store the data unpacked. For short data the layout is a two-byte header,
    // a five-byte block header, the data and the check, which is why the cuts below are written as
    // 2 + 5 + n.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        uLong(data.size()), 0),
              Z_OK);
    out.resize(size);
    return out;
}

// Damaged compressed data still gives what was inflated, and says so in the parse error's box.
TEST_F(LoaderTest, DamagedCompressedDataIsShownAndSaidSo)
{
    const std::string z = stored("{\"a\":125}");
    const std::string cutMessage =
        "The compressed data is cut short: only the first 7 bytes of its text could be inflated";
    struct Row {
        const char* what;
        std::string bytes;
        std::string items;
        std::string message; // after "Error loading "<name>":" and CR LF; empty: no box
    };
    // Cutting at 2 + 5 + 7 keeps {"a":12 and at 2 + 5 + 14 keeps {"b":1,"a":[1, so the numbers in
    // the messages are these data lengths. The parse position in the last row is 15, one past the
    // 14 characters left.
    const Row rows[] = {
        {"whole", z, "a=125;", ""},
        // 125 inflated as far as 12: it parses, yet is not what the file held.
        {"cut in a number", z.substr(0, 2 + 5 + 7), "a=12;", cutMessage},
        {"trailing bytes", z + "xyz", "a=125;",
         "The compressed data is followed by 3 bytes that are not part of it; they were ignored"},
        {"a second stream after it", z + compressed("{\"b\":1}"), "a=125;",
         "The compressed data is followed by " + std::to_string(compressed("{\"b\":1}").size()) +
             " bytes that are not part of it; they were ignored"},
        // Cut so that the text does not parse either: both are said, the cut first.
        {"cut in an array", stored("{\"b\":1,\"a\":[1,2]}").substr(0, 2 + 5 + 14), "b=1;",
         "The compressed data is cut short: only the first 14 bytes of its text could be inflated\r\n"
         "JSON Value expected\r\n(#15)\"...b\":1,\"a\":[1, >>> | <<< \""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        box_.texts.clear();
        const std::string name = write("d.jsonz", row.bytes);
        orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
        ASSERT_TRUE(d);
        EXPECT_EQ(describe(doc(d)), row.items);
        if (row.message.empty()) {
            EXPECT_TRUE(box_.texts.empty());
        } else {
            ASSERT_EQ(box_.texts.size(), 1u);
            EXPECT_EQ(box_.texts[0], "Error loading \"" + name + "\":\r\n" + row.message);
        }
    }
}

// The window reads JSON Lines and commented files by their names; a broken line shows its box.
TEST_F(LoaderTest, JsonLinesAndCommentsByName)
{
    const std::string log = write("log.jsonl", "{\"a\":1}\n{\"a\":2,]\n{\"a\":3}\n");
    orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(log, box_);
    EXPECT_EQ(d->ToString(), u"{\"\":[{\"a\":1}]}");
    ASSERT_EQ(box_.texts.size(), 1u);
    EXPECT_EQ(box_.texts[0], "Error loading \"" + log + "\":\r\nLine 2: JSON Value expected\r\n"
                             "(#9)\"{\"a\":2,] >>> | <<< \"");
    box_.texts.clear();
    // Two endings work together: .jsonz has the content inflated, and the .ldjson before it has
    // the result read line by line.
    const std::string packed = write("log.ldjson.jsonz", compressed("[1]\n[2]\n"));
    EXPECT_EQ(LoadFile(packed, box_)->ToString(), u"{\"\":[[1],[2]]}");
    const std::string settings = write("s.jsonc", "/* c */ {\"a\": 1} // d");
    EXPECT_EQ(LoadFile(settings, box_)->ToString(), u"{\"a\":1}");
    EXPECT_TRUE(box_.texts.empty());
}

TEST_F(LoaderTest, ACorruptCompressedFileRaisesTheCompressionError)
{
    std::string z = compressed("{\"a\":1}");
    // Changing one bit of the check at the end is enough. Unlike a cut stream, which still gives a
    // document and a message, a corrupt one raises an error and shows nothing.
    z.back() = char(z.back() ^ 1);
    const std::string name = write("corrupt.jsonz", z);
    expectError<orvane::platform::EZDecompressionError>([&] { LoadFile(name, box_); }, "Error");
    EXPECT_TRUE(box_.texts.empty());
}

TEST_F(LoaderTest, AMissingFileNamesItsFullPathAndTheReason)
{
    const std::string name = (dir_ / "missing.json").string();
    const std::string expected = "Cannot open file \"" + name + "\". " + std::strerror(ENOENT);
    expectError<orvane::platform::EFOpenError>([&] { LoadFile(name, box_); }, expected);
    // A relative name is reported in full.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    // No folder named sub is created here, so the full name has to come from reducing the path as
    // text; the message must match the one for the absolute name.
    expectError<orvane::platform::EFOpenError>([&] { LoadFile("./sub/../missing.json", box_); }, expected);
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // after this one.
    fs::current_path(before);
    EXPECT_TRUE(box_.texts.empty());
}

TEST_F(LoaderTest, WhatIsNotARegularFileIsRefused)
{
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    // These must be refused before any reading. Opening a FIFO for reading normally blocks until a
    // writer appears, and the two devices never reach an end, so a loader that tried them could
    // hang the test.
    const std::pair<std::string, std::string> cases[] = {
        {(dir_ / "folder").string(), "Is a directory"},
        {(dir_ / "fifo").string(), "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
        {"/dev/urandom", "Not a regular file"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        expectError<orvane::platform::EFOpenError>([&] { LoadFile(name, box_); },
                                           "Cannot open file \"" + name + "\". " + reason);
    }
}

TEST_F(LoaderTest, AConversionErrorReachesTheCaller)
{
    // The characters 1.5-3 are taken together as one number and fail only when converted. That
    // error is raised to the caller, with no box and no document, although "a" had already been
    // read.
    const std::string name = write("float.json", "{\"a\":1,\"b\":1.5-3}");
    expectError<orvane::platform::EConvertError>([&] { LoadFile(name, box_); },
                                         "'1.5-3' is not a valid floating point value");
    EXPECT_TRUE(box_.texts.empty());
}

TEST_F(LoaderTest, TheCorpusLoads)
{
    for (const char* leaf : {"twitter.json", "citm_catalog.json", "canada.json"}) {
        SCOPED_TRACE(leaf);
        const std::string name = std::string(KAVELO_DATA_DIR) + "/" + leaf;
        // GTEST_SKIP returns from the test, so the first absent file also leaves out those after
        // it.
        if (!fs::exists(name))
            GTEST_SKIP() << "no corpus at " << KAVELO_DATA_DIR;
        orvane::platform::ComPtr<orvane::IOrvane> d = LoadFile(name, box_);
        ASSERT_TRUE(d);
        EXPECT_GT(doc(d).ItemCount(), 0);
    }
    EXPECT_TRUE(box_.texts.empty());
}


// The window's file loaded from the program's start: start-up takes what its own load of that
// file gives (the document, the parse error's box, the error raised), once; another file, other
// options or a file changed since leave start-up to load it itself.
TEST_F(LoaderTest, AFileLoadedAheadIsTheOneStartUpLoads)
{
    const orvane::ParseOptions options;
    const std::string good = write("good.json", "[1,{\"a\":\"x\"}]");
    {
        LoadAhead ahead(good, options);
        auto taken = ahead.Take(good, box_, options, StampOf(good));
        // The first test asks whether Take had a result to hand over, the second whether that
        // result holds a document.
        ASSERT_TRUE(taken && *taken);
        EXPECT_EQ((*taken)->ToString(), LoadFile(good, box_)->ToString());
        EXPECT_FALSE(ahead.Take(good, box_, options, StampOf(good)));
    }
    const std::string broken = write("broken.json", "{\"a\":1,\"b\":]");
    {
        LoadAhead ahead(broken, options);
        // The box is given to Take and not to the constructor, so a parse error found while
        // loading ahead is kept until the file is taken and is shown then.
        auto taken = ahead.Take(broken, box_, options, StampOf(broken));
        ASSERT_TRUE(taken && *taken);
        EXPECT_EQ(describe(doc(*taken)), "a=1;");
        ASSERT_EQ(box_.texts.size(), 1u);
        EXPECT_EQ(box_.texts[0], "Error loading \"" + broken + "\":\r\nJSON Unexpected \"]\" inside of document\r\n"
                                                                "(#12)\"{\"a\":1,\"b\": >>> ] <<< \"");
    }
    const std::string missing = (dir_ / "missing.json").string();
    {
        LoadAhead ahead(missing, options);
        // The LoadAhead above is constructed outside expectError, so a failed load must not raise
        // there; the error is kept and raised by Take.
        expectError<orvane::platform::EFOpenError>([&] { ahead.Take(missing, box_, options, StampOf(missing)); },
                                                   "Cannot open file \"" + missing + "\". " + std::strerror(ENOENT));
    }
    {
        LoadAhead ahead(good, options);
        EXPECT_FALSE(ahead.Take(broken, box_, options, StampOf(broken)));
    }
    {
        LoadAhead ahead(good, options);
        orvane::ParseOptions comments = options;
        comments.comments = true;
        EXPECT_FALSE(ahead.Take(good, box_, comments, StampOf(good)));
    }
    {
        LoadAhead ahead(good, options);
        // The file is rewritten after the LoadAhead exists, so the stamp passed to Take belongs to
        // the new content and the earlier load no longer fits.
        write("good.json", "[1,{\"a\":\"changed\"}]");
        EXPECT_FALSE(ahead.Take(good, box_, options, StampOf(good)));
    }
    // box_ is not cleared in this test, so the one text is from the broken file taken above. The
    // refused takes added nothing, even the one that asked for that broken file.
    EXPECT_EQ(box_.texts.size(), 1u);
}

} // namespace
} // namespace kavelo
