// The writer behind IOrvane::ToString and IJSONArray::ToString.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

class TOrvane;
class TJSONArray;

std::u16string WriteDocument(TOrvane& doc);
std::u16string WriteArrayObject(TJSONArray& array);

// For tests and fuzzing: the UTF-8 writer on several threads (WriteOptions::threads) takes
// containers of at least minWords words of their flat record, in runs of about runWords words
// each (at least one item). 0 restores the default of each.
void SetParallelWrite(size_t minWords, size_t runWords) noexcept;

} // namespace orvane
