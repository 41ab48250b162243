#!/usr/bin/env bash
# Under Wine, with the ffmpeg.exe that ships: the window's leveling run with 2
# workers against 1 on a small corpus of songs (interleaved rounds), next to
# what the machine allows (the same encoding commands run bare, two at a time
# against one after another), and the time from pressing "DETENER" to the
# last FFmpeg child gone (10 stops).
# Usage: bash bench/window_leveling.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-3}"
bash scripts/setup.sh
. scripts/env.sh

# Eight songs of 2 to 4 minutes, six MP3 and two MP4 with video, made once.
corpus="$SONARELO_CACHE/bench-window-leveling"
if [ ! -f "$corpus/.complete" ]; then
  rm -rf "$corpus"
  mkdir -p "$corpus"
  lengths=(150 210 180 240 120 200 170 230)
  for i in "${!lengths[@]}"; do
    secs=${lengths[$i]}
    audio="anoisesrc=c=pink:r=44100:a=0.5:seed=$((i + 1)):d=$secs,volume=-$((6 + 2 * i))dB,volume='0.6+0.4*sin(2*PI*t/7)':eval=frame"
    name=$(printf 'canción %02d' "$i")
    if ((i % 4 == 3)); then
      "$SONARELO_FFMPEG" -hide_banner -loglevel error -y -f lavfi -i "$audio" \
        -f lavfi -i "testsrc2=s=320x180:r=25:d=$secs" -map 0:a -map 1:v \
        -c:v mpeg4 -q:v 8 -c:a aac -b:a 192k "$corpus/$name.mp4"
    else
      "$SONARELO_FFMPEG" -hide_banner -loglevel error -y -f lavfi -i "$audio" \
        -c:a libmp3lame -b:a 192k "$corpus/$name.mp3"
    fi
  done
  touch "$corpus/.complete"
fi

ffmpeg_windows="$(bash scripts/ffmpeg-windows.sh)"
cmake --preset windows -DSONARELO_FFMPEG="$SONARELO_FFMPEG" \
  -DSONARELO_FFMPEG_WINDOWS="$ffmpeg_windows" >/dev/null
cmake --build --preset windows --target window_bench >/dev/null
z() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
tables="$(mktemp)"
trap 'rm -f "$tables"' EXIT
xvfb-run -a -s "-screen 0 1600x1200x24" bash scripts/wine-session.sh \
  bash scripts/wine-run.sh build/windows/bin/window_bench.exe \
  --level "$(z "$corpus")" "$(z "$ffmpeg_windows/ffmpeg.exe")" "$rounds" | tee "$tables"

# The tables, with what made them, in docs/window-leveling.md.
{
  echo "# The window's leveling run"
  echo
  echo "Under Wine with the shipped \`ffmpeg.exe\` (\`bash bench/window_leveling.sh $rounds\`:"
  echo "eight songs of 2 to 4 minutes, six MP3 and two MP4 with video; rounds"
  echo "interleaved; $(nproc) logical processors; 1 worker levels one file after"
  echo "another, as runs did before they leveled several files at once)."
  echo
  tr -d '\r' <"$tables" | grep -v '^measured '
} >docs/window-leveling.md
