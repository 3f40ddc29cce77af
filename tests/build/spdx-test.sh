#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file carries its licence identifier in its first line (the
# second after a #! line): the C and C++ sources and headers, the shell,
# Perl, Python and awk scripts, the CMake files, the Makefile, CI's script
# and the manual page templates.  The layer check's planted files are
# fixtures, left as they are.
#
#   spdx-test.sh SOURCE_DIR
set -u
source_dir=$1
cd "$source_dir" || exit 1
missing=$(find . \( -name '.git' -o -name 'build' -o -name 'build-*' -o -path ./tests/layers/planted \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.pl' -o -name '*.py' \
       -o -name '*.awk' -o -name '*.cmake' -o -name CMakeLists.txt -o -name Makefile -o -name '*.1.in' \
       -o -path ./.ci/run \) -print |
  sort | while IFS= read -r f; do
    head -2 "$f" | awk -v f="$f" 'NR == 1 && /^#!/ { next }
      { if ($0 !~ /^(\/\/|#|\.\\") SPDX-License-Identifier: MIT$/) print f; exit }'
  done)
[ -z "$missing" ] || { echo "spdx-test: no 'SPDX-License-Identifier: MIT' in the first line of:"; echo "$missing"; exit 1; }
echo "spdx-test: passed"
