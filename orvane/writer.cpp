// The writer: documents and array objects as compact JSON text.
//
// One walk serves both writers. It keeps the open containers on an explicit stack of cursors, so
// neither nesting depth nor the length of a chain of array objects inside array objects costs
// call stack. Each level remembers which writer's rules its values follow:
//   - document rules (a document's ToString): variant arrays are walked, documents and array
//     objects opened in place, and errors name the item path from the document down;
//   - array-object rules (an array object's ToString, EncodeValue): each element as EncodeValue
//     writes it, a nested document or array object as its own ToString would write it, errors
//     without an item path.
// A nested document or array object of this library is walked in place, with exactly the text and
// the errors its own ToString would give; other implementations are asked for their ToString.
#include "orvane/writer.h"

#include "orvane/enumerators.h"
#include "orvane/items.h"
#include "orvane/parse_text.h"
#include "orvane/store.h"
#include "orvane/writer_format.h"
#include "orvane/writer_runs.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "platform/simd_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using orvane::platform::VT_ARRAY;
using orvane::platform::VT_BOOL;
using orvane::platform::VT_BSTR;
using orvane::platform::VT_BYREF;
using orvane::platform::VT_CY;
using orvane::platform::VT_DATE;
using orvane::platform::VT_DISPATCH;
using orvane::platform::VT_EMPTY;
using orvane::platform::VT_HOST_ANSISTRING;
using orvane::platform::VT_HOST_USTRING;
using orvane::platform::VT_I1;
using orvane::platform::VT_I2;
using orvane::platform::VT_I4;
using orvane::platform::VT_I8;
using orvane::platform::VT_NULL;
using orvane::platform::VT_R4;
using orvane::platform::VT_R8;
using orvane::platform::VT_TYPEMASK;
using orvane::platform::VT_UI1;
using orvane::platform::VT_UI2;
using orvane::platform::VT_UI4;
using orvane::platform::VT_UNKNOWN;
using orvane::platform::VT_VARIANT;
using writer::TTextBuffer;

std::string hexKind(VarType vt)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[(vt >> 12) & 0xF], kHex[(vt >> 8) & 0xF], kHex[(vt >> 4) & 0xF], kHex[vt & 0xF]};
}

// The value a by-reference variant refers to, as a variant of the referred kind. Kinds that have
// no reference form here (by-reference VT_VARIANT among them) give false.
bool dereference(const Variant& v, Variant& out)
{
    const void* p = v.byref();
    if (!p)
        return false;
    switch (VarType(v.vt() & VT_TYPEMASK)) {
    case VT_NULL: out = Variant::null(); return true;
    case VT_I1: out = Variant::fromI1(*static_cast<const int8_t*>(p)); return true;
    case VT_UI1: out = Variant::fromUI1(*static_cast<const uint8_t*>(p)); return true;
    case VT_I2: out = Variant::fromI2(*static_cast<const int16_t*>(p)); return true;
    case VT_UI2: out = Variant::fromUI2(*static_cast<const uint16_t*>(p)); return true;
    case VT_I4: out = Variant::fromI4(*static_cast<const int32_t*>(p)); return true;
    case VT_UI4: out = Variant::fromUI4(*static_cast<const uint32_t*>(p)); return true;
    case VT_I8: out = Variant::fromI8(*static_cast<const int64_t*>(p)); return true;
    case VT_R4: out = Variant::fromR4(*static_cast<const float*>(p)); return true;
    case VT_R8: out = Variant::fromR8(*static_cast<const double*>(p)); return true;
    case VT_CY: out = Variant::fromCurrency(*static_cast<const int64_t*>(p)); return true;
    case VT_DATE: out = Variant::fromDate(*static_cast<const double*>(p)); return true;
    case VT_BOOL: out = Variant::fromBool(*static_cast<const orvane::platform::VariantBool*>(p) != 0); return true;
    case VT_BSTR: out = Variant::fromBStr(*static_cast<const BStr*>(p)); return true;
    case VT_HOST_USTRING: out = Variant::fromUString(*static_cast<const BStr*>(p)); return true;
    case VT_HOST_ANSISTRING: out = Variant::fromString(orvane::platform::varToWideText(v)); return true;
    case VT_UNKNOWN: out = Variant::fromUnknown(*static_cast<IUnknown* const*>(p)); return true;
    case VT_DISPATCH: out = Variant::fromDispatch(*static_cast<IUnknown* const*>(p)); return true;
    default: return false;
    }
}

// Whether the kind table has a text for this kind (flag bits masked off).
bool isWritableKind(VarType base)
{
    switch (base) {
    case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_HOST_ANSISTRING: case VT_HOST_USTRING: case VT_BOOL: case VT_UNKNOWN: case VT_DISPATCH:
        return true;
    default:
        return false;
    }
}

// The platform's conversion of an array to its element kind, which fails for every array.
[[noreturn]] void failArrayConversion(const Variant& v)
{
    const VarType elem = VarType(v.vt() & VT_TYPEMASK);
    switch (elem) {
    case VT_R4: case VT_R8: case VT_CY: (void)orvane::platform::varToDouble(v); break;
    case VT_BOOL: (void)orvane::platform::varToBool(v); break;
    case VT_UNKNOWN: case VT_DISPATCH: (void)orvane::platform::varToInterface(v); break;
    case VT_BSTR: case VT_HOST_ANSISTRING: case VT_HOST_USTRING: case VT_DATE:
        (void)orvane::platform::varToWideText(v);
        break;
    default: (void)orvane::platform::varToInt64(v); break;
    }
    throw orvane::platform::EVariantTypeCastError(
        orvane::platform::variantCastMessage(orvane::platform::varTypeName(v.vt()), orvane::platform::varTypeName(elem)));
}

// Containers of a flat record written on several threads: those of at least this many words
// (of the record, or of the documents an array holds), in runs of about kRunWords words.
constexpr size_t kParallelWords = size_t(1) << 18;
constexpr size_t kRunWords = size_t(1) << 15;
std::atomic<size_t> g_parallelWords{kParallelWords};
std::atomic<size_t> g_runWords{kRunWords};

// Our own array object behind an interface pointer, found without a full dynamic_cast: the
// object's type is compared, then its address taken (documents: TOrvane::From).
TJSONArray* ownArrayObject(IUnknown* unk) noexcept
{
    return typeid(*unk) == typeid(TJSONArray) ? static_cast<TJSONArray*>(dynamic_cast<void*>(unk)) : nullptr;
}

// Indented: the indented form, a line break and `indent` blanks per level before each member and
// before the end of a container that has members, and a blank after each key's colon. A template
// argument, so that the compact form pays nothing for it. Out is the output: TTextBuffer (the
// UTF-16 text of ToString) or TUtf8Stream (WriteUtf8), made from `args`.
template <class Out, bool Indented>
class TWalker {
public:
    template <class... Args>
    explicit TWalker(unsigned indent, Args&&... args) : out_(std::forward<Args>(args)...), indent_(indent)
    {
    }

    Out& Document(TOrvane& doc)
    {
        openDocument(&doc, false, true);
        run();
        return out_;
    }

    Out& ArrayObject(TJSONArray& array)
    {
        openArrayObject(&array, true, true);
        run();
        return out_;
    }

    Out& Value(const Variant& v)
    {
        write(v, true);
        run();
        return out_;
    }

    // One value under the document rules: a variant array is written as an array.
    Out& Item(const Variant& v)
    {
        itemRoot_ = true; // item paths count from the container the value opens
        write(v, false);
        itemRoot_ = false;
        run();
        return out_;
    }

    TWalker& Numbers(NumberFormat format) noexcept
    {
        shortest_ = format == NumberFormat::Shortest;
        return *this;
    }

    // WriteOptions::threads: the threads that the UTF-8 writer may write large containers on.
    TWalker& Threads(unsigned threads) noexcept
    {
        threads_ = threads;
        return *this;
    }

private:
    // One open container and the cursor that walks it. Containers of this library are walked by
    // cursors kept inline here, with the order and keys of the library's cursor classes (a
    // document's current items in storage order, array elements in index order, keys counted
    // from the low bound); objects of other implementations through their IJSONEnumerator.
    struct Level {
        // Flat: the tokens of a flat record (data), from the word `index` on, `limit` items left.
        enum class Kind : uint8_t { Document, ArrayObject, VarArray, Cursor, Flat };
        Kind kind;
        bool isArray;
        bool arrayObjectRules; // values as EncodeValue writes them
        bool pathRoot;         // where a ToString of its own begins: item paths start here
        VarType elemType;      // of a variant array
        int32_t low;           // of a variant array: keys count from it
        int64_t index;         // item (ItemWalk position) or element index; -1 before the first
        int64_t limit;         // element count of an array
        union {
            TOrvane* doc;
            TJSONArray* arrayObject;
            const VarArray* varArray;
        };
        const void* data;      // elements of an array object or a variant array
        const void* identity;  // the container object; null for a variant array (it cannot cycle)
        ComPtr<IJSONEnumerator> cursor;
    };

    // An open container of a flat record's loop: members left, the index past it, the element
    // type of its variant array, whether an array.
    struct FlatOpen {
        uint64_t left;
        size_t end;
        VarType elemType;
        bool isArray;
    };

    // Up to this depth a cycle is found by scanning the stack; deeper, through a set.
    static constexpr size_t kScanDepth = 32;
    static constexpr size_t kBins = 64;

    void run()
    {
        while (!stack_.empty()) {
            Level& top = stack_.back();
            const Variant* value = nullptr;
            switch (top.kind) {
            case Level::Kind::Document: {
                ItemWalk walk(*top.doc, int32_t(top.index));
                const bool more = walk.Next();
                top.index = walk.Index();
                if (!more) {
                    close();
                    continue;
                }
                separate();
                if (const Variant* next = walk.Ahead(1))
                    prefetchAhead(*next, walk.Ahead(2));
                putKey(walk.Key().view());
                value = &walk.Value();
                break;
            }
            case Level::Kind::ArrayObject: {
                if (++top.index >= top.limit) {
                    close();
                    continue;
                }
                separate();
                value = static_cast<const Variant*>(top.data) + top.index;
                break;
            }
            case Level::Kind::VarArray: {
                if (writeTypedElements(top.elemType, top.data, top.index + 1, top.limit)) {
                    top.index = top.limit;
                    close();
                    continue;
                }
                if (++top.index >= top.limit) {
                    close();
                    continue;
                }
                separate();
                const size_t i = size_t(top.index);
                switch (top.elemType) {
                case VT_VARIANT:
                    value = static_cast<const Variant*>(top.data) + i;
                    if (top.index + 1 < top.limit)
                        prefetchAhead(value[1], top.index + 2 < top.limit ? value + 2 : nullptr);
                    break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    writeObject(static_cast<IUnknown* const*>(top.data)[i], top.arrayObjectRules);
                    continue;
                default:
                    if (worker_)
                        leaveToCaller(); // the element is copied out
                    element_ = top.varArray->get(top.low + int32_t(i));
                    value = &element_;
                    break;
                }
                break;
            }
            case Level::Kind::Flat:
                writeFlatLevel();
                continue;
            case Level::Kind::Cursor: {
                IJSONEnumerator* cursor = top.cursor.get();
                if (!cursor->MoveNext()) {
                    close();
                    continue;
                }
                separate();
                if (!top.isArray) {
                    const BStr key = cursor->Key();
                    putKey(key.view());
                }
                value = &cursor->ValueRef();
                break;
            }
            }
            write(*value, top.arrayObjectRules);
        }
    }

    // The elements [from, limit) of a variant array whose elements all have a text of their own
    // kind (numbers, strings, Booleans), written in one loop; false for the other element types.
    bool writeTypedElements(VarType elemType, const void* data, int64_t from, int64_t limit)
    {
        switch (elemType) {
        case VT_I2: eachElement<int16_t>(data, from, limit, [&](int16_t x) { putInt(x); }); return true;
        case VT_I4: eachElement<int32_t>(data, from, limit, [&](int32_t x) { putInt(x); }); return true;
        case VT_R8: eachElement<double>(data, from, limit, [&](double x) { putFloat(x); }); return true;
        case VT_BSTR:
            eachElement<BStr>(data, from, limit, [&](const BStr& x) { writer::AppendQuoted(out_, x.view()); });
            return true;
        case VT_BOOL:
            eachElement<orvane::platform::VariantBool>(data, from, limit,
                                                       [&](orvane::platform::VariantBool x) { putBool(x != 0); });
            return true;
        default: return false;
        }
    }

    template <class T, class Put>
    void eachElement(const void* data, int64_t from, int64_t limit, Put put)
    {
        const T* elements = static_cast<const T*>(data);
        for (int64_t k = from; k < limit; ++k) {
            separate();
            put(elements[k]);
        }
    }

    // Brings memory of the containers ahead closer while the current member is written: the
    // object two members on, and the records of the document one member on (whose object was
    // brought closer the step before).
    static void prefetchAhead(const Variant& next, const Variant* afterNext) noexcept
    {
        if (afterNext && afterNext->vt() == VT_UNKNOWN && afterNext->unknown())
            __builtin_prefetch(afterNext->unknown());
        if (next.vt() == VT_UNKNOWN && next.unknown())
            if (const TOrvane* doc = TOrvane::From(next.unknown()); doc && !doc->IsFlat() && doc->ItemCount() > 0)
                __builtin_prefetch(doc->Values());
    }

    void separate()
    {
        if (first_)
            first_ = false;
        else
            out_.Put(u',');
        if constexpr (Indented)
            newLine(stack_.size());
    }

    void putKey(std::u16string_view key)
    {
        writer::AppendQuoted(out_, key, u':');
        if constexpr (Indented)
            out_.Put(u' ');
    }

    // A line break and the blanks of a depth. The product cannot wrap: depth and indent are each
    // below 2^32, and a size beyond memory fails in Reserve. The blanks go in pieces no larger
    // than a stream's room for one write.
    void newLine(size_t depth)
    {
        out_.Put(u'\n');
        constexpr size_t kPiece = 256;
        for (size_t blanks = (depth + depthBase_) * size_t(indent_); blanks > 0;) {
            const size_t n = std::min(blanks, kPiece);
            auto* p = out_.Reserve(n);
            std::fill_n(p, n, std::remove_reference_t<decltype(*p)>(' '));
            out_.Commit(p + n);
            blanks -= n;
        }
    }

    void close()
    {
        if (worker_ && stack_.size() == 1) {
            // A run ends with its container's last item it holds: the end is the caller's.
            stack_.pop_back();
            first_ = false;
            return;
        }
        if constexpr (Indented)
            if (!first_)
                newLine(stack_.size() - 1);
        out_.Put(stack_.back().isArray ? u']' : u'}');
        if (const void* id = stack_.back().identity) {
            --openPerBin_[bin(id)];
            if (!open_.empty())
                open_.erase(id);
        }
        stack_.pop_back();
        first_ = false;
    }

    void putInt(int64_t x) { out_.Int(x); }
    void putUInt(uint32_t x) { out_.Int(int64_t(x)); }
    void putFloat(double x)
    {
        if (shortest_)
            out_.ShortestFloat(x);
        else
            out_.Float(x);
    }
    void putBool(bool x)
    {
        if (x)
            out_.Ascii("true");
        else
            out_.Ascii("false");
    }

    // Writes one value by the kind table. A container to walk is opened instead; the loop in
    // run() then writes its members.
    void write(const Variant& v, bool arrayObjectRules)
    {
        const VarType vt = v.vt();
        switch (vt) {
        case VT_NULL: out_.Ascii("null"); return;
        case VT_BOOL: putBool(v.boolean()); return;
        case VT_I2: putInt(v.i2()); return;
        case VT_I4: putInt(v.i4()); return;
        case VT_I8: putInt(v.i8()); return;
        case VT_I1: putInt(v.i1()); return;
        case VT_UI1: putUInt(v.ui1()); return;
        case VT_UI2: putUInt(v.ui2()); return;
        case VT_UI4: putUInt(v.ui4()); return;
        case VT_R8: putFloat(v.r8()); return;
        case VT_R4: putFloat(double(v.r4())); return;
        case VT_CY: putFloat(double(v.i8()) / 10000.0); return;
        case VT_DATE: writer::AppendDate(out_, v.r8()); return;
        case VT_BSTR:
        case VT_HOST_USTRING: writer::AppendQuoted(out_, v.bstr().view()); return;
        case VT_HOST_ANSISTRING: writer::AppendQuoted(out_, orvane::platform::widen(v.ansiString())); return;
        case VT_UNKNOWN:
        case VT_DISPATCH: writeObject(v.unknown(), arrayObjectRules); return;
        default: writeOther(v, arrayObjectRules); return;
        }
    }

    // Arrays, by-reference values and the kinds without a text.
    [[gnu::noinline]] void writeOther(const Variant& v, bool arrayObjectRules)
    {
        const VarType vt = v.vt();
        if (worker_ && (vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY)
            leaveToCaller();
        if (vt & VT_ARRAY) {
            if (arrayObjectRules) {
                // EncodeValue looks at the kind without the array flag.
                if (!isWritableKind(VarType(vt & VT_TYPEMASK)))
                    fail(kUnsupportedType + hexKind(vt));
                failArrayConversion(v);
            }
            openVarArray(v);
            return;
        }
        if (vt & VT_BYREF) {
            Variant target;
            if (dereference(v, target)) {
                write(target, arrayObjectRules);
                return;
            }
        }
        fail(kUnsupportedType + hexKind(vt) + itemPath());
    }

    void writeObject(IUnknown* unk, bool arrayObjectRules)
    {
        if (!unk)
            out_.Ascii("null");
        else if (arrayObjectRules)
            writeObjectAsElement(unk);
        else
            writeObjectAsItem(unk);
    }

    // An object under the document rules, tried in order: an enumerable that is no array object
    // is walked as an object; a document or document array of another kind gives its own text;
    // an array object is walked as an array.
    void writeObjectAsItem(IUnknown* unk)
    {
        if (TOrvane* doc = TOrvane::From(unk)) {
            openDocument(doc, false, false);
            return;
        }
        if (worker_)
            leaveToCaller();
        if (TJSONArray* array = ownArrayObject(unk)) {
            openArrayObject(array, false, false);
            return;
        }
        if (ComPtr<IJSONEnumerable> enumerable = orvane::platform::query<IJSONEnumerable>(unk)) {
            if (!orvane::platform::query<IJSONArray>(unk)) {
                enter(identity(unk));
                openCursor(enumerable->NewEnumerator(), identity(unk), false);
                return;
            }
        }
        if (ComPtr<IOrvane> doc = orvane::platform::query<IOrvane>(unk)) {
            out_.Append(doc->ToString());
            return;
        }
        if (ComPtr<IOrvaneArray> docs = orvane::platform::query<IOrvaneArray>(unk)) {
            out_.Append(docs->ToString());
            return;
        }
        if (ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(unk)) {
            enter(identity(unk));
            openCursor(TJSONArrayEnumerator::Create(std::move(array)), identity(unk), true);
            return;
        }
        fail(kNoInterface + itemPath());
    }

    // An object under the array-object rules: a document or an array object as its own ToString
    // writes it.
    void writeObjectAsElement(IUnknown* unk)
    {
        if (TOrvane* doc = TOrvane::From(unk)) {
            openDocument(doc, false, true);
            return;
        }
        if (worker_)
            leaveToCaller();
        if (ComPtr<IOrvane> doc = orvane::platform::query<IOrvane>(unk)) {
            out_.Append(doc->ToString());
            return;
        }
        if (TJSONArray* array = ownArrayObject(unk)) {
            openArrayObject(array, true, true);
            return;
        }
        if (ComPtr<IJSONArray> array = orvane::platform::query<IJSONArray>(unk)) {
            out_.Append(array->ToString());
            return;
        }
        fail(kNoInterface + itemPath());
    }

    static const void* identity(IUnknown* unk) noexcept { return dynamic_cast<const void*>(unk); }

    // The members of the flat level on top of the stack, and of the containers nested in it, in
    // one loop that keeps its open containers on a stack of its own (flatOpen_). An object whose
    // keys only the store can tell apart is written as the document made of it: the loop's open
    // containers then become levels of the walk, which resumes them once that document is written.
    void writeFlatLevel()
    {
        Level& top = stack_.back();
        const FlatRecord& record = *static_cast<const FlatRecord*>(top.data);
        const uint64_t* w = record.words;
        size_t i = size_t(top.index);
        flatDepth_ = 0;
        pushFlat(uint64_t(top.limit), 0, top.elemType, top.isArray);
        for (;;) {
            FlatOpen& open = flatOpen_[flatDepth_ - 1];
            if (open.left == 0) {
                if (flatDepth_ == 1) {
                    top.limit = 0;
                    close();
                    return;
                }
                if constexpr (Indented)
                    if (!first_)
                        newLine(stack_.size() + flatDepth_ - 2);
                out_.Put(open.isArray ? u']' : u'}');
                first_ = false;
                --flatDepth_;
                continue;
            }
            if constexpr (!Indented) {
                if (open.elemType == VT_R8 || open.elemType == VT_I4 || open.elemType == VT_I2) {
                    i = writeFlatNumbers(w, i, open);
                    continue;
                }
            }
            --open.left;
            if (first_)
                first_ = false;
            else
                out_.Put(u',');
            if constexpr (Indented)
                newLine(stack_.size() + flatDepth_ - 1);
            if (!open.isArray) {
                putFlatString(record, i, u':');
                if constexpr (Indented)
                    out_.Put(u' ');
                i = flat::next(w, i);
            }
            const uint64_t a = w[i];
            switch (flat::tagOf(a)) {
            case FlatTag::Null: out_.Ascii("null"); ++i; continue;
            case FlatTag::False: putBool(false); ++i; continue;
            case FlatTag::True: putBool(true); ++i; continue;
            case FlatTag::Small: {
                // In a variant array of doubles integers are written as the doubles they become.
                const int32_t x = int32_t(uint32_t(a));
                if (open.elemType == VT_R8)
                    putFloat(double(x));
                else
                    putInt(x);
                ++i;
                continue;
            }
            case FlatTag::I8:
                if (open.elemType == VT_R8)
                    putFloat(double(int64_t(w[i + 1])));
                else
                    putInt(int64_t(w[i + 1]));
                i += 2;
                continue;
            case FlatTag::R8: putFloat(std::bit_cast<double>(w[i + 1])); i += 2; continue;
            case FlatTag::Array: {
                out_.Put(u'[');
                first_ = true;
                FlatOpen array{flat::countOf(a), size_t(w[i + 1]), record.arraysAsObjects ? VT_EMPTY : flat::elemTypeOf(a), true};
                i += 2;
                if (threads_ != 1 && array.end - i >= g_parallelWords.load(std::memory_order_relaxed)) {
                    pushFlat(array.left, array.end, array.elemType, true);
                    FlatOpen& inner = flatOpen_[flatDepth_ - 1];
                    i = flatRuns(record, i, inner.end, inner.left, inner.elemType, true, stack_.size() + flatDepth_ - 1);
                    continue;
                }
                if constexpr (!Indented) {
                    // Short arrays of numbers abound (coordinates, ids): written whole here.
                    if (array.elemType == VT_R8 || array.elemType == VT_I4 || array.elemType == VT_I2) {
                        i = writeFlatNumbers(w, i, array);
                        if (array.left == 0) {
                            out_.Put(u']');
                            first_ = false;
                            continue;
                        }
                    }
                }
                pushFlat(array.left, array.end, array.elemType, true);
                continue;
            }
            case FlatTag::Object:
                if (keyTable_.Writable(record, i)) {
                    out_.Put(u'{');
                    first_ = true;
                    pushFlat(flat::countOf(a), size_t(w[i + 1]), VT_EMPTY, false);
                    i += 2;
                    if (threads_ != 1 && size_t(w[i - 1]) - i >= g_parallelWords.load(std::memory_order_relaxed)) {
                        FlatOpen& inner = flatOpen_[flatDepth_ - 1];
                        i = flatRuns(record, i, inner.end, inner.left, VT_EMPTY, false, stack_.size() + flatDepth_ - 1);
                    }
                    continue;
                }
                writeFlatObjectAsDocument(record, i);
                return;
            default: putFlatString(record, i, 0); i = flat::next(w, i); continue;
            }
        }
    }

    // The elements of a flat array of numbers from word i on, each straight into the output's
    // room, as long as they are numbers (all of them, in an array of that element type); returns
    // the word after the last one written.
    size_t writeFlatNumbers(const uint64_t* w, size_t i, FlatOpen& open)
    {
        const bool asDouble = open.elemType == VT_R8;
        for (; open.left > 0; --open.left) {
            const uint64_t a = w[i];
            const FlatTag tag = flat::tagOf(a);
            if (tag != FlatTag::Small && tag != FlatTag::I8 && tag != FlatTag::R8)
                break;
            auto* p = out_.Reserve(writer::kMaxNumberUnits + 1);
            *p = ',';
            p += first_ ? 0 : 1;
            first_ = false;
            double x;
            if (tag == FlatTag::R8) {
                x = std::bit_cast<double>(w[i + 1]);
                i += 2;
            } else {
                const int64_t n = tag == FlatTag::Small ? int64_t(int32_t(uint32_t(a))) : int64_t(w[i + 1]);
                i += tag == FlatTag::Small ? 1 : 2;
                if (!asDouble) {
                    out_.Commit(writer::WriteInt(p, n));
                    continue;
                }
                x = double(n);
            }
            out_.Commit(shortest_ ? writer::WriteShortestFloat(p, x) : writer::WriteFloat(p, x));
        }
        return i;
    }

    // A run that its walker leaves to the main walk: it holds what only the calling thread may
    // read (a document's mutable form, an object of another kind, a value by reference), whose
    // errors would name the item path from the walk's root. Documents made of objects of the
    // record (documentsOnly) may be made on the calling thread in a run of their own.
    struct TLeftToCaller {};
    [[noreturn]] static void leaveToCaller(bool documentsOnly = false)
    {
        if (documentsOnly)
            throw TPartForCaller{};
        throw TLeftToCaller{};
    }

    // The items of a flat container from word `from` on (`left` of them, up to the word `end`),
    // written in runs on worker threads when the container is large and the call has threads for
    // it. Every run written goes out in order, and the walk goes on by itself from the first that
    // was not (none when all were): returns the word to go on from, `left` then what is left.
    // depth: the nesting of the items, for the indented form.
    size_t flatRuns(const FlatRecord& record, size_t from, size_t end, uint64_t& left, VarType elemType, bool isArray,
                    size_t depth)
    {
        if constexpr (!std::is_same_v<Out, writer::TUtf8Stream>) {
            return from;
        } else {
            if (threads_ == 1 || end - from < g_parallelWords.load(std::memory_order_relaxed))
                return from;
            struct Run {
                size_t word;
                uint64_t count;
            };
            std::vector<Run> runs;
            const uint64_t* w = record.words;
            const size_t runWords = g_runWords.load(std::memory_order_relaxed);
            // An item that is most of the container ({"meta": {...}, "data": [...]}) would be one
            // worker's alone: then the container is walked here, and that item cut into runs of
            // its own.
            const size_t hugeItem = std::max(g_parallelWords.load(std::memory_order_relaxed), (end - from) / 2);
            try {
                runs.reserve((end - from) / runWords + 1);
                for (size_t i = from, n = left; n > 0;) {
                    Run run{i, 0};
                    const size_t stop = i + runWords;
                    do {
                        const size_t item = i;
                        i = isArray ? flat::next(w, i) : flat::next(w, flat::next(w, i));
                        if (i - item >= hugeItem)
                            return from;
                        ++run.count;
                        --n;
                    } while (n > 0 && i < stop);
                    runs.push_back(run);
                }
            } catch (const std::bad_alloc&) {
                return from; // on this thread, then
            }
            const size_t sent = sendRuns(runs.size(), [&](size_t k, IJSONSink& sink, bool here) {
                TWalker worker(indent_, sink);
                worker.beginRun(*this, depth, k == 0, here);
                Level& level = worker.stack_.emplace_back();
                level.kind = Level::Kind::Flat;
                level.isArray = isArray;
                level.arrayObjectRules = false;
                level.pathRoot = false;
                level.elemType = elemType;
                level.identity = nullptr;
                level.data = &record;
                level.index = int64_t(runs[k].word);
                level.limit = int64_t(runs[k].count);
                worker.run();
                worker.out_.Flush();
            });
            if (sent == 0)
                return from;
            for (size_t k = 0; k < sent; ++k)
                left -= runs[k].count;
            first_ = false;
            return sent < runs.size() ? runs[sent].word : end;
        }
    }

    // The elements of the array level on top (a variant array or an array object), from the
    // first on, in runs on worker threads when they are documents of one flat record that span
    // many of its words, or many elements of other kinds; returns how many were written.
    int64_t elementRuns()
    {
        if constexpr (!std::is_same_v<Out, writer::TUtf8Stream>) {
            return 0;
        } else {
            const Level& top = stack_.back();
            const int64_t n = top.limit;
            if (n < 2)
                return 0;
            // Documents of a record by the words they span; other elements (numbers, strings) one
            // word each.
            int64_t per = 0;
            if (!flatDocumentRuns(top, per)) {
                if (size_t(n) < g_parallelWords.load(std::memory_order_relaxed))
                    return 0;
                per = int64_t(g_runWords.load(std::memory_order_relaxed));
            }
            const size_t count = size_t((n + per - 1) / per);
            const size_t depth = stack_.size();
            const size_t sent = sendRuns(count, [&](size_t k, IJSONSink& sink, bool here) {
                TWalker worker(indent_, sink);
                worker.beginRun(*this, depth, k == 0, here);
                Level& level = worker.stack_.emplace_back();
                level.kind = top.kind;
                level.isArray = true;
                level.arrayObjectRules = top.arrayObjectRules;
                level.pathRoot = false;
                level.elemType = top.elemType;
                level.low = top.low;
                if (top.kind == Level::Kind::ArrayObject)
                    level.arrayObject = top.arrayObject;
                else
                    level.varArray = top.varArray;
                level.data = top.data;
                level.identity = nullptr;
                level.index = int64_t(k) * per - 1;
                level.limit = std::min(n, int64_t(k + 1) * per);
                worker.run();
                worker.out_.Flush();
            });
            const int64_t written = std::min(n, int64_t(sent) * per);
            if (written > 0)
                first_ = false;
            return written;
        }
    }

    // Whether the elements of an array level (documents or variants) are documents of one flat
    // record, judged by the first and the last, that span enough of its words for runs; per: the
    // elements of a run.
    bool flatDocumentRuns(const Level& top, int64_t& per) const noexcept
    {
        const int64_t n = top.limit;
        const bool array = top.kind == Level::Kind::VarArray;
        if (array && top.elemType != VT_VARIANT && top.elemType != VT_UNKNOWN && top.elemType != VT_DISPATCH)
            return false;
        const bool pointers = array && top.elemType != VT_VARIANT;
        const auto flatAt = [&](int64_t k, size_t& word) -> const FlatRecord* {
            IUnknown* unk = nullptr;
            if (pointers) {
                unk = static_cast<IUnknown* const*>(top.data)[k];
            } else {
                const Variant& v = static_cast<const Variant*>(top.data)[k];
                if (v.vt() == VT_UNKNOWN || v.vt() == VT_DISPATCH)
                    unk = v.unknown();
            }
            const TOrvane* doc = unk ? TOrvane::From(unk) : nullptr;
            return doc && doc->IsFlat() ? doc->PeekFlat(word) : nullptr;
        };
        size_t first = 0;
        size_t last = 0;
        const FlatRecord* record = flatAt(0, first);
        if (!record || flatAt(n - 1, last) != record || last <= first)
            return false;
        const size_t span = flat::next(record->words, last) - first;
        if (span < g_parallelWords.load(std::memory_order_relaxed))
            return false;
        per = std::max<int64_t>(1, int64_t(double(g_runWords.load(std::memory_order_relaxed)) * double(n) / double(span)));
        return true;
    }

    // The walker of one run of a container that `caller` has open at `depth`, on a worker thread
    // or, here, on the calling thread.
    void beginRun(const TWalker& caller, size_t depth, bool first, bool here) noexcept
    {
        worker_ = true;
        offThread_ = !here;
        depthBase_ = caller.depthBase_ + depth - 1;
        shortest_ = caller.shortest_;
        first_ = first;
    }

    // Runs 0 .. count - 1 made by make on worker threads and sent in order after what this
    // walker has written; returns how many were sent (none without workers or memory for them).
    size_t sendRuns(size_t count, TWriteRuns::Make make)
    {
        if (count < 2)
            return 0;
        std::optional<TWriteRuns> runs;
        try {
            runs.emplace(count, ThreadsWanted(threads_) - 1, std::move(make));
        } catch (const std::bad_alloc&) {
            return 0;
        } catch (const orvane::platform::EOutOfMemory&) {
            return 0;
        }
        if (runs->Workers() == 0)
            return 0;
        out_.Flush();
        // A run that makes documents is written on this thread, and the runs after it go on
        // coming from the workers.
        for (size_t from = 0;;) {
            bool forCaller = false;
            const size_t k = runs->Send(out_.Sink(), from, forCaller);
            if (k == count || !forCaller || !runs->WriteHere(k, out_.Sink()))
                return k;
            from = k + 1;
        }
    }

    // Field by field: a whole record built on the stack and copied would be read back before its
    // small parts were written.
    [[gnu::always_inline]] void pushFlat(uint64_t left, size_t end, VarType elemType, bool isArray)
    {
        if (flatDepth_ == flatOpen_.size()) [[unlikely]]
            growFlat();
        FlatOpen& open = flatOpen_[flatDepth_++];
        open.left = left;
        open.end = end;
        open.elemType = elemType;
        open.isArray = isArray;
    }
    [[gnu::noinline]] void growFlat() { flatOpen_.resize(flatDepth_ * 2 + 16); }

    // An object of a flat record that only the store can tell the keys of apart, at word i of the
    // level on top: the loop's open containers become levels of the walk, each to go on after
    // the container it holds, and the object is written as the document made of it, held until
    // the text is written.
    void writeFlatObjectAsDocument(const FlatRecord& record, size_t i)
    {
        if (worker_ && offThread_)
            leaveToCaller(true);
        const size_t n = flatDepth_;
        const auto resumeAt = [&](size_t k) { return k + 1 < n ? flatOpen_[k + 1].end : flat::next(record.words, i); };
        stack_.back().limit = int64_t(flatOpen_[0].left);
        stack_.back().index = int64_t(resumeAt(0));
        for (size_t k = 1; k < n; ++k) {
            Level& level = stack_.emplace_back();
            level.kind = Level::Kind::Flat;
            level.isArray = flatOpen_[k].isArray;
            level.arrayObjectRules = false;
            level.pathRoot = false;
            level.elemType = flatOpen_[k].elemType;
            level.identity = nullptr;
            level.data = &record;
            level.index = int64_t(resumeAt(k));
            level.limit = int64_t(flatOpen_[k].left);
        }
        ComPtr<TOrvane> doc = TOrvane::Create();
        doc->SetArraysAsObjects(record.defaultArraysAsObjects);
        const_cast<FlatRecord&>(record).AddRef();
        doc->MakeFlat(const_cast<FlatRecord*>(&record), i);
        made_.push_back(doc);
        openDocument(doc.get(), false, false);
    }

    // A string or key of a flat record as a literal. Most keys and many values, up to sixteen
    // ASCII bytes without escapes, go in one vector, read whole where the record's bytes go on for
    // sixteen; the rest takes putFlatText.
    [[gnu::always_inline]] void putFlatString(const FlatRecord& record, size_t i, char16_t after)
    {
#if defined(ORVANE_SIMD_SSE2)
        if constexpr (std::is_same_v<Out, writer::TUtf8Stream>) {
            const uint64_t a = record.words[i];
            constexpr uint64_t kPlainAscii = flat::kPlain | flat::kAscii;
            const FlatTag tag = flat::tagOf(a);
            if ((a & kPlainAscii) == kPlainAscii && (tag == FlatTag::Str || tag == FlatTag::Key) &&
                record.encoding != Encoding::Utf16) {
                const uint64_t start = a & flat::kMaxOffset;
                const uint64_t from = start + ((a & flat::kQuoted) ? 1 : 0);
                const uint64_t length = start + ((a >> flat::kOffsetBits) & flat::kMaxShortLength) - from;
                if (length <= 16 && from + 16 <= record.unitCount) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const char*>(record.units) + from));
                    if ((orvane::platform::simd::escapedBytes16(v) & ((1u << length) - 1)) == 0) {
                        char* p = out_.Reserve(24);
                        *p = '"';
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), v);
                        p += 1 + length;
                        *p++ = '"';
                        *p = char(after);
                        out_.Commit(p + (after != 0));
                        return;
                    }
                }
            }
        }
#endif
        putFlatText(record, i, after);
    }

    // To UTF-8 from the token's own bytes where it can (as FlatUtf8Text tells, its plain case here
    // inline), else through its UTF-16 text.
    [[gnu::noinline]] void putFlatText(const FlatRecord& record, size_t i, char16_t after)
    {
        if constexpr (std::is_same_v<Out, writer::TUtf8Stream>) {
            if (record.encoding != Encoding::Utf16) {
                if (record.words[i] & flat::kPlain) {
                    const flat::FlatSpan span = flat::spanAt(record.words, i);
                    const char* text = static_cast<const char*>(record.units) + span.textStart;
                    const size_t length = size_t(span.end - span.textStart);
                    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
                    if (span.ascii || ((record.encoding == Encoding::Utf8 || record.encoding == Encoding::Utf8Lenient) &&
                                       orvane::platform::simd::isWellFormedUtf8(bytes, bytes + length))) {
                        writer::AppendQuotedUtf8(out_, std::string_view(text, length), char(after));
                        return;
                    }
                } else {
                    std::string_view bytes;
                    if (FlatUtf8Text(record, i, bytes8_, bytes)) {
                        writer::AppendQuotedUtf8(out_, bytes, char(after));
                        return;
                    }
                }
            }
        }
        std::u16string_view text;
        if (!FlatUtf16Text(record, i, text)) {
            text_.clear();
            AppendFlatText(record, i, text_);
            text = text_;
        }
        writer::AppendQuoted(out_, text, after);
    }

    void openFlat(const FlatRecord& record, size_t word, bool isArray, VarType elemType, const void* id)
    {
        Level& level = push(Level::Kind::Flat, isArray, false, false, id);
        level.data = &record;
        level.index = int64_t(word + 2);
        level.limit = int64_t(flat::countOf(record.words[word]));
        level.elemType = elemType;
        if (threads_ != 1) {
            uint64_t left = uint64_t(level.limit);
            const size_t at = flatRuns(record, word + 2, size_t(record.words[word + 1]), left, elemType, isArray, stack_.size());
            Level& top = stack_.back();
            top.index = int64_t(at);
            top.limit = int64_t(left);
        }
    }

    void openDocument(TOrvane* doc, bool arrayObjectRules, bool pathRoot)
    {
        if (doc->IsFlat()) {
            // Unchanged since it was parsed, and so is all it holds: written from the record,
            // unless its keys are such that only the store can tell them apart.
            size_t word;
            const FlatRecord* record = doc->PeekFlat(word);
            if (keyTable_.Writable(*record, word)) {
                enter(doc);
                openFlat(*record, word, false, VT_EMPTY, doc);
                stack_.back().pathRoot = pathRoot;
                stack_.back().arrayObjectRules = arrayObjectRules;
                return;
            }
        }
        if (worker_ && !doc->IsFlat())
            leaveToCaller();
        if (worker_ && offThread_)
            leaveToCaller(true); // its keys need the store
        enter(doc);
        Level& level = push(Level::Kind::Document, false, arrayObjectRules, pathRoot, doc);
        level.doc = doc;
    }

    void openArrayObject(TJSONArray* array, bool arrayObjectRules, bool pathRoot)
    {
        enter(array);
        Level& level = push(Level::Kind::ArrayObject, true, arrayObjectRules, pathRoot, array);
        level.arrayObject = array;
        level.data = array->Elements();
        level.limit = array->Length();
        if (threads_ != 1)
            stack_.back().index = elementRuns() - 1;
    }

    void openVarArray(const Variant& v)
    {
        const VarArray* array = heldArray(v);
        if (worker_ && (!array || array->dims() != 1))
            leaveToCaller();
        if (!array || array->dims() != 1)
            (void)TVarArrayEnumerator::Create(const_cast<Variant&>(v)); // raises the cursor's error
        const VarType elemType = array->elemType();
        const bool typed = elemType == VT_I2 || elemType == VT_I4 || elemType == VT_R8 || elemType == VT_BSTR || elemType == VT_BOOL;
        // Small typed arrays, which abound, are not asked.
        const bool runs = threads_ != 1 && (typed ? size_t(array->count(1)) >= g_parallelWords.load(std::memory_order_relaxed)
                                                  : elemType == VT_VARIANT || elemType == VT_UNKNOWN || elemType == VT_DISPATCH);
        if constexpr (!Indented) {
            // Numbers, strings or Booleans (coordinates, ids, names): written whole, without a
            // level of the walk; nothing in them can fail or open a container.
            if (typed && !runs) {
                out_.Put(u'[');
                first_ = true;
                writeTypedElements(elemType, array->data(), 0, array->count(1));
                out_.Put(u']');
                first_ = false;
                return;
            }
        }
        Level& level = push(Level::Kind::VarArray, true, false, false, nullptr);
        level.varArray = array;
        level.elemType = array->elemType();
        level.low = array->lowBound(1);
        level.limit = array->count(1);
        level.data = array->data();
        if (runs)
            stack_.back().index = elementRuns() - 1;
    }

    void openCursor(ComPtr<IJSONEnumerator> cursor, const void* id, bool isArray)
    {
        Level& level = push(Level::Kind::Cursor, isArray, false, false, id);
        level.cursor = std::move(cursor);
    }

    Level& push(typename Level::Kind kind, bool isArray, bool arrayObjectRules, bool pathRoot, const void* id)
    {
        out_.Put(isArray ? u'[' : u'{');
        Level& level = stack_.emplace_back();
        level.kind = kind;
        level.isArray = isArray;
        level.arrayObjectRules = arrayObjectRules;
        level.pathRoot = pathRoot || itemRoot_;
        itemRoot_ = false;
        level.index = -1;
        level.identity = id;
        if (id) {
            ++openPerBin_[bin(id)];
            if (!open_.empty())
                open_.insert(id);
        }
        first_ = true;
        return level;
    }

    static size_t bin(const void* id) noexcept
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(id);
        return ((a >> 4) ^ (a >> 10)) % kBins;
    }

    // Refuses a container that is open already: its text would never end. While the stack is
    // shallow, a count of open containers per address bin rules most containers out at once, and
    // a scan of the stack settles the rest; deeper, a set of the open containers answers.
    void enter(const void* id)
    {
        bool open = false;
        if (!open_.empty() || stack_.size() > kScanDepth) {
            if (open_.empty())
                for (const Level& level : stack_)
                    if (level.identity)
                        open_.insert(level.identity);
            open = open_.count(id) != 0;
        } else if (openPerBin_[bin(id)] != 0) {
            for (const Level& level : stack_)
                open = open || level.identity == id;
        }
        if (open)
            fail(kCircular + itemPath());
    }

    // The key of the member a level stands on, as a cursor over it would give it.
    static std::u16string keyOf(const Level& level)
    {
        switch (level.kind) {
        case Level::Kind::Document: return level.doc->KeyAt(int32_t(level.index)).str();
        case Level::Kind::ArrayObject: return decimal(level.index);
        case Level::Kind::VarArray: return decimal(level.low + level.index);
        case Level::Kind::Cursor: return level.cursor->Key().str();
        case Level::Kind::Flat: return {}; // nothing in a flat record fails to be written
        }
        return {};
    }

    static std::u16string decimal(int64_t n)
    {
        char16_t buf[writer::kMaxNumberUnits];
        return std::u16string(buf, writer::WriteInt(buf, n));
    }

    // The item path of the value being written: one part per open container of the innermost
    // document ToString, from that document down. Under the array-object rules there is none.
    std::string itemPath()
    {
        size_t root = stack_.size();
        while (root > 0 && !stack_[root - 1].pathRoot)
            --root;
        if (root == 0 || stack_[root - 1].arrayObjectRules)
            return {};
        std::string path;
        for (size_t i = root - 1; i < stack_.size(); ++i) {
            const std::string key = orvane::platform::narrow(keyOf(stack_[i]));
            if (stack_[i].isArray) {
                path += " #";
                path += key;
            } else {
                path += " \"";
                path += key;
                path += '"';
            }
        }
        return path;
    }

    [[noreturn]] static void fail(const std::string& message) { throw EJSONEncodeException(message); }

    Out out_;
    std::vector<Level> stack_;
    std::unordered_set<const void*> open_; // the open containers, once the stack is deep
    Variant element_;                      // the element of a typed variant array, read out
    std::u16string text_;                  // a key or string of a flat record, decoded
    std::string bytes8_;                   // the same as UTF-8
    std::vector<FlatOpen> flatOpen_; // the first flatDepth_ in use
    size_t flatDepth_ = 0;
    std::vector<ComPtr<TOrvane>> made_;    // documents made of objects of a flat record to write them
    FlatKeyTable keyTable_;                // for the keys of big objects of a flat record
    size_t openPerBin_[kBins] = {};        // open containers by address bin
    bool first_ = true;
    bool shortest_ = false; // NumberFormat::Shortest
    bool itemRoot_ = false; // the next container opened is the value of Item
    unsigned indent_ = 0;
    unsigned threads_ = 1;   // WriteOptions::threads (one walker of a worker's run: 1)
    bool worker_ = false;    // writes one run of a container into a buffer of its own
    bool offThread_ = false; // that on a worker thread: makes no document
    size_t depthBase_ = 0;   // a run's levels of nesting above its own
};

} // namespace

using TextWalker = TWalker<TTextBuffer, false>;
constexpr size_t kFirstRoom = 4096;

void SetParallelWrite(size_t minWords, size_t runWords) noexcept
{
    g_parallelWords.store(minWords ? minWords : kParallelWords, std::memory_order_relaxed);
    g_runWords.store(runWords ? runWords : kRunWords, std::memory_order_relaxed);
}

std::u16string WriteDocument(TOrvane& doc) { return TextWalker(0, kFirstRoom).Document(doc).Finish(); }

std::u16string WriteArrayObject(TJSONArray& array) { return TextWalker(0, kFirstRoom).ArrayObject(array).Finish(); }

std::u16string ToString(IOrvane& doc, const WriteOptions& options)
{
    TOrvane* own = TOrvane::From(&doc);
    if (!own)
        return doc.ToString();
    if (options.indent)
        return TWalker<TTextBuffer, true>(*options.indent, kFirstRoom).Numbers(options.numbers).Document(*own).Finish();
    return TextWalker(0, kFirstRoom).Numbers(options.numbers).Document(*own).Finish();
}

std::u16string ValueToString(const Variant& value, const WriteOptions& options)
{
    if (options.indent)
        return TWalker<TTextBuffer, true>(*options.indent, kFirstRoom).Numbers(options.numbers).Item(value).Finish();
    return TextWalker(0, kFirstRoom).Numbers(options.numbers).Item(value).Finish();
}

void WriteValueUtf8(const Variant& value, IJSONSink& sink, const WriteOptions& options)
{
    if (options.indent)
        TWalker<writer::TUtf8Stream, true>(*options.indent, sink).Numbers(options.numbers).Threads(options.threads).Item(value).Flush();
    else
        TWalker<writer::TUtf8Stream, false>(0, sink).Numbers(options.numbers).Threads(options.threads).Item(value).Flush();
}

std::u16string ToIndentedString(IOrvane& doc, unsigned indent)
{
    WriteOptions options;
    options.indent = indent;
    return ToString(doc, options);
}

std::u16string EncodeValue(const Variant& v) { return TextWalker(0, kFirstRoom).Value(v).Finish(); }

void WriteUtf8(IOrvane& doc, IJSONSink& sink, const WriteOptions& options)
{
    if (TOrvane* ours = TOrvane::From(&doc)) {
        if (options.indent)
            TWalker<writer::TUtf8Stream, true>(*options.indent, sink).Numbers(options.numbers).Threads(options.threads).Document(*ours).Flush();
        else
            TWalker<writer::TUtf8Stream, false>(0, sink).Numbers(options.numbers).Threads(options.threads).Document(*ours).Flush();
        return;
    }
    writer::TUtf8Stream out(sink);
    out.Append(doc.ToString());
    out.Flush();
}

void WriteIndentedUtf8(IOrvane& doc, unsigned indent, IJSONSink& sink)
{
    WriteOptions options;
    options.indent = indent;
    WriteUtf8(doc, sink, options);
}

std::u16string EncodeString(std::u16string_view s)
{
    TTextBuffer out(s.size() + 2);
    writer::AppendQuoted(out, s);
    return out.Finish();
}

} // namespace orvane
