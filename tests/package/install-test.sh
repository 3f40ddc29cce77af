#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make install then make uninstall, with the same PREFIX and DESTDIR: the
# stage is left empty, and nothing outside it is touched, not even files at
# the very paths the install wrote, outside the stage (a fake earlier
# install under PREFIX itself, and a file of ours beside the stage's tree).
# A second uninstall finds nothing to do and fails nowhere.  Every relative
# link of the installed doc folder leads to a file installed beside it.
#
#   install-test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1 build=$2
fail() { echo "install-test: $*"; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
unset MAKEFLAGS MAKELEVEL MFLAGS

prefix=$scratch/prefix stage=$scratch/stage
# Outside the stage: files at PREFIX under the names the install uses, an
# empty directory, and the stage's neighbour.
mkdir -p "$prefix/bin" "$prefix/share/doc/fwopx" "$prefix/empty" "$stage"
for f in bin/fwopx bin/fwid share/doc/fwopx/README.md; do echo "not the stage's" >"$prefix/$f"; done
echo keep >"$scratch/beside"
mkdir "$scratch/logs"
snapshot() { (cd "$scratch" && find . -mindepth 1 \( -path ./stage -o -path ./logs \) -prune -o -printf '%p %y %s %T@\n' | sort); }
before=$(snapshot)

run() {  # run TARGET: make TARGET with this PREFIX and DESTDIR
  make -s -C "$source_dir" "$1" BUILD="$build" PREFIX="$prefix" DESTDIR="$stage" \
    >"$scratch/logs/$1.log" 2>&1 || { cat "$scratch/logs/$1.log"; fail "make $1 failed"; }
}
run install
[ -x "$stage$prefix/bin/fwopx" ] || fail "make install put no fwopx into the stage"
[ -f "$stage$prefix/share/doc/fwopx/copyright" ] || fail "make install put no copyright file into the stage"
# The installed pages link only what is installed.
perl "$source_dir/tests/build/links-test.pl" "$stage$prefix/share/doc/fwopx" || fail "a link of the installed docs leads nowhere"
run uninstall
left=$(cd "$stage" && find . -mindepth 1)
[ -z "$left" ] || fail "make uninstall left in the stage: $left"
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot); fail "make install and uninstall touched files outside the stage"; }
run uninstall
[ "$(snapshot)" = "$before" ] || fail "a second make uninstall touched files outside the stage"
echo "install-test: passed"
