#!/usr/bin/env bash
# make demo: runs fwopx on the sample firmware in a scratch directory.
# For now this is a convert-only run (-C): the two S-record samples are
# built into one image, stamped with its checksums and written out as
# BOOT.bin and FW.bin.  The rehearsal of a whole update against the
# simulated drive takes its place when the update lands.
set -eu
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-demo-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$build"/samples/FW.MOT "$build"/samples/BOOT.MOT "$build"/samples/HEADER.TXT \
   "$build"/samples/SAMPLE.DSC "$build"/samples/SAMPLE.ODC "$scratch"/
cd "$scratch"
echo "demo: convert-only run of the samples in $scratch (no drive is touched)"
echo "demo: fwopx -C -Dsample.dsc -Osample.odc FW.MOT BOOT.MOT"
status=0
"$build"/fwopx -C -Dsample.dsc -Osample.odc FW.MOT BOOT.MOT || status=$?
echo "demo: exit status $status"
ls -l BOOT.bin FW.bin 2>/dev/null || true
exit "$status"
