#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# imports.sh WINDOWS_BUILD: the three programs are linked statically and
# import only DLLs that every Windows has.
set -u
objdump=$(command -v x86_64-w64-mingw32-objdump) || { echo "imports: x86_64-w64-mingw32-objdump is missing"; exit 1; }
system=" KERNEL32.dll msvcrt.dll ADVAPI32.dll "
status=0
for program in fwopx fwid fwsim; do
  exe=$1/$program.exe
  [ -f "$exe" ] || { echo "imports: $exe is missing (make windows builds it)"; status=1; continue; }
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "imports: $program.exe imports nothing readable"; status=1; }
  for dll in $dlls; do
    case $system in *" $dll "*) ;; *) echo "imports: $program.exe imports $dll"; status=1 ;; esac
  done
done
exit $status
