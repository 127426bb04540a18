/*
 * Turns a value into narrow caption text by kind, trying integers first and leaving to the
 * platform's conversion whatever has no direct path here.
 */
#include "viewer/caption/value_text.h"

#include "orvane/platform/convert.h"
#include "orvane/platform/number_format.h"

namespace kavelo::caption {

using orvane::platform::Variant;
using namespace orvane::platform; // VT_* names

char* putFloatText(char* p, const Variant& v, int cp)
{
    // Every kind but VT_R8 is read as a VT_R4, so callers must check the kind first.
    return putDoubleText(p, v.vt() == VT_R8 ? v.r8() : double(v.r4()), cp);
}

char* putDoubleText(char* p, double value, int cp)
{
    // A UTF-16 unit narrows to at most three bytes, so kFloatRoom's 72 bytes cover up to 24 units.
    static_assert(kFloatRoom >= orvane::platform::FLOAT_GENERAL_MAX_UNITS * 3);
    char16_t wide[orvane::platform::FLOAT_GENERAL_MAX_UNITS];
    const char16_t* end = orvane::platform::writeFloatGeneral(wide, value, orvane::platform::decimalSeparator());
    return narrowInto(p, std::u16string_view(wide, size_t(end - wide)), cp);
}

void appendText(CaptionText& out, const Variant& v, int cp)
{
    if (char* p = putIntText(out.room(kIntRoom), v)) {
        out.done(p);
        return;
    }
    switch (v.vt()) {
    case VT_BOOL: out.append(v.boolean() ? "True" : "False"); return;
    case VT_BSTR: appendNarrow(out, v.bstr().view(), cp); return;
    case VT_R8:
    case VT_R4: out.done(putFloatText(out.room(kFloatRoom), v, cp)); return;
    // The conversion runs before append, so if it raises, no part of the value has been added.
    default: out.append(orvane::platform::varToText(v)); return;
    }
}

} // namespace kavelo::caption
