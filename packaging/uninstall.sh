#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make uninstall: removes what make install put under DESTDIR/PREFIX, the
# same files, found by installing the same build with the same PREFIX into
# a scratch directory (so no list left behind by an earlier install, which
# may name other paths, is trusted).  Only regular files and links of those
# names are removed, never a directory's contents.  Then the directories
# that are fwopx's own (share/doc/fwopx and below) go when they are empty;
# with DESTDIR every directory of the tree goes when it is empty, up to and
# not including DESTDIR, so a stage is left as it was before the install.
#
#   uninstall.sh BUILD_DIR PREFIX [DESTDIR]
set -eu
build=$1 prefix=$2 destdir=${3:-}
case $prefix in /*) ;; *) echo "uninstall: PREFIX must be an absolute path, not '$prefix'"; exit 1 ;; esac
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-uninstall-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/stage"
DESTDIR=$scratch/stage cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$scratch/stage" && find . ! -type d | sed 's|^\.||' | sort) >"$scratch/files"
(cd "$scratch/stage" && find . -mindepth 1 -type d | sed 's|^\.||' | sort -r) >"$scratch/dirs"
while IFS= read -r file; do
  target=$destdir$file
  if [ -f "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target" && echo "-- Removed: $target"
  fi
done <"$scratch/files"
own=${prefix%/}/share/doc/fwopx
while IFS= read -r dir; do
  case $dir in "$own" | "$own"/*) ;; *) [ -n "$destdir" ] || continue ;; esac
  [ -d "$destdir$dir" ] && rmdir -- "$destdir$dir" 2>/dev/null || true
done <"$scratch/dirs"
