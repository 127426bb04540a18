// What the fuzz targets share: the mode byte that opens every input, turning the rest into text,
// and the checks that hold after every input whatever it held (library objects all freed, the
// decimal separator restored, parser messages well formed). A broken check aborts, which the
// fuzzer reports as a crash with the input that caused it.
#pragma once

#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/number_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Bits of the first input byte shared by the text targets.
inline constexpr uint8_t kArraysAsObjects = 0x01; // documents hold arrays as IJSONArray objects
inline constexpr uint8_t kEightBit = 0x04;        // the text is the bytes read as Windows-1252
inline constexpr uint8_t kUtf8CodePage = 0x10;    // keys and messages narrow through UTF-8

[[noreturn]] inline void fail(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", int(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
    std::abort();
}

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzz::fail("(" #cond ") at " __FILE__ ":" FUZZ_STR(__LINE__) __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)

// UTF-16 code units from bytes, little-endian pairs (an odd last byte is dropped), or every byte
// one character through Windows-1252, which lets the fuzzer's ASCII dictionary words work whole.
inline std::u16string textFrom(const uint8_t* data, size_t size, bool eightBit)
{
    if (eightBit)
        return orvane::platform::widen(std::string_view(reinterpret_cast<const char*>(data), size),
                               orvane::platform::CP_WINDOWS_1252);
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    return text;
}

inline std::string hexDump(std::u16string_view text, size_t limit = 200)
{
    std::string out;
    char buf[8];
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const char16_t c = text[i];
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    if (text.size() > limit)
        out += "...";
    return out;
}

// The process-wide state every input starts from and must leave as it found it.
class Invariants {
public:
    explicit Invariants(uint8_t mode)
    {
        orvane::platform::setCodePage((mode & kUtf8CodePage) ? orvane::platform::CP_UTF8 : orvane::platform::CP_WINDOWS_1252);
        // A separator that is not "." shows whether parser and writer put the user's back.
        orvane::platform::setDecimalSeparator(u',');
        orvane::SetDefaultArraysAsObjects(false);
        live_ = orvane::LiveObjectCount();
    }
    Invariants(const Invariants&) = delete;
    Invariants& operator=(const Invariants&) = delete;
    ~Invariants() noexcept(false)
    {
        if (orvane::LiveObjectCount() != live_) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%lld objects alive before, %lld after",
                          static_cast<long long>(live_), static_cast<long long>(orvane::LiveObjectCount()));
            fail("library objects leaked or freed twice", buf);
        }
        if (orvane::platform::decimalSeparator() != u',')
            fail("decimal separator not restored");
        orvane::SetDefaultArraysAsObjects(false);
    }

private:
    int64_t live_ = 0;
};

inline bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Whether rest is a position excerpt: CR LF, "(#", a position, ")", a quoted text. The excerpt's
// characters are arbitrary (quotes included), so only its frame is checked.
inline bool isExcerpt(std::string_view rest)
{
    if (!startsWith(rest, "\r\n(#"))
        return false;
    size_t i = 4;
    const size_t digitsFrom = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
        ++i;
    if (i == digitsFrom || i - digitsFrom > 10 || rest[digitsFrom] == '0')
        return false;
    if (rest.substr(i, 2) != ")\"")
        return false;
    return rest.size() >= i + 3 && rest.back() == '"' && rest.find(" >>> ", i) != std::string_view::npos;
}

// A parser error's message must be one of the parser's own, with its excerpt where it has one.
inline void checkDecodeMessage(std::string_view msg)
{
    static constexpr std::string_view withExcerpt[] = {
        "JSON Value expected",
        "JSON Unrecognized value type",
        "JSON Unexpected \"]\" inside of document",
        "JSON Unexpected \"}\" and end of array",
        "JSON has unexpected data after root document ",
        "JSON Unknown escape sequence",
        "JSON Incomplete espace sequence",
        "JSON Invalid espace sequence",
        "JSON Unknown pascal string syntax",
    };
    for (std::string_view m : withExcerpt)
        if (startsWith(msg, m) && isExcerpt(msg.substr(m.size())))
            return;
    if (msg == "IOrvaneArray: non-document element in array")
        return;
    constexpr std::string_view open = "JSON with ", closeTail = " objects or arrays not closed";
    if (startsWith(msg, open) && msg.size() > open.size() + closeTail.size() &&
        msg.substr(msg.size() - closeTail.size()) == closeTail) {
        // The count includes the root and at least one container inside it: 2 or more.
        const std::string_view n = msg.substr(open.size(), msg.size() - open.size() - closeTail.size());
        bool digits = !n.empty() && n.size() <= 10 && n[0] != '0';
        for (char c : n)
            digits = digits && c >= '0' && c <= '9';
        if (digits && n != "1")
            return;
    }
    fail("parser message is none of the parser's own", msg);
}

// A floating-point conversion error must name the number text.
inline void checkConvertMessage(std::string_view msg)
{
    constexpr std::string_view tail = "' is not a valid floating point value";
    if (!(startsWith(msg, "'") && msg.size() > tail.size() && msg.substr(msg.size() - tail.size()) == tail))
        fail("conversion message has the wrong form", msg);
}

// Reads every value reachable from doc, without recursion, and checks that it is of a kind the
// parser makes: documents, array objects and one-dimensional variant arrays from 0 of the element
// types arrays get, scalars of the parser's kinds. Returns the number of values seen.
inline size_t visitAll(orvane::IOrvane* doc, bool allowEmpty = false)
{
    using namespace orvane::platform;
    std::vector<Variant> pending;
    pending.push_back(Variant::fromUnknown(doc));
    size_t seen = 0;
    while (!pending.empty()) {
        Variant v = std::move(pending.back());
        pending.pop_back();
        ++seen;
        const VarType vt = v.vt();
        if (vt & VT_ARRAY) {
            const VarArray& a = v.array();
            FUZZ_CHECK(a.dims() == 1 && a.lowBound() == 0);
            const VarType et = a.elemType();
            FUZZ_CHECK(vt == (VT_ARRAY | et));
            FUZZ_CHECK(et == VT_I2 || et == VT_I4 || et == VT_R8 || et == VT_BSTR || et == VT_BOOL ||
                       et == VT_UNKNOWN || et == VT_VARIANT);
            for (int32_t i = a.lowBound(); i <= a.highBound(); ++i)
                pending.push_back(a.get(i));
            continue;
        }
        switch (vt) {
        case VT_NULL: case VT_BOOL: case VT_I2: case VT_I4: case VT_I8: case VT_R8: case VT_BSTR:
            continue;
        case VT_EMPTY:
            FUZZ_CHECK(allowEmpty);
            continue;
        case VT_UNKNOWN:
            break;
        default:
            fail("value of a kind the parser never makes");
        }
        if (!v.unknown())
            continue; // an empty element of an interface array
        if (ComPtr<orvane::IOrvane> child = query<orvane::IOrvane>(v.unknown())) {
            ComPtr<orvane::IJSONEnumerable> items = query<orvane::IJSONEnumerable>(child);
            if (!items)
                continue; // a caller's own object (the document-array sink) answers IOrvaneArray only
            ComPtr<orvane::IJSONEnumerator> e = items->NewEnumerator();
            while (e->MoveNext()) {
                Variant value = e->Value();
                const Variant again = child->GetItem(e->Key().view());
                FUZZ_CHECK(again.vt() == value.vt(), "GetItem of an enumerated key gives another value");
                pending.push_back(std::move(value));
            }
            FUZZ_CHECK(e->Eof());
        } else if (ComPtr<orvane::IJSONArray> arr = query<orvane::IJSONArray>(v.unknown())) {
            const int32_t n = arr->Count();
            FUZZ_CHECK(n >= 0);
            for (int32_t i = 0; i < n; ++i)
                pending.push_back(arr->GetItem(i));
            try {
                arr->GetItem(n);
                fail("array object index past the end not refused");
            } catch (const ERangeError& e) {
                FUZZ_CHECK(std::string_view(e.what()) == "Out of range");
            }
        }
    }
    return seen;
}

// A caller's document array: takes the text of each element object while a document is parsed.
// Not a library object, so it is counted here: every reference must be given back.
class DocArraySink final : public orvane::IOrvaneArray {
public:
    orvane::platform::HRESULT QueryInterface(const orvane::platform::GUID& iid, void** out) override
    {
        if (iid == orvane::platform::IUnknown::iid || iid == orvane::IOrvaneArray::iid) {
            *out = static_cast<orvane::IOrvaneArray*>(this);
            AddRef();
            return orvane::platform::S_OK;
        }
        *out = nullptr;
        return orvane::platform::E_NOINTERFACE;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override
    {
        FUZZ_CHECK(refs_ > 0, "document array released more often than referenced");
        return --refs_;
    }
    int32_t Count() override { return int32_t(texts_); }
    orvane::platform::ComPtr<orvane::IOrvane> GetItem(int32_t) override { return {}; }
    void SetItem(int32_t, orvane::IOrvane*) override {}
    std::u16string ToString() override { return u"[]"; }
    int32_t Add(orvane::IOrvane*) override { return 0; }
    void Insert(int32_t, orvane::IOrvane*) override {}
    void AddJSON(std::u16string_view text) override
    {
        FUZZ_CHECK(text.size() >= 2 && text.front() == u'{' && text.back() == u'}',
                   "an element's text runs from its { to its }");
        ++texts_;
    }
    void Remove(int32_t) override {}
    void Clear() override { ++clears_; }

    int32_t refs() const noexcept { return refs_; }
    size_t texts() const noexcept { return texts_; }

private:
    int32_t refs_ = 0;
    size_t texts_ = 0;
    size_t clears_ = 0;
};

} // namespace fuzz
