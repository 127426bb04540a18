// The check of exact JSON (RFC 8259) over UTF-8 bytes: a recognizer with an explicit stack of
// open containers, so that nesting is limited only by memory; nothing is built.
#include "orvane/load.h"

#include "orvane/platform/codepage.h"

#include <cstdint>
#include <vector>

namespace orvane {

namespace {

// Walks the bytes once, front to back: run() picks what may come next, and string(), number() and
// word() each move p_ over one token. When a check fails, p_ stays at the byte that broke the
// rule, and deviation() takes the reported offset from it. The bytes are viewed, not copied, so
// they must outlive the scanner, and run() uses it up.
class StrictScanner {
public:
    explicit StrictScanner(std::string_view bytes) noexcept
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), begin_(p_), end_(p_ + bytes.size())
    {
    }

    // Gives nullopt when the whole text is one JSON value, else the first deviation found;
    // scanning stops there.
    std::optional<StrictDeviation> run()
    {
        // A parser may ignore a UTF-8 byte-order mark (RFC 8259, section 8.1).
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
        skipBlanks();
        // An empty container may close only right after its opening bracket, hence the two First
        // states. After a comma the plain Key or Value state follows, so in [1,] the bracket at
        // offset 3 is reported as a missing value.
        enum class Next { Value, FirstKeyOrEnd, FirstValueOrEnd, Key, AfterValue };
        Next next = Next::Value;
        for (;;) {
            switch (next) {
            case Next::FirstKeyOrEnd:
                skipBlanks();
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    open_.pop_back();
                    next = Next::AfterValue;
                    break;
                }
                // No closing brace, so a key is due; Key also handles the end of the text.
                [[fallthrough]];
            case Next::Key:
                skipBlanks();
                if (p_ == end_)
                    return endsEarly();
                if (*p_ != '"')
                    return deviation(kStrictExpectedKey);
                if (auto d = string())
                    return d;
                skipBlanks();
                if (p_ == end_)
                    return endsEarly();
                if (*p_ != ':')
                    return deviation(kStrictExpectedColon);
                ++p_;
                next = Next::Value;
                break;
            case Next::FirstValueOrEnd:
                skipBlanks();
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    open_.pop_back();
                    next = Next::AfterValue;
                    break;
                }
                [[fallthrough]];
            case Next::Value:
                skipBlanks();
                // With nothing open, the text was empty or held only blanks; otherwise some
                // container was never closed.
                if (p_ == end_)
                    return open_.empty() ? deviation(kStrictExpectedValue) : endsEarly();
                switch (*p_) {
                case '{':
                    ++p_;
                    open_.push_back('{');
                    next = Next::FirstKeyOrEnd;
                    // Goes back to the outer loop past the step to AfterValue below: a container
                    // is a finished value only once its closing bracket is read.
                    continue;
                case '[':
                    ++p_;
                    open_.push_back('[');
                    next = Next::FirstValueOrEnd;
                    continue;
                case '"':
                    if (auto d = string())
                        return d;
                    break;
                case 't':
                    if (!word("true"))
                        return deviation(kStrictUnknownWord);
                    break;
                case 'f':
                    if (!word("false"))
                        return deviation(kStrictUnknownWord);
                    break;
                case 'n':
                    if (!word("null"))
                        return deviation(kStrictUnknownWord);
                    break;
                default:
                    if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                        if (auto d = number())
                            return d;
                        break;
                    }
                    // A letter that starts none of the three words, as in True or NaN, is reported
                    // as an unknown word instead of a missing value.
                    if ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z'))
                        return deviation(kStrictUnknownWord);
                    return deviation(kStrictExpectedValue);
                }
                next = Next::AfterValue;
                break;
            case Next::AfterValue:
                skipBlanks();
                // Must come before the uses of open_.back() below, which need an open container.
                // Here the outermost value is complete, and only blanks may follow it.
                if (open_.empty()) {
                    if (p_ != end_)
                        return deviation(kStrictDataAfterValue);
                    return std::nullopt;
                }
                if (p_ == end_)
                    return endsEarly();
                if (*p_ == ',') {
                    ++p_;
                    next = open_.back() == '{' ? Next::Key : Next::Value;
                    break;
                }
                // The bracket has to match the innermost container: [1} fails at offset 2. After a
                // close the state stays AfterValue, so a run such as ]}] unwinds one level per
                // round.
                if (*p_ == (open_.back() == '{' ? '}' : ']')) {
                    ++p_;
                    open_.pop_back();
                    break;
                }
                return deviation(open_.back() == '{' ? kStrictExpectedCommaOrBrace : kStrictExpectedCommaOrBracket);
            }
        }
    }

private:
    std::optional<StrictDeviation> deviation(const char* what) const
    {
        // Counted from the first byte of the input, a byte-order mark included, which is how
        // PlaceOfByte counts too.
        return StrictDeviation{uint64_t(p_ - begin_), what};
    }
    std::optional<StrictDeviation> endsEarly() const { return deviation(kStrictEndsInContainer); }

    void skipBlanks() noexcept
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    // Moves p_ only on a full match, so a misspelt word is reported at its first letter. What
    // follows the word is not looked at: in truex the x is left for AfterValue to refuse.
    bool word(const char* w) noexcept
    {
        const unsigned char* q = p_;
        for (; *w; ++w, ++q)
            if (q == end_ || *q != uint8_t(*w))
                return false;
        p_ = q;
        return true;
    }

    static bool digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
    bool atDigit() const noexcept { return p_ < end_ && digit(*p_); }

    // Called with p_ at a minus sign or a digit. It stops at the first byte that cannot continue
    // the number and leaves that byte to AfterValue.
    std::optional<StrictDeviation> number()
    {
        if (*p_ == '-')
            ++p_;
        if (!atDigit())
            return deviation(kStrictBadNumber);
        // A zero must be the whole integer part: 0.5 and 0e1 pass, while 01 is reported at offset
        // 1, the digit after the zero.
        if (*p_ == '0') {
            ++p_;
            if (atDigit())
                return deviation(kStrictLeadingZero);
        } else {
            while (atDigit())
                ++p_;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            // A point needs a digit on both sides, so 1.e5 fails at offset 2.
            if (!atDigit())
                return deviation(kStrictBadNumber);
            while (atDigit())
                ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!atDigit())
                return deviation(kStrictBadNumber);
            while (atDigit())
                ++p_;
        }
        return std::nullopt;
    }

    static bool hex(unsigned char c) noexcept
    {
        return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Length of the well-formed UTF-8 form at p_ (RFC 3629: no overlong forms, no surrogates,
    // nothing beyond U+10FFFF), 0 for none.
    size_t utf8Form() const noexcept
    {
        const unsigned char b = *p_;
        const size_t left = size_t(end_ - p_);
        // Tests the bound before reading, so a form cut off by the end of the text counts as
        // malformed and nothing past end_ is read.
        const auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return i < left && p_[i] >= lo && p_[i] <= hi;
        };
        // C0 and C1 could only begin overlong forms, and 80 to BF only continue one, so none of
        // them is accepted as a lead byte.
        if (b >= 0xC2 && b <= 0xDF)
            return cont(1) ? 2 : 0;
        // After E0 a second byte below A0 would encode a value under U+0800, which fits in two
        // bytes.
        if (b == 0xE0)
            return cont(1, 0xA0) && cont(2) ? 3 : 0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return cont(1) && cont(2) ? 3 : 0;
        // ED followed by A0 or more would encode the surrogates, from U+D800 on.
        if (b == 0xED)
            return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        // After F0 a second byte below 90 would encode a value under U+10000, which fits in three
        // bytes.
        if (b == 0xF0)
            return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
        if (b >= 0xF1 && b <= 0xF3)
            return cont(1) && cont(2) && cont(3) ? 4 : 0;
        // F4 8F BF BF is U+10FFFF, the last code point, so the second byte may not pass 8F.
        if (b == 0xF4)
            return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    // At the opening quote; on success past the closing one.
    std::optional<StrictDeviation> string()
    {
        ++p_;
        for (;;) {
            if (p_ == end_)
                return deviation(kStrictEndsInString);
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return std::nullopt;
            }
            // A raw tab or line break inside a string ends the check here; it has to be written as
            // an escape.
            if (c < 0x20)
                return deviation(kStrictControlInString);
            if (c == '\\') {
                ++p_;
                if (p_ == end_)
                    return deviation(kStrictEndsInString);
                switch (*p_) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    ++p_;
                    break;
                case 'u':
                    ++p_;
                    // Only the four hex digits are checked. A surrogate escape without its partner
                    // passes, as the JSON grammar allows it.
                    for (int i = 0; i < 4; ++i, ++p_) {
                        if (p_ == end_)
                            return deviation(kStrictEndsInString);
                        if (!hex(*p_))
                            return deviation(kStrictBadEscape);
                    }
                    break;
                default:
                    return deviation(kStrictBadEscape);
                }
                continue;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            const size_t n = utf8Form();
            if (n == 0)
                return deviation(kStrictBadUtf8);
            // n is at least 2 here, so the loop always advances, and the next round starts at a
            // whole character.
            p_ += n;
        }
    }

    const unsigned char* p_;
    const unsigned char* begin_;
    const unsigned char* end_;
    std::vector<char> open_; // '{' or '[' per open container, innermost last
};

} // namespace

std::optional<StrictDeviation> CheckStrictJson(std::string_view bytes)
{
    return StrictScanner(bytes).run();
}

// Turns a byte offset into a line and column by counting the characters before it. In "a\nbc",
// offset 3 is the c: the line feed starts a new line at column 1 and the b moves it to column 2.
// Only a line feed starts a line; a carriage return takes a column.
TextPlace PlaceOfByte(std::string_view bytes, uint64_t offset, int codePage) noexcept
{
    if (offset > bytes.size())
        offset = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    TextPlace place;
    // This mark decides by itself, whatever codePage says.
    if (bytes.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // UTF-16LE: a character is a unit, or a pair of them.
        for (uint64_t i = 2; i + 1 < bytes.size() && i < offset; i += 2) {
            // The loop condition asks for both bytes of the unit, so an odd last byte is never
            // paired with one past the end.
            const unsigned unit = p[i] | (unsigned(p[i + 1]) << 8);
            if (unit == '\n') {
                ++place.line;
                place.column = 1;
            } else if (unit < 0xDC00 || unit > 0xDFFF) {
                ++place.column;
            }
        }
        return place;
    }
    // Starting past the mark keeps it from taking a column; an offset inside the mark gives the
    // start of the text.
    uint64_t i = bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    // Text in the code page: UTF-8 counts a character per lead byte, Windows-1252 one per byte.
    const bool utf8 = i == 3 || codePage == orvane::platform::CP_UTF8;
    for (; i < offset; ++i) {
        if (p[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else if (!utf8 || (p[i] & 0xC0) != 0x80) {
            // UTF-8 continuation bytes have 10 as their top bits and are skipped: C3 A9 adds one
            // column as UTF-8 but two as single-byte text.
            ++place.column;
        }
    }
    return place;
}

} // namespace orvane
