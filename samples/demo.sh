#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make demo: rehearses a whole firmware update against the simulated drive.
#   1. fwid shows the drive on the channel and its firmware revision;
#   2. fwopx updates it with the sample firmware (write, read back, verify,
#      commit), exactly as it would a real drive;
#   3. the drive's flash is compared with the image fwopx built (its
#      convert-only output), from the start offset 0x1000 on;
#   4. fwid shows the new revision, the one in the header file.
# Everything happens in a scratch directory; no real port is touched.
set -eu
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-demo-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$build"/samples/FW.MOT "$build"/samples/BOOT.MOT "$build"/samples/HEADER.TXT "$scratch"/
cd "$scratch"
sim="$build/sim/fwsim --flash drive.flash"

say() { printf '\n== %s\n' "$*"; }

say "The simulated drive before the update:  fwsim -- fwid"
$sim -- fwid

say "The update:  fwsim -- fwopx FW.MOT BOOT.MOT HEADER.TXT"
status=0
$sim -- fwopx FW.MOT BOOT.MOT HEADER.TXT || status=$?
if [ "$status" != 0 ]; then
  echo "demo: the update failed with exit status $status"
  exit "$status"
fi

say "The drive's flash against the image fwopx built (fwopx -C, from 0x1000 on)"
mkdir image && cp FW.MOT BOOT.MOT image/
(cd image && "$build"/fwopx -C FW.MOT BOOT.MOT >/dev/null)
if cmp <(tail -c +4097 image/BOOT.bin) <(tail -c +4097 drive.flash); then
  echo "equal: 0x1000-0x20FFF of the flash hold the new firmware"
else
  echo "demo: the flash differs from the image"
  exit 1
fi

say "The drive after the update:  fwsim -- fwid"
$sim -- fwid
