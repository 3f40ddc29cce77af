#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares one case of the test machine's transcript with its expected text.
#
#   check-case.sh WORK NAME EXPECTED
#
# The case's part of WORK/transcript.txt runs from the line after
# "==== case NAME" to its "==== status N" line, both included in what is
# compared except the first (or to "==== end", for a case that ends the
# machine).  In EXPECTED a line "@sums" stands for the
# checksum lines of the samples as fwopx prints them on this host
# (WORK/sums.txt): the image layout is tested elsewhere, here only where
# those lines fall.  Exit status 0 when equal, 77 when the boot was
# skipped, 1 otherwise.
set -u
work=$1 name=$2 expected=$3

[ -e "$work/skipped" ] && { echo "skipped: the test machine did not boot"; exit 77; }
[ -f "$work/transcript.txt" ] || { echo "no transcript: the boot (test qemu.boot) failed"; exit 1; }

actual=$(awk -v name="$name" '
    $0 == "==== case " name { inside = 1; next }
    inside { print }
    inside && /^==== ((status|signal) |end$)/ { exit }
' "$work/transcript.txt"; echo x)
actual=${actual%x}
want=$(while IFS= read -r line || [ -n "$line" ]; do
    if [ "$line" = "@sums" ]; then cat "$work/sums.txt"; else printf '%s\n' "$line"; fi
done < "$expected"; echo x)
want=${want%x}

if [ "$actual" == "$want" ]; then exit 0; fi
echo "case $name: the transcript differs from $expected"
diff -u --label expected --label transcript <(printf '%s' "$want") <(printf '%s' "$actual") | cat -A
exit 1
