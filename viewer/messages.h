// The viewer's own errors, messages and fixed texts, in one place; the run-time's messages are
// in orvane/platform/errors.h and the library's in orvane/errors.h.
#pragma once

#include "orvane/platform/errors.h"

#include <string>

namespace kavelo {

// The system clipboard could not be opened for writing.
class EClipboardException : public orvane::platform::Exception {
public:
    EClipboardException() : orvane::platform::Exception("Cannot open clipboard") {}
};

// The interface conversion that a document is expected to answer ("as" in the code's terms).
class EIntfCastError : public orvane::platform::Exception {
public:
    EIntfCastError() : orvane::platform::Exception("Interface not supported") {}
};

// The window's title before and after start-up; the first is also the caption of the viewer's
// message boxes and error reports.
inline constexpr const char* kAppTitle = "Kavelo";
inline constexpr const char* kTitleSuffix = " - Kavelo";
// The one top-level node when no file was named.
inline constexpr const char* kNoFileCaption = "No file specified.";

// The text of the message box that reports a parse error of a file: "Error loading "<file>":",
// CR LF, and the parser's message with its excerpt.
inline std::string LoadErrorMessage(const std::string& fileName, const std::string& message)
{
    return "Error loading \"" + fileName + "\":\r\n" + message;
}

} // namespace kavelo
