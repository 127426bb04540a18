/*
 * Returns what putKindName writes, at most four unterminated bytes, as a string.
 */
#include "viewer/caption/kind_names.h"

namespace kavelo::caption {

std::string KindName(orvane::platform::VarType type)
{
    char name[kKindRoom];
    return std::string(name, putKindName(name, type));
}

} // namespace kavelo::caption
