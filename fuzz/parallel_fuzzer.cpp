// Loading on several threads against one: the file content after the mode byte is loaded with
// every parse on the calling thread, then with the flat record made in runs on 2 to 9 threads
// (runs of a top-level array's elements, or of the root object's members), and with the mutable
// form of an array text parsed in runs (from the caller's bytes, from a buffer of its own, and as
// UTF-16LE text after FF FE). Each must give the same document (every item, its key, kind and
// value, doubles to the bit), the same error with the same message, position and byte offset, and
// leave no library object behind. The flat record made in runs is also the one made on one
// thread word for word, in the code page, in UTF-8 and from UTF-16 text.
//
// Mode byte: bit 0 arrays as objects, bit 4 code page 65001, bits 5-7 the threads beyond two.
// The parse waits for a worker at every chunk, so that the runs are parsed on workers even for
// the small inputs of fuzzing.
#include "fuzz/fuzz_support.h"
#include "fuzz/load_outcome.h"
#include "fuzz/record_dump.h"

#include "orvane/flat_record.h"
#include "orvane/load.h"
#include "orvane/parallel_parse.h"
#include "orvane/store.h"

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

using fuzz::recordOf;

// The flat record of a text made on one thread and in runs: both refuse it, or both make the same
// words. A text that starts with "[" is wrapped, with its closing "}", as loading gives it.
template <class Parse>
void compareRecords(const char* what, bool wrapped, Parse&& parse)
{
    orvane::ComPtr<orvane::TOrvane> serial = orvane::TOrvane::Create();
    orvane::ComPtr<orvane::TOrvane> parallel = orvane::TOrvane::Create();
    const bool one = parse(*serial, false);
    const bool many = parse(*parallel, true);
    FUZZ_CHECK(one == many, std::string(what) + (wrapped ? ", wrapped" : "") + ": the record made on one thread " +
                                (one ? "and refused in runs" : "refused and made in runs"));
    FUZZ_CHECK(recordOf(*serial) == recordOf(*parallel), std::string(what) + ": the words differ in runs");
}

void compareRecords(std::string_view bytes, const orvane::ParseOptions& options, const orvane::ParseOptions& inRuns)
{
    std::string text(bytes.substr(0, bytes.find('\0')));
    const bool wrapped = !text.empty() && text[0] == '[';
    if (wrapped)
        text += '}';
    for (orvane::ByteEncoding encoding : {orvane::ByteEncoding::Cp1252, orvane::ByteEncoding::Utf8}) {
        compareRecords("bytes", wrapped, [&](orvane::TOrvane& doc, bool runs) {
            return runs ? orvane::ParseBytesFlatInParallel(doc, text, encoding, inRuns, wrapped)
                        : orvane::ParseBytesFlat(doc, text, encoding, options, wrapped);
        });
    }
    std::u16string wide = orvane::DecodeText(bytes);
    const bool wideWrapped = !wide.empty() && wide[0] == u'[';
    if (wideWrapped)
        wide += u'}';
    compareRecords("UTF-16 text", wideWrapped, [&](orvane::TOrvane& doc, bool runs) {
        return runs ? orvane::ParseTextFlatInParallel(doc, wide, inRuns, wideWrapped)
                    : orvane::ParseTextFlat(doc, wide, options, wideWrapped);
    });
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
    orvane::ParseOptions mutableInRuns = inRuns;
    mutableInRuns.flatRecord = false;
    const fuzz::Outcome mutableForm = fuzz::outcome([&] { return orvane::LoadBytes(bytes, mutableInRuns); });
    FUZZ_CHECK(mutableForm == serial && mutableForm.byteOffset == serial.byteOffset,
               "the mutable form in runs: " + mutableForm.error + " " + mutableForm.document.substr(0, 600) +
                   "\n  serial: " + serial.error + " " + serial.document.substr(0, 600));
    compareRecords(bytes, serialOptions, inRuns);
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
