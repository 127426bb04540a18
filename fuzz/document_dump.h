// Every value of a document as text, to compare two documents exactly: kinds, keys in storage
// order, strings unit by unit, doubles to the bit.
#pragma once

#include "fuzz/fuzz_support.h"

#include "orvane/orvane.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Turns a document into one line of text, so that two documents can be compared as strings. dump
// keeps its own stack of values still to print: it pops one, writes its kind in hex, then either
// writes the scalar or pushes the children. Strings and keys go through appendUnits, which leaves
// printable ASCII as it is and escapes every other unit, along with quotes and backslashes, so its
// output is pure ASCII.
inline void appendUnits(std::string& out, std::u16string_view s)
{
    char buf[8];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
}

// Every value reachable from doc, in storage order, with its kind and exact value; array objects
// element by element. Documents are
// walked without recursion: nesting is as deep as the input makes it.
inline std::string dump(orvane::IOrvane* doc)
{
    using namespace orvane::platform;
    std::string out;
    struct Pending {
        Variant value;
        bool close = false; // the end of a container
    };
    std::vector<Pending> pending;
    pending.push_back({Variant::fromUnknown(doc)});
    char buf[64];
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        if (next.close) {
            out += ')';
            continue;
        }
        const Variant& v = next.value;
        const VarType vt = v.vt();
        std::snprintf(buf, sizeof buf, "%x:", unsigned(vt));
        out += buf;
        if (vt & VT_ARRAY) {
            const VarArray& a = v.array();
            out += '(';
            // The stack is last in, first out: the end marker goes in before the elements so that
            // it comes out after them, and the elements go in from last to first. An empty array
            // gives "()".
            pending.push_back({Variant(), true});
            for (int32_t i = a.highBound(); i >= a.lowBound(); --i)
                pending.push_back({a.get(i)});
            continue;
        }
        switch (vt) {
        case VT_I2: case VT_I4: case VT_I8:
            std::snprintf(buf, sizeof buf, "%lld,", static_cast<long long>(v.vt() == VT_I2 ? v.i2() : v.vt() == VT_I4 ? v.i4() : v.i8()));
            out += buf;
            continue;
        case VT_R8: {
            uint64_t bits;
            const double d = v.r8();
            // Comparing bits keeps 0.0 and -0.0 apart, which a numeric comparison would call
            // equal.
            std::memcpy(&bits, &d, sizeof bits);
            std::snprintf(buf, sizeof buf, "%016llx,", static_cast<unsigned long long>(bits));
            out += buf;
            continue;
        }
        case VT_BOOL:
            out += v.boolean() ? "t," : "f,";
            continue;
        case VT_BSTR:
            out += '"';
            appendUnits(out, v.bstr().view());
            out += "\",";
            continue;
        case VT_UNKNOWN:
            break;
        default:
            // Kinds without a case print no value, so VT_NULL gives "1:,".
            out += ',';
            continue;
        }
        if (ComPtr<orvane::IJSONArray> array = v.unknown() ? query<orvane::IJSONArray>(v.unknown()) : nullptr) {
            out += '[';
            pending.push_back({Variant(), true});
            for (int32_t i = array->Count() - 1; i >= 0; --i)
                pending.push_back({array->GetItem(i)});
            continue;
        }
        out += '{';
        pending.push_back({Variant(), true});
        ComPtr<orvane::IOrvane> child = v.unknown() ? query<orvane::IOrvane>(v.unknown()) : ComPtr<orvane::IOrvane>();
        // A null interface, or an object that is neither array nor document, aborts here.
        FUZZ_CHECK(child);
        ComPtr<orvane::IJSONEnumerator> e = query<orvane::IJSONEnumerable>(child)->NewEnumerator();
        std::vector<Pending> items;
        while (e->MoveNext()) {
            std::string key = "k\"";
            appendUnits(key, e->Key().view());
            key += "\"=";
            items.push_back({Variant::fromString(std::u16string(key.begin(), key.end()))});
            items.push_back({e->Value()});
        }
        // Pushed backwards, so each key pops just before its value, in storage order.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            pending.push_back(std::move(*it));
    }
    return out;
}

} // namespace fuzz
