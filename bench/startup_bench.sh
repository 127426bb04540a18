#!/usr/bin/env bash
# Start-up benchmark of the window: the time from the program's start to the first painted tree
# (KAVELO_EXIT_AFTER_PAINT=1 prints it and quits), against kavelo-tree building the same tree
# without a window, and the peak memory of both, for a corpus file and a generated file of about
# 100 MB (a top-level array of records, so that the start-up opens it: the worst case).
# The generated file is made in a temporary folder and removed afterwards.
#
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]     (default: build, 3 runs; best run shown)
# Runs on Xvfb when it is installed (the window really draws on an X server), else offscreen.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
kavelo=$build/viewer/qt/kavelo
tree=$build/viewer/cli/kavelo-tree
data=${KAVELO_DATA_DIR:-$here/tests/data}
for p in "$kavelo" "$tree"; do
  [ -x "$p" ] || { echo "missing $p: build first (cmake --build $build)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

. "$here/bench/xvfb.sh"

# About 100 MB of records (bench/make_records.py).
big=$work/generated-100mb.json
python3 "$here/bench/make_records.py" "$big" 100

# best-of-N: prints "seconds peak_kib" of the fastest run.
measure_tree() {
  local file=$1 best="" line
  for _ in $(seq "$runs"); do
    line=$(/usr/bin/time -f "%e %M" "$tree" "$file" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then best=$line; fi
  done
  echo "$best"
}
# best-of-N: prints "first_paint_seconds total_seconds peak_kib".
measure_window() {
  local best="" out paint line
  for _ in $(seq "$runs"); do
    out=$(KAVELO_EXIT_AFTER_PAINT=1 /usr/bin/time -f "TIME %e %M" "$kavelo" "$@" 2>&1)
    paint=$(echo "$out" | sed -n 's/^kavelo: first paint \([0-9.]*\) s.*/\1/p')
    line="$paint $(echo "$out" | sed -n 's/^TIME //p')"
    [ -n "$paint" ] || { echo "no first paint: $out" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then best=$line; fi
  done
  echo "$best"
}

echo "kavelo start-up to first painted tree ($platform), best of $runs runs"
read -r empty_paint empty_total empty_kib <<<"$(measure_window)"
printf "%-26s %8s | %9s %9s | %11s %9s | %9s %9s | %8s %8s\n" file "size MB" "tree s" "tree MB" \
  "1st paint s" "window s" "+ paint" "+ total" "MB/size" "MB/size"
printf "%-26s %8s | %9s %9s | %11.3f %9.2f | %9s %9s | %8s %8s\n" "(no file)" - - - "$empty_paint" "$empty_total" - - - -
for file in "$data/citm_catalog.json" "$big"; do
  size=$(stat -c %s "$file")
  read -r tree_s tree_kib <<<"$(measure_tree "$file")"
  read -r paint total kib <<<"$(measure_window "$file")"
  awk -v name="$(basename "$file")" -v size="$size" -v ts="$tree_s" -v tk="$tree_kib" -v p="$paint" \
      -v wt="$total" -v wk="$kib" 'BEGIN {
    printf "%-26s %8.1f | %9.2f %9.1f | %11.3f %9.2f | %+8.2fs %+8.2fs | %8.2f %8.2f\n",
      name, size / 1e6, ts, tk / 1024, p, wt, p - ts, wt - ts, tk * 1024 / size, wk * 1024 / size
    printf "%-26s %8s | window peak memory %.1f MB\n", "", "", wk / 1024 }'
done
echo "tree s, window s: whole runs until exit; 1st paint: from the program's start to the first"
echo "painted tree; + paint, + total: the window's cost over kavelo-tree; MB/size: peak memory over"
echo "file size (tree, window)."
echo "goal: window <= 1.10 x tree + 0.3 s"
