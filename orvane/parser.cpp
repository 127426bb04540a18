// The lenient JSON parser: one pass over the text with an explicit stack, filling a document as
// it goes. Nested objects are linked into their parent at their "{"; arrays are collected in one
// element buffer shared by all open arrays and built into their final variant array at "]".
//
// One parser serves UTF-16 text and the bytes of a file (code page or UTF-8): its structure sees
// only characters below U+0080, which are one unit in every input, and string contents are
// decoded from the input straight into the document's strings.
#include "orvane/parser.h"

#include "orvane/flat_record.h"
#include "orvane/key_cache.h"
#include "orvane/number_parse.h"
#include "orvane/parse_text.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using orvane::platform::VT_ARRAY;
using orvane::platform::VT_BOOL;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_DISPATCH;
using orvane::platform::VT_EMPTY;
using orvane::platform::VT_I2;
using orvane::platform::VT_I4;
using orvane::platform::VT_I8;
using orvane::platform::VT_NULL;
using orvane::platform::VT_R8;
using orvane::platform::VT_UNKNOWN;
using orvane::platform::VT_VARIANT;

// Characters that end a bare token besides blanks, for each character below 128.
struct StopTable {
    bool key[128] = {};
    bool value[128] = {};
    constexpr StopTable()
    {
        for (int c = 0; c <= 0x20; ++c)
            key[c] = value[c] = true;
        for (char c : ":\"{[=;")
            if (c)
                key[int(c)] = true;
        for (char c : ":,\"}]'")
            if (c)
                value[int(c)] = true;
    }
};
constexpr StopTable kStops;

template <class Unit>
inline bool endsBareKey(Unit c) noexcept
{
    return c < 128 && kStops.key[c];
}
template <class Unit>
inline bool endsBareValue(Unit c) noexcept
{
    return c < 128 && kStops.value[c];
}

// The same element type, the usual case, without a call.
inline VarType unify(VarType so, VarType t) noexcept { return so == t ? so : UnifyElementType(so, t); }

} // namespace

VarType UnifyElementType(VarType so, VarType t) noexcept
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

namespace {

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
            orvane::platform::throwOutOfMemory();
        data_ = static_cast<Variant*>(grown);
        capacity_ = next;
    }
    Variant* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The elements of the innermost open array while every one of them is of one kind that an array
// holds as it is (VT_I2, VT_I4, VT_R8): in that type, 2 to 8 bytes each instead of a variant of
// 16, and copied into the array whole at its "]". Numeric arrays are the bulk of many files.
class TypedElems {
public:
    TypedElems() = default;
    TypedElems(const TypedElems&) = delete;
    TypedElems& operator=(const TypedElems&) = delete;
    ~TypedElems() { std::free(data_); }
    // Whether the innermost array may still be held so: it has no element yet, or only `kind`s.
    bool open() const noexcept { return open_; }
    VarType kind() const noexcept { return kind_; }
    size_t size() const noexcept { return count_; }
    const void* data() const noexcept { return data_; }
    void start() noexcept
    {
        open_ = true;
        kind_ = VT_EMPTY;
        count_ = 0;
    }
    void stop() noexcept
    {
        open_ = false;
        kind_ = VT_EMPTY;
        count_ = 0;
    }
    // Holds v when it is of the array's kind (the first element decides); false otherwise.
    bool take(const Variant& v)
    {
        const VarType t = v.vt();
        if (t != kind_) {
            if (kind_ != VT_EMPTY || (t != VT_I2 && t != VT_I4 && t != VT_R8))
                return false;
            kind_ = t;
        }
        const size_t size = VarArray::elementSize(kind_);
        if ((count_ + 1) * size > capacity_)
            grow();
        switch (kind_) {
        case VT_I2: static_cast<int16_t*>(data_)[count_] = v.i2(); break;
        case VT_I4: static_cast<int32_t*>(data_)[count_] = v.i4(); break;
        default: static_cast<double*>(data_)[count_] = v.r8(); break;
        }
        ++count_;
        return true;
    }
    // Element i as the variant it was.
    Variant at(size_t i) const noexcept
    {
        switch (kind_) {
        case VT_I2: return Variant::fromI2(static_cast<const int16_t*>(data_)[i]);
        case VT_I4: return Variant::fromI4(static_cast<const int32_t*>(data_)[i]);
        default: return Variant::fromR8(static_cast<const double*>(data_)[i]);
        }
    }

private:
    void grow()
    {
        const size_t next = capacity_ ? capacity_ * 2 : 1024;
        void* grown = std::realloc(data_, next);
        if (!grown)
            orvane::platform::throwOutOfMemory();
        data_ = grown;
        capacity_ = next;
    }
    bool open_ = false;
    VarType kind_ = VT_EMPTY;
    size_t count_ = 0;
    void* data_ = nullptr;
    size_t capacity_ = 0; // in bytes
};

// A text the flat record cannot hold (a token or an offset beyond its fields): the mutable parser
// takes it instead.
struct FlatUnfit {};

// The words of a flat record while it is written, and the units of its strings and keys: one
// block each, doubled when full.
class FlatTape {
public:
    FlatTape() = default;
    FlatTape(const FlatTape&) = delete;
    FlatTape& operator=(const FlatTape&) = delete;
    ~FlatTape()
    {
        std::free(words_);
        std::free(heap_);
    }
    size_t size() const noexcept { return size_; }
    uint64_t& operator[](size_t i) noexcept { return words_[i]; }
    [[gnu::always_inline]] void push(uint64_t w)
    {
        if (size_ + 2 > capacity_)
            grow();
        words_[size_++] = w;
    }
    [[gnu::always_inline]] void push2(uint64_t a, uint64_t b)
    {
        if (size_ + 2 > capacity_)
            grow();
        words_[size_] = a;
        words_[size_ + 1] = b;
        size_ += 2;
    }
    void truncate(size_t n) noexcept { size_ = n; }

    // The units' bytes so far.
    size_t heapBytes() const noexcept { return heapBytes_; }
    const unsigned char* heap() const noexcept { return heap_; }
    void truncateHeap(size_t bytes) noexcept { heapBytes_ = bytes; }
    // Appends n units from p: the offset of the first, in units. wide: 32 bytes past them may be
    // read too.
    template <class Unit>
    [[gnu::always_inline]] uint64_t putUnits(const Unit* p, size_t n, bool wide = false)
    {
        const size_t bytes = n * sizeof(Unit);
        if (!heap_ || bytes > heapCapacity_ - heapBytes_) [[unlikely]]
            growHeap(bytes);
        unsigned char* to = heap_ + heapBytes_;
        if (wide) {
            // In moves of 32 bytes, without a call: the heap has room for the last one whole.
            const auto* from = reinterpret_cast<const unsigned char*>(p);
            for (size_t k = 0; k < bytes; k += 32)
                std::memcpy(to + k, from + k, 32);
        } else {
            std::memcpy(to, p, bytes);
        }
        const uint64_t at = heapBytes_ / sizeof(Unit);
        heapBytes_ += bytes;
        return at;
    }

    // A piece's words and units written on the room of an earlier one, and kept with their room,
    // so that the runs of a parse reuse the same blocks instead of faulting in new ones.
    void reuse(FlatPiece& piece) noexcept
    {
        std::free(words_);
        std::free(heap_);
        capacity_ = piece.words ? piece.capacity : 0;
        words_ = piece.words.release();
        size_ = 0;
        heapCapacity_ = piece.heap ? piece.heapCapacity : 0;
        heap_ = piece.heap.release();
        heapBytes_ = 0;
        piece = FlatPiece{};
    }
    void keepIn(FlatPiece& piece) noexcept
    {
        piece.words.reset(words_);
        piece.wordCount = size_;
        piece.capacity = capacity_;
        piece.heap.reset(heap_);
        piece.heapBytes = heapBytes_;
        piece.heapCapacity = heapCapacity_;
        words_ = nullptr;
        size_ = capacity_ = 0;
        heap_ = nullptr;
        heapBytes_ = heapCapacity_ = 0;
    }
    // Appends the words and units of a piece written on a tape of its own: the index past each
    // container moves by where its words land, the offset of each string and key by where its
    // units land. unitSize: the bytes of a unit.
    void append(const FlatPiece& piece, size_t unitSize)
    {
        const uint64_t* w = piece.words.get();
        const size_t n = piece.wordCount;
        const uint64_t heapBase = heapBytes_ / unitSize;
        if (heapBase + piece.heapBytes / unitSize > flat::kMaxOffset)
            throw FlatUnfit{};
        if (piece.heapBytes > heapCapacity_ - heapBytes_)
            growHeap(piece.heapBytes);
        if (piece.heapBytes)
            std::memcpy(heap_ + heapBytes_, piece.heap.get(), piece.heapBytes);
        while (size_ + n + 2 > capacity_)
            grow();
        const uint64_t base = size_;
        uint64_t* to = words_ + size_;
        for (size_t i = 0; i < n;) {
            const uint64_t a = w[i];
            switch (flat::tagOf(a)) {
            case FlatTag::Object:
            case FlatTag::Array: to[i] = a; to[i + 1] = w[i + 1] + base; i += 2; break;
            case FlatTag::I8:
            case FlatTag::R8: to[i] = a; to[i + 1] = w[i + 1]; i += 2; break;
            case FlatTag::LongStr:
            case FlatTag::LongKey: to[i] = a + heapBase; to[i + 1] = w[i + 1]; i += 2; break;
            case FlatTag::Str:
            case FlatTag::Key: to[i] = a + heapBase; ++i; break;
            default: to[i] = a; ++i; break;
            }
        }
        size_ += n;
        heapBytes_ += piece.heapBytes;
    }
    // The words, trimmed to their number, and the units, trimmed to theirs (null when there are
    // none); the tape is empty afterwards.
    uint64_t* release(size_t& count) noexcept
    {
        count = size_;
        uint64_t* words = words_;
        if (void* trimmed = std::realloc(static_cast<void*>(words), (size_ ? size_ : 1) * sizeof(uint64_t)))
            words = static_cast<uint64_t*>(trimmed);
        words_ = nullptr;
        size_ = capacity_ = 0;
        return words;
    }
    unsigned char* releaseHeap(size_t& bytes) noexcept
    {
        bytes = heapBytes_;
        unsigned char* heap = heap_;
        if (heap && heapBytes_)
            if (void* trimmed = std::realloc(heap, heapBytes_))
                heap = static_cast<unsigned char*>(trimmed);
        if (!heapBytes_) {
            std::free(heap);
            heap = nullptr;
        }
        heap_ = nullptr;
        heapBytes_ = heapCapacity_ = 0;
        return heap;
    }
    // A copy of the words, of their number (null when memory runs out); the tape keeps its block.
    uint64_t* copy(size_t& count) const noexcept
    {
        count = size_;
        auto* words = static_cast<uint64_t*>(std::malloc((size_ ? size_ : 1) * sizeof(uint64_t)));
        if (words && size_)
            std::memcpy(words, words_, size_ * sizeof(uint64_t));
        return words;
    }
    // A copy of the units (null when there are none, or memory runs out: ok then false).
    unsigned char* copyHeap(size_t& bytes, bool& ok) const noexcept
    {
        bytes = heapBytes_;
        ok = true;
        if (!heapBytes_)
            return nullptr;
        auto* heap = static_cast<unsigned char*>(std::malloc(heapBytes_));
        if (!heap)
            ok = false;
        else
            std::memcpy(heap, heap_, heapBytes_);
        return heap;
    }
    void clear() noexcept { size_ = heapBytes_ = 0; }

private:
    [[gnu::noinline]] void grow()
    {
        const size_t next = capacity_ ? capacity_ * 2 : 1024;
        void* grown = std::realloc(static_cast<void*>(words_), next * sizeof(uint64_t));
        if (!grown)
            orvane::platform::throwOutOfMemory();
        words_ = static_cast<uint64_t*>(grown);
        capacity_ = next;
    }
    // Room for `more` bytes, and for a move of 32 past them.
    [[gnu::noinline]] void growHeap(size_t more)
    {
        size_t next = heapCapacity_ ? heapCapacity_ * 2 : 4096;
        while (next - heapBytes_ < more)
            next *= 2;
        void* grown = std::realloc(heap_, next + 32);
        if (!grown)
            orvane::platform::throwOutOfMemory();
        heap_ = static_cast<unsigned char*>(grown);
        heapCapacity_ = next;
    }
    uint64_t* words_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    unsigned char* heap_ = nullptr;
    size_t heapBytes_ = 0;
    size_t heapCapacity_ = 0; // less the 32 bytes beyond it
};

// The final element type of a variant array whose elements unified to `type`.
inline VarType arrayElementType(VarType type) noexcept
{
    switch (type) {
    case VT_I2: case VT_I4: case VT_R8: case VT_BSTR: case VT_BOOL: case VT_UNKNOWN: return type;
    default: return VT_VARIANT;
    }
}

// A span of the input: [start, end), as 0-based indices. `plain` says that the token decodes to
// the characters of [textStart, end) themselves (no escape, not a Pascal string); `ascii` that
// those are all below U+0080 (kept for byte input only).
struct Span {
    size_t start = 0;
    size_t end = 0;
    size_t textStart = 0;
    bool plain = true;
    bool ascii = true;
    bool checked = false; // its escapes were found to decode without an error while it was scanned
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
    void* firstKey = nullptr; // of a document this parse made: the key cache entry keeping its shape

    // The same document without a reference of its own, for as long as another holds it.
    DocRef alias() const noexcept
    {
        DocRef d;
        d.itf = itf;
        d.fast = fast;
        d.fresh = fresh;
        d.made = made;
        d.firstKey = firstKey;
        return d;
    }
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

inline bool holdsObject(const Variant& v) noexcept
{
    return (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH) && v.unknown();
}

template <Encoding E>
class Parser {
public:
    using Input = ParseInput<E>;
    using Unit = typename Input::Unit;
    using Keys = KeyCache<Unit>;
    using KeyEntry = typename Keys::Entry;
    static constexpr bool kBytes = E != Encoding::Utf16;

    // tape: write a flat record instead of filling doc (which is fresh, and is not touched).
    // pages: told as the parse of the record goes on how far back it no longer reads.
    Parser(TOrvane& doc, Input in, const ParseOptions& options, ElementRuns* runs, FlatTape* tape = nullptr,
           InputPages* pages = nullptr, bool copyUnits = false)
        : options_(options), keys_(tape ? 0 : in.len)
    {
        restart(doc, in, tape, copyUnits);
        if (tape_ && pages) {
            pages_ = pages;
            behindStep_ = std::max(kBehindStep, in.len / 64);
            nextBehind_ = behindStep_;
        }
        // Runs were parsed for a document without items, where no key recycles anything; those
        // of a flat record also for the root object of a text that is not wrapped.
        if ((in.wrapped || tape_) && cur_.fresh && runs) {
            runs_ = runs;
            nextRun_ = runs->NextStart();
        }
    }

    // A run of elements: the state at an item boundary of the top-level array of a fresh
    // document. Nothing at that depth reads the enclosing level but its freshness, and the run
    // never closes the array, so that level stands for the root without being it.
    Parser(Input in, const ParseOptions& options, const ElementRun& run)
        : in_(in), s_(in.s), len_(in.len), options_(options),
          keys_(run.stop > run.start && run.stop < in.len ? run.stop - run.start : in.len), runStop_(run.stop),
          elementRun_(true)
    {
        pos_ = run.start;
        inArray_ = true;
        firstItem_ = false;
        cur_.fresh = true;
        stack_.push_back(Level{0, VT_EMPTY, false});
        objects_.emplace_back().doc = cur_.alias();
    }

    // A parser for many texts, each begun by restart: its stacks, element buffer and key strings
    // stay from one text to the next. keyHint: how long the texts are in all, for the key cache.
    Parser(const ParseOptions& options, size_t keyHint) : options_(options), keys_(keyHint) {}
    // The state at the start of in, parsed into doc (or written to tape, as above), whatever the
    // last text left behind, an error included. copyUnits: the record copies the units of its
    // strings and keys (the text goes once the parse ends), instead of pointing into the text.
    void restart(TOrvane& doc, Input in, FlatTape* tape, bool copyUnits = false);
    // The state for reading in as one value by itself, as the element of an array that the
    // text's last unit (a "]") closes, for runValue.
    void restartValue(Input in);
    // The value of a text begun by restartValue: true when the text is exactly one value and the
    // closing "]", which out then is; false otherwise (no value, more than one, or more after it).
    bool runValue(Variant& out);

    // A run of a flat record: the state at an item boundary of the top-level array of a wrapped
    // text, or of the root object of another. The enclosing levels are never closed in a run,
    // so that the piece needs nothing of them but their kind.
    // copyUnits: as the whole parse copies them (restart).
    Parser(Input in, const ParseOptions& options, const ElementRun& run, FlatTape* tape, bool copyUnits)
        : in_(in), s_(in.s), len_(in.len), options_(options), keys_(0), runStop_(run.stop), elementRun_(true),
          tape_(tape), copyUnits_(copyUnits), runDepth_(in.wrapped ? 1 : 0)
    {
        pos_ = run.start;
        inArray_ = in.wrapped;
        firstItem_ = false;
        if (in.wrapped)
            flatLevels_.push_back(FlatLevel{0, 0, VT_EMPTY, false});
    }

    bool run();
    void runElements(ElementRun& run);
    void runFlatElements(ElementRun& run);

private:
    // Every per-text field as a new parse of in has it, the document apart.
    void reset(Input in, FlatTape* tape);

    // ---- characters and errors ----
    Unit at(size_t i) const noexcept { return in_.at(i); }
    Unit skipBlanks() noexcept
    {
        if (pos_ < len_ && s_[pos_] > 0x20)
            return s_[pos_];
        return skipBlankRun();
    }
    Unit skipBlankRun() noexcept
    {
        size_t p = pos_;
        if (p + 1 < len_ && s_[p + 1] > 0x20) { // one blank, as after a colon
            pos_ = p + 1;
            return s_[p + 1];
        }
        if constexpr (kBytes) {
            // Indentation follows from the last line's and from what ends this one: the same
            // after a comma, deeper after an opening, shallower before a closing.
            const Unit before = p && p <= len_ ? s_[p - 1] : Unit(0); // past an unended string: past the end
            const unsigned after = before == ',' ? 0 : before == '{' || before == '[' ? 1 : 2;
            uint8_t& guess = blankGuess_[blankRun_][after];
            pos_ = size_t(orvane::platform::simd::skipBlanksGuessed(s_ + p, s_ + len_, guess) - s_);
            blankRun_ = pos_ - p < 32 ? uint8_t(pos_ - p) : 0;
            guess = blankRun_;
        } else {
            pos_ = size_t(orvane::platform::simd::skipBlanks(s_ + p, s_ + len_) - s_);
        }
        return at(pos_);
    }
    void skipChar(char c) noexcept
    {
        skipBlanks();
        if (pos_ < len_ && s_[pos_] == Unit(c))
            ++pos_;
    }
    [[noreturn]] void fail(DecodeReason reason, size_t index) const { ThrowDecodeError(in_, reason, index); }

    // ---- tokens ----
    // checked: escapes that would not decode raise FlatUnfit, and the span says they were checked.
    template <bool checked = false>
    [[gnu::always_inline]] Span scanQuoted() noexcept(!checked);
    const Unit* checkedEscape(const Unit* p) const;
    Span scanPascal() noexcept;
    Span scanBare(bool key) noexcept;
    // The decoded text of a token that is not plain, in scratch_; of a plain one too when the
    // input is UTF-16 (then a view of the text).
    std::u16string_view decode(const Span& span);
    // The key cache entry of a token, or null when `keys_.uncached` holds its string. A key is
    // looked for first where the last object of its shape had it.
    KeyEntry* keyEntry(const Span& span, bool isKey = true)
    {
        if (span.plain) {
            const Unit* from = s_ + span.textStart;
            const Unit* to = s_ + span.end;
            const auto make = [&] { return DecodedString<E>(from, to, span.ascii); };
            return isKey ? keys_.internKey(from, size_t(to - from), make) : keys_.intern(from, size_t(to - from), make);
        }
        if constexpr (kBytes) {
            keys_.uncached = BStr(decode(span));
            return nullptr;
        } else {
            return keys_.intern(decode(span));
        }
    }
    const BStr& keyOf(const Span& span)
    {
        KeyEntry* e = keyEntry(span);
        return e ? e->key : keys_.uncached;
    }
    // A string value: short ones repeat (codes, names, flags) and share one string, as keys do.
    BStr stringOf(const Span& span)
    {
        if (span.plain) {
            if (span.end - span.textStart <= kSharedValueLength)
                return keyEntry(span, false)->key;
            return DecodedString<E>(s_ + span.textStart, s_ + span.end, span.ascii);
        }
        const std::u16string_view text = decode(span);
        if constexpr (!kBytes) {
            if (text.size() <= kSharedValueLength)
                if (KeyEntry* e = keys_.intern(text))
                    return e->key;
        }
        return BStr(text);
    }
    static constexpr size_t kSharedValueLength = 16;
    bool isWord(const Span& span, std::string_view word) const noexcept
    {
        if (span.end - span.start != word.size())
            return false;
        for (size_t k = 0; k < word.size(); ++k)
            if (s_[span.start + k] != Unit(word[k]))
                return false;
        return true;
    }
    Variant number(bool scanOnly);
    [[gnu::always_inline]] uint64_t integerDigits(bool& big);
    Variant hexNumber(bool scanOnly);
    Variant bareWord(bool scanOnly);

    // ---- structure ----
    void item();
    void valueAndClosings();
    void value();
    void scanValue(Unit c);
    void open(Unit c);
    DocRef openObjectInArray();
    DocRef openObjectUnderKey();
    void findDocArray();
    void pushLevel(Unit c, bool enclosingIsArray, DocRef&& next);
    void close(Unit c);
    void closings();
    void meetRun();
    void closeDocArrayLevel();
    void store(Variant&& v);
    void storeUnderKey(KeyEntry* e, Variant&& v);
    // StoreValue of what make() returns; an element is built in the element buffer itself.
    template <class Make>
    void storeMade(Make&& make)
    {
        if (inArray_) {
            if (typed_.open()) {
                Variant v = make();
                if (typed_.take(v)) {
                    arrType_ = typed_.kind(); // all of one kind: so far that kind
                    return;
                }
                spillTyped();
                arrType_ = unify(arrType_, v.vt());
                elems_.push(std::move(v));
                return;
            }
            const Variant& v = elems_.emplace(make);
            if (!options_.arraysAsObjects)
                arrType_ = unify(arrType_, v.vt());
            return;
        }
        store(make());
    }
    Variant buildArray(size_t from, size_t n, VarType type);
    Variant typedElements();
    // The innermost array is no longer of one kind: its elements so far become variants.
    void spillTyped()
    {
        for (size_t i = 0; i < typed_.size(); ++i)
            elems_.push(typed_.at(i));
        typed_.stop();
    }
    // Whether the array just opened may hold its elements in their own type: not as array
    // objects, whose elements are variants, nor as the top-level array of a parse with runs,
    // whose elements are taken and handed over as variants.
    bool typedArray() const noexcept
    {
        return !options_.arraysAsObjects && (stack_.size() > 1 || (!runs_ && !elementRun_));
    }
    Variant recycle(const Span& keySpan);
    void nonDocument() const
    {
        if (stackSize() == docArrayLevel_)
            ThrowDecodeError(DecodeReason::NonDocumentElement, kNonDocumentElement);
    }
    size_t stackSize() const noexcept { return stack_.size(); }

    Input in_;
    const Unit* s_ = nullptr;
    size_t len_ = 0;
    size_t pos_ = 0;
    // The length of the last run of blanks skipped (0 from 32 up), and the length that followed
    // each length last time, by what came before the run.
    uint8_t blankRun_ = 0;
    uint8_t blankGuess_[32][3] = {};
    bool rootClosed_ = false;
    bool inArray_ = false;
    bool firstItem_ = true;
    const ParseOptions options_; // of the whole parse, the same on every thread
    DocRef cur_;
    Span key_;
    std::vector<Level> stack_;
    std::vector<ObjectLevel> objects_;
    ElemBuffer elems_;
    TypedElems typed_;
    size_t arrStart_ = 0;
    VarType arrType_ = VT_EMPTY;
    ComPtr<IOrvaneArray> docArray_;
    size_t docArrayLevel_ = 0;
    size_t docArrayStart_ = 0;
    Keys keys_;
    std::u16string scratch_;
    VarArray emptyArray_;
    ElementRuns* runs_ = nullptr;
    size_t nextRun_ = SIZE_MAX; // where the next of runs_ starts
    size_t runStop_ = SIZE_MAX; // of a run of elements
    bool elementRun_ = false;

    // ---- the flat record, when one is written ----
    [[gnu::always_inline]] void flatSpan(const Span& span, FlatTag shortTag, FlatTag longTag);
    [[gnu::noinline]] uint64_t tokenUnits(size_t start, size_t end);
    [[gnu::noinline]] uint64_t keyUnits(size_t start, size_t end);
    [[gnu::noinline]] uint64_t escapedUnits(const Span& span);
    // Where the last key at a place of an object (its depth and index, folded) was copied.
    struct KeySlot {
        uint64_t at = 0;
        size_t length = 0;
    };
    static constexpr size_t kKeySlots = 256;
    KeySlot keySlots_[kKeySlots];
    // Before a value's words: its key at object level, the element type in an array.
    [[gnu::always_inline]] void flatItem(VarType t)
    {
        if (!inArray_)
            flatSpan(key_, FlatTag::Key, FlatTag::LongKey);
        else if (!options_.arraysAsObjects && t != VT_EMPTY)
            arrType_ = unify(arrType_, t);
        ++flatCount_;
    }
    [[gnu::always_inline]] void flatString(const Span& span)
    {
        flatItem(VT_BSTR);
        flatSpan(span, FlatTag::Str, FlatTag::LongStr);
    }
    [[gnu::always_inline]] void flatScalar(const Variant& v);
    void flatValue(Unit c);
    [[gnu::always_inline]] void flatNumber();
    [[gnu::always_inline]] bool flatWord(const char* word, size_t n, FlatTag tag);
    [[gnu::always_inline]] void flatInteger(uint64_t m, bool negative);
    [[gnu::always_inline]] void flatOpen(Unit c);
    [[gnu::always_inline]] void flatClose(Unit c);
    // The items of the text into the record, from the state after the root's "{".
    void flatItems();
    [[gnu::always_inline]] void flatStep();
    [[gnu::noinline]] void giveBack();
    // Writes the count and the end of the container open at flatAt_.
    [[gnu::always_inline]] void flatFinish(bool array);
    // An open container: the enclosing one's place, items so far, element type and kind.
    struct FlatLevel {
        size_t at;
        uint64_t count;
        VarType arrType;
        bool inArray;
    };
    FlatTape* tape_ = nullptr;
    bool copyUnits_ = false; // strings and keys as copies of their units, else as the text's
    std::vector<FlatLevel> flatLevels_;
    size_t flatAt_ = 0;     // the word of the innermost open container
    uint64_t flatCount_ = 0; // its items so far
    size_t runDepth_ = 0;    // the levels open at an item boundary of a run
    // The owner of the text, told every behindStep_ units how far back the parse no longer reads
    // (with a margin, for the units just before the position that blanks are guessed from): at
    // least kBehindStep, a 64th of a long text, since each time costs every thread of the process
    // a flush of its address translations.
    InputPages* pages_ = nullptr;
    size_t nextBehind_ = SIZE_MAX;
    size_t behindStep_ = 0;
    static constexpr size_t kBehindStep = size_t(1) << 20;
    static constexpr size_t kBehindMargin = 4096;
    // At an item boundary of the runs' level: whether this parse stands there.
    bool atRunLevel() const noexcept { return flatLevels_.size() == runDepth_ && inArray_ == in_.wrapped; }
    // Of a run: the type of the element read since the last item boundary, to the piece's types.
    void noteElementType(std::vector<VarType>& types)
    {
        if (!inArray_ || arrType_ == VT_EMPTY)
            return;
        if (types.empty() || types.back() != arrType_)
            types.push_back(arrType_);
        arrType_ = VT_EMPTY;
    }
};

template <Encoding E>
void Parser<E>::restart(TOrvane& doc, Input in, FlatTape* tape, bool copyUnits)
{
    reset(in, tape);
    copyUnits_ = tape_ && copyUnits;
    cur_.itf = static_cast<IOrvane*>(&doc);
    cur_.fast = &doc;
    cur_.fresh = doc.ItemCount() == 0;
}

template <Encoding E>
void Parser<E>::restartValue(Input in)
{
    // As a run of elements starts, at the first element: the enclosing level stands for a fresh
    // document without being one.
    reset(in, nullptr);
    cur_.fresh = true;
    inArray_ = true;
    elementRun_ = true;
    stack_.push_back(Level{0, VT_EMPTY, false});
    objects_.emplace_back().doc = cur_.alias();
}

template <Encoding E>
bool Parser<E>::runValue(Variant& out)
{
    // The first item only, its containers' items included: anything after it at that level is
    // read otherwise in a document (a key, after a ";" a value under it).
    while (pos_ < len_ && !rootClosed_) {
        if (stack_.size() == 1 && !firstItem_)
            return false;
        item();
    }
    // Closed at the last unit, not at a "]" before it, with one value.
    if (!rootClosed_ || pos_ + 1 != len_ || elems_.size() != 1)
        return false;
    out = std::move(*elems_.at(0));
    elems_.truncate(0);
    return true;
}

template <Encoding E>
void Parser<E>::reset(Input in, FlatTape* tape)
{
    in_ = in;
    s_ = in.s;
    len_ = in.len;
    pos_ = 0;
    rootClosed_ = false;
    inArray_ = false;
    firstItem_ = true;
    key_ = Span{};
    objects_.clear();
    stack_.clear();
    elems_.truncate(0);
    typed_.stop();
    arrStart_ = 0;
    arrType_ = VT_EMPTY;
    docArray_.reset();
    docArrayLevel_ = 0;
    docArrayStart_ = 0;
    cur_ = DocRef{};
    runs_ = nullptr;
    nextRun_ = SIZE_MAX;
    runStop_ = SIZE_MAX;
    elementRun_ = false;
    tape_ = tape;
    flatLevels_.clear();
    flatAt_ = 0;
    flatCount_ = 0;
    runDepth_ = 0;
    pages_ = nullptr;
    nextBehind_ = SIZE_MAX;
    if (tape_) {
        for (KeySlot& slot : keySlots_)
            slot = KeySlot{};
        tape_->push2(flat::word(FlatTag::Object), 0); // the root, finished at its end
        flatLevels_.reserve(64);
        runDepth_ = in.wrapped ? 1 : 0;
    }
}

// ---- tokens -------------------------------------------------------------------------------------

template <Encoding E>
template <bool checked>
inline Span Parser<E>::scanQuoted() noexcept(!checked)
{
    Span span;
    span.start = pos_;
    span.textStart = pos_ + 1;
    const Unit* end = s_ + len_;
    const Unit* p = s_ + pos_ + 1;
    unsigned high = 0;
    for (;;) {
        if constexpr (kBytes)
            p = orvane::platform::simd::findQuoteOrBackslash(p, end, high);
        else
            p = orvane::platform::simd::findQuoteOrBackslash(p, end);
        if (p >= end || *p == '"')
            break;
        span.plain = false;
        if constexpr (checked)
            p = checkedEscape(p);
        else
            p += 2; // a backslash takes the next character with it
    }
    span.ascii = high < 0x80;
    span.checked = checked;
    // A backslash at the very end takes the position past the end with it, as the end of the
    // token; reads there give U+0000.
    span.end = size_t(p - s_);
    pos_ = span.end + 1;
    return span;
}

// Past the escape at p (a backslash) when it decodes without an error; FlatUnfit otherwise, for the
// mutable parser to meet that error. Its hexadecimal digits hold no quote or backslash, so the
// string ends where it would when only the letter were passed over.
template <Encoding E>
const typename Parser<E>::Unit* Parser<E>::checkedEscape(const Unit* p) const
{
    const size_t room = size_t(s_ + len_ - p);
    if (room >= 2) {
        switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return p + 2;
        case 'u':
            if (room >= 6 && HexValue(p[2]) >= 0 && HexValue(p[3]) >= 0 && HexValue(p[4]) >= 0 && HexValue(p[5]) >= 0)
                return p + 6;
            break;
        case 'x':
            if (room >= 4 && HexValue(p[2]) >= 0 && HexValue(p[3]) >= 0)
                return p + 4;
            break;
        default: break;
        }
    }
    throw FlatUnfit{};
}

template <Encoding E>
Span Parser<E>::scanPascal() noexcept
{
    Span span;
    span.start = pos_;
    span.plain = false;
    while (pos_ < len_ && (s_[pos_] == '\'' || s_[pos_] == '#')) {
        if (s_[pos_] == '\'') {
            ++pos_;
            while (pos_ < len_ && s_[pos_] != '\'')
                ++pos_;
            if (pos_ < len_)
                ++pos_;
        } else {
            ++pos_;
            if (pos_ < len_ && s_[pos_] == '$') {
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

template <Encoding E>
Span Parser<E>::scanBare(bool key) noexcept
{
    Span span;
    span.start = span.textStart = pos_;
    bool plain = true;
    unsigned high = 0;
    const auto scan = [&](auto ends) {
        while (pos_ < len_ && !ends(s_[pos_])) {
            plain &= s_[pos_] != '\\';
            high |= unsigned(s_[pos_]);
            ++pos_;
        }
    };
    if (key)
        scan([](Unit c) { return endsBareKey(c); });
    else
        scan([](Unit c) { return endsBareValue(c); });
    span.end = pos_;
    span.plain = plain;
    span.ascii = high < 0x80;
    return span;
}

template <Encoding E>
std::u16string_view Parser<E>::decode(const Span& span)
{
    if (span.plain) {
        if constexpr (!kBytes)
            return std::u16string_view(s_ + span.textStart, span.end - span.textStart);
        scratch_.clear();
        AppendDecoded<E>(s_ + span.textStart, s_ + span.end, scratch_);
        return scratch_;
    }
    scratch_.clear();
    const Unit first = at(span.start);
    if (first == '\'' || first == '#')
        DecodePascal(in_, span.start, span.end, scratch_);
    else
        DecodeEscaped(in_, first == '"' ? span.start + 1 : span.start, span.end, scratch_);
    return scratch_;
}

// The digits at pos_, moved past: their value below 2^64, with big set once they go beyond it.
template <Encoding E>
inline uint64_t Parser<E>::integerDigits(bool& big)
{
    uint64_t m = 0;
    if (len_ - pos_ >= 8) {
        // Most integers have fewer than eight digits: read in one word.
        uint32_t value;
        const unsigned n = orvane::platform::simd::leadingDigits(s_ + pos_, value);
        m = value;
        pos_ += n;
    }
    while (pos_ < len_ && IsDigit(s_[pos_])) {
        const unsigned d = unsigned(s_[pos_] - '0');
        if (m >= 1844674407370955161u && (m > 1844674407370955161u || d > 5))
            big = true;
        m = m * 10 + d;
        ++pos_;
    }
    return m;
}

template <Encoding E>
Variant Parser<E>::number(bool scanOnly)
{
    const size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative)
        ++pos_;
    bool big = false;
    const uint64_t m = integerDigits(big);
    const Unit c = at(pos_);
    if (c == '.' || c == 'e' || c == 'E') {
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

template <Encoding E>
Variant Parser<E>::hexNumber(bool scanOnly)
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

template <Encoding E>
Variant Parser<E>::bareWord(bool scanOnly)
{
    const Span span = scanBare(false);
    if (span.end == span.start)
        fail(DecodeReason::ValueExpected, pos_);
    if (scanOnly)
        return Variant();
    if (isWord(span, "true"))
        return Variant::fromBool(true);
    if (isWord(span, "false"))
        return Variant::fromBool(false);
    if (isWord(span, "null"))
        return Variant::null();
    return Variant::fromBStr(stringOf(span));
}

// ---- the flat record -----------------------------------------------------------------------------

template <Encoding E>
inline void Parser<E>::flatSpan(const Span& span, FlatTag shortTag, FlatTag longTag)
{
    if (!span.plain && !span.checked) {
        // Raises what decoding the string raises; the text is made later.
        const Unit first = at(span.start);
        if (first == '\'' || first == '#')
            (void)decode(span);
        else
            CheckEscaped(in_, first == '"' ? span.start + 1 : span.start, span.end);
    }
    const uint64_t length = span.end - span.start;
    const uint64_t first = !copyUnits_     ? span.start
                           : !span.plain   ? escapedUnits(span)
                           : shortTag == FlatTag::Key ? keyUnits(span.start, span.end)
                                                      : tokenUnits(span.start, span.end);
    if (first > flat::kMaxOffset)
        throw FlatUnfit{};
    const uint64_t flags = (span.plain ? flat::kPlain : 0) | (span.ascii ? flat::kAscii : 0) |
                           (span.plain && span.textStart == span.start + 1 ? flat::kQuoted : 0);
    if (length <= flat::kMaxShortLength)
        tape_->push(flat::word(shortTag) | flags | (length << flat::kOffsetBits) | first);
    else
        tape_->push2(flat::word(longTag) | flags | first, length);
}

// The units [start, end) of a plain token copied to the record: where they start there. Out of
// line, so that the parse of a text whose record points into it stays as tight as it was.
template <Encoding E>
uint64_t Parser<E>::tokenUnits(size_t start, size_t end)
{
    return tape_->putUnits(s_ + start, end - start, end + 32 / sizeof(Unit) <= len_);
}

// A key's units: those of the key at the same place of the last object at the same depth when
// they are the same, as they are in records of one shape; a copy of their own otherwise.
template <Encoding E>
uint64_t Parser<E>::keyUnits(size_t start, size_t end)
{
    const size_t n = end - start;
    const size_t bytes = n * sizeof(Unit);
    const bool wide = end + 32 / sizeof(Unit) <= len_;
    KeySlot& slot = keySlots_[(flatLevels_.size() * 16 + flatCount_) % kKeySlots];
    if (slot.length == n && tape_->heap() && slot.at * sizeof(Unit) + bytes <= tape_->heapBytes()) {
        const unsigned char* had = tape_->heap() + slot.at * sizeof(Unit);
        const auto* p = reinterpret_cast<const unsigned char*>(s_ + start);
#if defined(ORVANE_SIMD_SSE2)
        if (wide && bytes <= 16) {
            // Most keys in one comparison of sixteen bytes: the heap has room past its units.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(had));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            if (((same | ~((1u << bytes) - 1u)) & 0xFFFFu) == 0xFFFFu)
                return slot.at;
        } else
#endif
        if (std::memcmp(had, p, bytes) == 0) {
            return slot.at;
        }
    }
    slot.at = tape_->putUnits(s_ + start, n, wide);
    slot.length = n;
    return slot.at;
}

// A token with escapes or a Pascal string: its units, then the unit after it in the text, which an
// escape at its very end reads as its letter (U+0000 past the text, where its units are zeros too).
template <Encoding E>
uint64_t Parser<E>::escapedUnits(const Span& span)
{
    const size_t end = span.end < len_ ? span.end : len_;
    const uint64_t first = tape_->putUnits(s_ + span.start, end - span.start);
    const Unit zero = 0;
    for (size_t k = end; k < span.end; ++k)
        tape_->putUnits(&zero, 1);
    const Unit after = at(span.end);
    tape_->putUnits(&after, 1);
    return first;
}

template <Encoding E>
inline void Parser<E>::flatScalar(const Variant& v)
{
    flatItem(v.vt());
    switch (v.vt()) {
    case VT_NULL: tape_->push(flat::word(FlatTag::Null)); break;
    case VT_BOOL: tape_->push(flat::word(v.boolean() ? FlatTag::True : FlatTag::False)); break;
    case VT_I2: tape_->push(flat::word(FlatTag::Small) | (uint64_t(VT_I2) << 32) | uint32_t(int32_t(v.i2()))); break;
    case VT_I4: tape_->push(flat::word(FlatTag::Small) | (uint64_t(VT_I4) << 32) | uint32_t(v.i4())); break;
    case VT_I8: tape_->push2(flat::word(FlatTag::I8), uint64_t(v.i8())); break;
    case VT_R8: tape_->push2(flat::word(FlatTag::R8), std::bit_cast<uint64_t>(v.r8())); break;
    default: throw FlatUnfit{};
    }
}

template <Encoding E>
void Parser<E>::flatValue(Unit c)
{
    switch (c) {
    case '"':
        flatString(scanQuoted());
        break;
    case '\'':
    case '#':
        flatString(scanPascal());
        break;
    case '$':
        flatScalar(hexNumber(false));
        break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        flatScalar(number(false));
        break;
    case ';':
        ++pos_;
        break;
    case ']':
    case '}':
        break; // the closing follows
    default: {
        const Span span = scanBare(false);
        if (span.end == span.start)
            fail(DecodeReason::ValueExpected, pos_);
        if (isWord(span, "true"))
            flatScalar(Variant::fromBool(true));
        else if (isWord(span, "false"))
            flatScalar(Variant::fromBool(false));
        else if (isWord(span, "null"))
            flatScalar(Variant::null());
        else
            flatString(span);
        break;
    }
    }
}

// An integer's word, as integerValue would make it.
template <Encoding E>
inline void Parser<E>::flatInteger(uint64_t m, bool negative)
{
    if (m < (uint64_t(1) << 31)) {
        const bool i2 = m < 128 && !negative;
        flatItem(i2 ? VT_I2 : VT_I4);
        const uint32_t value = uint32_t(negative ? -int32_t(m) : int32_t(m));
        tape_->push(flat::word(FlatTag::Small) | (uint64_t(i2 ? VT_I2 : VT_I4) << 32) | value);
        return;
    }
    flatItem(VT_I8);
    const int64_t v = int64_t(m);
    tape_->push2(flat::word(FlatTag::I8), uint64_t(negative ? -v : v));
}

// A number at pos_ ("-" or a digit), as number() reads it, straight into the record.
template <Encoding E>
inline void Parser<E>::flatNumber()
{
    const size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative)
        ++pos_;
    bool big = false;
    const uint64_t m = integerDigits(big);
    const Unit c = at(pos_);
    if (c == '.' || c == 'e' || c == 'E') {
        double value;
        size_t end;
        if (ScanFloatingFast(s_, len_, start, pos_, negative, m, big, end, value)) {
            pos_ = end;
            flatItem(VT_R8);
            tape_->push2(flat::word(FlatTag::R8), std::bit_cast<uint64_t>(value));
            return;
        }
        flatScalar(ScanFloating(s_, len_, start, pos_, negative, m, big, pos_));
        return;
    }
    if (big || m >= (uint64_t(1) << 63)) {
        flatScalar(ConvertFloating(s_, start, pos_));
        return;
    }
    flatInteger(m, negative);
}

// true, false or null at pos_ as a whole bare word: its word in the record. False when the word
// goes on (then it is a string, read as any other bare word).
template <Encoding E>
inline bool Parser<E>::flatWord(const char* word, size_t n, FlatTag tag)
{
    if (len_ - pos_ < n)
        return false;
    for (size_t k = 1; k < n; ++k) // the first is what brought us here
        if (s_[pos_ + k] != Unit(word[k]))
            return false;
    if (len_ - pos_ > n && !endsBareValue(s_[pos_ + n]))
        return false;
    flatItem(tag == FlatTag::Null ? VT_NULL : VT_BOOL);
    tape_->push(flat::word(tag));
    pos_ += n;
    return true;
}

template <Encoding E>
inline void Parser<E>::flatOpen(Unit c)
{
    const bool enclosingIsArray = inArray_;
    flatItem(c == '{' ? VT_UNKNOWN : VT_EMPTY); // an array's own type is known at its "]"
    flatLevels_.push_back(FlatLevel{flatAt_, flatCount_, arrType_, enclosingIsArray});
    flatAt_ = tape_->size();
    tape_->push2(flat::word(c == '{' ? FlatTag::Object : FlatTag::Array), 0);
    flatCount_ = 0;
    ++pos_;
    inArray_ = c == '[';
    firstItem_ = true;
    arrType_ = VT_EMPTY;
}

template <Encoding E>
inline void Parser<E>::flatFinish(bool array)
{
    // Documents and arrays hold at most INT32_MAX items.
    if (flatCount_ > uint64_t(INT32_MAX))
        throw FlatUnfit{};
    uint64_t head = flat::word(array ? FlatTag::Array : FlatTag::Object) | flatCount_;
    if (array)
        head |= uint64_t(arrayElementType(arrType_)) << 44;
    (*tape_)[flatAt_] = head;
    (*tape_)[flatAt_ + 1] = tape_->size();
}

// ---- structure ----------------------------------------------------------------------------------

template <Encoding E>
void Parser<E>::store(Variant&& v)
{
    if (inArray_) {
        if (!options_.arraysAsObjects)
            arrType_ = unify(arrType_, v.vt()); // array kinds compare with their element kind
        elems_.push(std::move(v));
        return;
    }
    KeyEntry* e = keyEntry(key_);
    if (cur_.fast && cur_.made && cur_.fast->ItemCount() == 0 && e) {
        // The first item of an object this parse made: size its records as the last object that
        // began with the same key.
        cur_.firstKey = e;
        if (e->shape > 1)
            cur_.fast->Reserve(e->shape);
        cur_.fast->StartFrom(e->keys);
    }
    storeUnderKey(e, std::move(v));
}

// SetItem on CurDoc under the key of entry e (null: the uncached key).
template <Encoding E>
void Parser<E>::storeUnderKey(KeyEntry* e, Variant&& v)
{
    const BStr& key = e ? e->key : keys_.uncached;
    if (!cur_.fast)
        cur_.itf->SetItem(key.view(), v);
    else if (e)
        cur_.fast->SetItemMove(key, e->storeHash(), std::move(v));
    else
        cur_.fast->SetItemMove(key, std::move(v));
}

// Recycle(key) on CurDoc when it answers IJSONRecycle; VT_NULL otherwise (the key is then not
// decoded).
template <Encoding E>
Variant Parser<E>::recycle(const Span& keySpan)
{
    if (cur_.fast)
        return cur_.fast->RecycleItem(keyOf(keySpan).view());
    if (ComPtr<IJSONRecycle> r = orvane::platform::query<IJSONRecycle>(cur_.itf))
        return r->Recycle(keyOf(keySpan).view());
    return Variant::null();
}

// A value inside a document array: only scanned, as nothing there is decoded or stored.
template <Encoding E>
void Parser<E>::scanValue(Unit c)
{
    switch (c) {
    case '"': nonDocument(); scanQuoted(); break;
    case '\'': case '#': nonDocument(); scanPascal(); break;
    case '$': nonDocument(); hexNumber(true); break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        nonDocument();
        number(true);
        break;
    case ';': ++pos_; break;
    case ']': case '}': break;
    default: nonDocument(); bareWord(true); break;
    }
}

template <Encoding E>
void Parser<E>::value()
{
    const Unit c = skipBlanks();
    if (tape_) {
        flatValue(c);
        return;
    }
    if (docArray_) {
        scanValue(c);
        return;
    }
    switch (c) {
    case '"': {
        const Span span = scanQuoted();
        storeMade([&] { return Variant::fromBStr(stringOf(span)); });
        break;
    }
    case '\'':
    case '#': {
        const Span span = scanPascal();
        storeMade([&] { return Variant::fromBStr(stringOf(span)); });
        break;
    }
    case '$':
        storeMade([&] { return hexNumber(false); });
        break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        storeMade([&] { return number(false); });
        break;
    case ';':
        ++pos_;
        break;
    case ']':
    case '}':
        break; // the closing follows
    default:
        storeMade([&] { return bareWord(false); });
        break;
    }
}

// A new document of this parse's, held while it is filled.
inline DocRef madeDocument(ComPtr<TOrvane> doc)
{
    DocRef next;
    next.fast = doc.get();
    next.itf = static_cast<IOrvane*>(next.fast);
    next.fresh = true;
    next.made = true;
    next.hold = ComPtr<IOrvane>::adopt(static_cast<IOrvane*>(doc.detach()));
    return next;
}

// "{" inside an array: a new document, its element.
template <Encoding E>
DocRef Parser<E>::openObjectInArray()
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    elems_.push(Variant::fromUnknown(static_cast<IOrvane*>(doc.get())));
    if (!options_.arraysAsObjects)
        arrType_ = unify(arrType_, VT_UNKNOWN);
    return madeDocument(std::move(doc));
}

// "{" at object level: the document the key holds already (kept by a Clear, or stored earlier in
// this text), which is filled again so that the two objects merge; else a new one under the key.
template <Encoding E>
DocRef Parser<E>::openObjectUnderKey()
{
    Variant kept;
    KeyEntry* e = nullptr;
    if (cur_.fresh) {
        e = keyEntry(key_);
        const Variant* found = e ? cur_.fast->Find(e->key.view(), e->storeHash()) : cur_.fast->Find(keys_.uncached.view());
        if (found)
            kept = *found;
    } else {
        kept = recycle(key_);
    }
    DocRef next;
    if (holdsObject(kept)) {
        if (TOrvane* ours = TOrvane::From(kept.unknown())) {
            next.fast = ours;
            next.itf = static_cast<IOrvane*>(ours);
            next.fresh = cur_.fresh || ours->ItemCount() == 0;
            next.hold = ComPtr<IOrvane>(next.itf);
            return next;
        }
        if (ComPtr<IOrvane> theirs = orvane::platform::query<IOrvane>(kept.unknown())) {
            next.itf = theirs.get();
            next.hold = std::move(theirs);
            return next;
        }
    }
    next = madeDocument(TOrvane::Create());
    if (!cur_.fresh)
        e = keyEntry(key_);
    storeUnderKey(e, Variant::fromUnknown(next.itf));
    return next;
}

// "[" under a key that holds a document array of the caller's: its element objects go to that
// object as text. The key is the one last read at object level.
template <Encoding E>
void Parser<E>::findDocArray()
{
    Variant kept = recycle(key_);
    if (holdsObject(kept)) {
        if (ComPtr<IOrvaneArray> array = orvane::platform::query<IOrvaneArray>(kept.unknown())) {
            docArray_ = std::move(array);
            docArrayLevel_ = stackSize() + 1;
            docArrayStart_ = 0;
        }
    }
}

template <Encoding E>
void Parser<E>::open(Unit c)
{
    if (tape_) {
        flatOpen(c);
        return;
    }
    const bool enclosingIsArray = inArray_;
    if (typed_.open())
        spillTyped(); // a container is an element of no kind an array holds as it is
    DocRef next;
    if (docArray_) {
        if (stackSize() == docArrayLevel_) {
            if (c == '[')
                ThrowDecodeError(DecodeReason::NonDocumentElement, kNonDocumentElement);
            docArrayStart_ = pos_;
        }
    } else if (c == '{') {
        next = inArray_ ? openObjectInArray() : openObjectUnderKey();
    } else if (!cur_.fresh) {
        findDocArray();
    }
    ++pos_;
    pushLevel(c, enclosingIsArray, std::move(next));
}

template <Encoding E>
void Parser<E>::pushLevel(Unit c, bool enclosingIsArray, DocRef&& next)
{
    const bool entersDocument = c == '{' && !docArray_;
    stack_.push_back(Level{arrStart_, arrType_, enclosingIsArray});
    if (!enclosingIsArray) {
        ObjectLevel& level = objects_.emplace_back();
        level.key = key_;
        level.doc = std::move(cur_);
        if (!entersDocument) {
            // The level keeps the document alive; the array's elements go to the element buffer,
            // and CurDoc stands for the same document without a reference of its own.
            cur_ = level.doc.alias();
        }
    }
    inArray_ = c == '[';
    firstItem_ = true;
    if (!docArray_) {
        if (c == '[') {
            arrStart_ = elems_.size();
            arrType_ = VT_EMPTY;
            if (typedArray())
                typed_.start();
        } else {
            cur_ = std::move(next);
        }
    }
}

template <Encoding E>
Variant Parser<E>::buildArray(size_t from, size_t n, VarType type)
{
    if (n > size_t(INT32_MAX))
        orvane::platform::throwOutOfMemory();
    Variant* e = elems_.at(from);
    if (options_.arraysAsObjects) {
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
        auto* to = static_cast<orvane::platform::VariantBool*>(data);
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
        // The element's reference moves into the array: no count goes up and down again, and the
        // objects, often made on other threads, are not touched.
        auto* to = static_cast<IUnknown**>(data);
        for (size_t i = 0; i < n; ++i) {
            to[i] = e[i].unknown();
            new (e + i) Variant(); // the reference is the array's now: nothing to release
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

// The innermost array, of one kind, from its elements in their own type: the type of the array.
template <Encoding E>
Variant Parser<E>::typedElements()
{
    const size_t n = typed_.size();
    if (n > size_t(INT32_MAX))
        orvane::platform::throwOutOfMemory();
    VarArray array = VarArray::create(typed_.kind(), 0, int32_t(n));
    std::memcpy(array.mutableData(), typed_.data(), n * VarArray::elementSize(typed_.kind()));
    return Variant::fromArray(std::move(array));
}

template <Encoding E>
void Parser<E>::close(Unit c)
{
    if (tape_) {
        flatClose(c);
        return;
    }
    if (elementRun_ && c == ']' && stack_.size() == 1) {
        // A run of elements ends at the "]" of its array, which the whole parse closes.
        rootClosed_ = true;
        return;
    }
    if (c == ']' && !inArray_)
        fail(DecodeReason::UnexpectedBracket, pos_);
    if (c == '}' && inArray_)
        fail(DecodeReason::UnexpectedBrace, pos_);
    const bool built = c == ']' && !docArray_;
    Variant v;
    if (built && typed_.open() && typed_.size() != 0)
        v = typedElements();
    else if (built)
        v = buildArray(arrStart_, elems_.size() - arrStart_, arrType_);
    if (built)
        elems_.truncate(arrStart_);
    typed_.stop(); // the enclosing array, if any, holds variants
    ++pos_;
    if (stack_.empty()) {
        rootClosed_ = true;
        return;
    }
    if (c == '}' && !docArray_ && cur_.made) {
        // The object is complete: give back the spare records, and keep its size for the next
        // object of the same shape.
        if (cur_.firstKey)
            static_cast<KeyEntry*>(cur_.firstKey)->shape = cur_.fast->ItemCount();
        cur_.fast->ShrinkToFit();
        if (cur_.firstKey)
            static_cast<KeyEntry*>(cur_.firstKey)->keys = cur_.fast->Shape();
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
    if (docArray_)
        closeDocArrayLevel();
    if (built)
        store(std::move(v));
}

// A closing "]" or "}" that matches the innermost open container, into the record.
template <Encoding E>
inline void Parser<E>::flatClose(Unit c)
{
    if (c == ']' && !inArray_)
        fail(DecodeReason::UnexpectedBracket, pos_);
    if (c == '}' && inArray_)
        fail(DecodeReason::UnexpectedBrace, pos_);
    if (elementRun_ && flatLevels_.size() == runDepth_) {
        // The array or root object of a run, which the whole parse closes.
        rootClosed_ = true;
        return;
    }
    // No key needs restoring: the next item reads its own, and a container's key was written
    // when it opened.
    ++pos_;
    const VarType type = arrayElementType(arrType_);
    flatFinish(c == ']');
    if (flatLevels_.empty()) {
        rootClosed_ = true;
        return;
    }
    const FlatLevel& level = flatLevels_.back();
    flatAt_ = level.at;
    flatCount_ = level.count;
    arrType_ = level.arrType;
    inArray_ = level.inArray;
    flatLevels_.pop_back();
    if (c == ']' && inArray_ && !options_.arraysAsObjects)
        arrType_ = unify(arrType_, VarType(VT_ARRAY | type));
}

// The items into the record up to the end, the root's closing or the start of the next run; on
// the way, the text far enough behind is given back.
template <Encoding E>
void Parser<E>::flatItems()
{
    const size_t stop = nextRun_ < nextBehind_ ? nextRun_ : nextBehind_;
    while (pos_ < len_ && !rootClosed_ && pos_ < stop)
        flatStep();
    if (pos_ >= nextBehind_)
        giveBack();
}

// Nothing before the position is read again: the record holds copies of its strings and this
// parse reads on from here, its errors without an excerpt (the parse that meets them again reads
// the text restored). Runs read from where they say.
template <Encoding E>
void Parser<E>::giveBack()
{
    const size_t readFrom = runs_ ? runs_->ReadFrom() : SIZE_MAX;
    const size_t upTo = pos_ < readFrom ? pos_ : readFrom;
    if (upTo > kBehindMargin)
        pages_->Behind(s_ + (upTo - kBehindMargin));
    nextBehind_ = pos_ + behindStep_;
}

// item() for the record, its closings included, with the usual text first: a comma or colon
// right where it is due, quoted keys and strings, numbers, whole words. Whatever else comes
// takes the general steps, which read it as item() would.
template <Encoding E>
inline void Parser<E>::flatStep()
{
    if (firstItem_)
        firstItem_ = false;
    else if (s_[pos_] == ',')
        ++pos_;
    else
        skipChar(',');
    if (!inArray_) {
        const Unit k = skipBlanks();
        if (k == '"') [[likely]]
            key_ = scanQuoted<true>();
        else if (k == '\'' || k == '#')
            key_ = scanPascal();
        else if (k != '}')
            key_ = scanBare(true);
        if (pos_ < len_ && s_[pos_] == ':') [[likely]]
            ++pos_;
        else
            skipChar(':');
        if (pos_ < len_ && s_[pos_] == '=') [[unlikely]]
            ++pos_;
    }
    const Unit c = skipBlanks();
    switch (c) {
    case '{':
    case '[':
        flatOpen(c);
        return;
    case '"':
        flatString(scanQuoted<true>());
        break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        flatNumber();
        break;
    case 't':
        if (!flatWord("true", 4, FlatTag::True))
            flatValue(c);
        break;
    case 'f':
        if (!flatWord("false", 5, FlatTag::False))
            flatValue(c);
        break;
    case 'n':
        if (!flatWord("null", 4, FlatTag::Null))
            flatValue(c);
        break;
    default:
        flatValue(c);
        break;
    }
    for (;;) {
        const Unit k = skipBlanks();
        if (k != ']' && k != '}')
            break;
        flatClose(k);
        if (rootClosed_)
            break;
    }
}

// In document-array mode, after a level closed: an element object of the array, whose text goes
// to it, or the array itself.
template <Encoding E>
void Parser<E>::closeDocArrayLevel()
{
    if (stackSize() == docArrayLevel_) {
        if constexpr (kBytes) {
            std::u16string text;
            AppendDecoded<E>(s_ + docArrayStart_, s_ + pos_, text);
            docArray_->AddJSON(text);
        } else {
            docArray_->AddJSON(std::u16string_view(s_ + docArrayStart_, pos_ - docArrayStart_));
        }
    } else if (stackSize() + 1 == docArrayLevel_) {
        docArray_.reset();
    }
}

// The value of an item, then the closings that follow it.
template <Encoding E>
void Parser<E>::valueAndClosings()
{
    const Unit c = skipBlanks();
    if (c == '{' || c == '[') {
        open(c);
        return;
    }
    value();
    closings();
}

template <Encoding E>
void Parser<E>::closings()
{
    for (;;) {
        const Unit k = skipBlanks();
        if (k != ']' && k != '}')
            break;
        close(k);
        if (rootClosed_)
            break;
    }
}

// At or past the start of the next run: taken when this parse is exactly there at an item
// boundary of a top-level array. A run starts in the state this parse is in at its start, and
// parsing is the same from the same state, so it ends where and as this parse would have.
template <Encoding E>
void Parser<E>::meetRun()
{
    const bool boundary = tape_ ? atRunLevel() && !firstItem_ : stack_.size() == 1 && inArray_ && !firstItem_;
    ElementRun* run = runs_->Take(pos_, boundary);
    nextRun_ = runs_->NextStart();
    if (!run)
        return;
    if (tape_) {
        FlatPiece& piece = run->flat;
        tape_->append(piece, sizeof(Unit));
        flatCount_ += piece.items;
        if (!options_.arraysAsObjects)
            for (const VarType t : piece.types)
                arrType_ = unify(arrType_, t);
        piece.wordCount = 0; // its room goes to a later run
        piece.heapBytes = 0;
        piece.items = 0;
        piece.types.clear();
        pos_ = run->end;
        if (run->closed)
            closings();
        if (pos_ >= nextBehind_)
            giveBack();
        return;
    }
    for (Variant& v : run->elements) {
        if (!options_.arraysAsObjects)
            arrType_ = unify(arrType_, v.vt());
        elems_.push(std::move(v));
    }
    run->elements.clear();
    pos_ = run->end;
    if (run->closed)
        closings();
}

// One item: the separator, the key at object level, the value.
template <Encoding E>
void Parser<E>::item()
{
    if (tape_) {
        flatStep();
        return;
    }
    if (firstItem_)
        firstItem_ = false;
    else
        skipChar(',');
    if (!inArray_) {
        const Unit c = skipBlanks();
        if (c != '}') {
            if (c == '"')
                key_ = scanQuoted();
            else if (c == '\'' || c == '#')
                key_ = scanPascal();
            else
                key_ = scanBare(true);
        }
        skipChar(':');
        if (at(pos_) == '=')
            ++pos_;
    }
    valueAndClosings();
}

template <Encoding E>
bool Parser<E>::run()
{
    if (in_.wrapped) {
        // As if {"": had been read: the first item's value under the empty key.
        firstItem_ = false;
        key_ = Span{};
        valueAndClosings();
    } else {
        skipChar('{');
    }
    while (pos_ < len_ && !rootClosed_) {
        if (pos_ >= nextRun_)
            meetRun();
        else if (tape_)
            flatItems();
        else
            item();
    }
    const size_t depth = tape_ ? flatLevels_.size() : stack_.size();
    if (!rootClosed_ && depth != 0)
        ThrowDecodeError(DecodeReason::NotClosed, NotClosedMessage(depth + 1));
    if (pos_ < len_) {
        skipBlanks();
        if (pos_ < len_)
            fail(DecodeReason::DataAfterRoot, pos_);
    }
    if (tape_ && !rootClosed_)
        flatFinish(false); // the root, its "}" missing
    return rootClosed_;
}

template <Encoding E>
void Parser<E>::runElements(ElementRun& run)
{
    size_t boundary = pos_; // the last item boundary of the array, and the elements before it
    size_t before = 0;
    unsigned items = 0;
    bool cut = false;
    while (pos_ < len_ && !rootClosed_) {
        if (stack_.size() == 1) {
            if (pos_ >= runStop_)
                break;
            boundary = pos_;
            before = elems_.size();
        } else if (pos_ >= runStop_) {
            cut = true;
            break;
        }
        if (run.cancel && ++items % 64 == 0 && run.cancel->load(std::memory_order_relaxed)) {
            run.end = pos_; // how far it went, not finished
            return;
        }
        item();
    }
    if (!rootClosed_ && stack_.size() != 1) // inside an element at the stop or the end of the text
        cut = true;
    if (cut) {
        elems_.truncate(before);
        pos_ = boundary;
    }
    run.closed = rootClosed_;
    run.finished = true;
    run.end = pos_;
    run.elements.reserve(before = elems_.size());
    for (size_t i = 0; i < before; ++i)
        run.elements.push_back(std::move(*elems_.at(i)));
}

// The same for a piece of a flat record: its words, items and element types up to its last
// item boundary.
template <Encoding E>
void Parser<E>::runFlatElements(ElementRun& run)
{
    FlatPiece& piece = run.flat;
    size_t boundary = pos_;
    size_t words = 0;
    size_t heapBytes = 0;
    uint64_t before = 0;
    size_t types = 0;
    unsigned items = 0;
    bool cut = false;
    while (pos_ < len_ && !rootClosed_) {
        if (atRunLevel()) {
            noteElementType(piece.types);
            if (pos_ >= runStop_)
                break;
            boundary = pos_;
            words = tape_->size();
            heapBytes = tape_->heapBytes();
            before = flatCount_;
            types = piece.types.size();
        } else if (pos_ >= runStop_) {
            cut = true;
            break;
        }
        if (run.cancel && ++items % 64 == 0 && run.cancel->load(std::memory_order_relaxed)) {
            run.end = pos_; // how far it went, not finished
            return;
        }
        item();
    }
    if (!rootClosed_ && !atRunLevel())
        cut = true;
    if (cut) {
        tape_->truncate(words);
        tape_->truncateHeap(heapBytes);
        flatCount_ = before;
        piece.types.resize(types);
        pos_ = boundary;
    } else {
        noteElementType(piece.types);
    }
    run.closed = rootClosed_;
    run.finished = true;
    run.end = pos_;
    piece.items = flatCount_;
    tape_->keepIn(piece);
}

// Makes doc read its items from the record that the parse of in wrote to tape (nothing for a text
// without items). keepTape: the record gets a copy of the words and units, and the tape keeps its
// blocks for the next text. copied: the tape holds the units of the strings and keys, which the
// record takes; else the record gets a copy of the text's. False when memory runs out, doc then
// untouched.
template <Encoding E>
bool makeRecord(TOrvane& doc, const ParseInput<E>& in, const ParseOptions& options, FlatTape& tape, bool keepTape,
                bool copied)
{
    using Unit = typename ParseInput<E>::Unit;
    if (tape.size() < 2 || flat::countOf(tape[0]) == 0)
        return true;
    size_t wordCount = 0;
    uint64_t* words = keepTape ? tape.copy(wordCount) : tape.release(wordCount);
    if (!words)
        return false;
    size_t heapBytes = 0;
    bool ok = true;
    unsigned char* units = nullptr;
    if (copied) {
        units = keepTape ? tape.copyHeap(heapBytes, ok) : tape.releaseHeap(heapBytes);
    } else if ((heapBytes = in.len * sizeof(Unit)) != 0) {
        // Much faster than copying each string as it is read, where the text is short and full
        // of them; the record keeps the text's units where its strings lie.
        units = static_cast<unsigned char*>(std::malloc(heapBytes));
        ok = units != nullptr;
        if (units)
            std::memcpy(units, in.s, heapBytes);
    }
    auto* record = ok ? new (std::nothrow) FlatRecord : nullptr;
    if (!record) {
        std::free(words);
        std::free(units);
        return false;
    }
    record->words = words;
    record->wordCount = wordCount;
    record->units = units;
    record->unitCount = heapBytes / sizeof(Unit);
    record->encoding = E;
    record->arraysAsObjects = options.arraysAsObjects;
    record->defaultArraysAsObjects = DefaultArraysAsObjects();
    doc.MakeFlat(record, 0);
    return true;
}

// A parse into a fresh document as a flat record: true when the text parsed without an error and
// doc now reads its items from the record (or stays empty, for a text without items). False
// leaves doc untouched, for the mutable parser to parse the same text and meet what went wrong
// (an error, running out of memory, a text beyond the record's fields) exactly as it does.
// copyUnits: the record holds copies of the units of its strings and keys, as it does for a text
// given with pages.
template <Encoding E>
bool parseFlat(TOrvane& doc, ParseInput<E> in, const ParseOptions& options, InputPages* pages, bool* closed,
               ElementRuns* runs = nullptr, bool* outOfMemory = nullptr, bool copyUnits = false)
{
    FlatTape tape;
    in.bare = true; // a text that fails here is parsed again, into the mutable form, to meet it
    try {
        copyUnits = copyUnits || pages;
        const bool rootClosed = Parser<E>(doc, in, options, runs, &tape, pages, copyUnits).run();
        if (closed)
            *closed = rootClosed;
        return makeRecord<E>(doc, in, options, tape, false, copyUnits);
    } catch (const std::bad_alloc&) {
    } catch (const orvane::platform::EOutOfMemory&) {
    } catch (...) {
        return false;
    }
    if (outOfMemory)
        *outOfMemory = true;
    return false;
}

template <Encoding E>
bool fresh(const TOrvane& doc)
{
    return !doc.IsFlat() && doc.ItemCount() == 0;
}

template <Encoding E>
bool parse(TOrvane& doc, ParseInput<E> in, const ParseOptions& options, ElementRuns* runs, FlatParse flat = {})
{
    bool closed = false;
    if (flat.record && !runs && fresh<E>(doc) && parseFlat(doc, in, options, nullptr, &closed, nullptr, nullptr, flat.copyUnits))
        return closed;
    // The stack, the key strings and the messages grow through the standard allocator; running
    // out there is the same out-of-memory error as anywhere else in the library.
    return orvane::platform::orOutOfMemory([&] { return Parser<E>(doc, in, options, runs).run(); });
}

// A run's errors are met again by the parse that gives it up.
template <Encoding E>
void parseRun(ParseInput<E> in, const ParseOptions& options, ElementRun& run)
{
    in.bare = true;
    orvane::platform::orOutOfMemory([&] { Parser<E>(in, options, run).runElements(run); });
}

template <Encoding E>
void parseFlatRun(ParseInput<E> in, const ParseOptions& options, ElementRun& run, bool copyUnits)
{
    in.bare = true;
    orvane::platform::orOutOfMemory([&] {
        FlatTape tape;
        tape.reuse(run.flat);
        Parser<E>(in, options, run, &tape, copyUnits).runFlatElements(run);
    });
}

} // namespace

bool ParseText(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
               std::optional<uint64_t> byteBase, ElementRuns* runs, FlatParse flat)
{
    return parse(doc, ParseInput<Encoding::Utf16>{text.data(), text.size(), wrapped, byteBase}, options, runs, flat);
}

bool ParseTextFlat(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
                   InputPages* pages, ElementRuns* runs, bool* outOfMemory)
{
    return fresh<Encoding::Utf16>(doc) &&
           parseFlat(doc, ParseInput<Encoding::Utf16>{text.data(), text.size(), wrapped, std::nullopt}, options, pages,
                     nullptr, runs, outOfMemory);
}

bool ParseBytesFlat(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                    bool wrapped, InputPages* pages, ElementRuns* runs, bool* outOfMemory)
{
    if (!fresh<Encoding::Cp1252>(doc))
        return false;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252:
        return parseFlat(doc, ParseInput<Encoding::Cp1252>{s, bytes.size(), wrapped, 0}, options, pages, nullptr, runs,
                         outOfMemory);
    case ByteEncoding::Utf8:
        return parseFlat(doc, ParseInput<Encoding::Utf8>{s, bytes.size(), wrapped, 0}, options, pages, nullptr, runs,
                         outOfMemory);
    case ByteEncoding::Utf8Lenient:
        return parseFlat(doc, ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), wrapped, 0}, options, pages, nullptr,
                         runs, outOfMemory);
    }
    return false;
}

void ParseBytes(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, bool wrapped,
                uint64_t byteBase, ElementRuns* runs, FlatParse flat)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252:
        parse(doc, ParseInput<Encoding::Cp1252>{s, bytes.size(), wrapped, byteBase}, options, runs, flat);
        break;
    case ByteEncoding::Utf8:
        parse(doc, ParseInput<Encoding::Utf8>{s, bytes.size(), wrapped, byteBase}, options, runs, flat);
        break;
    case ByteEncoding::Utf8Lenient:
        parse(doc, ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), wrapped, byteBase}, options, runs, flat);
        break;
    }
}

struct RecordParser::State {
    explicit State(const ParseOptions& o, size_t hint) : options(o), keyHint(hint) {}
    const ParseOptions options;
    const size_t keyHint;
    FlatTape tape;
    std::unique_ptr<Parser<Encoding::Utf16>> utf16;
    std::unique_ptr<Parser<Encoding::Cp1252>> cp1252;
    std::unique_ptr<Parser<Encoding::Utf8>> utf8;
    std::unique_ptr<Parser<Encoding::Utf8Lenient>> utf8Lenient;

    template <Encoding E>
    Parser<E>& parser()
    {
        auto& p = [&]() -> std::unique_ptr<Parser<E>>& {
            if constexpr (E == Encoding::Utf16)
                return utf16;
            else if constexpr (E == Encoding::Cp1252)
                return cp1252;
            else if constexpr (E == Encoding::Utf8)
                return utf8;
            else
                return utf8Lenient;
        }();
        if (!p)
            p = std::make_unique<Parser<E>>(options, keyHint);
        return *p;
    }

    template <Encoding E>
    bool value(ParseInput<E> in, Variant& out);

    // As parse(doc, in, options, nullptr, flat), with this state's parser and tape.
    template <Encoding E>
    bool parse(TOrvane& doc, ParseInput<E> in, FlatParse flat)
    {
        return orvane::platform::orOutOfMemory([&] {
            Parser<E>& p = parser<E>();
            if (flat.record && fresh<E>(doc)) {
                bool made = false;
                bool closed = false;
                try {
                    ParseInput<E> bare = in; // an error is met again below
                    bare.bare = true;
                    p.restart(doc, bare, &tape, flat.copyUnits);
                    closed = p.run();
                    made = makeRecord<E>(doc, in, options, tape, true, flat.copyUnits);
                } catch (...) {
                }
                tape.clear();
                if (made)
                    return closed;
            }
            p.restart(doc, in, nullptr);
            return p.run();
        });
    }
};

template <Encoding E>
bool RecordParser::State::value(ParseInput<E> in, Variant& out)
{
    try {
        Parser<E>& p = parser<E>();
        p.restartValue(in);
        return p.runValue(out);
    } catch (...) {
        return false; // the parse into a document meets it as it does
    }
}

bool RecordParser::ParseValue(std::u16string_view text, Variant& out)
{
    return state_->value(ParseInput<Encoding::Utf16>{text.data(), text.size(), false, std::nullopt}, out);
}

bool RecordParser::ParseValue(std::string_view bytes, ByteEncoding encoding, Variant& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252: return state_->value(ParseInput<Encoding::Cp1252>{s, bytes.size(), false, 0}, out);
    case ByteEncoding::Utf8: return state_->value(ParseInput<Encoding::Utf8>{s, bytes.size(), false, 0}, out);
    case ByteEncoding::Utf8Lenient:
        return state_->value(ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), false, 0}, out);
    }
    return false;
}

RecordParser::RecordParser(const ParseOptions& options, size_t keyHint)
    : state_(std::make_unique<State>(options, keyHint))
{
}

RecordParser::~RecordParser() = default;

bool RecordParser::Parse(TOrvane& doc, std::u16string_view text, bool wrapped, std::optional<uint64_t> byteBase,
                         FlatParse flat)
{
    return state_->parse(doc, ParseInput<Encoding::Utf16>{text.data(), text.size(), wrapped, byteBase}, flat);
}

bool RecordParser::Parse(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, bool wrapped, uint64_t byteBase,
                         FlatParse flat)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252:
        return state_->parse(doc, ParseInput<Encoding::Cp1252>{s, bytes.size(), wrapped, byteBase}, flat);
    case ByteEncoding::Utf8:
        return state_->parse(doc, ParseInput<Encoding::Utf8>{s, bytes.size(), wrapped, byteBase}, flat);
    case ByteEncoding::Utf8Lenient:
        return state_->parse(doc, ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), wrapped, byteBase}, flat);
    }
    return false;
}

void ParseElementRun(std::u16string_view text, const ParseOptions& options, ElementRun& run)
{
    parseRun(ParseInput<Encoding::Utf16>{text.data(), text.size(), true, std::nullopt}, options, run);
}

void ParseElementRun(std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, ElementRun& run)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252:
        parseRun(ParseInput<Encoding::Cp1252>{s, bytes.size(), true, 0}, options, run);
        break;
    case ByteEncoding::Utf8:
        parseRun(ParseInput<Encoding::Utf8>{s, bytes.size(), true, 0}, options, run);
        break;
    case ByteEncoding::Utf8Lenient:
        parseRun(ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), true, 0}, options, run);
        break;
    }
}

void ParseFlatRun(std::u16string_view text, const ParseOptions& options, bool wrapped, ElementRun& run,
                  bool copyUnits)
{
    parseFlatRun(ParseInput<Encoding::Utf16>{text.data(), text.size(), wrapped, std::nullopt}, options, run, copyUnits);
}

void ParseFlatRun(std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, bool wrapped,
                  ElementRun& run, bool copyUnits)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (encoding) {
    case ByteEncoding::Cp1252:
        parseFlatRun(ParseInput<Encoding::Cp1252>{s, bytes.size(), wrapped, 0}, options, run, copyUnits);
        break;
    case ByteEncoding::Utf8:
        parseFlatRun(ParseInput<Encoding::Utf8>{s, bytes.size(), wrapped, 0}, options, run, copyUnits);
        break;
    case ByteEncoding::Utf8Lenient:
        parseFlatRun(ParseInput<Encoding::Utf8Lenient>{s, bytes.size(), wrapped, 0}, options, run, copyUnits);
        break;
    }
}

} // namespace orvane
