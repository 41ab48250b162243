#!/usr/bin/env bash
# Prints the engine's cost around FFmpeg as ratios (see bench/engine_bench.cpp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/env.sh
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target engine_bench >/dev/null
exec build/host/bin/engine_bench "$SONARELO_FFMPEG" "${1:-5}"
