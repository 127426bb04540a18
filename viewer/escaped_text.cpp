#include "viewer/escaped_text.h"

#include "orvane/platform/codepage.h"

namespace kavelo {

namespace {

void appendUnitEscape(std::string& out, char16_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xF];
}

bool isHigh(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

void AppendNarrowEscaped(std::string& out, std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        // ASCII is the same in every code page.
        const size_t start = i;
        while (i < text.size() && text[i] < 0x80)
            ++i;
        for (size_t k = start; k < i; ++k)
            out += char(text[k]);
        if (i == text.size())
            break;
        const char16_t c = text[i];
        const size_t units = isHigh(c) && i + 1 < text.size() && isLow(text[i + 1]) ? 2 : 1;
        const std::u16string_view one = text.substr(i, units);
        const std::string narrowed = orvane::platform::narrow(one);
        // A character the code page lacks comes back as its default character (or, for a lone
        // surrogate under UTF-8, as U+FFFD).
        const bool lost = narrowed.find_first_not_of(orvane::platform::DEFAULT_CHAR) == std::string::npos
                          || (units == 1 && (isHigh(c) || isLow(c)));
        if (lost) {
            for (char16_t u : one)
                appendUnitEscape(out, u);
        } else {
            out += narrowed;
        }
        i += units;
    }
}

} // namespace kavelo
