// Loading one file for the viewer: the library's loading, with a parse error shown in a message
// box under the file's name.
#pragma once

#include "orvane/load.h"
#include "viewer/services.h"

#include <string>
#include <string_view>

namespace kavelo {

// The library's loading steps, under the names the viewer has always used.
using orvane::DecodeText;
using orvane::DecodeUtf8;
using orvane::InflateZlib;
using orvane::IsCompressedFileName;
using orvane::MaxLoadBytes;
using orvane::ReadFileBytes;
using orvane::ReadFileContent;

// The outcome of loading a file as the window shows it: the message box for damaged compressed
// data or a parse error (both in one box, the damage first), and the document in any case.
orvane::platform::ComPtr<orvane::IOrvane> ShowLoadResult(orvane::LoadResult result, const std::string& fileName,
                                                         IMessageBox& box);

// Each takes the options of its parse (orvane/options.h); without them, the library's defaults
// as they are when it is called.

// Decoded text as LoadFile takes it: wrapped, parsed into a new document; a parse error is shown
// in the box under fileName.
orvane::platform::ComPtr<orvane::IOrvane> LoadText(std::u16string text, const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options = orvane::ParseOptions());

// Bytes as LoadFile takes them once read: decoded, wrapped, parsed into a new document; a parse
// error is shown in the box under fileName.
orvane::platform::ComPtr<orvane::IOrvane> LoadBytes(std::string_view bytes, const std::string& fileName, IMessageBox& box,
                                                    const orvane::ParseOptions& options = orvane::ParseOptions());

// A file as a document: read, decoded, a text that starts with "[" wrapped as the value of the
// empty key, and parsed into a new document. A parse error is shown in the message box, and the
// document is returned with what was parsed before it. Every other error reaches the caller.
orvane::platform::ComPtr<orvane::IOrvane> LoadFile(const std::string& fileName, IMessageBox& box,
                                                   const orvane::ParseOptions& options = orvane::ParseOptions());

} // namespace kavelo
