#include "viewer/captions.h"

#include "orvane/enumerators.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "orvane/platform/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelo {

using platform::BStr;
using platform::ComPtr;
using platform::Variant;
using platform::VarType;
using namespace platform; // VT_* names

namespace {

constexpr size_t kPreviewLimit = 255;   // a preview stops taking items at this length
constexpr size_t kPreviewString = 30;   // string values longer than this are cut to it
constexpr size_t kPreviewOther = 32;    // other values longer than this are cut to 30

// Caption text under construction at the front of a buffer kept by the caller. Room is made
// once for a piece of known greatest length, which is then written without further checks; the
// buffer only ever grows, so a caller that keeps it makes captions without allocating.
class CaptionText {
public:
    CaptionText(std::string& buffer, size_t length) noexcept
        : buf_(buffer), data_(buffer.data()), size_(buffer.size()), length_(length)
    {
    }
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    size_t size() const noexcept { return length_; }
    std::string_view view() const noexcept { return {data_, length_}; }
    // Where the next n bytes go; write up to n there, then call done() with the end.
    char* room(size_t n)
    {
        if (size_ - length_ < n)
            grow(n);
        return data_ + length_;
    }
    void done(const char* end) noexcept { length_ = size_t(end - data_); }
    // The start of the text and the end of the room made so far, for a writer that keeps its
    // own place between pieces (until the next room() or append()).
    const char* begin() const noexcept { return data_; }
    const char* roomEnd() const noexcept { return data_ + size_; }
    void append(std::string_view s)
    {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        done(p + s.size());
    }
    void truncate(size_t n) noexcept { length_ = n; }
    char& at(size_t i) noexcept { return data_[i]; }
    // Leaves the buffer holding exactly the text.
    void finish() noexcept { buf_.resize(length_); }

private:
    void grow(size_t n)
    {
        buf_.resize(std::max(length_ + n, size_ * 2 + 256));
        data_ = buf_.data();
        size_ = buf_.size();
    }

    std::string& buf_;
    char* data_;
    size_t size_;
    size_t length_;
};

// For a caller that keeps its text as a std::string: the string is the text again on every way
// out (shrinking allocates nothing).
struct FinishText {
    CaptionText& text;
    ~FinishText() { text.finish(); }
};

template <size_t N>
char* put(char* p, const char (&s)[N]) noexcept
{
    std::memcpy(p, s, N - 1);
    return p + N - 1;
}

// Bytes of narrow text per UTF-16 unit, at most: a pair of units gives four bytes in UTF-8.
size_t narrowRatio(int cp) noexcept { return cp == CP_UTF8 ? 3 : 1; }

// The narrow form of text that is not all ASCII, at p.
char* narrowOther(char* p, std::u16string_view text, int cp)
{
    platform::forEachNarrowByte(text, cp, [&](uint8_t b) { *p++ = char(b); });
    return p;
}

// The low byte of each of four UTF-16 units, in order.
inline uint32_t lowBytes(uint64_t units) noexcept
{
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFFu;
    return uint32_t(units | (units >> 16));
}

// The narrow form of text at p, which has room for text.size() * narrowRatio(cp) bytes.
[[gnu::always_inline]] inline char* narrowInto(char* p, std::u16string_view text, int cp)
{
    // ASCII is the same in both code pages: copied straight, several units at a time while
    // they last; the rest through the code page.
    size_t i = 0;
    const size_t n = text.size();
    const char16_t* s = text.data();
#if defined(__SSE2__)
    for (; n - i >= 8; i += 8, p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i high = _mm_and_si128(units, _mm_set1_epi16(int16_t(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(units, units));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 4; i += 4, p += 4) {
            uint64_t units;
            std::memcpy(&units, s + i, 8);
            if (units & 0xFF80FF80FF80FF80u)
                break;
            const uint32_t bytes = lowBytes(units);
            std::memcpy(p, &bytes, 4);
        }
    }
    for (; i < n; ++i) {
        if (s[i] >= 0x80)
            return narrowOther(p, text.substr(i), cp);
        *p++ = char(s[i]);
    }
    return p;
}

void appendNarrow(CaptionText& out, std::u16string_view text, int cp)
{
    out.done(narrowInto(out.room(text.size() * narrowRatio(cp)), text, cp));
}

// The narrow forms of the keys met in one run of captions (one expansion). Parsed documents
// share one string for every occurrence of a key, so the keys of many records are narrowed
// once. Entries are told apart by where the key's text lies, so a cache may only serve keys
// that stay alive and unchanged while it lives: those of the records of our own documents that
// the values being captioned hold.
class KeyCache {
public:
    KeyCache() noexcept = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    // The narrow key at p, with room as narrowInto needs and kCopy bytes at least.
    char* put(char* p, std::u16string_view key, int cp)
    {
        if (key.size() > kCopy)
            return narrowInto(p, key, cp);
        Entry& e = entries_[(reinterpret_cast<uintptr_t>(key.data()) >> 4) % kEntries];
        if (e.text != key.data() || e.units != key.size()) {
            // Narrowed into p, which has room enough, then kept if it fits.
            const size_t bytes = size_t(narrowInto(p, key, cp) - p);
            if (bytes > kCopy)
                return p + bytes;
            e.text = key.data();
            e.units = uint32_t(key.size());
            e.bytes = uint32_t(bytes);
            std::memcpy(e.narrow, p, bytes);
        }
        std::memcpy(p, e.narrow, kCopy); // the whole entry: a fixed size copies fastest
        return p + e.bytes;
    }

    static constexpr size_t kCopy = 24;

private:
    static constexpr size_t kEntries = 128;
    struct Entry {
        const char16_t* text = nullptr;
        uint32_t units = 0;
        uint32_t bytes = 0;
        char narrow[kCopy] = {};
    };
    Entry entries_[kEntries];
};

const char* shortName(VarType low) noexcept
{
    switch (low) {
    case VT_EMPTY:
    case VT_NULL: return "null";
    case VT_I2: return "i16";
    case VT_I4: return "i32";
    case VT_R4: return "f32";
    case VT_R8: return "f64";
    case VT_CY: return "c";
    case VT_DATE: return "ts";
    case VT_BSTR: return "str";
    case VT_DISPATCH: return "obj";
    case VT_BOOL: return "bool";
    case VT_VARIANT: return "var";
    case VT_UNKNOWN: return "obj";
    case VT_DECIMAL: return "dec";
    case VT_I1: return "i8";
    case VT_UI1: return "u8";
    case VT_UI2: return "u16";
    case VT_UI4: return "u32";
    case VT_I8: return "i64";
    case VT_UI8: return "u64";
    case VT_CLSID: return "uuid";
    case VT_HOST_ANSISTRING: return "str";
    default: return nullptr;
    }
}

// The kind name at p (at most four bytes).
char* putKindName(char* p, VarType type) noexcept
{
    if (const char* name = shortName(VarType(type & VT_TYPEMASK))) {
        const size_t n = std::strlen(name);
        std::memcpy(p, name, n);
        return p + n;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = hex[(type >> shift) & 0xF];
    return p;
}

constexpr size_t kIntRoom = 24;

template <class Int>
char* putInt(char* p, Int v) noexcept
{
    return std::to_chars(p, p + kIntRoom, v).ptr;
}

// The text form of integers at p (at most kIntRoom bytes); null for every other kind.
char* putIntText(char* p, const Variant& v) noexcept
{
    switch (v.vt()) {
    case VT_I1: return putInt(p, int(v.i1()));
    case VT_UI1: return putInt(p, unsigned(v.ui1()));
    case VT_I2: return putInt(p, int(v.i2()));
    case VT_UI2: return putInt(p, unsigned(v.ui2()));
    case VT_I4:
    case VT_INT: return putInt(p, v.i4());
    case VT_UI4:
    case VT_UINT: return putInt(p, v.ui4());
    case VT_I8: return putInt(p, v.i8());
    case VT_UI8: return putInt(p, v.ui8());
    default: return nullptr;
    }
}

// The general format of a float at p, narrowed (the locale's separator may lie outside ASCII):
// at most kFloatRoom bytes.
constexpr size_t kFloatRoom = 24 * 3;

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Floats with few decimals, the common case in real files, without the general conversion.
// With t = |v| × 10^k as computed and q the integer nearest to it (below 10^15, so of at most 15
// digits): when |t - q| < 3e-16 t, D = q / 10^k lies within 4.2e-16 |v| of |v| (the product's
// rounding included), closer than half the spacing of 15-digit numbers near |v| (over 5e-16 |v|).
// So D is what rounding |v| to 15 digits gives, and its text is q's digits with the separator k
// places from the end. Null when no k up to 9 fits, or when |v| is too small for fixed notation.
char* putShortFloat(char* p, double v, int cp)
{
    const double a = std::fabs(v);
    if (!(a >= 1e-3 && a < 1e15))
        return nullptr;
    for (int k = 0; k < int(std::size(kPow10)); ++k) {
        const double t = a * kPow10[k];
        if (t >= 1e15)
            return nullptr;
        // t + 0.5 is exact below 2^52, so truncating it rounds t to the nearest integer.
        const int64_t q = int64_t(t + 0.5);
        if (q >= 1'000'000'000'000'000)
            return nullptr;
        if (std::fabs(t - double(q)) >= t * 3e-16)
            continue;
        char digits[kIntRoom];
        char* const end = putInt(digits, q);
        int n = int(end - digits);
        // The decimals without trailing zeros; q may end in zeros only when k is 0.
        int decimals = k;
        while (decimals > 0 && n > 0 && digits[n - 1] == '0') {
            --n;
            --decimals;
        }
        if (v < 0)
            *p++ = '-';
        const int whole = n - decimals; // digits before the separator, none when below 1
        if (whole > 0) {
            std::memcpy(p, digits, size_t(whole));
            p += whole;
        } else {
            *p++ = '0';
        }
        if (decimals > 0) {
            const char16_t sep = platform::decimalSeparator();
            p = narrowInto(p, std::u16string_view(&sep, 1), cp);
            for (int z = whole; z < 0; ++z)
                *p++ = '0';
            const int from = whole > 0 ? whole : 0;
            std::memcpy(p, digits + from, size_t(n - from));
            p += n - from;
        }
        return p;
    }
    return nullptr;
}

char* putFloatText(char* p, const Variant& v, int cp)
{
    const double value = v.vt() == VT_R8 ? v.r8() : double(v.r4());
    if (char* end = putShortFloat(p, value, cp))
        return end;
    thread_local std::u16string wide;
    wide.clear();
    platform::appendFloatGeneral(wide, value, platform::decimalSeparator());
    return narrowInto(p, wide, cp);
}

// The text form of a value: integers, floats and Booleans straight; strings narrowed without a
// wide copy; the general conversion for the rest.
void appendText(CaptionText& out, const Variant& v, int cp)
{
    if (char* p = putIntText(out.room(kIntRoom), v)) {
        out.done(p);
        return;
    }
    switch (v.vt()) {
    case VT_BOOL: out.append(v.boolean() ? "True" : "False"); return;
    case VT_BSTR: appendNarrow(out, v.bstr().view(), cp); return;
    case VT_R8:
    case VT_R4: out.done(putFloatText(out.room(kFloatRoom), v, cp)); return;
    default: out.append(platform::varToText(v)); return;
    }
}

// Our own document behind p, or null: what TOrvane::From answers, without the general cast's
// walk over the bases. TOrvane is final, so the dynamic type alone decides.
const orvane::TOrvane* ownDocument(const platform::IUnknown* p) noexcept
{
    if (!p || typeid(*p) != typeid(orvane::TOrvane))
        return nullptr;
    return static_cast<const orvane::TOrvane*>(dynamic_cast<const void*>(p));
}

ComPtr<orvane::IJSONEnumerator> newEnumerator(orvane::IOrvane& doc)
{
    auto enumerable = platform::query<orvane::IJSONEnumerable>(static_cast<platform::IUnknown*>(&doc));
    if (!enumerable)
        throw EIntfCastError();
    return enumerable->NewEnumerator();
}

// A string value in a preview, from its narrow text at `text` (`length` bytes, of which only
// the first kPreviewString + 1 matter): whole between quotes, or cut and followed by "...".
// The room at text reaches at least three bytes past kPreviewString.
char* closePreviewString(char* text, size_t length) noexcept
{
    if (length <= kPreviewString) {
        text[length] = '"';
        return text + length + 1;
    }
    const size_t cut = CutText(std::string_view(text, std::min(length, kPreviewString + 1)), kPreviewString).size();
    return put(text + cut, "...");
}

// Room for what putPreviewValue writes: for a string its colon, blank and quote, its first
// kPreviewString + 1 units narrowed, and "..."; more than a kind name and a number take.
constexpr size_t kValueRoom = 3 + (kPreviewString + 1) * 3 + 3;
static_assert(kValueRoom >= 2 + 4 + 2 + kFloatRoom && kValueRoom >= 2 + 4 + 2 + kIntRoom);

// What a preview shows of a value, after its key, at p (room for kValueRoom bytes), for the
// kinds that documents hold; null for the others, which appendOtherPreviewValue writes.
[[gnu::always_inline]] inline char* putPreviewValue(char* p, const Variant& value, int cp)
{
    const VarType u = value.vt();
    switch (u) {
    case VT_EMPTY:
    case VT_NULL:
        return p;
    case VT_BSTR: {
        // Only as much is narrowed as can be shown: every UTF-16 unit gives at least one byte, so
        // kPreviewString + 1 units tell whether the whole is longer. A character of a multi-byte
        // code page split there lies past the cut.
        p = put(p, ": \"");
        return closePreviewString(p, size_t(narrowInto(p, value.bstr().view().substr(0, kPreviewString + 1), cp) - p));
    }
    case VT_BOOL:
        return value.boolean() ? put(p, ": true") : put(p, ": false");
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return put(p, ":?");
    case VT_R8:
    case VT_R4: {
        // Neither numbers nor floats are ever long enough to be cut.
        p = put(p, " (");
        return putFloatText(put(putKindName(p, u), ") "), value, cp);
    }
    default:
        break;
    }
    if (u >= 0x2000 && u <= 0x2FFF) {
        p = putInt(put(p, ":[#"), value.array().count(1));
        *p++ = ']';
        return p;
    }
    char* kind = put(putKindName(put(p, " ("), u), ") ");
    return putIntText(kind, value);
}

void appendOtherPreviewValue(CaptionText& out, const Variant& value, int cp)
{
    const VarType u = value.vt();
    thread_local std::string scratch;
    CaptionText text(scratch, 0);
    if (u == VT_HOST_ANSISTRING) {
        appendText(text, value, cp);
        char* p = put(out.room(3 + kPreviewString + 3), ": \"");
        const size_t length = std::min(text.size(), kPreviewString + 1);
        std::memcpy(p, text.view().data(), length);
        out.done(closePreviewString(p, length));
        return;
    }
    char* p = put(out.room(2 + 4 + 2), " (");
    p = putKindName(p, u);
    out.done(put(p, ") "));
    try {
        appendText(text, value, cp);
    } catch (const platform::EVariantTypeCastError&) {
        text.truncate(0);
        text.append("?");
    }
    if (text.size() > kPreviewOther) {
        out.append(CutText(text.view(), kPreviewString));
        out.append("...");
    } else {
        out.append(text.view());
    }
}

// One item of a preview: ", ", the key narrowed, then what its value shows.
void appendPreviewItem(CaptionText& out, std::u16string_view key, const Variant& value, int cp)
{
    char* p = put(out.room(2 + key.size() * narrowRatio(cp) + kValueRoom), ", ");
    p = narrowInto(p, key, cp);
    if (char* end = putPreviewValue(p, value, cp)) {
        out.done(end);
        return;
    }
    out.done(p);
    appendOtherPreviewValue(out, value, cp);
}

// The preview's end: its first comma becomes "{", then "}" when every item was shown, else
// " ...".
void closePreview(CaptionText& out, size_t start, bool allShown)
{
    out.at(start) = '{';
    out.append(allShown ? "}" : " ...");
}

// Our own documents are walked through their records, which the cursor would visit in the
// same order (storage order, current records only).
void appendRecordsPreview(CaptionText& out, const orvane::TOrvane& doc, int cp, KeyCache* keys)
{
    const int32_t count = doc.ItemCount();
    int32_t i = 0;
    while (i < count && !doc.IsCurrent(i))
        ++i;
    if (i == count) {
        out.append("{}");
        return;
    }
    const size_t start = out.size();
    const size_t ratio = narrowRatio(cp);
    // The place is kept here between items; the text learns it only when it must make room.
    char* p = out.room(0);
    for (; i < count; ++i) {
        if (!doc.IsCurrent(i))
            continue;
        // The record reached stays unshown: the cursor would stand on it, not at its end.
        if (size_t(p - out.begin()) - start >= kPreviewLimit) {
            out.done(p);
            closePreview(out, start, false);
            return;
        }
        const orvane::TDocItem& item = doc.Item(i);
        const std::u16string_view key = item.Key.view();
        static_assert(kValueRoom >= KeyCache::kCopy, "a cached key is copied whole, into the room past it");
        const size_t need = 2 + key.size() * ratio + kValueRoom;
        if (size_t(out.roomEnd() - p) < need) {
            out.done(p);
            p = out.room(need);
        }
        p = put(p, ", ");
        p = keys ? keys->put(p, key, cp) : narrowInto(p, key, cp);
        if (char* end = putPreviewValue(p, item.Value, cp)) {
            p = end;
        } else {
            out.done(p);
            appendOtherPreviewValue(out, item.Value, cp);
            p = out.room(0);
        }
    }
    out.done(p);
    closePreview(out, start, true);
}

void appendEnumeratedPreview(CaptionText& out, orvane::IOrvane& doc, int cp)
{
    ComPtr<orvane::IJSONEnumerator> e = newEnumerator(doc);
    if (e->Eof()) {
        out.append("{}");
        return;
    }
    const size_t start = out.size();
    while (e->MoveNext()) {
        if (out.size() - start >= kPreviewLimit)
            break;
        appendPreviewItem(out, e->Key().view(), e->ValueRef(), cp);
    }
    if (out.size() == start) {
        out.append("{}");
        return;
    }
    closePreview(out, start, e->Eof());
}

void appendObjectPreview(CaptionText& out, orvane::IOrvane& doc, int cp)
{
    if (const orvane::TOrvane* own = ownDocument(&doc))
        appendRecordsPreview(out, *own, cp, nullptr);
    else
        appendEnumeratedPreview(out, doc, cp);
}

// The caption of an object reference of kind t (VT_UNKNOWN or VT_DISPATCH); answers the mark.
bool appendObjectCaption(CaptionText& out, VarType t, platform::IUnknown* p, int cp, KeyCache* keys = nullptr)
{
    if (p) {
        // Our own document needs no interface query (its answer would be yes).
        if (const orvane::TOrvane* own = ownDocument(p)) {
            out.append(" ");
            appendRecordsPreview(out, *own, cp, keys);
            return true;
        }
        if (ComPtr<orvane::IOrvane> doc = platform::query<orvane::IOrvane>(p)) {
            out.append(" ");
            appendObjectPreview(out, *doc, cp);
            return true;
        }
    }
    char* w = put(out.room(2 + 4 + 4), " (");
    w = putKindName(w, t);
    out.done(put(w, ")???"));
    return false;
}

bool appendValueCaption(CaptionText& out, const Variant& value, int cp, KeyCache* keys = nullptr)
{
    const VarType t = value.vt();
    if (t & VT_ARRAY) {
        // An array held by reference counts the array it refers to.
        const platform::VarArray* a = orvane::heldArray(value);
        const int32_t n = a ? a->count(1) : 0;
        if (n > 0) {
            char* p = put(out.room(2 + 4 + 1 + kIntRoom + 1), " [");
            p = putKindName(p, t);
            *p++ = '#';
            p = putInt(p, n);
            *p++ = ']';
            out.done(p);
            return true;
        }
        out.append(" []");
        return false;
    }
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
        out.append(" (null)");
        return false;
    case VT_BSTR:
    case VT_HOST_ANSISTRING: {
        out.append(" (str) ");
        const size_t start = out.size();
        appendText(out, value, cp);
        bool replaced = false;
        for (size_t i = start; i < out.size(); ++i) {
            if (static_cast<unsigned char>(out.at(i)) < 32) {
                out.at(i) = ' ';
                replaced = true;
            }
        }
        return replaced;
    }
    case VT_BOOL:
        out.append(value.boolean() ? " (bool) true" : " (bool) false");
        return false;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return appendObjectCaption(out, t, value.unknown(), cp, keys);
    default: {
        char* p = put(out.room(2 + 4 + 2), " (");
        p = putKindName(p, t);
        out.done(put(p, ") "));
        appendText(out, value, cp);
        return false;
    }
    }
}

} // namespace

std::string KindName(VarType type)
{
    char name[4];
    return std::string(name, putKindName(name, type));
}

std::string_view CutText(std::string_view text, size_t limit) noexcept
{
    if (text.size() <= limit)
        return text;
    size_t n = limit;
    if (platform::codePage() == platform::CP_UTF8) {
        // Back off over continuation bytes so that the cut falls before a character's lead byte.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return text.substr(0, n);
}

void AppendObjectPreview(std::string& out, orvane::IOrvane& doc, std::string& /*scratch*/)
{
    CaptionText text(out, out.size());
    FinishText finish{text};
    appendObjectPreview(text, doc, platform::codePage());
}

std::string ObjectPreview(orvane::IOrvane& doc)
{
    std::string p;
    std::string scratch;
    AppendObjectPreview(p, doc, scratch);
    return p;
}

bool AppendValueCaption(std::string& out, const Variant& value)
{
    CaptionText text(out, out.size());
    FinishText finish{text};
    return appendValueCaption(text, value, platform::codePage());
}

ValueCaption CaptionOfValue(std::string_view label, const Variant& value)
{
    ValueCaption r;
    r.caption.assign(label);
    r.hasChildren = AppendValueCaption(r.caption, value);
    return r;
}

void ShowValue(TNodeTree& tree, TJSONNode& node, ComPtr<orvane::IOrvane> doc, BStr key, int32_t index,
               const Variant& value)
{
    node.Doc = std::move(doc);
    node.Key = std::move(key);
    node.Index = index;
    ValueCaption c = CaptionOfValue(node.Caption(), value);
    tree.SetCaption(&node, c.caption);
    tree.SetHasChildren(&node, c.hasChildren);
}

namespace {

// One node for an item of doc under parent: labelled by the key narrowed, captioned from value.
void appendItemNode(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc, const BStr& key, const Variant& value,
                    std::string& buffer, int cp)
{
    CaptionText text(buffer, 0);
    appendNarrow(text, key.view(), cp);
    const size_t labelLength = text.size();
    bool mark;
    try {
        mark = appendValueCaption(text, value, cp);
    } catch (...) {
        // As if the node had been added with its label and the caption had failed afterwards.
        TJSONNode* node = tree.Append(parent, text.view().substr(0, labelLength));
        node->Doc = &doc;
        node->Key = key;
        throw;
    }
    TJSONNode* node = tree.Append(parent, text.view(), mark);
    node->Doc = &doc;
    node->Key = key;
}

// "#" and the element's index, as a label.
void putIndexLabel(CaptionText& out, int64_t i)
{
    char* p = out.room(1 + kIntRoom);
    *p++ = '#';
    out.done(putInt(p, i));
}

} // namespace

void AppendItemNodes(TNodeTree& tree, TJSONNode* parent, orvane::IOrvane& doc)
{
    const int cp = platform::codePage();
    std::string buffer;
    if (const orvane::TOrvane* own = ownDocument(&doc)) {
        // A current record's value is what GetItem answers for its key (keys are stored once),
        // read here without the copy.
        for (int32_t i = 0; i < own->ItemCount(); ++i) {
            if (own->IsCurrent(i)) {
                const orvane::TDocItem& item = own->Item(i);
                appendItemNode(tree, parent, doc, item.Key, item.Value, buffer, cp);
            }
        }
        return;
    }
    ComPtr<orvane::IJSONEnumerator> e = newEnumerator(doc);
    while (e->MoveNext()) {
        const BStr key = e->Key();
        const Variant value = doc.GetItem(key.view());
        appendItemNode(tree, parent, doc, key, value, buffer, cp);
    }
}

void AppendElementNodes(TNodeTree& tree, TJSONNode& node, const platform::VarArray& array)
{
    if (!array)
        return;
    const int32_t lo = array.lowBound(1);
    const int32_t hi = array.highBound(1);
    if (hi < lo)
        return;
    const size_t count = size_t(int64_t(hi) - lo + 1);
    tree.ReserveChildren(&node, count);
    orvane::IOrvane* doc = node.Doc.get();
    const BStr& key = node.Key;
    const int cp = platform::codePage();
    const VarType type = array.elemType();
    // Elements of one dimension are read in place when they are variants or object references;
    // every other kind through the element get, which also refuses an array of two dimensions.
    const bool oneDimension = array.dims() == 1;
    const auto* variants = oneDimension && type == VT_VARIANT ? static_cast<const Variant*>(array.data()) : nullptr;
    const auto* objects = oneDimension && (type == VT_UNKNOWN || type == VT_DISPATCH)
                              ? static_cast<platform::IUnknown* const*>(array.data())
                              : nullptr;
    std::string buffer;
    // The array holds every document whose keys the cache serves, and nothing changes them.
    KeyCache keys;
    for (size_t c = 0; c < count; ++c) {
        const int64_t i = int64_t(lo) + int64_t(c);
        Variant got;
        if (!variants && !objects)
            got = array.get(int32_t(i));
        CaptionText text(buffer, 0);
        putIndexLabel(text, i);
        const size_t labelLength = text.size();
        bool mark;
        try {
            if (variants)
                mark = appendValueCaption(text, variants[c], cp, &keys);
            else if (objects)
                mark = appendObjectCaption(text, type, objects[c], cp, &keys);
            else
                mark = appendValueCaption(text, got, cp, &keys);
        } catch (...) {
            // As if the node had been added with its label and the caption had failed afterwards.
            TJSONNode* child = tree.Append(&node, text.view().substr(0, labelLength));
            child->Doc = doc;
            child->Key = key;
            child->Index = int32_t(c);
            throw;
        }
        TJSONNode* child = tree.Append(&node, text.view(), mark);
        child->Doc = doc;
        child->Key = key;
        child->Index = int32_t(c);
    }
}

} // namespace kavelo
