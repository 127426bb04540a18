// A cursor over a document's items, through the enumerable interface every document has.
#pragma once

#include "orvane/orvane.h"
#include "viewer/messages.h"

namespace kavelo {

// A new cursor over doc's items; EIntfCastError when doc is not enumerable.
orvane::platform::ComPtr<orvane::IJSONEnumerator> NewEnumeratorOf(orvane::IOrvane& doc);

} // namespace kavelo
