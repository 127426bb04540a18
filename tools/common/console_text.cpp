/*
 * Converts and cleans text on its way to the terminal or to UTF-8 output. Text in the process's
 * code page is widened to UTF-16 and then narrowed by AppendUtf8, and parse errors take that path
 * before their line ends are reduced. The code page is process-wide, so it must be set before text
 * is converted.
 */
#include "tools/common/console_text.h"

#include "orvane/platform/codepage.h"
#include "orvane_access.h"

#include <cstddef>
#include <cstdint>

#include <unistd.h>


namespace kavelo {

bool SetCodePageByName(std::string_view name)
{
    if (name == "1252")
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
    else if (name == "65001")
        orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    else
        return false;
    return true;
}

std::string WithLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before LF is dropped: CR CR LF becomes CR LF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// Written in place into room for the worst case, as whole documents go through here.
void AppendUtf8(std::string& out, std::u16string_view text)
{
    const size_t n = text.size();
    const size_t start = out.size();
    out.resize(start + n * 3); // no unit takes more than three bytes (a pair takes four for two)
    char* p = out.data() + start;
    const char16_t* s = text.data();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight units at a time.
        const size_t run = orvane::access::NarrowAscii(s + i, n - i, p);
        i += run;
        p += run;
        if (i >= n)
            break;
        // Takes one character that the run left, ASCII or not, so the loop advances even when the
        // run is empty.
        if (s[i] < 0x80)
            *p++ = char(s[i++]);
        else
            i = orvane::platform::narrowUtf8Char(text, i, [&](uint8_t b) { *p++ = char(b); });
    }
    // Cuts off the unused room: four ASCII units reserve twelve bytes and keep four.
    out.resize(size_t(p - out.data()));
}

std::string CodePageToUtf8(std::string_view narrowText)
{
    // UTF-8 text is returned byte for byte, without checking that it is well formed.
    if (orvane::platform::codePage() == orvane::platform::CP_UTF8)
        return std::string(narrowText);
    std::string out;
    AppendUtf8(out, orvane::platform::widen(narrowText));
    return out;
}

std::string VisibleOnTerminal(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto b = uint8_t(utf8[i]);
        if (b < 0x20 || b == 0x7F) {
            out += '?';
        } else if (b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 && uint8_t(utf8[i + 1]) <= 0x9F) {
            out += '?'; // a C1 control, two bytes in UTF-8
            ++i;
        } else {
            out += char(b);
        }
    }
    return out;
}

std::string ParseErrorText(std::string_view program, std::string_view fileName, const orvane::EJSONDecodeException& e,
                           const std::optional<orvane::TextPlace>& place)
{
    // With a place the text starts "orvane: a.json:3:7: ", without one "orvane: a.json: ". The
    // file name's bytes go in unconverted; only the message is taken from the code page.
    std::string text = std::string(program) + ": " + std::string(fileName) + ":";
    if (place)
        text += std::to_string(place->line) + ":" + std::to_string(place->column) + ":";
    return text + " " + WithLineFeeds(CodePageToUtf8(e.message())) + "\n";
}

bool StandardOutputIsTerminal() noexcept
{
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace kavelo
