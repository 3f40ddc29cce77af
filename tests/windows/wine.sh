# SPDX-License-Identifier: MIT
# Sourced by the scripts of the Windows tests (`. wine.sh PREFIX`): the
# environment of every Wine run in the tests' prefix, and that prefix's
# wineserver.  windows.prefix starts one persistent wineserver for the whole
# run and writes its process id to PREFIX.server.
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The process ids of the wineservers running for this prefix, one a line.
prefix_servers() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case ${exe##*/} in wineserver*) ;; *) continue ;; esac
    tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
}

# One line for a failure report: is the run's wineserver still the one
# windows.prefix started?  (A Wine start that meets a wineserver going away
# can end with status 0 and no output at all.)
server_report() {
  local started now
  started=$(cat "$WINEPREFIX.server" 2>/dev/null)
  now=$(prefix_servers | tr '\n' ' ')
  now=${now% }
  if [ -z "$started" ]; then
    echo "wineserver: windows.prefix started none; running now: ${now:-none}"
  elif [ "$now" = "$started" ]; then
    echo "wineserver: the one windows.prefix started (pid $started), still running"
  else
    echo "wineserver: windows.prefix started pid $started; running now: ${now:-none}"
  fi
}
