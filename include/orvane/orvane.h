// Orvane: the JSON document library's public interfaces.
//
// A document (IOrvane) holds one JSON object: key/value items in the order their keys were first
// stored. Values are Variants; a nested object is another document in a VT_UNKNOWN value, an
// array a one-dimensional variant array (or an IJSONArray object when the document's
// array-object option is on). Objects are reached only through these interfaces; methods return
// their results and report failures by raising exceptions (platform/errors.h).
//
//   ComPtr<IOrvane> doc = NewDocument();
//   doc->Parse(u"{\"a\": [1, 2]}");
//   Variant a = doc->GetItem(u"a");
//   std::u16string text = doc->ToString();
#pragma once

#include "orvane/platform/errors.h"
#include "orvane/platform/interfaces.h"
#include "orvane/platform/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

using platform::BStr;
using platform::ComPtr;
using platform::GUID;
using platform::IUnknown;
using platform::Variant;
using platform::VarArray;
using platform::VarType;
using platform::EJSONDecodeException;
using platform::EJSONEncodeException;
using platform::EJSONException;
using platform::ERangeError;

struct IJSONEnumerator : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0003, {0xC0, 0, 0, 0, 0, 0, 0, 0x03}};
    virtual bool Eof() = 0;
    virtual bool MoveNext() = 0;
    virtual BStr Key() = 0;
    virtual Variant Value() = 0;
    virtual void SetValue(const Variant& value) = 0;
    virtual Variant& ValueRef() = 0;

protected:
    ~IJSONEnumerator() = default;
};

struct IJSONEnumerable : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0004, {0xC0, 0, 0, 0, 0, 0, 0, 0x04}};
    virtual ComPtr<IJSONEnumerator> NewEnumerator() = 0;

protected:
    ~IJSONEnumerable() = default;
};

struct IOrvane : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0001, {0xC0, 0, 0, 0, 0, 0, 0, 0x01}};
    // A copy of the value of the current item with that key; VT_NULL when there is none.
    virtual Variant GetItem(std::u16string_view key) = 0;
    // Stores a copy of value under key and makes the item current.
    virtual void SetItem(std::u16string_view key, const Variant& value) = 0;
    // Adds the items of a JSON text (lenient) to the document.
    virtual void Parse(std::u16string_view text) = 0;
    // The document as compact JSON text.
    virtual std::u16string ToString() = 0;
    // A two-dimensional variant array (n × 2) of the current keys and values, in storage order.
    virtual Variant ToVarArray() = 0;
    // Makes every item stale; nested documents stay attached, emptied.
    virtual void Clear() = 0;
    // Makes one item stale.
    virtual void Delete(std::u16string_view key) = 0;

protected:
    ~IOrvane() = default;
};

struct IJSONRecycle : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0007, {0xC0, 0, 0, 0, 0, 0, 0, 0x07}};
    // The value kept under key, current or stale, made current again; VT_NULL when never stored.
    virtual Variant Recycle(std::u16string_view key) = 0;

protected:
    ~IJSONRecycle() = default;
};

struct IJSONArray : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0005, {0xC0, 0, 0, 0, 0, 0, 0, 0x05}};
    virtual Variant GetItem(int32_t index) = 0;
    virtual void SetItem(int32_t index, const Variant& value) = 0;
    virtual int32_t Count() = 0;
    virtual std::u16string ToString() = 0;
    virtual Variant& ItemRef(int32_t index) = 0;

protected:
    ~IJSONArray() = default;
};

// An array of documents kept by a library user's own object. The library calls only ToString
// (when writing), AddJSON (once per element object while parsing into a document that holds
// this object under the array's key) and Clear (when the owning item is cleared or deleted).
struct IOrvaneArray : IUnknown {
    static constexpr GUID iid = {0x4A534F4E, 0x0001, 0x0006, {0xC0, 0, 0, 0, 0, 0, 0, 0x06}};
    virtual int32_t Count() = 0;
    virtual ComPtr<IOrvane> GetItem(int32_t index) = 0;
    virtual void SetItem(int32_t index, IOrvane* doc) = 0;
    virtual std::u16string ToString() = 0;
    virtual int32_t Add(IOrvane* doc) = 0;
    virtual void Insert(int32_t index, IOrvane* doc) = 0;
    virtual void AddJSON(std::u16string_view text) = 0;
    virtual void Remove(int32_t index) = 0;
    virtual void Clear() = 0;

protected:
    ~IOrvaneArray() = default;
};

// A new, empty document with one reference held by the caller.
ComPtr<IOrvane> NewDocument();

// Whether new documents hold JSON arrays as IJSONArray objects. Off unless changed.
bool DefaultArraysAsObjects() noexcept;
void SetDefaultArraysAsObjects(bool on) noexcept;

// A string as a quoted JSON string literal.
std::u16string EncodeString(std::u16string_view s);
// The JSON text of one value, as the array object's ToString writes its elements.
std::u16string EncodeValue(const Variant& v);

// The number of library objects (documents, array objects, cursors) alive on this thread.
int64_t LiveObjectCount() noexcept;

} // namespace orvane
