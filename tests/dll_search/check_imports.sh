#!/usr/bin/env bash
# check_imports.sh OBJDUMP EXE...: each program imports only DLLs that Windows
# never looks for in the program's own folder: the KnownDLLs, which it always
# takes from System32, and COMCTL32.dll, which the program's manifest sends to
# the common controls 6 in the system's side-by-side store. Any other DLL
# imported by name would be taken from beside the program first (a folder such
# as Downloads, where anything may lie) before the program's first line runs.
# Exits 1 naming each other import, and for a program that is missing.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 OBJDUMP EXE..." >&2
  exit 2
fi
objdump="$1"
shift

# The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs), ntdll (always loaded first), and COMCTL32.
allowed=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
  shlwapi user32 wldap32 ws2_32 comctl32 "
allowed="$(tr '\n' ' ' <<<"$allowed")"

failures=0
for exe in "$@"; do
  if [[ ! -f "$exe" ]]; then
    echo "FAIL: no $exe to check" >&2
    failures=$((failures + 1))
    continue
  fi
  if ! dlls="$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"; then
    echo "FAIL: $objdump cannot read $exe" >&2
    failures=$((failures + 1))
    continue
  fi
  if [[ -z "$dlls" ]]; then
    echo "FAIL: no imports found in $exe" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r dll; do
    base="$(tr '[:upper:]' '[:lower:]' <<<"${dll%.*}")"
    if [[ "$allowed" != *" $base "* ]]; then
      echo "FAIL: $exe imports $dll, which Windows looks for beside the program first" >&2
      failures=$((failures + 1))
    fi
  done <<<"$dlls"
  echo "imports of $exe: $(tr '\n' ' ' <<<"$dlls")"
done
((failures == 0))
