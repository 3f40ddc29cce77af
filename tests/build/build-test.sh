#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Build hygiene, as a newcomer meets it:
#   1. make demo on a machine without GoogleTest: the programs build, the
#      demo runs, the tests are left out with one line saying so, nothing
#      the demo does not run is built (the manual pages, the benchmarks),
#      and no "Entering directory" line is printed;
#   2. then make test's configure step, once the packages are there (as
#      make deps installs them after a make demo on a fresh machine): the
#      tests, the sense texts of libsgutils2, the Windows tests and the
#      Wine boot are configured as in a fresh clone's build;
#   3. under CI=true a configuration without GoogleTest is an error;
#   4. the package table of HACKING.md lists exactly the packages that
#      tests/install-deps.sh installs;
#   5. every ctest name of this build is short and printable: a
#      value-parameterised test is named by its case, never by the bytes
#      of its parameter (gtest_discover_tests ... NO_PRETTY_VALUES).
#
#   build-test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1 build=$2
fail() { echo "build-test: $*"; failed=1; }
failed=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-build-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A shell of its own, not a sub-make of whatever runs the tests.
unset MAKEFLAGS MAKELEVEL MFLAGS
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# A fresh machine lacks the test packages as well: their finds are kept
# empty in the cache, as "not found" (the machine's own files are there).
found_later="SgUtils2_INCLUDE_DIR:PATH SgUtils2_LIBRARY:FILEPATH FWOPX_WINE:FILEPATH FWOPX_MINGW_CXX:FILEPATH"
absent="$no_gtest $(printf -- '-D%s= ' $found_later)"

(cd "$source_dir" && env -u CI make demo BUILD="$scratch/demo" JOBS=4 CMAKE_ARGS="$absent") \
  >"$scratch/demo.log" 2>&1
status=$?
[ $status = 0 ] || { tail -20 "$scratch/demo.log"; fail "make demo without GoogleTest: status $status"; }
lines=$(grep -c 'GoogleTest' "$scratch/demo.log")
[ "$lines" = 1 ] || fail "make demo without GoogleTest says $lines lines of GoogleTest, not 1"
grep -q '^-- GoogleTest not found: the tests are not configured' "$scratch/demo.log" \
  || fail "no line saying the tests are not configured"
grep -q '^equal: 0x1000-0x20FFF of the flash hold the new firmware$' "$scratch/demo.log" \
  || fail "the demo did not complete the update"
[ ! -e "$scratch/demo/tests" ] || fail "tests were configured without GoogleTest"
for built in man/fwopx.1 bench/bench_run packaging/changelog.gz; do
  [ ! -e "$scratch/demo/$built" ] || fail "make demo built $built, which it does not run"
done
! grep -n 'Entering directory\|Leaving directory' "$scratch/demo.log" || fail "make prints directory lines"

# make deps installs the packages: the cache is then the one a configure
# without them leaves (NOTFOUND, GoogleTest's find on), and make test's
# configure step must find them all.
cache=$scratch/demo/CMakeCache.txt
for entry in $found_later; do sed -i "s|^$entry=\$|$entry=${entry%:*}-NOTFOUND|" "$cache"; done
sed -i 's/^\(CMAKE_DISABLE_FIND_PACKAGE_GTest:[A-Z]*\)=ON$/\1=OFF/' "$cache"
(cd "$source_dir" && env -u CI make configure BUILD="$scratch/demo" CMAKE_ARGS=) >"$scratch/configure.log" 2>&1 \
  || { tail -20 "$scratch/configure.log"; fail "make configure after make demo failed"; }
grep -v -- '-NOTFOUND$' "$cache" | grep -q '^SgUtils2_LIBRARY:' \
  || fail "make test's configure did not find libsgutils2: $(grep 'libsgutils2' "$scratch/configure.log")"
[ -f "$scratch/demo/tests/CTestTestfile.cmake" ] || fail "make test's configure configured no tests"
listed=$(cd "$scratch/demo" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
if { command -v wine && command -v x86_64-w64-mingw32-g++-posix; } >/dev/null || [ "${CI:-}" = true ]; then
  for t in windows.same_as_linux qemu.wine.boot; do
    printf '%s\n' "$listed" | grep -qx "$t" || fail "make test's configure left out $t"
  done
fi

CI=true cmake -S "$source_dir" -B "$scratch/ci" "$no_gtest" >"$scratch/ci.log" 2>&1 \
  && fail "under CI=true a missing GoogleTest was accepted"
grep -q 'GoogleTest is missing' "$scratch/ci.log" || fail "under CI=true: $(tail -5 "$scratch/ci.log")"

script=$(sed -n 's/^packages=(\(.*\))$/\1/p' "$source_dir/tests/install-deps.sh" | tr ' ' '\n' | sort)
readme=$(awk '/^<!-- install-deps packages -->$/ { on = 1; next }
              on && !/^\|/ { exit }
              on && ++row > 2 { split($0, cells, "|"); print cells[2] }' "$source_dir/HACKING.md" |
         grep -o '`[^`]*`' | tr -d '`' | sort)
[ -n "$script" ] || fail "no packages=(...) line in tests/install-deps.sh"
[ "$script" = "$readme" ] || fail "tests/install-deps.sh installs: $(echo $script); HACKING.md lists: $(echo $readme)"

names=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || fail "ctest -N lists no tests"
bad=$(printf '%s\n' "$names" | awk 'length($0) > 100 || /[^A-Za-z0-9_.\/:-]/ || /\/[0-9]+$/')
[ -z "$bad" ] || fail "test names that are long, unprintable or numbered: $bad"
[ $failed = 0 ] && echo "build-test: passed"
exit $failed
