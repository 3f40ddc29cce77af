#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs under Wine against the Linux build.
#
#   compare.sh same LINUX_BUILD WINDOWS_BUILD PREFIX CASES
#       every run of CASES (cases.txt) by both builds: the same exit status,
#       standard output (CR LF on Windows, LF on Linux), standard error and
#       files left behind
#   compare.sh expect LINUX_BUILD WINDOWS_BUILD PREFIX CASES EXPECTED_DIR
#       every run of CASES (windows-cases.txt: name, status, program,
#       arguments) by the Windows build alone: its status and its output,
#       CRs dropped, equal to EXPECTED_DIR/NAME; no file left behind
#
# PREFIX is the Wine prefix (made by prefix.sh).  The fixture directory holds
# the samples and a few small files each run may need.
set -u
mode=$1 linux=$2 windows=$3 prefix=$4 cases=$5 expected=${6:-}
. "$(dirname "$0")/wine.sh" "$prefix"
export LC_ALL=C.UTF-8
for f in "$windows"/fwopx.exe "$windows"/fwid.exe "$windows"/fwsim.exe; do
  [ -f "$f" ] || { echo "compare: $f is missing (make windows builds it)"; exit 1; }
done
command -v wine >/dev/null || { echo "compare: wine is missing (tests/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-win-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The fixture: the samples, and the small files the rows name.
fixture=$work/fixture
mkdir -p "$fixture/src" "$fixture/SUB"
cp "$linux"/samples/FW.MOT "$linux"/samples/BOOT.MOT "$linux"/samples/HEADER.TXT \
   "$linux"/samples/SAMPLE.DSC "$linux"/samples/SAMPLE.ODC "$fixture"/
cp "$fixture"/FW.MOT "$fixture"/src/FIRMWARE1.MOT
cp "$fixture"/FW.MOT "$fixture"/src/FW.MOT
cp "$fixture"/FW.MOT "$fixture/FÜRMWARE.MOT"
cp "$fixture"/FW.MOT "$fixture/ABCDEFGÜ.MOT"
cp "$fixture"/FW.MOT "$fixture/ABCDEFG😀.MOT"
printf 'S00E00004F50583444495343204657E6\nS1050010AABB00\n\n' > "$fixture"/BAD.MOT
: > "$fixture"/EMPTY.BIN
head -c 24577 /dev/zero | tr '\0' x > "$fixture"/big.dsc
head -c 6144 "$fixture"/FW.MOT > "$fixture"/BOOT.IMG
echo "not yours" > "$fixture"/SUB/victim
# A row named planted_*: links of the two output names to a file that is
# not ours, which a run replaces and never writes through.
plant() { ln -s SUB/victim "$1"/BOOT.bin && ln -s SUB/victim "$1"/FW.bin; }

# run DIR OUT PROGRAM ARGS...: one run of a build's program in DIR, its
# status, output and error in OUT.status, OUT.out, OUT.err.
run() {
  local dir=$1 out=$2 program=$3 status
  shift 3
  (cd "$dir" && "$program" "$@" >"$out.out" 2>"$out.err" </dev/null)
  status=$?
  echo "$status" > "$out.status"
}
linux_program() { case $1 in fwsim) echo "$linux/sim/fwsim" ;; *) echo "$linux/$1" ;; esac; }
wine_run() {
  local dir=$1 out=$2 program=$3
  shift 3
  run "$dir" "$out" wine "$windows/$program.exe" "$@"
}
# The files a run left, with their bytes' sums; a history's records with
# their time and the build's version set aside (the two runs differ there).
files_of() {
  (cd "$1" && find . -type f -print0 | sort -z | while IFS= read -r -d '' f; do
    case $f in
      *.history) printf '%s  %s\n' "$(sed -e 's/"time":"[^"]*"/"time":"T"/g' \
                   -e 's/"version":"[^"]*"/"version":"V"/g' "$f" | sha256sum | cut -c1-64)" "$f" ;;
      *) sha256sum "$f" ;;
    esac
  done)
}
# Every LF of the Windows output behind a CR, and no other CR.
crlf_lines() {
  [ "$(tr -cd '\r' < "$1" | wc -c)" -eq "$(tr -cd '\n' < "$1" | wc -c)" ] &&
    [ "$(sed 's/\r$//' "$1" | tr -cd '\r' | wc -c)" -eq 0 ]
}

# For a failed row: what the run under Wine gave (status, sizes, its
# standard error with CRs dropped) and the prefix's wineserver.
report_run() {
  echo "  under Wine: exit status $(cat "$1.status"), standard output $(wc -c < "$1.out") bytes," \
    "standard error $(wc -c < "$1.err") bytes"
  tr -d '\r' < "$1.err" | head -40 | sed 's/^/  | /'
  echo "  $(server_report)"
}

failed=0 passed=0
while read -r line; do
  case $line in ''|'#'*) continue ;; esac
  if [ "$mode" = same ]; then
    read -r name program args <<<"$line"
  else
    read -r name want program args <<<"$line"
  fi
  read -r -a argv <<<"${args:-}"
  wdir=$work/$name.win
  # A Wine start that fails before the program runs (seen once under load:
  # status 1, not a byte on either output, the wineserver still the one
  # started) is tried again in a fresh directory, at most twice; a program
  # that ends so by itself ends so every time, and the row fails.
  for try in 1 2 3; do
    rm -rf "$wdir"
    cp -r "$fixture" "$wdir"
    case $name in planted_*) plant "$wdir" ;; esac
    wine_run "$wdir" "$work/$name.w" "$program" "${argv[@]}"
    [ "$(cat "$work/$name.w.status")" != 0 ] && [ ! -s "$work/$name.w.out" ] &&
      [ ! -s "$work/$name.w.err" ] || break
    echo "$name: no output and exit status $(cat "$work/$name.w.status") under Wine (try $try)"
  done
  problems=()
  crlf_lines "$work/$name.w.out" || problems+=("a line of standard output does not end in CR LF")
  tr -d '\r' < "$work/$name.w.out" > "$work/$name.w.lf"
  if [ "$mode" = same ]; then
    ldir=$work/$name.linux
    cp -r "$fixture" "$ldir"
    case $name in planted_*) plant "$ldir" ;; esac
    run "$ldir" "$work/$name.l" "$(linux_program "$program")" "${argv[@]}"
    cmp -s "$work/$name.w.status" "$work/$name.l.status" ||
      problems+=("exit status $(cat "$work/$name.w.status"), on Linux $(cat "$work/$name.l.status")")
    cmp -s "$work/$name.w.lf" "$work/$name.l.out" ||
      problems+=("standard output differs:"$'\n'"$(diff "$work/$name.l.out" "$work/$name.w.lf" | head -20)")
    tr -d '\r' < "$work/$name.w.err" | cmp -s - "$work/$name.l.err" ||
      problems+=("standard error differs: $(head -c 300 "$work/$name.w.err")")
    [ "$(files_of "$wdir")" = "$(files_of "$ldir")" ] ||
      problems+=("files differ:"$'\n'"$(diff <(files_of "$ldir") <(files_of "$wdir"))")
  else
    [ "$(cat "$work/$name.w.status")" = "$want" ] ||
      problems+=("exit status $(cat "$work/$name.w.status"), not $want")
    cmp -s "$work/$name.w.lf" "$expected/$name" ||
      problems+=("standard output differs from $name:"$'\n'"$(diff "$expected/$name" "$work/$name.w.lf" | head -20)")
    # standard error: NAME.err when there is one, else nothing
    if [ -f "$expected/$name.err" ]; then
      tr -d '\r' < "$work/$name.w.err" | cmp -s - "$expected/$name.err" ||
        problems+=("standard error differs from $name.err: $(head -c 300 "$work/$name.w.err")")
    elif [ -s "$work/$name.w.err" ]; then
      problems+=("standard error: $(head -c 300 "$work/$name.w.err")")
    fi
    [ "$(files_of "$wdir")" = "$(files_of "$fixture")" ] ||
      problems+=("files changed:"$'\n'"$(diff <(files_of "$fixture") <(files_of "$wdir"))")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $program ${args:-}"
    printf '  %s\n' "${problems[@]}"
    report_run "$work/$name.w"
  fi
done < "$cases"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
