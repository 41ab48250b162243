#!/usr/bin/env bash
# What Wine and the cross build cost: the program's own measuring and encoding
# commands over the bench corpus, run by the same small program (built for
# both systems) with the shipped ffmpeg.exe under Wine and with the Linux
# FFmpeg natively, interleaved round by round. Prints the median of the
# per-round ratios (Wine / native) with their range, and what FFmpeg's start-up
# alone costs on each.
#
# Usage: bash bench/wine_ffmpeg.sh [ROUNDS] [CORPUS]
#   CORPUS defaults to the corpus of bench/run (made once).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
rounds="${1:-3}"
corpus="${2:-$(bash bench/run --corpus-only)}"
. scripts/env.sh
ffmpeg_windows="$(bash scripts/ffmpeg-windows.sh)"
cmake --preset host -DSONARELO_FFMPEG="$SONARELO_FFMPEG" >/dev/null
cmake --build --preset host --target commands_bench >/dev/null
cmake --preset windows -DSONARELO_FFMPEG="$SONARELO_FFMPEG" \
  -DSONARELO_FFMPEG_WINDOWS="$ffmpeg_windows" >/dev/null
cmake --build --preset windows --target commands_bench >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
z() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
# One Wine session for all rounds: Wine's start-up is not what is measured.
export out corpus rounds
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-session.sh bash -c '
  for ((r = 0; r < rounds; r++)); do
    build/host/bin/commands_bench "$SONARELO_FFMPEG" "$corpus" "$out/native" >"$out/native.$r"
    wine build/windows/bin/commands_bench.exe "'"$(z "$ffmpeg_windows/ffmpeg.exe")"'" \
      "'"$(z "$corpus")"'" "'"$(z "$out")"'\\wine" </dev/null >"$out/wine.$r" 2>/dev/null
  done'
python3 - "$out" "$rounds" <<'PY'
import statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def read(kind, r):
    return dict(l.split() for l in open(f"{out}/{kind}.{r}").read().split("\n") if l.strip())
rows = []
for what, label in (("measure", "measuring"), ("encode", "encoding")):
    ratios, nat, win = [], [], []
    for r in range(rounds):
        n, w = float(read("native", r)[what]), float(read("wine", r)[what].replace("\r", ""))
        nat.append(n); win.append(w); ratios.append(w / n)
    rows.append("| %s commands, the shipped ffmpeg.exe under Wine vs the Linux FFmpeg natively "
                "| %.1f s | %.1f s | %.3f | %.3f to %.3f | ≤ 1.10 |" % (
                    label, statistics.median(win), statistics.median(nat),
                    statistics.median(ratios), min(ratios), max(ratios)))
nat = [float(read("native", r)["startup"]) for r in range(rounds)]
win = [float(read("wine", r)["startup"].replace("\r", "")) for r in range(rounds)]
ratios = [w / n for w, n in zip(win, nat)]
rows.append("| FFmpeg's start-up alone (`-version`, per command), the shipped ffmpeg.exe under Wine "
            "vs the Linux FFmpeg natively | %.0f ms | %.0f ms | %.2f | %.2f to %.2f | — |" % (
                statistics.median(win) * 1000, statistics.median(nat) * 1000,
                statistics.median(ratios), min(ratios), max(ratios)))
print("\n| what | Wine | native | ratio | ratio per round | target |\n|---|---|---|---|---|---|")
print("\n".join(rows))
print("\n%d rounds, %s files." % (rounds, read("native", 0)["files"]))
PY
