// Blank skipping told where the run most likely ends: whatever the guess, it finds what the
// plain loop finds (the first character above U+0020, or the end), at every alignment of the run
// within the 32 bytes it looks at and past them.
#include "platform/simd_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::platform::simd::skipBlanksGuessed;

namespace {

size_t plainRun(const std::string& text, size_t from)
{
    size_t p = from;
    while (p < text.size() && static_cast<unsigned char>(text[p]) <= 0x20)
        ++p;
    return p - from;
}

TEST(SkipBlanksGuessed, FindsTheEndOfTheRunWhateverTheGuess)
{
    // Runs of every length up to past two chunks, of the blanks that occur (and U+0000), then a
    // character, then more text or the end.
    const std::string blanks = std::string("\n \t\r", 4) + std::string(1, '\0') + "\x1F\x20";
    for (size_t run = 0; run <= 70; ++run) {
        for (const char* after : {"x", "}", "\x7F", "\x80rest of the text", "\"key\": 1, more text to read", ""}) {
            std::string text;
            for (size_t k = 0; k < run; ++k)
                text += blanks[k % blanks.size()];
            text += after;
            const auto* s = reinterpret_cast<const unsigned char*>(text.data());
            for (size_t guess = 0; guess < 32; ++guess) {
                const size_t found = size_t(skipBlanksGuessed(s, s + text.size(), guess) - s);
                ASSERT_EQ(found, plainRun(text, 0)) << "run " << run << ", guess " << guess << ", then \"" << after << '"';
            }
        }
    }
}

TEST(SkipBlanksGuessed, StopsAtTheEndOfAShortText)
{
    for (size_t length = 0; length < 32; ++length) {
        const std::vector<unsigned char> text(length, ' ');
        const unsigned char* s = text.data();
        for (size_t guess = 0; guess < 32; ++guess)
            EXPECT_EQ(skipBlanksGuessed(s, s + length, guess), s + length);
    }
}

} // namespace
