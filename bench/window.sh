#!/usr/bin/env bash
# Under Wine on a virtual display: 10,000 files dropped on the window until the
# table is painted, and the table's repaint against a list of 10 files.
# Usage: bench/window.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target window_bench >/dev/null
exec xvfb-run -a -s "-screen 0 1600x1200x24" bash scripts/wine-session.sh \
  bash scripts/wine-run.sh build/windows/bin/window_bench.exe "${1:-5}"
