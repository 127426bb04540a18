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
#include "orvane/store.h"
#include "orvane/writer_text.h"
#include "platform/codepage.h"
#include "platform/convert.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace orvane {

namespace {

using platform::VT_ARRAY;
using platform::VT_BOOL;
using platform::VT_BSTR;
using platform::VT_BYREF;
using platform::VT_CY;
using platform::VT_DATE;
using platform::VT_DISPATCH;
using platform::VT_HOST_ANSISTRING;
using platform::VT_HOST_USTRING;
using platform::VT_I1;
using platform::VT_I2;
using platform::VT_I4;
using platform::VT_I8;
using platform::VT_NULL;
using platform::VT_R4;
using platform::VT_R8;
using platform::VT_TYPEMASK;
using platform::VT_UI1;
using platform::VT_UI2;
using platform::VT_UI4;
using platform::VT_UNKNOWN;
using platform::VT_VARIANT;
using writer::TTextBuffer;

constexpr char kUnsupportedType[] = "Unsupported variant type ";
constexpr char kNoInterface[] = "No supported interface found on object";
constexpr char kCircular[] = "Circular reference";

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
    case VT_BOOL: out = Variant::fromBool(*static_cast<const platform::VariantBool*>(p) != 0); return true;
    case VT_BSTR: out = Variant::fromBStr(*static_cast<const BStr*>(p)); return true;
    case VT_HOST_USTRING: out = Variant::fromUString(*static_cast<const BStr*>(p)); return true;
    case VT_HOST_ANSISTRING: out = Variant::fromString(platform::varToWideText(v)); return true;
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
    case VT_R4: case VT_R8: case VT_CY: (void)platform::varToDouble(v); break;
    case VT_BOOL: (void)platform::varToBool(v); break;
    case VT_UNKNOWN: case VT_DISPATCH: (void)platform::varToInterface(v); break;
    case VT_BSTR: case VT_HOST_ANSISTRING: case VT_HOST_USTRING: case VT_DATE:
        (void)platform::varToWideText(v);
        break;
    default: (void)platform::varToInt64(v); break;
    }
    throw platform::EVariantTypeCastError(
        platform::variantCastMessage(platform::varTypeName(v.vt()), platform::varTypeName(elem)));
}

class TWalker {
public:
    std::u16string Document(TOrvane& doc)
    {
        out_.Put(u'{');
        push(TJSONEnumerator::Create(&doc), static_cast<const void*>(&doc), false, false, true);
        run();
        return out_.Finish();
    }

    std::u16string ArrayObject(TJSONArray& array)
    {
        out_.Put(u'[');
        push(TJSONArrayEnumerator::Create(ComPtr<IJSONArray>(&array)), static_cast<const void*>(&array), true,
             true, true);
        run();
        return out_.Finish();
    }

    std::u16string Value(const Variant& v)
    {
        write(v, true);
        run();
        return out_.Finish();
    }

private:
    // One open container: its cursor, whether it is walked as an array, and whose rules its
    // values follow.
    struct Level {
        ComPtr<IJSONEnumerator> cursor;
        ComPtr<IUnknown> keep; // a document cursor counts no reference: hold its document
        const void* identity;  // the container object; null for a variant array (it cannot cycle)
        bool isArray;
        bool arrayObjectRules; // values as EncodeValue writes them
        bool pathRoot;         // where a ToString of its own begins: item paths start here
    };

    // Up to this depth a cycle is found by scanning the stack; deeper, through a set.
    static constexpr size_t kScanDepth = 32;

    void run()
    {
        while (!stack_.empty()) {
            IJSONEnumerator* cursor = stack_.back().cursor.get();
            const bool isArray = stack_.back().isArray;
            if (!cursor->MoveNext()) {
                out_.Put(isArray ? u']' : u'}');
                pop();
                first_ = false;
                continue;
            }
            if (first_)
                first_ = false;
            else
                out_.Put(u',');
            if (!isArray) {
                const BStr key = cursor->Key();
                writer::AppendQuoted(out_, key.view());
                out_.Put(u':');
            }
            write(cursor->ValueRef(), stack_.back().arrayObjectRules);
        }
    }

    // Writes one value by the kind table. A container to walk is pushed instead; the loop in
    // run() then writes its members.
    void write(const Variant& v, bool arrayObjectRules)
    {
        const VarType vt = v.vt();
        switch (vt) {
        case VT_NULL: out_.Ascii("null"); return;
        case VT_BOOL:
            if (v.boolean())
                out_.Ascii("true");
            else
                out_.Ascii("false");
            return;
        case VT_I2: commitNumber(writer::WriteInt(out_.Reserve(writer::kMaxNumberUnits), v.i2())); return;
        case VT_I4: commitNumber(writer::WriteInt(out_.Reserve(writer::kMaxNumberUnits), v.i4())); return;
        case VT_I8: commitNumber(writer::WriteInt(out_.Reserve(writer::kMaxNumberUnits), v.i8())); return;
        case VT_I1: commitNumber(writer::WriteInt(out_.Reserve(writer::kMaxNumberUnits), v.i1())); return;
        case VT_UI1: commitNumber(writer::WriteUInt(out_.Reserve(writer::kMaxNumberUnits), v.ui1())); return;
        case VT_UI2: commitNumber(writer::WriteUInt(out_.Reserve(writer::kMaxNumberUnits), v.ui2())); return;
        case VT_UI4: commitNumber(writer::WriteUInt(out_.Reserve(writer::kMaxNumberUnits), v.ui4())); return;
        case VT_R8: commitNumber(writer::WriteFloat(out_.Reserve(writer::kMaxNumberUnits), v.r8())); return;
        case VT_R4: commitNumber(writer::WriteFloat(out_.Reserve(writer::kMaxNumberUnits), double(v.r4()))); return;
        case VT_CY:
            commitNumber(writer::WriteFloat(out_.Reserve(writer::kMaxNumberUnits), double(v.i8()) / 10000.0));
            return;
        case VT_DATE: writer::AppendDate(out_, v.r8()); return;
        case VT_BSTR:
        case VT_HOST_USTRING: writer::AppendQuoted(out_, v.bstr().view()); return;
        case VT_HOST_ANSISTRING: writer::AppendQuoted(out_, platform::widen(v.ansiString())); return;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (!v.unknown())
                out_.Ascii("null");
            else if (arrayObjectRules)
                writeObjectAsElement(v.unknown());
            else
                writeObjectAsItem(v.unknown());
            return;
        default: break;
        }
        if (vt & VT_ARRAY) {
            if (arrayObjectRules) {
                // EncodeValue looks at the kind without the array flag.
                if (!isWritableKind(VarType(vt & VT_TYPEMASK)))
                    fail(kUnsupportedType + hexKind(vt));
                failArrayConversion(v);
            }
            // The variant stays where it is while its cursor walks it: an item's record (no key
            // is added meanwhile), an array object's element, or a suspended cursor's Current.
            open(TVarArrayEnumerator::Create(const_cast<Variant&>(v)), nullptr, true, false, false);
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

    // An object under the document rules, tried in order.
    void writeObjectAsItem(IUnknown* unk)
    {
        if (TOrvane* doc = TOrvane::From(unk)) {
            enter(unk);
            open(TJSONEnumerator::Create(doc), identity(unk), false, false, false);
            stack_.back().keep = unk;
            return;
        }
        if (ComPtr<IJSONEnumerable> enumerable = platform::query<IJSONEnumerable>(unk)) {
            if (!platform::query<IJSONArray>(unk)) {
                enter(unk);
                open(enumerable->NewEnumerator(), identity(unk), false, false, false);
                return;
            }
        }
        if (ComPtr<IOrvane> doc = platform::query<IOrvane>(unk)) {
            out_.Append(doc->ToString());
            return;
        }
        if (ComPtr<IOrvaneArray> docs = platform::query<IOrvaneArray>(unk)) {
            out_.Append(docs->ToString());
            return;
        }
        if (ComPtr<IJSONArray> array = platform::query<IJSONArray>(unk)) {
            enter(unk);
            open(TJSONArrayEnumerator::Create(std::move(array)), identity(unk), true, false, false);
            return;
        }
        fail(kNoInterface + itemPath());
    }

    // An object under the array-object rules: a document or array object as its own ToString
    // writes it.
    void writeObjectAsElement(IUnknown* unk)
    {
        if (TOrvane* doc = TOrvane::From(unk)) {
            enter(unk);
            open(TJSONEnumerator::Create(doc), identity(unk), false, false, true);
            stack_.back().keep = unk;
            return;
        }
        if (ComPtr<IOrvane> doc = platform::query<IOrvane>(unk)) {
            out_.Append(doc->ToString());
            return;
        }
        if (ComPtr<IJSONArray> array = platform::query<IJSONArray>(unk)) {
            if (dynamic_cast<TJSONArray*>(array.get())) {
                enter(unk);
                open(TJSONArrayEnumerator::Create(std::move(array)), identity(unk), true, true, true);
                return;
            }
            out_.Append(array->ToString());
            return;
        }
        fail(kNoInterface + itemPath());
    }

    static const void* identity(IUnknown* unk) noexcept { return dynamic_cast<const void*>(unk); }

    // Refuses a container that is open already: its text would never end.
    void enter(IUnknown* unk)
    {
        const void* id = identity(unk);
        bool open = false;
        if (!open_.empty() || stack_.size() > kScanDepth) {
            if (open_.empty())
                for (const Level& level : stack_)
                    if (level.identity)
                        open_.insert(level.identity);
            open = open_.count(id) != 0;
        } else {
            for (const Level& level : stack_)
                open = open || level.identity == id;
        }
        if (open)
            fail(kCircular + itemPath());
    }

    void open(ComPtr<IJSONEnumerator> cursor, const void* id, bool isArray, bool arrayObjectRules, bool pathRoot)
    {
        out_.Put(isArray ? u'[' : u'{');
        push(std::move(cursor), id, isArray, arrayObjectRules, pathRoot);
    }

    void push(ComPtr<IJSONEnumerator> cursor, const void* id, bool isArray, bool arrayObjectRules, bool pathRoot)
    {
        stack_.push_back({std::move(cursor), nullptr, id, isArray, arrayObjectRules, pathRoot});
        if (id && !open_.empty())
            open_.insert(id);
        first_ = true;
    }

    void pop()
    {
        if (!open_.empty() && stack_.back().identity)
            open_.erase(stack_.back().identity);
        stack_.pop_back();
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
            const BStr key = stack_[i].cursor->Key();
            if (stack_[i].isArray) {
                path += " #";
                path += platform::narrow(key.view());
            } else {
                path += " \"";
                path += platform::narrow(key.view());
                path += '"';
            }
        }
        return path;
    }

    [[noreturn]] static void fail(const std::string& message) { throw EJSONEncodeException(message); }

    void commitNumber(char16_t* end) noexcept { out_.Commit(end); }

    TTextBuffer out_{4096};
    std::vector<Level> stack_;
    std::unordered_set<const void*> open_; // the open containers, once the stack is deep
    bool first_ = true;
};

} // namespace

std::u16string WriteDocument(TOrvane& doc) { return TWalker().Document(doc); }

std::u16string WriteArrayObject(TJSONArray& array) { return TWalker().ArrayObject(array); }

std::u16string EncodeValue(const Variant& v) { return TWalker().Value(v); }

std::u16string EncodeString(std::u16string_view s)
{
    TTextBuffer out(s.size() + 2);
    writer::AppendQuoted(out, s);
    return out.Finish();
}

} // namespace orvane
