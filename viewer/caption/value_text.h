// The text form of a value, narrowed through the code page straight into caption text.
#pragma once

#include "orvane/platform/variant.h"
#include "viewer/caption/caption_text.h"

namespace kavelo::caption {

// Room for the narrow text of a float (the locale's separator may lie outside ASCII).
inline constexpr size_t kFloatRoom = 24 * 3;

// The text form of an integer kind at p (at most kIntRoom bytes); null for every other kind.
inline char* putIntText(char* p, const orvane::platform::Variant& v) noexcept
{
    static_assert(kIntRoom >= orvane::access::kIntegerRoom);
    return orvane::access::PutIntegerText(p, v);
}

// The text form of a VT_R4 or VT_R8 value at p (at most kFloatRoom bytes).
char* putFloatText(char* p, const orvane::platform::Variant& v, int cp);
// The text form of a double at p (at most kFloatRoom bytes).
char* putDoubleText(char* p, double value, int cp);

// The text form of any value: integers, floats and Booleans straight; strings narrowed without a
// wide copy; the platform's conversion for the rest, which raises EVariantTypeCastError for a
// kind without a text form.
void appendText(CaptionText& out, const orvane::platform::Variant& v, int cp);

} // namespace kavelo::caption
