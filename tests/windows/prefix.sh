#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# prefix.sh start DIR: a Wine prefix of the tests' own in DIR (made on the
#   first run, which takes a while) and its wineserver kept running, so that
#   the runs that follow start at once.
# prefix.sh stop DIR: ends that prefix's wineserver (only this prefix's).
set -u
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "prefix: $tool is missing (tests/install-deps.sh installs wine)"; exit 1; }
done
if [ "$action" = stop ]; then
  wineserver -k </dev/null >/dev/null 2>&1
  exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || { echo "prefix: wineboot failed:"; cat "$WINEPREFIX.log"; exit 1; }
fi
# Persistent: the server stays until stop, and holds no pipe of ours.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || { echo "prefix: wine does not start in $WINEPREFIX"; exit 1; }
