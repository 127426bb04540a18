// The conversions of the parser's number tokens to floating values, for UTF-16 text and for bytes
// alike (a number token is ASCII either way). Positions are 0-based indices into s, whose length
// is len.
#pragma once

#include "orvane/orvane.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

// The characters a floating token runs on over after its point or exponent letter.
template <class Unit>
constexpr bool ContinuesFloating(Unit c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E';
}

// The end of a floating token whose point or exponent letter is at pos.
template <class Unit>
size_t SkipFloatingTail(const Unit* s, size_t len, size_t pos) noexcept
{
    ++pos; // the point or exponent letter
    while (pos < len && ContinuesFloating(s[pos]))
        ++pos;
    return pos;
}

// The number that starts at start (a "-" or a digit) and turns floating at intEnd (a point or an
// exponent letter), its integer digits already read into m (big: they overflowed 64 bits). Scans
// the rest of the token, setting end past it, and converts it: a well-formed text of usual length
// in one pass, anything else through ConvertFloating.
template <class Unit>
Variant ScanFloating(const Unit* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                     size_t& end);

// The one-pass part of ScanFloating: the value into out and end past the token, or false (out
// and end untouched) when the token needs the general conversion.
template <class Unit>
bool ScanFloatingFast(const Unit* s, size_t len, size_t start, size_t intEnd, bool negative, uint64_t m, bool big,
                      size_t& end, double& out) noexcept;

// The decimal-to-floating conversion of the number text [start, end): an optional "-", digits,
// an optional point with digits, an optional exponent letter with optional sign and digits (an
// exponent without digits counts as 0); a digit or the point must come before the exponent.
// Other texts and values beyond the range of a double raise EConvertError ("'%s' is not a valid
// floating point value"); values too small for one give 0 or the nearest subnormal.
template <class Unit>
Variant ConvertFloating(const Unit* s, size_t start, size_t end);

// The hexadecimal digits [start, end) of a "$" number beyond 64 bits, as a double; beyond doubles
// EConvertError with the text "$" and the digits.
template <class Unit>
Variant ConvertHexBeyond64(const Unit* s, size_t start, size_t end);

} // namespace orvane
