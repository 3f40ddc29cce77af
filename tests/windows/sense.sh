#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sense.sh LINUX_DUMP WINDOWS_BUILD PREFIX: every sense text of the Windows
# build (under Wine) equals libsgutils2's on this machine.
set -u
linux=$1 windows=$2 prefix=$3
. "$(dirname "$0")/wine.sh" "$prefix"
exe=$windows/tests/windows/unit/windows_sense_dump.exe
[ -f "$exe" ] || { echo "sense: $exe is missing (make windows builds it)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-winsense-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$linux" > "$work/linux.txt" || { echo "sense: $linux failed"; exit 1; }
(cd "$work" && wine "$exe" > windows.txt 2>&1 </dev/null) || { echo "sense: $exe failed"; exit 1; }
tr -d '\r' < "$work/windows.txt" > "$work/windows.lf"
if ! cmp -s "$work/linux.txt" "$work/windows.lf"; then
  echo "sense: the Windows texts differ from libsgutils2's:"
  diff "$work/linux.txt" "$work/windows.lf" | head -20
  exit 1
fi
echo "sense: $(wc -l < "$work/linux.txt") texts equal to libsgutils2's"
