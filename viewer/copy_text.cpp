#include "viewer/copy_text.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "viewer/escaped_text.h"
#include "viewer/expansion.h"

namespace kavelo {

using orvane::platform::ComPtr;
using orvane::platform::Variant;
using namespace orvane::platform; // VT_* names

namespace {

std::string documentText(orvane::IOrvane& doc) { return orvane::platform::narrow(doc.ToString()); }

ComPtr<orvane::IOrvane> documentIn(const Variant& v) noexcept
{
    return v.unknown() ? orvane::platform::query<orvane::IOrvane>(v.unknown()) : ComPtr<orvane::IOrvane>();
}

} // namespace

std::optional<std::string> CopyCaptionText(const TJSONNode* selected)
{
    if (!selected)
        return std::nullopt;
    return std::string(selected->Caption());
}

std::optional<std::string> CopyValueText(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    if (auto text = FlatScalarText(*selected))
        return text;
    if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected))
        return documentText(*doc);
    const Variant v = NodeValue(*selected);
    if (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH) {
        if (ComPtr<orvane::IOrvane> doc = documentIn(v))
            return documentText(*doc);
        return std::nullopt;
    }
    return orvane::platform::varToText(v);
}

std::optional<std::string> DoubleClickText(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    std::u16string scratch;
    if (selected->KeyText(scratch).empty())
        return documentText(*selected->Doc());
    if (auto text = FlatScalarText(*selected))
        return text;
    if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected))
        return documentText(*doc);
    const Variant v = NodeValue(*selected);
    if (v.vt() == VT_UNKNOWN) {
        if (ComPtr<orvane::IOrvane> doc = documentIn(v))
            return documentText(*doc);
    }
    return orvane::platform::varToText(v);
}

std::optional<std::string> CopyJsonText(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    orvane::WriteOptions options;
    options.indent = 2;
    options.numbers = orvane::NumberFormat::Shortest;
    std::u16string text;
    if (selected->IsFileNode() && !HoldsOnlyRootArray(*selected->Doc()))
        text = orvane::ToString(*selected->Doc(), options);
    else if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected))
        text = orvane::ValueToString(Variant::fromUnknown(doc.get()), options);
    else
        text = orvane::ValueToString(NodeValue(*selected), options);
    std::string narrow;
    narrow.reserve(text.size());
    AppendNarrowEscaped(narrow, text);
    return narrow;
}

} // namespace kavelo
