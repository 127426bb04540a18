#include "viewer/kind_names.h"

#include <cstring>

namespace kavelo {

using platform::VarType;
using namespace platform; // VT_* names

namespace {

const char* shortName(VarType low) noexcept
{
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

} // namespace

char* caption::putKindName(char* p, VarType type) noexcept
{
    if (const char* name = shortName(VarType(type & VT_TYPEMASK))) {
        const size_t n = std::strlen(name);
        std::memcpy(p, name, n);
        return p + n;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = hex[(type >> shift) & 0xF];
    return p;
}

std::string KindName(VarType type)
{
    char name[caption::kKindRoom];
    return std::string(name, caption::putKindName(name, type));
}

} // namespace kavelo
