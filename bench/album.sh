#!/usr/bin/env bash
# An album's loudness as the program figures it (the 400 ms blocks of all its
# files gated together, from each file's block histogram; see
# bench/album_bench.cpp) against rsgain's (`rsgain custom -a`, a ReplayGain 2
# scanner that pools the blocks of an album's tracks too) and against
# FFmpeg's own meter on the tracks joined end to end into one program (which
# also gates the few blocks that span two tracks), on three albums:
#   tonos     steady tones of unequal loudness and length, three rates, one
#             track quiet enough for the relative gate to leave it out;
#   dinámico  pink noise that swells, a near-silent intro, three rates;
#   corpus    the bench corpus (bench/run) as one album.
# Then what keeping the blocks costs the measuring pass: the corpus measured
# with the meter's values every 100 ms off (as before) and on, interleaved;
# and the bytes a file's histogram takes.
# The program's own FFmpeg (scripts/ffmpeg-build.sh) measures; the set-up's
# Debian FFmpeg makes the albums and joins their tracks.
# Details go to standard error; the table, in Markdown, to standard output.
#
# Usage: bench/album.sh [--rounds N] [--files N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds=5 files=6
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    *) echo "usage: bench/album.sh [--rounds N] [--files N]" >&2; exit 2 ;;
  esac
done

corpus="$(bash bench/run --corpus-only --files "$files" | tail -n 1)"
. scripts/env.sh
rsgain="$(bash bench/rsgain.sh)"
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target album_bench >/dev/null
bench="$root/build/host/bin/album_bench"
ffmpeg="$(bash scripts/ffmpeg-build.sh linux)/ffmpeg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make() {  # make OUT FILTER RATE
  local out="$1" audio="$2" rate="$3" codec=(-c:a libmp3lame -b:a 192k)
  [[ "$out" == *.mp4 ]] && codec=(-c:a aac -b:a 192k)
  "$SONARELO_FFMPEG" -hide_banner -loglevel error -y -f lavfi -i "$audio" -ar "$rate" -ac 2 \
    "${codec[@]}" "$out"
}
tone() {  # peak dBFS, seconds, rate: about as many LUFS
  local wave
  wave="$(python3 -c "print(10**($1/20))")*sin(2*PI*997*t)"
  echo "aevalsrc=$wave|$wave:s=$3:d=$2"
}
mkdir -p "$work/tonos" "$work/dinámico"
make "$work/tonos/1 alto.mp3" "$(tone -8 30 44100)" 44100
make "$work/tonos/2 medio.mp3" "$(tone -13 12 32000)" 32000
make "$work/tonos/3 corto.mp4" "$(tone -11 6 48000)" 48000
make "$work/tonos/4 bajo.mp3" "$(tone -22 4 48000)" 48000
swell() {  # seconds, rate, LUFS (about), seed, period of the swell in seconds
  echo "anoisesrc=c=pink:r=$2:a=0.5:seed=$4:d=$1,volume=$(($3 + 24))dB,volume='0.55+0.45*sin(2*PI*t/$5)':eval=frame"
}
make "$work/dinámico/0 intro.mp3" "$(swell 8 44100 -45 1 5)" 44100
make "$work/dinámico/1 tema.mp3" "$(swell 60 44100 -14 2 9)" 44100
make "$work/dinámico/2 balada.mp4" "$(swell 40 48000 -24 3 13)" 48000
make "$work/dinámico/3 final.mp3" "$(swell 25 32000 -16 4 4)" 32000

python3 bench/album_table.py "$bench" "$ffmpeg" "$SONARELO_FFMPEG" "$rsgain" "$rounds" \
  "$work/tonos" "$work/dinámico" "$corpus"
