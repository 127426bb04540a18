// Parse errors with their excerpt, and the decoding of string contents: plain runs of the input,
// escaped strings and Pascal strings.
#include "orvane/parse_text.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"

#include <cstdint>

namespace orvane {

namespace {

using orvane::platform::BStr;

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

// One character of byte input at p (p < end, *p >= 0x80): writes its one or two units at out.
template <Encoding E>
inline const unsigned char* decodeForm(const unsigned char* p, const unsigned char* end, char16_t*& out) noexcept
{
    if constexpr (E == Encoding::Cp1252) {
        (void)end;
        *out++ = orvane::platform::cp1252ToUnicode(*p);
        return p + 1;
    } else if constexpr (E == Encoding::Utf8) {
        return orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Strict>(p, end, out);
    } else {
        return orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Lenient>(p, end, out);
    }
}

// A well-formed two- or three-byte form of UTF-8 at p, as the reading of E takes it, written at
// out: the bulk of text beyond ASCII. False for anything else, which decodeForm reads.
template <Encoding E>
[[gnu::always_inline]] inline bool shortForm(const unsigned char*& p, const unsigned char* end, char16_t*& out) noexcept
{
    constexpr bool strict = E == Encoding::Utf8;
    if (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        const unsigned c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (strict && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))
            return false;
        *out++ = char16_t(c);
        p += 3;
        return true;
    }
    if (end - p >= 2 && (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80 && (!strict || p[0] >= 0xC2)) {
        *out++ = char16_t(((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu));
        p += 2;
        return true;
    }
    return false;
}

// Decodes the bytes [p, end) into out, which has room for one unit per byte; returns the end of
// what it wrote.
template <Encoding E>
char16_t* decodeBytes(const unsigned char* p, const unsigned char* end, char16_t* out) noexcept
{
    while (p < end) {
        const size_t ascii = orvane::platform::simd::widenAsciiRun(p, end, out);
        p += ascii;
        out += ascii;
        if constexpr (E != Encoding::Cp1252) {
            while (p < end && *p >= 0x80 && shortForm<E>(p, end, out)) {
            }
        }
        if (p < end && *p >= 0x80)
            p = decodeForm<E>(p, end, out);
    }
    return out;
}

// The unit of a character of an input that has one unit per character.
template <Encoding E>
inline char16_t decodedUnit(typename ParseInput<E>::Unit c) noexcept
{
    if constexpr (E == Encoding::Cp1252)
        return orvane::platform::cp1252ToUnicode(c);
    else
        return char16_t(c);
}

// The units of the wrapped text one after another, from a position in the input on: the text
// before the input (when wrapped), the input's own characters decoded, then nothing.
template <Encoding E>
class UnitReader {
public:
    using Unit = typename ParseInput<E>::Unit;
    UnitReader(const ParseInput<E>& in, size_t from) noexcept : in_(in), i_(from) {}
    // The next unit, or false at the end of the text.
    bool next(char16_t& c) noexcept
    {
        if (have_ == used_) {
            if (i_ >= in_.len)
                return false;
            fill();
        }
        c = units_[used_++];
        return true;
    }
    size_t position() const noexcept { return i_; } // of the next character not yet decoded

private:
    void fill() noexcept
    {
        char16_t* o = units_;
        const Unit c = in_.s[i_];
        if constexpr (E == Encoding::Utf16) {
            *o++ = c;
            ++i_;
        } else if (c < 0x80) {
            *o++ = c;
            ++i_;
        } else {
            i_ = size_t(decodeForm<E>(in_.s + i_, in_.s + in_.len, o) - in_.s);
        }
        have_ = size_t(o - units_);
        used_ = 0;
    }
    const ParseInput<E>& in_;
    size_t i_;
    char16_t units_[2];
    size_t have_ = 0;
    size_t used_ = 0;
};

// The last twelve units before a position, and how many units come before it in all.
struct Before {
    char16_t ring[12];
    uint64_t count = 0;
    void push(char16_t c) noexcept { ring[count++ % 12] = c; }
};

template <Encoding E>
Before unitsBefore(const ParseInput<E>& in, size_t index)
{
    Before before;
    if (in.wrapped)
        for (char16_t c : std::u16string_view(u"{\"\":"))
            before.push(c);
    const size_t stop = index < in.len ? index : in.len;
    size_t from = 0;
    if constexpr (ParseInput<E>::kOneUnitEach) {
        // One unit per character: only the last twelve need reading.
        if (stop > 12) {
            from = stop - 12;
            before.count += from;
        }
        for (; from < stop; ++from)
            before.push(decodedUnit<E>(in.s[from]));
    } else {
        // Runs of ASCII count without decoding; each longer form is decoded for its units.
        while (from < stop) {
            const size_t ascii = orvane::platform::simd::asciiRun(in.s + from, in.s + stop);
            if (ascii > 12) {
                before.count += ascii - 12;
                from += ascii - 12;
            }
            for (const size_t runEnd = from + (ascii < 12 ? ascii : 12); from < runEnd; ++from)
                before.push(char16_t(in.s[from]));
            if (from < stop) {
                char16_t units[2];
                char16_t* o = units;
                from = size_t(decodeForm<E>(in.s + from, in.s + in.len, o) - in.s);
                for (char16_t* u = units; u < o; ++u)
                    before.push(*u);
            }
        }
    }
    // Past the end of the text every position reads U+0000.
    for (size_t k = stop; k < index; ++k)
        before.push(u'\0');
    return before;
}

} // namespace

template <Encoding E>
void AppendDecoded(const typename ParseInput<E>::Unit* p, const typename ParseInput<E>::Unit* end, std::u16string& out)
{
    if constexpr (E == Encoding::Utf16) {
        out.append(p, size_t(end - p));
    } else {
        const size_t at = out.size();
        out.resize(at + size_t(end - p)); // no form gives more units than it has bytes
        char16_t* const o = decodeBytes<E>(p, end, out.data() + at);
        out.resize(size_t(o - out.data()));
    }
}

template <Encoding E>
BStr DecodedString(const typename ParseInput<E>::Unit* p, const typename ParseInput<E>::Unit* end, bool ascii)
{
    const size_t n = size_t(end - p);
    if constexpr (E == Encoding::Utf16) {
        (void)ascii;
        return BStr(std::u16string_view(p, n));
    } else {
        if (E == Encoding::Cp1252 || ascii) {
            char16_t* out = nullptr;
            BStr s = BStr::allocate(n, out);
            decodeBytes<E>(p, end, out);
            return s;
        }
        char16_t small[64];
        if (n <= 64)
            return BStr(std::u16string_view(small, size_t(decodeBytes<E>(p, end, small) - small)));
        std::u16string text;
        AppendDecoded<E>(p, end, text);
        return BStr(text);
    }
}

template <Encoding E>
void ThrowDecodeError(const ParseInput<E>& in, DecodeReason reason, size_t index)
{
    if (in.bare)
        throw EJSONDecodeException(std::string(), reason);
    const Before before = unitsBefore(in, index);
    // Positions are counted from 1 in the excerpt.
    const uint64_t p = before.count + 1;
    std::u16string text;
    for (const char* m = DecodeReasonText(reason); *m; ++m) // the texts are ASCII
        text += char16_t(*m);
    text += u"\r\n(#";
    appendDecimal(text, p);
    text += u")\"";
    const auto shown = [](char16_t c) { return c < 0x20 ? u'|' : c; };
    if (p > 12)
        text += u"...";
    const uint64_t shownBefore = before.count < 12 ? before.count : 12;
    for (uint64_t k = before.count - shownBefore; k < before.count; ++k)
        text += shown(before.ring[k % 12]);
    text += u" >>> ";
    UnitReader<E> reader(in, index);
    char16_t c = 0;
    if (!reader.next(c))
        c = 0;
    text += shown(c);
    text += u" <<< ";
    for (int k = 0; k < 12 && reader.next(c); ++k)
        text += shown(c);
    text += u'"';
    std::optional<uint64_t> byteOffset;
    if (in.byteBase) {
        // Where the unit's bytes start; past the text (the closing "}" of a wrapped text
        // included), where the text's bytes end.
        const size_t textLength = in.len - (in.wrapped ? 1 : 0);
        byteOffset = *in.byteBase + uint64_t(index < textLength ? index : textLength) * sizeof(typename ParseInput<E>::Unit);
    }
    throw EJSONDecodeException(orvane::platform::narrow(text), reason, size_t(p), byteOffset);
}

void ThrowDecodeError(DecodeReason reason, std::string message)
{
    throw EJSONDecodeException(std::move(message), reason);
}

template <Encoding E>
void DecodeEscaped(const ParseInput<E>& in, size_t i, size_t end, std::u16string& out)
{
    using Unit = typename ParseInput<E>::Unit;
    const Unit* const s = in.s;
    const size_t len = in.len;
    while (i < end) {
        const Unit* run = s + i;
        const Unit* stop = run;
        const Unit* last = s + (end < len ? end : len);
        while (stop < last && *stop != '\\')
            ++stop;
        AppendDecoded<E>(run, stop, out);
        i = size_t(stop - s);
        if (i >= end || i >= len)
            break;
        // The escape letter is the character after the backslash, even at the token's end.
        const size_t letterAt = i + 1;
        const Unit letter = in.at(letterAt);
        i = letterAt + 1;
        switch (letter) {
        case '"': case '\\': case '/': out += char16_t(letter); break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u':
        case 'x': {
            const int digits = letter == 'u' ? 4 : 2;
            unsigned code = 0;
            for (int k = 0; k < digits; ++k, ++i) {
                if (i >= end)
                    ThrowDecodeError(in, DecodeReason::IncompleteEscape, i);
                const int h = HexValue(in.at(i));
                if (h < 0)
                    ThrowDecodeError(in, DecodeReason::InvalidEscape, i);
                code = code * 16 + unsigned(h);
            }
            out += char16_t(code);
            break;
        }
        default:
            ThrowDecodeError(in, DecodeReason::UnknownEscape, letterAt);
        }
    }
}

template <Encoding E>
void DecodePascal(const ParseInput<E>& in, size_t i, size_t end, std::u16string& out)
{
    using Unit = typename ParseInput<E>::Unit;
    const Unit* const s = in.s;
    while (i < end) {
        const Unit c = s[i];
        if (c == '\'') {
            ++i;
            for (;;) {
                size_t stop = i;
                while (stop < end && s[stop] != '\'')
                    ++stop;
                AppendDecoded<E>(s + i, s + stop, out);
                i = stop;
                if (i >= end)
                    break;
                if (i + 1 < end && s[i + 1] == '\'') { // a doubled quote is one quote
                    out += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
        } else if (c == '#') {
            ++i;
            unsigned code = 0;
            if (i < end && s[i] == '$') {
                ++i;
                for (int k = 0; k < 4 && i < end && IsAlnum(s[i]); ++k, ++i) {
                    const int h = HexValue(s[i]);
                    if (h < 0)
                        ThrowDecodeError(in, DecodeReason::InvalidEscape, i);
                    code = code * 16 + unsigned(h);
                }
            } else {
                for (int k = 0; k < 5 && i < end && IsDigit(s[i]); ++k, ++i)
                    code = code * 10 + unsigned(s[i] - '0');
            }
            out += char16_t(code & 0xFFFF);
        } else {
            ThrowDecodeError(in, DecodeReason::PascalSyntax, i);
        }
    }
}

#define ORVANE_PARSE_TEXT_FOR(E)                                                                             \
    template void AppendDecoded<E>(const ParseInput<E>::Unit*, const ParseInput<E>::Unit*, std::u16string&); \
    template BStr DecodedString<E>(const ParseInput<E>::Unit*, const ParseInput<E>::Unit*, bool);            \
    template void ThrowDecodeError<E>(const ParseInput<E>&, DecodeReason, size_t);                    \
    template void DecodeEscaped<E>(const ParseInput<E>&, size_t, size_t, std::u16string&);                   \
    template void DecodePascal<E>(const ParseInput<E>&, size_t, size_t, std::u16string&);
ORVANE_PARSE_TEXT_FOR(Encoding::Utf16)
ORVANE_PARSE_TEXT_FOR(Encoding::Cp1252)
ORVANE_PARSE_TEXT_FOR(Encoding::Utf8)
ORVANE_PARSE_TEXT_FOR(Encoding::Utf8Lenient)
#undef ORVANE_PARSE_TEXT_FOR

} // namespace orvane
