// The captions of shown rows read one row after another without making the rows' nodes: a row
// whose node was made is read through its node; any other is read from its parent's range of
// values (expansion.h), its caption written piece by piece as its node would write it. For a
// walk that compares every shown row (type-ahead over a list of millions) and makes only the
// row it ends on.
//
//     ShownCaptions captions(tree);
//     for (size_t r = 0; r < rows.size(); ++r)
//         if (starts(captions.Head(rows, r, bytes)))
//             return rows[r];
#pragma once

#include "viewer/expansion.h"
#include "viewer/shown_rows.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelo {

class ShownCaptions {
public:
    explicit ShownCaptions(const TNodeTree& tree) noexcept : tree_(tree) {}
    ShownCaptions(const ShownCaptions&) = delete;
    ShownCaptions& operator=(const ShownCaptions&) = delete;

    // The first `bytes` bytes of the caption of a row of the list (the whole caption when it is
    // shorter); valid until the next call. A label as long as that is written alone. A row is
    // made only when its caption cannot be read without its node (an object its record cannot
    // list in order, children that are no range over a value). May run out of memory as the
    // captions do.
    std::string_view Head(const ShownRows& rows, size_t row, size_t bytes);

private:
    // The parent whose range is read (its children are rows of one run at a time).
    void readParent(const TJSONNode* parent);

    const TNodeTree& tree_;
    const TJSONNode* parent_ = nullptr;
    bool haveParent_ = false;
    bool isRange_ = false;
    ValueRange range_;
    RangeCursor cursor_;
    StringParts parts_;
    std::string buffer_;   // captions written piece by piece (room kept)
    std::string nodeText_; // captions of made nodes
};

} // namespace kavelo
