// The writer behind IOrvane::ToString and IJSONArray::ToString.
#pragma once

#include <string>

namespace orvane {

class TOrvane;
class TJSONArray;

std::u16string WriteDocument(TOrvane& doc);
std::u16string WriteArrayObject(TJSONArray& array);

} // namespace orvane
