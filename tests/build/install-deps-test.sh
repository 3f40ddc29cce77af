#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/install-deps.sh says which packages it is about to install before
# apt-get runs, installs exactly the missing ones, and says nothing and runs
# nothing when none is missing; as another user it only lists them.  The
# package tools are stand-ins on PATH: dpkg-query reports the packages
# named in INSTALLED, id -u prints FAKE_UID, and apt-get records its
# arguments and what standard output held when it was started.
#
#   install-deps-test.sh SOURCE_DIR
set -u
source_dir=$1
fail() { echo "install-deps-test: $*"; failed=1; }
failed=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-deps-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'TOOL'
#!/usr/bin/env bash
for p in $INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
TOOL
cat >"$scratch/bin/id" <<'TOOL'
#!/usr/bin/env bash
echo "$FAKE_UID"
TOOL
cat >"$scratch/bin/apt-get" <<'TOOL'
#!/usr/bin/env bash
echo "apt-get $*" >>"$RECORD"
echo "stdout then: $(cat "$OUT")" >>"$RECORD"
TOOL
chmod +x "$scratch"/bin/*
all=$(sed -n 's/^packages=(\(.*\))$/\1/p' "$source_dir/tests/install-deps.sh")
[ -n "$all" ] || { echo "install-deps-test: no packages=(...) line"; exit 1; }
last=${all##* }
rest=${all% *}

run() {  # run UID INSTALLED: the script's status; its output in $scratch/out
  : >"$scratch/record"
  env PATH="$scratch/bin:$PATH" TMPDIR="$scratch" FAKE_UID=$1 INSTALLED="$2" \
    RECORD="$scratch/record" OUT="$scratch/out" bash "$source_dir/tests/install-deps.sh" >"$scratch/out" 2>&1
}

# As root, one package missing: announced first, then apt-get for it alone.
run 0 "$rest" || fail "status $? with $last missing"
[ "$(head -1 "$scratch/out")" = "install-deps: about to install through apt-get: $last" ] \
  || fail "first line: $(head -1 "$scratch/out")"
grep -qx "apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $last" "$scratch/record" \
  || fail "apt-get was run as: $(grep '^apt-get' "$scratch/record")"
grep -qx "stdout then: install-deps: about to install through apt-get: $last" "$scratch/record" \
  || fail "when apt-get started, the output held: $(grep '^stdout' "$scratch/record")"
! ls "$scratch"/fwopx-apt-* >/dev/null 2>&1 || fail "the apt-get log of a run that worked was left"

# Nothing missing: no line, no apt-get.
run 0 "$all" || fail "status $? with nothing missing"
[ ! -s "$scratch/out" ] || fail "with nothing missing it said: $(cat "$scratch/out")"
[ ! -s "$scratch/record" ] || fail "with nothing missing apt-get ran"

# Another user: the list, and no apt-get.
run 1000 "$rest" || fail "status $? as another user"
grep -qx "install-deps: missing packages: $last (run as root to install them)" "$scratch/out" \
  || fail "as another user: $(cat "$scratch/out")"
[ ! -s "$scratch/record" ] || fail "as another user apt-get ran"
[ $failed = 0 ] && echo "install-deps-test: passed"
exit $failed
