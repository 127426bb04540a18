// Loading on several threads against one: the file content after the mode byte is loaded with
// every parse on the calling thread, then with every array text parsed in runs on 2 to 9 threads
// (from the caller's bytes, from a buffer of its own, and as UTF-16LE text after FF FE). Each must
// give the same document (every item, its key, kind and value, doubles to the bit), the same
// error with the same message, position and byte offset, and leave no library object behind.
//
// Mode byte: bit 0 arrays as objects, bit 4 code page 65001, bits 5-7 the threads beyond two.
// The parse waits for a worker at every chunk, so that the runs are parsed on workers even for
// the small inputs of fuzzing.
#include "fuzz/fuzz_support.h"
#include "fuzz/load_outcome.h"

#include "orvane/load.h"
#include "orvane/parallel_parse.h"

#include <cstdint>
#include <string>

namespace {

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

// The options go with each call: the process-wide settings stay as they are.
void compare(std::string_view bytes, const orvane::ParseOptions& options, unsigned threads)
{
    orvane::ParseOptions serialOptions = options;
    serialOptions.parallelThreshold = SIZE_MAX;
    orvane::ParseOptions inRuns = options;
    inRuns.parallelThreshold = 0;
    inRuns.threads = threads;
    const fuzz::Outcome serial = fuzz::outcome([&] { return orvane::LoadBytes(bytes, serialOptions); });
    const fuzz::Outcome fromBytes = fuzz::outcome([&] { return orvane::LoadBytes(bytes, inRuns); });
    const fuzz::Outcome fromBuffer = fuzz::outcome([&] { return orvane::LoadBytes(fuzz::ownCopy(bytes), inRuns); });
    FUZZ_CHECK(fromBytes == serial, "in runs: " + fromBytes.error + " " + fromBytes.document.substr(0, 600) +
                                        "\n  serial: " + serial.error + " " + serial.document.substr(0, 600));
    FUZZ_CHECK(fromBuffer == serial, "in runs, own buffer: " + fromBuffer.error + "\n  serial: " + serial.error);
    FUZZ_CHECK(fromBytes.byteOffset == serial.byteOffset && fromBuffer.byteOffset == serial.byteOffset,
               "the byte offset of the error differs in runs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned threads = 2 + ((mode >> 5) & 7);
    fuzz::Invariants invariants(mode);
    orvane::ParseOptions options;
    options.arraysAsObjects = (mode & fuzz::kArraysAsObjects) != 0;
    orvane::AwaitParallelRuns(true);
    compare(bytes, options, threads);
    compare(asUtf16(bytes), options, threads);
    orvane::AwaitParallelRuns(false);
    return 0;
}
