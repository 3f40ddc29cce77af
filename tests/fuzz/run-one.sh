#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one fuzz target for a bounded time:
#   run-one.sh TARGET SECONDS WORKDIR SOURCEDIR [fresh]
# First every committed seed and regression case is run, then the target
# fuzzes for SECONDS.  New inputs and crash files go to WORKDIR; the
# committed corpus is only read; with "fresh" the inputs of earlier runs are
# dropped first, so the run starts from the committed corpus alone.  Inputs
# are at most 16384 bytes; fuzz_records' up to 70000, beyond two of the text
# reader's 32 KiB pieces, so that records meet their edges.  Exits
# non-zero on a crash, a leak, a failed check or an input that runs too long.
set -u
target=$(realpath "$1") seconds=$2 work=$(realpath -m "$3") src=$(realpath "$4")
name=$(basename "$target")
max_len=16384
[ "$name" = fuzz_records ] && max_len=70000
[ "${5:-}" = fresh ] && rm -rf "$work/corpus"
mkdir -p "$work/corpus"
dirs=("$work/corpus")
for d in "$src/corpus/$name" "$src/regressions/$name"; do
  [ -d "$d" ] && dirs+=("$d")
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
  -print_final_stats=1 -artifact_prefix="$work/" "${dirs[@]}" >"$work/log" 2>&1
status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
if [ $status -eq 0 ]; then
  echo "$name: ${runs:-?} executions in ${seconds}s, no failure"
else
  echo "$name: FAILED (status $status) after ${runs:-?} executions; log $work/log"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|.*runtime error|artifact_prefix|Test unit written)' \
    "$work/log" | head -20
  tail -40 "$work/log"
fi
exit $status
