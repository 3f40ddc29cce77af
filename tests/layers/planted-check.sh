#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The include check on the planted tree: it must end with status 1 (the
# breaches found, not a crash or a usage error) and name exactly the
# breaches EXPECTED lists, one for each rule, in its order.
#
#   planted-check.sh LAYER_CHECK PLANTED EXPECTED
set -u
out=$("$1" "$2")
status=$?
if [ "$status" -ne 1 ]; then
    printf '%s\n' "$out"
    echo "layer_check ended with status $status, not 1 (breaches found)"
    exit 1
fi
if ! diff -u "$3" <(printf '%s\n' "$out"); then
    echo "the breaches layer_check named are not those of $3"
    exit 1
fi
