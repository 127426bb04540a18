#include "orvane/platform/codepage.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

namespace orvane::platform {

namespace {

int g_codePage = 0; // 0: not chosen yet

// Windows-1252 bytes 0x80..0x9F. The five unassigned bytes map to the C1 controls of the same
// value, as the system's own table does, so that they survive a round trip.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Encodes one character of text at i (advancing i past a surrogate pair) into out; returns the
// number of bytes.
int narrowOne(std::u16string_view text, size_t& i, int cp, uint8_t out[4]) noexcept
{
    int n = 0;
    auto sink = [&](uint8_t b) { out[n++] = b; };
    const size_t take = (cp == CP_UTF8 && text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    std::u16string_view one = text.substr(i, take);
    if (take == 2 && !(one[1] >= 0xDC00 && one[1] <= 0xDFFF))
        one = one.substr(0, 1);
    forEachNarrowByte(one, cp, sink);
    i += one.size();
    return n;
}

} // namespace

int codePageFromLocale() noexcept
{
    // The character set that setlocale(LC_CTYPE, "") would give, read through a locale object of
    // our own so that nothing process-wide changes. A locale that does not exist leaves the C one.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (loc == locale_t(0))
        return CP_UTF8;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    const bool ascii = !codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0;
    // Single-byte: one byte per character at most, as MB_CUR_MAX tells under that locale.
    const locale_t previous = uselocale(loc);
    const size_t longest = MB_CUR_MAX;
    uselocale(previous);
    freelocale(loc);
    // The C locale's plain ASCII names no character set of its own: it reads as UTF-8, as other
    // tools read it today.
    return longest == 1 && !ascii ? CP_WINDOWS_1252 : CP_UTF8;
}

int codePage() noexcept
{
    if (g_codePage == 0)
        g_codePage = codePageFromLocale();
    return g_codePage;
}

void setCodePage(int cp) noexcept { g_codePage = (cp == CP_UTF8) ? CP_UTF8 : CP_WINDOWS_1252; }

uint8_t cp1252FromUnicode(char16_t c) noexcept
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return uint8_t(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == c)
            return uint8_t(0x80 + i);
    return 0;
}

char16_t cp1252ToUnicode(uint8_t b) noexcept
{
    return (b >= 0x80 && b < 0xA0) ? kHigh1252[b - 0x80] : char16_t(b);
}

std::string narrow(std::u16string_view text)
{
    std::string out;
    const int cp = codePage();
    out.reserve(cp == CP_UTF8 ? text.size() + text.size() / 2 : text.size());
    forEachNarrowByte(text, cp, [&](uint8_t b) { out.push_back(char(b)); });
    return out;
}

std::u16string widen(std::string_view bytes) { return widen(bytes, codePage()); }

std::u16string widen(std::string_view bytes, int cp)
{
    std::u16string out;
    out.reserve(bytes.size());
    if (cp != CP_UTF8) {
        for (unsigned char b : bytes)
            out.push_back(cp1252ToUnicode(b));
        return out;
    }
    // No form gives more units than it has bytes.
    out.resize(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    char16_t* o = out.data();
    while (p < end) {
        if (*p < 0x80)
            *o++ = *p++;
        else
            p = widenUtf8Form(p, end, o);
    }
    out.resize(size_t(o - out.data()));
    return out;
}

int compareNarrow(std::u16string_view a, std::u16string_view b) noexcept
{
    const int cp = codePage();
    if (cp != CP_UTF8) {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            if (a[i] == b[i])
                continue;
            uint8_t x = a[i] < 0x80 ? uint8_t(a[i]) : cp1252FromUnicode(a[i]);
            uint8_t y = b[i] < 0x80 ? uint8_t(b[i]) : cp1252FromUnicode(b[i]);
            if (!x && a[i]) x = DEFAULT_CHAR;
            if (!y && b[i]) y = DEFAULT_CHAR;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    size_t i = 0, j = 0;
    uint8_t bufA[4], bufB[4];
    int lenA = 0, lenB = 0, posA = 0, posB = 0;
    for (;;) {
        if (posA == lenA) {
            if (i == a.size()) { lenA = 0; } else { lenA = narrowOne(a, i, cp, bufA); }
            posA = 0;
        }
        if (posB == lenB) {
            if (j == b.size()) { lenB = 0; } else { lenB = narrowOne(b, j, cp, bufB); }
            posB = 0;
        }
        if (lenA == 0 || lenB == 0)
            return (lenA == 0 && lenB == 0) ? 0 : (lenA == 0 ? -1 : 1);
        if (bufA[posA] != bufB[posB])
            return bufA[posA] < bufB[posB] ? -1 : 1;
        ++posA;
        ++posB;
    }
}

bool equalNarrow(std::u16string_view a, std::u16string_view b) noexcept
{
    if (a == b)
        return true;
    if (codePage() != CP_UTF8 && a.size() != b.size())
        return false;
    return compareNarrow(a, b) == 0;
}

} // namespace orvane::platform
