// COM-style interfaces: GUIDs, IUnknown, and ComPtr, a small intrusive smart pointer.
//
// Usage:
//   ComPtr<IOrvane> doc = NewDocument();       // holds one reference
//   ComPtr<IJSONEnumerable> e = query<IJSONEnumerable>(doc.get());   // null when not offered
//   IOrvane* raw = doc.get();                  // borrow without a reference
// Copying a ComPtr adds a reference, moving steals it, assignment swaps. Every interface carries
// its GUID as `iid`.
#pragma once

#include "orvane/platform/export.h"

#include <cstdint>
#include <utility>

ORVANE_API_BEGIN
namespace orvane::platform {

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i])
                return false;
        return true;
    }
};

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct IUnknown {
    static constexpr GUID iid = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    ComPtr(T* p) noexcept : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.get())) {}
    ~ComPtr()
    {
        if (p_)
            p_->Release();
    }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }

    // Adopts a reference that the caller already holds.
    static ComPtr adopt(T* p) noexcept
    {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept { ComPtr().swap(*this); }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// The interface I of p, or null when p is null or answers E_NOINTERFACE.
template <class I>
ComPtr<I> query(IUnknown* p) noexcept
{
    void* out = nullptr;
    if (p && p->QueryInterface(I::iid, &out) == S_OK && out)
        return ComPtr<I>::adopt(static_cast<I*>(out));
    return {};
}
template <class I, class T>
ComPtr<I> query(const ComPtr<T>& p) noexcept
{
    return query<I>(static_cast<IUnknown*>(p.get()));
}

} // namespace orvane::platform
ORVANE_API_END
