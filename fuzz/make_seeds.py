#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small inputs for every branch of the lenient
grammar, every parser message, every encoding and compression case of the loader, and the tree's
commands. Seeds are named seed-*; other files in the corpus folders (crash-* regressions found by
fuzzing) are left alone. Run from anywhere: fuzz/make_seeds.py [data-folder]."""

import hashlib
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "shared", "data")

# Mode bits of the text targets (fuzz_support.h, parse_fuzzer.cpp).
ARRAY_OBJECTS, CLEARED, EIGHT_BIT, DOC_ARRAYS, UTF8_CP = 0x01, 0x02, 0x04, 0x08, 0x10

Q = '"'


def deep(opener, closer, n, inner="1"):
    return opener * n + inner + closer * n


# Texts for the parser, one or a few per branch of the grammar and per message.
TEXTS = [
    # Blanks, braces and separators.
    "", "   \t\r\n", "{", "{}", "{\"a\":1}", "{\"a\":1} x", "{\"a\":1}   ", "{\"a\":1}}",
    "a=1;b=2", "{a:1 b:2}", "{\"a\"=1,\"b\":=2}", "{\"a\":1,}", "{\"a\":[1,2,]}", "{\"a\":}",
    "{\"a\":;\"b\":2}", "{\"a\"\0:\0 1}", "{\"a\":1;\"b\":2,\"c\":3 \"d\":4}", "{,}", "{\"a\":,}",
    "{\"a\"::1}", "{\"a\"==1}", ";;;", "{;}",
    # Keys: quoted, Pascal, bare, with escapes, empty, equal under narrowing, repeated.
    "{'k':1,#65:2,#$42:3,'a'#39'b':4}", "{k\\n:1}", "{k\\:1}", "{k\\u0041:1}", "{\"\":1}", "{:1}",
    "{\"\u03b1\":1,\"\u03b2\":2}", "{\"b\":1,\"a\":2,\"b\":3}", "{\"a\":{\"x\":1},\"a\":{\"y\":2}}",
    "{\"a\":{\"b\":1}}", "{\"a\":1,\"a\":{\"x\":1}}", "{\"a\":{\"x\":1},\"a\":1}", "{\"a\":[1],\"a\":{}}",
    "{\"k\\\"q\":1,\"k\\\\\":2}", "{\"caf\u00e9\":1,\"cafe\":2,\"\u20ac\":3,\"\ud800\":4,\"\udfff\":5}",
    # Words.
    "{\"t\":true,\"f\":false,\"n\":null,\"T\":True,\"N\":NULL,\"nil\":nil,\"w\":abc,\"x\":truex}",
    "{\"w\":ab\\u0041}", "{\"w\":ab\\}", "{\"w\":a/b.c@d}",
    # Quoted strings and their escapes.
    "{\"a\":\"x\"}", "{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", "{\"s\":\"\\u00e9\\x41\\u00E9\\xfF\"}",
    "{\"s\":\"\\ud83d\\ude00\"}", "{\"s\":\"\\ud83d\"}", "{\"s\":\"\\q\"}", "{\"s\":\"\\u12\"}",
    "{\"s\":\"\\u12G4\"}", "{\"s\":\"\\x4\"}", "{\"s\":\"\\xZZ\"}", "{\"s\":\"abc", "{\"s\":\"abc\\",
    "{\"s\":\"\\u\"}", "{\"s\":\"a\nb\tc\"}", "{\"s\":\"\u0000\u001f\u007f\"}",
    # Pascal strings.
    "{\"s\":'It''s'#13#10'done'}", "{\"s\":'It''s'#32#$41}", "{\"s\":#123456}", "{\"s\":#$00410}",
    "{\"s\":#$G1}", "{\"s\":#}", "{\"s\":#$}", "{\"s\":''}", "{\"s\":'unterminated}",
    "{\"s\":'a'#65'b'#$4A}", "{\"s\":'a''}", "{\"s\":#65536#99999#$FFFF}", "{\"s\":'\\n'}",
    "{\"s\":'a' 'b'}",
    # Numbers.
    "{\"n\":[127,128,-1,2147483647,2147483648,-2147483648,-0,-,007]}",
    "{\"h\":[$7F,$FF,$80000000,$7FFFFFFFFFFFFFFF,$ffffffffffffffff]}", "{\"h\":$}", "{\"h\":$G}",
    "{\"h\":$1G}", "{\"h\":$-1}",
    "{\"f\":[1e2,1.5e3,1.,1e,-.5,0.25,1E+5,1e-5]}", "{\"f\":1.5-3}", "{\"f\":1e5e5}", "{\"f\":-e5}",
    "{\"f\":1.2.3}", "{\"f\":[1e999,-1e999,1e-400,4.9e-324]}", "{\"f\":1+2}", "{\"f\":.5}",
    "{\"n\":9223372036854775807,\"m\":9223372036854775808,\"o\":99999999999999999999}",
    "{\"n\":-9223372036854775808,\"p\":-9223372036854775809}", "{\"n\":123456789012345678901234567890e-10}",
    "{\"f\":0.1,\"g\":1e15,\"h\":1e16,\"i\":0.0001,\"j\":0.00001,\"k\":-1.5e-7,\"l\":-0.0}",
    # Arrays and the typing of their elements.
    "{\"a\":[1,2,3]}", "[1,200]", "[1,2.5]", "[1,\"x\"]", "[]", "[null]", "[{},{}]", "[[1],[2]]",
    "[1.5,3000000000]", "[3000000000,1.5]", "[true,false]", "[\"a\",\"b\"]", "[1,true]",
    "[[1],[2.5]]", "[[],[]]", "[{\"a\":[{\"b\":[]}]}]", "[1,null]", "[3000000000,1]", "[2.5,1]",
    "[\"s\",{}]", "[{},1]", "[[1],[1]]", "[[1],[\"a\"]]", "[1 2 3]", "[1;2;3]", "[,,]", "[;]",
    "{\"a\":[{\"b\":[1,{\"c\":[2,[3,{\"d\":4}]]}]}]}",
    # Container errors and end checks.
    "{\"a\":[1}", "{\"a\":1]", "{\"a\":{\"b\":[1", "{\"a\":1", "]", "}", "[}", "{]", "[[[", "{{{",
    "{\"a\":[1,{\"b\":2]}", "{\"a\":{\"b\":[]}}]", "{\"a\":[]}}", "{}{}", "{} x",
    "{\"aaaaaaaaaaaaaaaa\":1} trailing text here, long enough to be cut", "{\"a\":1}\u0001\u0002 x",
    "{\"long key with many characters\":[1,2,3,4,5,6,7,8,9,10}", "x", "1", "\"str\"", "'str'",
    # Root arrays without braces.
    "[1,2]", " [1,2]", "[1,2] x", "[[[]]]",
    # Document-array mode (with a caller's array under "" and "a").
    "{\"a\":[{\"x\":1},{\"y\":[1,{\"z\":2}]}]}", "{\"a\":[1]}", "{\"a\":[[1]]}", "{\"a\":[{},\"s\"]}",
    "[{\"x\":1}]", "{\"\":[{\"k\":'v'},{}]}", "{\"a\":[{\"b\":[{}]},{}]}", "{\"a\":[{]}",
    "{\"a\":[{\"a\":[{}]}]}", "{\"a\":[true]}", "{\"a\":[$1]}", "{\"a\":[#65]}", "{\"a\":[-1]}",
    "{\"a\":[{}]", "{\"a\":[{\"q\":\"}\"}]}",
    # Nesting.
    deep("[", "]", 100), deep("{\"a\":", "}", 100), deep("[{\"k\":", "}]", 50), deep("{a:[", "]}", 50),
    deep("[", "", 64), deep("{\"a\":", "", 64), deep("[", "]", 33, "[]"), deep("[", "", 12),
    # Many keys: past the first 32 records, and past the small scan into the hash index.
    "{" + ",".join(f"\"k{i}\":{i}" for i in range(40)) + "}",
    "{" + ",".join(f"\"key{i:04d}\":[{i},\"v{i}\"]" for i in range(200)) + "}",
    "{" + ",".join(f"\"k{i}\":{{\"x\":{i}}}" for i in range(70)) + "}",
]


def real_excerpts():
    out = []
    for name in ("twitter.json", "citm_catalog.json", "canada.json"):
        path = os.path.join(DATA, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                out.append(f.read(3000))
    return out


def text_bytes(text, mode):
    if mode & EIGHT_BIT:
        try:
            return bytes([mode]) + text.encode("cp1252")
        except UnicodeEncodeError:
            return None
    return bytes([mode]) + text.encode("utf-16-le", "surrogatepass")


def text_seeds(texts, extra_modes):
    seeds = []
    for i, text in enumerate(texts):
        modes = [0x00, EIGHT_BIT]
        if any(c in text for c in "{["):
            modes.append(extra_modes[i % len(extra_modes)])
        if any(ord(c) > 127 for c in text):
            modes.append(UTF8_CP)
        for mode in modes:
            data = text_bytes(text, mode)
            if data is not None:
                seeds.append(data)
    return seeds


def load_seeds():
    UTF8, JSONZ, HERE_Z, UPPER = 0x01, 0x02, 0x04, 0x08
    z = zlib.compress(b"{\"a\":1}")
    u16 = lambda s: s.encode("utf-16-le", "surrogatepass")
    plain = [
        b"", b"\xff\xfe", b"\xef\xbb\xbf", b"\xff", b"\xfe\xff" + "[1]".encode("utf-16-be"),
        b"\xff\xfe" + u16("[1,2]"), b"\xff\xfe" + u16("{\"a\":1}") + b"\x7d",
        b"\xff\xfe" + u16("{\"a\":\"\u20ac\ud83d\ude00\"}"), b"\xef\xbb\xbf[1,2]", b"[1,2]", b" [1,2]",
        b"\xef\xbb\xbf{\"a\":\"\xc3\xa9\"}", b"\xef\xbb\xbf{\"a\":\"\xf0\x9f\x98\x80\"}",
        b"\xef\xbb\xbf{\"a\":\"\xc3\"}", b"\xef\xbb\xbf{\"a\":\"\xe2\x82\"}", b"\xef\xbb\xbf{\"a\":1}\x00x",
        b"\xef\xbb\xbf\xbf\xbf", b"{\"a\":1}\x00garbage", b"{\"caf\xe9\":\"\x80\x81\x8d\x8f\x90\x9d\"}",
        b"\"str\"", b"{\"f\":1.5-3}", b"{\"a\":[1}", b"{\"a\":{\"b\":[1", b"[\"x\",\"y\"]",
        b"{\"s\":\"a\\r\\nb\"}", b"\x00{\"a\":1}", b"\xff\xfe\x00\x00", b"\xef\xbb\xbf\xed\xa0\x80",
    ]
    seeds = [bytes([0]) + p for p in plain]
    seeds += [bytes([UTF8]) + p for p in plain[8:20]]
    seeds += [bytes([JSONZ | HERE_Z]) + p for p in plain[:12]]
    seeds += [bytes([JSONZ]) + s for s in (
        z, z[:-4], z[:5], z + b"trailing bytes", z[:-1] + bytes([z[-1] ^ 1]), b"xx" + z[2:], b"",
        zlib.compress(b"\xff\xfe" + u16("{\"a\":[1,2]}")), zlib.compress(b"[" + b"1," * 5000 + b"1]", 9),
        zlib.compress(b"\xef\xbb\xbf[\"\xc3\xa9\"]"), zlib.compress(b"{\"a\":1}")[2:-4],
        b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\x56\x4a\x54\xb2\x32\xac\x05\x00",
        zlib.compress(b"{\"a\":1}") + zlib.compress(b"{\"b\":2}"), b"\x78\x9c", b"\x78\x01\x01\x00\x00\xff\xff")]
    seeds += [bytes([JSONZ | UPPER]) + b"{\"a\":1}", bytes([JSONZ | UPPER]) + z]
    # JSON Lines and comments, by the name.
    LINES, COMMENTS = 0x10, 0x20
    records = [b"{\"a\":1}\n{\"a\":2}\n", b"{\"a\":1}\r\n\r\n[2]\n3\n\"x\"", b"{\"a\":1}\n{\"a\":2\n{\"a\":3}",
               b"{\"a\":1} x\n", b"[1,2}\n", b"\xff\xfe" + u16("{\"a\":1}\n{\"b\":$}\n"), b"\n\n", b"{\"a\":\"\\q\"}\n"]
    commented = [b"// c\n{\"a\":1 /* d */}", b"{\"a\":\"//\", 'b//': '/*'} /* open", b"/**/{/*\n*/\"a\"://\n1}",
                 b"\xff\xfe" + u16("// c\n{\"a\":1}")]
    seeds += [bytes([UTF8 | LINES]) + r for r in records]
    seeds += [bytes([UTF8 | COMMENTS]) + c for c in commented]
    seeds += [bytes([UTF8 | LINES | COMMENTS]) + b"{\"a\":1} // one\n/* two */\n{\"a\":2}\n"]
    seeds += [bytes([UTF8 | LINES | JSONZ | HERE_Z]) + records[0], bytes([UTF8 | LINES | JSONZ]) + zlib.compress(records[1])[:-3]]
    return seeds


def bytes_seeds(texts):
    # File contents as they are: each text as UTF-8 with and without a byte-order mark, in
    # Windows-1252 where it can be, as UTF-16LE with its mark; then the forms that decode
    # otherwise than they read (overlong, cut off, surrogates, beyond U+10FFFF, zero bytes).
    seeds = []
    u16 = lambda s: s.encode("utf-16-le", "surrogatepass")
    for i, text in enumerate(texts):
        utf8 = text.encode("utf-8", "surrogatepass")
        seeds += [utf8, b"\xef\xbb\xbf" + utf8]
        try:
            seeds.append(text.encode("cp1252"))
        except UnicodeEncodeError:
            pass
        if i % 3 == 0 or any(ord(c) > 127 for c in text):
            seeds.append(b"\xff\xfe" + u16(text))
    odd = [
        b"{\"a\":\"\xc0\xa2\"}", b"\xef\xbb\xbf{\"a\":\"\xc0\xa2x\"}", b"\xef\xbb\xbf\xc1\xbb\"a\":1}",
        b"\xef\xbb\xbf\xe0\x81\x9b1,2]", b"\xef\xbb\xbf{\"a\xf0\x80\x80\xa2:1}", b"\xef\xbb\xbf{a:\xc0\x80}",
        b"\xef\xbb\xbf{\"a\":\"\xe0\xa0\x80\xf0\x9f\x98\x80\xf4\x90\x80\x80\xed\xa0\x80\xf8\x88\"}",
        b"{\"a\":\"\xe0\xa0\x80\xf0\x9f\x98\x80\xf4\x90\x80\x80\xed\xa0\x80\xf8\x88\"}",
        b"{\"\xc3\xa9\xc3\":\"\xe2\x82\"}", b"[\"\xf0\x9f\x98", b"[\"\xf0\x9f\x98\x80",
        b"\xef\xbb\xbf[\"\xf0\x9f", b"{\"\xc3\xa9\":1,\"\xe9\":2,\"\x80\":3,\"\xef\xbf\xbd\":4}",
        b"{\"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80 x\":\\q}",
        b"{\"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\":1,}} after",
        b"\xe2\x82\xac\xe2\x82\xac:\"\\u12\xe2\x82\xac\"", b"{\"a\":\"\\\xc3\xa9\"}", b"{\"a\":'\xc3\xa9'#\xc3\xa9}",
        b"[\"abc\x00def\"]", b"[\"abc\\\x00", b"[1,2\x00]", b"\xef\xbb\xbf[1,\xc3\x00]", b"[\"a", b"['a", b"[a\\",
        b"[1] \xc3\xa9x", b"[{\"a\":[1}", b"[1", b"[" + b"\xc3\xa9," * 40 + b"1}",
        b"{\"k\":\"" + "\u00e9".encode() * 30 + b"\"}", b"{\"k\":\"" + b"\xe9" * 30 + b"\"}",
        b"\xff\xfe" + u16("[1,\"\u20ac\"") + b"\x00", b"\xff\xfe" + u16("[\"\\"), b"\xff\xfe[",
        b"{\"s\":1.5-3,\"\xc3\xa9\":1}", b"[1.5e3,-0.0,123456789012345678901,1e400]",
    ]
    return seeds + odd


def lines_seeds(texts):
    # Each text with its items one to a line, and records of every kind and encoding, broken ones
    # too; under each mode (array objects, no flat record, code page 65001).
    u16 = lambda s: s.encode("utf-16-le", "surrogatepass")
    files = [
        b"{\"a\":1}\n{\"a\":2}\n", b"1\n2\n300\n-5\n", b"\"x\"\ntrue\n[1]\nnull\n[1,2.5]\n",
        b"{\"a\":1}\r\n\r\n  \n{\"a\":2}", b"{\"a\":1}\n{\"a\":2\n{\"a\":3}\n", b"[1,\n2]\n",
        b"1 \"\":{\"b\":2}\n2 x:3\n;x\n[1,2] \"\":\"s\"\n", b"{\"a\":1}x\n", b"\n\n{\"a\":\"\\q\"}\n",
        b"{\"\xe9\xe9\":$}\n", b"{\"a\":1}\n{\"\xc3\xa9\xc3\xa9\":$}\n", b"\xef\xbb\xbf{\"a\":1}\n\xc0\xa0{\"b\":2}\n\xc0\xa0\n[1,\xc0\xa2x\xc0\xa2]\n",
        b"\xef\xbb\xbf\"\xc3\xa9\"\n{\"\xf0\x9f\x98\x80\":[{}]}\n", b"\xff\xfe" + u16("{\"a\":1}\n{\"a\":$}\n\u20ac\n"),
        b"{}\n[]\n{\"a\":[1,{\"b\":[]}]}\n\"s\"\n", b"1\n1.5\n3000000000\n", b"1\n\x00\n2\n", b"{a=1;b=2}\n{a=3}\n",
    ]
    for text in texts[:60]:
        files.append(text.replace(",", "\n").encode("utf-8", "surrogatepass"))
    return [bytes([mode]) + f for f in files for mode in (0, 1, 2, 0x10)]


def tree_seeds(texts):
    # mode byte, pattern length byte (mod 8), the pattern, the text as UTF-16 or 8-bit bytes.
    patterns = [b"", b"(str)", b"#1", b"a", b"null", b"{", b"obj", b"@1", b"true", b"?", b"XYZ", b"]"]
    seeds = []
    for i, text in enumerate(texts):
        pattern = patterns[i % len(patterns)]
        mode = (i * 5) & 0x17
        body = text_bytes(text, mode)
        if body is None:
            mode &= ~EIGHT_BIT
            body = text_bytes(text, mode)
        seeds.append(bytes([mode, len(pattern)]) + pattern + body[1:])
    return seeds


def parallel_texts():
    """Array texts whose elements go to several threads: separators inside strings and words,
    every error in every place, arrays that end early or are followed by more."""
    rec = '{"id":%d,"name":"a, b]","tags":["x","y,z"],"o":{"k":[1,{"q":"},{"}]}}'
    many = "[" + ",".join(rec % i for i in range(40)) + "]"
    texts = [many, many.replace(",", " , "), many.replace("},{", "}\n,\n{"), many[:-1], many + " x",
             many + "]", many + ",[1,2]", "[1,2],[3,4]", "[" + ",".join(["[]"] * 60) + "]",
             "[" + ",".join(str(i) for i in range(200)) + "]", "[1.5" + ",1" * 60 + ",3000000000" + ",2" * 60 + "]",
             "[3000000000" + ",1" * 60 + ",1.5" + ",2" * 60 + "]", "[" + ",".join(["true"] * 80) + ",null]",
             "[" + ",".join("'a,''b]'#44#$5D" for _ in range(50)) + "]", "[" + ",".join("w%d, x]y" % i for i in range(50)) + "]",
             "[" + ",".join('"\\\",]\u005d,%d"' % i for i in range(50)) + "]", "[" + ",".join(["{}"] * 80) + "]",
             "[" + ",".join(deep("[", "]", 20) for _ in range(20)) + "]", "[" + ",".join(deep("{\"a\":", "}", 15) for _ in range(20)) + "]",
             "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20]", "[1;2;3;4;5;6;7;8;9;10;11;12]", "[1,2,,3,4,5,6,7,8,9]",
             "[" + ",".join(["{\"k\":1},'x\"',[1,2],\"y]], z\""] * 40) + "]", "[" + ",".join(["'\":1,2,3'"] * 60) + "]",
             "[" + ",".join(["/*c,d*/1"] * 40) + "]", "[" + ",".join('"\\u00e9,\\u20ac"' for _ in range(40)) + "]",
             "[" + ",".join('"\\u00e9\\u20ac\\ud83d\\ude00,"' for _ in range(40)) + "]", '["a' + ",b" * 100]
    texts += ["[" + "1," * n + "1],[" + ",2" * 100 + "]" for n in range(1, 80, 3)]
    base = [rec % i for i in range(30)]
    for bad in ['"\\q"', "1.5-3", "$", "$G", "}", "]", '"\\u12"', "#123456", ",", "[1}", "{\"a\":1]"]:
        for k in (0, 7, 15, 22, 29):
            elems = list(base)
            elems[k] = bad
            texts.append("[" + ",".join(elems) + "]")
    return texts


def parallel_seeds():
    seeds = []
    for text in parallel_texts():
        data = text.encode("utf-8")
        for mode in (0, UTF8_CP, ARRAY_OBJECTS | 0x20, UTF8_CP | 0x60, 0xE0):
            seeds.append(bytes([mode]) + data)
        seeds.append(bytes([0x40]) + b"\xef\xbb\xbf" + data)
    seeds.append(bytes([UTF8_CP]) + b'["\xc3\xa9,\xff,\xe2\x82", "\xf0\x9f\x98\x80,"' + b',"\xc3"' * 40 + b"]")
    seeds.append(bytes([0]) + b'["\xe9,\x80,\x9d"' + b',"\xfc]"' * 40 + b"]")
    return seeds


# Mode bits of fuzz_flat beside ARRAY_OBJECTS, EIGHT_BIT and UTF8_CP: parse from bytes, wrap a
# text that starts with "[".
FLAT_BYTES, FLAT_WRAPPED = 0x02, 0x08


def flat_seeds(texts):
    """Each text parsed both ways, then a script of reads and changes (mode, script length, text,
    script): every operation on the root, on nested documents, with cursors on stale items."""
    seeds = []
    scripts = [
        b"",
        bytes([3]),
        bytes([7 | 0x40]),
        bytes([1]),
        bytes([0, 0, 1, 0, 0, 0x81, 12, 1, 0, 0, 1, 0]),
        bytes([0, 6, 0, 0x31, 6, 0, 0x23, 12, 1, 0, 3, 1, 0, 4, 1, 0x81, 11, 1, 0]),
        bytes([1, 12, 0, 0, 4, 0, 1, 2, 0, 0x82, 5, 0, 0, 5, 1, 5, 6, 1, 0x10, 7, 1, 0, 10, 1, 0]),
        bytes([2, 12, 0, 0, 3, 0, 0, 9, 0, 0, 5, 0, 1, 8, 0, 0, 13, 0, 0x21, 10, 2, 0, 11, 2, 0]),
    ]
    for i, text in enumerate(texts):
        script = scripts[i % len(scripts)]
        modes = [0x00, EIGHT_BIT | FLAT_BYTES]
        if text.startswith("["):
            modes.append(FLAT_WRAPPED | (i % 2) * FLAT_BYTES)
        if any(c in text for c in "{["):
            modes.append(ARRAY_OBJECTS | ((i // 2) % 2) * EIGHT_BIT)
        if any(ord(c) > 127 for c in text):
            modes.append(UTF8_CP | FLAT_BYTES)
        for mode in modes:
            if mode & FLAT_BYTES:
                try:
                    body = text.encode("utf-8" if mode & UTF8_CP else "cp1252")
                except UnicodeEncodeError:
                    continue
            elif mode & EIGHT_BIT:
                try:
                    body = text.encode("cp1252")
                except UnicodeEncodeError:
                    continue
            else:
                body = text.encode("utf-16-le", "surrogatepass")
            seeds.append(bytes([mode, len(script) & 0xFF, len(script) >> 8]) + body + script)
    return seeds


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        if old.startswith("seed-"):
            os.remove(os.path.join(path, old))
    names = set()
    for data in seeds:
        # Named by content: adding a seed leaves the names of the others alone.
        name = "seed-" + hashlib.sha1(data).hexdigest()[:12]
        names.add(name)
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    print(f"{folder}: {len(names)} seeds")


def main():
    texts = TEXTS + real_excerpts()
    write("parse", text_seeds(texts, [ARRAY_OBJECTS, CLEARED, DOC_ARRAYS, CLEARED | DOC_ARRAYS | ARRAY_OBJECTS]))
    write("roundtrip", text_seeds(texts, [ARRAY_OBJECTS]))
    write("load", load_seeds())
    write("bytes", bytes_seeds(texts))
    write("parallel", parallel_seeds())
    write("tree", tree_seeds(texts))
    write("lines", lines_seeds(texts))
    write("flat", flat_seeds(texts + ["[1,2,{\"a\":[{}]}]", "[[1,2.5],[3000000000,1.5],[\"s\",null]]"]))


if __name__ == "__main__":
    main()
