// Counting fakes of interfaces, for tests that prove references balance. A fake lives on the
// test's stack; `refs` must be back at 0 when the test ends.
#pragma once

#include "orvane/platform/interfaces.h"

#include <cstdint>

namespace orvane::platform::testing {

// Implements IUnknown for the interfaces listed (the first one stands for IUnknown) and counts
// references; a fake derives from it and implements the interfaces' own methods.
template <class First, class... Others>
class CountingFake : public First, public Others... {
public:
    virtual ~CountingFake() = default;
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IUnknown::iid || iid == First::iid)
            *out = static_cast<First*>(this);
        else
            (void)((iid == Others::iid && (*out = static_cast<Others*>(this))) || ...);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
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

// Answers IUnknown only.
class CountingUnknown : public CountingFake<IUnknown> {};

} // namespace orvane::platform::testing
