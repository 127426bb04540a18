// Loading one file into a document: reading its bytes (inflating ".jsonz" files), decoding them
// into UTF-16 text by their byte-order mark, and parsing the text into a new document.
#pragma once

#include "orvane/orvane.h"
#include "viewer/services.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelo {

// The largest file content, plain or inflated, that loading takes in: a quarter of the memory
// the process may have (the machine's, an address-space limit, a control group's limit; at least
// 64 MiB), since the text and the document need several times as much again.
size_t MaxLoadBytes() noexcept;

// The whole content of a regular file. The name goes to the file system as it is. Raises
// EFOpenError ("Cannot open file "<full path>". <reason>") when the file cannot be opened or read,
// or is not a regular file; EOutOfMemory when it is larger than maxBytes or memory runs out.
std::string ReadFileBytes(const std::string& fileName, size_t maxBytes = MaxLoadBytes());

// The bytes of a zlib stream, inflated up to the end of the stream; bytes after it are ignored,
// and a stream that stops early gives what was inflated so far. Raises EZDecompressionError
// ("Error") for data that is not a zlib stream or fails its check, EOutOfMemory when the output
// would exceed maxBytes or memory runs out.
std::string InflateZlib(std::string_view compressed, size_t maxBytes = MaxLoadBytes());

// Whether a file name names a compressed file: its last six bytes are ".jsonz", exactly.
bool IsCompressedFileName(std::string_view fileName) noexcept;

// The bytes of the text a file holds: inflated for a compressed file name, as read otherwise.
std::string ReadFileContent(const std::string& fileName, size_t maxBytes = MaxLoadBytes());

// UTF-8 to UTF-16. A four-byte form becomes a surrogate pair; each malformed sequence (a stray
// continuation byte, a lead byte without its continuation bytes, a byte that starts no form, a
// value beyond U+10FFFF) becomes U+FFFD and decoding goes on after it.
std::u16string DecodeUtf8(std::string_view bytes);

// The text of a file's bytes: empty for no bytes; after FF FE, UTF-16LE (an odd last byte is
// dropped); after EF BB BF, UTF-8 up to the first zero byte; else the ANSI code page up to the
// first zero byte.
std::u16string DecodeText(std::string_view bytes);

// Decoded text as LoadFile takes it: wrapped, parsed into a new document; a parse error is shown
// in the box under fileName.
platform::ComPtr<orvane::IOrvane> LoadText(std::u16string text, const std::string& fileName, IMessageBox& box);

// Bytes as LoadFile takes them once read: decoded, wrapped, parsed into a new document; a parse
// error is shown in the box under fileName.
platform::ComPtr<orvane::IOrvane> LoadBytes(std::string_view bytes, const std::string& fileName, IMessageBox& box);

// A file as a document: read, decoded, a text that starts with "[" wrapped as the value of the
// empty key, and parsed into a new document. A parse error is shown in the message box, and the
// document is returned with what was parsed before it. Every other error reaches the caller.
platform::ComPtr<orvane::IOrvane> LoadFile(const std::string& fileName, IMessageBox& box);

} // namespace kavelo
