#!/usr/bin/env bash
# Photographs the window on small and scaled screens: maximized, just restored
# (before the mouse passes over anything), with rows selected while a button
# has the focus, and after a long output folder was chosen; at 96, 120 and 144
# DPI, each on a screen the size of a common work area at that scale
# (1366 x 768 at 100 %, 1920 x 1080 at 125 % and at 150 %, the task bar taken
# off). Prints the window's minimum size at each DPI.
#
#   bash scripts/window-shots.sh TAG [BIN]
#
# writes docs/window/STATE-DPI-TAG.png (96 and 144 DPI). BIN is the folder of a
# Windows build holding window_shots.exe and fake_ffmpeg.exe (default:
# build/windows/bin); photograph an older build with another TAG to compare.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
tag="${1:?usage: window-shots.sh TAG [BIN]}"
bin="$(cd "${2:-$root/build/windows/bin}" && pwd)"

if [ -z "${SHOTS_DPI:-}" ]; then
  for setting in 96:1366x728 120:1920x1032 144:1920x1020; do
    SHOTS_DPI="${setting%%:*}" xvfb-run -a -s "-screen 0 ${setting#*:}x24" bash "$0" "$tag" "$bin"
  done
  exit 0
fi

out="$root/docs/window"
mkdir -p "$out"
# At SHOTS_DPI: Wine reads the DPI when its server starts.
. "$root/scripts/screenshot-common.sh"

session="$WINEPREFIX/drive_c/Sesión"
music="$WINEPREFIX/drive_c/Música"
rm -rf "$session" "$music"
mkdir -p "$session/app" "$session/perfil" "$music/Álbum de verano"
cp "$bin/window_shots.exe" "$session/app/"
cp "$bin/fake_ffmpeg.exe" "$session/app/ffmpeg.exe"

for s in "${songs[@]}"; do
  IFS='|' read -r name lufs peak <<<"$s"
  printf '#fake-ffmpeg\nanalyze: measure %s %s\n' "$lufs" "$peak" >"$music/$name"
done

export AppData="$(winepath -w "$session/perfil")"
state="$session/state.txt"
long='C:\Usuarios\María José\Documentos\Proyectos de audio\Grabaciones del verano 2024\Masterizados para la radio\final del camino'
wine "$session/app/window_shots.exe" "$(winepath -w "$state")" "$long" 'C:\Música' \
  >/dev/null 2>&1 </dev/null &
program=$!

photographed=(maximized restored selection long-folder)
while :; do
  wait_for 60 test -f "$state" || break
  read -r name rest <"$state"
  echo "window-shots: $SHOTS_DPI DPI, $tag: $name $rest" >&2
  if [ "$SHOTS_DPI" != 120 ] && [[ " ${photographed[*]} " == *" $name "* ]]; then
    import -window root "$out/$name-$SHOTS_DPI-$tag.png"
  fi
  rm -f "$state"
  [ "$name" = minimum ] && break
done

wait "$program" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
