#!/usr/bin/env python3
"""Writes orvane/pow5_table.h: for each decimal exponent q from -342 to 308, 5^q scaled by a power
of two into [2^127, 2^128), truncated, as two 64-bit halves. Run from anywhere:
scripts/make_pow5_table.py."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
LOW, HIGH = -342, 308


def scaled(q):
    """floor(5^q * 2^s) for the s that puts it in [2^127, 2^128)."""
    if q >= 0:
        p = 5 ** q
        z = p.bit_length()
        return p << (128 - z) if z <= 128 else p >> (z - 128)
    p = 5 ** -q
    z = p.bit_length()  # 2^(z-1) < p < 2^z, so 2^(z+127) / p lies in (2^127, 2^128)
    return (1 << (z + 127)) // p


def main():
    lines = [
        "// 5^q scaled by a power of two into [2^127, 2^128) and truncated, for q = kPow5Low ..",
        "// kPow5High, high half first: T(q) <= 5^q * 2^s < T(q) + 1 with s = 127 - floor(log2(5^q)).",
        "// Written by scripts/make_pow5_table.py.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace orvane {",
        "",
        f"inline constexpr int kPow5Low = {LOW};",
        f"inline constexpr int kPow5High = {HIGH};",
        f"inline constexpr uint64_t kPow5Scaled[{2 * (HIGH - LOW + 1)}] = {{",
    ]
    for q in range(LOW, HIGH + 1):
        c = scaled(q)
        assert (1 << 127) <= c < (1 << 128)
        lines.append(f"    0x{c >> 64:016X}u, 0x{c & ((1 << 64) - 1):016X}u, // {q}")
    lines += ["};", "", "} // namespace orvane", ""]
    with open(os.path.join(HERE, "..", "orvane", "pow5_table.h"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
