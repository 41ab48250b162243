#!/usr/bin/env bash
# Installs what is missing, builds the program for Windows and starts it under
# Wine on this machine's display, with the ffmpeg.exe that ships beside it. Arguments are files or
# folders to add to the list (Linux paths; they are handed to the program as Windows paths).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is not set); start it from a graphical session" >&2
  exit 1
fi

bash scripts/setup.sh
ffmpeg_windows="$(bash scripts/ffmpeg-windows.sh)"
cmake --preset windows -DSONARELO_FFMPEG_WINDOWS="$ffmpeg_windows" >/dev/null
cmake --build --preset windows --target sonarelo -j "$(nproc)"

# The folder the program runs from, as on Windows: the program and, beside
# it, the ffmpeg.exe that ships with it.
run_dir="$root/build/run"
mkdir -p "$run_dir"
cp -f build/windows/bin/sonarelo.exe "$ffmpeg_windows/ffmpeg.exe" "$run_dir/"

export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
. scripts/wine-prefix.sh
make_prefix

args=()
for a in "$@"; do
  args+=("$(winepath -w "$(realpath -m -- "$a")" 2>/dev/null)")
done
exec wine "$run_dir/sonarelo.exe" "${args[@]}"
