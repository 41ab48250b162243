#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the project's own prefix
# (made on first use). Used by CTest as the cross-compiling emulator.
#
# The program's output goes through files of our own, copied out once it has
# ended: a Wine process it starts on the way (the desktop's explorer.exe, which
# Wine ends when the last program leaves the desktop and starts again with the
# next one) inherits its output, and would hold a pipe of the caller's open for
# as long as other programs keep the desktop alive: CTest would wait for it
# until the test's time ran out.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${WINEPREFIX:=$here/../build/wineprefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
