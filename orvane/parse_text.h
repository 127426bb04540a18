// What the parser's tokens share: the messages of parse errors, the error with its excerpt of the
// text, character classes, and the decoding of escaped and Pascal strings. Positions are 0-based
// indices into the text; the excerpt counts them from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// The messages of parse errors, as the user sees them.
inline constexpr std::u16string_view kValueExpected = u"JSON Value expected";
inline constexpr std::u16string_view kUnrecognizedValue = u"JSON Unrecognized value type";
inline constexpr std::u16string_view kUnexpectedBracket = u"JSON Unexpected \"]\" inside of document";
inline constexpr std::u16string_view kUnexpectedBrace = u"JSON Unexpected \"}\" and end of array";
inline constexpr std::u16string_view kDataAfterRoot = u"JSON has unexpected data after root document ";
inline constexpr std::u16string_view kUnknownEscape = u"JSON Unknown escape sequence";
inline constexpr std::u16string_view kIncompleteEscape = u"JSON Incomplete espace sequence";
inline constexpr std::u16string_view kInvalidEscape = u"JSON Invalid espace sequence";
inline constexpr std::u16string_view kPascalSyntax = u"JSON Unknown pascal string syntax";
inline constexpr const char* kNonDocumentElement = "IOrvaneArray: non-document element in array";

constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool IsAlnum(char16_t c) noexcept
{
    return IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
constexpr int HexValue(char16_t c) noexcept
{
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Raises EJSONDecodeException with message, a line break and the excerpt of text around index:
// "(#" position ")", a double quote, "..." and the 12 characters before when there are more,
// " >>> ", the character at index, " <<< ", up to 12 characters after, a double quote. Characters
// below U+0020 (and U+0000 past the end) show as "|". Narrowed through the code page.
[[noreturn]] void ThrowDecodeError(std::u16string_view text, std::u16string_view message, size_t index);

// Appends the characters of text from i up to end, each backslash taking the escape after it
// (\" \\ \/ \b \f \n \r \t \uXXXX \xXX). The escape letter is the character after the
// backslash even at end; past the text it is U+0000.
void DecodeEscaped(std::u16string_view text, size_t i, size_t end, std::u16string& out);
// Appends the Pascal string text[i, end): '...' parts with doubled quotes, #nnnnn and #$hhhh.
void DecodePascal(std::u16string_view text, size_t i, size_t end, std::u16string& out);

} // namespace orvane
