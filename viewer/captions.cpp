#include "viewer/captions.h"

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/numtext.h"

#include <charconv>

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

void appendKindName(std::string& out, VarType type)
{
    if (const char* name = shortName(VarType(type & VT_TYPEMASK))) {
        out += name;
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(type >> shift) & 0xF];
}

void appendInt(std::string& out, int64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendNarrow(std::string& out, std::u16string_view text)
{
    // ASCII needs no table: copied straight, the rest through the code page.
    size_t i = 0;
    const size_t n = text.size();
    const size_t start = out.size();
    out.resize(start + n);
    char* p = out.data() + start;
    while (i < n && text[i] < 0x80) {
        p[i] = char(text[i]);
        ++i;
    }
    if (i == n)
        return;
    out.resize(start + i);
    char buf[256];
    size_t used = 0;
    platform::forEachNarrowByte(text.substr(i), platform::codePage(), [&](uint8_t b) {
        if (used == sizeof buf) {
            out.append(buf, used);
            used = 0;
        }
        buf[used++] = char(b);
    });
    out.append(buf, used);
}

// The text form of integers and Booleans without the detour through wide text; the general
// conversion for the rest.
void appendText(std::string& out, const Variant& v)
{
    switch (v.vt()) {
    case VT_I1: appendInt(out, v.i1()); return;
    case VT_UI1: appendInt(out, v.ui1()); return;
    case VT_I2: appendInt(out, v.i2()); return;
    case VT_UI2: appendInt(out, v.ui2()); return;
    case VT_I4:
    case VT_INT: appendInt(out, v.i4()); return;
    case VT_UI4:
    case VT_UINT: appendInt(out, v.ui4()); return;
    case VT_I8: appendInt(out, v.i8()); return;
    case VT_UI8: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.ui8());
        out.append(buf, r.ptr);
        return;
    }
    case VT_BOOL: out += v.boolean() ? "True" : "False"; return;
    case VT_BSTR: appendNarrow(out, v.bstr().view()); return;
    case VT_R8:
    case VT_R4: {
        thread_local std::u16string wide;
        wide.clear();
        platform::appendFloatGeneral(wide, v.vt() == VT_R8 ? v.r8() : double(v.r4()), platform::decimalSeparator());
        appendNarrow(out, wide);
        return;
    }
    default: out += platform::varToText(v); return;
    }
}

// The narrow form of text, but only as far as its first limit + 1 bytes: enough to tell whether
// the whole is longer than limit, without narrowing a long string to show 30 characters of it.
void appendNarrowPrefix(std::string& out, std::u16string_view text, size_t limit)
{
    const size_t start = out.size();
    // Every UTF-16 unit gives at least one byte, so limit + 1 units always suffice. A cut inside
    // a character of a multi-byte code page is undone by CutText later.
    appendNarrow(out, text.substr(0, limit + 1));
    if (out.size() - start > limit + 1)
        out.resize(start + limit + 1);
}

// The text form of a string value, narrowed, without the wide copy that the general conversion
// makes.
void appendStringText(std::string& out, const Variant& v) { appendText(out, v); }

bool isDocumentKind(VarType t) noexcept { return t == VT_DISPATCH || t == VT_UNKNOWN; }

ComPtr<orvane::IOrvane> documentOf(const Variant& v) noexcept
{
    if (!isDocumentKind(v.vt()) || !v.unknown())
        return {};
    return platform::query<orvane::IOrvane>(v.unknown());
}

ComPtr<orvane::IJSONEnumerator> newEnumerator(orvane::IOrvane& doc)
{
    auto enumerable = platform::query<orvane::IJSONEnumerable>(static_cast<platform::IUnknown*>(&doc));
    if (!enumerable)
        throw EIntfCastError();
    return enumerable->NewEnumerator();
}

void appendPreviewItem(std::string& p, const Variant& value, std::string& scratch)
{
    const VarType u = value.vt();
    if (u == VT_EMPTY || u == VT_NULL)
        return;
    if (u == VT_BSTR || u == VT_HOST_ANSISTRING) {
        scratch.clear();
        if (u == VT_BSTR)
            appendNarrowPrefix(scratch, value.bstr().view(), kPreviewString);
        else
            appendStringText(scratch, value);
        p += ": \"";
        if (scratch.size() <= kPreviewString) {
            p += scratch;
            p += '"';
        } else {
            p += CutText(scratch, kPreviewString);
            p += "...";
        }
        return;
    }
    if (u == VT_BOOL) {
        p += value.boolean() ? ": true" : ": false";
        return;
    }
    if (isDocumentKind(u)) {
        p += ":?";
        return;
    }
    if (u >= 0x2000 && u <= 0x2FFF) {
        p += ":[#";
        appendInt(p, value.array().count(1));
        p += ']';
        return;
    }
    p += " (";
    appendKindName(p, u);
    p += ") ";
    scratch.clear();
    try {
        appendText(scratch, value);
    } catch (const platform::EVariantTypeCastError&) {
        scratch = "?";
    }
    if (scratch.size() > kPreviewOther) {
        p += CutText(scratch, kPreviewString);
        p += "...";
    } else {
        p += scratch;
    }
}

} // namespace

std::string KindName(VarType type)
{
    std::string s;
    appendKindName(s, type);
    return s;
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

void AppendObjectPreview(std::string& out, orvane::IOrvane& doc, std::string& scratch)
{
    ComPtr<orvane::IJSONEnumerator> e = newEnumerator(doc);
    if (e->Eof()) {
        out += "{}";
        return;
    }
    const size_t start = out.size();
    while (e->MoveNext()) {
        if (out.size() - start >= kPreviewLimit)
            break;
        out += ", ";
        appendNarrow(out, e->Key().view());
        appendPreviewItem(out, e->ValueRef(), scratch);
    }
    if (out.size() == start) {
        out += "{}";
        return;
    }
    out[start] = '{';
    out += e->Eof() ? "}" : " ...";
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
    const VarType t = value.vt();
    if (t & VT_ARRAY) {
        const int32_t n = value.array().count(1);
        if (n > 0) {
            out += " [";
            appendKindName(out, t);
            out += '#';
            appendInt(out, n);
            out += ']';
            return true;
        }
        out += " []";
        return false;
    }
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
        out += " (null)";
        return false;
    case VT_BSTR:
    case VT_HOST_ANSISTRING: {
        out += " (str) ";
        const size_t start = out.size();
        appendStringText(out, value);
        bool replaced = false;
        for (size_t i = start; i < out.size(); ++i) {
            if (static_cast<unsigned char>(out[i]) < 32) {
                out[i] = ' ';
                replaced = true;
            }
        }
        return replaced;
    }
    case VT_BOOL:
        out += value.boolean() ? " (bool) true" : " (bool) false";
        return false;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (ComPtr<orvane::IOrvane> doc = documentOf(value)) {
            out += ' ';
            thread_local std::string scratch;
            AppendObjectPreview(out, *doc, scratch);
            return true;
        }
        out += " (";
        appendKindName(out, t);
        out += ")???";
        return false;
    default:
        out += " (";
        appendKindName(out, t);
        out += ") ";
        appendText(out, value);
        return false;
    }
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
    // The caption is made whole before the node, so that it is stored once.
    scratch.assign(label);
    bool mark;
    try {
        mark = AppendValueCaption(scratch, value);
    } catch (...) {
        // As if the node had been added with its label and the caption had failed afterwards.
        TJSONNode* node = tree.Append(parent, label);
        node->Doc = doc;
        node->Key = key;
        node->Index = index;
        throw;
    }
    TJSONNode* node = tree.Append(parent, scratch);
    node->Doc = doc;
    node->Key = key;
    node->Index = index;
    if (mark)
        tree.SetHasChildren(node, true);
    return node;
}

} // namespace kavelo
