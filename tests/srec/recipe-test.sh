#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The srec_cat recipe of docs/input-files.md, run as it stands there (the
# block after "<!-- recipe: srec_cat -->"), against the built fwopx: both
# files must be read as S-records and give back the image they came from.
# And what that page says of srec_cat's defaults: "so big", "format error",
# "is a Bin".
#
#   recipe-test.sh SOURCE_DIR BUILD_DIR
# Exit status 0 passed, 1 failed, 77 (skip) when srec_cat is missing outside
# CI; under CI=true a missing srec_cat fails.
set -u
source_dir=$1 build=$2
fail() { echo "recipe-test: $*"; exit 1; }
if ! command -v srec_cat >/dev/null; then
  [ "${CI:-}" = true ] && fail "srec_cat is missing (package srecord, tests/install-deps.sh)"
  echo "recipe-test: skipped, srec_cat is missing (package srecord)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-recipe-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export PATH=$build:$PATH

# firmware.bin: a whole stamped image, the samples' own.
cp "$build"/samples/FW.MOT "$build"/samples/BOOT.MOT .
fwopx -C FW.MOT BOOT.MOT >/dev/null || fail "the samples do not convert"
mv BOOT.bin firmware.bin && rm FW.bin FW.MOT BOOT.MOT

awk '/^<!-- recipe: srec_cat -->$/ { on = 1; next }
     on && /^    / { print substr($0, 5); next }
     on { exit }' "$source_dir/docs/input-files.md" >recipe.sh
grep -q '^srec_cat ' recipe.sh || fail "no recipe in docs/input-files.md"
bash -e recipe.sh >recipe.out 2>&1 || { cat recipe.out; fail "the recipe failed"; }
grep -q '^Write Bin:BOOT.bin done$' recipe.out && grep -q '^Write Bin:FW.bin done$' recipe.out \
  || { cat recipe.out; fail "fwopx -C did not take both files"; }
head -c 8 FW.MOT | grep -q '^S00E0000' || fail "FW.MOT does not begin S00E0000"
! grep -q '^S5' FW.MOT BOOT.MOT || fail "a count record"
grep -q '^S8' FW.MOT && grep -q '^S8' BOOT.MOT || fail "no S8 termination record"
cmp -s BOOT.bin firmware.bin || fail "BOOT.bin is not firmware.bin"
cmp -s FW.bin <(head -c 131072 firmware.bin) || fail "FW.bin is not the first 0x20000 bytes"

# srec_cat's defaults, as the page describes them.
expect() {  # expect MESSAGE: fwopx -C FW.MOT BOOT.MOT prints that line
  out=$(fwopx -C FW.MOT BOOT.MOT)
  printf '%s\n' "$out" | grep -qx "$1" || fail "expected '$1', got: $out"
}
srec_cat firmware.bin -binary -crop 0x1000 0x20000 -o FW.MOT -motorola
head -c 8 FW.MOT | grep -q '^S0220000' || fail "srec_cat's own header is not S0220000..."
expect 'FW.MOT so big'
srec_cat firmware.bin -binary -crop 0x1000 0x20000 -o FW.MOT -motorola -header "OPX4DISC FW"
expect 'format error'
srec_cat firmware.bin -binary -crop 0x1000 0x1100 -o FW.MOT -motorola
expect 'Error FW.MOT is a Bin'
echo "recipe-test: passed"
