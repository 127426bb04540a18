// A counting fake of IUnknown for tests that prove references balance. Lives on the test's
// stack; `refs` must be back at 0 when the test ends.
#pragma once

#include "orvane/platform/interfaces.h"

#include <cstdint>

namespace platform::testing {

class CountingUnknown : public IUnknown {
public:
    virtual ~CountingUnknown() = default;
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IUnknown::iid) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    int32_t AddRef() override
    {
        ++addRefs;
        return ++refs;
    }
    int32_t Release() override
    {
        ++releases;
        return --refs;
    }

    int32_t refs = 0;
    int addRefs = 0;
    int releases = 0;
};

} // namespace platform::testing
