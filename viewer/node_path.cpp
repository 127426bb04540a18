#include "viewer/node_path.h"

#include "orvane/platform/codepage.h"
#include "orvane_access.h"

#include <array>
#include <vector>

namespace kavelo {

namespace {

bool isIdentifier(std::u16string_view key) noexcept
{
    if (key.empty())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char16_t c = key[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    // jq's keywords cannot follow a dot in every version of jq.
    static constexpr std::array<std::u16string_view, 19> keywords = {
        u"__loc__", u"and", u"as",     u"break",  u"catch", u"def",    u"elif",   u"else", u"end", u"foreach",
        u"if",      u"import", u"include", u"label", u"module", u"or", u"reduce", u"then", u"try"};
    for (std::u16string_view k : keywords)
        if (key == k)
            return false;
    return true;
}

void appendUnitEscape(std::string& out, char16_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xF];
}

void appendQuoted(std::string& out, std::u16string_view key)
{
    out += '"';
    for (size_t i = 0; i < key.size();) {
        const char16_t c = key[i];
        switch (c) {
        case u'"': out += "\\\""; ++i; continue;
        case u'\\': out += "\\\\"; ++i; continue;
        case u'\n': out += "\\n"; ++i; continue;
        case u'\t': out += "\\t"; ++i; continue;
        case u'\r': out += "\\r"; ++i; continue;
        case u'\b': out += "\\b"; ++i; continue;
        case u'\f': out += "\\f"; ++i; continue;
        default: break;
        }
        if (c < 0x20) {
            appendUnitEscape(out, c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        const size_t units = (c >= 0xD800 && c <= 0xDBFF && i + 1 < key.size() && key[i + 1] >= 0xDC00 && key[i + 1] <= 0xDFFF) ? 2 : 1;
        const std::u16string_view one = key.substr(i, units);
        const std::string narrowed = orvane::platform::narrow(one);
        // A character the code page lacks comes back as its default character (or, for a lone
        // surrogate under UTF-8, as U+FFFD): it is written as its escape instead.
        const bool lost = narrowed.find_first_not_of(orvane::platform::DEFAULT_CHAR) == std::string::npos
                          || (units == 1 && c >= 0xD800 && c <= 0xDFFF);
        if (lost) {
            for (char16_t u : one)
                appendUnitEscape(out, u);
        } else {
            out += narrowed;
        }
        i += units;
    }
    out += '"';
}

// Whether the node's value is an array, read from its document: in place from ours, since a
// copy would duplicate the whole array; through GetItem from any other.
bool valueIsArray(const TJSONNode& node)
{
    if (const orvane::access::Document* own = orvane::access::OwnDocument(node.Doc.get())) {
        const orvane::platform::Variant* v = orvane::access::FindValue(*own, node.Key.view());
        return v && v->isArray();
    }
    return node.Doc->GetItem(node.Key.view()).isArray();
}

// Whether a node with the empty key stands for its file's own array: the loader keeps a file's
// top-level array as the only item of its document, under the empty key.
bool isFileArray(const TJSONNode& node)
{
    if (!node.Key.empty() || node.Index != -1)
        return false;
    const TJSONNode* parent = node.Parent();
    if (parent && !parent->IsFileNode())
        return false;
    return node.Row() == 0 && !node.NextSibling() && valueIsArray(node);
}

} // namespace

std::string KeyPathComponent(std::u16string_view key)
{
    std::string out;
    if (key.empty()) {
        out = "[\"\"]";
    } else if (isIdentifier(key)) {
        out = '.';
        for (char16_t c : key)
            out += char(c);
    } else {
        out = '.';
        appendQuoted(out, key);
    }
    return out;
}

std::optional<std::string> NodePath(const TJSONNode* node)
{
    if (!node || !node->Doc)
        return std::nullopt;
    // Components from the node up to its file, then joined from the top down.
    std::vector<std::string> parts;
    for (const TJSONNode* n = node; n && !n->IsFileNode(); n = n->Parent()) {
        if (n->Index != -1)
            parts.push_back("[" + std::to_string(n->Index) + "]");
        else if (!n->Doc)
            return std::nullopt;
        else if (!isFileArray(*n))
            parts.push_back(KeyPathComponent(n->Key.view()));
    }
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        path += *it;
    if (path.empty() || path[0] == '[')
        path.insert(0, 1, '.');
    return path;
}

} // namespace kavelo
