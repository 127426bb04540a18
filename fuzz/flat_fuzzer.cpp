// A fresh document read from a flat record against the same text parsed into its mutable form as
// the text is read: every input is parsed both ways, from UTF-16 text or from bytes, and all that
// can be seen must be the same — the outcome with its message, position and byte offset, every
// value with its kind (doubles to the bit), ToString, WriteUtf8 (the record's side also written on
// several threads, in runs as short as the step says), ToVarArray, and the results of a
// sequence of reads and changes that the end of the input spells out, applied to both in step:
// GetItem, SetItem, Delete, Clear, Recycle, Parse, cursors standing on items made stale, nested
// documents reached and changed, their identity and reference counts.
//
// Input: the mode byte, two bytes giving the length S of the script at the end, the text, the
// script, whose first byte says what is compared before the steps (bit 0 ToString, bit 1 the
// indented text, bit 2 every value). Mode: bit 0 array objects, bit 1 parse from bytes (code page or UTF-8), bit 2 text as
// 8-bit bytes (Windows-1252), bit 3 a text that starts with "[" wrapped as the loader wraps it,
// bit 4 code page 65001, bit 6 the record holding copies of its strings (as a loaded text's does)
// rather than a copy of the whole text.
#include "fuzz/document_dump.h"
#include "fuzz/fuzz_support.h"

#include "orvane/parser.h"
#include "orvane/store.h"
#include "orvane/writer.h"
#include "orvane/errors.h"
#include "orvane/platform/errors.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using orvane::platform::ComPtr;
using orvane::platform::IUnknown;
using orvane::platform::query;
using orvane::platform::Variant;
using orvane::platform::VarArray;

constexpr uint8_t kBytes = 0x02;
constexpr uint8_t kWrapped = 0x08;
constexpr uint8_t kCopied = 0x40; // the record holds copies of its strings, as a loaded text's does

// What a call gave: its result as text, or its error as text.
std::string caught(const std::function<std::string()>& call)
{
    try {
        return "ok:" + call();
    } catch (const orvane::EJSONDecodeException& e) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "|%d|%d|%lld", int(e.reason()), int(e.position()),
                      e.byteOffset() ? static_cast<long long>(*e.byteOffset()) : -1LL);
        return "decode:" + e.message() + buf;
    } catch (const orvane::EJSONException& e) {
        return "json:" + e.message();
    } catch (const orvane::platform::ERangeError& e) {
        return "range:" + e.message();
    } catch (const orvane::platform::EConvertError& e) {
        return "convert:" + e.message();
    } catch (const orvane::platform::Exception& e) {
        return std::string("other:") + typeid(e).name() + ":" + e.message();
    }
}

// The units of a text, exactly.
std::string utf8(std::u16string_view text)
{
    std::string out;
    fuzz::appendUnits(out, text);
    return out;
}

// One side: the document and the objects it has handed out, numbered in the order first seen, so
// that identity is compared as the same numbers on both sides.
struct Side {
    ComPtr<orvane::IOrvane> root;
    std::vector<IUnknown*> seen;
    std::vector<ComPtr<orvane::IOrvane>> docs; // documents reached, to read and change
    std::vector<ComPtr<orvane::IJSONArray>> arrays;

    size_t id(IUnknown* p)
    {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == p)
                return i;
        seen.push_back(p);
        return seen.size() - 1;
    }

    // A value as text: scalars exactly, arrays element by element, objects by their number.
    std::string describe(const Variant& v)
    {
        using namespace orvane::platform;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%x:", unsigned(v.vt()));
        std::string out = buf;
        if (v.isArray()) {
            const VarArray& a = v.array();
            std::snprintf(buf, sizeof buf, "%d..%d(", a.lowBound(), a.highBound());
            out += buf;
            if (a.dims() == 1) {
                for (int32_t i = a.lowBound(); i <= a.highBound(); ++i)
                    out += describe(a.get(i)) + ",";
            } else {
                out += "2d";
            }
            return out + ")";
        }
        switch (v.vt()) {
        case VT_I2: std::snprintf(buf, sizeof buf, "%d", v.i2()); return out + buf;
        case VT_I4: std::snprintf(buf, sizeof buf, "%d", v.i4()); return out + buf;
        case VT_I8: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i8())); return out + buf;
        case VT_R8: {
            uint64_t bits;
            const double d = v.r8();
            std::memcpy(&bits, &d, sizeof bits);
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
            return out + buf;
        }
        case VT_BOOL: return out + (v.boolean() ? "t" : "f");
        case VT_BSTR: fuzz::appendUnits(out, v.bstr().view()); return out;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (!v.unknown())
                return out + "nil";
            std::snprintf(buf, sizeof buf, "#%zu", id(v.unknown()));
            out += buf;
            if (ComPtr<orvane::IOrvane> doc = query<orvane::IOrvane>(v.unknown())) {
                bool known = false;
                for (const auto& d : docs)
                    known |= d.get() == doc.get();
                if (!known && docs.size() < 64)
                    docs.push_back(doc);
            } else if (ComPtr<orvane::IJSONArray> array = query<orvane::IJSONArray>(v.unknown())) {
                if (arrays.size() < 16)
                    arrays.push_back(array);
            }
            return out;
        default: return out;
        }
    }

    // The reference count of a document reached: AddRef answers it.
    std::string refs(orvane::IOrvane* doc)
    {
        const int32_t n = doc->AddRef();
        doc->Release();
        return std::to_string(n);
    }
};

// The script's bytes, read one at a time (zeros past its end).
class Script {
public:
    Script(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool more() const { return i_ < n_; }
    uint8_t byte() { return i_ < n_ ? p_[i_++] : 0; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

struct Parsed {
    std::string outcome;
};

const std::u16string kKeys[] = {u"", u"a", u"b", u"x", u"\u03B1", u"\u03B2", u"id", u"name"};
const std::u16string kTexts[] = {u"{\"a\":{\"z\":1},\"n\":[1,2]}", u"a=1;b={c:2}", u"{\"x\":[{},{\"y\":3}]}", u"{\"a\":", u"[1]",
                                 u"{\"b\":'s'#33,\"a\":{\"a\":{}}}"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    fuzz::Invariants invariants(mode);
    const size_t scriptLength = std::min<size_t>(size - 3, size_t(data[1] | (data[2] << 8)));
    const uint8_t* text = data + 3;
    const size_t textLength = size - 3 - scriptLength;

    Side sides[2];
    {
        std::string outcomes[2];
        for (int flat = 0; flat < 2; ++flat) {
            orvane::SetDefaultArraysAsObjects(mode & fuzz::kArraysAsObjects);
            ComPtr<orvane::TOrvane> doc = orvane::TOrvane::Create();
            sides[flat].root = ComPtr<orvane::IOrvane>(static_cast<orvane::IOrvane*>(doc.get()));
            orvane::ParseOptions options; // the process's defaults, as set just above
            doc->SetArraysAsObjects(options.arraysAsObjects);
            outcomes[flat] = caught([&] {
                if (mode & kBytes) {
                    std::string bytes(reinterpret_cast<const char*>(text), textLength);
                    bytes = bytes.substr(0, bytes.find('\0'));
                    const bool wrapped = (mode & kWrapped) && !bytes.empty() && bytes[0] == '[';
                    if (wrapped)
                        bytes += '}';
                    const auto encoding = orvane::platform::codePage() == orvane::platform::CP_UTF8
                                              ? orvane::ByteEncoding::Utf8
                                              : orvane::ByteEncoding::Cp1252;
                    orvane::ParseBytes(*doc, bytes, encoding, options, wrapped, 0, nullptr,
                                       orvane::FlatParse{flat == 1, (mode & kCopied) != 0});
                } else {
                    std::u16string t = fuzz::textFrom(text, textLength, mode & fuzz::kEightBit);
                    const bool wrapped = (mode & kWrapped) && !t.empty() && t[0] == u'[';
                    if (wrapped)
                        t += u'}';
                    orvane::ParseText(*doc, t, options, wrapped, std::nullopt, nullptr,
                                      orvane::FlatParse{flat == 1, (mode & kCopied) != 0});
                }
                return std::string();
            });
            orvane::SetDefaultArraysAsObjects(false);
        }
        FUZZ_CHECK(outcomes[0] == outcomes[1], outcomes[0] + " / " + outcomes[1]);
    }

    // Everything at once, then step by step.
    const auto both = [&](const std::function<std::string(Side&)>& look) {
        const std::string a = caught([&] { return look(sides[0]); });
        const std::string b = caught([&] { return look(sides[1]); });
        FUZZ_CHECK(a == b, a.substr(0, 900) + " / " + b.substr(0, 900));
    };
    Script script(data + size - scriptLength, scriptLength);
    const uint8_t first = script.byte();
    // The text first (written straight from the record, while nothing has been asked of it), the
    // whole document, or only what the script reaches.
    if (first & 1)
        both([](Side& s) { return utf8(s.root->ToString()); });
    if (first & 2)
        both([&](Side& s) { return utf8(orvane::ToIndentedString(*s.root, first >> 5)); });
    if (first & 4)
        both([](Side& s) { return fuzz::dump(s.root.get()); });
    sides[0].docs.push_back(sides[0].root);
    sides[1].docs.push_back(sides[1].root);

    for (int steps = 0; script.more() && steps < 64; ++steps) {
        const uint8_t op = script.byte();
        const uint8_t which = script.byte();
        const uint8_t arg = script.byte();
        const auto doc = [&](Side& s) { return s.docs[which % s.docs.size()].get(); };
        // A key: one of the document's own (through its cursor) or one of a few fixed ones.
        const auto key = [&](Side& s) -> std::u16string {
            if (arg & 0x80) {
                ComPtr<orvane::IJSONEnumerator> e = query<orvane::IJSONEnumerable>(doc(s))->NewEnumerator();
                std::u16string k;
                for (int n = 0; n <= (arg & 0x0F) && e->MoveNext(); ++n)
                    k = e->Key().str();
                return k;
            }
            return kKeys[arg % std::size(kKeys)];
        };
        switch (op % 14) {
        case 0: both([&](Side& s) { return s.describe(doc(s)->GetItem(key(s))); }); break;
        case 1:
            both([&](Side& s) {
                doc(s)->SetItem(key(s), arg & 1 ? Variant::fromI4(arg) : Variant::fromString(u"set"));
                return std::string();
            });
            break;
        case 2: both([&](Side& s) { doc(s)->Delete(key(s)); return std::string(); }); break;
        case 3: both([&](Side& s) { doc(s)->Clear(); return std::string(); }); break;
        case 4:
            both([&](Side& s) {
                return s.describe(query<orvane::IJSONRecycle>(doc(s))->Recycle(key(s)));
            });
            break;
        case 5:
            both([&](Side& s) {
                doc(s)->Parse(kTexts[arg % std::size(kTexts)]);
                return std::string();
            });
            break;
        case 6:
            // A cursor moved some steps, the item it stands on deleted or everything cleared, then read.
            both([&](Side& s) {
                ComPtr<orvane::IJSONEnumerator> e = query<orvane::IJSONEnumerable>(doc(s))->NewEnumerator();
                std::string out = e->Eof() ? "E" : "e";
                for (int n = 0; n <= (arg & 7); ++n)
                    out += e->MoveNext() ? "m" : "-";
                out += caught([&] { return utf8(e->Key().view()); });
                if (arg & 0x10)
                    doc(s)->Clear();
                else if (arg & 0x20)
                    caught([&] { doc(s)->Delete(e->Key().view()); return std::string(); });
                out += caught([&] { return s.describe(e->Value()); });
                out += caught([&] { return s.describe(e->ValueRef()); });
                if (arg & 0x40)
                    out += caught([&] { e->SetValue(Variant::fromI2(5)); return std::string(); });
                out += e->Eof() ? "E" : "e";
                return out;
            });
            break;
        case 7: both([&](Side& s) { return utf8(doc(s)->ToString()); }); break;
        case 8:
            // The document read from its record is written on several threads too, in runs as
            // short as the step says: the text of one thread.
            both([&](Side& s) {
                struct Collect final : orvane::IJSONSink {
                    std::string text;
                    void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
                } out;
                orvane::WriteOptions options;
                if (arg & 1)
                    options.indent = arg >> 5;
                if (arg & 2)
                    options.numbers = orvane::NumberFormat::Shortest;
                if (&s == &sides[1]) {
                    options.threads = 2 + ((arg >> 2) & 3);
                    orvane::SetParallelWrite(1, 1 + op / 14);
                }
                struct Restore {
                    ~Restore() { orvane::SetParallelWrite(0, 0); }
                } restore;
                orvane::WriteUtf8(*doc(s), out, options);
                return out.text;
            });
            break;
        case 9: both([&](Side& s) { return s.describe(doc(s)->ToVarArray()); }); break;
        case 10: both([&](Side& s) { return s.refs(doc(s)); }); break;
        case 11: both([&](Side& s) { return fuzz::dump(doc(s)); }); break;
        case 12:
            // Every value of the document read once, which reaches its nested documents.
            both([&](Side& s) {
                std::string out;
                ComPtr<orvane::IJSONEnumerator> e = query<orvane::IJSONEnumerable>(doc(s))->NewEnumerator();
                while (e->MoveNext())
                    out += s.describe(e->Value()) + ";";
                return out;
            });
            break;
        case 13:
            both([&](Side& s) -> std::string {
                if (s.arrays.empty())
                    return "none";
                orvane::IJSONArray* a = s.arrays[which % s.arrays.size()].get();
                if (arg & 1)
                    a->SetItem(arg >> 4, Variant::fromI4(7));
                return s.describe(a->GetItem(arg >> 4));
            });
            break;
        }
    }
    both([](Side& s) { return fuzz::dump(s.root.get()); });
    for (Side& s : sides) {
        s.docs.clear();
        s.arrays.clear();
        s.root.reset();
    }
    return 0;
}
