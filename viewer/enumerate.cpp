/*
 * Gets a cursor by querying a document for its enumerable interface; a failed query raises instead
 * of giving null.
 */
#include "viewer/enumerate.h"

namespace kavelo {

orvane::platform::ComPtr<orvane::IJSONEnumerator> NewEnumeratorOf(orvane::IOrvane& doc)
{
    auto enumerable = orvane::platform::query<orvane::IJSONEnumerable>(static_cast<orvane::platform::IUnknown*>(&doc));
    if (!enumerable)
        throw EIntfCastError();
    return enumerable->NewEnumerator();
}

} // namespace kavelo
