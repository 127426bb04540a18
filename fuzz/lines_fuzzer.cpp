// JSON Lines against the plain way: any file content loaded as JSON Lines (one parser for all
// records, read from the file's bytes) against every line decoded to UTF-16 by itself and parsed
// into a new document of its own, a value line wrapped as the value of the empty key. The same
// records (every value, kind and key, doubles to the bit), the same error with the same message
// and position, and the byte offset of the error's unit in the file.
#include "fuzz/document_dump.h"
#include "fuzz/load_outcome.h"
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"
#include "orvane/parser.h"
#include "orvane/store.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::platform::Variant;
using orvane::platform::VarType;

// How a line's bytes become UTF-16 units. plainWay picks one value per file and gives it to both
// decoded and unitOffset; the two must agree, or an error's unit index would map to the wrong
// byte.
enum class Reading { Utf16, Cp1252, Utf8, Utf8Lenient };

// Where unit `index` of a line's decoded text starts in its bytes (its end past the text).
uint64_t unitOffset(std::string_view line, size_t index, Reading reading)
{
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    size_t units = 0;
    // Walks the bytes one character at a time, counting the units each yields. For the UTF-8 bytes
    // C3 A9 31 and index 1, the first character brings units to 1, the second to 2, and the answer
    // is byte 2. The u'x' is a placeholder: only the number of units matters.
    for (size_t i = 0; i < line.size();) {
        char16_t form[2];
        char16_t* o = form;
        size_t next = i + 1;
        if (reading == Reading::Utf16) {
            next = i + 2;
            *o++ = u'x';
        } else if (reading != Reading::Cp1252 && b[i] >= 0x80) {
            // The call moves o past the units it writes and returns where the next character's
            // bytes begin, so one step can count two units. Both halves of a surrogate pair then
            // map to the first byte of their sequence.
            next = size_t((reading == Reading::Utf8Lenient
                               ? orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Lenient>(b + i, b + line.size(), o)
                               : orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Strict>(b + i, b + line.size(), o)) -
                           b);
        } else {
            *o++ = u'x';
        }
        units += size_t(o - form);
        if (index < units)
            return i;
        i = next;
    }
    // An index past the last unit lands here, as for an error at the closing brace that plainWay
    // appends and the file does not hold.
    return line.size();
}

std::u16string decoded(std::string_view line, Reading reading)
{
    if (reading == Reading::Utf16) {
        std::u16string out(line.size() / 2, u'\0');
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = char16_t(uint8_t(line[2 * i]) | (uint8_t(line[2 * i + 1]) << 8));
        return out;
    }
    if (reading == Reading::Utf8Lenient)
        return orvane::DecodeUtf8(line);
    return orvane::platform::widen(line, reading == Reading::Utf8 ? orvane::platform::CP_UTF8
                                                                   : orvane::platform::CP_WINDOWS_1252);
}

// Line by line, each parsed by itself into a document of its own.
orvane::LoadResult plainWay(std::string_view bytes, const orvane::ParseOptions& options)
{
    orvane::ComPtr<orvane::TOrvane> root = orvane::TOrvane::Create();
    root->SetArraysAsObjects(options.arraysAsObjects);
    orvane::LoadResult result{orvane::ComPtr<orvane::IOrvane>(static_cast<orvane::IOrvane*>(root.get())), std::nullopt};
    Reading reading = options.codePage == orvane::platform::CP_UTF8 ? Reading::Utf8 : Reading::Cp1252;
    size_t start = 0;
    // A byte order mark overrides the code page from the options. Its length stays in start,
    // because offsets are counted from the beginning of the file.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        reading = Reading::Utf16;
        start = 2;
    } else if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF) {
        reading = Reading::Utf8Lenient;
        start = 3;
    }
    std::string_view text = bytes.substr(start);
    if (reading == Reading::Utf16) {
        // Dropping an odd last byte keeps the size even, which the newline search relies on when
        // it reads text[to + 1].
        text = text.substr(0, text.size() & ~size_t(1));
    } else if (const void* zero = std::memchr(text.data(), 0, text.size())) {
        // In the one-byte readings the text ends at the first zero byte, and later lines are not
        // read.
        text = text.substr(0, size_t(static_cast<const char*>(zero) - text.data()));
    }
    const size_t unit = reading == Reading::Utf16 ? 2 : 1;
    std::vector<Variant> records;
    size_t lineNumber = 0;
    for (size_t from = 0; from < text.size();) {
        ++lineNumber;
        size_t to = from;
        // Steps by whole units, so in UTF-16 only the aligned pair 0A 00 ends a line; the unit 0A
        // 01 does not.
        while (to < text.size() && !(text[to] == '\n' && (unit == 1 || text[to + 1] == 0)))
            to += unit;
        const std::string_view lineBytes = text.substr(from, to - from);
        const uint64_t lineStart = start + from;
        // After a last line without a newline this goes past the end of text, which ends the loop.
        // A final newline adds no extra empty line.
        from = to + unit;
        std::u16string line = decoded(lineBytes, reading);
        bool blank = true;
        for (char16_t c : line)
            blank = blank && c <= u' ';
        // Blank lines give no record but have already been counted, so the line number in an error
        // is the one in the file. A carriage return counts as blank too.
        if (blank)
            continue;
        size_t first = 0;
        // Needs no bounds check, since a line that is not blank has a unit above the space.
        while (line[first] <= u' ')
            ++first;
        const bool wrapped = line[first] != u'{';
        orvane::ComPtr<orvane::TOrvane> doc = orvane::TOrvane::Create();
        doc->SetArraysAsObjects(options.arraysAsObjects);
        try {
            if (wrapped)
                line.push_back(u'}');
            // A false return is turned into the same exception as a parse error, so the handler
            // below gives it a line number and an offset as well.
            if (!orvane::ParseText(*doc, line, options, wrapped, std::nullopt, nullptr, orvane::FlatParse{false}))
                throw orvane::EJSONDecodeException(orvane::NotClosedMessage(1), orvane::DecodeReason::NotClosed);
            records.push_back(wrapped ? doc->GetItem(u"") : Variant::fromUnknown(static_cast<orvane::IOrvane*>(doc.get())));
        } catch (const orvane::EJSONDecodeException& e) {
            // The end of the line stands when the error carries no position (0).
            uint64_t offset = lineStart + lineBytes.size();
            if (e.position() > 0) {
                size_t index = e.position() - 1;
                // Positions in a wrapped line count four units ahead of its text. Position 7 is
                // index 6, which becomes unit 2 of the line; positions 1 to 4 become unit 0.
                if (wrapped)
                    index = index >= 4 ? index - 4 : 0;
                offset = lineStart + unitOffset(lineBytes, index, reading);
            }
            // The position is passed on as the parser gave it; only the byte offset is corrected
            // for the wrapping.
            result.error.emplace("Line " + std::to_string(lineNumber) + ": " + e.message(), e.reason(), e.position(),
                                 offset);
            // The first bad line ends the reading, but the records before it still go into the
            // result.
            break;
        }
    }
    const int32_t n = int32_t(records.size());
    if (options.arraysAsObjects) {
        orvane::ComPtr<orvane::TJSONArray> array = orvane::TJSONArray::Create(n);
        for (int32_t i = 0; i < n; ++i)
            array->Elements()[i] = std::move(records[size_t(i)]);
        root->SetItem(u"", array->ToVariant());
        return result;
    }
    // Folds the kinds of all records into one element type. With no records it stays VT_EMPTY,
    // which the switch turns into VT_VARIANT, as it does any type not listed there.
    VarType type = orvane::platform::VT_EMPTY;
    for (const Variant& r : records)
        type = orvane::UnifyElementType(type, r.vt());
    switch (type) {
    case orvane::platform::VT_I2: case orvane::platform::VT_I4: case orvane::platform::VT_R8:
    case orvane::platform::VT_BSTR: case orvane::platform::VT_BOOL: case orvane::platform::VT_UNKNOWN: break;
    default: type = orvane::platform::VT_VARIANT; break;
    }
    orvane::platform::VarArray array = orvane::platform::VarArray::create(type, 0, n);
    for (int32_t i = 0; i < n; ++i)
        array.put(i, records[size_t(i)]);
    root->SetItem(u"", Variant::fromArray(std::move(array)));
    return result;
}

// What loading gave: the document's dump and written text, the error with its message, position
// and byte offset.
struct Full {
    std::string document;
    std::string error;
    // Empty when there was no error, and also after a conversion error, which has only its
    // message.
    std::optional<uint64_t> byteOffset;
    std::string text;
    bool operator==(const Full& o) const
    {
        return document == o.document && error == o.error && byteOffset == o.byteOffset && text == o.text;
    }
};

// Runs one way of loading and reduces the result to strings, so the library objects are gone
// before the comparison. A document that came with an error is dumped too, which makes the records
// kept before the error part of the comparison.
template <class Load>
Full full(Load&& load)
{
    Full f;
    try {
        orvane::LoadResult r = load();
        FUZZ_CHECK(r.document);
        f.document = fuzz::dump(r.document.get());
        const std::u16string s = r.document->ToString();
        fuzz::appendUnits(f.text, s);
        if (r.error) {
            f.error = "decode " + std::to_string(int(r.error->reason())) + " at " +
                      std::to_string(r.error->position()) + ": " + r.error->message();
            f.byteOffset = r.error->byteOffset();
            std::string_view message = r.error->message();
            FUZZ_CHECK(fuzz::startsWith(message, "Line "), std::string(message));
            message = message.substr(message.find(": ") + 2);
            // checkDecodeMessage accepts counts of 2 or more, but a line whose own root is left
            // open reports 1, so that message is let through here.
            if (message != orvane::NotClosedMessage(1))
                fuzz::checkDecodeMessage(message);
        }
    } catch (const orvane::platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        f.error = "convert: " + e.message();
    }
    return f;
}

} // namespace

// First byte: bit 0 array objects, bit 1 the items made while parsing (no flat record), bit 4
// code page 65001. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Must come before the options are filled in: it sets the code page that is read back below.
    fuzz::Invariants invariants(mode);
    orvane::ParseOptions options;
    options.lines = true;
    options.arraysAsObjects = (mode & fuzz::kArraysAsObjects) != 0;
    options.flatRecord = (mode & 0x02) == 0;
    options.codePage = orvane::platform::codePage();
    const Full expected = full([&] { return plainWay(bytes, options); });
    const Full lines = full([&] { return orvane::LoadBytes(bytes, options); });
    FUZZ_CHECK(lines == expected, "JSON Lines load otherwise than line by line\n  lines: " + lines.error + " @" +
                                      std::to_string(lines.byteOffset.value_or(~uint64_t(0))) + " " +
                                      lines.document.substr(0, 800) + "\n  plain: " + expected.error + " @" +
                                      std::to_string(expected.byteOffset.value_or(~uint64_t(0))) + " " +
                                      expected.document.substr(0, 800));
    // Compared with the line-by-line result too, so each load is held to the same reference.
    const Full own = full([&] { return orvane::LoadBytes(fuzz::ownCopy(bytes), options); });
    FUZZ_CHECK(own == expected, "a buffer of its own loads otherwise");
    return 0;
}
