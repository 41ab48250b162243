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
# A program that fails is run once more, loudly: tests that pass every other
# time have failed under Wine now and then (a leveling test once in about ten
# runs of the whole suite, its FFmpeg stand-in answering as if its file could
# not be read; the real folder dialog's test once in four; a test program
# once ended with status 1 before printing its first line). Both runs'
# output is kept, and when SONARELO_WINE_RETRIES names a file the program, its
# arguments and the first run's last lines are added to it, so the test
# command lists every test that needed a second run. A fault of ours that
# shows every time still fails.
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
if [ "$status" -ne 0 ]; then
  first="$status"
  # CTest shows no output of a test that passes in the end: the first run's
  # last lines go to the list as well.
  if [ -n "${SONARELO_WINE_RETRIES:-}" ]; then
    {
      echo "-- $*"
      echo "   first run: status $first; the last lines of its output, then of its errors:"
      if [ ! -s "$out" ] && [ ! -s "$err" ]; then
        echo "   (nothing at all: the program never printed its first line)"
      fi
      tail -n 40 "$out" | sed 's/^/   | /'
      tail -n 20 "$err" | sed 's/^/   ! /'
    } >>"$SONARELO_WINE_RETRIES"
  fi
  echo "== wine-run: failed with status $first; running it once more: $*" >&2
  run_once "$@"
  echo "== wine-run: the second run ended with status $status" >&2
  if [ -n "${SONARELO_WINE_RETRIES:-}" ]; then
    echo "   second run: status $status" >>"$SONARELO_WINE_RETRIES"
  fi
fi
exit "$status"
