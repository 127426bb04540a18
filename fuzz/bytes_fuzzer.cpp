// Loading from the bytes against decoding first: any file content, under both code pages, goes
// once through the loader, which parses the bytes themselves (from the caller's bytes and from a
// buffer of its own), and once the old way: decoded to UTF-16 by DecodeText, an array text copied
// into {"": ... }, parsed by Parse. Both must give the same document (every item, its key, kind and
// value, doubles to the bit) and the same error with the same message.
#include "fuzz/load_outcome.h"
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::platform::Variant;
using orvane::platform::VarType;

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
    const bool utf8 = bom || orvane::platform::codePage() == orvane::platform::CP_UTF8;
    size_t units = 0;
    for (size_t i = start; i < end;) {
        char16_t form[2];
        char16_t* o = form;
        size_t next = i + 1;
        if (utf8 && b[i] >= 0x80)
            next = size_t((bom ? orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Lenient>(b + i, b + end, o)
                               : orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Strict>(b + i, b + end, o)) - b);
        else
            *o++ = u'x';
        units += size_t(o - form);
        if (index < units)
            return i;
        i = next;
    }
    return end;
}

void check(std::string_view bytes, uint8_t codePage)
{
    fuzz::Invariants invariants(codePage);
    const fuzz::Outcome expected = fuzz::outcome([&] { return decodedFirst(bytes); });
    const fuzz::Outcome fromBytes = fuzz::outcome([&] { return orvane::LoadBytes(bytes); });
    FUZZ_CHECK(fromBytes == expected,
               "the bytes parse otherwise than the decoded text\n  bytes: " + fromBytes.error + " " + fromBytes.document.substr(0, 800) + "\n  text:  " + expected.error +
                   " " + expected.document.substr(0, 800));
    const fuzz::Outcome fromBuffer = fuzz::outcome([&] { return orvane::LoadBytes(fuzz::ownCopy(bytes)); });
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
