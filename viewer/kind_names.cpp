/*
 * Builds the string from the range putKindName wrote, needing no terminator.
 */
#include "viewer/kind_names.h"

namespace kavelo {

std::string KindName(orvane::platform::VarType type)
{
    char name[caption::kKindRoom];
    return std::string(name, caption::putKindName(name, type));
}

} // namespace kavelo
