#!/usr/bin/env bash
# The exact MP3 write over the worst files that can be built for it (a chain
# of Lyrics3 blocks, frame syncs that open no frame, free-format headers that
# each make the editor look 8 KB ahead) against a file of as many zeros: the
# table of each one's time and its ratio to the zeros' (bench/mp3_worst_bench.cpp
# says how each file is made). The cost of any file stays linear in its size:
# the ratios do not grow with it (try two sizes).
#
# Usage: bench/mp3_worst.sh [MEGABYTES] [ROUNDS]   (defaults: 32 and 3; about 10 s)
#   BUILD_DIR  host build to use (default: build/host; configured and built if needed)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
megabytes="${1:-32}"
rounds="${2:-3}"
build="${BUILD_DIR:-$root/build/host}"

if [[ ! -f "$build/build.ninja" ]]; then
  (cd "$root" && . scripts/env.sh && cmake --preset host -B "$build" \
    -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null)
fi
if ! log="$(cmake --build "$build" --target mp3_worst_bench 2>&1)"; then
  echo "$log" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/mp3_worst_bench" "$megabytes" "$rounds" "$work"
