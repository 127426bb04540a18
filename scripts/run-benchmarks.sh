#!/usr/bin/env bash
# Runs every benchmark program of a build, one after the other, with medians of a few repetitions.
# Usage: scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags]
set -euo pipefail
build=$1
shift || true
status=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
       --benchmark_counters_tabular=true --benchmark_enable_random_interleaving=true "$@" || status=1
done
exit $status
