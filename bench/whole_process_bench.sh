#!/usr/bin/env bash
# Whole processes on big files, in one run, interleaved, medians of several rounds: the orvane
# tool by default (one thread per core) and with --threads=1, beside the one-thread yyjson
# program that reads the file and writes it compact (bench/peers, built when the build was given
# -DKAVELO_YYJSON_DIR), jq -c . and python3 json.load. For each: wall time, CPU time (user +
# system) and peak memory over the file's size; then orvane's time over each peer's.
# The orvane runs use --codepage=65001, as the peers read UTF-8.
#
# Usage: bench/whole_process_bench.sh [BUILD_DIR] [ROUNDS] FILE...   (default: build-bench, 5)
# KAVELO_BENCH_BASELINE=OTHER_BUILD_DIR adds that build's orvane, by default, to the same rounds
# (another branch, say), with the ratio of this build's over it.
# The files are run one after the other; run it under flock /work/notes/big.lock on a shared
# machine, as every case takes a few times the file in memory.
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-5}
shift 2 || true
[ $# -gt 0 ] || set -- /work/bigdata/records100.json /work/bigdata/rootobject100.json
tool=$build/tools/orvane
yyjson=$build/bench/peers/yyjson_roundtrip
[ -x "$tool" ] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
cases=(dflt one)
base=${KAVELO_BENCH_BASELINE:-}
if [ -n "$base" ]; then
  [ -x "$base/tools/orvane" ] || { echo "missing $base/tools/orvane in the baseline build" >&2; exit 2; }
  cases+=(base)
fi
[ -x "$yyjson" ] && cases+=(yyjson)
command -v jq >/dev/null 2>&1 && cases+=(jq)
cases+=(python)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One sample: "seconds peak_kib cpu_seconds".
sample() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
name() {
  case $1 in
    dflt) echo "orvane (default threads)" ;;
    one) echo "orvane --threads=1" ;;
    base) echo "baseline orvane (default threads)" ;;
    yyjson) echo "yyjson read+write, one thread" ;;
    jq) echo "jq -c ." ;;
    python) echo "python3 json.load" ;;
  esac
}

echo "$(basename "$build"), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%FT%TZ), medians of $rounds interleaved rounds"
for file in "$@"; do
  bytes=$(stat -c %s "$file")
  cat "$file" >/dev/null # the page cache warmed for every case alike
  for c in "${cases[@]}"; do : >"$work/$c"; done
  for _ in $(seq "$rounds"); do
    for c in "${cases[@]}"; do
      case $c in
        dflt) sample "$tool" --codepage=65001 "$file" ;;
        one) sample "$tool" --codepage=65001 --threads=1 "$file" ;;
        base) sample "$base/tools/orvane" --codepage=65001 "$file" ;;
        yyjson) sample "$yyjson" "$file" ;;
        jq) sample jq -c . "$file" ;;
        python) sample python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$file" ;;
      esac >>"$work/$c"
    done
  done
  echo
  echo "$(basename "$file") ($((bytes / 1000000)) MB)"
  printf "  %-32s %9s %9s %11s\n" "" "seconds" "cpu s" "peak/file"
  declare -A sec=()
  for c in "${cases[@]}"; do
    sec[$c]=$(col 1 "$work/$c")
    awk -v n="$(name "$c")" -v t="${sec[$c]}" -v u="$(col 3 "$work/$c")" -v m="$(col 2 "$work/$c")" -v b="$bytes" \
      'BEGIN { printf "  %-32s %9.3f %9.2f %11.2f\n", n, t, u, m * 1024 / b }'
  done
  for c in one "${cases[@]:2}"; do
    awk -v n="$(name "$c")" -v t="${sec[dflt]}" -v p="${sec[$c]}" 'BEGIN { printf "  default / %-32s %6.3f\n", n, t / p }'
  done
  unset sec
done
