#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# package.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD PREFIX: make windows-package's
# zip holds exactly its files, in one folder, every relative link of its
# text pages names a file in it, and the programs in it run.
set -u
source_dir=$1 host=$2 windows=$3 prefix=$4
. "$(dirname "$0")/wine.sh" "$prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-winzip-XXXXXX")
trap 'rm -rf "$work"' EXIT
zip=$(bash "$source_dir/packaging/windows-zip.sh" "$source_dir" "$host" "$windows" "$work") || { echo "$zip"; exit 1; }
version=$(sed -n 's/^project(fwopx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name=fwopx-$version-windows-x86_64
[ "$(basename "$zip")" = "$name.zip" ] || { echo "package: the zip is $zip"; exit 1; }
want=$( (printf '%s\n' LICENSE.txt COPYRIGHT.txt README.txt HACKING.txt fwid.exe fwopx.exe fwsim.exe \
           man/fwid.html man/fwopx.html man/fwsim.html man/tables.txt
         for page in "$source_dir"/docs/*.md; do echo "docs/$(basename "$page" .md).txt"; done) |
       sed "s|^|$name/|")
got=$(unzip -Z1 "$zip" | grep -v '/$')
[ "$(echo "$got" | sort)" = "$(echo "$want" | sort)" ] || { echo "package: the zip holds:"; echo "$got"; exit 1; }
(cd "$work" && unzip -q "$zip")
grep -q $'\r$' "$work/$name/README.txt" || { echo "package: README.txt has no CR LF line ends"; exit 1; }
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
echo "package: $name.zip holds the programs, the README and the pages it links, the licence, sg3_utils' notice and the manual pages"
