#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make bench: the figures of one run, on the full-size samples (FW.MOT and
# BOOT.MOT fill the image).  Prints figures and goals; asserts nothing.
#   bash bench/bench.sh BUILD [TEST_BUILD [WINDOWS_BUILD]]
# BUILD: an optimised build with the bench/ programs.  TEST_BUILD: a build
# with the tests, whose QEMU programs (tests/qemu) boot the guest of the
# kernel path for its figures; left out when it has none.  WINDOWS_BUILD:
# make windows's build, whose pass-through is counted under Wine beside the
# kernel path's figures; left out when it has none.
# Under CI=true a missing srec_cat or valgrind is a failure.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-bench}" && pwd)
test_build=${2:+$(cd "$2" && pwd)}
windows_build=${3:+$(cd "$3" 2>/dev/null && pwd)}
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

# The kernel path: fwsim --serve in the guest of the serve boot, fwopx
# --device on its SG node; whole updates against the drive's own time, and
# fwopx's system calls per command.
echo
qemu=${test_build:+$test_build/tests/qemu}
if [ -n "$qemu" ] && [ -x "$qemu/syscount" ] && [ -x "$qemu/fwsim_static" ]; then
  work=$scratch/serve-boot
  if bash "$source_dir/tests/qemu/run-qemu.sh" "$work" "$source_dir" "$test_build/samples" \
       "$qemu/qemu_init" "$qemu/fwopx_static" "$qemu/fwid_static" "$qemu/atapi_selftest" \
       --cases "$source_dir/bench/cases-serve.txt" \
       --modules "configfs target_core_mod uio target_core_user tcm_loop scsi_mod sg cdrom sr_mod" \
       --file "$qemu/fwsim_static=bin/fwsim" --file "$qemu/servecase=bin/servecase" \
       --file "$qemu/syscount=bin/syscount" >"$scratch/serve-boot.log" 2>&1; then
    awk '
      /^==== case / { name = $3 }
      /^wall time: / { wall[name] = $3 / 1000 }
      /commands answered since the drive was served/ { model[name] = $(NF - 6); commands[name] = $2 }
      /^node calls per command: / { sub(/^node calls per command: /, ""); calls = $0 }
      /^polls that timed out: / { timedOut = $NF }
      /^system calls per command while the node was open: / { all = $NF }
      END {
        print "The kernel path: fwopx --device against fwsim --serve in a QEMU guest (TCG), 5 s commit"
        n = 0
        for (c in wall) if (c in model && model[c] > 0) {
          r = wall[c] / model[c]; ratio[++n] = r
          printf "  %-6s %d commands, wall %.3f s, drive model %.3f s, wall / model %.3f\n", c, commands[c], wall[c], model[c], r
        }
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (ratio[j] < ratio[i]) { t = ratio[i]; ratio[i] = ratio[j]; ratio[j] = t }
        if (n > 0) printf "  whole update, wall / model: %.3f (all %d runs %.3f-%.3f)\n", ratio[int((n + 1) / 2)], n, ratio[1], ratio[n]
        printf "  fwopx on the SG node, per command: %s   goal: at most 3 calls\n", calls
        printf "  polls that timed out: %s   goal: 0\n", timedOut
        printf "  every system call of fwopx per command while the node was open: %s\n", all
      }' "$work/transcript.txt"
  else
    echo "kernel path: the guest did not run its cases (see $scratch/serve-boot.log)"
    cat "$scratch/serve-boot.log"
  fi
else
  echo "kernel path: no test build with the QEMU programs (make build, then make bench): no figures"
fi

# The Windows pass-through under Wine, beside the kernel path's figure.
echo
if [ -n "$windows_build" ] && [ -f "$windows_build/bench/windows/bench_windows_commands.exe" ] &&
   command -v wine >/dev/null && command -v strace >/dev/null; then
  bash "$source_dir/bench/windows-commands.sh" "$windows_build" 2000 ||
    echo "Windows pass-through: not counted"
else
  echo "Windows pass-through: no Windows build (make windows), wine or strace: no figures"
fi

if [ -n "$missing" ]; then
  echo "bench: not installed:$missing"
  [ "${CI:-}" != true ]
fi
