// What the parser's tokens share: the parse error with its excerpt of the text, character
// classes, and the decoding of escaped and Pascal strings. Positions are 0-based indices into the
// text; the excerpt counts them from 1.
#pragma once

#include "orvane/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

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

// Raises EJSONDecodeException for reason at text[index]: the reason's text, a line break and the
// excerpt of text around index (orvane/errors.h), position index + 1.
[[noreturn]] void ThrowDecodeError(std::u16string_view text, DecodeReason reason, size_t index);
// Raises EJSONDecodeException for a reason whose message has no excerpt.
[[noreturn]] void ThrowDecodeError(DecodeReason reason, std::string message);

// Appends the characters of text from i up to end, each backslash taking the escape after it
// (\" \\ \/ \b \f \n \r \t \uXXXX \xXX). The escape letter is the character after the
// backslash even at end; past the text it is U+0000.
void DecodeEscaped(std::u16string_view text, size_t i, size_t end, std::u16string& out);
// Appends the Pascal string text[i, end): '...' parts with doubled quotes, #nnnnn and #$hhhh.
void DecodePascal(std::u16string_view text, size_t i, size_t end, std::u16string& out);

} // namespace orvane
