// Narrow text that stays exact: each character the code page cannot hold is written as the
// \uXXXX escapes of its UTF-16 units, as a JSON string may hold it. For texts a user gives back
// to a program (a path, JSON text), where the code page's replacement character would change
// what they say.
#pragma once

#include "orvane/orvane.h"
#include "viewer/services.h"

#include <string>
#include <string_view>

namespace kavelo {

// Appends text narrowed to the code page; a character it lacks (its default character comes
// back) and a lone surrogate become \uXXXX escapes, lower-case hexadecimal.
void AppendNarrowEscaped(std::string& out, std::u16string_view text);

// The UTF-8 text of the writer (orvane::WriteUtf8, WriteValueUtf8) narrowed as it comes, handed
// to `out` piece by piece, so that a large text is never held in UTF-16 nor whole: the bytes
// orvane::platform::narrow gives of its UTF-16 form (Lost::Replaced), or those AppendNarrowEscaped
// gives (Lost::Escaped). The writer writes a surrogate without its partner as U+FFFD, so that
// with Lost::Escaped a U+FFFD may have been either: Write then raises EReplacementSeen and the
// text must be narrowed from its UTF-16 form.
class TNarrowingSink final : public orvane::IJSONSink {
public:
    enum class Lost { Replaced, Escaped };
    struct EReplacementSeen {};

    TNarrowingSink(ITextPieces& out, Lost lost);
    void Write(const char* bytes, size_t count) override;

private:
    void checkReplacement(const unsigned char* b, size_t n);
    void narrow1252(const unsigned char* b, size_t n);

    ITextPieces& out_;
    Lost lost_;
    int cp_;
    std::string buffer_;       // one piece narrowed to 1252
    unsigned char cut_[4] = {}; // the first bytes of a character that the piece's end cut
    size_t cutLength_ = 0;
    size_t matched_ = 0;        // bytes of U+FFFD at the end of the last piece (UTF-8, Escaped)
};

} // namespace kavelo
