// Decimal digits written straight into UTF-16 text or 8-bit text, without divisions for up to
// nine digits: the pieces that the number texts and the JSON writer lay their numbers out with.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane::platform {

inline constexpr uint64_t POW10[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

namespace digits_detail {

// Two decimal digits as two UTF-16 units and as two bytes, each pair stored as one word whose
// first digit lies at the lower address (the low half on little-endian targets, the high half on
// big-endian ones).
struct PairTable {
    uint32_t pair[100];
    uint16_t bytes[100];
    constexpr PairTable() : pair(), bytes()
    {
        constexpr bool big = std::endian::native == std::endian::big;
        for (unsigned i = 0; i < 100; ++i) {
            const uint32_t first = u'0' + i / 10, second = u'0' + i % 10;
            pair[i] = big ? first << 16 | second : first | second << 16;
            bytes[i] = uint16_t(big ? first << 8 | second : first | second << 8);
        }
    }
};
inline constexpr PairTable PAIRS;

inline void putPair(char16_t* out, unsigned i) noexcept { std::memcpy(out, &PAIRS.pair[i], sizeof(uint32_t)); }
inline void putPair(char* out, unsigned i) noexcept { std::memcpy(out, &PAIRS.bytes[i], sizeof(uint16_t)); }

} // namespace digits_detail

// Writes exactly n digits of v (v < 10^n, 1 <= n <= 9, leading zeros included), left to right
// without divisions: f is v / 10^j in 32.32 fixed point, rounded up far enough that every digit
// comes out exact (checked for every v below 10^9); each step multiplies the fraction by 100.
template <class Char>
[[gnu::always_inline]] inline void putDigits32(Char* out, uint32_t v, int n) noexcept
{
    using digits_detail::putPair;
    // ceil(2^(32 + s) / 10^j) for j = 0, 2, 4, 6 (s = 24) and j = 8 (s = 28).
    static constexpr uint64_t kScale[5] = {72057594037927936ull, 720575940379280ull, 7205759403793ull,
                                           72057594038ull, 11529215047ull};
    if (n == 1) {
        *out = Char('0' + v);
        return;
    }
    const int j = (n - 1) & ~1; // the digits after the leading one or two
    uint64_t f = ((uint64_t(v) * kScale[j / 2]) >> (j == 8 ? 28 : 24)) + 1;
    int k;
    if (n & 1) {
        *out = Char('0' + (f >> 32));
        k = 1;
    } else {
        putPair(out, unsigned(f >> 32));
        k = 2;
    }
    for (; k < n; k += 2) {
        f = (f & 0xFFFFFFFFu) * 100;
        putPair(out + k, unsigned(f >> 32));
    }
}

// The rare 18 to 20 digits, out of line so that the common widths stay small where inlined.
char16_t* putLongDigits(char16_t* out, uint64_t v, int n) noexcept;

// Writes exactly n digits of v (v < 10^n, 1 <= n <= 20, leading zeros included); returns the end.
template <class Char>
[[gnu::always_inline]] inline Char* putDigits(Char* out, uint64_t v, int n) noexcept
{
    if (n <= 9) {
        putDigits32(out, uint32_t(v), n);
        return out + n;
    }
    if (n <= 17) {
        putDigits32(out, uint32_t(v / 100000000), n - 8);
        putDigits32(out + n - 8, uint32_t(v % 100000000), 8);
        return out + n;
    }
    if constexpr (sizeof(Char) == sizeof(char16_t)) {
        return putLongDigits(out, v, n);
    } else {
        // 18 to 20 digits: one to four, then two groups of eight.
        putDigits32(out, uint32_t(v / 10000000000000000ull), n - 16);
        putDigits32(out + n - 16, uint32_t(v / 100000000 % 100000000), 8);
        putDigits32(out + n - 8, uint32_t(v % 100000000), 8);
        return out + n;
    }
}

} // namespace orvane::platform
