// The ANSI code page: narrowing UTF-16 text to 8-bit text and widening it back. Two code pages
// exist here: Windows-1252 and UTF-8 (65001). The process chooses one at start-up from the
// locale's character set; tests and tools may set another.
#pragma once

#include "orvane/platform/export.h"

#include <cstdint>
#include <string>
#include <string_view>

ORVANE_API_BEGIN
namespace orvane::platform {

inline constexpr int CP_WINDOWS_1252 = 1252;
inline constexpr int CP_UTF8 = 65001;

// The process's code page. Chosen on first use from the locale (LC_CTYPE, via the environment)
// unless set before.
int codePage() noexcept;
void setCodePage(int cp) noexcept;
// The code page the locale asks for (LC_ALL, LC_CTYPE, LANG as setlocale(LC_CTYPE, "") reads
// them): 1252 when its character set is a single-byte one (ISO-8859-1, for instance), else 65001,
// also for the C locale's ASCII, no locale at all and a locale that does not exist.
int codePageFromLocale() noexcept;

// The code page's default character for characters it cannot represent.
inline constexpr char DEFAULT_CHAR = '?';

// Narrowing: each UTF-16 character becomes its code-page bytes; unmappable characters become
// "?" (under 65001, a lone surrogate becomes U+FFFD's three bytes).
std::string narrow(std::u16string_view text);
// Widening: code-page bytes to UTF-16. Under 1252 the five unassigned bytes map to their own
// code points; under 65001 a malformed sequence becomes U+FFFD.
std::u16string widen(std::string_view bytes);
std::u16string widen(std::string_view bytes, int cp);

// How strictly widenUtf8Form reads a form. Strict is the UTF-8 code page: only the shortest form
// of a scalar value counts. Lenient is the text after a UTF-8 byte-order mark, read as the file
// format always has: any lead byte C0..F7 with its continuation bytes gives its bits, overlong
// forms and surrogates included; only a cut-off form or a value above U+10FFFF is malformed.
enum class Utf8Reading { Strict, Lenient };

// One form of UTF-8 at p (p < end, *p >= 0x80): a well-formed one gives its value (a surrogate
// pair above U+FFFF), anything else one U+FFFD for the lead byte and the continuation bytes that
// follow it. Writes one or two units at out and moves it past them; returns the position after
// the form.
template <Utf8Reading Reading = Utf8Reading::Strict>
inline const unsigned char* widenUtf8Form(const unsigned char* p, const unsigned char* end, char16_t*& out) noexcept
{
    constexpr bool strict = Reading == Utf8Reading::Strict;
    const unsigned char b = *p;
    int need;
    uint32_t c;
    uint32_t min;
    if (b >= (strict ? 0xC2 : 0xC0) && b <= 0xDF) {
        need = 1;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= (strict ? 0xF4 : 0xF7)) {
        need = 3;
        c = b & 0x07;
        min = 0x10000;
    } else {
        *out++ = 0xFFFD;
        return p + 1;
    }
    const unsigned char* q = p + 1;
    int got = 0;
    while (got < need && q < end && (*q & 0xC0) == 0x80) {
        c = (c << 6) | (*q & 0x3F);
        ++q;
        ++got;
    }
    if (got < need || c > 0x10FFFF || (strict && (c < min || (c >= 0xD800 && c <= 0xDFFF)))) {
        *out++ = 0xFFFD;
    } else if (c >= 0x10000) {
        c -= 0x10000;
        *out++ = char16_t(0xD800 + (c >> 10));
        *out++ = char16_t(0xDC00 + (c & 0x3FF));
    } else {
        *out++ = char16_t(c);
    }
    return q;
}

// Calls sink(byte) for each byte of the narrow form of text, in order; allocates nothing.
template <class Sink>
void forEachNarrowByte(std::u16string_view text, int cp, Sink&& sink);

// Compares the narrow forms of a and b as unsigned bytes, the shorter first on a common prefix;
// allocates nothing. Negative, zero or positive.
int compareNarrow(std::u16string_view a, std::u16string_view b) noexcept;
bool equalNarrow(std::u16string_view a, std::u16string_view b) noexcept;

// Windows-1252 byte for a UTF-16 character, or 0 when it has none (U+0000 itself maps to 0).
uint8_t cp1252FromUnicode(char16_t c) noexcept;
char16_t cp1252ToUnicode(uint8_t b) noexcept;

// The UTF-8 bytes of the character at text[i] (i < text.size(), text[i] >= 0x80: a surrogate
// pair whole, a lone surrogate as U+FFFD) through sink(byte); returns the index after it.
template <class Sink>
[[gnu::always_inline]] inline size_t narrowUtf8Char(std::u16string_view text, size_t i, Sink&& sink)
{
    uint32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i] - 0xDC00u);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x800) {
        sink(uint8_t(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
        sink(uint8_t(0xE0 | (c >> 12)));
        sink(uint8_t(0x80 | ((c >> 6) & 0x3F)));
    } else {
        sink(uint8_t(0xF0 | (c >> 18)));
        sink(uint8_t(0x80 | ((c >> 12) & 0x3F)));
        sink(uint8_t(0x80 | ((c >> 6) & 0x3F)));
    }
    sink(uint8_t(0x80 | (c & 0x3F)));
    return i;
}

template <class Sink>
void forEachNarrowByte(std::u16string_view text, int cp, Sink&& sink)
{
    const size_t n = text.size();
    if (cp != CP_UTF8) {
        for (size_t i = 0; i < n; ++i) {
            const char16_t c = text[i];
            if (c < 0x80) {
                sink(uint8_t(c));
            } else {
                const uint8_t b = cp1252FromUnicode(c);
                sink(b ? b : uint8_t(DEFAULT_CHAR));
            }
        }
        return;
    }
    for (size_t i = 0; i < n;) {
        const char16_t c = text[i];
        if (c < 0x80) {
            sink(uint8_t(c));
            ++i;
        } else {
            i = narrowUtf8Char(text, i, sink);
        }
    }
}

} // namespace orvane::platform
ORVANE_API_END
