#!/usr/bin/env bash
# Runs a command with the project's Wine prefix ready and one Wine server kept
# running for its whole length (each Wine start then costs a tenth of a
# second instead of seconds). The server is stopped afterwards.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${WINEPREFIX:=$here/../build/wineprefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
. "$here/wine-prefix.sh"
make_prefix
# A server left from an earlier session may serve a display that is gone, and
# its processes then never end: start from a server of our own.
wineserver -k >/dev/null 2>&1 </dev/null || true
# The server's output goes nowhere, so it holds no pipe of ours.
wineserver -p >/dev/null 2>&1 </dev/null &
# Wine's own services start with the first program; start them here, with no
# pipe of ours, or they would hold a test's output pipe open until they end.
wineboot >/dev/null 2>&1 </dev/null || true
status=0
"$@" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit "$status"
