#!/usr/bin/env bash
# Loading on several threads against one, whole processes of the orvane tool, in one run:
#   1. arrays whose every guessed item boundary is wrong, 19.6 MB (strings, then Pascal strings,
#      that begin with ": [1, 2, {"): the default (one thread per core) over --threads=1, time
#      and peak memory, medians of interleaved rounds;
#   2. a 24 MB array of 400,000 small records under ulimit -v 600000: the default's exit statuses
#      over the rounds (and --threads=1's);
#   3. an array of 10^7 one-element arrays under ulimit -v 96000, 128000 and 400000: the
#      default's exit statuses over ROUNDS_LIMITS runs in all (a third at each limit);
#   4. the 100 MB records file (bench/make_records.py, or $KAVELO_RECORDS100): the default over
#      --threads=1, time and peak memory.
# Also the CPU time (user + system) of each, so that the parallel load's extra work shows.
#
# Usage: bench/threads_bench.sh [BUILD_DIR] [ROUNDS] [ROUNDS_LIMITS]   (default: build-bench, 7, 150)
# The generated files are kept in $KAVELO_THREADS_DIR (default BUILD_DIR/threads).
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-7}
limit_runs=${3:-150}
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tools/orvane
[ -x "$tool" ] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
dir=${KAVELO_THREADS_DIR:-$build/threads}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_inputs() {
  [ -s "$dir/colon-strings.json" ] ||
    python3 -c 'import json,sys; sys.stdout.write(json.dumps([": [1, 2, {"] * 1400000))' >"$dir/colon-strings.json"
  [ -s "$dir/colon-pascal.json" ] ||
    python3 -c 'import sys; sys.stdout.write("[" + ", ".join(["'"'"': [1, 2, {'"'"'"] * 1400000) + "]")' \
      >"$dir/colon-pascal.json"
  [ -s "$dir/records24.json" ] ||
    python3 -c '
import json, sys
recs = [{"id": i, "name": "n%d" % i, "ok": i % 2 == 0, "v": [i % 7, 1.5]} for i in range(400000)]
sys.stdout.write(json.dumps(recs))' >"$dir/records24.json"
  [ -s "$dir/one-element-arrays.json" ] ||
    python3 -c 'import sys; sys.stdout.write("[" + ",".join(["[1]"] * 10000000) + "]")' >"$dir/one-element-arrays.json"
  records100=${KAVELO_RECORDS100:-}
  if [ -z "$records100" ]; then
    if [ -s /work/bigdata/records100.json ]; then
      records100=/work/bigdata/records100.json
    else
      [ -s "$dir/records100.json" ] || python3 "$here/bench/make_records.py" "$dir/records100.json" 100
      records100=$dir/records100.json
    fi
  fi
}
make_inputs

# One sample: "seconds peak_kib cpu_seconds".
sample() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$1" '{ print $c }' "$2" | median; }

echo "orvane $(basename "$build"), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%FT%TZ)"
echo
echo "Time and peak memory, default (one thread per core) over --threads=1, medians of $rounds interleaved rounds"
printf "%-36s %9s %9s %8s %9s %9s %8s %7s %7s %7s %7s\n" file "1 thr s" "dflt s" ratio "1 thr MB" "dflt MB" ratio \
  "1 cpu" "dflt cpu" "cpu rat" ""
for f in colon-strings.json colon-pascal.json records100; do
  path=$dir/$f
  [ "$f" = records100 ] && path=$records100
  : >"$work/one"; : >"$work/all"
  for _ in $(seq "$rounds"); do
    sample "$tool" --threads=1 "$path" >>"$work/one"
    sample "$tool" "$path" >>"$work/all"
  done
  t1=$(col 1 "$work/one"); ta=$(col 1 "$work/all")
  m1=$(col 2 "$work/one"); ma=$(col 2 "$work/all")
  c1=$(col 3 "$work/one"); ca=$(col 3 "$work/all")
  awk -v f="$(basename "$path") ($(($(stat -c %s "$path") / 1000000)) MB)" -v t1="$t1" -v ta="$ta" -v m1="$m1" -v ma="$ma" \
    -v c1="$c1" -v ca="$ca" 'BEGIN {
    printf "%-36s %9.3f %9.3f %8.2f %9.1f %9.1f %8.2f %7.2f %7.2f %7.2f\n", f, t1, ta, ta / t1, m1 / 1024, ma / 1024,
      ma / m1, c1, ca, (c1 > 0 ? ca / c1 : 0) }'
done

statuses() { # statuses LIMIT_KIB RUNS ARGS...: "status:count ..." of the tool under the limit
  local limit=$1 n=$2; shift 2
  for _ in $(seq "$n"); do
    set +e
    (ulimit -v "$limit"; exec "$tool" "$@" >/dev/null 2>"$work/err")
    echo $?
    set -e
  done | sort -n | uniq -c | awk '{ printf "%s%s x%s", (NR > 1 ? ", " : ""), "exit " $2, $1 } END { print "" }'
}

echo
echo "records24.json ($(($(stat -c %s "$dir/records24.json") / 1000000)) MB, 400,000 records) under ulimit -v 600000, $rounds runs"
echo "  default:     $(statuses 600000 "$rounds" "$dir/records24.json")"
echo "  --threads=1: $(statuses 600000 "$rounds" --threads=1 "$dir/records24.json")"

echo
each=$(((limit_runs + 2) / 3))
echo "one-element-arrays.json (10^7 one-element arrays) under three limits, $each runs at each, default threads"
for limit in 96000 128000 400000; do
  echo "  ulimit -v $limit: $(statuses "$limit" "$each" "$dir/one-element-arrays.json")"
done
