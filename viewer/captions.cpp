#include "viewer/captions.h"

#include "orvane/enumerators.h"
#include "orvane/store.h"
#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <typeinfo>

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
    CaptionText(std::string& buffer, size_t length) noexcept : buf_(buffer), length_(length) {}
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    size_t size() const noexcept { return length_; }
    std::string_view view() const noexcept { return {buf_.data(), length_}; }
    // Where the next n bytes go; write up to n there, then call done() with the end.
    char* room(size_t n)
    {
        if (buf_.size() - length_ < n)
            grow(n);
        return buf_.data() + length_;
    }
    void done(const char* end) noexcept { length_ = size_t(end - buf_.data()); }
    void append(std::string_view s)
    {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        done(p + s.size());
    }
    void truncate(size_t n) noexcept { length_ = n; }
    char& at(size_t i) noexcept { return buf_[i]; }
    // Leaves the buffer holding exactly the text.
    void finish() noexcept { buf_.resize(length_); }

private:
    void grow(size_t n) { buf_.resize(std::max(length_ + n, buf_.size() * 2 + 256)); }

    std::string& buf_;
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

// The narrow form of text at p, which has room for text.size() * narrowRatio(cp) bytes.
char* narrowInto(char* p, std::u16string_view text, int cp)
{
    // ASCII is the same in both code pages: copied straight, eight units at a time while they
    // last; the rest through the code page.
    size_t i = 0;
    const size_t n = text.size();
    const char16_t* s = text.data();
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 8; i += 8, p += 8) {
            uint64_t a, b;
            std::memcpy(&a, s + i, 8);
            std::memcpy(&b, s + i + 4, 8);
            if ((a | b) & 0xFF80FF80FF80FF80u)
                break;
            // The low byte of each unit, four units to a word.
            auto low = [](uint64_t x) {
                x = (x | (x >> 8)) & 0x0000FFFF0000FFFFu;
                return uint32_t(x | (x >> 16));
            };
            const uint32_t first = low(a), second = low(b);
            std::memcpy(p, &first, 4);
            std::memcpy(p + 4, &second, 4);
        }
    }
    while (i < n && s[i] < 0x80)
        *p++ = char(s[i++]);
    if (i < n)
        platform::forEachNarrowByte(text.substr(i), cp, [&](uint8_t b) { *p++ = char(b); });
    return p;
}

void appendNarrow(CaptionText& out, std::u16string_view text, int cp)
{
    out.done(narrowInto(out.room(text.size() * narrowRatio(cp)), text, cp));
}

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

bool isFloat(VarType t) noexcept { return t == VT_R8 || t == VT_R4; }

// The general format of a float, narrowed (the locale's separator may lie outside ASCII).
void appendFloatText(CaptionText& out, const Variant& v, int cp)
{
    thread_local std::u16string wide;
    wide.clear();
    platform::appendFloatGeneral(wide, v.vt() == VT_R8 ? v.r8() : double(v.r4()), platform::decimalSeparator());
    appendNarrow(out, wide, cp);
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
    case VT_R4: appendFloatText(out, v, cp); return;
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

// What a preview shows of one item's value, after its key.
void appendPreviewValue(CaptionText& out, const Variant& value, int cp)
{
    const VarType u = value.vt();
    switch (u) {
    case VT_EMPTY:
    case VT_NULL:
        return;
    case VT_BSTR: {
        // Only as much is narrowed as can be shown: every UTF-16 unit gives at least one byte, so
        // kPreviewString + 1 units tell whether the whole is longer. A character of a multi-byte
        // code page split there lies past the cut.
        const std::u16string_view s = value.bstr().view().substr(0, kPreviewString + 1);
        char* p = put(out.room(3 + s.size() * narrowRatio(cp) + 3), ": \"");
        const size_t length = size_t(narrowInto(p, s, cp) - p);
        out.done(closePreviewString(p, length));
        return;
    }
    case VT_HOST_ANSISTRING: {
        thread_local std::string scratch;
        CaptionText text(scratch, 0);
        appendText(text, value, cp);
        char* p = put(out.room(3 + kPreviewString + 3), ": \"");
        const size_t length = std::min(text.size(), kPreviewString + 1);
        std::memcpy(p, text.view().data(), length);
        out.done(closePreviewString(p, length));
        return;
    }
    case VT_BOOL:
        out.append(value.boolean() ? ": true" : ": false");
        return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        out.append(":?");
        return;
    default:
        break;
    }
    if (u >= 0x2000 && u <= 0x2FFF) {
        char* p = put(out.room(3 + kIntRoom + 1), ":[#");
        p = putInt(p, value.array().count(1));
        *p++ = ']';
        out.done(p);
        return;
    }
    char* p = put(out.room(2 + 4 + 2 + kIntRoom), " (");
    p = putKindName(p, u);
    p = put(p, ") ");
    // Integers and floats never exceed the cut; they are written in place.
    if (char* end = putIntText(p, value)) {
        out.done(end);
        return;
    }
    out.done(p);
    if (isFloat(u)) {
        appendFloatText(out, value, cp);
        return;
    }
    thread_local std::string scratch;
    CaptionText text(scratch, 0);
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
    char* p = put(out.room(2 + key.size() * narrowRatio(cp)), ", ");
    out.done(narrowInto(p, key, cp));
    appendPreviewValue(out, value, cp);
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
void appendRecordsPreview(CaptionText& out, const orvane::TOrvane& doc, int cp)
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
    for (; i < count; ++i) {
        if (!doc.IsCurrent(i))
            continue;
        // The record reached stays unshown: the cursor would stand on it, not at its end.
        if (out.size() - start >= kPreviewLimit) {
            closePreview(out, start, false);
            return;
        }
        const orvane::TDocItem& item = doc.Item(i);
        appendPreviewItem(out, item.Key.view(), item.Value, cp);
    }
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
        appendRecordsPreview(out, *own, cp);
    else
        appendEnumeratedPreview(out, doc, cp);
}

// The caption of an object reference of kind t (VT_UNKNOWN or VT_DISPATCH); answers the mark.
bool appendObjectCaption(CaptionText& out, VarType t, platform::IUnknown* p, int cp)
{
    if (p) {
        // Our own document needs no interface query (its answer would be yes).
        if (const orvane::TOrvane* own = ownDocument(p)) {
            out.append(" ");
            appendRecordsPreview(out, *own, cp);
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

bool appendValueCaption(CaptionText& out, const Variant& value, int cp)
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
        return appendObjectCaption(out, t, value.unknown(), cp);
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

TJSONNode* AppendValueNode(TNodeTree& tree, TJSONNode* parent, std::string_view label, orvane::IOrvane* doc,
                           const BStr& key, int32_t index, const Variant& value, std::string& scratch)
{
    // The caption is made whole before the node, so that it is stored once; scratch only ever
    // grows, so the captions of a whole expansion are made in the same room.
    CaptionText text(scratch, 0);
    text.append(label);
    bool mark;
    try {
        mark = appendValueCaption(text, value, platform::codePage());
    } catch (...) {
        // As if the node had been added with its label and the caption had failed afterwards.
        TJSONNode* node = tree.Append(parent, label);
        node->Doc = doc;
        node->Key = key;
        node->Index = index;
        throw;
    }
    TJSONNode* node = tree.Append(parent, text.view(), mark);
    node->Doc = doc;
    node->Key = key;
    node->Index = index;
    return node;
}

namespace {

// "#" and the element's index, as a label.
void putIndexLabel(CaptionText& out, int64_t i)
{
    char* p = out.room(1 + kIntRoom);
    *p++ = '#';
    out.done(putInt(p, i));
}

} // namespace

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
                mark = appendValueCaption(text, variants[c], cp);
            else if (objects)
                mark = appendObjectCaption(text, type, objects[c], cp);
            else
                mark = appendValueCaption(text, got, cp);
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
