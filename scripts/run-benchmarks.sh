#!/usr/bin/env bash
# Runs every benchmark program of a build, one after the other, with medians of a few repetitions
# run in random interleaved order, then the whole-process runs on the generated records files
# (bench/records_bench.sh: 100 MB and 1 GB, beside python and jq).
# Usage: scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags]
# KAVELO_RECORDS_SIZES (default "100 1000") picks the records files' sizes in MB.
set -euo pipefail
build=$1
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
records=${KAVELO_RECORDS_DIR:-$build/records}
mkdir -p "$records"
export KAVELO_RECORDS_DIR=$records
export KAVELO_RECORDS_FILE=$records/records-100mb.json
[ -s "$KAVELO_RECORDS_FILE" ] || python3 "$here/bench/make_records.py" "$KAVELO_RECORDS_FILE" 100
status=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_enable_random_interleaving=true \
       --benchmark_counters_tabular=true "$@" || status=1
done
echo "== records_bench.sh"
"$here/bench/records_bench.sh" "$build" 5 "${KAVELO_RECORDS_SIZES:-100 1000}" || status=1
exit $status
