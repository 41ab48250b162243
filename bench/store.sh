#!/usr/bin/env bash
# A measured library of short MP3s added again against measuring it the first
# time, with the real FFmpeg (see bench/store_bench.cpp): prints the ratio.
#
# Usage: bench/store.sh [FILES] [WORKERS]   (default 1000 files, 6 at a time)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/env.sh
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target store_bench >/dev/null
exec build/host/bin/store_bench "$SONARELO_FFMPEG" "${1:-1000}" "${2:-6}"
