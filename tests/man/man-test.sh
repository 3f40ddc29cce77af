#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages: mandoc finds nothing to warn about, each renders with
# the sections a manual page of a command has, and each lists the same long
# options as the program's --help.  (The option tables come from
# man/tables.md, so that file, the manual page and --help then agree.)
#
#   man-test.sh BUILD_DIR
#
# Exit status 0 passed, 1 failed, 77 (skip) when mandoc is missing outside
# CI; under CI=true a missing mandoc fails.
set -u
build=$1
fail() { echo "man-test: $*"; failed=1; }
if ! command -v mandoc >/dev/null; then
  [ "${CI:-}" = true ] && { echo "man-test: mandoc is missing (tests/install-deps.sh installs it)"; exit 1; }
  echo "man-test: skipped, mandoc is missing (tests/install-deps.sh installs it)"
  exit 77
fi
failed=0
sections='NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS DIAGNOSTICS FILES EXAMPLES SEE_ALSO'
for page in fwopx fwid fwsim; do
  source=$build/man/$page.1
  program=$build/$page
  [ $page = fwsim ] && program=$build/sim/fwsim

  lint=$(mandoc -T lint -W warning "$source" 2>&1) || fail "$page: mandoc -T lint failed"
  [ -z "$lint" ] || fail "$page: $lint"
  # The compressed copy is the same page.
  cmp -s <(zcat "$source.gz") "$source" || fail "$page: $page.1.gz is not $page.1"

  # Rendered as plain text (overstrikes removed), the section headings.
  text=$(mandoc -T ascii "$source.gz" | sed 's/.\x08//g') || fail "$page: mandoc cannot render it"
  found=$(printf '%s\n' "$text" | grep -E '^[A-Z][A-Z ]+$' | tr ' ' _ | tr '\n' ' ')
  [ "$found" = "$sections " ] || fail "$page: sections are '$found', not '$sections'"
  printf '%s\n' "$text" | grep -q "^       $page " || fail "$page: NAME does not name $page"

  # A page is the reference itself: it sends no one to the README.
  ! grep -n 'README' "$source" || fail "$page: refers to the README"
  # SEE ALSO names the neighbours; the examples of the two programs that
  # reach a drive lead with the kernel's path (--device, or --scan).
  see=$(printf '%s\n' "$text" | sed -n '/^SEE ALSO$/,$p' | tr '\n' ' ')
  for name in fwid fwopx fwsim sg_inq lsscsi; do
    [ $name = $page ] || printf '%s' "$see" | grep -q "$name(" || fail "$page: SEE ALSO does not name $name"
  done
  if [ $page != fwsim ]; then
    first=$(awk '/^\.SH EXAMPLES/ { on = 1 } on && /^\.EX/ { ex = 1; next } ex && /^\.EE/ { exit } ex' "$source")
    printf '%s\n' "$first" | grep -q -e '\\-\\-device' -e '\\-\\-scan' || fail "$page: the first example does not use --device: $first"
  fi

  # Long options: the manual page's OPTIONS section against --help.
  in_page=$(awk '/^\.SH OPTIONS/ { on = 1; next } /^\.S[HS]/ { on = 0 }
                 on && tag { while (match($0, /\\fB\\-\\-([a-z]|\\-)+/)) {
                               name = substr($0, RSTART + 7, RLENGTH - 7); gsub(/\\-/, "-", name)
                               print name; $0 = substr($0, RSTART + RLENGTH) } }
                 { tag = on && $0 == ".TP" }' "$source" | sort -u)
  in_help=$("$program" --help | sed -n 's/^  --\([a-z-]*\).*/\1/p' | sort -u)
  [ -n "$in_help" ] || fail "$page: --help lists no long options"
  [ "$in_page" = "$in_help" ] || fail "$page: long options of the manual page (man/tables.md): $(echo $in_page); of --help: $(echo $in_help)"
done
[ $failed = 0 ] && echo "man-test: fwopx(1), fwid(1), fwsim(1) passed"
exit $failed
