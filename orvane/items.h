// What the viewer and the writer ask of documents of this library: whether an object is one, and
// one walk over its current items that both use instead of reading the store's own fields.
#pragma once

#include "orvane/orvane.h"
#include "orvane/store.h"

#include <cstdint>

namespace orvane {

// Whether p is a document of this library (TOrvane): nobody observes its reads, and its values
// change only through its own methods.
bool IsLibraryDocument(const IUnknown* p) noexcept;

// The current items of a document of this library in storage order: what its cursor
// (NewEnumerator) visits, the same keys and values, without a cursor object or a copy.
//
//   for (ItemWalk w(doc); w.Next();) use(w.Key(), w.Value());
//
// The walk keeps only the document and a position and reads the document afresh at each step,
// so it may be kept between steps while other code runs; a reference to a value is valid until
// the document gains a key. The walk holds no reference: its user keeps the document alive.
class ItemWalk {
public:
    ItemWalk() noexcept = default;
    // Makes the document's mutable form first when it is flat (which may raise EOutOfMemory).
    explicit ItemWalk(const TOrvane& doc) : doc_(&doc) { doc.Ready(); }
    // Resumes a walk that stood on item `at` (-1: before the first).
    ItemWalk(const TOrvane& doc, int32_t at) : doc_(&doc), index_(at) { doc.Ready(); }

    // Moves to the next current item; false once there is none (and then stays past the end).
    bool Next() noexcept
    {
        const int32_t count = doc_->ItemCount();
        int32_t i = index_ + 1;
        if (!doc_->AllCurrent())
            while (i < count && !doc_->IsCurrent(i))
                ++i;
        index_ = i < count ? i : count;
        return i < count;
    }
    // Whether Next would find an item.
    bool More() const noexcept
    {
        const int32_t count = doc_->ItemCount();
        int32_t i = index_ + 1;
        while (i < count && !doc_->IsCurrent(i))
            ++i;
        return i < count;
    }
    // The item Next moved to, and its storage index.
    int32_t Index() const noexcept { return index_; }
    const BStr& Key() const noexcept { return doc_->KeyAt(index_); }
    const Variant& Value() const noexcept { return doc_->Values()[index_]; }
    // The value after this item's in storage (for reading ahead), or null at the last record.
    const Variant* Ahead(int32_t n) const noexcept
    {
        return index_ + n < doc_->ItemCount() ? doc_->Values() + index_ + n : nullptr;
    }
    const TOrvane& Document() const noexcept { return *doc_; }

private:
    const TOrvane* doc_ = nullptr;
    int32_t index_ = -1;
};

} // namespace orvane
