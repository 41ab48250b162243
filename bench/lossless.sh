#!/usr/bin/env bash
# MP3s leveled without re-encoding (`nivelar --sin-recodificar`: every Layer III
# global_gain raised by K whole steps of 1.505 dB by the program's own frame
# editor) against the ways of doing it with other programs:
#   1. one 10-minute 320 kb/s MP3, K = +4 (×2, +6.02 dB): the editor (in-process,
#      and through `sonarelo-cli nivelar --sin-recodificar`) against FFmpeg
#      re-encoding the file to the same gain, and the error of each against
#      the exact original × 2, both decoded by FFmpeg's float decoder;
#   2. the same file against Debian's mp3gain (`mp3gain -g 4`, which edits the
#      same fields in place): its time, and whether its audio frames come out
#      byte for byte the same as ours;
#   3. the bench corpus leveled by the command line with and without
#      --sin-recodificar: the wall time of each and the way each file went.
# Times are medians of interleaved rounds (each round in another order);
# ratios are medians of per-round ratios (ours / theirs; below 1 is faster).
# Details go to standard error; the table, in Markdown, to standard output.
#
# Usage: bench/lossless.sh [--rounds N] [--files N] [--corpus DIR] [--seed S] [--write]
#   --rounds  rounds of each timing (default 5 for the one file, and for the
#             corpus the same number capped at 3)
#   --files   the size of bench/run's corpus to level (default 6)
#   --write   also puts the table between the lossless markers of
#             docs/lossless-mp3.md.
#   mp3gain is installed from Debian here (the tests do not need it). The
#   10-minute file is made with FFmpeg from the seed, once, and kept in the
#   cache folder for later runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds=5 files=6 corpus='' seed=1 write=''
usage="usage: bench/lossless.sh [--rounds N] [--files N] [--corpus DIR] [--seed S] [--write]"
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --write) write=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

if ! command -v mp3gain >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends mp3gain >/dev/null
fi

[ -n "$corpus" ] || corpus="$(bash bench/run --corpus-only --files "$files" --seed "$seed" | tail -n 1)"
. scripts/env.sh

# Ten minutes of stereo music-like sound: pink noise, another for each
# channel, swelling slowly, over a low tone; about -20 LUFS, so that the
# program's gain rule (-14 LUFS) asks for +6 dB: four steps.
long="$SONARELO_CACHE/bench-lossless-seed$seed/largo.mp3"
if [ ! -f "$long" ]; then
  echo "lossless: making the 10-minute MP3 in $(dirname "$long") (once)" >&2
  mkdir -p "$(dirname "$long")"
  "$SONARELO_FFMPEG" -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.5:seed=$((seed * 2 + 5)):d=600" \
    -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.5:seed=$((seed * 2 + 6)):d=600" \
    -f lavfi -i "sine=f=220:r=44100:d=600" \
    -filter_complex "[0:a][1:a]amerge=inputs=2[n];[n]volume='0.6+0.4*sin(2*PI*t/7)':eval=frame[m];[2:a]aformat=channel_layouts=stereo,volume=0.3[s];[m][s]amix=inputs=2:normalize=0,volume=1dB" \
    -c:a libmp3lame -b:a 320k "$long.partial.mp3"
  mv "$long.partial.mp3" "$long"
fi

cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target sonarelo-cli lossless_bench -j2 >/dev/null
program_ffmpeg="$(bash scripts/ffmpeg-build.sh linux)/ffmpeg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 bench/lossless_table.py "$root/build/host/bin/sonarelo-cli" "$root/build/host/bin/lossless_bench" \
  "$program_ffmpeg" "$SONARELO_FFMPEG" "$long" "$corpus" "$rounds" "$work" >"$work/lossless.md"
{
  echo "<!-- lossless:start -->"
  cat "$work/lossless.md"
  echo "<!-- lossless:end -->"
}
if [ -n "$write" ]; then
  python3 bench/splice_table.py docs/lossless-mp3.md lossless "$work/lossless.md"
fi
