#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# prefix.sh start DIR: a Wine prefix of the tests' own in DIR (made on the
#   first run, which takes a while) and one persistent wineserver for it,
#   kept for the whole run, so that the runs that follow start at once and
#   never meet a server on its way out.  Its process id goes to DIR.server.
# prefix.sh stop DIR: ends that prefix's wineserver (only this prefix's),
#   and fails when the one start started was no longer the one running.
set -u
action=$1
. "$(dirname "$0")/wine.sh" "$2"
for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "prefix: $tool is missing (tests/install-deps.sh installs wine)"; exit 1; }
done
if [ "$action" = stop ]; then
  started=$(cat "$WINEPREFIX.server" 2>/dev/null)
  now=$(prefix_servers | tr '\n' ' ')
  now=${now% }
  wineserver -k </dev/null >/dev/null 2>&1
  rm -f "$WINEPREFIX.server"
  if [ -n "$started" ] && [ "$now" != "$started" ]; then
    echo "prefix: the wineserver windows.prefix started (pid $started) did not serve the whole run; running at its end: ${now:-none}"
    exit 1
  fi
  exit 0
fi
rm -f "$WINEPREFIX.server"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # wineboot's own wineserver ends with wineboot's programs: wait for that.
  { wineboot -i && wineserver -w; } </dev/null >"$WINEPREFIX.log" 2>&1 ||
    { echo "prefix: wineboot failed:"; cat "$WINEPREFIX.log"; exit 1; }
fi
# A wineserver that is running cannot be made persistent (wineserver -p
# then starts none and ends with status 2), and a server a Wine program
# started ends as soon as the prefix has no program left: a Wine start in
# that moment can lose its server half-way.  So any server of the prefix
# (one an interrupted run left) ends first, and then ours starts.
wineserver -k </dev/null >/dev/null 2>&1
wineserver -w </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1 || { echo "prefix: wineserver -p failed (status $?)"; exit 1; }
server=$(prefix_servers)
case $server in
  ''|*[!0-9]*) echo "prefix: not one wineserver for $WINEPREFIX after wineserver -p:" ${server:-none}; exit 1 ;;
esac
echo "$server" > "$WINEPREFIX.server"
wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || { echo "prefix: wine does not start in $WINEPREFIX"; exit 1; }
