#!/usr/bin/env bash
# A real run under Wine on a virtual display: the program with the ffmpeg.exe
# that ships beside it, on files made here with FFmpeg, leveled to 100
# into "Nivelados". Writes docs/screenshot-real.png (the summary over the
# leveled list). Needs the Windows build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ -z "${SCREENSHOT_INNER:-}" ]; then
  exec env SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1100x820x24" bash "$0" "$@"
fi
. scripts/env.sh

bin="$root/build/windows/bin"
. "$root/scripts/screenshot-common.sh"

session="$WINEPREFIX/drive_c/Sesión"
music="$WINEPREFIX/drive_c/Conciertos"
rm -rf "$session" "$music"
mkdir -p "$session/app" "$session/perfil" "$music"
cp "$bin/sonarelo.exe" "$bin/press_button.exe" "$(bash scripts/ffmpeg-windows.sh)/ffmpeg.exe" \
  "$session/app/"

# name|gain of the tone in dB|seconds|video
files=(
  "Ensayo general.mp3|-6|30|"
  "Solo de guitarra (toma 2).mp3|-28|25|"
  "Presentación del grupo.mp4|-18|20|video"
  "Bis final.mp3|-1|30|"
  "Entrevista después del concierto.mp4|-32|20|video"
)
for f in "${files[@]}"; do
  IFS='|' read -r name gain secs video <<<"$f"
  src=(-f lavfi -i "sine=f=220:d=$secs,volume=${gain}dB" -f lavfi -i "sine=f=330:d=$secs,volume=$((gain - 4))dB")
  if [ -n "$video" ]; then
    src+=(-f lavfi -i "testsrc=s=320x180:r=25:d=$secs" -filter_complex "[0][1]amerge=inputs=2[a]"
          -map "[a]" -map 2:v -c:v mpeg4 -c:a aac -b:a 192k)
  else
    src+=(-filter_complex "[0][1]amerge=inputs=2[a]" -map "[a]" -c:a libmp3lame -b:a 256k)
  fi
  "$SONARELO_FFMPEG" -hide_banner -loglevel error -y "${src[@]}" "$music/$name"
done

export AppData="$(winepath -w "$session/perfil")"
log="$session/registro.txt"
: >"$log"
export SONARELO_LOG="$(winepath -w "$log")"
n=${#files[@]}

runs_ended() { [ "$(grep -c '^run end' "$log" || true)" -ge "$1" ]; }

wine "$session/app/sonarelo.exe" 'C:\Conciertos' >/dev/null 2>&1 </dev/null &
wait_for 120 runs_ended "$n"
sleep 1
wine "$session/app/press_button.exe" "$title" "NIVELAR TODO" </dev/null >/dev/null 2>&1
wait_for 300 runs_ended $((2 * n))
sleep 1.5
import -window root "$root/docs/screenshot-real.png"
echo "screenshot: $root/docs/screenshot-real.png" >&2
wineserver -k >/dev/null 2>&1 || true
