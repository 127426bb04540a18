// Parse, write, parse the written text into a new document, write again: when the first parse
// raised nothing, the writer's text must parse without error and write back to the same text,
// but for the spelling of numbers. A number may change its kind on the way: a float with an
// integral value is written without a point and comes back an integer, which can change how the
// elements of its array unify (integers beside a float become floats), so 64-bit integers can
// come back rounded to the 15 digits of a float. Everything else (structure, keys, strings,
// literals, the order of items) must come back exactly, and numbers equal to 15 digits.
// The first byte picks the mode (array objects, 8-bit text, code page), the rest is the text.
#include "fuzz/fuzz_support.h"

#include "orvane/orvane.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

orvane::platform::ComPtr<orvane::IOrvane> newDocument(bool arraysAsObjects)
{
    orvane::SetDefaultArraysAsObjects(arraysAsObjects);
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    orvane::SetDefaultArraysAsObjects(false);
    return doc;
}

// The writer's compact text as tokens: strings as written, numbers as their value to 15
// significant digits, every other character on its own.
std::vector<std::string> tokens(std::u16string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'"') {
            std::string t = "s";
            size_t j = i + 1;
            while (j < text.size() && text[j] != u'"')
                j += (text[j] == u'\\') ? 2 : 1;
            for (size_t k = i; k <= j && k < text.size(); ++k)
                t += std::to_string(unsigned(text[k])) + ",";
            out.push_back(std::move(t));
            i = j + 1;
        } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
            std::string number;
            size_t j = i;
            while (j < text.size() && (text[j] == u'-' || text[j] == u'+' || text[j] == u'.' || text[j] == u'E' ||
                                       (text[j] >= u'0' && text[j] <= u'9')))
                number += char(text[j++]);
            char buf[40];
            std::snprintf(buf, sizeof buf, "n%.14e", std::strtod(number.c_str(), nullptr));
            out.emplace_back(buf);
            i = j;
        } else {
            out.emplace_back(1, char(c < 0x80 ? c : '?'));
            ++i;
        }
    }
    return out;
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

    orvane::platform::ComPtr<orvane::IOrvane> first = newDocument(arraysAsObjects);
    try {
        first->Parse(text);
    } catch (const orvane::EJSONDecodeException& e) {
        fuzz::checkDecodeMessage(e.message());
        return 0;
    } catch (const orvane::platform::EConvertError& e) {
        fuzz::checkConvertMessage(e.message());
        return 0;
    }
    const std::u16string written = first->ToString();

    orvane::platform::ComPtr<orvane::IOrvane> second = newDocument(arraysAsObjects);
    try {
        second->Parse(written);
    } catch (const orvane::platform::Exception& e) {
        fuzz::fail("the writer's text does not parse", e.message() + "\n  text: " + fuzz::hexDump(written));
    }
    const std::u16string rewritten = second->ToString();
    if (rewritten != written && tokens(rewritten) != tokens(written))
        fuzz::fail("text changed on the way round",
                   "first:  " + fuzz::hexDump(written) + "\n  second: " + fuzz::hexDump(rewritten));
    return 0;
}
