#!/usr/bin/env bash
# make bench: the figures of one run, on the full-size samples (FW.MOT and
# BOOT.MOT fill the image).  Prints figures and goals; asserts nothing.
#   bash bench/bench.sh BUILD    (BUILD: an optimised build with the bench/ programs)
# Under CI=true a missing srec_cat or valgrind is a failure.
set -eu
build=$(cd "${1:-build-bench}" && pwd)
rounds=${BENCH_ROUNDS:-41}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$build"/samples/FW.MOT "$build"/samples/BOOT.MOT "$build"/samples/HEADER.TXT "$scratch"/
cd "$scratch"

missing=""
srec_cat=$(command -v srec_cat || true)
valgrind=$(command -v valgrind || true)
[ -n "$srec_cat" ] || missing="$missing srec_cat"
[ -n "$valgrind" ] || missing="$missing valgrind"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
echo "fwopx benchmarks: $(uname -sm), ${cpu:-unknown CPU}, $(nproc) CPUs," \
     "build type $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build"/CMakeCache.txt)"
echo "inputs: FW.MOT $(wc -c <FW.MOT) bytes, BOOT.MOT $(wc -c <BOOT.MOT) bytes"
echo
"$build"/bench/bench_update FW.MOT BOOT.MOT HEADER.TXT
echo
"$build"/bench/bench_pace FW.MOT BOOT.MOT HEADER.TXT "${BENCH_PACE_ROUNDS:-5}" 1
echo
"$build"/bench/bench_run "$build"/fwopx "$build"/sim/fwsim "$build"/bench/bench_minimal \
  "$build"/bench/bench_minimal_lib "$build"/bench/bench_convert_floor \
  "${srec_cat:--}" "${valgrind:--}" "$rounds"

if [ -n "$missing" ]; then
  echo "bench: not installed:$missing"
  [ "${CI:-}" != true ]
fi
