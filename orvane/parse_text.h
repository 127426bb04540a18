// What the parser's tokens share: the input it reads (UTF-16 text, or bytes in the code page or
// UTF-8), the parse error with its excerpt of the text, character classes,
// and the decoding of escaped and Pascal strings. Positions are 0-based indices of input units
// (characters of UTF-16 text, bytes of byte input); the excerpt counts UTF-16 characters from 1.
#pragma once

#include "orvane/errors.h"
#include "orvane/platform/variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orvane {

// How the parser's input encodes its characters.
enum class Encoding : uint8_t {
    Utf16,       // UTF-16 code units
    Cp1252,      // one byte per character through the Windows-1252 table
    Utf8,        // UTF-8 as the 65001 code page reads it: shortest forms only
    Utf8Lenient, // UTF-8 after a byte-order mark: any form's bits (see orvane::platform::Utf8Reading)
};

// The text a parse reads. Every character below U+0080 is one unit whatever the encoding, and
// every unit of a byte input's longer forms is 0x80 or above, so the parser's structure is the
// same on every input; only string contents and positions are decoded. Wrapped: the text is read
// as the value of the empty key, as if it were preceded by {"": — its last unit is then the
// closing "}", and positions are those of the wrapped text.
template <Encoding E>
struct ParseInput {
    using Unit = std::conditional_t<E == Encoding::Utf16, char16_t, unsigned char>;
    static constexpr bool kOneUnitEach = E == Encoding::Utf16 || E == Encoding::Cp1252;
    const Unit* s = nullptr;
    size_t len = 0;
    bool wrapped = false;
    // For text from a file's bytes: the offset in them of the first unit, for the byte offsets of
    // errors.
    std::optional<uint64_t> byteBase;
    // Errors raised without their message (their reason only), reading nothing of the text: for a
    // parse whose errors another parse of the same text meets again.
    bool bare = false;
    // Past the end of the text reads give U+0000.
    Unit at(size_t i) const noexcept { return i < len ? s[i] : Unit(0); }
};

// The length of the text before the input when it is wrapped: {"":
inline constexpr size_t kWrapPrefixLength = 4;

template <class Unit>
constexpr bool IsDigit(Unit c) noexcept
{
    return c >= '0' && c <= '9';
}
template <class Unit>
constexpr bool IsAlnum(Unit c) noexcept
{
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
template <class Unit>
constexpr int HexValue(Unit c) noexcept
{
    if (IsDigit(c))
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A') + 10;
    if (c >= 'a' && c <= 'f')
        return int(c - 'a') + 10;
    return -1;
}

// Appends the UTF-16 text of the input units [p, end) to out. For byte input, p and end lie on
// character boundaries (an ASCII unit or the end of the text).
template <Encoding E>
void AppendDecoded(const typename ParseInput<E>::Unit* p, const typename ParseInput<E>::Unit* end, std::u16string& out);

// The string of the input units [p, end); ascii: every unit is below 0x80.
template <Encoding E>
orvane::platform::BStr DecodedString(const typename ParseInput<E>::Unit* p, const typename ParseInput<E>::Unit* end,
                             bool ascii);

// Raises EJSONDecodeException for reason at the unit at index: the reason's text, a line break
// and the excerpt of the text around that unit (orvane/errors.h), with its position and, for
// text from bytes, its byte offset.
template <Encoding E>
[[noreturn]] void ThrowDecodeError(const ParseInput<E>& in, DecodeReason reason, size_t index);
// Raises EJSONDecodeException for a reason whose message has no excerpt.
[[noreturn]] void ThrowDecodeError(DecodeReason reason, std::string message);

// Appends the characters of the input from i up to end, each backslash taking the escape after
// it (\" \\ \/ \b \f \n \r \t \uXXXX \xXX). The escape letter is the character after the
// backslash even at end; past the text it is U+0000.
template <Encoding E>
void DecodeEscaped(const ParseInput<E>& in, size_t i, size_t end, std::u16string& out);
// Whether DecodeEscaped(in, i, end, …) would decode without an error, without decoding: raises
// what it would raise, where it would.
template <Encoding E>
void CheckEscaped(const ParseInput<E>& in, size_t i, size_t end)
{
    const size_t last = end < in.len ? end : in.len;
    for (; i < last; ++i) {
        if (in.s[i] != '\\')
            continue;
        const size_t letterAt = i + 1;
        const auto letter = in.at(letterAt);
        i = letterAt;
        switch (letter) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
        case 'x': {
            const int digits = letter == 'u' ? 4 : 2;
            for (int k = 0; k < digits; ++k) {
                ++i;
                if (i >= end)
                    ThrowDecodeError(in, DecodeReason::IncompleteEscape, i);
                if (HexValue(in.at(i)) < 0)
                    ThrowDecodeError(in, DecodeReason::InvalidEscape, i);
            }
            break;
        }
        default: ThrowDecodeError(in, DecodeReason::UnknownEscape, letterAt);
        }
    }
}

// Appends the Pascal string of the input [i, end): '...' parts with doubled quotes, #nnnnn and
// #$hhhh.
template <Encoding E>
void DecodePascal(const ParseInput<E>& in, size_t i, size_t end, std::u16string& out);

} // namespace orvane
