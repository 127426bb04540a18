#!/usr/bin/env bash
# kavelo-tree printing whole trees, beside python3 json.load of the same file, in one run,
# interleaved, medians of RUNS rounds, with each one's peak memory over the file's size:
#   kavelo-tree FILE          the start-up's tree (a top-level array lists every element)
#   kavelo-tree --all FILE    every node expanded and printed (6.9 million lines on 100 MB of records)
# Output goes to /dev/null. KAVELO_BENCH_BASELINE=OTHER_KAVELO_TREE adds another build's program
# to the same rounds. Big files: run under flock /work/notes/big.lock with ulimit -v set.
#
# Usage: bench/tree_print_bench.sh KAVELO_TREE RUNS FILE...
set -euo pipefail
tree=$1
runs=$2
shift 2
base=${KAVELO_BENCH_BASELINE:-}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sample() { # "seconds peak_kib" of a command whose output is thrown away
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $* ($(head -c 300 "$work/err"))" >&2; exit 1; }
  tail -1 "$work/time"
}
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

printf "%-22s %-28s %9s %9s %9s %9s\n" file case "median s" "÷ python" "peak MB" "MB/size"
for file in "$@"; do
  size=$(stat -c %s "$file")
  declare -A t=() m=()
  cases=("python3 json.load" "kavelo-tree" "kavelo-tree --all")
  [ -n "$base" ] && cases+=("baseline" "baseline --all")
  for _ in $(seq "$runs"); do
    for c in "${cases[@]}"; do
      case $c in
        "python3 json.load") r=$(sample python3 -c 'import json, sys; json.load(open(sys.argv[1], "rb"))' "$file") ;;
        "kavelo-tree") r=$(sample "$tree" "$file") ;;
        "kavelo-tree --all") r=$(sample "$tree" --all "$file") ;;
        "baseline") r=$(sample "$base" "$file") ;;
        "baseline --all") r=$(sample "$base" --all "$file") ;;
      esac
      t[$c]="${t[$c]:-} ${r% *}"
      m[$c]="${m[$c]:-} ${r#* }"
    done
  done
  py=$(echo "${t["python3 json.load"]}" | tr ' ' '\n' | grep -v '^$' | median)
  for c in "${cases[@]}"; do
    s=$(echo "${t[$c]}" | tr ' ' '\n' | grep -v '^$' | median)
    k=$(echo "${m[$c]}" | tr ' ' '\n' | grep -v '^$' | median)
    awk -v f="$(basename "$file")" -v c="$c" -v s="$s" -v py="$py" -v k="$k" -v size="$size" \
      'BEGIN { printf "%-22s %-28s %9.2f %9.2f %9.1f %9.2f\n", f, c, s, s / py, k / 1024, k * 1024 / size }'
  done
  unset t m
done
