#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads the ext4 disk of the test machine after its last case reset it in
# the middle of whatever the kernel had not yet written back.
#
#   check-disk.sh WORK NAME...
#
# On a copy of WORK/disk.img, e2fsck replays the journal as the next mount
# would; then every NAME must be in the root folder with the bytes fwopx
# wrote on this host (WORK/sums/NAME), and no temporary NAME.XXXXXX may be
# left beside it.  Exit status 0 when so, 77 when the boot was skipped, 1
# otherwise.
set -u
work=$1
shift
PATH=$PATH:/usr/sbin:/sbin
[ -e "$work/skipped" ] && { echo "skipped: the test machine did not boot"; exit 77; }
[ -f "$work/transcript.txt" ] || { echo "no transcript: the boot failed"; exit 1; }
# The kernel says so when the magic SysRq key resets it; a power-off would
# have synced first.
sed -n '/^==== end$/,$p' "$work/transcript.txt" | grep -q 'sysrq: Resetting$' \
    || { echo "the machine was not reset through SysRq after its last case"; exit 1; }
disk=$work/disk-after.img
cp "$work/disk.img" "$disk" || exit 1
e2fsck -fy "$disk" >"$work/e2fsck.log" 2>&1
fsck_status=$?
if [ "$fsck_status" -gt 1 ]; then
    echo "e2fsck: status $fsck_status"; cat "$work/e2fsck.log"; exit 1
fi
listing=$(debugfs -R 'ls -p /' "$disk" 2>/dev/null | awk -F/ 'NF > 5 { print $6 }')
status=0
for name in "$@"; do
    debugfs -R "cat /$name" "$disk" >"$work/$name.after" 2>/dev/null
    if ! printf '%s\n' "$listing" | grep -qxF "$name"; then
        echo "$name: not on the disk"; status=1
    elif ! cmp "$work/sums/$name" "$work/$name.after"; then
        echo "$name: other bytes than fwopx wrote on this host"; status=1
    fi
    if printf '%s\n' "$listing" | grep -q "^${name//./\\.}\.......\$"; then
        echo "$name: a temporary is left beside it"; status=1
    fi
done
[ "$status" = 0 ] || { echo "root folder:"; printf '%s\n' "$listing"; }
exit $status
