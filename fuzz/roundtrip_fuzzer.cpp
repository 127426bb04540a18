// Parse, write, parse the written text into a new document, write again: when the first parse
// raised nothing, the writer's text must parse without error and write back to the same text.
// The first byte picks the mode (array objects, 8-bit text, code page), the rest is the text.
#include "fuzz/fuzz_support.h"

#include "orvane/orvane.h"

#include <cstdint>

namespace {

platform::ComPtr<orvane::IOrvane> newDocument(bool arraysAsObjects)
{
    orvane::SetDefaultArraysAsObjects(arraysAsObjects);
    platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    orvane::SetDefaultArraysAsObjects(false);
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    fuzz::Invariants invariants(mode);
    const std::u16string text = fuzz::textFrom(data + 1, size - 1, mode & fuzz::kEightBit);
    const bool arraysAsObjects = mode & fuzz::kArraysAsObjects;

    platform::ComPtr<orvane::IOrvane> first = newDocument(arraysAsObjects);
    try {
        first->Parse(text);
    } catch (const platform::EJSONDecodeException& e) {
        fuzz::checkDecodeMessage(e.message());
        return 0;
    } catch (const platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        return 0;
    }
    const std::u16string written = first->ToString();

    platform::ComPtr<orvane::IOrvane> second = newDocument(arraysAsObjects);
    try {
        second->Parse(written);
    } catch (const platform::Exception& e) {
        fuzz::fail("the writer's text does not parse", e.message() + "\n  text: " + fuzz::hexDump(written));
    }
    const std::u16string rewritten = second->ToString();
    if (rewritten != written)
        fuzz::fail("text changed on the way round",
                   "first:  " + fuzz::hexDump(written) + "\n  second: " + fuzz::hexDump(rewritten));
    return 0;
}
