#include "viewer/copy_text.h"

#include "orvane_access.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "viewer/escaped_text.h"
#include "viewer/expansion.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kavelo {

using orvane::platform::ComPtr;
using orvane::platform::Variant;
using namespace orvane::platform; // VT_* names

namespace {

CopyWriter plainWriter(std::string text)
{
    return [text = std::move(text)](ITextPieces& out) { out.Append(text); };
}

// A document's compact JSON text (ToString), narrowed.
CopyWriter documentWriter(ComPtr<orvane::IOrvane> doc)
{
    return [doc = std::move(doc)](ITextPieces& out) {
        TNarrowingSink sink(out, TNarrowingSink::Lost::Replaced);
        orvane::WriteOptions options;
        options.threads = 0;
        orvane::WriteUtf8(*doc, sink, options);
    };
}

ComPtr<orvane::IOrvane> documentIn(const Variant& v) noexcept
{
    return v.unknown() ? orvane::platform::query<orvane::IOrvane>(v.unknown()) : ComPtr<orvane::IOrvane>();
}

// An array has no text form: the conversion error of its kind, raised for an array read from a
// flat record without making it (the documents of a large array would be made only to fail).
void failIfFlatArray(const TJSONNode& node)
{
    if (const VarType kind = FlatArrayKind(node))
        throw orvane::platform::EVariantTypeCastError(
            orvane::platform::variantCastMessage(orvane::platform::varTypeName(kind), "String"));
}

// The indented text of a document whose only item is an array under the empty key, as the text
// of that array: the document's opening "{", line break, indentation and "\"\": " left out,
// then one step of indentation after each line break, which takes the closing "}" too, and the
// last line break. The writer breaks lines for the layout alone (strings hold theirs escaped).
class TRootArraySink final : public orvane::IJSONSink {
public:
    static constexpr size_t kOpening = 8; // {\n  "":
    static constexpr size_t kStep = 2;

    explicit TRootArraySink(orvane::IJSONSink& out) : out_(out) {}
    void Write(const char* bytes, size_t count) override
    {
        buffer_.resize(count + 1);
        char* o = buffer_.data();
        if (held_)
            *o++ = heldByte_;
        const char* p = bytes;
        const char* const end = bytes + count;
        while (p < end) {
            if (skip_ != 0) {
                const size_t k = std::min(skip_, size_t(end - p));
                p += k;
                skip_ -= k;
                continue;
            }
            const char* lineBreak = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* const stop = lineBreak ? lineBreak + 1 : end;
            std::memcpy(o, p, size_t(stop - p));
            o += stop - p;
            p = stop;
            if (lineBreak)
                skip_ = kStep;
        }
        // The last byte waits: at the end it is the document's last line break.
        held_ = o != buffer_.data();
        if (held_)
            heldByte_ = *--o;
        if (o != buffer_.data())
            out_.Write(buffer_.data(), size_t(o - buffer_.data()));
    }

private:
    orvane::IJSONSink& out_;
    size_t skip_ = kOpening;
    std::string buffer_;
    bool held_ = false;
    char heldByte_ = 0;
};

// Whether the node stands for its document's only item, an array under the empty key: the top
// node of an array file (the one top-level node of one file, or the file node of one of
// several), found without making the array. Its text is written from the document, so that an
// array read from the flat record is not made for it.
bool isRootArray(const TJSONNode& node)
{
    if (node.Parent() || !orvane::access::IsLibraryDocument(node.Doc()))
        return false;
    if (node.IsFileNode())
        return HoldsOnlyRootArray(*node.Doc());
    std::u16string scratch;
    return node.NodeKind() == TJSONNode::Kind::Item && node.Tree().TopLevelCount() == 1 &&
           node.KeyText(scratch).empty() && FlatArrayKind(node) != VT_EMPTY;
}

std::string writtenText(const std::optional<CopyWriter>& write)
{
    TJoinedText joined;
    (*write)(joined);
    return std::move(joined.text);
}

std::optional<std::string> textOf(const std::optional<CopyWriter>& write)
{
    if (!write)
        return std::nullopt;
    return writtenText(write);
}

} // namespace

std::optional<std::string> CopyCaptionText(const TJSONNode* selected)
{
    if (!selected)
        return std::nullopt;
    return std::string(selected->Caption());
}

std::optional<CopyWriter> CopyValueWriter(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    if (auto text = FlatScalarText(*selected))
        return plainWriter(std::move(*text));
    if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected))
        return documentWriter(std::move(doc));
    failIfFlatArray(*selected);
    const Variant v = NodeValue(*selected);
    if (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH) {
        if (ComPtr<orvane::IOrvane> doc = documentIn(v))
            return documentWriter(std::move(doc));
        return std::nullopt;
    }
    return plainWriter(orvane::platform::varToText(v));
}

std::optional<CopyWriter> DoubleClickWriter(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    std::u16string scratch;
    if (selected->KeyText(scratch).empty())
        return documentWriter(ComPtr<orvane::IOrvane>(selected->Doc()));
    if (auto text = FlatScalarText(*selected))
        return plainWriter(std::move(*text));
    if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected))
        return documentWriter(std::move(doc));
    failIfFlatArray(*selected);
    const Variant v = NodeValue(*selected);
    if (v.vt() == VT_UNKNOWN) {
        if (ComPtr<orvane::IOrvane> doc = documentIn(v))
            return documentWriter(std::move(doc));
    }
    return plainWriter(orvane::platform::varToText(v));
}

std::optional<CopyWriter> CopyJsonWriter(const TJSONNode* selected)
{
    if (!selected || !selected->HasDoc())
        return std::nullopt;
    orvane::WriteOptions options;
    options.indent = 2;
    options.numbers = orvane::NumberFormat::Shortest;
    options.threads = 0;
    // The whole document, its root array, or one value of it (held once, shared by the copies
    // of the writer).
    ComPtr<orvane::IOrvane> whole;
    bool rootArray = false;
    std::shared_ptr<const Variant> value;
    if (isRootArray(*selected)) {
        whole = ComPtr<orvane::IOrvane>(selected->Doc());
        rootArray = true;
    } else if (selected->IsFileNode() && !HoldsOnlyRootArray(*selected->Doc())) {
        whole = ComPtr<orvane::IOrvane>(selected->Doc());
    } else if (ComPtr<orvane::IOrvane> doc = FlatObjectCopy(*selected)) {
        value = std::make_shared<const Variant>(Variant::fromUnknown(doc.get()));
    } else {
        value = std::make_shared<const Variant>(NodeValue(*selected));
    }
    return [whole, rootArray, value, options](ITextPieces& out) {
        try {
            TNarrowingSink sink(out, TNarrowingSink::Lost::Escaped);
            if (rootArray) {
                TRootArraySink array(sink);
                orvane::WriteUtf8(*whole, array, options);
            } else if (whole) {
                orvane::WriteUtf8(*whole, sink, options);
            } else {
                orvane::WriteValueUtf8(*value, sink, options);
            }
        } catch (const TNarrowingSink::EReplacementSeen&) {
            // A U+FFFD of the text, or a surrogate without its partner that the UTF-8 writer
            // wrote as one: only the UTF-16 text tells which, and the escape keeps the latter.
            out.Restart();
            const std::u16string text = rootArray ? orvane::ValueToString(whole->GetItem(u""), options)
                                        : whole   ? orvane::ToString(*whole, options)
                                                  : orvane::ValueToString(*value, options);
            // Narrowed in slices, none ending between the halves of a pair.
            std::string narrow;
            for (size_t at = 0; at < text.size();) {
                size_t end = std::min(text.size(), at + orvane::kWriteChunkBytes);
                if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
                    --end;
                narrow.clear();
                AppendNarrowEscaped(narrow, std::u16string_view(text).substr(at, end - at));
                out.Append(narrow);
                at = end;
            }
        }
    };
}

std::optional<std::string> CopyValueText(const TJSONNode* selected) { return textOf(CopyValueWriter(selected)); }

std::optional<std::string> DoubleClickText(const TJSONNode* selected) { return textOf(DoubleClickWriter(selected)); }

std::optional<std::string> CopyJsonText(const TJSONNode* selected) { return textOf(CopyJsonWriter(selected)); }

} // namespace kavelo
