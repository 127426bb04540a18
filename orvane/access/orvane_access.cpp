// The access over the store of today: a Document is a TOrvane, its items are those ItemWalk
// visits.
#include "orvane_access.h"

#include "orvane/enumerators.h"
#include "orvane/items.h"
#include "orvane/store.h"
#include "platform/kinds.h"
#include "platform/simd_scan.h"

#include <charconv>

namespace orvane::access {

namespace {

const TOrvane& storeOf(const Document& doc) noexcept { return *reinterpret_cast<const TOrvane*>(&doc); }

} // namespace

const Document* OwnDocument(const orvane::platform::IUnknown* p) noexcept
{
    const TOrvane* own = TOrvane::From(const_cast<orvane::platform::IUnknown*>(p));
    return reinterpret_cast<const Document*>(own);
}

const orvane::platform::Variant* FindValue(const Document& doc, std::u16string_view key)
{
    // Only the lookup cache changes, which no reader observes.
    return const_cast<TOrvane&>(storeOf(doc)).Find(key);
}

size_t ReadItems(const Document& doc, int32_t after, ItemRef* out, size_t max)
{
    size_t n = 0;
    for (orvane::ItemWalk w(storeOf(doc), after); n < max && w.Next(); ++n)
        out[n] = ItemRef{&w.Key(), &w.Value(), w.Index()};
    return n;
}

const orvane::platform::VarArray* HeldArray(const orvane::platform::Variant& v) noexcept
{
    return heldArray(v);
}

size_t NarrowAscii(const char16_t* s, size_t n, char* out) noexcept
{
    return orvane::platform::simd::narrowAscii8(s, n, out);
}

char* PutIntegerText(char* p, const orvane::platform::Variant& v) noexcept
{
    char* end = nullptr;
    orvane::platform::withIntegerPayload(v, [&](auto x) { end = std::to_chars(p, p + kIntegerRoom, x).ptr; });
    return end;
}

} // namespace orvane::access
