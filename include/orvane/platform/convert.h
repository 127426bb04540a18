// Conversions of variants: the text form, numbers, Booleans, interfaces, and the change of kind
// that variant-array puts use. Conversion failures raise EVariantTypeCastError with
// "Could not convert variant of type (%s) into type (%s)".
//
// Example: variants
//   #include <orvane/platform/convert.h>
//   #include <orvane/platform/errors.h>
//   #include <orvane/platform/number_format.h>
//
//   using namespace orvane::platform;
//
//   int main()
//   {
//       setDecimalSeparator(u'.'); // the text form follows the locale's separator; fixed here
//       if (varToWideText(Variant::fromR8(1.5e-7)) != u"1.5E-7" || varToText(Variant::fromR8(0.25)) != "0.25")
//           return 1;
//       if (varToText(Variant::fromBool(true)) != "True" || varToText(Variant::null()) != "")
//           return 1;
//       Variant seven = varChangeType(Variant::fromI2(7), VT_R8);
//       if (seven.vt() != VT_R8 || seven.r8() != 7.0 || varToInt64(Variant::fromR8(2.0)) != 2)
//           return 1;
//
//       // Copies share a string or an array until one of them is written.
//       Variant list = Variant::fromArray(VarArray::create(VT_I4, 0, 2));
//       Variant copy = list;
//       copy.array().put(0, Variant::fromI4(5));
//       if (list.array().get(0).i4() != 0 || copy.array().get(0).i4() != 5)
//           return 1;
//
//       try {
//           varToText(list); // arrays have no text form
//           return 1;
//       } catch (const EVariantTypeCastError& e) {
//           if (e.message() != "Could not convert variant of type (Array Integer) into type (String)")
//               return 1;
//       }
//       return 0;
//   }
#pragma once

#include "orvane/platform/export.h"
#include "orvane/platform/variant.h"

#include <string>

ORVANE_API_BEGIN
namespace orvane::platform {

// The kind name used in conversion errors: "Empty", "Null", "Smallint", … "Int64"; an array's
// name is "Array " followed by its element kind's name. By-reference kinds name their base kind.
std::string varTypeName(VarType vt);

// The text form of a value (wide): empty for VT_EMPTY and VT_NULL, "True"/"False", integers in
// decimal, floats in the general format with the locale's decimal separator, currency and dates
// as the locale writes them, strings as they are. By-reference values give the text of what they
// refer to. Arrays, interfaces and every other kind raise the conversion error into "String".
std::u16string varToWideText(const Variant& v);
// The same, narrowed through the code page (a VT_HOST_ANSISTRING is returned as it is).
std::string varToText(const Variant& v);

double varToDouble(const Variant& v);
int64_t varToInt64(const Variant& v);
bool varToBool(const Variant& v);
// The interface held by a VT_UNKNOWN or VT_DISPATCH value (null for a null one); other kinds
// raise the conversion error.
ComPtr<IUnknown> varToInterface(const Variant& v);

// v converted to kind `to` (a scalar kind, VT_BSTR, VT_UNKNOWN, VT_DISPATCH, VT_VARIANT meaning
// "as it is", VT_DECIMAL). Raises the conversion error when it cannot.
Variant varChangeType(const Variant& v, VarType to);

} // namespace orvane::platform
ORVANE_API_END
