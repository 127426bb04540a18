// The three cursors over documents, array objects and variant arrays.
#include "orvane/enumerators.h"

#include "orvane/store.h"
#include "orvane/platform/errors.h"

#include <new>

namespace orvane {

namespace {

BStr decimalKey(int64_t n)
{
    char16_t digits[24];
    char16_t* end = digits + 24;
    char16_t* p = end;
    // Negated as unsigned, so that the lowest int64, which has no positive counterpart, gives 2^63
    // without overflow. Sign and digits then take 20 characters at most.
    uint64_t m = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    // The digits are written backwards from the end of the buffer; testing after the first digit
    // makes 0 come out as "0".
    do {
        *--p = char16_t(u'0' + m % 10);
        m /= 10;
    } while (m);
    if (n < 0)
        *--p = u'-';
    return BStr(std::u16string_view(p, size_t(end - p)));
}

} // namespace

const VarArray* heldArray(const Variant& value) noexcept
{
    const VarType vt = value.vt();
    if (!(vt & orvane::platform::VT_BYREF))
        return value.isArray() ? &value.array() : nullptr;
    // Here the reference points at the array itself, so a null reference comes back as null.
    if (vt & orvane::platform::VT_ARRAY)
        return static_cast<const VarArray*>(value.byref());
    // One level of reference is followed: a target that is itself a reference counts as holding no
    // array.
    if (vt == (orvane::platform::VT_BYREF | orvane::platform::VT_VARIANT) && value.byref()) {
        const auto* target = static_cast<const Variant*>(value.byref());
        if (target->isArray() && !(target->vt() & orvane::platform::VT_BYREF))
            return &target->array();
    }
    return nullptr;
}

// ---- TJSONEnumerator ----------------------------------------------------------------------------

ComPtr<TJSONEnumerator> TJSONEnumerator::Create(TOrvane* document)
{
    // A null document is accepted and gives a cursor that is at its end from the start.
    if (document)
        document->Ready();
    TJSONEnumerator* e = new (std::nothrow) TJSONEnumerator(document);
    if (!e)
        orvane::platform::throwOutOfMemory();
    return ComPtr<TJSONEnumerator>(constructed(e));
}

bool TJSONEnumerator::Eof()
{
    if (!document_)
        return true;
    // Looks ahead without moving the cursor. On the last current item this is still false; it
    // turns true once MoveNext has gone past it. Before the first MoveNext the search starts at
    // item 0.
    const int32_t count = document_->ItemCount();
    int32_t at = position_ < 0 ? 0 : position_;
    while (at < count && !document_->IsCurrent(at))
        ++at;
    return at >= count;
}

bool TJSONEnumerator::MoveNext()
{
    if (!document_)
        return false;
    if (position_ < INT32_MAX) // past the end it keeps counting, up to where int32 ends
        ++position_;
    // Stale items are passed over: with items 0 and 2 current and 1 stale, the cursor goes from 0
    // to 2. The count is read again at each step, so items appended during the walk are reached
    // too.
    while (position_ < document_->ItemCount() && !document_->IsCurrent(position_))
        ++position_;
    return position_ < document_->ItemCount();
}

int32_t TJSONEnumerator::at() const
{
    // Staleness is not tested here, so an item that went stale after MoveNext reached it can still
    // be read and written.
    if (position_ < 0 || !document_ || position_ >= document_->ItemCount())
        throw ERangeError();
    return position_;
}

BStr TJSONEnumerator::Key()
{
    const int32_t i = at();
    return document_->KeyAt(i);
}

Variant TJSONEnumerator::Value()
{
    const int32_t i = at();
    const Variant& value = document_->Values()[i];
    return orvane::platform::orOutOfMemory([&] { return Variant(value); });
}

void TJSONEnumerator::SetValue(const Variant& value)
{
    const int32_t i = at();
    Variant& item = document_->Values()[i];
    // Copied before the item is touched, so a failed copy leaves the old value in place. After the
    // swap the old value is destroyed with the local.
    Variant copy = orvane::platform::orOutOfMemory([&] { return Variant(value); });
    item.swap(copy); // the item stays stale if it was: a cursor does not revive items
}

Variant& TJSONEnumerator::ValueRef()
{
    const int32_t i = at();
    return document_->Values()[i];
}

// ---- TJSONArrayEnumerator -----------------------------------------------------------------------

TJSONArrayEnumerator::TJSONArrayEnumerator(ComPtr<IJSONArray> source) : source_(std::move(source))
{
    limit_ = source_ ? source_->Count() : 0;
    // An empty or null source starts at 0, which makes Eof true at once; with -1 it would report
    // an element to come.
    position_ = limit_ > 0 ? -1 : 0;
}

ComPtr<TJSONArrayEnumerator> TJSONArrayEnumerator::Create(ComPtr<IJSONArray> source)
{
    TJSONArrayEnumerator* e = orvane::platform::orOutOfMemory([&] { return new TJSONArrayEnumerator(std::move(source)); });
    return ComPtr<TJSONArrayEnumerator>(constructed(e));
}

bool TJSONArrayEnumerator::MoveNext()
{
    if (position_ < INT32_MAX)
        ++position_;
    return position_ < limit_;
}

BStr TJSONArrayEnumerator::Key() { return decimalKey(position_); }

Variant TJSONArrayEnumerator::Value()
{
    if (!source_)
        throw ERangeError();
    return source_->GetItem(position_);
}

void TJSONArrayEnumerator::SetValue(const Variant& value)
{
    if (!source_)
        throw ERangeError();
    source_->SetItem(position_, value);
}

Variant& TJSONArrayEnumerator::ValueRef()
{
    if (!source_)
        throw ERangeError();
    return source_->ItemRef(position_);
}

// ---- TVarArrayEnumerator ------------------------------------------------------------------------

TVarArrayEnumerator::TVarArrayEnumerator(Variant& source, const VarArray& array) noexcept : source_(&source)
{
    const int64_t low = array.lowBound(1);
    // With low bound 5 and 3 elements, the limit is 8 and the position starts at 4, so the first
    // MoveNext lands on 5. An empty array starts at its low bound, where Eof is already true.
    limit_ = low + array.count(1);
    cachedPosition_ = low - 1;
    position_ = low < limit_ ? low - 1 : low;
}

ComPtr<TVarArrayEnumerator> TVarArrayEnumerator::Create(Variant& source)
{
    // Arrays held by reference are accepted too, as heldArray looks through the reference.
    const VarArray* array = heldArray(source);
    if (!array || array->dims() != 1)
        throw EJSONException(kMultiDimensional);
    TVarArrayEnumerator* e = new (std::nothrow) TVarArrayEnumerator(source, *array);
    if (!e)
        orvane::platform::throwOutOfMemory();
    return ComPtr<TVarArrayEnumerator>(constructed(e));
}

VarArray& TVarArrayEnumerator::array() const noexcept
{
    // The source held a one-dimensional array when the cursor was made and must still hold it.
    return *const_cast<VarArray*>(heldArray(*source_));
}

int32_t TVarArrayEnumerator::index() const
{
    if (position_ < INT32_MIN || position_ > INT32_MAX || !heldArray(*source_))
        throw orvane::platform::EVariantBadIndexError();
    return int32_t(position_);
}

bool TVarArrayEnumerator::MoveNext()
{
    ++position_;
    return position_ < limit_;
}

BStr TVarArrayEnumerator::Key() { return decimalKey(position_); }

Variant TVarArrayEnumerator::Value()
{
    // Taken before array() is used, because index() is what raises the error when the variant no
    // longer holds an array.
    const int32_t i = index();
    return orvane::platform::orOutOfMemory([&] { return array().get(i); });
}

void TVarArrayEnumerator::SetValue(const Variant& value)
{
    const int32_t i = index();
    orvane::platform::orOutOfMemory([&] { array().put(i, value); });
}

Variant& TVarArrayEnumerator::ValueRef()
{
    // Calls at one position return the same Variant, including whatever the caller wrote into it;
    // later changes to the array element are not seen until the cursor moves.
    if (position_ != cachedPosition_) {
        Variant element = orvane::platform::orOutOfMemory([&] { return array().get(index()); });
        // The element is fetched before either field changes, so a failed read leaves the previous
        // value and its position matched.
        current_.swap(element);
        cachedPosition_ = position_;
    }
    return current_;
}

} // namespace orvane
