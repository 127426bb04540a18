#!/usr/bin/env bash
# The small-block allocator (platform/small_alloc) against glibc malloc and a per-parse arena, in
# one run: parse_bench built three ways (bench/alloc/), run in interleaved rounds on the corpus
# files; per case the minimum and median of the rounds, in ms, and the document's heap bytes.
#   load:    bytes → document (LoadBytes), one thread; destroy: releasing that document.
# Usage: bench/alloc_bench.sh [BUILD_DIR] [ROUNDS]   (default: build-bench, 15)
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-15}
declare -A bin=([small_alloc]=$build/bench/parse_bench [malloc]=$build/bench/alloc/parse_bench_malloc
                [arena]=$build/bench/alloc/parse_bench_arena)
for v in "${!bin[@]}"; do
  [ -x "${bin[$v]}" ] || { echo "missing ${bin[$v]}: build the benchmarks (Release, static)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for r in $(seq "$rounds"); do
  for v in small_alloc malloc arena; do
    "${bin[$v]}" --benchmark_filter='^BM_(Kavelo_Utf8|Destroy)/' --benchmark_min_time=0.1 \
      --benchmark_out="$work/out.csv" --benchmark_out_format=csv >/dev/null 2>&1
    # name, real_time and (for loading) doc_MB, by the header's column names
    awk -F, -v v="$v" 'NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "real_time") t = i; if ($i == "\"doc_MB\"" || $i == "doc_MB") m = i }; next }
                       $1 ~ /^"BM/ { gsub(/"/, "", $1); print v, $1, $t, ($m == "" ? 0 : $m) }' \
      <(sed -n '/^name,/,$p' "$work/out.csv") >>"$work/times"
  done
done
python3 - "$work/times" <<'PY'
import statistics, sys
from collections import defaultdict
times = defaultdict(list)
mem = {}
for line in open(sys.argv[1]):
    v, name, t, mb = line.split()
    times[(name, v)].append(float(t))
    if float(mb):
        mem[(name, v)] = float(mb)
files = {"0": "twitter", "1": "citm_catalog", "2": "canada"}
variants = ["small_alloc", "malloc", "arena"]
print("%-10s %-13s" % ("case", "file") + "".join("%22s" % v for v in variants))
for case, label in (("BM_Kavelo_Utf8", "load"), ("BM_Destroy", "destroy")):
    for k, f in files.items():
        row = []
        for v in variants:
            t = times.get((case + "/" + k, v), [])
            row.append("%9.3f / %-9.3f" % (min(t), statistics.median(t)) if t else "%22s" % "-")
        print("%-10s %-13s" % (label, f) + "".join("%22s" % c for c in row))
for k, f in files.items():
    print("%-10s %-13s" % ("doc MB", f) + "".join("%22.2f" % mem.get(("BM_Kavelo_Utf8/" + k, v), 0) for v in variants))
print("ms, minimum / median of %d interleaved rounds" % len(next(iter(times.values()))))
PY
