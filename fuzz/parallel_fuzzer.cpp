// Loading on several threads against one: the file content after the mode byte is loaded with
// every parse on the calling thread, then with every array text parsed in runs on 2 to 9 threads
// (from the caller's bytes, from a buffer of its own, and as UTF-16LE text after FF FE). Each must
// give the same document (every item, its key, kind and value, doubles to the bit), the same
// error with the same message, position and byte offset, and leave no library object behind.
//
// Mode byte: bit 0 arrays as objects, bit 4 code page 65001, bits 5-7 the threads beyond two.
#include "fuzz/document_dump.h"
#include "fuzz/fuzz_support.h"

#include "orvane/load.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct Outcome {
    std::string document;
    std::string error;
    bool operator==(const Outcome& o) const { return document == o.document && error == o.error; }
};

template <class Load>
Outcome outcome(Load&& load)
{
    Outcome o;
    try {
        orvane::LoadResult r = load();
        FUZZ_CHECK(r.document);
        o.document = fuzz::dump(r.document.get());
        if (r.error) {
            fuzz::checkDecodeMessage(r.error->message());
            o.error = "decode " + std::to_string(int(r.error->reason())) + " at " + std::to_string(r.error->position()) +
                      " byte " + (r.error->byteOffset() ? std::to_string(*r.error->byteOffset()) : "none") + ": " +
                      r.error->message();
        }
    } catch (const platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        o.error = "convert: " + e.message();
    }
    return o;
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

// The same text as UTF-16LE after FF FE, which is parsed in place.
std::string asUtf16(std::string_view bytes)
{
    const std::u16string text = orvane::DecodeText(bytes);
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

void compare(std::string_view bytes, unsigned threads)
{
    orvane::SetParallelParse(SIZE_MAX);
    const Outcome serial = outcome([&] { return orvane::LoadBytes(bytes); });
    orvane::SetParallelParse(0, threads);
    const Outcome fromBytes = outcome([&] { return orvane::LoadBytes(bytes); });
    const Outcome fromBuffer = outcome([&] { return orvane::LoadBytes(ownCopy(bytes)); });
    orvane::SetParallelParse(SIZE_MAX);
    FUZZ_CHECK(fromBytes == serial, "in runs: " + fromBytes.error + " " + fromBytes.document.substr(0, 600) +
                                        "\n  serial: " + serial.error + " " + serial.document.substr(0, 600));
    FUZZ_CHECK(fromBuffer == serial, "in runs, own buffer: " + fromBuffer.error + "\n  serial: " + serial.error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned threads = 2 + ((mode >> 5) & 7);
    {
        fuzz::Invariants invariants(mode);
        orvane::SetDefaultArraysAsObjects((mode & fuzz::kArraysAsObjects) != 0);
        compare(bytes, threads);
        compare(asUtf16(bytes), threads);
    }
    orvane::SetParallelParse(size_t(8) << 20);
    return 0;
}
