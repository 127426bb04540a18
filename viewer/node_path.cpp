/*
 * Turns a node of the tree into a jq-style path text and finds the node that such a text names,
 * with a vector of PathStep between the two forms. Writing climbs from the node through its
 * parents and reverses the steps; reading parses the text from left to right, then descends from
 * the file one step at a time, having children made where they are not there yet. Both directions
 * pass over the node of a file's own array without a step, so they have to agree on which node
 * that is.
 */
#include "viewer/node_path.h"

#include "orvane/platform/codepage.h"
#include "orvane_access.h"
#include "viewer/escaped_text.h"
#include "viewer/expansion.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kavelo {

namespace {

// Accepts ASCII letters, digits and the underscore, with no digit in front: "a1" can follow a dot
// bare, "1a" has to be quoted. KeyPathComponent relies on the ASCII limit when it narrows such a
// key unit by unit.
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
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            ++i;
            continue;
        }
        // A run up to the next character that needs an escape of its own.
        size_t j = i + 1;
        // The unit at i needs no escape here, so the run holds at least one unit and the loop
        // advances. Surrogates do not end a run, so both halves of a pair reach
        // AppendNarrowEscaped together.
        while (j < key.size() && key[j] >= 0x20 && key[j] != u'"' && key[j] != u'\\')
            ++j;
        AppendNarrowEscaped(out, key.substr(i, j - i));
        i = j;
    }
    out += '"';
}

// Whether the node's value is an array, read from its document: in place from ours, since a
// copy would duplicate the whole array; through GetItem from any other.
bool valueIsArray(const TJSONNode& node)
{
    if (node.NodeKind() != TJSONNode::Kind::Fixed)
        return ValueIsArray(node);
    if (const orvane::access::Document* own = orvane::access::OwnDocument(node.Doc())) {
        const orvane::platform::Variant* v = orvane::access::FindValue(*own, node.Key());
        return v && v->isArray();
    }
    return node.Doc()->GetItem(node.Key()).isArray();
}

// Whether a node with the empty key stands for its file's own array: the loader keeps a file's
// top-level array as the only item of its document, under the empty key.
bool isFileArray(const TJSONNode& node)
{
    // The cheap tests come first and the value is read last. An empty key beside other items, or
    // deeper than the file's top level, is an ordinary member and gets its own step.
    std::u16string scratch;
    if (!node.KeyText(scratch).empty() || node.Index() != -1)
        return false;
    const TJSONNode* parent = node.Parent();
    if (parent && !parent->IsFileNode())
        return false;
    return node.Row() == 0 && !node.NextSibling() && valueIsArray(node);
}

} // namespace

// Gives [""] for the empty key, .name for a plain identifier, and ."a b" for any other key,
// keywords such as "end" included.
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

// Returns none for a node without a document, or when an ancestor below the file has neither an
// index nor a document. A file node itself gives an empty list, which is a valid path and differs
// from none.
std::optional<std::vector<PathStep>> NodePathSteps(const TJSONNode* node)
{
    if (!node || !node->HasDoc())
        return std::nullopt;
    // Steps from the node up to its file, then turned to run from the top down.
    std::vector<PathStep> steps;
    std::u16string scratch;
    for (const TJSONNode* n = node; n && !n->IsFileNode(); n = n->Parent()) {
        if (n->Index() != -1) {
            PathStep step;
            step.isIndex = true;
            step.index = uint64_t(n->Index());
            steps.push_back(std::move(step));
        } else if (!n->HasDoc()) {
            return std::nullopt;
        } else if (!isFileArray(*n)) {
            PathStep step;
            // The key is copied because KeyText may return a view into scratch, which the next
            // round overwrites.
            step.key = std::u16string(n->KeyText(scratch));
            steps.push_back(std::move(step));
        }
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The steps items, 0, name give ".items[0].name".
std::string PathText(const std::vector<PathStep>& steps)
{
    std::string path;
    for (const PathStep& step : steps) {
        if (step.isIndex)
            path += "[" + std::to_string(step.index) + "]";
        else
            path += KeyPathComponent(step.key);
    }
    // A path has to begin with a dot for the reader to accept it: no steps give ".", and a leading
    // bracket such as [0] becomes ".[0]".
    if (path.empty() || path[0] == '[')
        path.insert(0, 1, '.');
    return path;
}

std::optional<std::string> NodePath(const TJSONNode* node)
{
    const auto steps = NodePathSteps(node);
    if (!steps)
        return std::nullopt;
    return PathText(*steps);
}

namespace {

bool isBlank(char16_t c) noexcept
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isIdentifierStart(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads the path's text from left to right; `pos` counts UTF-16 units of the whole text, so
// that a complaint names the character the user sees.
class PathReader {
public:
    explicit PathReader(std::u16string_view text) : text_(text)
    {
        // Trailing blanks go first, so a text of nothing but blanks leaves both positions at 0 and
        // read() reports the missing dot at character 1.
        while (end_ > 0 && isBlank(text_[end_ - 1]))
            --end_;
        while (pos_ < end_ && isBlank(text_[pos_]))
            ++pos_;
    }

    ParsedPath read()
    {
        if (pos_ >= end_ || text_[pos_] != u'.')
            return fail("A path starts with \".\"");
        // True until one step or dot has been handled. It lets "." alone mean the file itself,
        // while ".a." fails with a key expected at character 4.
        bool first = true;
        while (pos_ < end_) {
            const char16_t c = text_[pos_];
            if (c == u'.') {
                ++pos_;
                if (pos_ >= end_) {
                    if (first)
                        break;
                    return fail("Expected a key after \".\"");
                }
                const char16_t d = text_[pos_];
                if (isIdentifierStart(d)) {
                    PathStep step;
                    while (pos_ < end_ && (isIdentifierStart(text_[pos_]) || isDigit(text_[pos_])))
                        step.key += text_[pos_++];
                    result_.steps.push_back(std::move(step));
                } else if (d == u'"') {
                    PathStep step;
                    if (!quoted(step.key))
                        return std::move(result_);
                    result_.steps.push_back(std::move(step));
                } else if (d != u'[') {
                    return fail("Expected a key, a quoted key or \"[\" after \".\"");
                }
            } else if (c == u'[') {
                ++pos_;
                PathStep step;
                if (pos_ < end_ && isDigit(text_[pos_])) {
                    step.isIndex = true;
                    while (pos_ < end_ && isDigit(text_[pos_])) {
                        const uint64_t digit = uint64_t(text_[pos_++] - u'0');
                        // The test precedes the multiplication so that it cannot wrap. An index
                        // too large for 64 bits stays at UINT64_MAX whatever digits follow, and
                        // childAt then finds it beyond any child count.
                        step.index = step.index > (UINT64_MAX - digit) / 10 ? UINT64_MAX : step.index * 10 + digit;
                    }
                } else if (pos_ < end_ && text_[pos_] == u'"') {
                    if (!quoted(step.key))
                        return std::move(result_);
                } else {
                    return fail("Expected an index or a quoted key after \"[\"");
                }
                if (pos_ >= end_ || text_[pos_] != u']')
                    return fail("Expected \"]\"");
                ++pos_;
                result_.steps.push_back(std::move(step));
            } else {
                return fail("Expected \".\" or \"[\"");
            }
            first = false;
        }
        return std::move(result_);
    }

private:
    ParsedPath fail(const std::string& what)
    {
        // Starts from an empty ParsedPath, so the steps read before the error are dropped and a
        // failed parse carries just its complaint.
        ParsedPath failed;
        failed.error = what + " at character " + std::to_string(pos_ + 1);
        return failed;
    }

    // A quoted key from its opening quote at pos_; false (with result_ set to the complaint)
    // when it is cut short or holds a bad escape.
    bool quoted(std::u16string& key)
    {
        const size_t open = pos_++;
        while (pos_ < end_) {
            const char16_t c = text_[pos_];
            if (c == u'"') {
                ++pos_;
                return true;
            }
            if (c != u'\\') {
                key += c;
                ++pos_;
                continue;
            }
            // Remembers the backslash, since pos_ moves past the two-character escape before it is
            // judged; a bad escape sets pos_ back so that the complaint points at the backslash. A
            // backslash at the very end reads as code 0 and fails like an unknown escape.
            const size_t escape = pos_;
            const char16_t e = pos_ + 1 < end_ ? text_[pos_ + 1] : u'\0';
            pos_ += 2;
            switch (e) {
            case u'"': key += u'"'; continue;
            case u'\\': key += u'\\'; continue;
            case u'/': key += u'/'; continue;
            case u'b': key += u'\b'; continue;
            case u'f': key += u'\f'; continue;
            case u'n': key += u'\n'; continue;
            case u'r': key += u'\r'; continue;
            case u't': key += u'\t'; continue;
            case u'u': {
                unsigned unit = 0;
                bool good = pos_ + 4 <= end_;
                for (size_t k = 0; good && k < 4; ++k) {
                    const int h = hexValue(text_[pos_ + k]);
                    good = h >= 0;
                    unit = unit * 16 + unsigned(h);
                }
                if (good) {
                    // Adds one UTF-16 unit, so a character outside the basic plane is written as
                    // two such escapes, one for each surrogate.
                    key += char16_t(unit);
                    pos_ += 4;
                    continue;
                }
                break;
            }
            default: break;
            }
            pos_ = escape;
            result_ = fail("Bad escape in a quoted key");
            return false;
        }
        // Points the complaint at the opening quote instead of the end of the text: for ."ab it
        // names character 2.
        pos_ = open;
        result_ = fail("Unterminated quoted key");
        return false;
    }

    std::u16string_view text_;
    size_t pos_ = 0;
    size_t end_ = text_.size();
    ParsedPath result_;
};

// Whether the node's children were made or can be, with values among them.
bool childrenReady(TJSONNode& node, const MakeChildren& makeChildren)
{
    if (node.ChildrenLoaded())
        return true;
    // Asked before anything is made, so a path that tries to step into a string or an empty
    // container fails without expanding that node.
    if (!node.HasChildren() || !ExpansionListsValues(node))
        return false;
    makeChildren(node);
    return true;
}

TJSONNode* childAt(TNodeTree& tree, TJSONNode* parent, const PathStep& step)
{
    const int count = tree.ChildCount(parent);
    if (step.isIndex) {
        // Compared in 64 bits before the index is narrowed to int; after this test it fits.
        if (step.index >= uint64_t(count))
            return nullptr;
        TJSONNode* c = tree.Child(parent, int(step.index));
        // A document's items also sit at rows but carry index -1, so ".[0]" finds nothing in an
        // object.
        return c->Index() == int32_t(step.index) ? c : nullptr;
    }
    // Children listed as a range over their parent's value are looked at without their nodes: no
    // element or part has a key, and only an item whose key matches is made and looked at.
    ValueRange range;
    const bool listed = RangeOfChildren(tree, parent, range);
    if (listed && range.kind != ValueRange::Items && range.kind != ValueRange::FlatItems)
        return nullptr;
    // Keeps its place between rows, so walking a flat record forward does not begin again at the
    // record's start for each key.
    RangeCursor cursor;
    std::u16string scratch;
    for (int row = 0; row < count; ++row) {
        // Rows whose nodes exist skip this filter and go straight to the full test below. An
        // unmade row is passed over by its key alone, which keeps a search in a large document
        // from making a node per item.
        if (listed && !tree.IsMade(parent, row)
            && RangeChildKey(cursor.At(tree, range, uint32_t(row)), scratch) != std::u16string_view(step.key))
            continue;
        TJSONNode* c = tree.Child(parent, row);
        // The first match in row order wins. The file's own array is refused even for an empty
        // key, as it has no step in a written path.
        if (c->Index() == -1 && c->HasDoc() && c->KeyText(scratch) == std::u16string_view(step.key) && !isFileArray(*c))
            return c;
    }
    return nullptr;
}

std::string missing(const TJSONNode* at, const PathStep& step)
{
    // Names the last node that was reached, as in ".items has no element 9"; the top level, where
    // there is no node, is written ".".
    std::string text = at ? NodePath(at).value_or(".") : ".";
    if (step.isIndex) {
        text += " has no element " + std::to_string(step.index);
    } else {
        text += " has no member ";
        appendQuoted(text, step.key);
    }
    return text;
}

} // namespace

ParsedPath ParseNodePath(std::u16string_view text)
{
    return PathReader(text).read();
}

PathTarget FindNodeAtPath(TNodeTree& tree, TJSONNode* file, const std::vector<PathStep>& steps,
                          const MakeChildren& makeChildren)
{
    PathTarget target;
    TJSONNode* at = file;
    // A file node with an empty path is the answer itself, and its children need not be made.
    if (steps.empty() && at) {
        target.node = target.reached = at;
        return target;
    }
    // The file's own array stands for the file: its node has no step of its own.
    if (!at || childrenReady(*at, makeChildren)) {
        if (tree.ChildCount(at) == 1 && isFileArray(*tree.Child(at, 0)))
            at = tree.Child(at, 0);
    }
    target.reached = at;
    if (steps.empty()) {
        if (at)
            target.node = at;
        else
            target.failure = "The file itself has no node: its members are the top-level nodes";
        return target;
    }
    for (const PathStep& step : steps) {
        // The null test must come first, because childrenReady takes its node by reference. A
        // position that cannot be expanded gives the same failure as a child that does not exist.
        TJSONNode* next = (!at || childrenReady(*at, makeChildren)) ? childAt(tree, at, step) : nullptr;
        if (!next) {
            target.failure = missing(at, step);
            return target;
        }
        // reached moves along with each step found, so after a failure it still holds the deepest
        // node on the path, while node stays unset.
        at = target.reached = next;
    }
    target.node = at;
    return target;
}

} // namespace kavelo
