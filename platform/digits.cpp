/*
 * Peels off the last eight digits, leaving putDigits 10 to 12 to write.
 */
#include "platform/digits.h"

namespace orvane::platform {

char16_t* putLongDigits(char16_t* out, uint64_t v, int n) noexcept
{
    putDigits(out, v / 100000000, n - 8);
    putDigits32(out + n - 8, uint32_t(v % 100000000), 8);
    return out + n;
}

} // namespace orvane::platform
