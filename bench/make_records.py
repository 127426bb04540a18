#!/usr/bin/env python3
"""Writes a log-like records file for the whole-process benchmarks: a top-level array of objects
with short strings, numbers, a nested object and a small array, about SIZE_MB megabytes
(10^6 bytes) of UTF-8. The same seed gives the same file on every machine.

Usage: bench/make_records.py OUTPUT [SIZE_MB]     (default 100)
"""
import json
import random
import sys


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    target = int(float(sys.argv[2]) * 1000 * 1000) if len(sys.argv) == 3 else 100 * 1000 * 1000
    random.seed(7)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa", "lambda", "sigma"]
    encode = json.JSONEncoder(ensure_ascii=False).encode
    with open(out, "w", encoding="utf-8") as f:
        f.write("[")
        size, i = 1, 0
        chunk = []
        while size < target:
            rec = {
                "id": i,
                "name": " ".join(random.choice(words) for _ in range(3)),
                "score": round(random.uniform(-1000, 1000), 4),
                "active": i % 3 == 0,
                "tags": random.sample(words, 3),
                "address": {"street": "%d %s street" % (i % 997, random.choice(words)),
                            "city": random.choice(words).title(), "zip": "%05d" % (i % 100000)},
                "note": None if i % 5 else "line one\nline two",
            }
            text = ("," if i else "") + encode(rec)
            chunk.append(text)
            size += len(text)
            i += 1
            if len(chunk) == 4096:
                f.write("".join(chunk))
                chunk.clear()
        f.write("".join(chunk))
        f.write("]")


if __name__ == "__main__":
    main()
