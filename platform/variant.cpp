/*
 * Gives storage and ownership to a tagged value, its strings and its arrays of one or two
 * dimensions. Strings and arrays live in reference-counted blocks that keep their own length or
 * counts, so the release code can work out the size that smallRelease needs. Copying an array
 * shares its block; writes go through makeUnique, which splits a shared block first. Element
 * access runs from offsetOf, which checks the indexes, to readStoredValue or writeElement, which
 * switch on the element type. A Variant's type tag decides how its payload is copied and released,
 * so tag and payload must change together.
 */
#include "orvane/platform/variant.h"

#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "platform/kinds.h"
#include "platform/reclaim.h"
#include "platform/small_alloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orvane::platform {

// ---- BStr -------------------------------------------------------------------------------------

BStr BStr::allocate(size_t length, char16_t*& out)
{
    BStr s;
    // An empty string has no block at all: the rep stays null and `out` comes back null, so
    // callers must test `out` before writing.
    if (length == 0) {
        out = nullptr;
        return s;
    }
    // The first test keeps the byte count below from wrapping, the second keeps the length within
    // its 32-bit field. A truncated length would also make release() hand back the wrong size.
    if (length > (SIZE_MAX - sizeof(Rep)) / sizeof(char16_t) || length > UINT32_MAX)
        throwOutOfMemory();
    void* mem = smallAllocate(offsetof(Rep, data) + length * sizeof(char16_t));
    s.rep_ = static_cast<Rep*>(mem);
    s.rep_->refs = 1;
    s.rep_->length = static_cast<uint32_t>(length);
    // The characters are still unset here; the caller fills them through `out`.
    out = s.rep_->data;
    return s;
}

BStr::BStr(std::u16string_view text)
{
    char16_t* out;
    BStr s = allocate(text.size(), out);
    // Null for empty text, where there is nothing to copy.
    if (out)
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    // Takes over the block with its count of 1. Clearing s.rep_ keeps the temporary's destructor
    // from releasing it.
    rep_ = s.rep_;
    s.rep_ = nullptr;
}

void BStr::release() noexcept
{
    // The size must equal the one computed in allocate(), because smallRelease picks the size
    // class from it.
    if (rep_ && --rep_->refs == 0)
        smallRelease(rep_, offsetof(Rep, data) + size_t(rep_->length) * sizeof(char16_t));
    rep_ = nullptr;
}

// ---- host ANSI strings ------------------------------------------------------------------------

struct AnsiRep {
    // Counts the Variants that share this block. It is a plain integer, so sharing across threads
    // needs outside locking.
    uint32_t refs;
    // Bytes of text, without the closing zero that fromAnsiString adds.
    uint32_t length;
    // Only the start of the text: the block is allocated with room for length + 1 bytes from here.
    char data[1];
};

// ---- VarArray ---------------------------------------------------------------------------------

size_t VarArray::elementSize(VarType t) noexcept
{
    // The integer kinds come from one macro list, which the read and write switches below expand
    // too, so the three stay in step.
    switch (t) {
#define PLATFORM_INTEGER_SIZE(kind, type, reader, maker) case kind: return sizeof(type);
    PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_SIZE)
#undef PLATFORM_INTEGER_SIZE
    case VT_BOOL: return sizeof(VariantBool);
    case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BStr);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(Variant);
    case VT_DECIMAL: return sizeof(Decimal);
    // Zero marks a type that cannot be an array element; allocate() turns it into an exception.
    default: return 0;
    }
}

VarArray::Rep* VarArray::allocate(VarType elemType, int dims, const int32_t* low, const uint32_t* count)
{
    const size_t size = elementSize(elemType);
    if (size == 0)
        throw EVariantArrayCreateError();
    // Multiplied in 64 bits: two counts below 2^31 give less than 2^62, so the product cannot
    // wrap. A count of 0 is allowed and leaves a block with a header only.
    const uint64_t total = uint64_t(count[0]) * (dims == 2 ? count[1] : 1);
    if (total > (SIZE_MAX - sizeof(Rep)) / size)
        throwOutOfMemory();
    const size_t bytes = sizeof(Rep) + size_t(total) * size;
    void* mem;
    // The same limit decides inside smallRelease whether a block goes to a free list or to free(),
    // so the calloc branch must be taken only above it.
    if (bytes <= kSmallBlockLimit) {
        mem = smallAllocate(bytes);
        std::memset(mem, 0, bytes);
    } else {
        mem = std::calloc(1, bytes); // large arrays: zeroed pages come cheapest from the system
        if (!mem)
            throwOutOfMemory();
    }
    Rep* rep = static_cast<Rep*>(mem);
    rep->refs = 1;
    rep->elemType = elemType;
    rep->dims = uint8_t(dims);
    rep->low[0] = low[0];
    rep->count[0] = count[0];
    // A one-dimensional array gets a second count of 1, so that count[0] * count[1] is the element
    // total whatever the dimensions.
    rep->low[1] = dims == 2 ? low[1] : 0;
    rep->count[1] = dims == 2 ? count[1] : 1;
    // All-zero bytes are an empty element of every kind; construct the class-typed ones properly.
    if (elemType == VT_VARIANT) {
        auto* v = static_cast<Variant*>(rep->elements());
        for (uint64_t k = 0; k < total; ++k)
            new (v + k) Variant();
    } else if (elemType == VT_BSTR) {
        auto* s = static_cast<BStr*>(rep->elements());
        for (uint64_t k = 0; k < total; ++k)
            new (s + k) BStr();
    }
    return rep;
}

VarArray VarArray::create(VarType elemType, int32_t low, int32_t count)
{
    // Checked before the cast below, which would turn -1 into 4294967295 elements.
    if (count < 0)
        throw EVariantArrayCreateError();
    const int32_t lows[1] = {low};
    const uint32_t counts[1] = {uint32_t(count)};
    VarArray a;
    a.rep_ = allocate(elemType, 1, lows, counts);
    return a;
}

VarArray VarArray::create2(VarType elemType, int32_t low1, int32_t count1, int32_t low2, int32_t count2)
{
    if (count1 < 0 || count2 < 0)
        throw EVariantArrayCreateError();
    const int32_t lows[2] = {low1, low2};
    const uint32_t counts[2] = {uint32_t(count1), uint32_t(count2)};
    VarArray a;
    a.rep_ = allocate(elemType, 2, lows, counts);
    return a;
}

// Shares the block and copies no elements; makeUnique separates the two arrays at the first write
// through either.
VarArray::VarArray(const VarArray& other) noexcept : rep_(other.rep_)
{
    if (rep_)
        ++rep_->refs;
}

// Ends the elements and frees the block without looking at the reference count. It takes void* so
// that release() can pass it to reclaim as a callback.
void VarArray::destroy(void* p) noexcept
{
    Rep* rep = static_cast<Rep*>(p);
    const size_t total = size_t(rep->count[0]) * rep->count[1];
    switch (rep->elemType) {
    case VT_VARIANT: {
        auto* v = static_cast<Variant*>(rep->elements());
        for (size_t k = 0; k < total; ++k)
            v[k].~Variant();
        break;
    }
    case VT_BSTR: {
        auto* s = static_cast<BStr*>(rep->elements());
        for (size_t k = 0; k < total; ++k)
            s[k].~BStr();
        break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* u = static_cast<IUnknown**>(rep->elements());
        // Slots start out null and may stay so, hence the test.
        for (size_t k = 0; k < total; ++k)
            if (u[k])
                u[k]->Release();
        break;
    }
    default:
        break;
    }
    // Repeats the size computed in allocate(), from the header, which is still intact at this
    // point.
    smallRelease(rep, sizeof(Rep) + total * elementSize(rep->elemType));
}

void VarArray::release() noexcept
{
    if (rep_ && --rep_->refs == 0) {
        const VarType t = rep_->elemType;
        if (t == VT_VARIANT || t == VT_UNKNOWN || t == VT_DISPATCH)
            reclaim(&VarArray::destroy, rep_); // elements may nest arbitrarily deep
        else
            destroy(rep_);
    }
    rep_ = nullptr;
}

// Copy on write: after this call the block, if there is one, belongs to this array alone. The copy
// is completed before rep_ changes, so an exception leaves the array as it was.
void VarArray::makeUnique()
{
    if (!rep_ || rep_->refs == 1)
        return;
    Rep* copy = allocate(rep_->elemType, rep_->dims, rep_->low, rep_->count);
    const size_t total = totalCount();
    switch (rep_->elemType) {
    case VT_VARIANT: {
        auto* from = static_cast<const Variant*>(rep_->elements());
        auto* to = static_cast<Variant*>(copy->elements());
        try {
            // The new elements are empty (nothing to release): construct the copies in place.
            for (size_t k = 0; k < total; ++k)
                new (to + k) Variant(from[k]);
        } catch (...) {
            // allocate() made every element an empty Variant, and a copy that throws leaves its
            // slot empty, so destroy can run over the whole block, including slots not reached
            // yet.
            destroy(copy);
            throw;
        }
        break;
    }
    case VT_BSTR: {
        auto* from = static_cast<const BStr*>(rep_->elements());
        auto* to = static_cast<BStr*>(copy->elements());
        for (size_t k = 0; k < total; ++k)
            to[k] = from[k];
        break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto* from = static_cast<IUnknown* const*>(rep_->elements());
        auto* to = static_cast<IUnknown**>(copy->elements());
        for (size_t k = 0; k < total; ++k) {
            // The pointer is copied raw, so the new array needs a reference of its own for each
            // object.
            to[k] = from[k];
            if (to[k])
                to[k]->AddRef();
        }
        break;
    }
    default:
        // The remaining kinds own nothing, so their bytes are the whole value.
        std::memcpy(copy->elements(), rep_->elements(), total * elementSize(rep_->elemType));
        break;
    }
    // The count was above 1, so it cannot reach zero here and the old block needs no destroy.
    --rep_->refs;
    rep_ = copy;
}

// The pointer should be fetched again after the array has been copied: the copy shares the block,
// and a write through an older pointer would show in both.
void* VarArray::mutableData()
{
    makeUnique();
    return rep_ ? rep_->elements() : nullptr;
}

size_t VarArray::offsetOf(int32_t i) const
{
    if (!rep_ || rep_->dims != 1)
        throw EVariantBadIndexError();
    // Subtracts in 64 bits, as the difference of two int32_t values may not fit in 32. With low
    // bound 5 and count 3, index 7 gives 2, while 8 gives 3 and is refused.
    const int64_t k = int64_t(i) - rep_->low[0];
    if (k < 0 || k >= int64_t(rep_->count[0]))
        throw EVariantBadIndexError();
    return size_t(k);
}

size_t VarArray::offsetOf(int32_t i, int32_t j) const
{
    if (!rep_ || rep_->dims != 2)
        throw EVariantBadIndexError();
    const int64_t a = int64_t(i) - rep_->low[0];
    const int64_t b = int64_t(j) - rep_->low[1];
    if (a < 0 || a >= int64_t(rep_->count[0]) || b < 0 || b >= int64_t(rep_->count[1]))
        throw EVariantBadIndexError();
    // The last index varies fastest. With both low bounds 1 and counts 2 and 3, element (2, 3) is
    // at 1 * 3 + 2 = 5.
    return size_t(a) * rep_->count[1] + size_t(b);
}

// Builds a Variant from the raw slot at `at`, which must really hold a value of type t, since the
// casts are unchecked. A type not listed gives an empty Variant.
Variant readStoredValue(VarType t, const void* at)
{
    switch (t) {
#define PLATFORM_INTEGER_READ(kind, type, reader, maker) \
    case kind: return Variant::maker(*static_cast<const type*>(at));
    PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_READ)
#undef PLATFORM_INTEGER_READ
    case VT_BOOL: return Variant::fromBool(*static_cast<const VariantBool*>(at) != 0);
    case VT_ERROR: return Variant::fromError(*static_cast<const int32_t*>(at));
    case VT_R4: return Variant::fromR4(*static_cast<const float*>(at));
    case VT_R8: return Variant::fromR8(*static_cast<const double*>(at));
    case VT_CY: return Variant::fromCurrency(*static_cast<const int64_t*>(at));
    case VT_DATE: return Variant::fromDate(*static_cast<const double*>(at));
    case VT_BSTR: return Variant::fromBStr(*static_cast<const BStr*>(at));
    case VT_UNKNOWN: return Variant::fromUnknown(*static_cast<IUnknown* const*>(at));
    case VT_DISPATCH: return Variant::fromDispatch(*static_cast<IUnknown* const*>(at));
    case VT_VARIANT: return *static_cast<const Variant*>(at);
    case VT_DECIMAL: return Variant::fromDecimal(*static_cast<const Decimal*>(at));
    default: return Variant();
    }
}

namespace {

// Stores v, already of kind t, at `at`, releasing what was there.
void writeElement(VarType t, void* at, Variant&& v) noexcept
{
    switch (t) {
#define PLATFORM_INTEGER_WRITE(kind, type, reader, maker) \
    case kind: *static_cast<type*>(at) = v.reader(); break;
    PLATFORM_INTEGER_KINDS(PLATFORM_INTEGER_WRITE)
#undef PLATFORM_INTEGER_WRITE
    case VT_BOOL: *static_cast<VariantBool*>(at) = v.boolean() ? -1 : 0; break;
    case VT_ERROR: *static_cast<int32_t*>(at) = v.i4(); break;
    case VT_R4: *static_cast<float*>(at) = v.r4(); break;
    case VT_CY: *static_cast<int64_t*>(at) = v.i8(); break;
    case VT_R8: case VT_DATE: *static_cast<double*>(at) = v.r8(); break;
    case VT_BSTR: *static_cast<BStr*>(at) = v.bstr(); break;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        auto** slot = static_cast<IUnknown**>(at);
        // The new pointer gains its reference before the old one is dropped. If both are the same
        // object, its count therefore never touches zero in between.
        IUnknown* old = *slot;
        *slot = v.unknown();
        if (*slot)
            (*slot)->AddRef();
        if (old)
            old->Release();
        break;
    }
    case VT_VARIANT: *static_cast<Variant*>(at) = std::move(v); break;
    case VT_DECIMAL: *static_cast<Decimal*>(at) = v.decimal(); break;
    default: break;
    }
}

} // namespace

Variant VarArray::get(int32_t i) const
{
    // Also throws when there is no block, so rep_ may be dereferenced on the next line.
    const size_t k = offsetOf(i);
    return readStoredValue(rep_->elemType, static_cast<const char*>(rep_->elements()) + k * elementSize(rep_->elemType));
}

Variant VarArray::get(int32_t i, int32_t j) const
{
    const size_t k = offsetOf(i, j);
    return readStoredValue(rep_->elemType, static_cast<const char*>(rep_->elements()) + k * elementSize(rep_->elemType));
}

void VarArray::putAt(size_t k, Variant&& converted)
{
    // The offset k stays valid across this call, because the copy has the same bounds and layout.
    // The block address may change, so the slot is computed afterwards.
    makeUnique();
    writeElement(rep_->elemType, static_cast<char*>(rep_->elements()) + k * elementSize(rep_->elemType),
                 std::move(converted));
}

void VarArray::put(int32_t i, const Variant& value)
{
    const size_t k = offsetOf(i);
    // The copy or conversion is finished before putAt touches the array, so a failed conversion
    // leaves the elements unchanged, and `value` may even refer to one of them.
    putAt(k, rep_->elemType == VT_VARIANT ? Variant(value) : varChangeType(value, rep_->elemType));
}

void VarArray::put(int32_t i, Variant&& value)
{
    const size_t k = offsetOf(i);
    // A value already of the element type skips the conversion.
    if (rep_->elemType == VT_VARIANT || rep_->elemType == value.vt())
        putAt(k, std::move(value));
    else
        putAt(k, varChangeType(value, rep_->elemType));
}

void VarArray::put(int32_t i, int32_t j, const Variant& value)
{
    const size_t k = offsetOf(i, j);
    putAt(k, rep_->elemType == VT_VARIANT ? Variant(value) : varChangeType(value, rep_->elemType));
}

// ---- Variant ----------------------------------------------------------------------------------

Variant Variant::fromDecimal(const Decimal& d) noexcept
{
    // The decimal does not fit in the payload union: its low 64 bits go there, and the scale, sign
    // and high 32 bits go into fields beside it.
    Variant v;
    v.vt_ = VT_DECIMAL;
    v.decScale_ = d.scale;
    v.decSign_ = d.sign;
    v.decHi_ = d.hi32;
    v.u_.ui8 = d.lo64;
    return v;
}

Variant Variant::fromBStr(BStr s) noexcept
{
    Variant v;
    v.vt_ = VT_BSTR;
    // Placement new, because the union member is not a live BStr until constructed. clearSlow()
    // ends it by an explicit destructor call.
    new (&v.u_.str) BStr(std::move(s));
    return v;
}

Variant Variant::fromUString(std::u16string_view s)
{
    Variant v = fromBStr(BStr(s));
    // Both string tags use the same BStr payload, so changing the tag is enough.
    v.vt_ = VT_HOST_USTRING;
    return v;
}

Variant Variant::fromAnsiString(std::string_view bytes)
{
    Variant v;
    if (bytes.size() > UINT32_MAX)
        throwOutOfMemory();
    // The extra byte is for the closing zero; clearSlow() must count it again when it releases the
    // block.
    void* mem = smallAllocate(offsetof(AnsiRep, data) + bytes.size() + 1);
    auto* rep = static_cast<AnsiRep*>(mem);
    rep->refs = 1;
    rep->length = uint32_t(bytes.size());
    std::memcpy(rep->data, bytes.data(), bytes.size());
    rep->data[bytes.size()] = 0;
    v.vt_ = VT_HOST_ANSISTRING;
    v.u_.ansi = rep;
    return v;
}

// The view points into the shared block, so it must not outlive the last Variant holding that
// block.
std::string_view Variant::ansiString() const noexcept
{
    return u_.ansi ? std::string_view(u_.ansi->data, u_.ansi->length) : std::string_view();
}

Variant Variant::fromInterface(VarType vt, IUnknown* p) noexcept
{
    Variant v;
    v.vt_ = vt;
    v.u_.unk = p;
    if (p)
        p->AddRef();
    return v;
}

Variant Variant::fromArray(VarArray a) noexcept
{
    Variant v;
    // An array without a block becomes an empty Variant, not an array type with nothing behind it.
    if (!a)
        return v;
    // Reads the element type before the move below empties `a`.
    v.vt_ = VarType(VT_ARRAY | a.elemType());
    new (&v.u_.arr) VarArray(std::move(a));
    return v;
}

Variant Variant::fromClsid(const GUID& g)
{
    Variant v;
    // Allocated before the tag is set: if new throws, v is still empty and its destructor has
    // nothing to delete.
    v.u_.guid = new GUID(g);
    v.vt_ = VT_CLSID;
    return v;
}

Variant::Variant(const Variant& other) : Variant() { copyFrom(other); }

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        // The copy also keeps the value alive when `other` lies inside something this variant
        // owns, such as an element of its own array, which clear() may destroy.
        Variant copy(other); // may throw; this stays as it was
        clear();
        swap(copy);
    }
    return *this;
}

void Variant::copyFrom(const Variant& other)
{
    // Called on an empty variant only.
    const VarType t = other.vt_;
    // Tested before the array bit, since a type may carry both. A by-reference variant owns
    // nothing, so its bytes are copied and no count changes.
    if (t & VT_BYREF) {
        std::memcpy(static_cast<void*>(this), &other, sizeof(Variant));
        return;
    }
    if (t & VT_ARRAY) {
        new (&u_.arr) VarArray(other.u_.arr);
        vt_ = t;
        return;
    }
    switch (t) {
    case VT_BSTR:
    case VT_HOST_USTRING:
        new (&u_.str) BStr(other.u_.str);
        vt_ = t;
        return;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        u_.unk = other.u_.unk;
        if (u_.unk)
            u_.unk->AddRef();
        vt_ = t;
        return;
    case VT_HOST_ANSISTRING:
        u_.ansi = other.u_.ansi;
        if (u_.ansi)
            ++u_.ansi->refs;
        vt_ = t;
        return;
    case VT_CLSID:
        // A GUID block has no count, so every copy gets its own. The tag follows the allocation,
        // which may throw.
        u_.guid = new GUID(*other.u_.guid);
        vt_ = t;
        return;
    default:
        // Plain values, including the decimal's extra fields, are copied whole.
        std::memcpy(static_cast<void*>(this), &other, sizeof(Variant));
        return;
    }
}

void Variant::clearSlow() noexcept
{
    const VarType t = vt_;
    // The tag is reset before anything is released, so code that runs inside Release() and reaches
    // this variant finds it empty.
    vt_ = VT_EMPTY;
    if (t & VT_BYREF) {
        // nothing owned
    } else if (t & VT_ARRAY) {
        u_.arr.~VarArray();
    } else {
        switch (t) {
        case VT_BSTR:
        case VT_HOST_USTRING:
            u_.str.~BStr();
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (IUnknown* p = u_.unk) {
                u_.unk = nullptr;
                p->Release();
            }
            break;
        case VT_HOST_ANSISTRING:
            if (u_.ansi && --u_.ansi->refs == 0)
                smallRelease(u_.ansi, offsetof(AnsiRep, data) + size_t(u_.ansi->length) + 1);
            break;
        case VT_CLSID:
            delete u_.guid;
            break;
        default:
            break;
        }
    }
    // Clears what the old value left in the payload and the decimal fields, so an emptied variant
    // carries no stale pointer.
    decScale_ = decSign_ = 0;
    decHi_ = 0;
    u_.i8 = 0;
}

} // namespace orvane::platform
