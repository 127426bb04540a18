// The OLE Automation value model: Variant, its shared string BStr, and VarArray, the variant array
// of one or two dimensions.
//
// A Variant is a 16-bit kind plus an 8-byte payload (16 bytes in all). Copying a Variant copies
// strings and arrays and adds a reference to an interface. Strings and arrays are shared
// copy-on-write: a copy costs O(1), and the first write through a copy gives it storage of its
// own, so no holder ever sees another one's writes. Moves never copy. Reference counts are not
// atomic: a value and its copies belong to one thread at a time.
#pragma once

#include "orvane/platform/export.h"
#include "orvane/platform/interfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

ORVANE_API_BEGIN
namespace orvane::platform {

using VarType = uint16_t;

inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_NULL = 1;
inline constexpr VarType VT_I2 = 2;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_R4 = 4;
inline constexpr VarType VT_R8 = 5;
inline constexpr VarType VT_CY = 6;
inline constexpr VarType VT_DATE = 7;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_DISPATCH = 9;
inline constexpr VarType VT_ERROR = 10;
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_VARIANT = 12;
inline constexpr VarType VT_UNKNOWN = 13;
inline constexpr VarType VT_DECIMAL = 14;
inline constexpr VarType VT_I1 = 16;
inline constexpr VarType VT_UI1 = 17;
inline constexpr VarType VT_UI2 = 18;
inline constexpr VarType VT_UI4 = 19;
inline constexpr VarType VT_I8 = 20;
inline constexpr VarType VT_UI8 = 21;
inline constexpr VarType VT_INT = 22;
inline constexpr VarType VT_UINT = 23;
inline constexpr VarType VT_CLSID = 72;
// The host's string kinds: an 8-bit string in the ANSI code page, and a UTF-16 string.
inline constexpr VarType VT_HOST_ANSISTRING = 0x0100;
inline constexpr VarType VT_HOST_USTRING = 0x0102;
inline constexpr VarType VT_ARRAY = 0x2000;
inline constexpr VarType VT_BYREF = 0x4000;
inline constexpr VarType VT_TYPEMASK = 0x0FFF;

// VARIANT_BOOL: -1 is true, 0 is false.
using VariantBool = int16_t;

// A 96-bit scaled decimal, as OLE stores it.
struct Decimal {
    uint8_t scale = 0; // power of ten to divide by, 0..28
    uint8_t sign = 0;  // 0x80 for negative
    uint32_t hi32 = 0;
    uint64_t lo64 = 0;
};

// An immutable, shared UTF-16 string. The null string is the empty string.
class BStr {
public:
    BStr() noexcept = default;
    explicit BStr(std::u16string_view text);
    BStr(const BStr& other) noexcept : rep_(other.rep_)
    {
        if (rep_)
            ++rep_->refs;
    }
    BStr(BStr&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    BStr& operator=(BStr other) noexcept
    {
        std::swap(rep_, other.rep_);
        return *this;
    }
    ~BStr()
    {
        if (rep_) // moved-from and empty strings are common; they need no call
            release();
    }

    // A string of `length` code units to be filled once through `out` before the BStr is shared.
    static BStr allocate(size_t length, char16_t*& out);

    std::u16string_view view() const noexcept
    {
        return rep_ ? std::u16string_view(rep_->data, rep_->length) : std::u16string_view();
    }
    operator std::u16string_view() const noexcept { return view(); }
    size_t size() const noexcept { return rep_ ? rep_->length : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::u16string str() const { return std::u16string(view()); }
    // Two BStr share storage (for tests of the sharing itself).
    bool sharesWith(const BStr& other) const noexcept { return rep_ && rep_ == other.rep_; }

    friend bool operator==(const BStr& a, const BStr& b) noexcept { return a.view() == b.view(); }

private:
    struct Rep {
        uint32_t refs;
        uint32_t length;
        char16_t data[1];
    };
    void release() noexcept;
    Rep* rep_ = nullptr;
};

class Variant;

// A variant array: one or two dimensions, each with a low bound and an element count, and an
// element type. Elements are stored in their type's own form (a VT_I2 array holds 16-bit
// integers). Copies share storage until one of them is written.
class VarArray {
public:
    VarArray() noexcept = default; // no array
    VarArray(const VarArray& other) noexcept;
    VarArray(VarArray&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    VarArray& operator=(VarArray other) noexcept
    {
        std::swap(rep_, other.rep_);
        return *this;
    }
    ~VarArray() { release(); }

    // One dimension, bounds low .. low + count - 1. Elements start empty (zero, empty string,
    // null interface, VT_EMPTY). Element types: every scalar kind, VT_BSTR, VT_DISPATCH,
    // VT_UNKNOWN, VT_VARIANT, VT_DECIMAL.
    static VarArray create(VarType elemType, int32_t low, int32_t count);
    // Two dimensions; element (i, j) lies at i in the first and j in the second dimension.
    static VarArray create2(VarType elemType, int32_t low1, int32_t count1, int32_t low2, int32_t count2);

    explicit operator bool() const noexcept { return rep_ != nullptr; }
    int dims() const noexcept { return rep_ ? rep_->dims : 0; }
    VarType elemType() const noexcept { return rep_ ? rep_->elemType : VT_EMPTY; }
    int32_t lowBound(int dim = 1) const noexcept { return rep_ ? rep_->low[dim - 1] : 0; }
    int32_t highBound(int dim = 1) const noexcept
    {
        return rep_ ? rep_->low[dim - 1] + static_cast<int32_t>(rep_->count[dim - 1]) - 1 : -1;
    }
    int32_t count(int dim = 1) const noexcept { return rep_ ? static_cast<int32_t>(rep_->count[dim - 1]) : 0; }
    size_t totalCount() const noexcept { return rep_ ? size_t(rep_->count[0]) * rep_->count[1] : 0; }

    // Element get (a copy, as a Variant of the element type) and put (converted to the element
    // type). Raise EVariantBadIndexError outside the bounds or for the wrong number of indices.
    Variant get(int32_t i) const;
    Variant get(int32_t i, int32_t j) const;
    void put(int32_t i, const Variant& value);
    void put(int32_t i, int32_t j, const Variant& value);
    // Put without a copy when the value already has the element type (converted otherwise).
    void put(int32_t i, Variant&& value);

    // Element storage in row order, for readers that walk a whole array. For VT_VARIANT arrays
    // the elements are Variants, for VT_BSTR arrays BStrs, for interface arrays IUnknown*.
    const void* data() const noexcept { return rep_ ? rep_->elements() : nullptr; }
    // The same for writing; gives the array storage of its own first.
    void* mutableData();
    static size_t elementSize(VarType elemType) noexcept;
    bool sharesWith(const VarArray& other) const noexcept { return rep_ && rep_ == other.rep_; }

private:
    struct Rep {
        uint32_t refs;
        VarType elemType;
        uint8_t dims;
        uint8_t reserved;
        int32_t low[2];
        uint32_t count[2];
        void* elements() noexcept { return reinterpret_cast<char*>(this) + sizeof(Rep); }
        const void* elements() const noexcept { return reinterpret_cast<const char*>(this) + sizeof(Rep); }
    };
    static_assert(sizeof(Rep) % 8 == 0);
    static Rep* allocate(VarType elemType, int dims, const int32_t* low, const uint32_t* count);
    static void destroy(void* rep) noexcept;
    void release() noexcept;
    void makeUnique();
    size_t offsetOf(int32_t i) const;
    size_t offsetOf(int32_t i, int32_t j) const;
    void putAt(size_t index, Variant&& converted);
    Rep* rep_ = nullptr;
};

class Variant {
public:
    Variant() noexcept : vt_(VT_EMPTY), decScale_(0), decSign_(0), decHi_(0) { u_.i8 = 0; }
    Variant(const Variant& other);
    // Moves copy the 16 bytes whole and zero the source whole (all-zero bytes are VT_EMPTY): no
    // narrower store stands before a wider load of the same bytes.
    Variant(Variant&& other) noexcept
    {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Variant));
        std::memset(static_cast<void*>(&other), 0, sizeof(Variant));
    }
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            clear();
            std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Variant));
            std::memset(static_cast<void*>(&other), 0, sizeof(Variant));
        }
        return *this;
    }
    ~Variant() { clear(); }

    static Variant null() noexcept { Variant v; v.vt_ = VT_NULL; return v; }
    static Variant fromI1(int8_t x) noexcept { Variant v; v.vt_ = VT_I1; v.u_.i1 = x; return v; }
    static Variant fromUI1(uint8_t x) noexcept { Variant v; v.vt_ = VT_UI1; v.u_.ui1 = x; return v; }
    static Variant fromI2(int16_t x) noexcept { Variant v; v.vt_ = VT_I2; v.u_.i2 = x; return v; }
    static Variant fromUI2(uint16_t x) noexcept { Variant v; v.vt_ = VT_UI2; v.u_.ui2 = x; return v; }
    static Variant fromI4(int32_t x) noexcept { Variant v; v.vt_ = VT_I4; v.u_.i4 = x; return v; }
    static Variant fromUI4(uint32_t x) noexcept { Variant v; v.vt_ = VT_UI4; v.u_.ui4 = x; return v; }
    static Variant fromInt(int32_t x) noexcept { Variant v; v.vt_ = VT_INT; v.u_.i4 = x; return v; }
    static Variant fromUInt(uint32_t x) noexcept { Variant v; v.vt_ = VT_UINT; v.u_.ui4 = x; return v; }
    static Variant fromI8(int64_t x) noexcept { Variant v; v.vt_ = VT_I8; v.u_.i8 = x; return v; }
    static Variant fromUI8(uint64_t x) noexcept { Variant v; v.vt_ = VT_UI8; v.u_.ui8 = x; return v; }
    static Variant fromR4(float x) noexcept { Variant v; v.vt_ = VT_R4; v.u_.r4 = x; return v; }
    static Variant fromR8(double x) noexcept { Variant v; v.vt_ = VT_R8; v.u_.r8 = x; return v; }
    // Currency: the value times 10000, as a 64-bit integer.
    static Variant fromCurrency(int64_t scaled) noexcept { Variant v; v.vt_ = VT_CY; v.u_.i8 = scaled; return v; }
    // Date: days since 30 December 1899, the fraction being the time of day.
    static Variant fromDate(double days) noexcept { Variant v; v.vt_ = VT_DATE; v.u_.r8 = days; return v; }
    static Variant fromBool(bool x) noexcept { Variant v; v.vt_ = VT_BOOL; v.u_.boolean = x ? -1 : 0; return v; }
    static Variant fromError(int32_t scode) noexcept { Variant v; v.vt_ = VT_ERROR; v.u_.i4 = scode; return v; }
    static Variant fromDecimal(const Decimal& d) noexcept;
    static Variant fromBStr(BStr s) noexcept;
    static Variant fromString(std::u16string_view s) { return fromBStr(BStr(s)); }
    // Adds a reference to p (which may be null).
    static Variant fromUnknown(IUnknown* p) noexcept { return fromInterface(VT_UNKNOWN, p); }
    static Variant fromDispatch(IUnknown* p) noexcept { return fromInterface(VT_DISPATCH, p); }
    static Variant fromArray(VarArray a) noexcept;
    static Variant fromClsid(const GUID& g);
    static Variant fromAnsiString(std::string_view bytes);  // VT_HOST_ANSISTRING
    static Variant fromUString(std::u16string_view s);      // VT_HOST_USTRING
    // A reference to storage of kind `base` (VT_I4 → int32_t*, VT_VARIANT → Variant*, VT_BSTR →
    // BStr*, …); the storage is not owned and must outlive the variant and its copies.
    static Variant byRef(VarType base, void* p) noexcept { Variant v; v.vt_ = VarType(VT_BYREF | base); v.u_.ref = p; return v; }

    VarType vt() const noexcept { return vt_; }
    bool isArray() const noexcept { return (vt_ & VT_ARRAY) != 0; }
    bool isEmpty() const noexcept { return vt_ == VT_EMPTY; }
    bool isNull() const noexcept { return vt_ == VT_NULL; }
    // Releases what the variant holds and makes it VT_EMPTY.
    void clear() noexcept
    {
        if (vt_ >= VT_BSTR)
            clearSlow();
        else
            vt_ = VT_EMPTY;
    }
    void swap(Variant& other) noexcept;

    // Payload access; each is valid only for its kind (checked by the caller).
    int8_t i1() const noexcept { return u_.i1; }
    uint8_t ui1() const noexcept { return u_.ui1; }
    int16_t i2() const noexcept { return u_.i2; }
    uint16_t ui2() const noexcept { return u_.ui2; }
    int32_t i4() const noexcept { return u_.i4; }   // VT_I4, VT_INT, VT_ERROR
    uint32_t ui4() const noexcept { return u_.ui4; } // VT_UI4, VT_UINT
    int64_t i8() const noexcept { return u_.i8; }   // VT_I8, VT_CY (scaled)
    uint64_t ui8() const noexcept { return u_.ui8; }
    float r4() const noexcept { return u_.r4; }
    double r8() const noexcept { return u_.r8; }    // VT_R8, VT_DATE
    bool boolean() const noexcept { return u_.boolean != 0; }
    Decimal decimal() const noexcept { return {decScale_, decSign_, decHi_, u_.ui8}; }
    const BStr& bstr() const noexcept { return u_.str; }              // VT_BSTR, VT_HOST_USTRING
    std::string_view ansiString() const noexcept;                       // VT_HOST_ANSISTRING
    IUnknown* unknown() const noexcept { return u_.unk; }             // VT_UNKNOWN, VT_DISPATCH
    const VarArray& array() const noexcept { return u_.arr; }          // VT_ARRAY | …
    VarArray& array() noexcept { return u_.arr; }                      // writes give it its own copy
    const GUID& clsid() const noexcept { return *u_.guid; }
    void* byref() const noexcept { return u_.ref; }

private:
    static Variant fromInterface(VarType vt, IUnknown* p) noexcept;
    void clearSlow() noexcept;
    void copyFrom(const Variant& other);

    VarType vt_;
    // Bytes 2..7 hold the upper part of a VT_DECIMAL, as in OLE; unused by the other kinds.
    uint8_t decScale_;
    uint8_t decSign_;
    uint32_t decHi_;
    union Payload {
        Payload() noexcept : i8(0) {}
        ~Payload() {}
        int8_t i1;
        uint8_t ui1;
        int16_t i2;
        uint16_t ui2;
        int32_t i4;
        uint32_t ui4;
        int64_t i8;
        uint64_t ui8;
        float r4;
        double r8;
        VariantBool boolean;
        IUnknown* unk;
        BStr str;
        VarArray arr;
        GUID* guid;
        void* ref;
        struct AnsiRep* ansi;
    } u_;
};

static_assert(sizeof(Variant) == 16, "a Variant is a kind and an 8-byte payload");

// A copy of the value of kind t kept at `at` the way an array element or a reference's target
// keeps it, for the kinds an array can hold (VarArray::elementSize is nonzero; VT_VARIANT copies
// the variant there as it is). An empty variant for any other kind.
Variant readStoredValue(VarType t, const void* at);

// Inline: every move of a value is a swap, and values move on every hot path.
inline void Variant::swap(Variant& other) noexcept
{
    // Every payload is trivially relocatable (plain values or a single owning pointer).
    alignas(Variant) unsigned char tmp[sizeof(Variant)];
    std::memcpy(tmp, static_cast<void*>(this), sizeof(Variant));
    std::memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(Variant));
    std::memcpy(static_cast<void*>(&other), tmp, sizeof(Variant));
}

} // namespace orvane::platform
ORVANE_API_END
