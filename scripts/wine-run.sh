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
#
# A program that ended before printing its first line (a Wine start that
# failed: it happened once in a while, status 1 and not a byte written) is run
# once more, loudly. A program that ran and failed has failed: a test that
# fails now and then is a fault to mend, not to hide. When
# SONARELO_WINE_RETRIES names a file, the program and its arguments are added
# to it, so the test command lists every start that needed a second run.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${WINEPREFIX:=$here/../build/wineprefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
run_once() {
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  cat "$out"
  cat "$err" >&2
}
run_once "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  first="$status"
  if [ -n "${SONARELO_WINE_RETRIES:-}" ]; then
    echo "-- $*: the first run ended with status $first before printing anything" \
      >>"$SONARELO_WINE_RETRIES"
  fi
  echo "== wine-run: ended with status $first before printing anything; running it once more: $*" >&2
  run_once "$@"
  echo "== wine-run: the second run ended with status $status" >&2
  if [ -n "${SONARELO_WINE_RETRIES:-}" ]; then
    echo "   second run: status $status" >>"$SONARELO_WINE_RETRIES"
  fi
fi
exit "$status"
