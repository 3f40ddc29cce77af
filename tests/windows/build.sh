#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build that the windows.* and qemu.wine.* tests run, made as
# make windows makes it when it is not there: the fixture those tests
# require, so that ctest alone never runs them without one.  A build that
# is there is left as make windows (make test runs it) last made it, so
# that its programs stay of the same version as the Linux build's.
#
#   build.sh SOURCE_DIR WINDOWS_BUILD
set -u
source_dir=$1 windows=$2
for program in fwopx fwid fwsim; do
  [ -f "$windows/$program.exe" ] || missing=1
done
if [ -z "${missing:-}" ]; then
  echo "windows build: $windows is there"
  exit 0
fi
# A shell of its own, not a sub-make of whatever runs the tests.
unset MAKEFLAGS MAKELEVEL MFLAGS
log=$(mktemp "${TMPDIR:-/tmp}/fwopx-winbuild-XXXXXX")
trap 'rm -f "$log"' EXIT
if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
    >"$log" 2>&1 || { tail -30 "$log"; echo "windows build: the configuration failed"; exit 1; }
fi
cmake --build "$windows" -j 4 >"$log" 2>&1 || { tail -40 "$log"; echo "windows build: the build failed"; exit 1; }
echo "windows build: $windows made"
