/*
 * Converts variants into text, doubles, 64-bit integers, Booleans and interface references, and
 * through varChangeType into a requested kind. By-reference values are first resolved into plain
 * copies, then a switch on the source kind reads the payload, and the result is tested against the
 * target's range before the new variant is built. Integer reads use a 128-bit intermediate, so
 * that the range test comes before any narrowing. Number texts accept both "." and the locale's
 * separator. A conversion that cannot be done raises EVariantTypeCastError with the names of both
 * kinds.
 */
#include "orvane/platform/convert.h"

#include "orvane/platform/codepage.h"
#include "platform/decimal.h"
#include "platform/kinds.h"
#include "platform/wide_int.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/number_format.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvane::platform {

// ---- kind names -------------------------------------------------------------------------------

namespace {

// Kinds 0 to 14 index the table directly, so its order must follow the numeric values of the VT_
// constants. Returns nullptr for a kind without a fixed name, also when array or by-reference
// flags are still set; callers then build a name.
const char* baseTypeName(VarType t) noexcept
{
    static const char* const low[] = {"Empty",  "Null",    "Smallint", "Integer",  "Single",
                                      "Double", "Currency", "Date",    "OleStr",   "Dispatch",
                                      "Error",  "Boolean", "Variant",  "Unknown",  "Decimal"};
    if (t < 15)
        return low[t];
    switch (t) {
    case VT_I1: return "ShortInt";
    case VT_UI1: return "Byte";
    case VT_UI2: return "Word";
    case VT_UI4: return "LongWord";
    case VT_I8: return "Int64";
    case VT_UI8: return "UInt64";
    case VT_INT: return "Int";
    case VT_UINT: return "UInt";
    case VT_HOST_ANSISTRING: return "String";
    case VT_HOST_USTRING: return "UString";
    default: return nullptr;
    }
}

std::string baseName(VarType t)
{
    if (const char* name = baseTypeName(t))
        return name;
    static const char hex[] = "0123456789ABCDEF";
    // The digits are filled in from the right: 0x0024 puts "4" at index 4 and "2" at index 3,
    // which gives "$0024".
    std::string s = "$0000";
    for (int k = 0; k < 4; ++k)
        s[size_t(4 - k)] = hex[(t >> (4 * k)) & 0xF];
    return s;
}

[[noreturn]] void castError(VarType from, std::string_view to)
{
    throw EVariantTypeCastError(variantCastMessage(varTypeName(from), to));
}

[[noreturn]] void castError(VarType from, VarType to)
{
    throw EVariantTypeCastError(variantCastMessage(varTypeName(from), varTypeName(to)));
}

// References to references to variants are followed this far; further is taken for a cycle.
constexpr int MAX_REFERENCE_CHAIN = 64;

// The value a by-reference variant refers to, as a plain variant (a copy); raises the conversion
// error into `to` for references that cannot be read.
Variant deref(const Variant& v, std::string_view to, int chain = 0)
{
    const VarType base = VarType(v.vt() & ~VT_BYREF);
    const void* p = v.byref();
    // Both tests come before p is read. chain counts the hops so far, so a variant that refers to
    // itself ends in the conversion error and not in endless recursion.
    if (!p || chain > MAX_REFERENCE_CHAIN)
        castError(v.vt(), to);
    // Arrays are picked out by their flag, because base still holds the element kind beside it and
    // would match no case below.
    if (base & VT_ARRAY)
        return Variant::fromArray(*static_cast<const VarArray*>(p));
    switch (base) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_VARIANT: {
        const auto* target = static_cast<const Variant*>(p);
        return (target->vt() & VT_BYREF) ? deref(*target, to, chain + 1) : *target;
    }
    default:
        // A kind with element size zero is refused before readStoredValue reads through the
        // pointer.
        if (VarArray::elementSize(base) == 0)
            castError(v.vt(), to);
        return readStoredValue(base, p);
    }
}

// 128-bit arithmetic for range checks of 64-bit values.
using u128 = UInt128;
using i128 = Int128;

// ---- number text ------------------------------------------------------------------------------

bool isSpace(char16_t c) noexcept
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Only the view shrinks, so the result points into the caller's text and must not outlive it. Text
// of nothing but spaces gives an empty view.
std::u16string_view trimmed(std::u16string_view s) noexcept
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The ASCII form of a number text: "." or the locale's separator becomes ".", a leading "+"
// is dropped. False when the text has characters no number has.
bool numberAscii(std::u16string_view s, std::string& out)
{
    s = trimmed(s);
    if (s.empty())
        return false;
    const char16_t sep = decimalSeparator();
    out.clear();
    out.reserve(s.size());
    size_t k = 0;
    // The parsers behind this accept no "+". "+-5" is refused here, since dropping the plus would
    // leave a valid "-5"; a lone "+" leaves out empty and fails at the end.
    if (s[0] == u'+') {
        k = 1;
        if (s.size() > 1 && s[1] == u'-')
            return false;
    }
    // This checks characters, not grammar: letters, inner spaces and a second point pass and are
    // left to the parser. With "," as separator, "1,5" and "1.5" both give "1.5".
    for (; k < s.size(); ++k) {
        const char16_t c = s[k];
        if (c == u'.' || c == sep)
            out.push_back('.');
        else if (c < 0x80)
            out.push_back(char(c));
        else
            return false;
    }
    return !out.empty();
}

bool parseDouble(std::u16string_view s, double& x)
{
    std::string a;
    if (!numberAscii(s, a))
        return false;
    const char* first = a.data();
    const char* last = a.data() + a.size();
    // from_chars reads "inf" and "nan" too, which the text form writes for those values.
    const auto r = std::from_chars(first, last, x);
    // from_chars leaves x unchanged when the value is out of range, so the result is built from
    // the text: "1e999" gives infinity, and "-1e-999", with a minus after the "e", gives -0.0.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as decimal-to-floating conversion does.
        const bool negative = a[0] == '-';
        const size_t e = a.find_first_of("eE");
        const bool tiny = e != std::string::npos && a.find('-', e) != std::string::npos;
        x = tiny ? (negative ? -0.0 : 0.0)
                 : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return r.ptr == last;
    }
    // The whole text must be used up: "12abc" stops at "a" and fails.
    return r.ec == std::errc() && r.ptr == last;
}

// Takes an optional minus and digits only. "2.5" and "1e3" return false here, and integerValue
// then tries them as doubles. x is set only on success.
bool parseInteger(std::u16string_view s, i128& x)
{
    std::string a;
    if (!numberAscii(s, a))
        return false;
    size_t k = 0;
    const bool negative = a[0] == '-';
    if (negative)
        k = 1;
    // Thirty digits stay below 10^30, well inside 127 bits, so the loop cannot overflow. A lone
    // "-" has no digits and fails.
    if (k == a.size() || a.size() - k > 30)
        return false;
    i128 v = 0;
    for (; k < a.size(); ++k) {
        if (a[k] < '0' || a[k] > '9')
            return false;
        v = v * 10 + (a[k] - '0');
    }
    x = negative ? -v : v;
    return true;
}

bool parseDecimal(std::u16string_view s, Decimal& d)
{
    std::string a;
    return numberAscii(s, a) && decimalFromText(a, d);
}

// Folds only A to Z, by adding 32, so the result does not depend on the locale: "T" (84) becomes
// "t" (116).
bool equalsIgnoreCase(std::u16string_view s, std::u16string_view ascii) noexcept
{
    if (s.size() != ascii.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k) {
        char16_t a = s[k], b = ascii[k];
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// ---- integer values ---------------------------------------------------------------------------

// Rounds to the nearest integer, halves to even, as OLE's conversions do; false outside ±2^64.
bool roundToInteger(double x, i128& out) noexcept
{
    if (!std::isfinite(x))
        return false;
    // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
    // gives 4.
    const double r = std::nearbyint(x);
    // The bound keeps the conversion to uint64_t defined; the sign is applied afterwards, in 128
    // bits.
    if (std::fabs(r) >= 18446744073709551616.0)
        return false;
    out = r < 0 ? -i128(uint64_t(-r)) : i128(uint64_t(r));
    return true;
}

// d × 10^scale rounded to an integer, halves to even; false for an invalid decimal or one
// beyond ±2^64 × 10^scale.
bool decimalScaled(const Decimal& d, int scale, i128& out) noexcept
{
    if (!validDecimal(d))
        return false;
    u128 m = decimalMantissa(d);
    // The power of ten still to apply. For 0.00015 (mantissa 15, scale 5) at scale 4 it is -1: 15
    // / 10 gives 1 with remainder 5, a tie, and the odd 1 goes up to 2.
    int shift = scale - int(d.scale);
    for (; shift > 0; --shift) {
        // Keeps the next multiplication within 128 bits; a mantissa this large would fail the
        // 64-bit test below anyway.
        if (m > (u128(1) << 100))
            return false;
        m *= 10;
    }
    if (shift < 0) {
        u128 div = 1;
        for (; shift < 0; ++shift)
            div *= 10;
        const u128 rem = m % div;
        m /= div;
        if (rem * 2 > div || (rem * 2 == div && (m & 1)))
            ++m;
    }
    if (m > u128(UINT64_MAX))
        return false;
    out = d.sign ? -i128(m) : i128(m);
    return true;
}

// The integer value of v (not by reference), or the conversion error into `to`.
i128 integerValue(const Variant& v, VarType to)
{
    const VarType t = v.vt();
    i128 integer = 0;
    // Integer kinds are answered here, exactly; the switch sees only the other kinds.
    if (withIntegerPayload(v, [&](auto x) { integer = x; }))
        return integer;
    switch (t) {
    case VT_EMPTY: return 0;
    // True is -1, as in OLE, not 1.
    case VT_BOOL: return v.boolean() ? -1 : 0;
    case VT_CY: {
        // Scaled by 10000; rounded half to even.
        const int64_t s = v.i8();
        i128 q = s / 10000;
        const int64_t r = s % 10000;
        const int64_t ar = r < 0 ? -r : r;
        // Division truncates toward zero, so the remainder has the sign of s and the correction
        // moves away from zero. 25000 (2.5) gives the even 2 and stays; -35000 (-3.5) gives -3,
        // which is odd, and becomes -4.
        if (ar > 5000 || (ar == 5000 && (q & 1)))
            q += r < 0 ? -1 : 1;
        return q;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        i128 out;
        if (!roundToInteger(t == VT_R4 ? double(v.r4()) : v.r8(), out))
            castError(t, to);
        return out;
    }
    case VT_DECIMAL: {
        i128 out;
        if (!decimalScaled(v.decimal(), 0, out))
            castError(t, to);
        return out;
    }
    case VT_BSTR:
    case VT_HOST_USTRING:
    case VT_HOST_ANSISTRING: {
        // s is only a view, so the widened ANSI text needs a variable that lives as long as s
        // does.
        const std::u16string wide = t == VT_HOST_ANSISTRING ? widen(v.ansiString()) : std::u16string();
        const std::u16string_view s = t == VT_HOST_ANSISTRING ? std::u16string_view(wide) : v.bstr().view();
        i128 out;
        // Plain digits are read exactly first, because a double holds only 53 bits:
        // "9007199254740993" would end in 2. Other forms go through the double, so "2.5" gives 2.
        if (parseInteger(s, out))
            return out;
        double x;
        if (parseDouble(s, x) && roundToInteger(x, out))
            return out;
        castError(t, to);
    }
    default: castError(t, to);
    }
}

// Gives the converters a variant without VT_BYREF, so that they can switch on its kind. The name
// in `to` serves only the error message.
Variant plain(const Variant& v, std::string_view to)
{
    return (v.vt() & VT_BYREF) ? deref(v, to) : v;
}

bool isStringKind(VarType t) noexcept
{
    return t == VT_BSTR || t == VT_HOST_USTRING || t == VT_HOST_ANSISTRING;
}

std::u16string wideOf(const Variant& v)
{
    return v.vt() == VT_HOST_ANSISTRING ? widen(v.ansiString()) : v.bstr().str();
}

} // namespace

// The by-reference flag does not show in the name: a reference to an array of VT_I4 is "Array
// Integer".
std::string varTypeName(VarType vt)
{
    const VarType base = VarType(vt & VT_TYPEMASK);
    if (vt & VT_ARRAY)
        return "Array " + baseName(base);
    return baseName(base);
}

// ---- text -------------------------------------------------------------------------------------

std::u16string varToWideText(const Variant& v)
{
    const VarType t = v.vt();
    if (t & VT_BYREF)
        return varToWideText(deref(v, "String"));
    std::u16string s;
    const auto appendInteger = [&](auto x) {
        // Only uint64_t can hold values above the int64_t range, so it alone needs the unsigned
        // form.
        if constexpr (std::is_same_v<decltype(x), uint64_t>)
            appendUInt(s, x);
        else
            appendInt(s, x);
    };
    if (withIntegerPayload(v, appendInteger))
        return s;
    switch (t) {
    // Null gives empty text like Empty, which is why varChangeType lets Null through to the string
    // kinds.
    case VT_EMPTY:
    case VT_NULL:
        return s;
    case VT_BOOL: return v.boolean() ? u"True" : u"False";
    case VT_R4: appendFloatGeneral(s, double(v.r4()), decimalSeparator()); return s;
    case VT_R8: appendFloatGeneral(s, v.r8(), decimalSeparator()); return s;
    case VT_CY: return formatCurrency(v.i8());
    case VT_DATE: return formatDateTime(v.r8());
    case VT_BSTR:
    case VT_HOST_USTRING:
        return v.bstr().str();
    case VT_HOST_ANSISTRING: return widen(v.ansiString());
    // Decimals, like arrays and interfaces, have no text form: a decimal reaches text only by a
    // change of kind into a number first.
    default: castError(t, "String");
    }
}

std::string varToText(const Variant& v)
{
    // Stored ANSI bytes are returned as they are, without a round trip through UTF-16. Other
    // values, a reference to an ANSI string included, are formatted wide and then narrowed in the
    // current code page.
    if (v.vt() == VT_HOST_ANSISTRING)
        return std::string(v.ansiString());
    return narrow(varToWideText(v));
}

// ---- numbers, Booleans, interfaces ------------------------------------------------------------

double varToDouble(const Variant& v)
{
    const Variant p = plain(v, "Double");
    const VarType t = p.vt();
    double integer = 0;
    if (withIntegerPayload(p, [&](auto x) { integer = double(x); }))
        return integer;
    switch (t) {
    case VT_EMPTY: return 0;
    case VT_R4: return p.r4();
    case VT_R8: case VT_DATE: return p.r8();
    // Currency is stored as a count of ten-thousandths: 15000 is 1.5.
    case VT_CY: return double(p.i8()) / 10000.0;
    case VT_BOOL: return p.boolean() ? -1.0 : 0.0;
    case VT_DECIMAL: {
        if (!validDecimal(p.decimal()))
            castError(t, "Double");
        return decimalToDouble(p.decimal());
    }
    case VT_BSTR:
    case VT_HOST_USTRING:
    case VT_HOST_ANSISTRING: {
        double x;
        if (parseDouble(wideOf(p), x))
            return x;
        castError(t, "Double");
    }
    default: castError(t, "Double");
    }
}

int64_t varToInt64(const Variant& v)
{
    const Variant p = plain(v, "Int64");
    const i128 x = integerValue(p, VT_I8);
    // integerValue lets through magnitudes up to 2^64 - 1, so the range must be tested before the
    // cast: 2^63 is refused here.
    if (!fitsIntegerKind(x, VT_I8))
        castError(p.vt(), VT_I8);
    return int64_t(x);
}

bool varToBool(const Variant& v)
{
    const Variant p = plain(v, "Boolean");
    const VarType t = p.vt();
    switch (t) {
    case VT_EMPTY: return false;
    case VT_BOOL: return p.boolean();
    // Nothing is rounded on the way, so 0.4 is true although it converts to the integer 0. NaN
    // differs from zero and is true as well.
    case VT_R4: return p.r4() != 0;
    case VT_R8: case VT_DATE: return p.r8() != 0;
    case VT_CY: return p.i8() != 0;
    // The value is zero exactly when the whole mantissa is; sign and scale do not matter.
    case VT_DECIMAL: return p.decimal().hi32 != 0 || p.decimal().lo64 != 0;
    case VT_BSTR:
    case VT_HOST_USTRING:
    case VT_HOST_ANSISTRING: {
        const std::u16string w = wideOf(p);
        const std::u16string_view s = trimmed(w);
        // The two words are tried before the number form, so "0.0" is false and "-1" is true.
        // Empty text is neither and raises the error.
        if (equalsIgnoreCase(s, u"True"))
            return true;
        if (equalsIgnoreCase(s, u"False"))
            return false;
        double x;
        if (parseDouble(s, x))
            return x != 0;
        castError(t, "Boolean");
    }
    default:
        if (isIntegerKind(t))
            return integerValue(p, VT_BOOL) != 0;
        castError(t, "Boolean");
    }
}

ComPtr<IUnknown> varToInterface(const Variant& v)
{
    const Variant p = plain(v, "Unknown");
    switch (p.vt()) {
    // Empty counts as a null reference, while Null falls to the default and raises the error.
    case VT_EMPTY: return nullptr;
    case VT_UNKNOWN:
    case VT_DISPATCH: return ComPtr<IUnknown>(p.unknown());
    default: castError(p.vt(), "Unknown");
    }
}

// ---- change of kind ---------------------------------------------------------------------------

namespace {

// A change into an integer kind: exact or rounded as integerValue reads, and in range.
Variant toInteger(const Variant& p, VarType to)
{
    const i128 x = integerValue(p, to);
    // Reading and fitting are separate tests: 300.0 reads as an integer but fails here when the
    // target is VT_UI1.
    if (!fitsIntegerKind(x, to))
        castError(p.vt(), to);
    return makeIntegerKind(x, to);
}

// A change into VT_R4, VT_R8 or VT_DATE, through the double value; a single and a date refuse
// values beyond their range.
Variant toFloating(const Variant& p, VarType to)
{
    const VarType t = p.vt();
    if (t == VT_ERROR)
        castError(t, to);
    const double x = varToDouble(p);
    switch (to) {
    case VT_R4:
        // Converting a finite double beyond the float range is undefined, so it is refused first.
        // Infinities and NaN have a float form and pass.
        if (std::isfinite(x) && std::fabs(x) > double(FLT_MAX))
            castError(t, to);
        return Variant::fromR4(float(x));
    case VT_DATE:
        // Written as a negated condition so that NaN, which fails both comparisons, is refused.
        // The open bounds leave room for a time of day on the first and last day.
        if (!(x > -657435.0 && x < 2958466.0)) // 1 January 100 to 31 December 9999
            castError(t, to);
        return Variant::fromDate(x);
    default:
        return Variant::fromR8(x);
    }
}

Variant toCurrency(const Variant& p)
{
    const VarType t = p.vt();
    if (t == VT_ERROR)
        castError(t, VT_CY);
    i128 scaled;
    switch (t) {
    PLATFORM_INTEGER_CASES
    case VT_BOOL:
    case VT_EMPTY:
        // Magnitudes below 2^64 times 10000 fit easily in 128 bits, so the product is exact and
        // the common check below decides. True becomes -10000, which is -1.0000.
        scaled = integerValue(p, VT_CY) * 10000;
        break;
    case VT_BSTR: case VT_HOST_USTRING: case VT_HOST_ANSISTRING: {
        // Exactly, through the decimal, so that "0.00015" is a tie and not 1.4999….
        Decimal d;
        if (!parseDecimal(wideOf(p), d) || !decimalScaled(d, 4, scaled))
            castError(t, VT_CY);
        break;
    }
    case VT_DECIMAL:
        if (!decimalScaled(p.decimal(), 4, scaled))
            castError(t, VT_CY);
        break;
    default:
        // Singles, doubles and dates are scaled as doubles and then rounded; roundToInteger
        // refuses NaN and infinities.
        if (!roundToInteger(varToDouble(p) * 10000.0, scaled))
            castError(t, VT_CY);
        break;
    }
    // All branches meet in this check, since currency is a 64-bit count: the largest amount is
    // 922337203685477.5807.
    if (!fitsIntegerKind(scaled, VT_I8))
        castError(t, VT_CY);
    return Variant::fromCurrency(int64_t(scaled));
}

Variant toDecimal(const Variant& p)
{
    const VarType t = p.vt();
    Decimal d;
    bool ok = false;
    switch (t) {
    PLATFORM_INTEGER_CASES
    case VT_BOOL:
    case VT_EMPTY: {
        const i128 x = integerValue(p, VT_DECIMAL);
        // The sign is removed in 128 bits, where even the lowest int64_t has a positive
        // counterpart. The magnitude is then split into the high 32 and low 64 bits, with 0x80
        // marking a negative value.
        const u128 m = x < 0 ? u128(-x) : u128(x);
        d = Decimal{0, uint8_t(x < 0 ? 0x80 : 0), uint32_t(m >> 64), uint64_t(m)};
        ok = true;
        break;
    }
    case VT_CY: {
        const int64_t s = p.i8();
        // Unsigned negation gives the right magnitude for the lowest int64_t too, where signed
        // negation would overflow. -15000 becomes mantissa 15000 with scale 4, that is -1.5.
        const uint64_t m = s < 0 ? 0 - uint64_t(s) : uint64_t(s);
        d = Decimal{4, uint8_t(s < 0 ? 0x80 : 0), 0, m};
        ok = true;
        break;
    }
    case VT_R4: ok = decimalFromDouble(double(p.r4()), d); break;
    case VT_R8: case VT_DATE: ok = decimalFromDouble(p.r8(), d); break;
    case VT_BSTR: case VT_HOST_USTRING: case VT_HOST_ANSISTRING: ok = parseDecimal(wideOf(p), d); break;
    // Kinds not listed leave ok false and end in the conversion error below, as do failed parses.
    default: break;
    }
    if (!ok)
        castError(t, VT_DECIMAL);
    return Variant::fromDecimal(d);
}

// A change into one of the string kinds, through the text form.
Variant toStringKind(const Variant& p, VarType to)
{
    const VarType t = p.vt();
    switch (to) {
    case VT_BSTR:
        if (t == VT_HOST_USTRING)
            return Variant::fromBStr(p.bstr());
        return Variant::fromString(varToWideText(p));
    case VT_HOST_USTRING:
        // The temporary text lives until the end of the full expression, so the view into it stays
        // valid during the call.
        return Variant::fromUString(t == VT_BSTR ? p.bstr().view() : std::u16string_view(varToWideText(p)));
    default:
        return Variant::fromAnsiString(varToText(p));
    }
}

// A change between VT_UNKNOWN and VT_DISPATCH. There is no separate dispatch interface here: an
// object reference is retagged, and an empty value becomes a null reference.
Variant toObjectReference(const Variant& p, VarType to)
{
    const VarType t = p.vt();
    // This test comes first because unknown() is read only for the two interface kinds.
    if (t != VT_EMPTY && t != VT_UNKNOWN && t != VT_DISPATCH)
        castError(t, to);
    IUnknown* object = t == VT_EMPTY ? nullptr : p.unknown();
    return to == VT_UNKNOWN ? Variant::fromUnknown(object) : Variant::fromDispatch(object);
}

} // namespace

Variant varChangeType(const Variant& v, VarType to)
{
    // Comes before any reference is followed, so a value already of the requested kind, or one
    // wanted as VT_VARIANT, is returned as it is, reference included.
    if (to == VT_VARIANT || v.vt() == to)
        return v;
    // Conversions into the string kinds go through the text form and name "String" on failure.
    // The name is built only for kinds without a fixed one, keeping puts into arrays cheap.
    std::string builtName;
    std::string_view toName = "String";
    // toName is a view, so a built name must be kept in builtName for as long as an error can
    // still use it.
    if (!isStringKind(to)) {
        const char* fixed = (to & VT_ARRAY) ? nullptr : baseTypeName(to);
        toName = fixed ? std::string_view(fixed) : std::string_view(builtName = varTypeName(to));
    }
    const Variant p = plain(v, toName);
    const VarType t = p.vt();
    // Tested again because following a reference can itself reach the requested kind, as with a
    // by-reference VT_I4 and a target of VT_I4.
    if (t == to)
        return p;
    // Null has no numeric, Boolean or interface value and is refused here, before the helpers see
    // it. Only the string kinds and VT_EMPTY accept it.
    if (t == VT_NULL && !isStringKind(to) && to != VT_EMPTY)
        castError(t, to);
    switch (to) {
    // Any value may become Empty; its content is dropped without being read.
    case VT_EMPTY:
        return Variant();
    PLATFORM_INTEGER_CASES
        return toInteger(p, to);
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        return toFloating(p, to);
    case VT_CY:
        return toCurrency(p);
    case VT_BOOL:
        return Variant::fromBool(varToBool(p));
    case VT_BSTR:
    case VT_HOST_USTRING:
    case VT_HOST_ANSISTRING:
        return toStringKind(p, to);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return toObjectReference(p, to);
    case VT_DECIMAL:
        return toDecimal(p);
    // Array targets and kinds without a converter end here; a value already of that kind has
    // returned above.
    default:
        castError(t, to);
    }
}

} // namespace orvane::platform
