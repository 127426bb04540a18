// The short names of variant kinds that captions show ("i32", "str", "obj", …).
#pragma once

#include "orvane/platform/variant.h"

#include <string>

namespace kavelo {

// The short name of a variant type by its low 12 bits ("i32", "str", "obj", …), or the whole
// type as four upper-case hexadecimal digits for a kind without one (VT_ERROR gives "000A").
std::string KindName(platform::VarType type);

namespace caption {

// Room for a kind name.
inline constexpr size_t kKindRoom = 4;

// The kind name at p (at most kKindRoom bytes).
char* putKindName(char* p, platform::VarType type) noexcept;

} // namespace caption

} // namespace kavelo
