// A value as checks and traces show it: its text form, or the digits of a decimal, which has no
// text form.
#pragma once

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/number_format.h"
#include "orvane/platform/variant.h"
#include "platform/decimal.h"

#include <string>

namespace orvane::platform::testing {

inline std::u16string shownWide(const Variant& v)
{
    if (v.vt() == VT_DECIMAL && validDecimal(v.decimal()))
        return decimalText(v.decimal(), decimalSeparator());
    return varToWideText(v);
}

inline std::string shown(const Variant& v) { return narrow(shownWide(v)); }

} // namespace orvane::platform::testing
