#!/usr/bin/env python3
"""Writes the fuzz dictionaries: the tokens of the lenient grammar, each both as bytes (for the
8-bit text mode) and as UTF-16LE code units, and for the loader the byte-order marks and zlib
headers. Run from anywhere: fuzz/make_dicts.py."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

TOKENS = [
    "{", "}", "[", "]", ":", "=", ":=", ",", ";", "\"", "'", "''", "#", "#$", "$", "-", ".", "e", "E",
    "+", "\\", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u", "\\u00e9", "\\ud83d",
    "\\ude00", "\\x", "\\x41", "true", "false", "null", "True", "nil", "\"\":", "{\"a\":", "[{", "}]",
    "[[", "]]", "{}", "[]", "1e999", "1.5-3", "2147483648", "9223372036854775808", "$FF",
    "$80000000", "#13#10", "#$41", "#123456", "'It''s'", "0.25", "-0", "007", " ", "\t", "\r\n",
    "\u03b1", "\u03b2", "\u20ac", "\u00e9",
]

LOAD_EXTRA = [b"\xff\xfe", b"\xef\xbb\xbf", b"\xfe\xff", b"\x78\x9c", b"\x78\x01", b"\x78\xda", b"\x00",
              b"\xc3\xa9", b"\xf0\x9f\x98\x80", b"\xe2\x82\xac", b"\x80", b"\xc3"]

# Forms that UTF-8 after a byte-order mark reads otherwise than the code page does.
BYTES_EXTRA = [b"\xc0\xa2", b"\xc1\xbb", b"\xe0\x81\x9b", b"\xf0\x80\x80\xa2", b"\xc0\x80", b"\xed\xa0\x80",
               b"\xf4\x90\x80\x80", b"\xf8\x88", b"\xe9", b"\x9d"]

# Separators between elements, and what makes a guess of one go wrong.
PARALLEL_EXTRA = [b"},{", b"],[", b"\",\"", b"\":", b"'\"'", b"\"]],", b" , ", b"\n,\n"]

TREE_EXTRA = ["(str)", "(null)", "(bool)", "(i16)", "(i32)", "(i64)", "(f64)", "@1", "<0..", "#0", "???",
              "[var#", " ..."]


def esc(data):
    return "".join(chr(b) if 0x20 <= b < 0x7F and b not in (0x22, 0x5C) else f"\\x{b:02X}" for b in data)


def write(name, entries):
    seen, lines = set(), [f"# Tokens for fuzz_{name}; written by make_dicts.py."]
    for data in entries:
        if data and data not in seen:
            seen.add(data)
            lines.append(f"\"{esc(data)}\"")
    with open(os.path.join(HERE, f"{name}.dict"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{name}.dict: {len(lines) - 1} entries")


def text_entries(tokens):
    out = []
    for t in tokens:
        try:
            out.append(t.encode("cp1252"))
        except UnicodeEncodeError:
            pass
        out.append(t.encode("utf-16-le", "surrogatepass"))
    return out


def main():
    write("parse", text_entries(TOKENS))
    write("roundtrip", text_entries(TOKENS))
    write("load", [t.encode("utf-8") for t in TOKENS] + LOAD_EXTRA)
    write("bytes", [t.encode("utf-8") for t in TOKENS] + [t.encode("cp1252", "replace") for t in TOKENS] +
          LOAD_EXTRA + BYTES_EXTRA)
    write("tree", text_entries(TOKENS + TREE_EXTRA))
    write("parallel", [t.encode("utf-8") for t in TOKENS] + LOAD_EXTRA + PARALLEL_EXTRA)


if __name__ == "__main__":
    main()
