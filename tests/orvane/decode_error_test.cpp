// Parse errors as data: each reason with the position its message shows, and for loaded bytes the
// offset of that position in the file, in every encoding, with and without the array wrap.
#include "orvane/fakes.h"

#include "orvane/errors.h"
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"

#include "support/code_page.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvane {
namespace {

using testing::FakeOrvaneArray;

class CodePage1252 : public ::testing::Test {
protected:
    orvane::platform::testing::CodePageScope cp_{orvane::platform::CP_WINDOWS_1252};
};

// The error that parsing text into a new document raises.
EJSONDecodeException parseError(std::u16string_view text)
{
    try {
        NewDocument()->Parse(text);
    } catch (const EJSONDecodeException& e) {
        return e;
    }
    ADD_FAILURE() << "no parse error";
    return EJSONDecodeException("", DecodeReason::ValueExpected);
}

// ---- the reason and position of each message -------------------------------------------------

struct ReasonCase {
    std::u16string text;
    DecodeReason reason;
    size_t position;
    std::string message;
};

using DecodeReasons = CodePage1252;

TEST_F(DecodeReasons, EachMessageHasItsReasonAndThePositionItShows)
{
    const ReasonCase cases[] = {
        {u"{\"a\":", DecodeReason::ValueExpected, 6, "JSON Value expected\r\n(#6)\"{\"a\": >>> | <<< \""},
        {u"{\"a\":,}", DecodeReason::ValueExpected, 6, "JSON Value expected\r\n(#6)\"{\"a\": >>> , <<< }\""},
        {u"{\"a\":$}", DecodeReason::UnrecognizedValue, 7,
         "JSON Unrecognized value type\r\n(#7)\"{\"a\":$ >>> } <<< \""},
        {u"{\"a\":1]", DecodeReason::UnexpectedBracket, 7,
         "JSON Unexpected \"]\" inside of document\r\n(#7)\"{\"a\":1 >>> ] <<< \""},
        {u"{\"a\":[1}", DecodeReason::UnexpectedBrace, 8,
         "JSON Unexpected \"}\" and end of array\r\n(#8)\"{\"a\":[1 >>> } <<< \""},
        {u"{\"a\":1} x", DecodeReason::DataAfterRoot, 9,
         "JSON has unexpected data after root document \r\n(#9)\"{\"a\":1}  >>> x <<< \""},
        {u"{\"a\":{\"b\":[1", DecodeReason::NotClosed, 0, "JSON with 3 objects or arrays not closed"},
        {u"{\"a\":\"\\q\"}", DecodeReason::UnknownEscape, 8,
         "JSON Unknown escape sequence\r\n(#8)\"{\"a\":\"\\ >>> q <<< \"}\""},
        {u"{\"a\":\"\\u12\"}", DecodeReason::IncompleteEscape, 11,
         "JSON Incomplete espace sequence\r\n(#11)\"{\"a\":\"\\u12 >>> \" <<< }\""},
        {u"{\"a\":\"\\u12G4\"}", DecodeReason::InvalidEscape, 11,
         "JSON Invalid espace sequence\r\n(#11)\"{\"a\":\"\\u12 >>> G <<< 4\"}\""},
        {u"{\"a\":#123456}", DecodeReason::PascalSyntax, 12,
         "JSON Unknown pascal string syntax\r\n(#12)\"{\"a\":#12345 >>> 6 <<< }\""},
        // Beyond 12 the excerpt starts with "..."; the position stays the character's own.
        {u"{\"abcdefghijklmnop\":1]", DecodeReason::UnexpectedBracket, 22,
         "JSON Unexpected \"]\" inside of document\r\n(#22)\"...hijklmnop\":1 >>> ] <<< \""},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.message);
        const EJSONDecodeException e = parseError(c.text);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_EQ(e.position(), c.position);
        EXPECT_FALSE(e.byteOffset().has_value()); // parsed from UTF-16: no bytes
        // The message starts with the reason's text.
        EXPECT_EQ(c.message.rfind(DecodeReasonText(c.reason), 0), 0u);
    }
}

TEST_F(DecodeReasons, ANonDocumentElementHasNoPosition)
{
    FakeOrvaneArray array;
    {
        ComPtr<IOrvane> doc = NewDocument();
        doc->SetItem(u"arr", Variant::fromUnknown(static_cast<IOrvaneArray*>(&array)));
        doc->Clear();
        try {
            doc->Parse(u"{\"arr\":[{},1]}");
            ADD_FAILURE() << "no error";
        } catch (const EJSONDecodeException& e) {
            EXPECT_EQ(e.message(), "IOrvaneArray: non-document element in array");
            EXPECT_EQ(e.reason(), DecodeReason::NonDocumentElement);
            EXPECT_EQ(e.position(), 0u);
            EXPECT_FALSE(e.byteOffset().has_value());
        }
    }
    EXPECT_EQ(array.refs, 0);
}

TEST_F(DecodeReasons, TheReasonTexts)
{
    const std::pair<DecodeReason, std::string> texts[] = {
        {DecodeReason::ValueExpected, "JSON Value expected"},
        {DecodeReason::UnrecognizedValue, "JSON Unrecognized value type"},
        {DecodeReason::UnexpectedBracket, "JSON Unexpected \"]\" inside of document"},
        {DecodeReason::UnexpectedBrace, "JSON Unexpected \"}\" and end of array"},
        {DecodeReason::DataAfterRoot, "JSON has unexpected data after root document "},
        {DecodeReason::NotClosed, "JSON with "},
        {DecodeReason::UnknownEscape, "JSON Unknown escape sequence"},
        {DecodeReason::IncompleteEscape, "JSON Incomplete espace sequence"},
        {DecodeReason::InvalidEscape, "JSON Invalid espace sequence"},
        {DecodeReason::PascalSyntax, "JSON Unknown pascal string syntax"},
        {DecodeReason::NonDocumentElement, "IOrvaneArray: non-document element in array"},
    };
    for (const auto& [reason, text] : texts)
        EXPECT_EQ(DecodeReasonText(reason), text);
    EXPECT_EQ(NotClosedMessage(12), "JSON with 12 objects or arrays not closed");
}

// ---- byte offsets of loaded files ------------------------------------------------------------

enum class FileEncoding { Utf8Bom, Utf16Bom, CodePage1252, CodePage65001 };

// How a file in one encoding starts: its byte-order mark, then a string of characters whose
// bytes and UTF-16 units differ in count (malformed UTF-8 included where the decoding allows it).
struct FileForm {
    const char* name;
    FileEncoding encoding;
    int codePage;
    std::string bom;
    std::string specialBytes; // the string's bytes
    size_t specialUnits;      // the UTF-16 units they decode to
};

const FileForm kForms[] = {
    // é, €, U+1F600 (two units), a stray continuation byte, a cut-off form, an overlong "/".
    {"UTF-8 with BOM", FileEncoding::Utf8Bom, orvane::platform::CP_WINDOWS_1252, "\xEF\xBB\xBF",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xE2\x82x\xC0\xAF", 8},
    // é, €, U+1F600 in UTF-16LE.
    {"UTF-16LE with BOM", FileEncoding::Utf16Bom, orvane::platform::CP_WINDOWS_1252, "\xFF\xFE",
     std::string("\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 8), 4},
    // é and € in Windows-1252.
    {"code page 1252", FileEncoding::CodePage1252, orvane::platform::CP_WINDOWS_1252, "", "\xE9\x80", 2},
    // é, €, U+1F600, and what strict UTF-8 refuses: a stray continuation byte, an overlong form
    // (two bytes, two units), an encoded surrogate (three bytes, one unit).
    {"code page 65001", FileEncoding::CodePage65001, orvane::platform::CP_UTF8, "",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xC0\xAF\xED\xA0\x80", 8},
};

// The bytes of ASCII text (and é) in a file's encoding.
std::string encoded(FileEncoding encoding, std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        if (encoding == FileEncoding::Utf16Bom) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        } else if (c < 0x80) {
            out += char(c);
        } else if (c == u'é' && encoding == FileEncoding::CodePage1252) {
            out += '\xE9';
        } else if (c == u'é') {
            out += "\xC3\xA9";
        } else {
            ADD_FAILURE() << "no encoding for the test's character " << unsigned(c);
        }
    }
    return out;
}

// A file's text around the special string: `before`, the string (in double quotes), `after`;
// the error lies at unit `errorAt` of `after`.
struct OffsetCase {
    std::u16string before;
    std::u16string after;
    DecodeReason reason;
    std::optional<size_t> errorAt; // none for the reasons without a position
};

// Objects: {"s":"<special>", then the rest of the object.
const OffsetCase kObjectCases[] = {
    {u"{\"s\":", u",\"a\":,}", DecodeReason::ValueExpected, 5},
    {u"{\"s\":", u",\"a\":", DecodeReason::ValueExpected, 5}, // past the end of the text
    {u"{\"s\":", u",\"a\":$}", DecodeReason::UnrecognizedValue, 6},
    {u"{\"s\":", u",\"a\":1]", DecodeReason::UnexpectedBracket, 6},
    {u"{\"s\":", u",\"a\":[1}", DecodeReason::UnexpectedBrace, 7},
    {u"{\"s\":", u",\"a\":1} x", DecodeReason::DataAfterRoot, 8},
    {u"{\"s\":", u"} é", DecodeReason::DataAfterRoot, 2}, // a character of several bytes
    {u"{\"s\":", u",\"a\":{\"b\":[1", DecodeReason::NotClosed, std::nullopt},
    {u"{\"s\":", u",\"a\":\"\\q\"}", DecodeReason::UnknownEscape, 7},
    {u"{\"s\":", u",\"a\":\"\\u12\"}", DecodeReason::IncompleteEscape, 10},
    {u"{\"s\":", u",\"a\":\"\\u12G4\"}", DecodeReason::InvalidEscape, 10},
    {u"{\"s\":", u",\"a\":#123456}", DecodeReason::PascalSyntax, 11},
};

// Top-level arrays, which the loader wraps as {"":<text>}: the position counts the wrap, the
// offset does not.
const OffsetCase kArrayCases[] = {
    {u"[", u",:]", DecodeReason::ValueExpected, 1},
    {u"[", u",", DecodeReason::UnexpectedBrace, 1}, // at the wrap's own "}": the end of the text
    {u"[", u",$]", DecodeReason::UnrecognizedValue, 2},
    {u"[", u",{\"a\":1]]", DecodeReason::UnexpectedBracket, 7},
    {u"[", u",1}", DecodeReason::UnexpectedBrace, 2},
    {u"[", u"]} x", DecodeReason::DataAfterRoot, 3},
    {u"[", u",{\"a\":{", DecodeReason::NotClosed, std::nullopt},
    {u"[", u",\"\\q\"]", DecodeReason::UnknownEscape, 3},
    {u"[", u",\"\\u12\"]", DecodeReason::IncompleteEscape, 6},
    {u"[", u",\"\\u12G4\"]", DecodeReason::InvalidEscape, 6},
    {u"[", u",#123456]", DecodeReason::PascalSyntax, 7},
};

class ByteOffsets : public ::testing::Test {
protected:
    std::string writeFile(const std::string& bytes) { return folder_.write("file.json", bytes); }

    // Loads the case's file from bytes and from a file in every form and checks the error.
    void check(const OffsetCase& c, bool wrapped)
    {
        for (const FileForm& form : kForms) {
            SCOPED_TRACE(form.name);
            orvane::platform::setCodePage(form.codePage);
            const std::string head = encoded(form.encoding, c.before + u"\"");
            const std::string special = form.specialBytes;
            const std::string tail = encoded(form.encoding, u"\"" + c.after);
            const std::string bytes = form.bom + head + special + tail;

            // The position counts UTF-16 units of the (wrapped) text, from 1.
            std::optional<size_t> position;
            std::optional<uint64_t> offset;
            if (c.errorAt) {
                const size_t unitsBefore = c.before.size() + 1 + form.specialUnits + 1 + *c.errorAt;
                position = (wrapped ? 4 : 0) + unitsBefore + 1;
                const std::u16string tailBefore = (u"\"" + c.after).substr(0, 1 + *c.errorAt);
                offset = form.bom.size() + head.size() + special.size() + encoded(form.encoding, tailBefore).size();
                if (*c.errorAt >= c.after.size()) // past the text: where the bytes end
                    offset = bytes.size();
            }

            // The message is the one parsing the decoded text gives.
            std::u16string text = DecodeText(bytes);
            if (wrapped)
                text = u"{\"\":" + text + u"}";
            const EJSONDecodeException expected = parseError(text);
            EXPECT_EQ(expected.reason(), c.reason);

            for (int fromFile = 0; fromFile < 2; ++fromFile) {
                SCOPED_TRACE(fromFile ? "LoadFile" : "LoadBytes");
                const LoadResult r = fromFile ? LoadFile(writeFile(bytes)) : LoadBytes(bytes);
                ASSERT_TRUE(r.error.has_value());
                ASSERT_TRUE(r.document);
                EXPECT_EQ(r.error->message(), expected.message());
                EXPECT_EQ(r.error->reason(), c.reason);
                EXPECT_EQ(r.error->position(), position.value_or(0));
                EXPECT_EQ(r.error->byteOffset(), offset);
            }
        }
    }

    int saved_ = 0;
    orvane::platform::testing::CodePageScope cp_{orvane::platform::codePage()}; // each form sets its own
    orvane::platform::testing::TempFolder folder_;
};

TEST_F(ByteOffsets, ObjectsInEveryEncoding)
{
    for (const OffsetCase& c : kObjectCases) {
        SCOPED_TRACE(std::string(DecodeReasonText(c.reason)) + " at " + std::to_string(c.errorAt.value_or(0)));
        check(c, false);
    }
}

TEST_F(ByteOffsets, WrappedArraysInEveryEncoding)
{
    for (const OffsetCase& c : kArrayCases) {
        SCOPED_TRACE(std::string(DecodeReasonText(c.reason)) + " at " + std::to_string(c.errorAt.value_or(0)));
        check(c, true);
    }
}

TEST_F(ByteOffsets, TextEndsAtTheFirstZeroByte)
{
    // After the zero byte nothing is text: an error at the end lies at the zero byte.
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const std::string bytes("\xEF\xBB\xBF{\"a\":\0}}}", 10);
    const LoadResult r = LoadBytes(bytes);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->reason(), DecodeReason::ValueExpected);
    EXPECT_EQ(r.error->position(), 6u);
    EXPECT_EQ(r.error->byteOffset(), std::optional<uint64_t>(8));
}

TEST_F(ByteOffsets, AnOddLastByteOfUtf16IsNotText)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const std::string bytes = std::string("\xFF\xFE") + encoded(FileEncoding::Utf16Bom, u"{\"a\":") + "x";
    const LoadResult r = LoadBytes(bytes);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->position(), 6u);
    EXPECT_EQ(r.error->byteOffset(), std::optional<uint64_t>(12));
}

TEST_F(ByteOffsets, ACompressedFileCountsItsInflatedBytes)
{
    orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    const std::string plain = "\xEF\xBB\xBF{\"\xC3\xA9\":1]";
    uLongf size = compressBound(uLong(plain.size()));
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                       uLong(plain.size())),
              Z_OK);
    packed.resize(size);
    const std::string written = writeFile(packed);
    const std::string name = written + "z"; // file.jsonz
    ASSERT_EQ(std::rename(written.c_str(), name.c_str()), 0);
    const LoadResult r = LoadFile(name);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->reason(), DecodeReason::UnexpectedBracket);
    EXPECT_EQ(r.error->position(), 7u);                          // {"é":1 >>> ] <<<
    EXPECT_EQ(r.error->byteOffset(), std::optional<uint64_t>(10)); // after the BOM and 7 bytes
}

TEST_F(ByteOffsets, TextParsedFromUtf16HasNone)
{
    const LoadResult r = LoadText(u"[1}");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->reason(), DecodeReason::UnexpectedBrace);
    EXPECT_EQ(r.error->position(), 7u); // {"":[1 >>> } <<<
    EXPECT_FALSE(r.error->byteOffset().has_value());
}

} // namespace
} // namespace orvane
