// The lenient JSON parser: one pass over UTF-16 text with an explicit stack, filling a document
// as it goes. Nested objects are linked into their parent at their "{"; arrays are collected in
// one element buffer shared by all open arrays and built into their final variant array at "]".
#include "orvane/parser.h"

#include "orvane/store.h"
#include "platform/codepage.h"
#include "platform/errors.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

namespace {

using platform::EConvertError;
using platform::VT_ARRAY;
using platform::VT_BOOL;
using platform::VT_BSTR;
using platform::VT_DISPATCH;
using platform::VT_EMPTY;
using platform::VT_I2;
using platform::VT_I4;
using platform::VT_I8;
using platform::VT_NULL;
using platform::VT_R8;
using platform::VT_UNKNOWN;
using platform::VT_VARIANT;

// The messages of parse errors, as the user sees them.
constexpr std::u16string_view kValueExpected = u"JSON Value expected";
constexpr std::u16string_view kUnrecognizedValue = u"JSON Unrecognized value type";
constexpr std::u16string_view kUnexpectedBracket = u"JSON Unexpected \"]\" inside of document";
constexpr std::u16string_view kUnexpectedBrace = u"JSON Unexpected \"}\" and end of array";
constexpr std::u16string_view kDataAfterRoot = u"JSON has unexpected data after root document ";
constexpr std::u16string_view kUnknownEscape = u"JSON Unknown escape sequence";
constexpr std::u16string_view kIncompleteEscape = u"JSON Incomplete espace sequence";
constexpr std::u16string_view kInvalidEscape = u"JSON Invalid espace sequence";
constexpr std::u16string_view kPascalSyntax = u"JSON Unknown pascal string syntax";
constexpr const char* kNonDocumentElement = "IOrvaneArray: non-document element in array";

constexpr bool isDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool isAlnum(char16_t c) noexcept
{
    return isDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
constexpr int hexValue(char16_t c) noexcept
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Characters that end a bare token besides blanks, for each character below 128.
struct StopTable {
    bool key[128] = {};
    bool value[128] = {};
    constexpr StopTable()
    {
        for (int c = 0; c <= 0x20; ++c)
            key[c] = value[c] = true;
        for (char16_t c : u":\"{[=;")
            if (c)
                key[c] = true;
        for (char16_t c : u":,\"}]'")
            if (c)
                value[c] = true;
    }
};
constexpr StopTable kStops;

inline bool endsBareKey(char16_t c) noexcept { return c < 128 && kStops.key[c]; }
inline bool endsBareValue(char16_t c) noexcept { return c < 128 && kStops.value[c]; }

// The first double quote or backslash in [p, end), or end.
inline const char16_t* findQuoteOrBackslash(const char16_t* p, const char16_t* end) noexcept
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    while (end - p >= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, backslash));
        const int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + (__builtin_ctz(unsigned(mask)) >> 1);
        p += 8;
    }
#endif
    while (p < end && *p != u'"' && *p != u'\\')
        ++p;
    return p;
}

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

// The unified element type of an array after one more element of type t (none is VT_EMPTY).
// The order matters: [1.5, 3000000000] is VT_VARIANT, [3000000000, 1.5] VT_R8.
inline VarType unify(VarType so, VarType t) noexcept
{
    if (so == t)
        return so;
    if (so == VT_EMPTY)
        return t;
    const auto numeric = [](VarType k) { return k == VT_I2 || k == VT_I4 || k == VT_I8 || k == VT_R8; };
    if (!numeric(so) || !numeric(t))
        return VT_VARIANT;
    switch (so) {
    case VT_I2: return t;
    case VT_I4: return t == VT_I2 ? VT_I4 : t;
    case VT_I8: return t == VT_R8 ? VT_R8 : VT_I8;
    default: return t == VT_I8 ? VT_VARIANT : VT_R8; // VT_R8
    }
}

inline Variant integerValue(uint64_t m, bool negative) noexcept
{
    if (m < 128)
        return negative ? Variant::fromI4(-int32_t(m)) : Variant::fromI2(int16_t(m));
    if (m < (uint64_t(1) << 31))
        return Variant::fromI4(negative ? -int32_t(m) : int32_t(m));
    const int64_t v = int64_t(m);
    return Variant::fromI8(negative ? -v : v);
}

// Keys repeat: one small cache maps a key's text to one shared string, so that every record of
// that key shares it. Collisions simply replace the entry. Each entry also remembers how many
// items the last object that began with its key held: objects of one shape follow each other,
// and their records are then allocated once, at the right size.
class KeyCache {
public:
    struct Entry {
        BStr key;
        uint32_t hash = 0; // 0: unused
        // TOrvane::KeyHash of the key, made when the text is first used as a key (values share
        // the cache and need none).
        uint32_t storeHash() noexcept
        {
            if (!storeHashKnown) {
                storeHash_ = TOrvane::KeyHash(key.view());
                storeHashKnown = true;
            }
            return storeHash_;
        }
        uint32_t storeHash_ = 0;
        bool storeHashKnown = false;
        int32_t shape = 0;
    };

    // The entry of a key, or null for a key too long to cache (then `uncached` holds it).
    Entry* intern(std::u16string_view key)
    {
        if (key.size() > kMaxLength) {
            uncached = BStr(key);
            return nullptr;
        }
        if (!entries_)
            entries_ = new Entry[size_];
        const uint32_t h = hash(key);
        Entry& e = entries_[h & (size_ - 1)];
        if (e.hash != h || e.key.size() != key.size() ||
            (!key.empty() && std::memcmp(e.key.view().data(), key.data(), key.size() * sizeof(char16_t)) != 0)) {
            e.key = BStr(key);
            e.hash = h;
            e.storeHashKnown = false;
            e.shape = 0;
        }
        return &e;
    }
    // Sized for the text: a short text (an element of a document array, a small message) needs
    // few entries, and the cache is made for every parse.
    explicit KeyCache(size_t textLength) noexcept
    {
        while (size_ < kMaxSize && size_ * 32 < textLength)
            size_ *= 2;
    }
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() { delete[] entries_; }

    BStr uncached;

private:
    static constexpr size_t kMaxSize = 1024;
    static constexpr size_t kMaxLength = 64;

    // Four characters at a time; never 0, so that an unused entry matches nothing.
    static uint32_t hash(std::u16string_view key) noexcept
    {
        const char* p = reinterpret_cast<const char*>(key.data());
        size_t n = key.size() * sizeof(char16_t);
        uint64_t h = 0x9E3779B97F4A7C15u ^ n;
        while (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
            h ^= h >> 31;
            p += 8;
            n -= 8;
        }
        if (n) {
            // The last two, four or six bytes, read whole (a short copy of variable length
            // would be assembled byte by byte).
            uint64_t w;
            if (key.size() * sizeof(char16_t) >= 8) {
                std::memcpy(&w, p + n - 8, 8);
            } else if (n == 6) {
                uint32_t a;
                uint16_t b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + 4, 2);
                w = a | (uint64_t(b) << 32);
            } else if (n == 4) {
                uint32_t a;
                std::memcpy(&a, p, 4);
                w = a;
            } else {
                uint16_t b;
                std::memcpy(&b, p, 2);
                w = b;
            }
            h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        }
        h ^= h >> 29;
        h *= 0x94D049BB133111EBu;
        const uint32_t folded = uint32_t(h >> 32);
        return folded ? folded : 1;
    }
    Entry* entries_ = nullptr;
    size_t size_ = 32;
};

// The elements of all open arrays, innermost last. Variants move bytewise, so the buffer grows
// by realloc.
class ElemBuffer {
public:
    ElemBuffer() = default;
    ElemBuffer(const ElemBuffer&) = delete;
    ElemBuffer& operator=(const ElemBuffer&) = delete;
    ~ElemBuffer()
    {
        truncate(0);
        std::free(data_);
    }
    size_t size() const noexcept { return size_; }
    Variant* at(size_t i) noexcept { return data_ + i; }
    void push(Variant&& v)
    {
        if (size_ == capacity_)
            grow();
        new (data_ + size_) Variant(std::move(v));
        ++size_;
    }
    // Appends the value that make() returns, built in its place.
    template <class Make>
    Variant& emplace(Make&& make)
    {
        if (size_ == capacity_)
            grow();
        Variant* slot = new (data_ + size_) Variant(make());
        ++size_;
        return *slot;
    }
    void truncate(size_t n) noexcept
    {
        while (size_ > n)
            data_[--size_].~Variant();
    }

private:
    void grow()
    {
        const size_t next = capacity_ ? capacity_ * 2 : 64;
        void* grown = std::realloc(static_cast<void*>(data_), next * sizeof(Variant));
        if (!grown)
            platform::throwOutOfMemory();
        data_ = static_cast<Variant*>(grown);
        capacity_ = next;
    }
    Variant* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A span of the text: [start, end), as 0-based indices. `plain` says that the token decodes to
// the characters of [textStart, end) themselves (no escape, not a Pascal string).
struct Span {
    size_t start = 0;
    size_t end = 0;
    size_t textStart = 0;
    bool plain = true;
};

// The document receiving values at object level.
struct DocRef {
    IOrvane* itf = nullptr;
    TOrvane* fast = nullptr; // the same document as our own class, when it is one
    // Holds only items stored by this parse, all current, and no document array: recycling in it
    // has no effect but finding what this parse stored.
    bool fresh = false;
    bool made = false; // created by this parse
    ComPtr<IOrvane> hold; // keeps a nested document alive while it is filled; none for the root
    KeyCache::Entry* firstKey = nullptr; // of a document this parse made: where its shape is kept
};

struct Level {
    Level(bool array, VarType type, size_t start) noexcept : isArray(array), arrType(type), arrStart(start) {}
    bool isArray;
    VarType arrType; // array level: the saved ArrType
    size_t arrStart; // array level: the saved ArrStart
    Span key;        // object level: the saved key span
    DocRef doc;      // object level: the saved CurDoc
};

class Parser {
public:
    Parser(TOrvane& doc, std::u16string_view text)
        : s_(text.data()), len_(text.size()), text_(text), arraysAsObjects_(doc.ArraysAsObjects()), keys_(text.size())
    {
        cur_.itf = static_cast<IOrvane*>(&doc);
        cur_.fast = &doc;
        cur_.fresh = doc.ItemCount() == 0;
    }

    void run();

private:
    // ---- characters and errors ----
    char16_t at(size_t i) const noexcept { return i < len_ ? s_[i] : u'\0'; }
    char16_t skipBlanks() noexcept
    {
        if (pos_ < len_ && s_[pos_] > 0x20)
            return s_[pos_];
        return skipBlankRun();
    }
    char16_t skipBlankRun() noexcept;
    void skipChar(char16_t c) noexcept
    {
        skipBlanks();
        if (pos_ < len_ && s_[pos_] == c)
            ++pos_;
    }
    [[noreturn]] void fail(std::u16string_view message, size_t index) const;
    [[noreturn]] static void failPlain(std::string message) { throw EJSONDecodeException(std::move(message)); }

    // ---- tokens ----
    [[gnu::always_inline]] Span scanQuoted() noexcept;
    Span scanPascal() noexcept;
    Span scanBare(bool key) noexcept;
    // The decoded text of a token: a view of the text when plain, else decoded into scratch_.
    std::u16string_view decode(const Span& span);
    void decodeEscaped(size_t i, size_t end, std::u16string& out) const;
    void decodePascal(size_t i, size_t end, std::u16string& out) const;
    // A string value: short ones repeat (codes, names, flags) and share one string, as keys do.
    BStr stringOf(const Span& span)
    {
        const std::u16string_view text = decode(span);
        if (text.size() <= kSharedValueLength) {
            if (KeyCache::Entry* e = keys_.intern(text))
                return e->key;
        }
        return BStr(text);
    }
    static constexpr size_t kSharedValueLength = 16;
    const BStr& keyOf(const Span& span)
    {
        KeyCache::Entry* e = keys_.intern(decode(span));
        return e ? e->key : keys_.uncached;
    }
    Variant number(bool scanOnly);
    Variant hexNumber(bool scanOnly);
    Variant floating(size_t start, size_t end) const;
    Variant decimalFloating(size_t start, bool negative, uint64_t m, bool big);
    void skipFloatingTail() noexcept;
    Variant bareWord(bool scanOnly);

    // ---- structure ----
    void value();
    void open(char16_t c);
    void close(char16_t c);
    void store(Variant&& v);
    // StoreValue of what make() returns; an element is built in the element buffer itself.
    template <class Make>
    void storeMade(Make&& make)
    {
        if (inArray_) {
            const Variant& v = elems_.emplace(make);
            if (!arraysAsObjects_)
                arrType_ = unify(arrType_, v.vt());
            return;
        }
        store(make());
    }
    Variant buildArray(size_t from, size_t n, VarType type);
    Variant recycle(const Span& keySpan);
    void nonDocument() const
    {
        if (stackSize() == docArrayLevel_)
            failPlain(kNonDocumentElement);
    }
    size_t stackSize() const noexcept { return stack_.size(); }

    const char16_t* s_;
    size_t len_;
    std::u16string_view text_;
    size_t pos_ = 0;
    bool rootClosed_ = false;
    bool inArray_ = false;
    bool firstItem_ = true;
    bool arraysAsObjects_;
    DocRef cur_;
    Span key_;
    std::vector<Level> stack_;
    ElemBuffer elems_;
    size_t arrStart_ = 0;
    VarType arrType_ = VT_EMPTY;
    ComPtr<IOrvaneArray> docArray_;
    size_t docArrayLevel_ = 0;
    size_t docArrayStart_ = 0;
    KeyCache keys_;
    std::u16string scratch_;
    VarArray emptyArray_;
};

void Parser::fail(std::u16string_view message, size_t index) const
{
    // Positions are counted from 1 in the excerpt.
    const size_t p = index + 1;
    std::u16string text(message);
    text += u"\r\n(#";
    appendDecimal(text, p);
    text += u")\"";
    const auto shown = [&](size_t i) {
        const char16_t c = at(i);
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
    for (size_t i = index + 1; i <= index + 12 && i < len_; ++i)
        text += shown(i);
    text += u'"';
    throw EJSONDecodeException(platform::narrow(text));
}

char16_t Parser::skipBlankRun() noexcept
{
    // Indentation comes in runs: eight characters at a time.
    size_t p = pos_;
    if (p + 1 < len_ && s_[p + 1] > 0x20) { // one blank, as after a colon
        pos_ = p + 1;
        return s_[p + 1];
    }
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    // A line break and its indentation mostly fit in sixteen characters: one turn.
    while (p < len_ && len_ - p >= 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p + 8));
        const unsigned blanks =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(first, space), zero))) |
            (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(second, space), zero))) << 16);
        if (blanks != 0xFFFFFFFFu) {
            pos_ = p + (__builtin_ctz(~blanks) >> 1);
            return s_[pos_];
        }
        p += 16;
    }
    while (p < len_ && len_ - p >= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p));
        // A blank is at most U+0020: saturating subtraction leaves 0 exactly for those.
        const int blanks = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(chunk, space), zero));
        if (blanks != 0xFFFF) {
            pos_ = p + (__builtin_ctz(unsigned(~blanks)) >> 1);
            return s_[pos_];
        }
        p += 8;
    }
#endif
    while (p < len_ && s_[p] <= 0x20)
        ++p;
    pos_ = p;
    return p < len_ ? s_[p] : u'\0';
}

// ---- tokens -------------------------------------------------------------------------------------

inline Span Parser::scanQuoted() noexcept
{
    Span span;
    span.start = pos_;
    span.textStart = pos_ + 1;
    const char16_t* end = s_ + len_;
    const char16_t* p = s_ + pos_ + 1;
    for (;;) {
        p = findQuoteOrBackslash(p, end);
        if (p >= end || *p == u'"')
            break;
        span.plain = false;
        p += 2; // a backslash takes the next character with it
    }
    // A backslash at the very end takes the position past the end with it, as the end of the
    // token; reads there give U+0000.
    span.end = size_t(p - s_);
    pos_ = span.end + 1;
    return span;
}

Span Parser::scanPascal() noexcept
{
    Span span;
    span.start = pos_;
    span.plain = false;
    while (pos_ < len_ && (s_[pos_] == u'\'' || s_[pos_] == u'#')) {
        if (s_[pos_] == u'\'') {
            ++pos_;
            while (pos_ < len_ && s_[pos_] != u'\'')
                ++pos_;
            if (pos_ < len_)
                ++pos_;
        } else {
            ++pos_;
            if (pos_ < len_ && s_[pos_] == u'$') {
                ++pos_;
                while (pos_ < len_ && isAlnum(s_[pos_]))
                    ++pos_;
            } else {
                while (pos_ < len_ && isDigit(s_[pos_]))
                    ++pos_;
            }
        }
    }
    span.end = pos_;
    return span;
}

Span Parser::scanBare(bool key) noexcept
{
    Span span;
    span.start = span.textStart = pos_;
    bool plain = true;
    if (key) {
        while (pos_ < len_ && !endsBareKey(s_[pos_])) {
            plain &= s_[pos_] != u'\\';
            ++pos_;
        }
    } else {
        while (pos_ < len_ && !endsBareValue(s_[pos_])) {
            plain &= s_[pos_] != u'\\';
            ++pos_;
        }
    }
    span.end = pos_;
    span.plain = plain;
    return span;
}

std::u16string_view Parser::decode(const Span& span)
{
    if (span.plain)
        return text_.substr(span.textStart, span.end - span.textStart);
    scratch_.clear();
    const char16_t first = at(span.start);
    if (first == u'\'' || first == u'#')
        decodePascal(span.start, span.end, scratch_);
    else
        decodeEscaped(first == u'"' ? span.start + 1 : span.start, span.end, scratch_);
    return scratch_;
}

void Parser::decodeEscaped(size_t i, size_t end, std::u16string& out) const
{
    while (i < end) {
        const char16_t* run = s_ + i;
        const char16_t* stop = run;
        const char16_t* last = s_ + (end < len_ ? end : len_);
        while (stop < last && *stop != u'\\')
            ++stop;
        out.append(run, size_t(stop - run));
        i = size_t(stop - s_);
        if (i >= end || i >= len_)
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
                    fail(kIncompleteEscape, i);
                const int h = hexValue(at(i));
                if (h < 0)
                    fail(kInvalidEscape, i);
                code = code * 16 + unsigned(h);
            }
            out += char16_t(code);
            break;
        }
        default:
            fail(kUnknownEscape, letterAt);
        }
    }
}

void Parser::decodePascal(size_t i, size_t end, std::u16string& out) const
{
    while (i < end) {
        const char16_t c = s_[i];
        if (c == u'\'') {
            ++i;
            for (;;) {
                while (i < end && s_[i] != u'\'')
                    out += s_[i++];
                if (i >= end)
                    break;
                if (i + 1 < end && s_[i + 1] == u'\'') { // a doubled quote is one quote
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
            if (i < end && s_[i] == u'$') {
                ++i;
                for (int k = 0; k < 4 && i < end && isAlnum(s_[i]); ++k, ++i) {
                    const int h = hexValue(s_[i]);
                    if (h < 0)
                        fail(kInvalidEscape, i);
                    code = code * 16 + unsigned(h);
                }
            } else {
                for (int k = 0; k < 5 && i < end && isDigit(s_[i]); ++k, ++i)
                    code = code * 10 + unsigned(s_[i] - u'0');
            }
            out += char16_t(code & 0xFFFF);
        } else {
            fail(kPascalSyntax, i);
        }
    }
}

Variant Parser::number(bool scanOnly)
{
    const size_t start = pos_;
    const bool negative = s_[pos_] == u'-';
    if (negative)
        ++pos_;
    uint64_t m = 0;
    bool big = false;
    while (pos_ < len_ && isDigit(s_[pos_])) {
        const unsigned d = unsigned(s_[pos_] - u'0');
        if (m >= 1844674407370955161u && (m > 1844674407370955161u || d > 5))
            big = true;
        m = m * 10 + d;
        ++pos_;
    }
    const char16_t c = at(pos_);
    if (c == u'.' || c == u'e' || c == u'E') {
        if (!scanOnly)
            return decimalFloating(start, negative, m, big);
        skipFloatingTail();
        return Variant();
    }
    if (scanOnly)
        return Variant();
    if (big || m >= (uint64_t(1) << 63)) // beyond 64-bit integers: their value as a double
        return floating(start, pos_);
    return integerValue(m, negative);
}

inline bool continuesFloating(char16_t k) noexcept
{
    return isDigit(k) || k == u'+' || k == u'-' || k == u'e' || k == u'E';
}

// Exact powers of ten as doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa × 10^scale, correctly rounded, for up to 19 digits and scales of ±27, where the
// usual texts lie (coordinates have 15 to 17 digits). The x87 extended format holds the mantissa
// and the power of ten exactly, so the product or quotient is rounded once to 64 bits; rounding
// that to a double is the correctly rounded result unless it lies within one unit of a midpoint
// between two doubles, which is left to the general conversion (false).
inline bool extendedScaled(uint64_t mantissa, int64_t scale, double& out) noexcept
{
#if defined(__x86_64__) && LDBL_MANT_DIG == 64
    static constexpr long double kPow10Extended[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (mantissa >= (uint64_t(1) << 63) || scale < -27 || scale > 27)
        return false;
    long double x = static_cast<long double>(static_cast<int64_t>(mantissa));
    x = scale < 0 ? x / kPow10Extended[-scale] : x * kPow10Extended[scale];
    uint64_t significand; // the low eight bytes of the x87 format
    std::memcpy(&significand, &x, sizeof significand);
    const unsigned below = unsigned(significand & 0x7FF); // the bits a double drops
    if (below >= 0x3FF && below <= 0x401)
        return false;
    out = static_cast<double>(x);
    return true;
#else
    (void)mantissa;
    (void)scale;
    (void)out;
    return false;
#endif
}

void Parser::skipFloatingTail() noexcept
{
    ++pos_; // the point or exponent letter
    while (pos_ < len_ && continuesFloating(s_[pos_]))
        ++pos_;
}

// A number that turned floating at pos_ (its integer digits read into m): scanned, checked and
// converted in one pass for the well-formed texts of usual length; anything else goes to the
// general conversion below.
Variant Parser::decimalFloating(size_t start, bool negative, uint64_t m, bool big)
{
    const size_t intFrom = start + (negative ? 1 : 0);
    const size_t intEnd = pos_;
    char form[96];
    char* o = form;
    char* const limit = form + sizeof form - 4;
    bool fits = intEnd - intFrom < 64;
    if (intEnd == intFrom) {
        *o++ = '0';
    } else if (fits) {
        for (size_t k = intFrom; k < intEnd; ++k)
            *o++ = char(s_[k]);
    }
    // The digits as an integer while they fit a double exactly, and the power of ten to apply.
    uint64_t mantissa = m;
    bool exact = !big;
    int64_t scale = 0;
    size_t i = intEnd;
    bool point = false;
    if (s_[i] == u'.') {
        point = true;
        ++i;
        if (i < len_ && isDigit(s_[i]) && fits)
            *o++ = '.';
#if defined(__SSE2__)
        // Long fractions (coordinates, measurements) eight digits at a time.
        while (len_ - i >= 8 && o + 8 <= limit) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + i));
            const __m128i values = _mm_sub_epi16(chunk, _mm_set1_epi16(u'0'));
            const int digits = _mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_subs_epu16(values, _mm_set1_epi16(9)), _mm_setzero_si128()));
            if (digits != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(chunk, chunk));
            if (mantissa < 10000000000u) {
                uint64_t w;
                std::memcpy(&w, o, 8);
                w = (w & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
                w = (w & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
                w = (w & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
                mantissa = mantissa * 100000000u + uint32_t(w);
                scale -= 8;
            } else {
                exact = false;
            }
            o += 8;
            i += 8;
        }
#endif
        while (i < len_ && isDigit(s_[i])) {
            const unsigned d = unsigned(s_[i] - u'0');
            if (o < limit)
                *o++ = char(s_[i]);
            else
                fits = false;
            if (mantissa < 100000000000000000u) {
                mantissa = mantissa * 10 + d;
                --scale;
            } else {
                exact = false;
            }
            ++i;
        }
    }
    bool valid = point || intEnd > intFrom;
    if (i < len_ && (s_[i] == u'e' || s_[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < len_ && (s_[i] == u'+' || s_[i] == u'-'))
            expNegative = s_[i++] == u'-';
        int64_t exponent = 0;
        if (i < len_ && isDigit(s_[i]) && o < limit) {
            *o++ = 'e';
            if (expNegative)
                *o++ = '-';
        }
        while (i < len_ && isDigit(s_[i])) {
            if (o < limit)
                *o++ = char(s_[i]);
            else
                fits = false;
            if (exponent < 100000000)
                exponent = exponent * 10 + (s_[i] - u'0');
            ++i;
        }
        scale += expNegative ? -exponent : exponent;
    }
    // The token runs on over these characters whatever they form: then the text is not a number.
    valid = valid && !(i < len_ && continuesFloating(s_[i]));
    if (valid && fits) {
        if (exact && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            // Both operands are exact, so one rounding gives the correctly rounded value.
            double value = double(mantissa);
            value = scale < 0 ? value / kPow10[-scale] : value * kPow10[scale];
            pos_ = i;
            return Variant::fromR8(negative ? -value : value);
        }
        double value = 0;
        if (exact && extendedScaled(mantissa, scale, value)) {
            pos_ = i;
            return Variant::fromR8(negative ? -value : value);
        }
        const auto result = std::from_chars(form, o, value);
        if (result.ec == std::errc() && result.ptr == o) {
            pos_ = i;
            return Variant::fromR8(negative ? -value : value);
        }
    }
    skipFloatingTail();
    return floating(start, pos_);
}

// The decimal-to-floating conversion of the number text [start, end): an optional "-", digits,
// an optional point with digits, an optional exponent letter with optional sign and digits (an
// exponent without digits counts as 0); a digit or the point must come before the exponent.
// Correctly rounded, whatever the locale.
Variant Parser::floating(size_t start, size_t end) const
{
    const char16_t* const t = s_ + start;
    const size_t n = end - start; // the scanner took only ASCII characters
    const auto isDigitAt = [t, n](size_t k) { return k < n && t[k] >= u'0' && t[k] <= u'9'; };
    const auto reject = [t, n]() {
        std::string text(n, '\0');
        for (size_t k = 0; k < n; ++k)
            text[k] = char(t[k]);
        throw EConvertError(platform::floatConversionMessage(text));
    };

    size_t i = 0;
    const bool negative = n > 0 && t[0] == u'-';
    if (negative)
        ++i;
    const size_t intFrom = i;
    while (isDigitAt(i))
        ++i;
    const size_t intTo = i;
    size_t fracFrom = i, fracTo = i;
    bool point = false;
    if (i < n && t[i] == u'.') {
        point = true;
        fracFrom = ++i;
        while (isDigitAt(i))
            ++i;
        fracTo = i;
    }
    if (intTo == intFrom && !point)
        reject();
    bool expNegative = false;
    size_t expFrom = i, expTo = i;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            expNegative = t[i++] == u'-';
        expFrom = i;
        while (isDigitAt(i))
            ++i;
        expTo = i;
    }
    if (i != n)
        reject();

    // The same number in the form the conversion reads: digits, point and digits, exponent.
    char small[96];
    std::string large;
    const size_t length = n + 3;
    char* form = small;
    if (length > sizeof small) {
        large.resize(length);
        form = large.data();
    }
    char* o = form;
    if (intTo == intFrom)
        *o++ = '0';
    for (size_t k = intFrom; k < intTo; ++k)
        *o++ = char(t[k]);
    if (fracTo > fracFrom) {
        *o++ = '.';
        for (size_t k = fracFrom; k < fracTo; ++k)
            *o++ = char(t[k]);
    }
    if (expTo > expFrom) {
        *o++ = 'e';
        if (expNegative)
            *o++ = '-';
        for (size_t k = expFrom; k < expTo; ++k)
            *o++ = char(t[k]);
    }

    double value = 0;
    const auto result = std::from_chars(form, o, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one is told by the decimal exponent of the
        // first significant digit. Overflow is an error; underflow gives zero.
        int64_t exponent = 0;
        for (size_t k = expFrom; k < expTo; ++k)
            exponent = exponent > (int64_t(1) << 40) ? exponent : exponent * 10 + (t[k] - u'0');
        if (expNegative)
            exponent = -exponent;
        size_t k = intFrom;
        while (k < intTo && t[k] == u'0')
            ++k;
        int64_t magnitude;
        if (k < intTo) {
            magnitude = int64_t(intTo - k);
        } else {
            size_t z = fracFrom;
            while (z < fracTo && t[z] == u'0')
                ++z;
            magnitude = -int64_t(z - fracFrom);
        }
        if (exponent + magnitude > 0)
            reject();
        value = 0;
    } else if (result.ec != std::errc() || result.ptr != o) {
        reject();
    }
    return Variant::fromR8(negative ? -value : value);
}

Variant Parser::hexNumber(bool scanOnly)
{
    ++pos_;
    const size_t start = pos_;
    uint64_t m = 0;
    bool big = false;
    while (pos_ < len_ && isAlnum(s_[pos_])) {
        const int h = hexValue(s_[pos_]);
        if (h < 0 && !scanOnly)
            fail(kInvalidEscape, pos_);
        big |= (m >> 60) != 0;
        m = m * 16 + unsigned(h);
        ++pos_;
    }
    if (pos_ == start)
        fail(kUnrecognizedValue, start);
    if (scanOnly)
        return Variant();
    if (!big && m < (uint64_t(1) << 63))
        return integerValue(m, false);
    // Beyond 64-bit integers: the value as a double, correctly rounded.
    std::string digits;
    for (size_t i = start; i < pos_; ++i)
        digits += char(s_[i]);
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (result.ec == std::errc::result_out_of_range)
        throw EConvertError(platform::floatConversionMessage("$" + digits));
    return Variant::fromR8(value);
}

Variant Parser::bareWord(bool scanOnly)
{
    const Span span = scanBare(false);
    if (span.end == span.start)
        fail(kValueExpected, pos_);
    if (scanOnly)
        return Variant();
    const std::u16string_view word = text_.substr(span.start, span.end - span.start);
    if (word == u"true")
        return Variant::fromBool(true);
    if (word == u"false")
        return Variant::fromBool(false);
    if (word == u"null")
        return Variant::null();
    return Variant::fromBStr(stringOf(span));
}

// ---- structure ----------------------------------------------------------------------------------

void Parser::store(Variant&& v)
{
    if (inArray_) {
        if (!arraysAsObjects_)
            arrType_ = unify(arrType_, v.vt()); // array kinds compare with their element kind
        elems_.push(std::move(v));
        return;
    }
    KeyCache::Entry* e = keys_.intern(decode(key_));
    const BStr& key = e ? e->key : keys_.uncached;
    if (!cur_.fast) {
        cur_.itf->SetItem(key.view(), v);
        return;
    }
    if (cur_.made && cur_.fast->ItemCount() == 0 && e) {
        // The first item of an object this parse made: size its records as the last object that
        // began with the same key.
        cur_.firstKey = e;
        if (e->shape > 1)
            cur_.fast->Reserve(e->shape);
    }
    if (e)
        cur_.fast->SetItemMove(e->key, e->storeHash(), std::move(v));
    else
        cur_.fast->SetItemMove(key, std::move(v));
}

// Recycle(key) on CurDoc when it answers IJSONRecycle; VT_NULL otherwise (the key is then not
// decoded).
Variant Parser::recycle(const Span& keySpan)
{
    if (cur_.fast)
        return cur_.fast->RecycleItem(keyOf(keySpan).view());
    if (ComPtr<IJSONRecycle> r = platform::query<IJSONRecycle>(cur_.itf))
        return r->Recycle(keyOf(keySpan).view());
    return Variant::null();
}

inline bool holdsObject(const Variant& v) noexcept
{
    return (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH) && v.unknown();
}

void Parser::value()
{
    const char16_t c = skipBlanks();
    if (docArray_) {
        // Only scanned: nothing in a document array is decoded or stored.
        switch (c) {
        case u'"': nonDocument(); scanQuoted(); break;
        case u'\'': case u'#': nonDocument(); scanPascal(); break;
        case u'$': nonDocument(); hexNumber(true); break;
        case u'-':
        case u'0': case u'1': case u'2': case u'3': case u'4':
        case u'5': case u'6': case u'7': case u'8': case u'9':
            nonDocument();
            number(true);
            break;
        case u';': ++pos_; break;
        case u']': case u'}': break;
        default: nonDocument(); bareWord(true); break;
        }
        return;
    }
    switch (c) {
    case u'"': {
        const Span span = scanQuoted();
        storeMade([&] { return Variant::fromBStr(stringOf(span)); });
        break;
    }
    case u'\'':
    case u'#': {
        const Span span = scanPascal();
        storeMade([&] { return Variant::fromBStr(stringOf(span)); });
        break;
    }
    case u'$':
        storeMade([&] { return hexNumber(false); });
        break;
    case u'-':
    case u'0': case u'1': case u'2': case u'3': case u'4':
    case u'5': case u'6': case u'7': case u'8': case u'9':
        storeMade([&] { return number(false); });
        break;
    case u';':
        ++pos_;
        break;
    case u']':
    case u'}':
        break; // the closing follows
    default:
        storeMade([&] { return bareWord(false); });
        break;
    }
}

void Parser::open(char16_t c)
{
    const bool enclosingIsArray = inArray_;
    DocRef next;
    if (docArray_) {
        if (stackSize() == docArrayLevel_) {
            if (c == u'[')
                failPlain(kNonDocumentElement);
            docArrayStart_ = pos_;
        }
    } else if (c == u'{') {
        if (inArray_) {
            ComPtr<TOrvane> doc = TOrvane::Create();
            elems_.push(Variant::fromUnknown(static_cast<IOrvane*>(doc.get())));
            if (!arraysAsObjects_)
                arrType_ = unify(arrType_, VT_UNKNOWN);
            next.fast = doc.get();
            next.itf = static_cast<IOrvane*>(next.fast);
            next.fresh = true;
            next.made = true;
            next.hold = ComPtr<IOrvane>::adopt(static_cast<IOrvane*>(doc.detach()));
        } else {
            // A key that holds a document already (kept by a Clear, or stored earlier in this
            // text) is filled again: the two objects merge.
            Variant kept;
            if (cur_.fresh) {
                KeyCache::Entry* e = keys_.intern(decode(key_));
                const Variant* found = e ? cur_.fast->Find(e->key.view(), e->storeHash())
                                         : cur_.fast->Find(keys_.uncached.view());
                if (found)
                    kept = *found;
            } else {
                kept = recycle(key_);
            }
            if (holdsObject(kept)) {
                if (TOrvane* ours = TOrvane::From(kept.unknown())) {
                    next.fast = ours;
                    next.itf = static_cast<IOrvane*>(ours);
                    next.fresh = cur_.fresh || ours->ItemCount() == 0;
                    next.hold = ComPtr<IOrvane>(next.itf);
                } else if (ComPtr<IOrvane> theirs = platform::query<IOrvane>(kept.unknown())) {
                    next.itf = theirs.get();
                    next.hold = std::move(theirs);
                }
            }
            if (!next.itf) {
                ComPtr<TOrvane> doc = TOrvane::Create();
                next.fast = doc.get();
                next.itf = static_cast<IOrvane*>(next.fast);
                next.fresh = true;
                next.made = true;
                next.hold = ComPtr<IOrvane>::adopt(static_cast<IOrvane*>(doc.detach()));
                KeyCache::Entry* e = keys_.intern(decode(key_));
                const BStr& key = e ? e->key : keys_.uncached;
                if (!cur_.fast)
                    cur_.itf->SetItem(key.view(), Variant::fromUnknown(next.itf));
                else if (e)
                    cur_.fast->SetItemMove(key, e->storeHash(), Variant::fromUnknown(next.itf));
                else
                    cur_.fast->SetItemMove(key, Variant::fromUnknown(next.itf));
            }
        }
    } else if (!cur_.fresh) {
        // An array under a key that holds a document array of the caller's: its element objects
        // go to that object as text. The key is the one last read at object level.
        Variant kept = recycle(key_);
        if (holdsObject(kept)) {
            if (ComPtr<IOrvaneArray> array = platform::query<IOrvaneArray>(kept.unknown())) {
                docArray_ = std::move(array);
                docArrayLevel_ = stackSize() + 1;
                docArrayStart_ = 0;
            }
        }
    }

    ++pos_;
    const bool entersDocument = c == u'{' && !docArray_;
    Level& level = stack_.emplace_back(enclosingIsArray, arrType_, arrStart_);
    if (!enclosingIsArray) {
        level.key = key_;
        if (entersDocument)
            level.doc = std::move(cur_);
        else
            level.doc = cur_;
    }
    inArray_ = c == u'[';
    firstItem_ = true;
    if (!docArray_) {
        if (c == u'[') {
            arrStart_ = elems_.size();
            arrType_ = VT_EMPTY;
        } else {
            cur_ = std::move(next);
        }
    }
}

Variant Parser::buildArray(size_t from, size_t n, VarType type)
{
    if (n > size_t(INT32_MAX))
        platform::throwOutOfMemory();
    Variant* e = elems_.at(from);
    if (arraysAsObjects_) {
        ComPtr<TJSONArray> array = TJSONArray::Create(int32_t(n));
        Variant* to = array->Elements();
        for (size_t i = 0; i < n; ++i)
            to[i] = std::move(e[i]);
        return array->ToVariant();
    }
    switch (type) {
    case VT_I2: case VT_I4: case VT_R8: case VT_BSTR: case VT_BOOL: case VT_UNKNOWN: break;
    default: type = VT_VARIANT; break;
    }
    if (n == 0 && type == VT_VARIANT) {
        // Empty arrays abound; being copy-on-write, one serves them all.
        if (!emptyArray_)
            emptyArray_ = VarArray::create(VT_VARIANT, 0, 0);
        return Variant::fromArray(emptyArray_);
    }
    VarArray array = VarArray::create(type, 0, int32_t(n));
    void* data = n ? array.mutableData() : nullptr;
    switch (type) {
    case VT_I2: {
        auto* to = static_cast<int16_t*>(data);
        for (size_t i = 0; i < n; ++i)
            to[i] = e[i].i2();
        break;
    }
    case VT_I4: {
        auto* to = static_cast<int32_t*>(data);
        for (size_t i = 0; i < n; ++i)
            to[i] = e[i].vt() == VT_I2 ? e[i].i2() : e[i].i4();
        break;
    }
    case VT_R8: {
        auto* to = static_cast<double*>(data);
        for (size_t i = 0; i < n; ++i) {
            switch (e[i].vt()) {
            case VT_I2: to[i] = e[i].i2(); break;
            case VT_I4: to[i] = e[i].i4(); break;
            case VT_I8: to[i] = double(e[i].i8()); break;
            default: to[i] = e[i].r8(); break;
            }
        }
        break;
    }
    case VT_BOOL: {
        auto* to = static_cast<platform::VariantBool*>(data);
        for (size_t i = 0; i < n; ++i)
            to[i] = e[i].boolean() ? -1 : 0;
        break;
    }
    case VT_BSTR: {
        auto* to = static_cast<BStr*>(data);
        for (size_t i = 0; i < n; ++i) {
            // The element gives up its string; what stays behind is an empty string.
            to[i] = std::move(const_cast<BStr&>(e[i].bstr()));
            e[i].clear();
        }
        break;
    }
    case VT_UNKNOWN: {
        auto* to = static_cast<IUnknown**>(data);
        for (size_t i = 0; i < n; ++i) {
            to[i] = e[i].unknown();
            if (to[i])
                to[i]->AddRef();
            e[i].clear();
        }
        break;
    }
    default: {
        auto* to = static_cast<Variant*>(data);
        for (size_t i = 0; i < n; ++i)
            to[i] = std::move(e[i]);
        break;
    }
    }
    return Variant::fromArray(std::move(array));
}

void Parser::close(char16_t c)
{
    if (c == u']' && !inArray_)
        fail(kUnexpectedBracket, pos_);
    if (c == u'}' && inArray_)
        fail(kUnexpectedBrace, pos_);
    const bool built = c == u']' && !docArray_;
    Variant v = built ? buildArray(arrStart_, elems_.size() - arrStart_, arrType_) : Variant();
    if (built)
        elems_.truncate(arrStart_);
    ++pos_;
    if (stack_.empty()) {
        rootClosed_ = true;
        return;
    }
    if (c == u'}' && !docArray_ && cur_.made) {
        // The object is complete: give back the spare records, and keep its size for the next
        // object of the same shape.
        if (cur_.firstKey)
            cur_.firstKey->shape = cur_.fast->ItemCount();
        cur_.fast->ShrinkToFit();
    }
    Level& level = stack_.back();
    if (level.isArray) {
        arrStart_ = level.arrStart;
        arrType_ = level.arrType;
        inArray_ = true;
    } else {
        cur_ = std::move(level.doc);
        key_ = level.key;
        inArray_ = false;
    }
    stack_.pop_back();
    if (docArray_) {
        if (stackSize() == docArrayLevel_) {
            docArray_->AddJSON(text_.substr(docArrayStart_, pos_ - docArrayStart_));
        } else if (stackSize() + 1 == docArrayLevel_) {
            docArray_.reset();
        }
    }
    if (built)
        store(std::move(v));
}

void Parser::run()
{
    skipChar(u'{');
    while (pos_ < len_ && !rootClosed_) {
        if (firstItem_)
            firstItem_ = false;
        else
            skipChar(u',');
        if (!inArray_) {
            const char16_t c = skipBlanks();
            if (c != u'}') {
                if (c == u'"')
                    key_ = scanQuoted();
                else if (c == u'\'' || c == u'#')
                    key_ = scanPascal();
                else
                    key_ = scanBare(true);
            }
            skipChar(u':');
            if (at(pos_) == u'=')
                ++pos_;
        }
        const char16_t c = skipBlanks();
        if (c == u'{' || c == u'[') {
            open(c);
            continue;
        }
        value();
        for (;;) {
            const char16_t k = skipBlanks();
            if (k != u']' && k != u'}')
                break;
            close(k);
            if (rootClosed_)
                break;
        }
    }
    if (!rootClosed_ && !stack_.empty()) {
        std::string message = "JSON with ";
        message += std::to_string(stack_.size() + 1);
        message += " objects or arrays not closed";
        failPlain(std::move(message));
    }
    if (pos_ < len_) {
        skipBlanks();
        if (pos_ < len_)
            fail(kDataAfterRoot, pos_);
    }
}

} // namespace

void ParseText(TOrvane& doc, std::u16string_view text)
{
    try {
        Parser(doc, text).run();
    } catch (const std::bad_alloc&) {
        // The stack, the key strings and the messages grow through the standard allocator;
        // running out there is the same out-of-memory error as anywhere else in the library.
        platform::throwOutOfMemory();
    }
}

} // namespace orvane
