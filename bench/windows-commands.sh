#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows pass-through under Wine: the Linux system calls and the
# threads its process makes per command (bench/windows/commands.cpp, COUNT
# commands against a DeviceIoControl that answers at once, less a run of
# none), counted with strace.  Prints figures; asserts nothing.
#   bash bench/windows-commands.sh WINDOWS_BUILD [COUNT]
set -eu
windows=$(cd "$1" && pwd)
count=${2:-2000}
program=$windows/bench/windows/bench_windows_commands.exe
for tool in wine strace; do
  command -v "$tool" >/dev/null || { echo "windows-commands: $tool is missing"; exit 1; }
done
[ -f "$program" ] || { echo "windows-commands: $program is missing (make windows)"; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-wincount-XXXXXX")
trap 'WINEPREFIX=$scratch/prefix wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wineserver -w  # wineboot's server gone, one server for every run (not counted)
wineserver -p
# The prefix's services started outside the count (a traced run would wait
# for them to end).
wine "$program" 0 >/dev/null 2>&1 </dev/null
# total system calls and clones of one run of n commands
counted() {
  strace -f -c -o "$scratch/count.txt" wine "$program" "$1" >/dev/null 2>&1 </dev/null
  awk '/ total$/ { calls = $(NF - 2) } $NF == "clone" || $NF == "clone3" { clones += $(NF - 1) }
       END { print calls + 0, clones + 0 }' "$scratch/count.txt"
}
read -r base_calls base_clones < <(counted 0)
read -r calls clones < <(counted "$count")
awk -v n="$count" -v c="$((calls - base_calls))" -v t="$((clones - base_clones))" 'BEGIN {
  printf "The Windows pass-through under Wine, %d commands: %.1f system calls and %.2f new threads per command\n", n, c / n, t / n
}'
