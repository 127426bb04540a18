#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build side by side, each for a given time, on a working
# corpus seeded from fuzz/corpus/<target>. Workers go on after a crash; crashing inputs land in
# <build>/fuzz-out/<target>/crashes/, each one is a failure (exit 1) and belongs in
# fuzz/corpus/<target>/ once fixed.
# Usage: fuzz/run.sh <build> <seconds> <workers-per-target> <target>...
set -uo pipefail
build=$(cd "$1" && pwd) seconds=$2 workers=$3
shift 3
src=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzz-out
mkdir -p "$out"
pids=()
for t in "$@"; do
  bin=$build/fuzz/fuzz_$t
  if [ ! -x "$bin" ]; then echo "no fuzz target $bin" >&2; exit 2; fi
  mkdir -p "$out/$t/corpus" "$out/$t/crashes"
  dict=()
  [ -f "$src/$t.dict" ] && dict=(-dict="$src/$t.dict")
  echo "fuzz_$t: $seconds s, $workers worker(s), log $out/$t/log"
  ( cd "$out/$t" && exec "$bin" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -max_len=65536 -len_control=200 -print_final_stats=1 -artifact_prefix="$out/$t/crashes/" \
      -fork="$workers" -ignore_crashes=1 \
      "$out/$t/corpus" "$src/corpus/$t" >"$out/$t/log" 2>&1 ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "$@"; do
  # In fork mode the status lines start with "#<executions>:".
  execs=$(grep -o '^#[0-9]*:' "$out/$t/log" | tail -1 | tr -d '#:')
  crashes=$(find "$out/$t/crashes" -type f | wc -l)
  echo "fuzz_$t: $execs executions, $(find "$out/$t/corpus" -type f | wc -l) corpus files, $crashes crash(es)"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
