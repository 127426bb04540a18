#!/usr/bin/env bash
# JSON Lines, whole processes, in one run, interleaved rounds, medians of time and peak memory:
#   1. 10^7 records of one small integer ('1\n' * 10^7): `orvane` on it as JSON Lines, against the
#      same numbers as one array;
#   2. the 100 MB records file with one record per line (made from records100.json, or
#      bench/make_records.py): `orvane` (load and write back), python reading it with json.loads
#      per line (load only), and `jq -c .` (load and write back, record by record).
# BASELINE=path/to/another/orvane adds that tool beside this one (e.g. a build of main).
#
# Usage: bench/lines_bench.sh [BUILD_DIR] [ROUNDS]   (default: build-bench, 7)
# The generated files are kept in $KAVELO_LINES_DIR (default BUILD_DIR/lines).
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-7}
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tools/orvane
[ -x "$tool" ] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
baseline=${BASELINE:-}
dir=${KAVELO_LINES_DIR:-$build/lines}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -s "$dir/ones.jsonl" ] || python3 -c 'import sys; sys.stdout.write("1\n" * 10**7)' >"$dir/ones.jsonl"
[ -s "$dir/ones.json" ] || python3 -c 'import sys; sys.stdout.write("[" + ",".join(["1"] * 10**7) + "]")' >"$dir/ones.json"
if [ ! -s "$dir/records100.jsonl" ]; then
  records=/work/bigdata/records100.json
  [ -s "$records" ] || { records=$dir/records100.json; python3 "$here/bench/make_records.py" "$records" 100; }
  python3 -c '
import json, sys
with open(sys.argv[2], "w") as out:
    for r in json.load(open(sys.argv[1])):
        out.write(json.dumps(r) + "\n")' "$records" "$dir/records100.jsonl"
fi

# One sample: "seconds peak_kib".
sample() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; exit 1; }
  cat "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

python_lines='import json, sys
with open(sys.argv[1], "rb") as f:
    records = [json.loads(line) for line in f if line.strip()]'

names=() cmds=()
add() { names+=("$1"); shift; cmds+=("$*"); }
add "orvane ones.jsonl" "$tool" "$dir/ones.jsonl"
add "orvane ones.json (array)" "$tool" "$dir/ones.json"
[ -n "$baseline" ] && add "baseline ones.jsonl" "$baseline" "$dir/ones.jsonl"
add "orvane records100.jsonl" "$tool" "$dir/records100.jsonl"
[ -n "$baseline" ] && add "baseline records100.jsonl" "$baseline" "$dir/records100.jsonl"
add "python json.loads per line" python3 -c "$python_lines" "$dir/records100.jsonl"
add "jq -c ." jq -c . "$dir/records100.jsonl"

for ((r = 0; r < rounds; r++)); do
  for i in "${!cmds[@]}"; do
    # shellcheck disable=SC2086  # the python program is one word of its own
    if [[ ${names[$i]} == python* ]]; then
      sample python3 -c "$python_lines" "$dir/records100.jsonl" >>"$work/s$i"
    else
      sample ${cmds[$i]} >>"$work/s$i"
    fi
  done
done

printf '%-30s %10s %12s\n' "measure ($rounds rounds)" "median s" "peak MiB"
for i in "${!cmds[@]}"; do
  t=$(awk '{ print $1 }' "$work/s$i" | median)
  m=$(awk '{ print $2 }' "$work/s$i" | median)
  printf '%-30s %10.3f %12.1f\n' "${names[$i]}" "$t" "$(echo "$m / 1024" | bc -l)"
done
