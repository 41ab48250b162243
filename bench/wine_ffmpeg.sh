#!/usr/bin/env bash
# What Wine and the cross build cost: the program's own measuring and encoding
# commands over the bench corpus, run by the same small program (built for
# both systems) with the shipped ffmpeg.exe under Wine and with the Linux
# FFmpeg natively, interleaved round by round. Prints the median of the
# per-round ratios (Wine / native) with their range, and what FFmpeg's start-up
# alone costs on each.
#
# Usage: bash bench/wine_ffmpeg.sh [ROUNDS] [CORPUS]
#   CORPUS defaults to the corpus of bench/run (made once).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-3}"
corpus="${2:-$(bash bench/run --corpus-only)}"
. scripts/env.sh
ffmpeg_windows="$(bash scripts/ffmpeg-windows.sh)"
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target commands_bench >/dev/null
cmake --preset windows -DSONARELO_FFMPEG="$SONARELO_FFMPEG" \
  -DSONARELO_FFMPEG_WINDOWS="$ffmpeg_windows" >/dev/null
cmake --build --preset windows --target commands_bench >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
z() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
# One Wine session for all rounds: Wine's start-up is not what is measured.
export out corpus rounds
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-session.sh bash -c '
  for ((r = 0; r < rounds; r++)); do
    build/host/bin/commands_bench "$SONARELO_FFMPEG" "$corpus" "$out/native" >"$out/native.$r"
    wine build/windows/bin/commands_bench.exe "'"$(z "$ffmpeg_windows/ffmpeg.exe")"'" \
      "'"$(z "$corpus")"'" "'"$(z "$out")"'\\wine" </dev/null >"$out/wine.$r" 2>/dev/null
  done'
python3 bench/wine_ffmpeg_table.py "$out" "$rounds"
