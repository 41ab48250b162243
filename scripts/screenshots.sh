#!/usr/bin/env bash
# A scripted session of the program under Wine on a virtual display, with the
# fake FFmpeg beside it playing a small music folder: screenshots of the window
# with the files measured, with the mouse resting on a file's volume (its tool
# tip), during "NIVELAR TODO", and with the summary after it.
# Writes docs/screenshot-before.png, -tip.png, -during.png and -after.png.
# Needs the Windows build (scripts/test.sh or cmake --build --preset windows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ -z "${SCREENSHOT_INNER:-}" ]; then
  exec env SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 1100x820x24" bash "$0" "$@"
fi

bin="$root/build/windows/bin"
out="$root/docs"
. "$root/scripts/screenshot-common.sh"

# On the prefix's drive C:, so that the folders shown are a user's.
session="$WINEPREFIX/drive_c/Sesión"
rm -rf "$session" "$WINEPREFIX/drive_c/Música"
mkdir -p "$session/app" "$WINEPREFIX/drive_c/Música/Álbum de verano" "$session/perfil" "$out"
music="$WINEPREFIX/drive_c/Música"
cp "$bin/sonarelo.exe" "$bin/press_button.exe" "$bin/cell_point.exe" "$session/app/"
cp "$bin/fake_ffmpeg.exe" "$session/app/ffmpeg.exe"

i=0
for s in "${songs[@]}"; do
  IFS='|' read -r name lufs peak <<<"$s"
  i=$((i + 1))
  printf '#fake-ffmpeg\nanalyze: sleep %d\nanalyze: measure %s %s\nlevel: progress 3 600\nlevel: encode\n' \
    $((400 + 150 * i)) "$lufs" "$peak" >"$music/$name"
done

# One file that FFmpeg measures but cannot write again, for the summary to name.
printf '#fake-ffmpeg\nanalyze: measure -15.2 -1.1\nlevel: stderr Error while decoding stream #0:0: Invalid data found when processing input\nlevel: exit 1\n' \
  >"$music/07 - Maqueta (dañada).mp3"
n=$((${#songs[@]} + 1))

export AppData="$(winepath -w "$session/perfil")"
export FAKE_FFMPEG_TRACE="$session/trace.txt"
: >"$FAKE_FFMPEG_TRACE"

ends() { [ "$(grep -c '^end ' "$FAKE_FFMPEG_TRACE" || true)" -ge "$1" ]; }
starts() { [ "$(grep -c '^start ' "$FAKE_FFMPEG_TRACE" || true)" -ge "$1" ]; }
shot() { sleep 0.7; import -window root "$out/$1"; echo "screenshots: $out/$1" >&2; }

wine "$session/app/sonarelo.exe" "C:\\Música" >/dev/null 2>&1 </dev/null &
program=$!
wait_for 60 ends "$n"
shot screenshot-before.png

# The mouse rests on the volume of the third file: its tool tip tells what
# leveling will do to it.
read -r x y < <(wine "$session/app/cell_point.exe" "$title" 2 1 </dev/null 2>/dev/null | tr -d '\r')
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool mousemove "$((x + 2))" "$y"
sleep 1.5
shot screenshot-tip.png
xdotool mousemove 0 0

wine "$session/app/press_button.exe" "$title" "NIVELAR TODO" </dev/null >/dev/null 2>&1
wait_for 60 starts $((n + 3))
sleep 1
shot screenshot-during.png

wait_for 120 ends $((2 * n))
summary_shown() { xdotool search --name '^Sonarelo MP3 MP4$' >/dev/null 2>&1; }
wait_for 30 summary_shown
sleep 1
shot screenshot-after.png

wineserver -k >/dev/null 2>&1 || true
wait "$program" 2>/dev/null || true
