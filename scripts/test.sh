#!/usr/bin/env bash
# Installs what is missing, builds the host and Windows builds, and runs every
# test: the host build natively, the Windows build under Wine on a virtual
# X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
. scripts/env.sh
jobs="$(nproc)"
ffmpeg_linux="$(bash scripts/ffmpeg-linux.sh)"

# Configure finds the set-up's FFmpeg builds by itself; they are named here
# all the same, so a stale cache entry of an earlier configure cannot win.
echo "== host build" >&2
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" -DSONARELO_FFMPEG_LINUX="$ffmpeg_linux" >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host

# The engine's tests again, built with the sanitizers: memory errors and
# undefined behaviour, then data races (the worker pool, the runner, the
# hand-off queue).
for sanitized in host-asan host-tsan; do
  echo "== engine tests, $sanitized" >&2
  cmake --preset "$sanitized" -DSONARELO_FFMPEG="$SONARELO_FFMPEG" \
    -DSONARELO_FFMPEG_LINUX="$ffmpeg_linux" >/dev/null
  cmake --build --preset "$sanitized" -j "$jobs"
  ctest --preset "$sanitized"
done

# Every parser of outside text (FFmpeg's log, paths, UTF-8, the command
# line's words, MP3 files for the gain editor), fuzzed for a few seconds each
# from its seed corpus.
echo "== fuzz targets" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz

echo "== Windows build" >&2
cmake --preset windows -DSONARELO_FFMPEG="$SONARELO_FFMPEG" \
  -DSONARELO_FFMPEG_WINDOWS="$(bash scripts/ffmpeg-windows.sh)" >/dev/null
cmake --build --preset windows -j "$jobs"
retries="$(mktemp)"
trap 'rm -f "$retries"' EXIT
status=0
SONARELO_WINE_RETRIES="$retries" xvfb-run -a -s "-screen 0 1600x1200x24" \
  bash scripts/wine-session.sh ctest --preset windows || status=$?
if [ -s "$retries" ]; then
  echo "== Windows test programs that ended before printing anything and were run again:" >&2
  cat "$retries" >&2
fi
exit "$status"
