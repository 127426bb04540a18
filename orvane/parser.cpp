// The lenient JSON parser: one pass over UTF-16 text with an explicit stack, filling a document
// as it goes. Nested objects are linked into their parent at their "{"; arrays are collected in
// one element buffer shared by all open arrays and built into their final variant array at "]".
#include "orvane/parser.h"

#include "orvane/key_cache.h"
#include "orvane/number_text.h"
#include "orvane/parse_text.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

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

// One open container. Arrays inside arrays are the bulk of numeric files, so a level keeps only
// what an array needs; a level whose enclosing container is an object also has an ObjectLevel.
struct Level {
    size_t arrStart; // the saved ArrStart
    VarType arrType; // the saved ArrType
    bool isArray;    // the enclosing container is an array
};

struct ObjectLevel {
    Span key;   // the saved key span
    DocRef doc; // the saved CurDoc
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
    [[noreturn]] void fail(DecodeReason reason, size_t index) const;

    // ---- tokens ----
    [[gnu::always_inline]] Span scanQuoted() noexcept;
    Span scanPascal() noexcept;
    Span scanBare(bool key) noexcept;
    // The decoded text of a token: a view of the text when plain, else decoded into scratch_.
    std::u16string_view decode(const Span& span);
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
            ThrowDecodeError(DecodeReason::NonDocumentElement, kNonDocumentElement);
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
    std::vector<ObjectLevel> objects_;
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

void Parser::fail(DecodeReason reason, size_t index) const
{
    ThrowDecodeError(text_, reason, index);
}

char16_t Parser::skipBlankRun() noexcept
{
    // Indentation comes in runs: sixteen, then eight characters at a time.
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
                while (pos_ < len_ && IsAlnum(s_[pos_]))
                    ++pos_;
            } else {
                while (pos_ < len_ && IsDigit(s_[pos_]))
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
        DecodePascal(text_, span.start, span.end, scratch_);
    else
        DecodeEscaped(text_, first == u'"' ? span.start + 1 : span.start, span.end, scratch_);
    return scratch_;
}

Variant Parser::number(bool scanOnly)
{
    const size_t start = pos_;
    const bool negative = s_[pos_] == u'-';
    if (negative)
        ++pos_;
    uint64_t m = 0;
    bool big = false;
    while (pos_ < len_ && IsDigit(s_[pos_])) {
        const unsigned d = unsigned(s_[pos_] - u'0');
        if (m >= 1844674407370955161u && (m > 1844674407370955161u || d > 5))
            big = true;
        m = m * 10 + d;
        ++pos_;
    }
    const char16_t c = at(pos_);
    if (c == u'.' || c == u'e' || c == u'E') {
        if (scanOnly) {
            pos_ = SkipFloatingTail(s_, len_, pos_);
            return Variant();
        }
        return ScanFloating(s_, len_, start, pos_, negative, m, big, pos_);
    }
    if (scanOnly)
        return Variant();
    if (big || m >= (uint64_t(1) << 63)) // beyond 64-bit integers: their value as a double
        return ConvertFloating(s_, start, pos_);
    return integerValue(m, negative);
}

Variant Parser::hexNumber(bool scanOnly)
{
    ++pos_;
    const size_t start = pos_;
    uint64_t m = 0;
    bool big = false;
    while (pos_ < len_ && IsAlnum(s_[pos_])) {
        const int h = HexValue(s_[pos_]);
        if (h < 0 && !scanOnly)
            fail(DecodeReason::InvalidEscape, pos_);
        big |= (m >> 60) != 0;
        m = m * 16 + unsigned(h);
        ++pos_;
    }
    if (pos_ == start)
        fail(DecodeReason::UnrecognizedValue, start);
    if (scanOnly)
        return Variant();
    if (!big && m < (uint64_t(1) << 63))
        return integerValue(m, false);
    return ConvertHexBeyond64(s_, start, pos_);
}

Variant Parser::bareWord(bool scanOnly)
{
    const Span span = scanBare(false);
    if (span.end == span.start)
        fail(DecodeReason::ValueExpected, pos_);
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
        cur_.fast->StartFrom(e->keys);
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
                ThrowDecodeError(DecodeReason::NonDocumentElement, kNonDocumentElement);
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
    stack_.push_back(Level{arrStart_, arrType_, enclosingIsArray});
    if (!enclosingIsArray) {
        ObjectLevel& level = objects_.emplace_back();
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
        fail(DecodeReason::UnexpectedBracket, pos_);
    if (c == u'}' && inArray_)
        fail(DecodeReason::UnexpectedBrace, pos_);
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
        if (cur_.firstKey)
            cur_.firstKey->keys = cur_.fast->Shape();
    }
    const Level level = stack_.back();
    stack_.pop_back();
    if (level.isArray) {
        arrStart_ = level.arrStart;
        arrType_ = level.arrType;
        inArray_ = true;
    } else {
        ObjectLevel& object = objects_.back();
        cur_ = std::move(object.doc);
        key_ = object.key;
        objects_.pop_back();
        inArray_ = false;
    }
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
        ThrowDecodeError(DecodeReason::NotClosed, NotClosedMessage(stack_.size() + 1));
    }
    if (pos_ < len_) {
        skipBlanks();
        if (pos_ < len_)
            fail(DecodeReason::DataAfterRoot, pos_);
    }
}

} // namespace

void ParseText(TOrvane& doc, std::u16string_view text)
{
    // The stack, the key strings and the messages grow through the standard allocator; running
    // out there is the same out-of-memory error as anywhere else in the library.
    platform::orOutOfMemory([&] { Parser(doc, text).run(); });
}

} // namespace orvane
