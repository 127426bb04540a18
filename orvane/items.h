// What the viewer asks of documents of this library without reaching into their records.
#pragma once

#include "orvane/orvane.h"

namespace orvane {

// Whether p is a document of this library (TOrvane): nobody observes its reads, and its values
// change only through its own methods.
bool IsLibraryDocument(const IUnknown* p) noexcept;

} // namespace orvane
