#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# windows-zip.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD [OUT_DIR]
# Makes OUT_DIR/fwopx-VERSION-windows-x86_64.zip (OUT_DIR: WINDOWS_BUILD):
# the three programs (stripped); README.txt, the Windows quick start
# (packaging/windows-readme.txt); the samples FW.MOT, BOOT.MOT and
# HEADER.TXT in samples\ (HOST_BUILD/samples); the repository's README as
# OVERVIEW.txt, the pages it links (docs/, HACKING.md, man/tables.md) and
# the licence as text files with Windows line ends, NAME.md as NAME.txt with
# the links between them renamed to match; COPYRIGHT.txt (packaging/
# copyright: the licence and sg3_utils' notice, whose sense texts the
# programs hold); and the manual pages as HTML (mandoc), all in one folder
# of that name.  Prints the zip's path.
set -eu
source_dir=$1 host=$2 windows=$3 out=${4:-$3}
version=$(sed -n 's/^project(fwopx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "windows-zip: no version in $source_dir/CMakeLists.txt"; exit 1; }
name=fwopx-$version-windows-x86_64
for tool in zip mandoc x86_64-w64-mingw32-strip; do
  command -v "$tool" >/dev/null || { echo "windows-zip: $tool is missing (tests/install-deps.sh installs it)"; exit 1; }
done
stage=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-zip-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/man" "$stage/$name/docs" "$stage/$name/samples"
for program in fwopx fwid fwsim; do
  [ -f "$windows/$program.exe" ] || { echo "windows-zip: $windows/$program.exe is missing (make windows)"; exit 1; }
  x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "$windows/$program.exe"
  [ -f "$host/man/$program.1" ] || { echo "windows-zip: $host/man/$program.1 is missing (make build)"; exit 1; }
  mandoc -T html -O style=none "$host/man/$program.1" > "$stage/$name/man/$program.html"
done
# The Markdown pages as text: NAME.md becomes NAME.txt, in the page and in
# every name of a shipped page it mentions (its links among them), README.md
# OVERVIEW.txt (README.txt is the Windows quick start), and a link to the
# licence leads to LICENSE.txt.
pages=(README.md HACKING.md man/tables.md)
for page in "$source_dir"/docs/*.md; do pages+=("docs/${page##*/}"); done
names=$(for page in "${pages[@]}"; do basename "$page" .md; done | paste -sd '|')
for page in "${pages[@]}"; do
  [ -f "$source_dir/$page" ] || { echo "windows-zip: $source_dir/$page is missing"; exit 1; }
  out_page=${page%.md}.txt
  [ "$page" = README.md ] && out_page=OVERVIEW.txt
  sed -E -e 's/\bREADME\.md\b/OVERVIEW.txt/g' -e "s/\b($names)\.md\b/\1.txt/g" \
    -e 's/\]\(((\.\.\/)?)LICENSE\)/](\1LICENSE.txt)/g' \
    -e 's/$/\r/' "$source_dir/$page" > "$stage/$name/$out_page"
done
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$source_dir/packaging/windows-readme.txt" > "$stage/$name/README.txt"
for sample in FW.MOT BOOT.MOT HEADER.TXT; do
  [ -f "$host/samples/$sample" ] || { echo "windows-zip: $host/samples/$sample is missing (make build)"; exit 1; }
  cp "$host/samples/$sample" "$stage/$name/samples/$sample"
done
sed 's/$/\r/' "$source_dir/LICENSE" > "$stage/$name/LICENSE.txt"
sed 's/$/\r/' "$source_dir/packaging/copyright" > "$stage/$name/COPYRIGHT.txt"
mkdir -p "$out"
zip_path=$(cd "$out" && pwd)/$name.zip
rm -f "$zip_path"
# The same inputs give the same bytes: fixed times, no extra attributes.
find "$stage/$name" -exec touch -d @0 {} +
(cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -D -@ "$zip_path")
echo "$zip_path"
