// What loading gave, in a form two ways of loading compare by: shared by the loading targets.
#pragma once

#include "fuzz/document_dump.h"
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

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
            checkDecodeMessage(r.error->message());
        }
    } catch (const orvane::platform::EConvertError& e) {
        checkConvertMessage(e.message());
        o.error = "convert: " + e.message();
    }
    return o;
}

// The bytes in a buffer of the loader's own, which loading may write into.
inline orvane::ByteBuffer ownCopy(std::string_view bytes)
{
    orvane::ByteBuffer b;
    b.reserve(bytes.size());
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    b.resize(bytes.size());
    return b;
}

} // namespace fuzz
