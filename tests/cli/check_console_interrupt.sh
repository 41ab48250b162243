#!/usr/bin/env bash
# Ctrl-C in the console of the Windows command line: Wine turns the terminal's
# SIGINT into the console's Ctrl-C event, as a Windows console does for the
# keys, and the program's console handler must then kill every ffmpeg.exe,
# remove the partial copy, leave the original as it was, report the file that
# had finished and end with status 130.
#   check_console_interrupt.sh BUILD_DIR HOST_FFMPEG
set -euo pipefail
build="$1" host_ffmpeg="$2"
cli="$build/bin/sonarelo-cli.exe"
ffmpeg_exe="$build/ffmpeg-windows/ffmpeg.exe"
[ -x "$host_ffmpeg" ] && [ -f "$ffmpeg_exe" ] || { echo "console-interrupt: no FFmpeg to run" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() {
  [ -z "${pid:-}" ] || kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "console-interrupt: $*" >&2
  for f in out err; do sed "s/^/  $f: /" "$work/$f.txt" >&2 2>/dev/null || true; done
  exit 1
}

music="$work/música"
mkdir -p "$music"
tone() { "$host_ffmpeg" -nostdin -v error -f lavfi -i "sine=frequency=440:duration=$2" -c:a libmp3lame -b:a 128k "$1"; }
tone "$music/a corto.mp3" 2
tone "$work/trozo.mp3" 10
# Eight minutes by copying the packets: long to encode, quick to make.
"$host_ffmpeg" -nostdin -v error -stream_loop 47 -i "$work/trozo.mp3" -c copy "$music/largo.mp3"
cp "$music/largo.mp3" "$work/largo-original.mp3"

win() { winepath -w "$1" 2>/dev/null; }
# Two at once: the long file goes first (the largest are handed out first),
# the short one beside it ends while the long one is still encoding.
wine "$cli" nivelar --trabajos 2 --ffmpeg "$(win "$ffmpeg_exe")" "$(win "$music")" \
  </dev/null >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# The program's own file for the long encoding, under a random name.
partial() { compgen -G "$music/Nivelados/.sonarelo_tmp_*" >/dev/null; }
for ((k = 0; k < 1200; k++)); do
  partial && [ -f "$music/Nivelados/a corto.mp3" ] && break
  kill -0 "$pid" 2>/dev/null || fail "sonarelo-cli.exe ended before the long encoding"
  sleep 0.1
done
partial || fail "the long encoding never started"
# The short copy is renamed into place a moment before its row is recorded.
sleep 0.5
# Wine starts each process detached from its parent: this run's encoders are
# the ones whose command line names this run's folder.
encoders="$(pgrep -f "ffmpeg\\.exe.*${work##*/}" || true)"
[ -n "$encoders" ] || fail "no ffmpeg.exe running"

kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 130 ] || fail "exit status $status, not 130"

# Every encoder is gone, at once or within a few seconds of Wine's clean-up.
for ((k = 0; k < 50; k++)); do
  left=""
  for p in $encoders; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
  [ -z "$left" ] && break
  sleep 0.1
done
[ -z "$left" ] || fail "ffmpeg.exe still running:$left"
leftovers="$(find "$work" -name '.sonarelo_tmp_*')"
[ -z "$leftovers" ] || fail "partial files left: $leftovers"
[ "$(ls "$music/Nivelados")" = "a corto.mp3" ] || fail "Nivelados holds: $(ls "$music/Nivelados")"
cmp -s "$music/largo.mp3" "$work/largo-original.mp3" || fail "the original changed"
tr -d '\r' <"$work/out.txt" | grep -q "a corto.mp3" || fail "the finished file is not reported"
tr -d '\r' <"$work/out.txt" | grep -q "Nivelados: 1" || fail "no summary of the finished file"
grep -q "Interrumpido" "$work/err.txt" || fail "no word of the interruption"
echo "console-interrupt: ok"
