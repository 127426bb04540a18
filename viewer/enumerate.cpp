#include "viewer/enumerate.h"

namespace kavelo {

platform::ComPtr<orvane::IJSONEnumerator> NewEnumeratorOf(orvane::IOrvane& doc)
{
    auto enumerable = platform::query<orvane::IJSONEnumerable>(static_cast<platform::IUnknown*>(&doc));
    if (!enumerable)
        throw EIntfCastError();
    return enumerable->NewEnumerator();
}

} // namespace kavelo
