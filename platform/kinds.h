// The integer kinds of the value model in one list, with what the rest of the code needs of
// each: the C type of its payload, the Variant reader of that payload and the Variant maker.
#pragma once

#include "orvane/platform/variant.h"

#include <cstdint>
#include <limits>

namespace orvane::platform {

// X(kind, C type, reader, maker) for each integer kind.
#define PLATFORM_INTEGER_KINDS(X)                                                                      \
    X(VT_I1, int8_t, i1, fromI1)                                                                       \
    X(VT_UI1, uint8_t, ui1, fromUI1)                                                                   \
    X(VT_I2, int16_t, i2, fromI2)                                                                      \
    X(VT_UI2, uint16_t, ui2, fromUI2)                                                                  \
    X(VT_I4, int32_t, i4, fromI4)                                                                      \
    X(VT_UI4, uint32_t, ui4, fromUI4)                                                                  \
    X(VT_INT, int32_t, i4, fromInt)                                                                    \
    X(VT_UINT, uint32_t, ui4, fromUInt)                                                                \
    X(VT_I8, int64_t, i8, fromI8)                                                                      \
    X(VT_UI8, uint64_t, ui8, fromUI8)

// "case VT_I1: case VT_UI1: …", for a switch that treats every integer kind alike.
#define PLATFORM_INTEGER_CASE(kind, type, reader, maker) case kind:
#define PLATFORM_INTEGER_CASES PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_CASE)

constexpr bool isIntegerKind(VarType t) noexcept
{
    switch (t) {
    PLATFORM_INTEGER_CASES
        return true;
    default:
        return false;
    }
}

// Calls f with the payload of an integer value in its own C type and answers true; false, and
// no call, for every other kind.
template <class F>
bool withIntegerPayload(const Variant& v, F&& f)
{
    switch (v.vt()) {
#define PLATFORM_INTEGER_CALL(kind, type, reader, maker)                                               \
    case kind:                                                                                         \
        f(v.reader());                                                                                 \
        return true;
        PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_CALL)
#undef PLATFORM_INTEGER_CALL
    default:
        return false;
    }
}

// Whether x fits the integer kind `to`, and the variant of that kind holding it. For an
// integer kind only.
template <class Int>
bool fitsIntegerKind(Int x, VarType to) noexcept
{
    switch (to) {
#define PLATFORM_INTEGER_FITS(kind, type, reader, maker)                                               \
    case kind:                                                                                         \
        return x >= Int(std::numeric_limits<type>::min()) && x <= Int(std::numeric_limits<type>::max());
        PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_FITS)
#undef PLATFORM_INTEGER_FITS
    default:
        return false;
    }
}

template <class Int>
Variant makeIntegerKind(Int x, VarType to) noexcept
{
    switch (to) {
#define PLATFORM_INTEGER_MAKE(kind, type, reader, maker)                                               \
    case kind:                                                                                         \
        return Variant::maker(type(x));
        PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_MAKE)
#undef PLATFORM_INTEGER_MAKE
    default:
        return Variant();
    }
}

} // namespace orvane::platform
