#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a fuzz build at once, each for SECONDS:
#   run-all.sh BUILD_DIR SECONDS
# Prints one line per target (executions, or the failure) and fails when
# any target failed.
set -u
build=$1 seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
targets=()
for f in "$src"/fuzz_*.cpp; do
  t=$(basename "$f" .cpp)
  [ "$t" = fuzz_support ] || targets+=("$t")
done
pids=() failed=0
for t in "${targets[@]}"; do
  bash "$src/run-one.sh" "$build/tests/fuzz/$t" "$seconds" "$build/tests/fuzz/work/$t" "$src" \
    >"$build/tests/fuzz/$t.summary" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=$((failed + 1))
  cat "$build/tests/fuzz/${targets[$i]}.summary"
done
echo "$(( ${#targets[@]} - failed )) passed, $failed failed"
[ $failed -eq 0 ]
