// The library's errors and every message text the library raises, in one place.
//
// The library raises three exception classes of its own, all derived from orvane::platform::Exception
// (orvane/platform/errors.h), whose message() is the narrow text the user sees:
//
//   EJSONException          "VarArray: multi-dimensional arrays not supported" (the writer, over
//                           a variant array of two or more dimensions)
//   EJSONDecodeException    parse errors of IOrvane::Parse and of loading (orvane/load.h); also
//                           carries a reason code and the position of the error
//   EJSONEncodeException    writer errors of ToString: "Unsupported variant type " and the kind
//                           as four upper-case hexadecimal digits, "No supported interface found
//                           on object", "Circular reference", each followed (for a document's
//                           ToString) by the item path: " \"key\"" per object level and " #index"
//                           per array level, from the document down to the failing value
//
// Besides these it raises the platform's errors: ERangeError ("Out of range") for indexes of
// cursors and array objects, EOutOfMemory ("Out of memory") when memory runs out, the platform's
// conversion errors, and EInvalidPointer ("Invalid pointer operation").
//
// Parse error messages. Every decode reason but two has a message made of its text, a line break
// (CR LF) and an excerpt of the text around the character at 1-based position p:
//
//   "(#" p ")" and a double quote;
//   "..." and the 12 characters before p when p > 12, else the p - 1 characters before it;
//   " >>> ", the character at p (U+0000 past the end of the text), " <<< ";
//   the up to 12 characters after p; a double quote.
//
// Characters below U+0020 show as "|" inside the excerpt; the whole message is narrowed through
// the code page (orvane/platform/codepage.h), so a character it cannot represent shows as "?".
// For the five-character text {"a": the message is
//
//   JSON Value expected<CR><LF>(#6)"{"a": >>> | <<< "
//
// The two reasons without an excerpt are NotClosed ("JSON with " n " objects or arrays not
// closed", n counting the root object) and NonDocumentElement. A number the floating-point
// conversion rejects is not a parse error: it raises the platform's EConvertError.
//
// Example: parsing
//   #include <orvane/orvane.h>
//
//   using namespace orvane;
//
//   int main()
//   {
//       ComPtr<IOrvane> doc = NewDocument();
//       // Lenient text: unquoted keys, "=", ";", a Pascal string, a "$" hexadecimal number.
//       doc->Parse(u"{name: 'It''s'#32#$41, size = $FF; \"ok\": true}");
//       if (doc->GetItem(u"name").bstr() != BStr(u"It's A") || doc->GetItem(u"size").i4() != 255
//           || !doc->GetItem(u"ok").boolean())
//           return 1;
//
//       ComPtr<IOrvane> partial = NewDocument();
//       try {
//           partial->Parse(u"{\"a\": 1, \"b\": [1, 2}");
//           return 1;
//       } catch (const EJSONDecodeException& e) {
//           // The message as the user sees it, and the same facts as data.
//           if (e.message() != "JSON Unexpected \"}\" and end of array\r\n"
//                              "(#20)\"..., \"b\": [1, 2 >>> } <<< \"")
//               return 1;
//           if (e.reason() != DecodeReason::UnexpectedBrace || e.position() != 20)
//               return 1;
//       }
//       if (partial->GetItem(u"a").i2() != 1 || !partial->GetItem(u"b").isNull())
//           return 1; // what came before the error stays; the open array is lost
//
//       try {
//           NewDocument()->Parse(u"{\"x\": 1.5-3}");
//           return 1;
//       } catch (const EConvertError& e) {
//           if (e.message() != "'1.5-3' is not a valid floating point value")
//               return 1;
//       }
//       return 0;
//   }
#pragma once

#include "orvane/platform/errors.h"
#include "orvane/platform/export.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

ORVANE_API_BEGIN
namespace orvane {

using orvane::platform::EConvertError;
using orvane::platform::EInvalidPointer;
using orvane::platform::EOutOfMemory;
using orvane::platform::ERangeError;
using orvane::platform::Exception;

// The kinds of parse error, one per message text.
enum class DecodeReason : uint8_t {
    ValueExpected,      // a value position holds nothing: ",", ":" or the end of the text
    UnrecognizedValue,  // "$" not followed by a letter or digit
    UnexpectedBracket,  // "]" closes while the innermost container is an object
    UnexpectedBrace,    // "}" closes while the innermost container is an array
    DataAfterRoot,      // non-blank text after the root object's closing "}"
    NotClosed,          // the text ends with containers open besides the root (no excerpt)
    UnknownEscape,      // a backslash followed by a letter that is no escape
    IncompleteEscape,   // a \u or \x escape cut off by the end of its token
    InvalidEscape,      // a character that is no hexadecimal digit in \u, \x, #$ or a "$" number
    PascalSyntax,       // a Pascal string part that starts with neither "'" nor "#"
    NonDocumentElement, // a value other than an object directly in an IOrvaneArray (no excerpt)
    NotStrict,          // loading with ParseOptions::strict: the text is not exactly JSON; the
                        // message is a kStrict text below (no excerpt)
};

// The message texts of the library.
inline constexpr char kValueExpected[] = "JSON Value expected";
inline constexpr char kUnrecognizedValue[] = "JSON Unrecognized value type";
inline constexpr char kUnexpectedBracket[] = "JSON Unexpected \"]\" inside of document";
inline constexpr char kUnexpectedBrace[] = "JSON Unexpected \"}\" and end of array";
inline constexpr char kDataAfterRoot[] = "JSON has unexpected data after root document ";
inline constexpr char kNotClosedBefore[] = "JSON with ";
inline constexpr char kNotClosedAfter[] = " objects or arrays not closed";
inline constexpr char kUnknownEscape[] = "JSON Unknown escape sequence";
inline constexpr char kIncompleteEscape[] = "JSON Incomplete espace sequence";
inline constexpr char kInvalidEscape[] = "JSON Invalid espace sequence";
inline constexpr char kPascalSyntax[] = "JSON Unknown pascal string syntax";
inline constexpr char kNonDocumentElement[] = "IOrvaneArray: non-document element in array";
inline constexpr char kMultiDimensional[] = "VarArray: multi-dimensional arrays not supported";
inline constexpr char kUnsupportedType[] = "Unsupported variant type ";
inline constexpr char kNoInterface[] = "No supported interface found on object";
inline constexpr char kCircular[] = "Circular reference";

// How loading tells damaged compressed data (ZlibDamage, orvane/load.h): the number of bytes
// goes between the two parts.
inline constexpr char kZlibCutBefore[] = "The compressed data is cut short: only the first ";
inline constexpr char kZlibCutAfter[] = " bytes of its text could be inflated";
inline constexpr char kZlibTrailingBefore[] = "The compressed data is followed by ";
inline constexpr char kZlibTrailingAfter[] = " bytes that are not part of it; they were ignored";

// What CheckStrictJson (orvane/load.h) finds where a text stops being exact JSON (RFC 8259).
inline constexpr char kStrictExpectedValue[] = "expected a value";
inline constexpr char kStrictExpectedKey[] = "expected a key in double quotes";
inline constexpr char kStrictExpectedColon[] = "expected \":\" after the key";
inline constexpr char kStrictExpectedCommaOrBrace[] = "expected \",\" or \"}\"";
inline constexpr char kStrictExpectedCommaOrBracket[] = "expected \",\" or \"]\"";
inline constexpr char kStrictDataAfterValue[] = "unexpected data after the JSON value";
inline constexpr char kStrictUnknownWord[] = "unknown word (JSON has true, false and null)";
inline constexpr char kStrictBadNumber[] = "invalid number";
inline constexpr char kStrictLeadingZero[] = "invalid number (a leading zero)";
inline constexpr char kStrictEndsInString[] = "the text ends inside a string";
inline constexpr char kStrictEndsInContainer[] = "the text ends inside an array or object";
inline constexpr char kStrictControlInString[] = "unescaped control character in a string";
inline constexpr char kStrictBadEscape[] = "invalid escape in a string";
inline constexpr char kStrictBadUtf8[] = "invalid UTF-8";

// The text a reason's message starts with (before its excerpt); for NotClosed the part before
// the count, "JSON with "; for NotStrict, whose message is one of several texts, the empty text.
constexpr const char* DecodeReasonText(DecodeReason reason) noexcept
{
    switch (reason) {
    case DecodeReason::ValueExpected: return kValueExpected;
    case DecodeReason::UnrecognizedValue: return kUnrecognizedValue;
    case DecodeReason::UnexpectedBracket: return kUnexpectedBracket;
    case DecodeReason::UnexpectedBrace: return kUnexpectedBrace;
    case DecodeReason::DataAfterRoot: return kDataAfterRoot;
    case DecodeReason::NotClosed: return kNotClosedBefore;
    case DecodeReason::UnknownEscape: return kUnknownEscape;
    case DecodeReason::IncompleteEscape: return kIncompleteEscape;
    case DecodeReason::InvalidEscape: return kInvalidEscape;
    case DecodeReason::PascalSyntax: return kPascalSyntax;
    case DecodeReason::NonDocumentElement: return kNonDocumentElement;
    case DecodeReason::NotStrict: return "";
    }
    return "";
}

// "JSON with " n " objects or arrays not closed".
inline std::string NotClosedMessage(size_t containers)
{
    return kNotClosedBefore + std::to_string(containers) + kNotClosedAfter;
}

class EJSONException : public Exception { using Exception::Exception; };
class EJSONEncodeException : public EJSONException { using EJSONException::EJSONException; };

// A parse error. Beside its message it tells why (reason) and where (position, byteOffset), so
// that callers need not read the message text.
class EJSONDecodeException : public EJSONException {
public:
    EJSONDecodeException(std::string message, DecodeReason reason, size_t position = 0,
                         std::optional<uint64_t> byteOffset = std::nullopt)
        : EJSONException(std::move(message)), reason_(reason), position_(position), byteOffset_(byteOffset)
    {
    }

    DecodeReason reason() const noexcept { return reason_; }

    // The 1-based position the message's excerpt shows, "(#p)": an index into the UTF-16 code
    // units of the text that was parsed (for a loaded file whose text starts with "[", the
    // wrapped text, four units longer in front: {"":). It may be one past the text's end. 0 for
    // the reasons whose message has no excerpt (NotClosed, NonDocumentElement).
    size_t position() const noexcept { return position_; }

    // For text loaded from bytes (LoadBytes, LoadFile of orvane/load.h): the 0-based offset, in
    // the file's bytes (for a ".jsonz" file, the inflated bytes), of the first byte of the
    // character at position(), byte-order mark included. A position past the text gives the
    // offset where the text ends (the file's size, or its first zero byte, which ends the text).
    // No value for text parsed from UTF-16 (Parse, LoadText), or when position() is 0.
    std::optional<uint64_t> byteOffset() const noexcept { return byteOffset_; }

private:
    DecodeReason reason_;
    size_t position_;
    std::optional<uint64_t> byteOffset_;
};

} // namespace orvane
ORVANE_API_END
