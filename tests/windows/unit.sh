#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# unit.sh WINDOWS_BUILD PREFIX TEST: one of the Windows unit test programs
# (unit/) under Wine, in a scratch directory of its own.  The files test
# runs twice, with a key waiting on standard input as a file and as a pipe;
# it and the pass-through test run once more on the console.  Each run
# shows its output and exit status; a failure also the prefix's wineserver.
set -u
windows=$1 prefix=$2 test=$3
. "$(dirname "$0")/wine.sh" "$prefix"
exe=$windows/tests/windows/unit/$test.exe
[ -f "$exe" ] || { echo "unit: $exe is missing (make windows builds it)"; exit 1; }
command -v wine >/dev/null || { echo "unit: wine is missing (tests/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-winunit-XXXXXX")
trap 'rm -rf "$work"' EXIT
printf k > "$work/key"
status=0
one() {
  local how=$1 dir=$work/$1 rc
  mkdir "$dir"
  # For the files test's history: a Unix link to a folder, which Wine shows
  # as a plain folder once opened (as a junction swapped in after a look
  # by name would be).
  [ "$test" = windows_files_test ] && mkdir "$dir/away" && ln -s away "$dir/led"
  if [ "$how" = pipe ]; then
    (cd "$dir" && printf k | wine "$exe" >"$work/out" 2>&1)
  else
    (cd "$dir" && wine "$exe" >"$work/out" 2>&1 <"$work/key")
  fi
  rc=$?
  echo "$test, standard input a $how:"
  tr -d '\r' < "$work/out"
  echo "exit status $rc"
  [ "$rc" -eq 0 ] && grep -q ' passed, 0 failed' "$work/out" || status=1
}
one file
[ "$test" = windows_files_test ] && one pipe
if [ "$test" = windows_files_test ] || [ "$test" = windows_passthrough_test ]; then
  # On a terminal, which Wine makes the console: for the files test "k"
  # typed once the program runs (it makes READY) and the terminal no longer
  # echoes is a key press, eaten, and never shown on the terminal; the
  # pass-through test types nothing (it puts its events into the console's
  # input itself).  Wine's console host turns the terminal's echo off on
  # its own time: on a loaded machine the program can be running before.
  command -v script >/dev/null || { echo "unit: script (bsdutils) is missing"; exit 1; }
  mkdir "$work/console"
  # True once the terminal the program runs on has its echo off.
  echo_off() {
    local tty
    tty=$(cat "$work/tty" 2>/dev/null) && [ -n "$tty" ] &&
      stty -F "$tty" -a 2>/dev/null | grep -Eq '(^| )-echo( |$)'
  }
  # The typing side stays open until the program has ended: at the end of
  # its input script(1) sends the terminal's end-of-file character, which
  # the console would take as a second key when Wine starts slowly.
  (for _ in $(seq 1200); do [ -e "$work/console/READY" ] && echo_off || [ -e "$work/ended" ] && break; sleep 0.1; done
   [ "$test" = windows_files_test ] && printf k
   for _ in $(seq 1200); do [ -e "$work/ended" ] && break; sleep 0.1; done) |
    script -qec "tty >'$work/tty'; cd '$work/console' && wine '$exe' console >'$work/out' 2>&1; echo \$? >'$work/rc'; touch '$work/ended'" /dev/null >"$work/terminal"
  echo "$test, standard input the console:"
  tr -d '\r' < "$work/out"
  rc=$(cat "$work/rc" 2>/dev/null)
  echo "exit status ${rc:-unknown}"
  [ "$rc" = 0 ] && grep -q ' passed, 0 failed' "$work/out" || status=1
  if [ -s "$work/terminal" ]; then
    echo "the terminal shows: $(od -c "$work/terminal" | head -3)"
    status=1
  fi
fi
[ "$status" -eq 0 ] || server_report
exit $status
