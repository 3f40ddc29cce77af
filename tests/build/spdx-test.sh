#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file carries its licence identifier in its first line (the
# second after a #! line): the C and C++ sources and headers, the shell,
# Perl, Python and awk scripts, the CMake files, the Makefile, CI's script
# and the manual page templates.  The layer check's planted files are
# fixtures, left as they are.  A build tree inside the source tree (any
# directory with a CMakeCache.txt, whatever its name) is not looked into:
# a scratch tree with one named otherwise shows that first.
#
#   spdx-test.sh SOURCE_DIR
set -u
source_dir=$1

# The source files below the current directory whose first line lacks it.
unlicensed() {
  find . \( -name '.git' -o -path ./tests/layers/planted -o \
            \( -type d -exec test -e '{}/CMakeCache.txt' \; \) \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.pl' -o -name '*.py' \
       -o -name '*.awk' -o -name '*.cmake' -o -name CMakeLists.txt -o -name Makefile -o -name '*.1.in' \
       -o -path ./.ci/run \) -print |
  sort | while IFS= read -r f; do
    head -2 "$f" | awk -v f="$f" 'NR == 1 && /^#!/ { next }
      { if ($0 !~ /^(\/\/|#|\.\\") SPDX-License-Identifier: MIT$/) print f; exit }'
  done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fwopx-spdx-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/out/CMakeFiles/3.25/CompilerIdC" "$scratch/src"
: > "$scratch/out/CMakeCache.txt"
printf 'int main(void) { return 0; }\n' > "$scratch/out/CMakeFiles/3.25/CompilerIdC/CMakeCCompilerId.c"
printf 'int x;\n' > "$scratch/src/plain.c"
found=$(cd "$scratch" && unlicensed)
[ "$found" = ./src/plain.c ] || { echo "spdx-test: in a scratch tree with a build tree named out, found: $found"; exit 1; }

cd "$source_dir" || exit 1
missing=$(unlicensed)
[ -z "$missing" ] || { echo "spdx-test: no 'SPDX-License-Identifier: MIT' in the first line of:"; echo "$missing"; exit 1; }
echo "spdx-test: passed"
