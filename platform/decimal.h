// The 96-bit scaled decimal (VT_DECIMAL): validity, text, and conversions from digits, doubles
// and number text, and to doubles.
#pragma once

#include "orvane/platform/variant.h"
#include "platform/wide_int.h"

#include <string>
#include <string_view>

namespace orvane::platform {

// 128-bit arithmetic for the 96-bit mantissas.
using DecimalWide = UInt128;

inline constexpr DecimalWide DECIMAL_MANTISSA_LIMIT = DecimalWide(1) << 96; // mantissas stay below

inline DecimalWide decimalMantissa(const Decimal& d) noexcept
{
    return (DecimalWide(d.hi32) << 64) | d.lo64;
}

// A scale of at most 28 and a sign byte of 0 or 0x80.
bool validDecimal(const Decimal& d) noexcept;

// The decimal's digits: "-" before a nonzero negative value, the integer digits, then the
// separator and the fraction digits when the value has a nonzero fraction (trailing zeros are
// dropped). Not a text form (decimals have none, see varToWideText): what checks show of one.
std::u16string decimalText(const Decimal& d, char16_t sep);

// The nearest double.
double decimalToDouble(const Decimal& d);

// digits × 10^exp10 (digits: ASCII decimal digits, leading and trailing zeros allowed), rounded
// half to even to what 96 bits and 28 decimals hold. False when the integer part does not fit.
bool decimalFromDigits(bool negative, std::string_view digits, int64_t exp10, Decimal& out);
// The double's 15 significant digits, as OLE converts doubles to decimals. False for non-finite
// values and magnitudes the decimal cannot hold.
bool decimalFromDouble(double x, Decimal& out);
// A number text in ASCII: optional "-", digits with at most one ".", optional exponent.
bool decimalFromText(std::string_view ascii, Decimal& out);

} // namespace orvane::platform
