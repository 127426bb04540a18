// Number and date text: the general number format of 15 significant digits, the locale's
// decimal separator, and the texts of currency and date values.
#pragma once

#include "orvane/platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>

ORVANE_API_BEGIN
namespace orvane::platform {

// The user's decimal separator, read once from the locale (LC_NUMERIC) on first use unless set.
// A process-wide setting for the text form of values (convert.h); the JSON parser and writer
// always use "." and never change it. Set it before other threads format numbers.
char16_t decimalSeparator() noexcept;
void setDecimalSeparator(char16_t sep) noexcept;

// The general format: rounded to 15 significant digits, trailing zeros dropped; fixed notation
// for decimal exponents -3 .. 15 (as 0.d1d2… × 10^e), else d.dddE[-]x. "0" for both zeros, INF,
// -INF and NAN for the non-finite values. writeFloatGeneral writes at most
// FLOAT_GENERAL_MAX_UNITS units at out and returns the end; appendFloatGeneral appends to out.
inline constexpr size_t FLOAT_GENERAL_MAX_UNITS = 24;
char16_t* writeFloatGeneral(char16_t* out, double value, char16_t sep) noexcept;
// The same text for every value but the few next to the largest double whose 15 digits round
// beyond it (to ±1.79769313486232E308, which no conversion reads back as a double): those get
// their shortest round-trip digits in the same layout, for example 1.7976931348623157E308.
// For texts that are read back (the JSON writer); at most FLOAT_GENERAL_MAX_UNITS units too.
char16_t* writeFloatReadable(char16_t* out, double value, char16_t sep) noexcept;
// The shortest digits that read back as the same double (at most 17), in the same layout: fixed
// notation for decimal exponents -3 .. 15, else d.dddE[-]x; 0.1 + 0.2 gives 0.30000000000000004,
// 1e300 gives 1E300. "0" for zero and "-0.0" for negative zero (so that it reads back as a
// double), INF, -INF and NAN as above. At most FLOAT_GENERAL_MAX_UNITS units.
char16_t* writeFloatShortest(char16_t* out, double value, char16_t sep) noexcept;
void appendFloatGeneral(std::u16string& out, double value, char16_t sep);
std::u16string formatFloatGeneral(double value, char16_t sep);
std::u16string formatFloatGeneral(double value); // with decimalSeparator()

// Integers in decimal, "-" before negatives.
void appendInt(std::u16string& out, int64_t value);
void appendUInt(std::u16string& out, uint64_t value);

// Currency (scaled by 10000) as the locale writes it: up to four decimals, trailing zeros dropped.
std::u16string formatCurrency(int64_t scaled);
// A date value as the locale writes a date and time (the time is left out at midnight).
std::u16string formatDateTime(double days);
// A date value as yyyy-mm-ddThh:nn:ss.zzz, whatever the locale.
std::u16string formatDateIso(double days);

} // namespace orvane::platform
ORVANE_API_END
