#!/usr/bin/env bash
# Placeholder: the demo grows with the program.
set -eu
build=${1:-build}
"$build/fwopx"
