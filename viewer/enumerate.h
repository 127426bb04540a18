// A cursor over a document's items, through the enumerable interface every document has.
#pragma once

#include "orvane/orvane.h"
#include "orvane/platform/errors.h"

namespace kavelo {

// The interface conversion that a document is expected to answer ("as" in the code's terms).
class EIntfCastError : public platform::Exception {
public:
    EIntfCastError() : platform::Exception("Interface not supported") {}
};

// A new cursor over doc's items; EIntfCastError when doc is not enumerable.
platform::ComPtr<orvane::IJSONEnumerator> NewEnumeratorOf(orvane::IOrvane& doc);

} // namespace kavelo
