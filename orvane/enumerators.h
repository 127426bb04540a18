// Cursors: one forward-only IJSONEnumerator over a document's current items (TJSONEnumerator),
// an array object's elements (TJSONArrayEnumerator) or a one-dimensional variant array
// (TVarArrayEnumerator, made by the writer).
//
//   ComPtr<IJSONEnumerator> e = TJSONEnumerator::Create(doc);   // doc must outlive e
//   while (e->MoveNext()) use(e->Key(), e->ValueRef());
//
// Keys of array cursors are the element index in decimal. Key, Value, SetValue and ValueRef are
// meant for after a MoveNext that returned true; a document cursor raises "Out of range" (an
// ERangeError) elsewhere, array cursors report through their array.
#pragma once

#include "orvane/base.h"
#include "orvane/orvane.h"

#include <cstdint>

namespace orvane {

class TOrvane;

// The current items of a document in storage order. Holds no counted reference: the caller keeps
// the document alive while it walks.
class TJSONEnumerator final : public TJSONImpl<TJSONEnumerator, IJSONEnumerator> {
public:
    static ComPtr<TJSONEnumerator> Create(TOrvane* document);

    bool Eof() override;
    bool MoveNext() override;
    BStr Key() override;
    Variant Value() override;
    void SetValue(const Variant& value) override;
    Variant& ValueRef() override;

    int32_t Position() const noexcept { return position_; }

private:
    explicit TJSONEnumerator(TOrvane* document) noexcept : document_(document) {}
    ~TJSONEnumerator() override = default;
    // The item index at the position; "Out of range" unless the cursor stands on an item.
    int32_t at() const;

    TOrvane* document_;
    int32_t position_ = -1;
};

// The elements of an array object, keys "0" upward. Keeps the array alive; reads its Count once.
class TJSONArrayEnumerator final : public TJSONImpl<TJSONArrayEnumerator, IJSONEnumerator> {
public:
    static ComPtr<TJSONArrayEnumerator> Create(ComPtr<IJSONArray> source);

    bool Eof() override { return position_ >= limit_; }
    bool MoveNext() override;
    BStr Key() override;
    Variant Value() override;
    void SetValue(const Variant& value) override;
    Variant& ValueRef() override;

private:
    explicit TJSONArrayEnumerator(ComPtr<IJSONArray> source);
    ~TJSONArrayEnumerator() override = default;

    ComPtr<IJSONArray> source_;
    int32_t position_;
    int32_t limit_;
};

// The elements of a one-dimensional variant array, read in place from the variant that holds it
// (an item's value, an array element, another cursor's Current), keys from the low bound upward.
// That variant must stay where it is, holding the array, while the cursor is used. Raises
// "VarArray: multi-dimensional arrays not supported" (EJSONException) for any array that does not
// have exactly one dimension.
class TVarArrayEnumerator final : public TJSONImpl<TVarArrayEnumerator, IJSONEnumerator> {
public:
    static ComPtr<TVarArrayEnumerator> Create(Variant& source);

    bool Eof() override { return position_ >= limit_; }
    bool MoveNext() override;
    BStr Key() override;
    Variant Value() override;
    void SetValue(const Variant& value) override;
    // The element at the position, copied into the cursor's own Current when the position has
    // moved since the last read. Writing through it does not reach the array.
    Variant& ValueRef() override;

private:
    TVarArrayEnumerator(Variant& source, const VarArray& array) noexcept;
    ~TVarArrayEnumerator() override = default;
    VarArray& array() const noexcept;
    int32_t index() const; // the position as an element index, or the bad-index error

    Variant* source_;
    Variant current_;
    // 64-bit so that bounds near the ends of the 32-bit range do not overflow.
    int64_t position_;
    int64_t limit_;
    int64_t cachedPosition_;
};

// The variant array a value holds, directly or by reference; null when it holds none.
const VarArray* heldArray(const Variant& value) noexcept;

} // namespace orvane
