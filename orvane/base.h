// TJSONImplBaseObj, the reference-counted base of every library object, and TJSONImpl, which
// answers QueryInterface for the interfaces a class lists.
#pragma once

#include "orvane/orvane.h"

#include <cstdint>
#include <tuple>

namespace orvane {

class TJSONImplBaseObj {
public:
    TJSONImplBaseObj() noexcept;
    TJSONImplBaseObj(const TJSONImplBaseObj&) = delete;
    TJSONImplBaseObj& operator=(const TJSONImplBaseObj&) = delete;

    int32_t RefCount() const noexcept { return refCount_; }
    // Destroys the object; refused with "Invalid pointer operation" while references remain.
    void Free();

    // Finishes construction: the count goes from 1 to 0 so that the creator's first reference
    // brings it to 1. References taken and dropped in a constructor cannot free the object.
    template <class T>
    static T* constructed(T* object) noexcept
    {
        object->refCount_ = 0;
        return object;
    }

protected:
    virtual ~TJSONImplBaseObj();
    int32_t addRef() noexcept { return ++refCount_; }
    int32_t release() noexcept;

    // Four bytes beside the count that would be padding otherwise: small fields of a derived
    // class live here (a document's are made by the thousand).
    uint8_t baseBytes_[4] = {};

private:
    static void destroy(void* object) noexcept;
    int32_t refCount_ = 1;
};

// Implements IUnknown for Derived over the interfaces it lists, in order; IUnknown itself is
// answered with the first of them.
template <class Derived, class... Interfaces>
class TJSONImpl : public TJSONImplBaseObj, public Interfaces... {
public:
    orvane::platform::HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IUnknown::iid) {
            *out = static_cast<IUnknown*>(static_cast<First*>(static_cast<Derived*>(this)));
        } else {
            ((iid == Interfaces::iid && !*out
                  ? (void)(*out = static_cast<Interfaces*>(static_cast<Derived*>(this)))
                  : (void)0),
             ...);
        }
        if (!*out)
            return orvane::platform::E_NOINTERFACE;
        addRef();
        return orvane::platform::S_OK;
    }
    int32_t AddRef() override { return addRef(); }
    int32_t Release() override { return release(); }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
};

// Objects made on a worker thread and handed to this one: this thread's count of live objects
// (LiveObjectCount) takes them over, as it will see them released.
void AddLiveObjects(int64_t n) noexcept;

} // namespace orvane
