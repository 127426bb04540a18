// Loading from the bytes against decoding first: any file content, under both code pages, goes
// once through the loader, which parses the bytes themselves (from the caller's bytes and from a
// buffer of its own), and once the old way: decoded to UTF-16 by DecodeText, an array text copied
// into {"": ... }, parsed by Parse. Both must give the same document (every item, its key, kind and
// value, doubles to the bit) and the same error with the same message.
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Variant;
using platform::VarType;

void appendUnits(std::string& out, std::u16string_view s)
{
    char buf[8];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
}

// Every value reachable from doc, in storage order, with its kind and exact value. Documents are
// walked without recursion: nesting is as deep as the input makes it.
std::string dump(orvane::IOrvane* doc)
{
    using namespace platform;
    std::string out;
    struct Pending {
        Variant value;
        bool close = false; // the end of a container
    };
    std::vector<Pending> pending;
    pending.push_back({Variant::fromUnknown(doc)});
    char buf[64];
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        if (next.close) {
            out += ')';
            continue;
        }
        const Variant& v = next.value;
        const VarType vt = v.vt();
        std::snprintf(buf, sizeof buf, "%x:", unsigned(vt));
        out += buf;
        if (vt & VT_ARRAY) {
            const VarArray& a = v.array();
            out += '(';
            pending.push_back({Variant(), true});
            for (int32_t i = a.highBound(); i >= a.lowBound(); --i)
                pending.push_back({a.get(i)});
            continue;
        }
        switch (vt) {
        case VT_I2: case VT_I4: case VT_I8:
            std::snprintf(buf, sizeof buf, "%lld,", static_cast<long long>(v.vt() == VT_I2 ? v.i2() : v.vt() == VT_I4 ? v.i4() : v.i8()));
            out += buf;
            continue;
        case VT_R8: {
            uint64_t bits;
            const double d = v.r8();
            std::memcpy(&bits, &d, sizeof bits);
            std::snprintf(buf, sizeof buf, "%016llx,", static_cast<unsigned long long>(bits));
            out += buf;
            continue;
        }
        case VT_BOOL:
            out += v.boolean() ? "t," : "f,";
            continue;
        case VT_BSTR:
            out += '"';
            appendUnits(out, v.bstr().view());
            out += "\",";
            continue;
        case VT_UNKNOWN:
            break;
        default:
            out += ',';
            continue;
        }
        out += '{';
        pending.push_back({Variant(), true});
        ComPtr<orvane::IOrvane> child = v.unknown() ? query<orvane::IOrvane>(v.unknown()) : ComPtr<orvane::IOrvane>();
        FUZZ_CHECK(child);
        ComPtr<orvane::IJSONEnumerator> e = query<orvane::IJSONEnumerable>(child)->NewEnumerator();
        std::vector<Pending> items;
        while (e->MoveNext()) {
            std::string key = "k\"";
            appendUnits(key, e->Key().view());
            key += "\"=";
            items.push_back({Variant::fromString(std::u16string(key.begin(), key.end()))});
            items.push_back({e->Value()});
        }
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            pending.push_back(std::move(*it));
    }
    return out;
}

// What loading gave: the document's dump, and the error (its kind, message, reason and
// position) if any; the byte offset of a parse error apart, as the old way has none.
struct Outcome {
    std::string document;
    std::string error;
    std::optional<uint64_t> byteOffset;
    bool operator==(const Outcome& o) const { return document == o.document && error == o.error; }
};

template <class Load>
Outcome outcome(Load&& load)
{
    Outcome o;
    try {
        orvane::LoadResult r = load();
        FUZZ_CHECK(r.document);
        o.document = dump(r.document.get());
        if (r.error) {
            o.error = "decode " + std::to_string(int(r.error->reason())) + " at " +
                      std::to_string(r.error->position()) + ": " + r.error->message();
            o.byteOffset = r.error->byteOffset();
            fuzz::checkDecodeMessage(r.error->message());
        }
    } catch (const platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        o.error = "convert: " + e.message();
    }
    return o;
}

// The old way: the whole text decoded, an array text copied into its wrapping, then parsed.
orvane::LoadResult decodedFirst(std::string_view bytes)
{
    std::u16string text = orvane::DecodeText(bytes);
    if (!text.empty() && text.front() == u'[')
        text = u"{\"\":" + text + u"}";
    orvane::LoadResult r{orvane::NewDocument(), std::nullopt};
    try {
        r.document->Parse(text);
    } catch (const orvane::EJSONDecodeException& e) {
        r.error = e;
    }
    return r;
}

// The offset in the file's bytes of the first byte of unit `index` of their decoded text (past the
// text: where its bytes end), counted the plain way: form by form.
uint64_t byteOffsetOf(std::string_view bytes, size_t index)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return 2 + 2 * std::min(index, (n - 2) / 2);
    const bool bom = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    const size_t start = bom ? 3 : 0;
    size_t end = start;
    while (end < n && b[end] != 0)
        ++end;
    const bool utf8 = bom || platform::codePage() == platform::CP_UTF8;
    size_t units = 0;
    for (size_t i = start; i < end;) {
        char16_t form[2];
        char16_t* o = form;
        size_t next = i + 1;
        if (utf8 && b[i] >= 0x80)
            next = size_t((bom ? platform::widenUtf8Form<platform::Utf8Reading::Lenient>(b + i, b + end, o)
                               : platform::widenUtf8Form<platform::Utf8Reading::Strict>(b + i, b + end, o)) - b);
        else
            *o++ = u'x';
        units += size_t(o - form);
        if (index < units)
            return i;
        i = next;
    }
    return end;
}

orvane::ByteBuffer ownCopy(std::string_view bytes)
{
    orvane::ByteBuffer b;
    b.reserve(bytes.size());
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    b.resize(bytes.size());
    return b;
}

void check(std::string_view bytes, uint8_t codePage)
{
    fuzz::Invariants invariants(codePage);
    const Outcome expected = outcome([&] { return decodedFirst(bytes); });
    const Outcome fromBytes = outcome([&] { return orvane::LoadBytes(bytes); });
    FUZZ_CHECK(fromBytes == expected,
               "the bytes parse otherwise than the decoded text\n  bytes: " + fromBytes.error + " " + fromBytes.document.substr(0, 800) + "\n  text:  " + expected.error +
                   " " + expected.document.substr(0, 800));
    const Outcome fromBuffer = outcome([&] { return orvane::LoadBytes(ownCopy(bytes)); });
    FUZZ_CHECK(fromBuffer == expected, "a buffer of its own parses otherwise than the decoded text\n  buffer: " +
                                           fromBuffer.error + "\n  text: " + expected.error);
    FUZZ_CHECK(fromBuffer.byteOffset == fromBytes.byteOffset);
    // The error's byte offset: that of its position's unit, counted in the unwrapped text.
    if (!expected.error.empty() && expected.error.rfind("decode", 0) == 0) {
        orvane::LoadResult again = decodedFirst(bytes);
        const size_t position = again.error->position();
        if (position == 0) {
            FUZZ_CHECK(!fromBytes.byteOffset, "an error without a position has no byte offset");
        } else {
            const std::u16string text = orvane::DecodeText(bytes);
            size_t index = position - 1;
            if (!text.empty() && text.front() == u'[')
                index = index >= 4 ? index - 4 : 0;
            FUZZ_CHECK(fromBytes.byteOffset && *fromBytes.byteOffset == byteOffsetOf(bytes, index),
                       "byte offset " + std::to_string(fromBytes.byteOffset.value_or(~uint64_t(0))) + ", expected " +
                           std::to_string(byteOffsetOf(bytes, index)));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, 0);
    check(bytes, fuzz::kUtf8CodePage);
    return 0;
}
