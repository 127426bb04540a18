// The access over the store of today: a Document is a TOrvane, its items are those ItemWalk
// visits.
#include "orvane_access.h"

#include "orvane/base.h"
#include "orvane/enumerators.h"
#include "orvane/flat_record.h"
#include "orvane/parse_text.h"
#include "orvane/items.h"
#include "orvane/store.h"
#include "orvane/worker_threads.h"
#include "platform/kinds.h"
#include "platform/simd_scan.h"

#include <bit>
#include <charconv>

namespace orvane::access {

namespace {

// Undoes the cast made in OwnDocument: a Document reference is the address of a TOrvane under
// another type, so only references that began as one may be passed in.
const TOrvane& storeOf(const Document& doc) noexcept { return *reinterpret_cast<const TOrvane*>(&doc); }

} // namespace

const Document* OwnDocument(const orvane::platform::IUnknown* p) noexcept
{
    const TOrvane* own = TOrvane::From(const_cast<orvane::platform::IUnknown*>(p));
    return reinterpret_cast<const Document*>(own);
}

const orvane::platform::Variant* FindValue(const Document& doc, std::u16string_view key)
{
    // Only the lookup cache changes, which no reader observes.
    return const_cast<TOrvane&>(storeOf(doc)).Find(key);
}

size_t ReadItems(const Document& doc, int32_t after, ItemRef* out, size_t max)
{
    // The buffer gets addresses of keys and values, not copies, so they hold only while the store
    // keeps those items in place. Testing n before Next keeps a full buffer from moving the walk
    // on, and a max of 0 reads nothing.
    size_t n = 0;
    for (orvane::ItemWalk w(storeOf(doc), after); n < max && w.Next(); ++n)
        out[n] = ItemRef{&w.Key(), &w.Value(), w.Index()};
    return n;
}

const orvane::platform::VarArray* HeldArray(const orvane::platform::Variant& v) noexcept
{
    return heldArray(v);
}

size_t NarrowAscii(const char16_t* s, size_t n, char* out) noexcept
{
    return orvane::platform::simd::narrowAscii8(s, n, out);
}

char* PutIntegerText(char* p, const orvane::platform::Variant& v) noexcept
{
    // Stays null unless withIntegerPayload calls the lambda, so null means that no text was
    // written. The room at p must be kIntegerRoom characters, and to_chars adds no terminating
    // zero.
    char* end = nullptr;
    orvane::platform::withIntegerPayload(v, [&](auto x) { end = std::to_chars(p, p + kIntegerRoom, x).ptr; });
    return end;
}

// ---- flat reads ----

namespace {

using orvane::platform::VarType;
using namespace orvane::platform; // VT_* names

const FlatRecord& recordOf(const Record& r) noexcept { return *reinterpret_cast<const FlatRecord*>(&r); }
const uint64_t* wordsOf(const Record& r) noexcept { return recordOf(r).words; }
// Clears the kFlat mark and leaves the kind under which the value's container holds it; VT_VARIANT
// means that the token itself tells the kind.
VarType asOf(ValueRef v) noexcept { return VarType(v.type & ~kFlat); }

// The kind a token has as a value of its own (an item of an object, an element of variants).
VarType ownKind(const uint64_t* w, size_t i) noexcept
{
    const uint64_t a = w[i];
    switch (flat::tagOf(a)) {
    case FlatTag::Null: return VT_NULL;
    case FlatTag::False:
    case FlatTag::True: return VT_BOOL;
    // A small integer carries its kind in bits 32 to 47 and its value in the low 32 bits; a 3 in
    // those upper bits gives VT_I4.
    case FlatTag::Small: return VarType((a >> 32) & 0xFFFF);
    case FlatTag::I8: return VT_I8;
    case FlatTag::R8: return VT_R8;
    case FlatTag::Str:
    case FlatTag::LongStr: return VT_BSTR;
    case FlatTag::Object: return VT_UNKNOWN;
    case FlatTag::Array: return VarType(VT_ARRAY | flat::elemTypeOf(a));
    default: return VT_EMPTY;
    }
}

} // namespace

void HoldRecord(const Record& record) noexcept { const_cast<FlatRecord&>(recordOf(record)).AddRef(); }
void DropRecord(const Record& record) noexcept { const_cast<FlatRecord&>(recordOf(record)).Release(); }

void TakeOverLiveObjects(int64_t count) noexcept { AddLiveObjects(count); }

unsigned WorkThreadsWanted(unsigned option) noexcept { return ThreadsWanted(option); }
// The qualification is needed: the bare name would find this function first and call itself
// without end.
unsigned AffordableWorkers(unsigned wanted, uint64_t reserve) noexcept { return orvane::AffordableWorkers(wanted, reserve); }
size_t WorkerStackBytes() noexcept { return kWorkerStack; }

// Gives null for a document that is not flat; word is written only on success. No reference is
// added here, so a caller that keeps the record beyond the document's use of it needs HoldRecord.
const Record* FlatRecordOf(const Document& doc, uint64_t& word) noexcept
{
    const TOrvane& own = storeOf(doc);
    if (!own.IsFlat())
        return nullptr;
    size_t at = 0;
    const FlatRecord* record = own.PeekFlat(at);
    // Arrays held as array objects are no arrays to the viewer: their documents are read made.
    if (record->arraysAsObjects)
        return nullptr;
    word = at;
    return reinterpret_cast<const Record*>(record);
}

// The container's element kind goes before the token's own: a small integer token in a VT_R8 array
// is reported as VT_R8, which is why FlatDouble also accepts integer tokens.
VarType FlatKind(const Record& r, ValueRef v) noexcept
{
    const VarType as = asOf(v);
    return as == VT_VARIANT ? ownKind(wordsOf(r), size_t(v.at)) : as;
}

bool FlatBool(const Record& r, ValueRef v) noexcept { return flat::tagOf(wordsOf(r)[v.at]) == FlatTag::True; }

int64_t FlatInteger(const Record& r, ValueRef v) noexcept
{
    const uint64_t* w = wordsOf(r);
    const uint64_t a = w[v.at];
    if (flat::tagOf(a) == FlatTag::I8)
        return int64_t(w[v.at + 1]);
    // The narrowing drops the kind bits above the value, and the signed step restores the sign:
    // low bits 0xFFFFFFFF give -1.
    return int64_t(int32_t(uint32_t(a)));
}

double FlatDouble(const Record& r, ValueRef v) noexcept
{
    const uint64_t* w = wordsOf(r);
    const uint64_t a = w[v.at];
    switch (flat::tagOf(a)) {
    case FlatTag::R8: return std::bit_cast<double>(w[v.at + 1]);
    case FlatTag::I8: return double(int64_t(w[v.at + 1]));
    default: return double(int32_t(uint32_t(a)));
    }
}

// On success bytes points into the record's own units and lives no longer than they do. On false
// it is left untouched, and the text has to be got through FlatText.
bool FlatAscii(const Record& r, ValueRef v, std::string_view& bytes) noexcept
{
    const FlatRecord& record = recordOf(r);
    if (record.encoding == Encoding::Utf16)
        return false;
    const flat::FlatSpan span = flat::spanAt(record.words, size_t(v.at));
    if (!span.plain || !span.ascii)
        return false;
    bytes = std::string_view(static_cast<const char*>(record.units) + span.textStart, size_t(span.end - span.textStart));
    return true;
}

void FlatText(const Record& r, ValueRef v, std::u16string& out)
{
    orvane::platform::orOutOfMemory([&] { AppendFlatText(recordOf(r), size_t(v.at), out); });
}

bool FlatHasControl(const Record& r, ValueRef v)
{
    const FlatRecord& record = recordOf(r);
    const flat::FlatSpan span = flat::spanAt(record.words, size_t(v.at));
    if (span.plain) {
        // Undecoded units are the text's characters: below 32 in every encoding alike.
        if (record.encoding == Encoding::Utf16) {
            const auto* u = static_cast<const char16_t*>(record.units);
            for (uint64_t i = span.textStart; i < span.end; ++i)
                if (u[i] < 32)
                    return true;
            return false;
        }
        const auto* b = static_cast<const unsigned char*>(record.units);
        for (uint64_t i = span.textStart; i < span.end; ++i)
            if (b[i] < 32)
                return true;
        return false;
    }
    // Kept per thread so that its capacity serves later calls. It must be cleared first, because
    // FlatText appends.
    thread_local std::u16string text;
    text.clear();
    FlatText(r, v, text);
    for (char16_t c : text)
        if (c < 32)
            return true;
    return false;
}

uint32_t FlatCount(const Record& r, ValueRef v) noexcept { return uint32_t(flat::countOf(wordsOf(r)[v.at])); }

bool FlatItemsReadable(const Record& r, ValueRef object)
{
    return FlatObjectWritable(recordOf(r), size_t(object.at));
}

// A container's first word holds its tag and count, its second the index just past its last word.
// With 20 in word 11, a container at word 10 has its contents in words 12 to 19. Since end_ is
// read through w_, the class must declare w_ before end_.
FlatWalk::FlatWalk(const Record& r, ValueRef container) noexcept
    : r_(&r), w_(wordsOf(r)), cursor_(container.at + 2), end_(w_[container.at + 1])
{
    const uint64_t a = w_[container.at];
    count_ = uint32_t(flat::countOf(a));
    items_ = flat::tagOf(a) == FlatTag::Object;
    as_ = items_ ? VT_VARIANT : uint16_t(flat::elemTypeOf(a));
}

// The cursor rests on the first word of the next item, and position_ counts the items already
// read, so the current item's index is position_ - 1. Steps are not checked against end_; the
// count alone stops the walk.
bool FlatWalk::Next() noexcept
{
    if (position_ >= count_)
        return false;
    if (items_) {
        key_ = cursor_;
        value_ = flat::next(w_, size_t(key_));
    } else {
        value_ = cursor_;
    }
    cursor_ = flat::next(w_, size_t(value_));
    ++position_;
    return true;
}

// Reads forward one item at a time and never back. From position 2, SkipTo(5) passes items 2, 3
// and 4, so the following Next gives item 5; a p past the count stops at the end.
void FlatWalk::SkipTo(uint32_t p) noexcept
{
    while (position_ < p && Next()) {
    }
}

namespace {

// The token after the one at i when it lies within (i, end]: 0 otherwise, as a step from a word
// that is no token's start may give.
uint64_t stepWithin(const uint64_t* w, uint64_t i, uint64_t end) noexcept
{
    // Needs i < end. Zero can mean failure because a valid step always lands beyond i.
    switch (flat::tagOf(w[i])) {
    case FlatTag::Null:
    case FlatTag::False:
    case FlatTag::True:
    case FlatTag::Small:
    case FlatTag::Str:
    case FlatTag::Key: return i + 1;
    case FlatTag::I8:
    case FlatTag::R8:
    case FlatTag::LongStr:
    case FlatTag::LongKey: return i + 2 <= end ? i + 2 : 0;
    case FlatTag::Object:
    case FlatTag::Array: {
        if (i + 1 >= end)
            return 0;
        const uint64_t next = w[i + 1];
        // Demanding more than i + 1 makes each step go forward, so a stray word taken for a
        // container cannot send a loop backwards.
        return next > i + 1 && next <= end ? next : 0;
    }
    }
    return 0;
}

bool isKey(uint64_t word) noexcept
{
    const FlatTag t = flat::tagOf(word);
    return t == FlatTag::Key || t == FlatTag::LongKey;
}

} // namespace

// Tells whether word is an item boundary reachable from the cursor, counting the items passed in
// position_ without setting key_ or value_. The word must not lie beyond end_. After false the
// walk may stand short of word or past it.
bool FlatWalk::RunTo(uint64_t word) noexcept
{
    while (cursor_ < word) {
        uint64_t value = cursor_;
        if (items_) {
            // The assignment moves value from the key to the word after it; a key with nothing
            // behind it before end_ fails.
            if (!isKey(w_[cursor_]) || !(value = stepWithin(w_, cursor_, end_)) || value >= end_)
                return false;
        }
        const uint64_t next = stepWithin(w_, value, end_);
        if (!next)
            return false;
        cursor_ = next;
        ++position_;
    }
    return cursor_ == word;
}

// Looks for a probable item start at or after from, and gives end when it finds none. The answer
// is a guess, since a payload word can look like a token; RunTo from a known boundary can confirm
// it.
uint64_t FlatGuessStart(const Record& r, ValueRef container, uint64_t from) noexcept
{
    const uint64_t* w = wordsOf(r);
    const uint64_t a = w[container.at];
    const uint64_t first = container.at + 2;
    const uint64_t end = w[container.at + 1];
    if (from <= first)
        return first;
    if (from >= end || flat::countOf(a) == 0)
        return end;
    const bool items = flat::tagOf(a) == FlatTag::Object;
    // Array candidates must share the first element's tag, so an array of mixed tokens may yield a
    // later start or none. The count test above ensures that there is a first token to read.
    const FlatTag kind = flat::tagOf(w[first]);
    const auto like = [&](uint64_t i) { return items ? isKey(w[i]) : flat::tagOf(w[i]) == kind; };
    // The steps of an item: its key, then its value.
    const auto step = [&](uint64_t i) -> uint64_t {
        if (items && (!(i = stepWithin(w, i, end)) || i >= end))
            return 0;
        return stepWithin(w, i, end);
    };
    constexpr uint64_t kLook = 4096;
    constexpr int kSteps = 4;
    for (uint64_t c = from; c < end && c - from < kLook; ++c) {
        if (!like(c))
            continue;
        uint64_t i = c;
        int steps = 0;
        for (; steps < kSteps && i < end; ++steps) {
            i = step(i);
            if (!i || (i < end && !like(i)))
                break;
        }
        // A candidate passes after four good steps, or after fewer when they land exactly on end,
        // as near the container's tail. A failed step leaves i at 0, which is never end.
        if (steps == kSteps || i == end)
            return c;
    }
    return end;
}

// Here word is the start of item p, its key in an object. With p = 6 the position becomes 7 and
// the next Next reads item 7; key_ and value_ keep their old values until then.
void FlatWalk::ResumeAfter(uint64_t word, uint32_t p) noexcept
{
    const uint64_t value = items_ ? flat::next(w_, size_t(word)) : word;
    cursor_ = flat::next(w_, size_t(value));
    position_ = p + 1;
}

orvane::platform::ComPtr<orvane::IOrvane> FlatDocumentCopy(const Record& r, ValueRef object)
{
    // Made as the record's own documents are (see MakeMutable): the default array option of the
    // parse, and no record for an object without items.
    FlatRecord& record = const_cast<FlatRecord&>(recordOf(r));
    ComPtr<TOrvane> doc = orvane::platform::orOutOfMemory([] { return TOrvane::Create(); });
    doc->SetArraysAsObjects(record.defaultArraysAsObjects);
    if (flat::countOf(record.words[object.at]) != 0) {
        // The new document reads the same record instead of copying its words, so it needs a
        // reference of its own, taken before the record is handed over.
        record.AddRef();
        doc->MakeFlat(&record, size_t(object.at));
    }
    return ComPtr<orvane::IOrvane>(static_cast<orvane::IOrvane*>(doc.get()));
}

uint64_t FlatItemValue(const Record& r, uint64_t keyWord) noexcept { return flat::next(wordsOf(r), size_t(keyWord)); }

} // namespace orvane::access
