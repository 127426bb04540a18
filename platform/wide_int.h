// 128-bit integers for the sums, products and quotients that outgrow 64 bits (decimal mantissas,
// range checks of 64-bit values, exact products of doubles, hashing). UInt128 and Int128 are the
// compiler's own where it has them (64-bit targets); elsewhere (i386, armhf) they are the portable
// pairs of 64-bit words below, which behave the same for every operation the code uses, wrapping
// modulo 2^128. ORVANE_PORTABLE_INT128 chooses the portable ones on every target.
#pragma once

#include <cstdint>
#include <type_traits>

namespace orvane::platform {

// Declared early because the unsigned class has a constructor from the signed one, which in turn
// stores an unsigned value.
class PortableInt128;

// The value is hi_ * 2^64 + lo_. Unsigned words wrap by definition, so dropping what runs over the
// high word gives arithmetic modulo 2^128.
class PortableUInt128 {
public:
    constexpr PortableUInt128() noexcept = default;
    // From any integer, as the conversion to unsigned __int128 does: a negative value wraps.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr PortableUInt128(T v) noexcept // NOLINT(google-explicit-constructor): as the builtin
        : hi_(v < T(0) ? ~uint64_t(0) : 0), lo_(uint64_t(v))
    {
    }
    explicit constexpr PortableUInt128(const PortableInt128& v) noexcept;

    // Takes the high word first; swapping the arguments would still compile.
    static constexpr PortableUInt128 fromWords(uint64_t hi, uint64_t lo) noexcept
    {
        PortableUInt128 r;
        r.hi_ = hi;
        r.lo_ = lo;
        return r;
    }
    constexpr uint64_t high() const noexcept { return hi_; }
    constexpr uint64_t low() const noexcept { return lo_; }

    explicit constexpr operator bool() const noexcept { return (hi_ | lo_) != 0; }
    // To a narrower integer: the low bits, as the builtin conversion.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    explicit constexpr operator T() const noexcept
    {
        return T(lo_);
    }

    // The full product of two 64-bit words.
    static constexpr PortableUInt128 product(uint64_t a, uint64_t b) noexcept
    {
        // Splits both factors into 32-bit halves, so that each partial product fits in 64 bits.
        const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        // Sums what lands on bits 32 to 63. Three terms below 2^32 cannot overflow, and the part
        // above 32 bits is carried into the high word. For a = b = 2^32 + 1 the four products are
        // 1, middle is 2, and the result is high 1, low 2 * 2^32 + 1.
        const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return fromWords(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
    }

    friend constexpr PortableUInt128 operator+(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        // A wrapped sum is smaller than either operand, which reveals the carry: 2^64 - 1 plus 1
        // gives lo = 0, and 0 < 2^64 - 1 adds 1 to the high word.
        const uint64_t lo = a.lo_ + b.lo_;
        return fromWords(a.hi_ + b.hi_ + (lo < a.lo_), lo);
    }
    friend constexpr PortableUInt128 operator-(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        // The comparison is the borrow. For 2^64 - 1 the low words are 0 and 1, so the high word
        // drops from 1 to 0 and the low word wraps to 2^64 - 1.
        return fromWords(a.hi_ - b.hi_ - (a.lo_ < b.lo_), a.lo_ - b.lo_);
    }
    friend constexpr PortableUInt128 operator*(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        PortableUInt128 r = product(a.lo_, b.lo_);
        // The cross products count in units of 2^64, so only their low 64 bits matter. The product
        // of the two high words is a multiple of 2^128 and vanishes.
        r.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
        return r;
    }
    friend constexpr PortableUInt128 operator/(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        PortableUInt128 q, r;
        divide(a, b, q, r);
        return q;
    }
    friend constexpr PortableUInt128 operator%(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        PortableUInt128 q, r;
        divide(a, b, q, r);
        return r;
    }
    friend constexpr PortableUInt128 operator&(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        return fromWords(a.hi_ & b.hi_, a.lo_ & b.lo_);
    }
    friend constexpr PortableUInt128 operator|(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        return fromWords(a.hi_ | b.hi_, a.lo_ | b.lo_);
    }
    friend constexpr PortableUInt128 operator^(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        return fromWords(a.hi_ ^ b.hi_, a.lo_ ^ b.lo_);
    }
    constexpr PortableUInt128 operator~() const noexcept { return fromWords(~hi_, ~lo_); }
    // Zero minus the value, modulo 2^128: negating 1 sets all 128 bits. The signed class builds
    // its negation on this.
    constexpr PortableUInt128 operator-() const noexcept { return PortableUInt128() - *this; }
    // Shifts by 0 to 127 bits, as for the builtin type.
    friend constexpr PortableUInt128 operator<<(PortableUInt128 a, int n) noexcept
    {
        // Must be handled apart: the last line would otherwise shift a 64-bit word by 64, which is
        // undefined.
        if (n == 0)
            return a;
        // The low word moves entirely into the high one. A shift by 68 leaves lo_ << 4 on top and
        // zeros below.
        if (n >= 64)
            return fromWords(a.lo_ << (n - 64), 0);
        return fromWords((a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n);
    }
    friend constexpr PortableUInt128 operator>>(PortableUInt128 a, int n) noexcept
    {
        if (n == 0)
            return a;
        // The mirror case: a shift by 68 leaves hi_ >> 4 in the low word. Zeros come in from the
        // top, as the type is unsigned.
        if (n >= 64)
            return fromWords(0, a.hi_ >> (n - 64));
        return fromWords(a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n)));
    }

    friend constexpr bool operator==(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        return a.hi_ == b.hi_ && a.lo_ == b.lo_;
    }
    friend constexpr bool operator!=(PortableUInt128 a, PortableUInt128 b) noexcept { return !(a == b); }
    friend constexpr bool operator<(PortableUInt128 a, PortableUInt128 b) noexcept
    {
        // The low words decide only when the high words are equal.
        return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
    }
    friend constexpr bool operator>(PortableUInt128 a, PortableUInt128 b) noexcept { return b < a; }
    friend constexpr bool operator<=(PortableUInt128 a, PortableUInt128 b) noexcept { return !(b < a); }
    friend constexpr bool operator>=(PortableUInt128 a, PortableUInt128 b) noexcept { return !(a < b); }

    constexpr PortableUInt128& operator+=(PortableUInt128 b) noexcept { return *this = *this + b; }
    constexpr PortableUInt128& operator-=(PortableUInt128 b) noexcept { return *this = *this - b; }
    constexpr PortableUInt128& operator*=(PortableUInt128 b) noexcept { return *this = *this * b; }
    constexpr PortableUInt128& operator/=(PortableUInt128 b) noexcept { return *this = *this / b; }
    constexpr PortableUInt128& operator%=(PortableUInt128 b) noexcept { return *this = *this % b; }
    constexpr PortableUInt128& operator&=(PortableUInt128 b) noexcept { return *this = *this & b; }
    constexpr PortableUInt128& operator|=(PortableUInt128 b) noexcept { return *this = *this | b; }
    constexpr PortableUInt128& operator<<=(int n) noexcept { return *this = *this << n; }
    constexpr PortableUInt128& operator>>=(int n) noexcept { return *this = *this >> n; }
    // The 1 becomes a 128-bit value through the implicit integer constructor.
    constexpr PortableUInt128& operator++() noexcept { return *this += 1; }
    constexpr PortableUInt128& operator--() noexcept { return *this -= 1; }

private:
    // Quotient and remainder, one bit at a time beyond 64 bits (the divisor is not zero).
    static constexpr void divide(PortableUInt128 a, PortableUInt128 b, PortableUInt128& q, PortableUInt128& r) noexcept
    {
        // When both operands fit in 64 bits, one machine-word division does the work and the loop
        // is skipped.
        if (a.hi_ == 0 && b.hi_ == 0) {
            q = a.lo_ / b.lo_;
            r = a.lo_ % b.lo_;
            return;
        }
        q = 0;
        r = 0;
        // Long division from the top bit down: r takes in the next bit of a, and b is subtracted
        // when it fits, setting that quotient bit. For 2^64 / 2^63, r becomes 1 at bit 64 and 2^63
        // at bit 1, where q gains 2 and r returns to 0.
        for (int bit = 127; bit >= 0; --bit) {
            // At most 127 bits of a have been taken in before any shift, so r is below 2^127 and
            // the shift loses nothing, even for a very large divisor.
            r = (r << 1) | ((a >> bit) & 1);
            if (r >= b) {
                r -= b;
                q |= PortableUInt128(1) << bit;
            }
        }
    }

    // The zero defaults matter: a default-constructed value is used as 0 in the unary minus.
    uint64_t hi_ = 0;
    uint64_t lo_ = 0;
};

// Two's complement over the unsigned pair; division truncates towards zero, as for the builtin.
class PortableInt128 {
public:
    constexpr PortableInt128() noexcept = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr PortableInt128(T v) noexcept // NOLINT(google-explicit-constructor): as the builtin
        : bits_(v)
    {
    }
    // Reinterprets the bits without a range check: a value of 2^127 or more becomes negative.
    explicit constexpr PortableInt128(PortableUInt128 bits) noexcept : bits_(bits) {}

    constexpr PortableUInt128 bits() const noexcept { return bits_; }
    // The sign is the top bit of the high word.
    constexpr bool negative() const noexcept { return (bits_.high() >> 63) != 0; }

    explicit constexpr operator bool() const noexcept { return bool(bits_); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    explicit constexpr operator T() const noexcept
    {
        // The low word is enough for negative values too: -5 has the low word 2^64 - 5, which
        // converts to int64_t as -5.
        return T(bits_.low());
    }

    friend constexpr PortableInt128 operator+(PortableInt128 a, PortableInt128 b) noexcept
    {
        // Two's complement lets the unsigned sum serve signed values as well; the same holds for
        // the difference and the product below. Overflow wraps.
        return PortableInt128(a.bits_ + b.bits_);
    }
    friend constexpr PortableInt128 operator-(PortableInt128 a, PortableInt128 b) noexcept
    {
        return PortableInt128(a.bits_ - b.bits_);
    }
    friend constexpr PortableInt128 operator*(PortableInt128 a, PortableInt128 b) noexcept
    {
        return PortableInt128(a.bits_ * b.bits_);
    }
    friend constexpr PortableInt128 operator/(PortableInt128 a, PortableInt128 b) noexcept
    {
        // Divides the magnitudes and then applies the sign, which truncates towards zero: -7 / 2
        // is 7 / 2 = 3, negated to -3. The divisor must not be zero.
        const PortableInt128 q(magnitude(a) / magnitude(b));
        return a.negative() != b.negative() ? -q : q;
    }
    friend constexpr PortableInt128 operator%(PortableInt128 a, PortableInt128 b) noexcept
    {
        // The remainder takes the sign of the dividend, so that (a / b) * b + a % b gives a again:
        // -7 % 2 is -1, and -3 * 2 - 1 is -7.
        const PortableInt128 r(magnitude(a) % magnitude(b));
        return a.negative() ? -r : r;
    }
    friend constexpr PortableInt128 operator&(PortableInt128 a, PortableInt128 b) noexcept
    {
        return PortableInt128(a.bits_ & b.bits_);
    }
    friend constexpr PortableInt128 operator|(PortableInt128 a, PortableInt128 b) noexcept
    {
        return PortableInt128(a.bits_ | b.bits_);
    }
    constexpr PortableInt128 operator-() const noexcept { return PortableInt128(-bits_); }

    friend constexpr bool operator==(PortableInt128 a, PortableInt128 b) noexcept { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(PortableInt128 a, PortableInt128 b) noexcept { return a.bits_ != b.bits_; }
    friend constexpr bool operator<(PortableInt128 a, PortableInt128 b) noexcept
    {
        // With equal signs the unsigned order of the bits is also the signed order: -1 is all ones
        // and -2 is one less.
        return a.negative() != b.negative() ? a.negative() : a.bits_ < b.bits_;
    }
    friend constexpr bool operator>(PortableInt128 a, PortableInt128 b) noexcept { return b < a; }
    friend constexpr bool operator<=(PortableInt128 a, PortableInt128 b) noexcept { return !(b < a); }
    friend constexpr bool operator>=(PortableInt128 a, PortableInt128 b) noexcept { return !(a < b); }

    constexpr PortableInt128& operator+=(PortableInt128 b) noexcept { return *this = *this + b; }
    constexpr PortableInt128& operator-=(PortableInt128 b) noexcept { return *this = *this - b; }
    constexpr PortableInt128& operator*=(PortableInt128 b) noexcept { return *this = *this * b; }
    constexpr PortableInt128& operator/=(PortableInt128 b) noexcept { return *this = *this / b; }
    constexpr PortableInt128& operator%=(PortableInt128 b) noexcept { return *this = *this % b; }
    constexpr PortableInt128& operator++() noexcept { return *this += 1; }
    constexpr PortableInt128& operator--() noexcept { return *this -= 1; }

private:
    // Returned unsigned because the magnitude of the lowest value, 2^127, has no positive signed
    // counterpart.
    static constexpr PortableUInt128 magnitude(PortableInt128 v) noexcept { return v.negative() ? -v.bits_ : v.bits_; }

    PortableUInt128 bits_;
};

// Defined here because v.bits() needs the complete signed class.
constexpr PortableUInt128::PortableUInt128(const PortableInt128& v) noexcept : PortableUInt128(v.bits()) {}

#if defined(__SIZEOF_INT128__) && !defined(ORVANE_PORTABLE_INT128)
// __extension__ keeps pedantic builds from warning about a type outside the standard.
__extension__ typedef unsigned __int128 UInt128;
__extension__ typedef __int128 Int128;
#else
using UInt128 = PortableUInt128;
using Int128 = PortableInt128;
#endif

} // namespace orvane::platform
