// The parser on any text: the input's first byte picks the mode, the rest is the text (UTF-16
// code units, or bytes read as Windows-1252). Whatever the text, Parse ends with the document or
// one of its own errors, leaves a document whose values are all of the parser's kinds and that the
// writer can write, and keeps every reference balanced.
#include "fuzz/fuzz_support.h"

#include "orvane/orvane.h"

#include <cstdint>

namespace {

constexpr uint8_t kCleared = 0x02;  // parse into a document that held the same text and was cleared
constexpr uint8_t kDocArrays = 0x08; // a caller's document arrays stand under the keys "" and "a"

struct Outcome {
    bool ok = false;
    std::string error;
};

Outcome parseInto(orvane::IOrvane* doc, std::u16string_view text)
{
    Outcome r;
    try {
        doc->Parse(text);
        r.ok = true;
    } catch (const orvane::EJSONDecodeException& e) {
        fuzz::checkDecodeMessage(e.message());
        r.error = e.message();
    } catch (const orvane::platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        r.error = e.message();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    fuzz::Invariants invariants(mode);
    const std::u16string text = fuzz::textFrom(data + 1, size - 1, mode & fuzz::kEightBit);

    fuzz::DocArraySink sinks[2];
    {
        orvane::SetDefaultArraysAsObjects(mode & fuzz::kArraysAsObjects);
        orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
        orvane::platform::ComPtr<orvane::IOrvane> fresh = (mode & kCleared) ? orvane::NewDocument() : nullptr;
        orvane::SetDefaultArraysAsObjects(false);

        if (mode & kCleared) {
            parseInto(doc.get(), text);
            doc->Clear();
        }
        if (mode & kDocArrays) {
            doc->SetItem(u"", orvane::platform::Variant::fromUnknown(&sinks[0]));
            doc->SetItem(u"a", orvane::platform::Variant::fromUnknown(&sinks[1]));
        }
        const Outcome outcome = parseInto(doc.get(), text);
        // A cleared document may hold emptied values that the text revisited before an error.
        const bool emptiesAllowed = (mode & kCleared) && !outcome.ok;
        fuzz::visitAll(doc.get(), emptiesAllowed);
        if (!emptiesAllowed) {
            const std::u16string written = doc->ToString();
            FUZZ_CHECK(!written.empty() && written.front() == u'{' && written.back() == u'}');
            if (fresh && !(mode & kDocArrays)) {
                // Reusing a cleared document's records and nested documents changes nothing
                // that can be seen.
                const Outcome again = parseInto(fresh.get(), text);
                FUZZ_CHECK(again.ok == outcome.ok && again.error == outcome.error);
                FUZZ_CHECK(fresh->ToString() == written, fuzz::hexDump(written));
            }
        }
        const orvane::platform::Variant rows = doc->ToVarArray();
        FUZZ_CHECK(rows.isArray() && rows.array().dims() == 2);
    }
    for (const fuzz::DocArraySink& sink : sinks)
        FUZZ_CHECK(sink.refs() == 0, "a document array is still referenced");
    return 0;
}
