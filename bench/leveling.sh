#!/usr/bin/env bash
# Where the leveling's time goes beyond FFmpeg, file by file (see
# bench/leveling_bench.cpp). Usage: bash bench/leveling.sh [ROUNDS] [CORPUS] [existing]
#   CORPUS defaults to a 6-file corpus of bench/run's kind (made once).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-7}"
corpus="${2:-$(bash bench/run --corpus-only --files 6 | tail -n 1)}"
. scripts/env.sh
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target leveling_bench >/dev/null
exec build/host/bin/leveling_bench "$SONARELO_FFMPEG" "$corpus" "$rounds" ${3:+"$3"}
