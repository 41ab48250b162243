#!/usr/bin/env bash
# The FFmpeg that scripts/ffmpeg-build.sh makes for Linux (the sources and
# parts of the ffmpeg.exe that ships) against Debian 13's own FFmpeg 7.1, the
# set-up's, running the program's measuring command on the bench corpus, one
# file at a time: the CPU ratio (ours / Debian's; below 1 ours costs less),
# with and without the true peak and without each one's start-up, and whether
# both print the same figures (the bench fails if they do not). For the
# shipped ffmpeg.exe under Wine against this Linux FFmpeg, see
# bench/wine_ffmpeg.sh.
#
# Usage: bash bench/debian_ffmpeg.sh [ROUNDS] [CORPUS]
#   CORPUS defaults to the corpus of bench/run (made once).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-3}"
corpus="${2:-$(bash bench/run --corpus-only | tail -n 1)}"
. scripts/env.sh
ours="$(bash scripts/ffmpeg-build.sh linux)/ffmpeg"
python3 bench/debian_ffmpeg.py "$ours" "$SONARELO_FFMPEG" "$corpus" "$rounds"
