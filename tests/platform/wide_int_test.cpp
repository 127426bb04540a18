// The portable 128-bit integers, which serve where the compiler has none (i386, armhf): every
// operation against the compiler's own __int128 over a table of edge values, where it has one,
// and against worked values everywhere.
#include "platform/wide_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orvane::platform;

namespace {

// A word with all bits set: adding one to it must carry into the next word.
constexpr uint64_t kMax = UINT64_MAX;

// Edge values as (high, low) words: zero, one, word boundaries, signs, powers of ten, 96 bits.
const std::vector<PortableUInt128>& edgeValues()
{
    // Built once, at the first call. The 23 entries are also read as signed values, where a high
    // word of kMax means negative: (kMax, kMax - 9999) is -10000 and (kMax, kMax - 1) is -2. A new
    // entry is paired with every other one without further changes.
    static const std::vector<PortableUInt128> values = {
        PortableUInt128::fromWords(0, 0),
        PortableUInt128::fromWords(0, 1),
        PortableUInt128::fromWords(0, 2),
        PortableUInt128::fromWords(0, 3),
        PortableUInt128::fromWords(0, 7),
        PortableUInt128::fromWords(0, 10),
        PortableUInt128::fromWords(0, 10000),
        PortableUInt128::fromWords(0, 0xFFFFFFFFu),
        PortableUInt128::fromWords(0, 0x100000000u),
        PortableUInt128::fromWords(0, 10000000000000000000u),
        PortableUInt128::fromWords(0, uint64_t(INT64_MAX)),
        PortableUInt128::fromWords(0, uint64_t(INT64_MAX) + 1),
        PortableUInt128::fromWords(0, kMax),
        PortableUInt128::fromWords(1, 0),
        PortableUInt128::fromWords(1, kMax),
        PortableUInt128::fromWords(0xFFFFFFFFu, kMax), // 2^96 - 1, the largest decimal mantissa
        PortableUInt128::fromWords(0x100000000u, 0),   // 2^96
        PortableUInt128::fromWords(0x0123456789ABCDEFu, 0xFEDCBA9876543210u),
        PortableUInt128::fromWords(uint64_t(INT64_MAX), kMax), // the largest signed value
        PortableUInt128::fromWords(uint64_t(INT64_MAX) + 1, 0), // the smallest signed value
        PortableUInt128::fromWords(kMax, kMax - 9999),
        PortableUInt128::fromWords(kMax, kMax - 1),
        PortableUInt128::fromWords(kMax, kMax), // -1 as a signed value
    };
    return values;
}

std::string hex(PortableUInt128 v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Goes from the top four bits down to the lowest, giving 32 digits with leading zeros kept. It
    // uses the shift under test, so a wrong >> shows up in these texts as well.
    for (int shift = 124; shift >= 0; shift -= 4)
        s.push_back(digits[unsigned(v >> shift) & 15]);
    return s;
}

TEST(WideIntTest, WorkedValues)
{
    // 2^64 × 10^19 / 7 and its remainder, (2^96 - 1)², shifts across the word boundary.
    const PortableUInt128 big = PortableUInt128::fromWords(1, 0) * 10000000000000000000u;
    // 10^19 is 0x8ac7230489e80000 and fits one word, so the product is that word in the high half
    // with nothing lost.
    EXPECT_EQ(hex(big), "8ac7230489e800000000000000000000");
    EXPECT_EQ(hex(big / 7), "13d34e253845b6db6db6db6db6db6db6");
    // 2^64 leaves 2 when divided by 7 and 10^19 leaves 3, so the product leaves 2 * 3 = 6.
    EXPECT_EQ(unsigned(big % 7), 6u);
    const PortableUInt128 m = PortableUInt128::fromWords(0xFFFFFFFFu, kMax);
    // The full square is 2^192 - 2^97 + 1. Multiplication keeps the low 128 bits, which are 2^128
    // - 2^97 + 1.
    EXPECT_EQ(hex(m * m), "fffffffe000000000000000000000001");
    // 100 - 64 = 36, so the bit lands at position 36 of the high word; the next line moves a bit
    // the other way, from the high word to the top of the low one.
    EXPECT_EQ(hex(PortableUInt128(1) << 100), "00000010000000000000000000000000");
    EXPECT_EQ(hex(PortableUInt128::fromWords(1, 0) >> 1), "00000000000000008000000000000000");
    // product takes two 64-bit factors and loses nothing: the square is 2^128 - 2^65 + 1, which
    // still fits.
    EXPECT_EQ(hex(PortableUInt128::product(kMax, kMax)), "fffffffffffffffe0000000000000001");
    // A negative int fills the high word with ones too. The next line reaches the same value by
    // borrowing from the high word.
    EXPECT_EQ(hex(PortableUInt128(-1)), "ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(hex(PortableUInt128(0) - 1), "ffffffffffffffffffffffffffffffff");
    // Signed: truncation towards zero, remainders with the dividend's sign, the order.
    EXPECT_EQ(int64_t(PortableInt128(-7) / 2), -3);
    EXPECT_EQ(int64_t(PortableInt128(-7) % 2), -1);
    EXPECT_EQ(int64_t(PortableInt128(7) / -2), -3);
    EXPECT_EQ(int64_t(PortableInt128(7) % -2), 1);
    EXPECT_TRUE(PortableInt128(-1) < PortableInt128(0));
    // Twice INT64_MIN is -2^64, which needs the high word; cut to 64 bits it would be 0 and
    // compare greater.
    EXPECT_TRUE(PortableInt128(INT64_MIN) * 2 < PortableInt128(INT64_MIN));
    // Both high words are all ones, so the low words decide: 1 against 0x8000000000000000. They
    // must be compared as unsigned even though the whole values are signed.
    EXPECT_TRUE(-PortableInt128(PortableUInt128(kMax)) < PortableInt128(INT64_MIN));
    EXPECT_EQ(hex(PortableUInt128(PortableInt128(-2) * 3)), "fffffffffffffffffffffffffffffffa");
    // Narrowing keeps the low bits; the truth value is "not zero".
    EXPECT_EQ(uint32_t(PortableUInt128::fromWords(5, 0x1234567890u)), 0x34567890u);
    EXPECT_FALSE(bool(PortableUInt128::fromWords(0, 0)));
    // The low word is zero here, so a test of that word alone would give false.
    EXPECT_TRUE(bool(PortableUInt128::fromWords(1, 0)));
    // Usable in constant expressions, as the decimal mantissa limit is.
    constexpr PortableUInt128 limit = PortableUInt128(1) << 96;
    // Bit 96 is bit 32 of the high word. The static_assert makes the compiler work it out, so a
    // shift that is not constexpr fails the build.
    static_assert(limit.high() == 0x100000000u && limit.low() == 0);
}

#if defined(__SIZEOF_INT128__)

// __int128 is not standard C++; __extension__ keeps pedantic warnings quiet about it.
__extension__ typedef unsigned __int128 BuiltinU;
__extension__ typedef __int128 BuiltinI;

// The high word is widened before the shift, since shifting a 64-bit value by 64 is undefined.
BuiltinU builtin(PortableUInt128 v) { return (BuiltinU(v.high()) << 64) | v.low(); }

// Every pair of edge values through every operation, unsigned and signed, against the builtin.
TEST(WideIntTest, EveryOperationAsTheBuiltinTypes)
{
    int checked = 0;
    for (const PortableUInt128& a : edgeValues()) {
        const BuiltinU ua = builtin(a);
        // The same 128 bits read as signed, to match sa below.
        const BuiltinI ia = BuiltinI(ua);
        const PortableInt128 sa(a);
        EXPECT_EQ(builtin(~a), BuiltinU(~ua));
        EXPECT_EQ(builtin(-a), BuiltinU(-ua));
        // Compared with the unsigned negation, which has the same bits: negating the smallest
        // signed value would overflow the builtin type, which is undefined.
        EXPECT_EQ(builtin((-sa).bits()), BuiltinU(-ua));
        EXPECT_EQ(uint64_t(a), uint64_t(ua));
        EXPECT_EQ(int32_t(sa), int32_t(ia));
        EXPECT_EQ(bool(a), bool(ua));
        // The counts sit on and beside the 32-bit and 64-bit boundaries. Zero matters because a
        // carry between words computed as a shift by 64 - n would become a shift by 64. 127 is the
        // largest count defined for the builtin type.
        for (int n : {0, 1, 31, 32, 63, 64, 65, 96, 100, 127}) {
            EXPECT_EQ(builtin(a << n), BuiltinU(ua << n)) << hex(a) << " << " << n;
            EXPECT_EQ(builtin(a >> n), BuiltinU(ua >> n)) << hex(a) << " >> " << n;
        }
        for (const PortableUInt128& b : edgeValues()) {
            const BuiltinU ub = builtin(b);
            const BuiltinI ib = BuiltinI(ub);
            const PortableInt128 sb(b);
            const std::string where = hex(a) + " " + hex(b);
            EXPECT_EQ(builtin(a + b), BuiltinU(ua + ub)) << where;
            EXPECT_EQ(builtin(a - b), BuiltinU(ua - ub)) << where;
            EXPECT_EQ(builtin(a * b), BuiltinU(ua * ub)) << where;
            EXPECT_EQ(builtin(a & b), BuiltinU(ua & ub)) << where;
            EXPECT_EQ(builtin(a | b), BuiltinU(ua | ub)) << where;
            EXPECT_EQ(builtin(a ^ b), BuiltinU(ua ^ ub)) << where;
            EXPECT_EQ(a == b, ua == ub) << where;
            EXPECT_EQ(a != b, ua != ub) << where;
            EXPECT_EQ(a < b, ua < ub) << where;
            EXPECT_EQ(a <= b, ua <= ub) << where;
            EXPECT_EQ(a > b, ua > ub) << where;
            EXPECT_EQ(a >= b, ua >= ub) << where;
            // In two's complement the low 128 bits of a sum or product are the same signed or
            // unsigned, so the unsigned builtin gives the expected bits where a signed one could
            // overflow.
            EXPECT_EQ(builtin((sa + sb).bits()), BuiltinU(ua + ub)) << where;
            EXPECT_EQ(builtin((sa * sb).bits()), BuiltinU(ua * ub)) << where;
            // Here signedness does matter: all ones is the largest unsigned value but is -1 as a
            // signed one, below zero.
            EXPECT_EQ(sa < sb, ia < ib) << where;
            EXPECT_EQ(sa <= sb, ia <= ib) << where;
            EXPECT_EQ(sa > sb, ia > ib) << where;
            EXPECT_EQ(sa >= sb, ia >= ib) << where;
            EXPECT_EQ(sa == sb, ia == ib) << where;
            // Dividing by zero is undefined for the builtin type, so it has no answer to compare
            // with.
            if (ub != 0) {
                EXPECT_EQ(builtin(a / b), BuiltinU(ua / ub)) << where;
                EXPECT_EQ(builtin(a % b), BuiltinU(ua % ub)) << where;
                // The one signed quotient that overflows (the smallest value by -1) is left out.
                const bool overflows = ib == -1 && ia == BuiltinI(BuiltinU(1) << 127);
                // Only the signed checks are skipped for this pair; the unsigned division of the
                // same bits has been checked above. The remainder goes too, as the builtin one is
                // undefined whenever its quotient overflows.
                if (!overflows) {
                    EXPECT_EQ(builtin((sa / sb).bits()), BuiltinU(ia / ib)) << where;
                    EXPECT_EQ(builtin((sa % sb).bits()), BuiltinU(ia % ib)) << where;
                }
            }
            ++checked;
        }
    }
    // 23 * 23 = 529 pairs, which shows that both loops ran to their end.
    EXPECT_EQ(checked, int(edgeValues().size() * edgeValues().size()));
}

// Conversions from every integer type, as the builtin ones.
TEST(WideIntTest, ConversionsAsTheBuiltinTypes)
{
    // The source type decides how the upper bits are filled: negative signed values extend with
    // ones, even into the unsigned type, and unsigned ones such as 250 with zeros.
    EXPECT_EQ(builtin(PortableUInt128(int8_t(-5))), BuiltinU(int8_t(-5)));
    EXPECT_EQ(builtin(PortableUInt128(uint8_t(250))), BuiltinU(uint8_t(250)));
    EXPECT_EQ(builtin(PortableUInt128(int32_t(INT32_MIN))), BuiltinU(int32_t(INT32_MIN)));
    EXPECT_EQ(builtin(PortableUInt128(uint32_t(UINT32_MAX))), BuiltinU(uint32_t(UINT32_MAX)));
    EXPECT_EQ(builtin(PortableUInt128(INT64_MIN)), BuiltinU(INT64_MIN));
    EXPECT_EQ(builtin(PortableUInt128(kMax)), BuiltinU(kMax));
    EXPECT_EQ(builtin(PortableInt128(INT64_MIN).bits()), BuiltinU(BuiltinI(INT64_MIN)));
    // All 64 bits are set, yet the source is unsigned, so the signed result is 2^64 - 1 with a
    // zero high word, and not -1.
    EXPECT_EQ(builtin(PortableInt128(kMax).bits()), BuiltinU(BuiltinI(kMax)));
    // Narrowing keeps the low bits: -129 ends in 0x7F and gives 127, and 70000 - 65536 gives 4464.
    EXPECT_EQ(int8_t(PortableInt128(-129)), int8_t(BuiltinI(-129)));
    EXPECT_EQ(uint16_t(PortableInt128(70000)), uint16_t(BuiltinI(70000)));
}

#else

// Keeps the same test name in both builds, so the comparison is reported as skipped instead of
// vanishing. WorkedValues lies outside the #if and still checks the portable types here.
TEST(WideIntTest, EveryOperationAsTheBuiltinTypes)
{
    GTEST_SKIP() << "this compiler has no __int128 to compare with";
}

#endif

} // namespace
