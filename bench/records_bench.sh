#!/usr/bin/env bash
# Whole-process figures on generated log-like records files (bench/make_records.py), side by
# side with their peers in one run, interleaved, medians of several rounds:
#   kavelo-tree --codepage=65001 FILE      beside  python3 json.load of FILE
#   orvane --codepage=65001 FILE           beside  jq -c . FILE and a one-thread yyjson program
#                                          that reads FILE and writes it compact (bench/peers,
#                                          built when the build was given -DKAVELO_YYJSON_DIR)
#   the window's first paint of FILE (KAVELO_EXIT_AFTER_PAINT, on Xvfb when installed)
# with the peak memory of each over the file's size, at 100 MB and 1 GB. The 1 GB cases run one
# process at a time; the peers run at 100 MB only (at 1 GB they take several times the file in
# memory), unless KAVELO_BENCH_PEERS_1GB=1.
#
# Usage: bench/records_bench.sh [BUILD_DIR] [RUNS] [SIZES_MB]   (default: build-bench, 5, "100 1000")
# An entry of SIZES_MB that is not a number is a JSON file of any shape (one big root object, say),
# run like a 100 MB records file, peers included.
# KAVELO_BENCH_BASELINE=OTHER_BUILD_DIR adds that build's kavelo-tree, orvane and window to the same
# rounds (another branch, say), with the ratios of this build over it.
# The files are made once in $KAVELO_RECORDS_DIR (default BUILD_DIR/records) and kept there.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-5}
sizes=${3:-"100 1000"}
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$build/viewer/cli/kavelo-tree
tool=$build/tools/orvane
kavelo=$build/viewer/qt/kavelo
records=${KAVELO_RECORDS_DIR:-$build/records}
for p in "$tree" "$tool"; do
  [ -x "$p" ] || { echo "missing $p: build first (cmake --build $build)" >&2; exit 2; }
done
have_window=0; [ -x "$kavelo" ] && have_window=1
base=${KAVELO_BENCH_BASELINE:-}
if [ -n "$base" ]; then
  for p in "$base/viewer/cli/kavelo-tree" "$base/tools/orvane"; do
    [ -x "$p" ] || { echo "missing $p in the baseline build" >&2; exit 2; }
  done
fi
have_jq=0; command -v jq >/dev/null 2>&1 && have_jq=1
yyjson=$build/bench/peers/yyjson_roundtrip
have_yyjson=0; [ -x "$yyjson" ] && have_yyjson=1
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[ "$have_window" = 1 ] && . "$here/bench/xvfb.sh"

mkdir -p "$records"
# One sample: "seconds peak_kib" of a command whose output is thrown away.
sample() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; exit 1; }
  tail -1 "$work/time"
}
# The window: "first_paint_seconds peak_kib".
sample_window() {
  local out
  out=$(KAVELO_EXIT_AFTER_PAINT=1 /usr/bin/time -f "TIME %e %M" "${2:-$kavelo}" "$1" 2>&1) || {
    echo "window failed: $out" >&2; exit 1; }
  local paint kib
  paint=$(echo "$out" | sed -n 's/^kavelo: first paint \([0-9.]*\) s.*/\1/p')
  kib=$(echo "$out" | sed -n 's/^TIME [0-9.]* //p')
  [ -n "$paint" ] || { echo "no first paint: $out" >&2; exit 1; }
  echo "$paint $kib"
}
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

printf "%-9s %-34s %9s %9s %9s\n" size case "median s" "peak MB" "MB/size"
for mb in $sizes; do
  if [[ "$mb" =~ ^[0-9]+$ ]]; then
    file=$records/records-${mb}mb.json
    [ -s "$file" ] || python3 "$here/bench/make_records.py" "$file" "$mb"
    tag="$mb MB"
    peers=0; { [ "$mb" -le 100 ] || [ "${KAVELO_BENCH_PEERS_1GB:-0}" = 1 ]; } && peers=1
  else
    file=$mb
    [ -s "$file" ] || { echo "missing $file" >&2; exit 2; }
    peers=1
    tag=$(basename "$file" .json)
  fi
  bytes=$(stat -L -c %s "$file")
  cases=(tree tool)
  [ "$peers" = 1 ] && cases+=(python)
  [ "$peers" = 1 ] && [ "$have_jq" = 1 ] && cases+=(jq)
  [ "$peers" = 1 ] && [ "$have_yyjson" = 1 ] && cases+=(yyjson)
  [ "$have_window" = 1 ] && cases+=(window)
  if [ -n "$base" ]; then
    cases+=(base_tree base_tool)
    [ "$have_window" = 1 ] && [ -x "$base/viewer/qt/kavelo" ] && cases+=(base_window)
  fi
  cat "$file" >/dev/null # warm the page cache once for every case alike
  for c in "${cases[@]}"; do : >"$work/$c"; done
  for _ in $(seq "$runs"); do
    for c in "${cases[@]}"; do
      case $c in
        tree) sample "$tree" --codepage=65001 "$file" ;;
        tool) sample "$tool" --codepage=65001 "$file" ;;
        python) sample python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$file" ;;
        jq) sample jq -c . "$file" ;;
        yyjson) sample "$yyjson" "$file" ;;
        window) sample_window "$file" ;;
        base_tree) sample "$base/viewer/cli/kavelo-tree" --codepage=65001 "$file" ;;
        base_tool) sample "$base/tools/orvane" --codepage=65001 "$file" ;;
        base_window) sample_window "$file" "$base/viewer/qt/kavelo" ;;
      esac >>"$work/$c"
    done
  done
  declare -A sec kib
  for c in "${cases[@]}"; do
    sec[$c]=$(cut -d' ' -f1 "$work/$c" | median)
    kib[$c]=$(cut -d' ' -f2 "$work/$c" | median)
  done
  label() {
    case $1 in
      tree) echo "kavelo-tree --codepage=65001" ;;
      tool) echo "orvane --codepage=65001" ;;
      python) echo "python3 json.load" ;;
      jq) echo "jq -c ." ;;
      yyjson) echo "yyjson read+write, one thread" ;;
      window) echo "window, first paint" ;;
      base_tree) echo "baseline kavelo-tree" ;;
      base_tool) echo "baseline orvane" ;;
      base_window) echo "baseline window, first paint" ;;
    esac
  }
  for c in "${cases[@]}"; do
    awk -v m="$tag" -v l="$(label "$c")" -v s="${sec[$c]}" -v k="${kib[$c]}" -v b="$bytes" \
      'BEGIN { printf "%-9s %-34s %9.3f %9.1f %9.2f\n", m, l, s, k / 1024, k * 1024 / b }'
  done
  if [ "$peers" = 1 ]; then
    awk -v t="${sec[tree]}" -v p="${sec[python]}" 'BEGIN { printf "%-9s %-34s %9.3f\n", "", "kavelo-tree / python3 json.load", t / p }'
    [ "$have_jq" = 1 ] &&
      awk -v t="${sec[tool]}" -v j="${sec[jq]}" 'BEGIN { printf "%-9s %-34s %9.3f\n", "", "orvane / jq -c .", t / j }'
    [ "$have_yyjson" = 1 ] &&
      awk -v t="${sec[tool]}" -v y="${sec[yyjson]}" 'BEGIN { printf "%-9s %-34s %9.3f\n", "", "orvane / yyjson read+write", t / y }'
  fi
  if [ -n "$base" ]; then
    for c in tree tool window; do
      [ -n "${sec[base_$c]:-}" ] && [ -n "${sec[$c]:-}" ] &&
        awk -v t="${sec[$c]}" -v b="${sec[base_$c]}" -v l="$(label "$c") / baseline" \
          'BEGIN { printf "%-9s %-34s %9.3f\n", "", l, t / b }'
    done
  fi
  unset sec kib
done
echo "medians of $runs interleaved rounds; peak MB: maximum resident set; MB/size: peak over file size"
