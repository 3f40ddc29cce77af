#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build that the windows.* and qemu.wine.* tests run, made or
# brought up to date as make windows makes it: the fixture those tests
# require, so that ctest alone never runs them against a build it did not
# make (or an old one).  A build already up to date takes a moment.
#
#   build.sh SOURCE_DIR WINDOWS_BUILD
set -u
source_dir=$1 windows=$2
# A shell of its own, not a sub-make of whatever runs the tests.
unset MAKEFLAGS MAKELEVEL MFLAGS
log=$(mktemp "${TMPDIR:-/tmp}/fwopx-winbuild-XXXXXX")
trap 'rm -f "$log"' EXIT
if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
    >"$log" 2>&1 || { tail -30 "$log"; echo "windows build: the configuration failed"; exit 1; }
fi
cmake --build "$windows" -j 4 >"$log" 2>&1 || { tail -40 "$log"; echo "windows build: the build failed"; exit 1; }
echo "windows build: $windows is up to date"
