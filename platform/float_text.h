// The general float format of the JSON writer (writeFloatReadable in number_format.h) written as
// bytes, for UTF-8 output that has no use for 16-bit units: the same characters, one byte each.
#pragma once

namespace orvane::platform {

// At most FLOAT_GENERAL_MAX_UNITS bytes at out; returns the end.
char* writeFloatReadable(char* out, double value, char sep) noexcept;
// writeFloatShortest (number_format.h) as bytes.
char* writeFloatShortest(char* out, double value, char sep) noexcept;

} // namespace orvane::platform
