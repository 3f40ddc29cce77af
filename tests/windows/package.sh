#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# package.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD PREFIX: make windows-package's
# zip holds exactly its files, in one folder, its README.txt is a Windows
# quick start on one screen, every relative link of its text pages names a
# file in it, the programs in it run, and its samples rehearse an update
# through --device E: on the simulated drive.
set -u
source_dir=$1 host=$2 windows=$3 prefix=$4
. "$(dirname "$0")/wine.sh" "$prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-winzip-XXXXXX")
trap 'rm -rf "$work"' EXIT
zip=$(bash "$source_dir/packaging/windows-zip.sh" "$source_dir" "$host" "$windows" "$work") || { echo "$zip"; exit 1; }
version=$(sed -n 's/^project(fwopx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name=fwopx-$version-windows-x86_64
[ "$(basename "$zip")" = "$name.zip" ] || { echo "package: the zip is $zip"; exit 1; }
want=$( (printf '%s\n' LICENSE.txt COPYRIGHT.txt README.txt OVERVIEW.txt HACKING.txt fwid.exe fwopx.exe fwsim.exe \
           man/fwid.html man/fwopx.html man/fwsim.html man/tables.txt \
           samples/FW.MOT samples/BOOT.MOT samples/HEADER.TXT
         for page in "$source_dir"/docs/*.md; do echo "docs/$(basename "$page" .md).txt"; done) |
       sed "s|^|$name/|")
got=$(unzip -Z1 "$zip" | grep -v '/$')
[ "$(echo "$got" | sort)" = "$(echo "$want" | sort)" ] || { echo "package: the zip holds:"; echo "$got"; exit 1; }
(cd "$work" && unzip -q "$zip")
grep -q $'\r$' "$work/$name/README.txt" || { echo "package: README.txt has no CR LF line ends"; exit 1; }
# README.txt: one screen of a console (25 lines of 80 columns) that takes a
# Windows user from the folder to the flash, and none of Linux's words.
readme=$(tr -d '\r' < "$work/$name/README.txt")
[ "$(echo "$readme" | wc -l)" -le 25 ] && [ "$(echo "$readme" | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }')" -lt 80 ] ||
  { echo "package: README.txt is more than one screen (25 lines, 79 columns)"; exit 1; }
for words in "fwopx $version for Windows" Administrator 'fwid --scan' \
             'fwopx --check --device E: FW.MOT BOOT.MOT HEADER.TXT' \
             '..\fwsim -- fwopx --device E: FW.MOT BOOT.MOT HEADER.TXT' \
             'fwopx --device E: FW.MOT BOOT.MOT HEADER.TXT' 'drive letter' 'man\fwopx.html' \
             'docs\windows.txt' 'OVERVIEW.txt'; do
  echo "$readme" | grep -qF -- "$words" || { echo "package: README.txt does not say: $words"; exit 1; }
done
for words in sudo /dev/ 'make demo' 'build/samples'; do
  echo "$readme" | grep -qF -- "$words" && { echo "package: README.txt speaks Linux: $words"; exit 1; }
done
for sample in FW.MOT BOOT.MOT HEADER.TXT; do
  cmp -s "$work/$name/samples/$sample" "$host/samples/$sample" ||
    { echo "package: samples/$sample is not the build's sample"; exit 1; }
done
# The programs hold sg3_utils' sense texts: its notice ships with them.
grep -q 'Copyright (c) 2004-2021 Douglas Gilbert' "$work/$name/COPYRIGHT.txt" ||
  { echo "package: COPYRIGHT.txt lacks sg3_utils' notice"; exit 1; }
# Every link of a page that is no web address and not only a place in the
# page names a file of the zip, from the page's own folder.
dead=$(cd "$work/$name" && for page in $(find . -name '*.txt' | LC_ALL=C sort); do
  grep -o '](<\?[^)>]*' "$page" | sed 's/^](<\?//; s/#.*//' | grep -Ev '^$|^[a-z]+:' | sort -u |
    while read -r target; do
      [ -f "$(dirname "$page")/$target" ] || echo "${page#./} links $target"
    done
done)
[ -z "$dead" ] || { echo "package: links that name no file of the zip:"; echo "$dead"; exit 1; }
for program in fwopx fwid fwsim; do
  (cd "$work" && wine "$name/$program.exe" --version >out.txt 2>&1 </dev/null) || { echo "package: $program.exe --version failed"; cat "$work/out.txt"; exit 1; }
  (cd "$work" && wine "$windows/$program.exe" --version >want.txt 2>&1 </dev/null)
  cmp -s "$work/out.txt" "$work/want.txt" || { echo "package: $program.exe from the zip says:"; cat "$work/out.txt"; exit 1; }
done
# The rehearsal of README.txt, from the unpacked samples folder.
(cd "$work/$name/samples" && wine ../fwsim.exe -- fwopx --device E: FW.MOT BOOT.MOT HEADER.TXT \
   >"$work/rehearsal.txt" 2>&1 </dev/null) &&
  tr -d '\r' < "$work/rehearsal.txt" | grep -qx 'now: OPXMEDIA DVD-ROM OPX4DISC 1.10 (before: 1.00)' ||
  { echo "package: the rehearsal of README.txt says:"; tr -d '\r' < "$work/rehearsal.txt"; exit 1; }
echo "package: $name.zip holds the programs, the README and the pages it links, the licence, sg3_utils' notice and the manual pages"
