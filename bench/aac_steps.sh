#!/usr/bin/env bash
# MP4s leveled without re-encoding against re-encoding them (see
# bench/aac_steps_bench.cpp): a 10-minute stereo M4A at 128 kb/s and a
# 3-minute 1280x720 video with AAC audio, made once with FFmpeg into the cache
# folder. Usage: bash bench/aac_steps.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-3}"
. scripts/env.sh
media="$SONARELO_CACHE/bench-aac"
mkdir -p "$media"
if [ ! -s "$media/diez minutos.m4a" ]; then
  "$SONARELO_FFMPEG" -v error -y -f lavfi -i "anoisesrc=c=pink:a=0.1:d=600:r=44100" -ac 2 \
    -c:a aac -b:a 128k "$media/diez minutos.m4a.part.m4a"
  mv "$media/diez minutos.m4a.part.m4a" "$media/diez minutos.m4a"
fi
if [ ! -s "$media/vídeo 720p.mp4" ]; then
  "$SONARELO_FFMPEG" -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:d=180" \
    -f lavfi -i "anoisesrc=c=pink:a=0.1:d=180:r=48000" -ac 2 -c:v mpeg4 -q:v 4 \
    -c:a aac -b:a 160k -shortest "$media/vídeo 720p.part.mp4"
  mv "$media/vídeo 720p.part.mp4" "$media/vídeo 720p.mp4"
fi
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target aac_steps_bench >/dev/null
exec build/host/bin/aac_steps_bench "$(bash scripts/ffmpeg-linux.sh)/ffmpeg" "$rounds" \
  "$media/diez minutos.m4a" "$media/vídeo 720p.mp4"
