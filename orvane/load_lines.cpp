// JSON Lines: every line a record by itself, the records one array under the empty key. Such
// files often hold millions of small records (logs, exports), so one parser reads them all, from
// the file's bytes; a record read from a flat record holds copies of its strings, so that the
// loader's buffer goes once the file is read.
#include "orvane/load_lines.h"

#include "orvane/parse_text.h"
#include "orvane/parser.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace orvane::loading {

namespace {

using orvane::platform::VarType;

// The unit after a line, where the closing "}" of its wrapping (or the "]" after a value read by
// itself) goes while it is parsed, and back afterwards: the line breaks still place an error.
template <class Unit>
struct Closing {
    Unit* at;
    Unit was;
    explicit Closing(Unit* p) noexcept : at(p), was(*p) {}
    void put(char c) noexcept { *at = Unit(c); }
    ~Closing() { *at = was; }
};

// Reads records: a line that starts with "{" as a document, any other as the value of the empty
// key, by the lenient rules.
class Records {
public:
    Records(const ParseOptions& options, size_t textLength) : options_(options), parser_(options, textLength) {}

    // parse(parser, doc, flat) parses the line into doc, the line wrapped when it is a value,
    // and returns whether the root's "}" was read; value(parser, out) reads a value line as a
    // value alone, when it is one (RecordParser::ParseValue).
    template <class Parse, class Value>
    Variant read(bool wrapped, Parse&& parse, Value&& value)
    {
        if (wrapped) {
            // Most value lines hold a value alone, which needs no document.
            Variant v;
            if (value(parser_, v))
                return v;
        }
        if (!wrapped) {
            ComPtr<TOrvane> doc = TOrvane::Create();
            doc->SetArraysAsObjects(options_.arraysAsObjects);
            closedOrBroken(parse(parser_, *doc, FlatParse{options_.flatRecord, true}));
            return Variant::fromUnknown(static_cast<IOrvane*>(doc.get()));
        }
        // A value is parsed as the value of the empty key of a new document, the mutable form:
        // there is nothing to make later.
        ComPtr<TOrvane> holder = TOrvane::Create();
        holder->SetArraysAsObjects(options_.arraysAsObjects);
        closedOrBroken(parse(parser_, *holder, FlatParse{false}));
        return holder->GetItem(u"");
    }

private:
    // A record is a whole line: one whose root stays open (a log cut in the middle of a line) is
    // broken, though a file may leave its root's "}" out.
    static void closedOrBroken(bool closed)
    {
        if (!closed)
            throw EJSONDecodeException(NotClosedMessage(1), DecodeReason::NotClosed);
    }

    const ParseOptions& options_;
    RecordParser parser_;
};

// The records as one array, built as the parser builds one: typed by its elements, or an array
// object.
Variant recordArray(std::vector<Variant>& records, const ParseOptions& options)
{
    if (records.size() > size_t(INT32_MAX))
        orvane::platform::throwOutOfMemory();
    const int32_t n = int32_t(records.size());
    if (options.arraysAsObjects) {
        ComPtr<TJSONArray> array = TJSONArray::Create(n);
        for (int32_t i = 0; i < n; ++i)
            array->Elements()[i] = std::move(records[size_t(i)]);
        return array->ToVariant();
    }
    VarType type = orvane::platform::VT_EMPTY;
    for (const Variant& r : records)
        type = UnifyElementType(type, r.vt());
    switch (type) {
    case orvane::platform::VT_I2: case orvane::platform::VT_I4: case orvane::platform::VT_R8:
    case orvane::platform::VT_BSTR: case orvane::platform::VT_BOOL: case orvane::platform::VT_UNKNOWN: break;
    default: type = orvane::platform::VT_VARIANT; break;
    }
    orvane::platform::VarArray array = orvane::platform::VarArray::create(type, 0, n);
    for (int32_t i = 0; i < n; ++i)
        array.put(i, records[size_t(i)]);
    return Variant::fromArray(std::move(array));
}

template <class Unit>
bool blankLine(const Unit* p, size_t n, bool strict) noexcept
{
    for (size_t i = 0; i < n; ++i) {
        const auto c = p[i];
        if (strict ? c != Unit(' ') && c != Unit('\t') && c != Unit('\r') : c > Unit(' '))
            return false;
    }
    return true;
}

// Whether a line of blanks and then a record is a value rather than an object.
template <class Unit>
bool valueLine(const Unit* p, size_t n) noexcept
{
    size_t first = 0;
    while (first < n && p[first] <= Unit(' '))
        ++first;
    return first == n || p[first] != Unit('{');
}

} // namespace

LoadResult LoadLines(ByteBuffer&& bytes, const ParseOptions& options)
{
    ByteBuffer held = std::move(bytes);
    const std::string_view all = held.view();
    const bool utf16 = MarkLength(all) == 2;
    if (options.strict && utf16) { // exact JSON is UTF-8
        LoadResult refused = NotStrict(StrictDeviation{0, kStrictExpectedValue}, options);
        refused.rootIsValue = true;
        return Placed(std::move(refused), all, options.codePage);
    }
    LoadResult result = EmptyDocument(options);
    result.rootIsValue = true;
    const size_t start = MarkLength(all);
    std::u16string units; // of a UTF-16LE text, with a unit to spare after them
    std::string_view text;
    // The lenient rules end a text at a zero byte; exact JSON has none, so that one is refused.
    if (utf16) {
        units = DecodeUtf16Le(all.substr(2));
        orvane::platform::orOutOfMemory([&] { units.push_back(u'}'); });
    } else {
        text = options.strict ? all.substr(start) : UpToZero(all.substr(start));
    }
    const bool marked = start == 3;
    // UTF-8 whose lenient reading gives a character below U+0080 from a longer form is parsed
    // decoded, line by line; every other text from its own units.
    const bool decoded = marked && HoldsOverlongAscii(text);
    const ByteEncoding encoding = marked ? ByteEncoding::Utf8Lenient
                                  : options.codePage == orvane::platform::CP_UTF8 ? ByteEncoding::Utf8
                                                                                  : ByteEncoding::Cp1252;
    const size_t size = utf16 ? units.size() - 1 : text.size();
    // Bytes compare as characters: unsigned.
    unsigned char* const bytesAt =
        utf16 ? nullptr : reinterpret_cast<unsigned char*>(held.data()) + start;
    Records reader(options, size);
    std::vector<Variant> records;
    size_t lineNumber = 0;
    for (size_t from = 0; from < size;) {
        ++lineNumber;
        size_t to = from;
        if (utf16) {
            while (to < size && units[to] != u'\n')
                ++to;
        } else {
            const void* feed = std::memchr(text.data() + from, '\n', size - from);
            to = feed ? size_t(static_cast<const char*>(feed) - text.data()) : size;
        }
        const size_t length = to - from;
        const size_t lineFrom = from;
        from = to + 1;
        const std::string_view lineBytes = utf16 ? std::string_view() : text.substr(lineFrom, length);
        const uint64_t lineStart = utf16 ? 2 + 2 * uint64_t(lineFrom) : start + lineFrom;
        std::u16string lineText; // of a line parsed decoded
        if (decoded)
            lineText = DecodeUtf8(lineBytes);
        if (utf16 || decoded ? blankLine(utf16 ? units.data() + lineFrom : lineText.data(),
                                         utf16 ? length : lineText.size(), options.strict)
                             : blankLine(bytesAt + lineFrom, length, options.strict))
            continue;
        const auto lineError = [&](const std::string& message, DecodeReason reason, size_t position,
                                   std::optional<uint64_t> offset) {
            result.error.emplace("Line " + std::to_string(lineNumber) + ": " + message, reason, position, offset);
        };
        if (options.strict && !utf16) {
            if (const auto deviation = CheckStrictJson(lineBytes)) {
                lineError(deviation->what, DecodeReason::NotStrict, 0, lineStart + deviation->byteOffset);
                break;
            }
        }
        const bool wrapped = utf16     ? valueLine(units.data() + lineFrom, length)
                             : decoded ? valueLine(lineText.data(), lineText.size())
                                       : valueLine(bytesAt + lineFrom, length);
        try {
            if (utf16) {
                Closing<char16_t> closing(units.data() + to);
                const std::u16string_view line(units.data() + lineFrom, length + (wrapped ? 1 : 0));
                records.push_back(reader.read(
                    wrapped,
                    [&](RecordParser& p, TOrvane& doc, FlatParse flat) {
                        closing.put('}');
                        return p.Parse(doc, line, wrapped, lineStart, flat);
                    },
                    [&](RecordParser& p, Variant& out) {
                        closing.put(']');
                        return p.ParseValue(line, out);
                    }));
            } else if (!decoded) {
                Closing<unsigned char> closing(bytesAt + to);
                const std::string_view line(reinterpret_cast<const char*>(bytesAt) + lineFrom,
                                            length + (wrapped ? 1 : 0));
                records.push_back(reader.read(
                    wrapped,
                    [&](RecordParser& p, TOrvane& doc, FlatParse flat) {
                        closing.put('}');
                        return p.Parse(doc, line, encoding, wrapped, lineStart, flat);
                    },
                    [&](RecordParser& p, Variant& out) {
                        closing.put(']');
                        return p.ParseValue(line, encoding, out);
                    }));
            } else {
                if (wrapped)
                    orvane::platform::orOutOfMemory([&] { lineText.push_back(u'}'); });
                records.push_back(reader.read(
                    wrapped,
                    [&](RecordParser& p, TOrvane& doc, FlatParse flat) {
                        if (wrapped)
                            lineText.back() = u'}';
                        return p.Parse(doc, lineText, wrapped, std::nullopt, flat);
                    },
                    [&](RecordParser& p, Variant& out) {
                        lineText.back() = u']';
                        return p.ParseValue(lineText, out);
                    }));
            }
        } catch (const EJSONDecodeException& e) {
            std::optional<uint64_t> offset = e.byteOffset();
            if (decoded && e.position() > 0) {
                size_t index = e.position() - 1;
                if (wrapped)
                    index = index >= kWrapPrefixLength ? index - kWrapPrefixLength : 0;
                offset = lineStart + LenientUnitOffset(lineBytes, index);
            } else if (!offset) {
                offset = lineStart + (utf16 ? 2 * uint64_t(length) : length);
            }
            lineError(e.message(), e.reason(), e.position(), offset);
            break;
        }
    }
    result.document->SetItem(u"", recordArray(records, options));
    return Placed(std::move(result), all, options.codePage);
}

} // namespace orvane::loading
