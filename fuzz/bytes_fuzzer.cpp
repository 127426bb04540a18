// Loading from the bytes against decoding first: any file content, under both code pages, goes
// once through the loader, which parses the bytes themselves (from the caller's bytes and from a
// buffer of its own), and once the old way: decoded to UTF-16 by DecodeText, an array text copied
// into {"": ... }, parsed by Parse. Both must give the same document (every item, its key, kind and
// value, doubles to the bit) and the same error with the same message.
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"

#include <cstdint>
#include <cstring>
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

// What loading gave: the document's dump, and the error (its kind and message) if any.
struct Outcome {
    std::string document;
    std::string error;
    bool operator==(const Outcome&) const = default;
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
            o.error = "decode: " + r.error->message();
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
    } catch (const platform::EJSONDecodeException& e) {
        r.error = e;
    }
    return r;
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, 0);
    check(bytes, fuzz::kUtf8CodePage);
    return 0;
}
