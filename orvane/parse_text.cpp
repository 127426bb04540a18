// Parse errors with their excerpt, and the decoding of escaped and Pascal strings.
#include "orvane/parse_text.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <cstdint>

namespace orvane {

namespace {

void appendDecimal(std::u16string& out, uint64_t n)
{
    char16_t digits[20];
    int k = 0;
    do {
        digits[k++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n);
    while (k)
        out += digits[--k];
}

} // namespace

void ThrowDecodeError(std::u16string_view whole, DecodeReason reason, size_t index)
{
    // Positions are counted from 1 in the excerpt.
    const size_t p = index + 1;
    std::u16string text;
    for (const char* m = DecodeReasonText(reason); *m; ++m) // the texts are ASCII
        text += char16_t(*m);
    text += u"\r\n(#";
    appendDecimal(text, p);
    text += u")\"";
    const auto shown = [&](size_t i) {
        const char16_t c = i < whole.size() ? whole[i] : u'\0';
        return c < 0x20 ? u'|' : c;
    };
    size_t from = 0;
    if (p > 12) {
        text += u"...";
        from = index - 12;
    }
    for (size_t i = from; i < index; ++i)
        text += shown(i);
    text += u" >>> ";
    text += shown(index);
    text += u" <<< ";
    for (size_t i = index + 1; i <= index + 12 && i < whole.size(); ++i)
        text += shown(i);
    text += u'"';
    throw EJSONDecodeException(platform::narrow(text), reason, p);
}

void ThrowDecodeError(DecodeReason reason, std::string message)
{
    throw EJSONDecodeException(std::move(message), reason);
}

void DecodeEscaped(std::u16string_view text, size_t i, size_t end, std::u16string& out)
{
    const char16_t* const s = text.data();
    const size_t len = text.size();
    const auto at = [s, len](size_t k) { return k < len ? s[k] : u'\0'; };
    while (i < end) {
        const char16_t* run = s + i;
        const char16_t* stop = run;
        const char16_t* last = s + (end < len ? end : len);
        while (stop < last && *stop != u'\\')
            ++stop;
        out.append(run, size_t(stop - run));
        i = size_t(stop - s);
        if (i >= end || i >= len)
            break;
        // The escape letter is the character after the backslash, even at the token's end.
        const size_t letterAt = i + 1;
        const char16_t letter = at(letterAt);
        i = letterAt + 1;
        switch (letter) {
        case u'"': case u'\\': case u'/': out += letter; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'u':
        case u'x': {
            const int digits = letter == u'u' ? 4 : 2;
            unsigned code = 0;
            for (int k = 0; k < digits; ++k, ++i) {
                if (i >= end)
                    ThrowDecodeError(text, DecodeReason::IncompleteEscape, i);
                const int h = HexValue(at(i));
                if (h < 0)
                    ThrowDecodeError(text, DecodeReason::InvalidEscape, i);
                code = code * 16 + unsigned(h);
            }
            out += char16_t(code);
            break;
        }
        default:
            ThrowDecodeError(text, DecodeReason::UnknownEscape, letterAt);
        }
    }
}

void DecodePascal(std::u16string_view text, size_t i, size_t end, std::u16string& out)
{
    const char16_t* const s = text.data();
    while (i < end) {
        const char16_t c = s[i];
        if (c == u'\'') {
            ++i;
            for (;;) {
                while (i < end && s[i] != u'\'')
                    out += s[i++];
                if (i >= end)
                    break;
                if (i + 1 < end && s[i + 1] == u'\'') { // a doubled quote is one quote
                    out += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
        } else if (c == u'#') {
            ++i;
            unsigned code = 0;
            if (i < end && s[i] == u'$') {
                ++i;
                for (int k = 0; k < 4 && i < end && IsAlnum(s[i]); ++k, ++i) {
                    const int h = HexValue(s[i]);
                    if (h < 0)
                        ThrowDecodeError(text, DecodeReason::InvalidEscape, i);
                    code = code * 16 + unsigned(h);
                }
            } else {
                for (int k = 0; k < 5 && i < end && IsDigit(s[i]); ++k, ++i)
                    code = code * 10 + unsigned(s[i] - u'0');
            }
            out += char16_t(code & 0xFFFF);
        } else {
            ThrowDecodeError(text, DecodeReason::PascalSyntax, i);
        }
    }
}

} // namespace orvane
