#!/usr/bin/env bash
# sonarelo-cli against three general-purpose loudness tools from Debian,
# loudgain (a ReplayGain 2 scanner), bs1770gain (an EBU R 128 meter that can
# also write gain-applied copies) and rsgain (another ReplayGain 2 scanner, in
# Debian 13 only), on the bench corpus:
#   1. whether their figures agree with ours (integrated loudness within
#      0.3 LU, true peak within 0.5 dB);
#   2. measuring: wall time and CPU side by side, interleaved, each round in
#      another order; ratios are medians of per-round ratios (ours / theirs;
#      below 1 is faster);
#   3. leveling: `nivelar` against bs1770gain's gain-applied copies, the
#      same MP3 and MP4 kinds out, both to -14 LUFS without a peak limit, and
#      how close each copy comes to it;
#   4. FFmpeg's fixed start-up cost per file (`-version`).
# The program runs the FFmpeg that scripts/ffmpeg-build.sh makes for Linux
# (the sources and parts of the ffmpeg.exe that ships); its measuring with
# Debian's own FFmpeg 7.1, the set-up's, is timed beside it.
# Details go to standard error; the table, in Markdown, to standard output.
#
# Usage: bench/peers.sh [--rounds N] [--files N] [--corpus DIR] [--write]
#   --write also puts the table between the peers markers of
#   docs/performance.md.
#   The peers are installed from Debian here (the tests do not need them);
#   rsgain into a minimal Debian 13 root of its own (bench/rsgain.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds=7 files=6 corpus='' write=''
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    --corpus) corpus="$2"; shift 2 ;;
    --write) write=1; shift ;;
    *) echo "usage: bench/peers.sh [--rounds N] [--files N] [--corpus DIR] [--write]" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for tool in loudgain bs1770gain; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

[ -n "$corpus" ] || corpus="$(bash bench/run --corpus-only --files "$files" | tail -n 1)"
. scripts/env.sh

rsgain="$(bash bench/rsgain.sh)"

cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target sonarelo-cli >/dev/null
cli="$root/build/host/bin/sonarelo-cli"
program_ffmpeg="$(bash scripts/ffmpeg-build.sh linux)/ffmpeg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 bench/peers_table.py "$cli" "$program_ffmpeg" "$SONARELO_FFMPEG" "$rsgain" "$corpus" "$rounds" "$work" \
  >"$work/peers.md"
{
  echo "<!-- peers:start -->"
  cat "$work/peers.md"
  echo "<!-- peers:end -->"
}
if [ -n "$write" ]; then
  python3 bench/splice_table.py docs/performance.md peers "$work/peers.md"
fi
