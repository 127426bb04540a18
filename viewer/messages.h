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

// Go to path: the dialog's title and prompt, and the message boxes of a text that is no path
// (the reader's complaint with its place) and of a path that leads nowhere (how far it got).
inline constexpr const char* kGoToPathTitle = "Go to path";
inline constexpr const char* kGoToPathPrompt = "Path, as Copy path (Ctrl+Alt+C) writes it, e.g. .items[0].name:";

inline std::string NotAPathMessage(const std::string& text, const std::string& complaint)
{
    return "Not a path: " + text + "\r\n" + complaint + ".";
}

inline std::string PathNotFoundMessage(const std::string& path, const std::string& failure)
{
    return "Path not found: " + path + "\r\n" + failure + ".";
}

} // namespace kavelo
