// The short names of variant kinds that captions show ("i32", "str", "obj", …).
#pragma once

#include "orvane/platform/variant.h"

#include <cstring>
#include <string>

namespace kavelo::caption {

// The short name of a variant type by its low 12 bits ("i32", "str", "obj", …), or the whole
// type as four upper-case hexadecimal digits for a kind without one (VT_ERROR gives "000A").
std::string KindName(orvane::platform::VarType type);

// Room for a kind name.
inline constexpr size_t kKindRoom = 4;

// The short name of a kind without flag bits, or null.
inline const char* shortKindName(orvane::platform::VarType low) noexcept
{
    using namespace orvane::platform; // VT_* names
    switch (low) {
    case VT_EMPTY:
    case VT_NULL: return "null";
    case VT_I2: return "i16";
    case VT_I4: return "i32";
    case VT_R4: return "f32";
    case VT_R8: return "f64";
    case VT_CY: return "c";
    case VT_DATE: return "ts";
    case VT_BSTR: return "str";
    case VT_DISPATCH: return "obj";
    case VT_BOOL: return "bool";
    case VT_VARIANT: return "var";
    case VT_UNKNOWN: return "obj";
    case VT_DECIMAL: return "dec";
    case VT_I1: return "i8";
    case VT_UI1: return "u8";
    case VT_UI2: return "u16";
    case VT_UI4: return "u32";
    case VT_I8: return "i64";
    case VT_UI8: return "u64";
    case VT_CLSID: return "uuid";
    case VT_HOST_ANSISTRING: return "str";
    default: return nullptr;
    }
}

// The kind name at p (at most kKindRoom bytes). Inline: every caption and preview item of a
// number writes one.
inline char* putKindName(char* p, orvane::platform::VarType type) noexcept
{
    if (const char* name = shortKindName(orvane::platform::VarType(type & orvane::platform::VT_TYPEMASK))) {
        const size_t n = std::strlen(name);
        std::memcpy(p, name, n);
        return p + n;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = hex[(type >> shift) & 0xF];
    return p;
}

} // namespace kavelo::caption
