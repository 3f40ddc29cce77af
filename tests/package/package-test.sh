#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: build it with CPack, check its
# files and control data, unpack it into a scratch root, check that its
# programs are stripped and that it carries the licence, run the programs
# from there (a conversion and a simulated update), run lintian on it, and
# check that make install (PREFIX, DESTDIR) installs the same files, also
# stripped.
#
#   package-test.sh SOURCE_DIR BUILD_DIR VERSION
#
# Exit status 0 passed, 1 failed, 77 (skip) when a tool is missing outside
# CI; under CI=true a missing tool fails.
set -u
source_dir=$1 build=$2 version=$3
fail() { echo "package-test: $*"; exit 1; }

missing=
for tool in cpack dpkg-deb dpkg-shlibdeps lintian cmp readelf; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  [ "${CI:-}" = true ] && fail "missing:$missing (tests/install-deps.sh installs them)"
  echo "package-test: skipped, missing:$missing (tests/install-deps.sh installs them)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The package, built as make package builds it, into a directory of its own.
arch=$(dpkg --print-architecture)
deb=$scratch/fwopx_${version}_${arch}.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || { ls "$scratch"; fail "no $(basename "$deb")"; }

# Its files, exactly.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$scratch/files"
diff -u "$source_dir/tests/package/files.txt" "$scratch/files" || fail "the package's files differ"

# Control data: the version, dependencies from the binaries, no scripts.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "no libc6 dependency: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -e "$deb" "$scratch/control"
extra=$(ls "$scratch/control" | grep -v -x -e control -e md5sums)
[ -z "$extra" ] || fail "control files besides control and md5sums: $extra"

# Unpacked into a scratch root, the programs run from there.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
# No symbol table and no debug information in a program (readelf names
# the sections; a stripped program has neither .symtab nor .debug_*).
stripped() {  # stripped FILE...
  local f
  for f; do
    readelf -S -W "$f" >"$scratch/sections" || fail "readelf cannot read $f"
    ! grep -q -e ' \.symtab ' -e ' \.debug_' "$scratch/sections" \
      || fail "$f is not stripped: $(grep -o -e ' \.symtab ' -e ' \.debug_[a-z_]*' "$scratch/sections" | tr -d '\n')"
  done
}
stripped "$bin"/fwopx "$bin"/fwid "$bin"/fwsim
# The licence: the machine-readable copyright file, MIT (Expat), the same
# text as LICENSE.
cmp -s "$root/usr/share/doc/fwopx/copyright" "$source_dir/packaging/copyright" \
  || fail "the package's copyright file is not packaging/copyright"
head -1 "$root/usr/share/doc/fwopx/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$root/usr/share/doc/fwopx/copyright" || fail "the copyright file names no Expat (MIT) licence"
diff <(sed -n '5,$p' "$source_dir/LICENSE") \
     <(sed -n '/^License: Expat$/,$p' "$root/usr/share/doc/fwopx/copyright" | sed '1,/^License: Expat$/d' | sed -n '/^ /,$p' | sed 's/^ //; s/^\.$//') \
  || fail "the copyright file's licence text is not LICENSE's"
for p in fwopx fwid fwsim; do
  out=$("$bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$("$build/$([ $p = fwsim ] && echo sim/)$p" --version)" ] || fail "$p --version: $out"
done
zcat "$root/usr/share/doc/fwopx/changelog.gz" | head -1 | grep -q "^fwopx ($version) " \
  || fail "the changelog's first entry is not version $version"

work=$scratch/work
mkdir "$work" && cp "$root"/usr/share/doc/fwopx/samples/* "$work"/
(cd "$work" && "$bin/fwopx" -C FW.MOT BOOT.MOT >convert.txt) || { cat "$work/convert.txt"; fail "convert-only failed"; }
grep -q '^Write Bin:BOOT.bin done$' "$work/convert.txt" || fail "no BOOT.bin: $(cat "$work/convert.txt")"
[ "$(stat -c %s "$work/BOOT.bin")" = 135168 ] || fail "BOOT.bin is not 0x21000 bytes"
(cd "$work" && "$bin/fwsim" --flash drive.bin -- fwopx FW.MOT BOOT.MOT HEADER.TXT </dev/null >update.txt) \
  || { cat "$work/update.txt"; fail "the simulated update failed"; }
grep -q '^SynchronizeMicrocodeCommand .*success$' "$work/update.txt" || fail "no commit: $(cat "$work/update.txt")"
cmp <(tail -c +4097 "$work/BOOT.bin") <(tail -c +4097 "$work/drive.bin") \
  || fail "the flash does not hold the image from 0x1000 on"
(cd "$work" && "$bin/fwsim" --flash drive.bin -- fwid >id.txt) || fail "fwid failed"
grep -q '^revision:    1.10$' "$work/id.txt" || fail "fwid after the update: $(cat "$work/id.txt")"

# Debian's policy checks: no errors (warnings and notes are shown).
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1
status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt"
[ $status = 0 ] || fail "lintian failed (status $status)"
! grep -q '^E: ' "$scratch/lintian.txt" || fail "lintian reports errors"

# make install with PREFIX and DESTDIR: the same files under that prefix.
make -s -C "$source_dir" install BUILD="$build" PREFIX=/opt/fwopx DESTDIR="$scratch/dest" \
  >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "make install failed"; }
(cd "$scratch/dest/opt/fwopx" && find . ! -type d | sed 's|^\.|/usr|' | sort) >"$scratch/installed"
diff -u "$scratch/files" "$scratch/installed" || fail "make install installs other files than the package"
stripped "$scratch"/dest/opt/fwopx/bin/*
"$scratch/dest/opt/fwopx/bin/fwopx" --version >/dev/null || fail "the installed fwopx does not run"
echo "package-test: $(basename "$deb") passed"
