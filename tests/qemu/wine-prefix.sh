#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prepares on the host the Wine prefix that the test machine for Windows
# programs lays read-only under an overlay.
#
#   wine-prefix.sh WORK
#
# Makes WORK/prefix with wineboot (no Mono, no Gecko), with drive E: a
# CD/DVD drive (HKLM\Software\Wine\Drives), its device E:: and \\.\CdRom0
# both the guest's /dev/sg0 (the drive fwsim --serve gives the guest's
# kernel, the only SCSI device there), and the root of E: an empty
# directory.  A prefix made before by the same Wine and this script is
# kept.  Exit status 0, 77 when Wine is missing, 1 otherwise.
set -u
work=$1
prefix=$work/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

for t in wine wineboot wineserver; do
    command -v "$t" >/dev/null 2>&1 || { echo "wine-prefix: missing $t (packages wine, wine64)"; exit 77; }
done

stamp="$(wine --version 2>/dev/null) $(cksum < "$0")"
if [ -f "$prefix/system.reg" ] && [ "$(cat "$work/prefix.stamp" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi
rm -rf "$prefix" "$work/prefix.stamp"
mkdir -p "$work"
{
    wineboot -i &&
        wine reg add 'HKLM\Software\Wine\Drives' /v e: /d cdrom /f &&
        wineserver -w
} >"$work/prefix.log" 2>&1 || { echo "wine-prefix: wineboot failed, see $work/prefix.log"; exit 1; }
mkdir -p "$prefix/drive_e"
ln -sfn ../drive_e "$prefix/dosdevices/e:"
ln -sfn /dev/sg0 "$prefix/dosdevices/e::"
ln -sfn /dev/sg0 "$prefix/dosdevices/cdrom0"
echo "$stamp" > "$work/prefix.stamp"
exit 0
