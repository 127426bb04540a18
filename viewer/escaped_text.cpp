/*
 * Narrows text to the code page by two routes. One converts a finished UTF-16 string character by
 * character; the other is a sink that takes UTF-8 pieces, passing them on as they are or decoding
 * and narrowing them. A piece may end inside a character, so the sink carries the unfinished state
 * from one Write to the next and needs the pieces in order. When it throws EReplacementSeen,
 * earlier pieces have already reached the receiver, so the caller must discard them before
 * narrowing the UTF-16 form.
 */
#include "viewer/escaped_text.h"

#include "orvane/platform/codepage.h"

#include <cstring>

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
        // A pair is converted as one character. A high surrogate that ends the text counts as
        // lone, so a caller that slices its text must not cut between the halves.
        const size_t units = isHigh(c) && i + 1 < text.size() && isLow(text[i + 1]) ? 2 : 1;
        const std::u16string_view one = text.substr(i, units);
        const std::string narrowed = orvane::platform::narrow(one);
        // A character the code page lacks comes back as its default character (or, for a lone
        // surrogate under UTF-8, as U+FFFD).
        const bool lost = narrowed.find_first_not_of(orvane::platform::DEFAULT_CHAR) == std::string::npos
                          || (units == 1 && (isHigh(c) || isLow(c)));
        // ASCII was copied above, so an ASCII default character of the text itself is not taken
        // for a loss. An empty result counts as lost too.
        if (lost) {
            for (char16_t u : one)
                appendUnitEscape(out, u);
        } else {
            out += narrowed;
        }
        i += units;
    }
}

// The code page is read once, so that one text is narrowed by the same page throughout.
TNarrowingSink::TNarrowingSink(ITextPieces& out, Lost lost)
    : out_(out), lost_(lost), cp_(orvane::platform::codePage())
{
}

void TNarrowingSink::Write(const char* bytes, size_t count)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (cp_ != orvane::platform::CP_UTF8) {
        narrow1252(b, count);
        return;
    }
    // The writer's UTF-8 is the code page's narrow form already.
    if (lost_ == Lost::Escaped)
        checkReplacement(b, count);
    out_.Append(std::string_view(bytes, count));
}

void TNarrowingSink::checkReplacement(const unsigned char* b, size_t n)
{
    static constexpr unsigned char kReplacement[3] = {0xEF, 0xBF, 0xBD};
    size_t i = 0;
    // The rest of one begun at the end of the last piece. Well-formed UTF-8: EF always leads a
    // character, so the three bytes anywhere are U+FFFD.
    while (matched_ != 0 && i < n) {
        // The byte that fails to match is not consumed; the search below starts with it, since it
        // may belong to the next character.
        if (b[i] != kReplacement[matched_]) {
            matched_ = 0;
            break;
        }
        ++i;
        if (++matched_ == 3)
            throw EReplacementSeen();
    }
    const unsigned char* const end = b + n;
    for (const unsigned char* p = b + i; p < end; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0xEF, size_t(end - p)));
        if (!p)
            break;
        const size_t left = size_t(end - p);
        if (left >= 3) {
            if (p[1] == 0xBF && p[2] == 0xBD)
                throw EReplacementSeen();
        } else if (left == 1 || p[1] == 0xBF) {
            // With EF BF at the end, matched_ becomes 2, and a BD opening the next piece completes
            // U+FFFD.
            matched_ = left;
        }
    }
}

void TNarrowingSink::narrow1252(const unsigned char* b, size_t n)
{
    buffer_.clear();
    const unsigned char* p = b;
    const unsigned char* const end = b + n;
    auto put = [&](uint32_t c) {
        if (c >= 0x10000) {
            // Two UTF-16 units, neither in the code page.
            const uint32_t v = c - 0x10000;
            if (lost_ == Lost::Escaped) {
                appendUnitEscape(buffer_, char16_t(0xD800 + (v >> 10)));
                appendUnitEscape(buffer_, char16_t(0xDC00 + (v & 0x3FF)));
            } else {
                buffer_ += orvane::platform::DEFAULT_CHAR;
                buffer_ += orvane::platform::DEFAULT_CHAR;
            }
            return;
        }
        // Zero means that the page lacks the character; NUL itself is ASCII and does not come
        // through here.
        if (const uint8_t narrowed = orvane::platform::cp1252FromUnicode(char16_t(c))) {
            buffer_ += char(narrowed);
        } else if (lost_ == Lost::Replaced) {
            buffer_ += orvane::platform::DEFAULT_CHAR;
        } else {
            if (c == 0xFFFD)
                throw EReplacementSeen();
            appendUnitEscape(buffer_, char16_t(c));
        }
    };
    // Form lengths by lead byte: the writer's UTF-8 is well-formed.
    auto length = [](unsigned char lead) -> size_t { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; };
    auto decode = [](const unsigned char* f, size_t k) -> uint32_t {
        uint32_t c = f[0] & (k == 2 ? 0x1F : k == 3 ? 0x0F : 0x07);
        for (size_t j = 1; j < k; ++j)
            c = (c << 6) | (f[j] & 0x3F);
        return c;
    };
    if (cutLength_ != 0) {
        const size_t want = length(cut_[0]);
        while (cutLength_ < want && p < end)
            cut_[cutLength_++] = *p++;
        // A piece can be too short to finish the character: E2, 82 and AC arriving singly wait
        // here twice, then decode to U+20AC.
        if (cutLength_ < want)
            return;
        put(decode(cut_, want));
        cutLength_ = 0;
    }
    while (p < end) {
        if (*p < 0x80) {
            buffer_ += char(*p++);
            continue;
        }
        const size_t k = length(*p);
        if (size_t(end - p) < k) {
            // At least one byte is missing, so one to three are kept and cut_ has room.
            cutLength_ = size_t(end - p);
            std::memcpy(cut_, p, cutLength_);
            break;
        }
        put(decode(p, k));
        p += k;
    }
    if (!buffer_.empty())
        out_.Append(buffer_);
}

} // namespace kavelo
